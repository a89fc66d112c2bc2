#pragma once
// The download-and-install road as a user walks it: the real program on a private X display against
// the demo vendor (its build's service address, 127.0.0.1:8765), driven with pointer clicks and key
// presses; message boxes are read as a user copies their text (a click on it, Ctrl+A, Ctrl+C; xclip reads
// the clipboard) and answered with their keys. The demo product that the road starts leaves a trace
// beside itself and ends at once. Every run has its own temporary folder, which must hold nothing of ours
// once the program has ended. Only the tests of a build whose service address is the demo vendor use it.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "build_settings.h"
#include "support/desktop.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/x_window.h"
#include "tools/demo_tools.h"

namespace e2etest {

namespace fs = std::filesystem;
using testsupport::TDesktop;

inline const QString WindowTitle = QStringLiteral("Tessaly Installation");
inline const QString UpdateTitle = QStringLiteral("Update - Tessaly");
inline const QString DemoPort = QStringLiteral("8765");

// Window coordinates on the input page, and the window's height in the states of the road.
constexpr int LicenceBox[] = {104, 299};
constexpr int PrivacyBox[] = {104, 318};
constexpr int NewsletterBox[] = {104, 337};
constexpr int ProceedButton[] = {316, 401};
constexpr int InstallButton[] = {281, 205}; // on the update offer
constexpr int MessageText[] = {100, 20};    // the first line of a message box's text
constexpr int InputHeight = 468;
constexpr int RequestHeight = 370;
constexpr int DownloadHeight = 420; // with a promotion picture on top
constexpr int UpdateOfferHeight = 259;

inline const QString AntivirusHint =
    QStringLiteral("If you are using some antivirus program try to turn it off until download is complete.");

inline QString ProgramPath() {
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("src/app/tessaly-mini-installer")) && dir.cdUp()) {
    }
    return dir.filePath(QStringLiteral("src/app/tessaly-mini-installer"));
}

