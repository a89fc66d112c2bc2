// The wizard window's costs, measured on the program's own start-up (app::RunApplication):
//
//   window_bench cpu [--seconds=30]  the window on the progress page with the bar sweeping and the
//       pictures rotating; the process's CPU time (all threads) over the wall time. Goal: < 3 % of
//       one core.
//   window_bench start [--runs=21]   process start to the first painted window, against
//       minimal_window (the same build), both started --runs times in turn; the medians and their
//       ratio. Goal: < 1.3. A third program, minimal_window_curl, is the yardstick with libcurl and
//       its libraries loaded: the part of the difference that the HTTP client's libraries make.
//
// Both draw where Qt finds a display (QT_QPA_PLATFORM=offscreen without one).
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QDir>
#include <QProcess>
#include <QTimer>

#include "app/startup.h"
#include "first_paint.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& ATime) { return ATime.tv_sec + ATime.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long long MonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int Option(int argc, char** argv, const std::string& AName, int ADefault) {
    const std::string prefix = "--" + AName + "=";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]).rfind(prefix, 0) == 0)
            return std::atoi(argv[i] + prefix.size());
    return ADefault;
}

int Cpu(int argc, char** argv) {
    const int seconds = Option(argc, argv, "seconds", 30);
    mi::TMIApplication application(argc, argv);
    return app::RunApplication(application, [seconds](app::TfmMain& AWindow) {
        AWindow.SetProgressText(QStringLiteral("Downloading"));
        AWindow.ShowBottomPage(AWindow.tsProgressMarq);
        AWindow.StartPromotionCycle();
        // Two seconds to settle (first picture, first paints), then the measured span.
        QTimer::singleShot(2000, [seconds, &AWindow] {
            const double cpuBefore = CpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            QTimer::singleShot(seconds * 1000, [cpuBefore, start, &AWindow] {
                const double wall =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double cpu = CpuSeconds() - cpuBefore;
                std::printf(
                    "progress page, sweeping and rotating (%s): wall %.1f s, CPU %.3f s, %.2f %% of one "
                    "core (goal < 3 %%)\n",
                    qPrintable(QGuiApplication::platformName()), wall, cpu, 100.0 * cpu / wall);
                std::fflush(stdout);
                AWindow.CloseWithoutQuestion();
            });
        });
    });
}

int FirstPaint(int argc, char** argv) {
    mi::TMIApplication application(argc, argv);
    TFirstPaint firstPaint;
    application.installEventFilter(&firstPaint);
    return app::RunApplication(application);
}

// Milliseconds from starting AProgram to its first paint; negative when it reported nothing.
double StartToFirstPaintMs(const QString& AProgram, const QStringList& AArguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long start = MonotonicNs();
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(60000))
        return -1;
    const long long painted = QString::fromLatin1(process.readAllStandardOutput()).trimmed().toLongLong();
    return painted > 0 ? (painted - start) / 1e6 : -1;
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

int Start(int argc, char** argv) {
    const int runs = Option(argc, argv, "runs", 21);
    QCoreApplication application(argc, argv);
    const QDir folder(QCoreApplication::applicationDirPath());
    // The wizard, the yardstick, and the yardstick with the libraries of the program's HTTP client.
    const QString programs[] = {QCoreApplication::applicationFilePath(),
                                folder.filePath(QStringLiteral("minimal_window")),
                                folder.filePath(QStringLiteral("minimal_window_curl"))};
    std::vector<double> times[3];
    for (int i = 0; i < runs; ++i) {
        // In turn, so that all meet the same machine.
        for (int k = 0; k < 3; ++k) {
            times[k].push_back(StartToFirstPaintMs(
                programs[k], k == 0 ? QStringList{QStringLiteral("first-paint")} : QStringList{}));
            if (times[k].back() < 0) {
                std::fprintf(stderr, "%s reported no paint\n", qPrintable(programs[k]));
                return 1;
            }
        }
    }
    const double wizard = Median(times[0]), minimal = Median(times[1]), withCurl = Median(times[2]);
    std::printf(
        "process start to first painted window (%s, median of %d): wizard %.1f ms, minimal Qt window "
        "%.1f ms, ratio %.2f (goal < 1.3); the minimal window with libcurl's libraries loaded %.1f ms, "
        "ratio %.2f\n",
        qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default platform")).toLatin1().constData(),
        runs, wizard, minimal, wizard / minimal, withCurl, wizard / withCurl);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "cpu")
        return Cpu(argc, argv);
    if (mode == "start")
        return Start(argc, argv);
    if (mode == "first-paint")
        return FirstPaint(argc, argv);
    std::fprintf(stderr, "usage: window_bench cpu [--seconds=30] | start [--runs=21]\n");
    return 2;
}
