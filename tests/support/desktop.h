#pragma once
// A private X display (Xvfb) on which end-to-end tests run the real program and drive it as a user
// would: real pointer clicks and key presses through xdotool, screenshots through ImageMagick.
// Every wait is bounded; nothing here throws. One TDesktop belongs to one test thread.

#include <cstdint>
#include <optional>
#include <string>

#include <QProcess>
#include <QString>
#include <QStringList>

namespace testsupport {

struct TWindowGeometry {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

class TDesktop {
public:
    // Starts Xvfb on a free display number with one screen of AScreen (WIDTHxHEIGHTxDEPTH); Ok() tells
    // whether it runs.
    explicit TDesktop(const QString& AScreen = QStringLiteral("1280x1024x24"));
    // Ends the programs started here, then the display.
    ~TDesktop();
    TDesktop(const TDesktop&) = delete;
    TDesktop& operator=(const TDesktop&) = delete;

    bool Ok() const { return !FDisplay.isEmpty(); }
    // ":N", for a program's DISPLAY.
    const QString& Display() const { return FDisplay; }
    // An environment for programs on this display (the caller's, with DISPLAY and the X platform).
    QProcessEnvironment Environment() const;

    // The id of the first visible window whose title is exactly ATitle, waiting up to ATimeoutMs.
    std::optional<uint64_t> WaitForWindow(const QString& ATitle, int ATimeoutMs = 10000) const;
    // True once no visible window has the title (waiting up to ATimeoutMs).
    bool WaitForNoWindow(const QString& ATitle, int ATimeoutMs = 10000) const;
    std::optional<TWindowGeometry> Geometry(uint64_t AWindow) const;
    // The window's title; empty when it is gone.
    QString Title(uint64_t AWindow) const;
    // Moves the pointer to (AX, AY) inside the window and clicks the left button.
    bool Click(uint64_t AWindow, int AX, int AY) const;
    // Gives the window the keyboard focus and presses the keys ("Return", "Escape", "space", "Tab").
    bool Keys(uint64_t AWindow, const QStringList& AKeys) const;
    // Writes a PNG of the whole screen or one window.
    bool Screenshot(const QString& APath, std::optional<uint64_t> AWindow = std::nullopt) const;
    // Runs xdotool with the arguments; its standard output, or nullopt when it failed.
    std::optional<QString> XDoTool(const QStringList& AArguments, int ATimeoutMs = 10000) const;

private:
    std::optional<QString> SearchWindows(const QString& ATitle) const;

    QProcess FServer;
    QString FDisplay;
};

} // namespace testsupport