inline QString Text(const fs::path& APath) {
    QFile file(QString::fromStdString(APath.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class TRoadFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Desktop = new TDesktop; }
    static void TearDownTestSuite() {
        delete Desktop;
        Desktop = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(Desktop->Ok()) << "no Xvfb";
        for (const char* folder : {"tmp", "install"})
            fs::create_directory(Temp.Path() / folder);
        // The setup of an earlier run must not be found: the product is only where this run puts it.
        const fs::path uninstall = fs::path(TESSALY_REGISTRY_ROOT) / "SOFTWARE";
        for (const fs::path& key : {uninstall / "Microsoft", uninstall / "WOW6432Node"})
            fs::remove_all(key / "Windows/CurrentVersion/Uninstall" / (TESSALY_INNO_SETUP_APP_ID "_is1"));
    }

    void TearDown() override {
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(10000);
        }
        ExpectNothingLeft();
    }

    // Whatever way the run ended, nothing of ours stays in the temporary folder.
    void ExpectNothingLeft() const {
        EXPECT_TRUE(fs::is_empty(Temp.Path() / "tmp")) << "left in the temporary folder: " << Leftovers();
    }

    // The demo vendor on the build's port, installing into this run's folder.
    void StartServer(const QStringList& AArguments = {}) {
        Server = std::make_unique<toolstest::TDemoServer>(QStringList{"--port", DemoPort, "--install-root",
                                                                      Path("install"), "--analytics-log",
                                                                      Path("analytics.log")} +
                                                          AArguments);
        ASSERT_EQ(Server->Port(), DemoPort.toInt());
    }

    // Starts the program and waits for its window. AExtra is added to its environment; AFileSizeLimit,
    // when not 0, is the largest file in bytes that it may write (RLIMIT_FSIZE).
    uint64_t StartProgram(const QStringList& AArguments = {}, const QString& ATitle = WindowTitle,
                          const QProcessEnvironment& AExtra = {}, rlim_t AFileSizeLimit = 0) {
        QProcessEnvironment environment = Desktop->Environment();
        environment.insert("TMPDIR", Path("tmp"));
        environment.insert("TESSALY_WINDOW_MESSAGE_LOG", Path("messages.log"));
        environment.insert("TESSALY_DEMO_EXIT_AT_ONCE", "1");
        // The program speaks the system's language: English unless the test asks for another.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(name);
        environment.insert("LANG", "C.UTF-8");
        environment.insert(AExtra);
        Program.setProcessEnvironment(environment);
        Program.setProcessChannelMode(QProcess::ForwardedChannels);
        Program.setChildProcessModifier([AFileSizeLimit] {
            if (AFileSizeLimit != 0) {
                const rlimit limit{AFileSizeLimit, AFileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
        Program.start(ProgramPath(), AArguments);
        EXPECT_TRUE(Program.waitForStarted(10000));
        const auto window = Desktop->WaitForWindow(ATitle, 30000);
        EXPECT_TRUE(window) << "no window " << ATitle.toStdString();
        return window.value_or(0);
    }

    // Ticks both consents and presses "Proceed to Installation".
    void Proceed(uint64_t AWindow) const {
        EXPECT_TRUE(WaitForHeight(AWindow, InputHeight));
        EXPECT_TRUE(Desktop->Click(AWindow, LicenceBox[0], LicenceBox[1]));
        EXPECT_TRUE(Desktop->Click(AWindow, PrivacyBox[0], PrivacyBox[1]));
        EXPECT_TRUE(Desktop->Click(AWindow, ProceedButton[0], ProceedButton[1]));
    }

    static bool WaitForHeight(uint64_t AWindow, int AHeight, int ATimeoutMs = 30000) {
        return testsupport::WaitUntil(
            [&] {
                const auto geometry = Desktop->Geometry(AWindow);
                return geometry && geometry->Height == AHeight;
            },
            ATimeoutMs);
    }

    // The text of the message box titled ATitle, copied as a user copies it (a click on the text, then
    // Ctrl+A and Ctrl+C), line breaks as "\n"; then the box is answered with AKey. Empty when no such box
    // came. AWhileOpen runs once the box is there, before it is answered.
    static QString AnswerDialog(const QString& ATitle, const QString& AKey, int ATimeoutMs = 60000,
                                const std::function<void()>& AWhileOpen = {}) {
        const auto box = Desktop->WaitForWindow(ATitle, ATimeoutMs);
        if (!box)
            return {};
        if (AWhileOpen)
            AWhileOpen();
        Desktop->Click(*box, MessageText[0], MessageText[1]);
        Desktop->Keys(*box, {"ctrl+a", "ctrl+c"});
        QString copied;
        testsupport::WaitUntil(
            [&] {
                QProcess clipboard;
                clipboard.setProcessEnvironment(Desktop->Environment());
                clipboard.start("xclip", {"-o", "-selection", "clipboard"});
                clipboard.waitForFinished(5000);
                copied = QString::fromUtf8(clipboard.readAllStandardOutput());
                return !copied.isEmpty();
            },
            10000);
        Desktop->Keys(*box, {AKey});
        EXPECT_TRUE(Desktop->WaitForNoWindow(ATitle));
        return copied.replace("\r\n", "\n");
    }

    // Asks the window to close as its title bar's close button does.
    static bool CloseWindow(uint64_t AWindow) {
        return testsupport::RequestWindowClose(Desktop->Display(), AWindow);
    }

    // The program's end: its exit code, or -1 when it did not end normally.
    int WaitForExit(int ATimeoutMs = 60000) {
        if (!Program.waitForFinished(ATimeoutMs))
            return -1;
        return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
    }

    // Asks the program to end as the system does (its window closes without a question).
    int Terminate() {
        Program.terminate();
        return WaitForExit();
    }

    QString Path(const char* AName) const { return QString::fromStdString(Temp.File(AName)); }
    // The demo product's starts in this run's installation, once there are AAtLeast (the program ends
    // right after starting it) or the wait gives up.
    int ProductStarts(int AAtLeast = 0) const {
        testsupport::WaitUntil([&] { return StartsSoFar() >= AAtLeast; }, 30000);
        return StartsSoFar();
    }
    int StartsSoFar() const {
        return Text(Temp.Path() / "install/Tessaly/started.log").count(QStringLiteral("started "));
    }
    // True once a setup has installed the product in this run's folder.
    bool Installed() const { return fs::exists(Temp.Path() / "install/Tessaly"); }
    QString AnalyticsLog() const { return Text(Temp.Path() / "analytics.log"); }
    std::string Leftovers() const {
        std::string names;
        for (const auto& entry : fs::directory_iterator(Temp.Path() / "tmp"))
            names += entry.path().filename().string() + " ";
        return names;
    }

    static inline TDesktop* Desktop = nullptr;
    testsupport::TTempDir Temp;
    std::unique_ptr<toolstest::TDemoServer> Server;
    QProcess Program;
};

} // namespace e2etest
