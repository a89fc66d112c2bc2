// A setup program for the window's road tests: it tells the test that it runs (a file "started" in the
// test's folder), then waits until the test writes the exit code into "release". The folder is named
// in the last line of its own file, "#setup-dir=<folder>", which the test appends (the setup's
// environment is the system's, not the test's). It gives up after 30 s, so a test that fails never
// leaves it behind.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main() {
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(self)), {});
    static const std::string Marker = "\n#setup-dir=";
    const size_t at = bytes.rfind(Marker);
    if (at == std::string::npos || bytes.empty() || bytes.back() != '\n')
        return 99;
    const std::string folder = bytes.substr(at + Marker.size(), bytes.size() - 1 - at - Marker.size());
    std::ofstream(folder + "/started") << "started\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int code = 0;
        if (std::ifstream release(folder + "/release"); release >> code)
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 98;
}
