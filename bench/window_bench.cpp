// The wizard window's costs, measured on the program's own start-up (app::RunApplication):
//
//   window_bench cpu [--seconds=30]  the window on the progress page with the bar sweeping and the
//       pictures rotating; the process's CPU time (all threads) over the wall time. Goal: < 3 % of
//       one core.
//   window_bench start [--runs=21]   process start to the first painted window, against
//       minimal_window (the same build), both started --runs times in turn; the medians and their
//       ratio, for information (the goal, at most 1.3, is the Windows program's: wine-start). A third
//       program, minimal_window_curl, is the yardstick with libcurl and its libraries loaded: the part
//       of the difference that the HTTP client's libraries make. Each
//       start is also split into phases (loading up to main, the application object, the rest up to
//       the paint) with the CPU time the process used, to show where the difference lies.
//   window_bench wine-start [--runs=21] WINE WIZARD.exe MINIMAL.exe   the same for the Windows program
//       under Wine (bench/first_paint_wizard.cpp against bench/minimal_window.cpp, both cross-built with
//       the Qt for Windows); the whole start is timed here, as the Windows clock is not this one.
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
    TFirstPaint::Mark();
    mi::TMIApplication application(argc, argv);
    TFirstPaint::Mark();
    TFirstPaint firstPaint;
    application.installEventFilter(&firstPaint);
    return app::RunApplication(application);
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& ATime) { return ATime.tv_sec + ATime.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One start, in ms: the whole, its phases (up to main, the application object, the rest up to the
// paint) and the CPU time of the process.
struct TStart {
    double Total = -1, ToMain = 0, Application = 0, ToPaint = 0, Cpu = 0;
};

// Starts AProgram and reads its marks and paint time (first_paint.h); Total < 0 when it reported no paint.
// AOtherClock: the program's clock is not this one (a Windows program under Wine), so only the differences
// of its marks count; the whole is then timed here, from the start to the arrival of the paint's line,
// and the loading up to main is what is left (Wine's start of the process included).
TStart StartToFirstPaint(const QString& AProgram, const QStringList& AArguments, bool AOtherClock = false) {
    TStart result;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const double cpuBefore = ChildrenCpuSeconds();
    const long long start = MonotonicNs();
    process.start(AProgram, AArguments);
    while (!process.canReadLine())
        if (!process.waitForReadyRead(60000))
            break;
    const long long arrived = MonotonicNs();
    const QStringList stamps = QString::fromLatin1(process.readLine()).trimmed().split(QLatin1Char(' '));
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    result.Cpu = (ChildrenCpuSeconds() - cpuBefore) * 1000;
    if (stamps.size() != 3)
        return result;
    const long long entered = stamps[0].toLongLong(), application = stamps[1].toLongLong(),
                    painted = stamps[2].toLongLong();
    if ((!AOtherClock && entered <= start) || application < entered || painted < application)
        return result;
    result.Application = (application - entered) / 1e6;
    result.ToPaint = (painted - application) / 1e6;
    result.Total = ((AOtherClock ? arrived : painted) - start) / 1e6;
    result.ToMain =
        AOtherClock ? result.Total - result.Application - result.ToPaint : (entered - start) / 1e6;
    return result;
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

double Median(const std::vector<TStart>& AStarts, double TStart::*AField) {
    std::vector<double> values;
    for (const TStart& start : AStarts)
        values.push_back(start.*AField);
    return Median(values);
}

void PrintPhases(const char* AName, const std::vector<TStart>& AStarts) {
    std::printf("  %-27s phases (medians): %6.1f ms to main, %6.1f ms application object, %6.1f ms to the "
                "paint; CPU %6.1f ms\n",
                AName, Median(AStarts, &TStart::ToMain), Median(AStarts, &TStart::Application),
                Median(AStarts, &TStart::ToPaint), Median(AStarts, &TStart::Cpu));
}

int Start(int argc, char** argv) {
    const int runs = Option(argc, argv, "runs", 21);
    QCoreApplication application(argc, argv);
    const QDir folder(QCoreApplication::applicationDirPath());
    // The wizard, the yardstick, and the yardstick with the libraries of the program's HTTP client.
    const QString programs[] = {QCoreApplication::applicationFilePath(),
                                folder.filePath(QStringLiteral("minimal_window")),
                                folder.filePath(QStringLiteral("minimal_window_curl"))};
    std::vector<TStart> starts[3];
    for (int i = 0; i < runs; ++i) {
        // In turn, so that all meet the same machine.
        for (int k = 0; k < 3; ++k) {
            starts[k].push_back(StartToFirstPaint(
                programs[k], k == 0 ? QStringList{QStringLiteral("first-paint")} : QStringList{}));
            if (starts[k].back().Total < 0) {
                std::fprintf(stderr, "%s reported no paint\n", qPrintable(programs[k]));
                return 1;
            }
        }
    }
    const double wizard = Median(starts[0], &TStart::Total), minimal = Median(starts[1], &TStart::Total),
                 withCurl = Median(starts[2], &TStart::Total);
    std::printf(
        "process start to first painted window (%s, median of %d): wizard %.1f ms, minimal Qt window "
        "%.1f ms, ratio %.2f (for information); the minimal window with libcurl's libraries loaded %.1f ms, "
        "ratio %.2f\n",
        qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default platform")).toLatin1().constData(),
        runs, wizard, minimal, wizard / minimal, withCurl, wizard / withCurl);
    const char* names[] = {"wizard", "minimal window", "minimal window with libcurl"};
    for (int k = 0; k < 3; ++k)
        PrintPhases(names[k], starts[k]);
    return 0;
}

// wine-start [--runs=21] WINE WIZARD.exe MINIMAL.exe: the Windows program's start-up (first_paint_wizard)
// against the minimal window built with the same Qt and flags, under Wine on the display of DISPLAY,
// in interleaved runs that take turns at going first.
int WineStart(int argc, char** argv) {
    const int runs = Option(argc, argv, "runs", 21);
    QStringList arguments;
    for (int i = 2; i < argc; ++i)
        if (std::string(argv[i]).rfind("--", 0) != 0)
            arguments << QString::fromLocal8Bit(argv[i]);
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: window_bench wine-start [--runs=21] WINE WIZARD.exe MINIMAL.exe\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    std::vector<TStart> starts[2];
    for (int i = 0; i < runs; ++i)
        for (int k : {i % 2, 1 - i % 2}) {
            starts[k].push_back(StartToFirstPaint(arguments[0], {arguments[1 + k]}, true));
            if (starts[k].back().Total < 0) {
                std::fprintf(stderr, "%s reported no paint\n", qPrintable(arguments[1 + k]));
                return 1;
            }
        }
    const double wizard = Median(starts[0], &TStart::Total), minimal = Median(starts[1], &TStart::Total);
    std::printf(
        "wine start to first painted window (median of %d): wizard %.1f ms, minimal Qt window %.1f ms, "
        "ratio %.2f (goal <= 1.3)\n",
        runs, wizard, minimal, wizard / minimal);
    PrintPhases("wizard (Windows)", starts[0]);
    PrintPhases("minimal window (Windows)", starts[1]);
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
    if (mode == "wine-start")
        return WineStart(argc, argv);
    std::fprintf(stderr,
                 "usage: window_bench cpu [--seconds=30] | start [--runs=21] | wine-start [--runs=21] WINE "
                 "WIZARD.exe MINIMAL.exe\n");
    return 2;
}
