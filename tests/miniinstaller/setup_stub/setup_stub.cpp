// A setup program for the window's road tests: it tells the test that it runs (a file "started" in the
// folder of TESSALY_TEST_SETUP_DIR), then waits until the test writes the exit code into "release".
// It gives up after 30 s, so a test that fails never leaves it behind.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

int main() {
    const char* dir = std::getenv("TESSALY_TEST_SETUP_DIR");
    if (!dir)
        return 99;
    const std::string folder(dir);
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
