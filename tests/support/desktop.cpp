/*
 * Runs a private X server and drives the programs shown on it from outside, with command-line
 * tools. The constructor starts the server and learns its display number, which Environment() then
 * hands to each tool and can hand to a program under test. Window searches, clicks, keys and
 * screenshots all end in Run(), which blocks the calling thread until the tool exits or its time
 * is up. Window ids found by WaitForWindow() are what the input and query methods take.
 */
#include "support/desktop.h"

#include <chrono>
#include <thread>

#include <QElapsedTimer>
#include <QRegularExpression>

namespace testsupport {

namespace {

// An empty string means success without output; nullopt covers a program that could not start, ran
// out of time, crashed or exited non-zero. Callers that need no output therefore test has_value()
// alone.
std::optional<QString> Run(const QString& AProgram, const QStringList& AArguments,
                           const QProcessEnvironment& AEnvironment, int ATimeoutMs) {
    QProcess process;
    process.setProcessEnvironment(AEnvironment);
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(ATimeoutMs)) {
        process.kill();
        // Reaps the killed child, so that QProcess is not destroyed while it still runs.
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    // Without the trim, the final newline would give a split into lines an empty last entry.
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

// On failure FDisplay stays empty; otherwise output "99\n" becomes ":99".
TDesktop::TDesktop(const QString& AScreen) {
    // -displayfd makes Xvfb pick a free display and write its number to the descriptor (1: stdout).
    // -noreset: when the last client goes, the server would reset, and a program starting meanwhile
    // could not connect.
    FServer.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), AScreen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                   QStringLiteral("-noreset")});
    if (!FServer.waitForStarted(5000))
        return;
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    // The number may arrive in pieces, "1" and then "07\n", so the newline marks its end. A server
    // that exits early ends the loop at once.
    while (!output.contains('\n') && timer.elapsed() < 10000 && FServer.state() == QProcess::Running) {
        FServer.waitForReadyRead(200);
        output += FServer.readAllStandardOutput();
    }
    const QString number = QString::fromLatin1(output).trimmed();
    if (!number.isEmpty())
        FDisplay = QLatin1Char(':') + number;
}

TDesktop::~TDesktop() {
    if (FServer.state() != QProcess::NotRunning) {
        // A polite stop first lets the server remove its lock file and socket; killing it would
        // leave them behind.
        FServer.terminate();
        if (!FServer.waitForFinished(3000)) {
            FServer.kill();
            FServer.waitForFinished(1000);
        }
    }
}

// Built anew on each call, so later changes to this process's environment, such as PATH, are
// included. Qt programs are held to X11 even when the tests run inside a Wayland session.
QProcessEnvironment TDesktop::Environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), FDisplay);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return environment;
}

std::optional<QString> TDesktop::XDoTool(const QStringList& AArguments, int ATimeoutMs) const {
    return Run(QStringLiteral("xdotool"), AArguments, Environment(), ATimeoutMs);
}

// The visible windows titled exactly ATitle, one id a line; nullopt when xdotool failed or timed out.
std::optional<QString> TDesktop::SearchWindows(const QString& ATitle) const {
    // xdotool takes a regular expression: unescaped, "Save (1)" would look for "Save 1", and
    // without the anchors "Open" would also find "Open file".
    const QString pattern = QLatin1Char('^') + QRegularExpression::escape(ATitle) + QLatin1Char('$');
    return XDoTool(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}, 2000);
}

std::optional<uint64_t> TDesktop::WaitForWindow(const QString& ATitle, int ATimeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    // Searches at least once, even with a zero timeout; a slow last search can overrun ATimeoutMs.
    do {
        const auto found = SearchWindows(ATitle);
        // A failed search counts as not there yet. With several matches, "123\n456" yields 123.
        if (found && !found->isEmpty())
            return found->split(QLatin1Char('\n')).first().toULongLong();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (timer.elapsed() < ATimeoutMs);
    return std::nullopt;
}

bool TDesktop::WaitForNoWindow(const QString& ATitle, int ATimeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    do {
        const auto found = SearchWindows(ATitle);
        if (!found || found->isEmpty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (timer.elapsed() < ATimeoutMs);
    return false;
}

std::optional<TWindowGeometry> TDesktop::Geometry(uint64_t AWindow) const {
    const auto text =
        XDoTool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(AWindow)});
    if (!text)
        return std::nullopt;
    TWindowGeometry geometry;
    for (const QString& line : text->split(QLatin1Char('\n'))) {
        // "WIDTH=800" gives "800"; lines with other keys are skipped below.
        const QString value = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QStringLiteral("X=")))
            geometry.X = value.toInt();
        else if (line.startsWith(QStringLiteral("Y=")))
            geometry.Y = value.toInt();
        else if (line.startsWith(QStringLiteral("WIDTH=")))
            geometry.Width = value.toInt();
        else if (line.startsWith(QStringLiteral("HEIGHT=")))
            geometry.Height = value.toInt();
    }
    return geometry;
}

// Empty for an untitled window as well as for a failed query.
QString TDesktop::Title(uint64_t AWindow) const {
    return XDoTool({QStringLiteral("getwindowname"), QString::number(AWindow)}).value_or(QString());
}

// AX and AY count from the window's top left corner. Move and click share one xdotool call, and
// --sync holds the click back until the pointer has moved.
bool TDesktop::Click(uint64_t AWindow, int AX, int AY) const {
    return XDoTool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                    QString::number(AWindow), QString::number(AX), QString::number(AY),
                    QStringLiteral("click"), QStringLiteral("1")})
        .has_value();
}

bool TDesktop::Keys(uint64_t AWindow, const QStringList& AKeys) const {
    // Without a window manager the input focus must be given by hand.
    if (!XDoTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(AWindow)}))
        return false;
    // No window is named here, so the keys go to whichever has the focus, which is why the step
    // above must succeed first.
    return XDoTool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
                   AKeys)
        .has_value();
}

// Without AWindow the root window, hence the whole screen, is captured.
bool TDesktop::Screenshot(const QString& APath, std::optional<uint64_t> AWindow) const {
    const QString window = AWindow ? QString::number(*AWindow) : QStringLiteral("root");
    return Run(QStringLiteral("import"), {QStringLiteral("-window"), window, APath}, Environment(), 15000)
        .has_value();
}

} // namespace testsupport
