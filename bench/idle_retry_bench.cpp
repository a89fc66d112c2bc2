// CPU cost of waiting out a refused connection: a TRequester and then a TDownloader face an address
// where nothing listens, with the window's settings (time-out 30, 1000 ms retry timer, the backoff's
// pauses between attempts), and the process's CPU time (user + system, all threads) is compared with the
// wall time of each wait. Goal: under 5 % of one core. Each line also gives the attempts, counted by
// the backoff's draws (one per failed attempt followed by a pause; the count's end falls in a pause)
// and the refused port, whose connect calls bench/run.sh counts with strace in --requester-only runs.
// Goal: at most 10 attempts in the 30 s count.
//
// Usage: idle_retry_bench [--timeout=30] [--requester-only]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "miniinstaller/downloader.h"
#include "miniinstaller/requester.h"
#include "zklib/classes.h"
#include "zklib/retry_backoff.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& ATime) { return ATime.tv_sec + ATime.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A port on 127.0.0.1 that was free a moment ago and has no listener: connections are refused.
int RefusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Runs AWait and prints the wall time, CPU time and their ratio, the ticks and attempts counted meanwhile.
void Measure(const char* AName, const int& ATicks, const std::atomic<int>& AAttempts, int APort,
             const std::function<QString()>& AWait) {
    const double cpuBefore = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const QString error = AWait();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    std::printf("%-11s wall %.1f s, CPU %.3f s, %.2f %% of one core (goal < 5 %%), %d retry ticks, "
                "attempts=%d port=%d error: %s\n",
                AName, wall, cpu, 100.0 * cpu / wall, ATicks, AAttempts.load(), APort, qPrintable(error));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    int timeout = 30;
    bool requesterOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--timeout=", 0) == 0)
            timeout = std::atoi(argv[i] + 10);
        requesterOnly = requesterOnly || std::string(argv[i]) == "--requester-only";
    }

    QCoreApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();
    const int port = RefusedPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1/quillbox/action_processor.php").arg(port);
    // The window's schedule, with the system's seed; the draws count the attempts.
    std::atomic<int> attempts{0};
    const zk::TRetryBackoff backoff(zk::TRetryBackoff::DefaultUnitMs, [&attempts] {
        ++attempts;
        return zk::SystemUniform();
    });

    int ticks = 0;
    const auto countTick = [&ticks](mi::TObject*, int64_t, int64_t AReaded) {
        if (AReaded == -1)
            ++ticks;
    };

    Measure("TRequester", ticks, attempts, port, [&] {
        QString error;
        QStringList fields{"action=get_mini_download", "product_id=475"};
        mi::TRequester requester(url);
        requester.SetHttpParams(&fields)
            .SetRetryTimeout(timeout)
            .SetProgressCallback(countTick)
            .SetErrorStr(&error)
            .SetRetryBackoff(backoff);
        requester.StartRequest();
        return error;
    });

    if (requesterOnly)
        return 0;
    ticks = 0;
    attempts = 0;
    const std::string target =
        (std::filesystem::temp_directory_path() /
         ("tessaly-idle-retry-" + std::to_string(QCoreApplication::applicationPid()) + ".exe"))
            .string();
    Measure("TDownloader", ticks, attempts, port, [&] {
        QString error;
        mi::TDownloader downloader(url, QString::fromStdString(target));
        downloader.SetRetryTimeout(timeout)
            .SetProgressCallback(countTick)
            .SetErrorStr(&error)
            .SetRetryBackoff(backoff);
        downloader.StartDownload();
        return error;
    });
    std::filesystem::remove(target);
    return 0;
}
