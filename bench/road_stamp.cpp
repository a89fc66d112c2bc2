// road_stamp: the setup program that road_bench.sh serves. Started (by the mini-installer, or by the
// plain-curl baseline), it appends the wall-clock time of its start, in nanoseconds since the epoch, as
// one line to the file that ROAD_BENCH_STAMP names, and ends with exit code 0. It installs nothing.
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const char* path = std::getenv("ROAD_BENCH_STAMP");
    if (!path || !*path)
        return 1;
    FILE* file = std::fopen(path, "a");
    if (!file)
        return 1;
    std::fprintf(file, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    return std::fclose(file) == 0 ? 0 : 1;
}
