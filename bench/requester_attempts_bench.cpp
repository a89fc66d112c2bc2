// Attempts of the real requester in a refused-connection outage: a TRequester with the window's
// settings (time-out 30, the 1000 ms retry timer, the workers' backoff with the system's seed) faces a
// port on 127.0.0.1 where nothing listens, over the whole count. The attempts are counted by the
// backoff's draws (one per failed attempt that is followed by a pause; the count's end falls in a
// pause); bench/run.sh also counts the connect calls with strace. Goal: at most 10.
//
// Usage: requester_attempts_bench [--timeout=30]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "miniinstaller/requester.h"
#include "zklib/classes.h"
#include "zklib/retry_backoff.h"

namespace {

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

} // namespace

int main(int argc, char** argv) {
    int timeout = 30;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind("--timeout=", 0) == 0)
            timeout = std::atoi(argv[i] + 10);

    QCoreApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();
    const int port = RefusedPort();
    const QString url = QStringLiteral("http://127.0.0.1:%1/quillbox/action_processor.php").arg(port);

    std::atomic<int> draws{0};
    int ticks = 0;
    QString error;
    QStringList fields{"action=get_mini_download", "product_id=475"};
    mi::TRequester requester(url);
    requester.SetHttpParams(&fields)
        .SetRetryTimeout(timeout)
        .SetErrorStr(&error)
        .SetProgressCallback([&ticks](mi::TObject*, int64_t, int64_t AReaded) { ticks += AReaded == -1; })
        .SetRetryBackoff(zk::TRetryBackoff(zk::TRetryBackoff::DefaultUnitMs, [&draws] {
            ++draws;
            return zk::SystemUniform();
        }));
    const auto start = std::chrono::steady_clock::now();
    requester.StartRequest();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("result port=%d attempts=%d ticks=%d wall_s=%.1f error=%s\n", port, draws.load(), ticks, wall,
                qPrintable(error.left(80).replace(QLatin1Char(' '), QLatin1Char('_'))));
    return 0;
}
