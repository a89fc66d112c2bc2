// The download-and-install road as a user walks it: the real program on a private X display against
// the demo vendor (its build's service address, 127.0.0.1:8765), driven with pointer clicks and key
// presses; message boxes are read as a user copies their text (a click on it, Ctrl+A, Ctrl+C; xclip reads
// the clipboard) and answered with their keys. The demo product that the road starts leaves a trace
// beside itself and ends at once. Every run has its own temporary folder, which must hold nothing of ours
// once the program has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "build_settings.h"
#include "support/desktop.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tools/demo_tools.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TDesktop;

const QString WindowTitle = QStringLiteral("Tessaly Installation");
const QString UpdateTitle = QStringLiteral("Update - Tessaly");
const QString DemoPort = QStringLiteral("8765");

// Window coordinates on the input page, and the window's height in the states of the road.
constexpr int LicenceBox[] = {104, 299};
constexpr int PrivacyBox[] = {104, 318};
constexpr int ProceedButton[] = {316, 401};
constexpr int InstallButton[] = {281, 205}; // on the update offer
constexpr int MessageText[] = {100, 20};    // the first line of a message box's text
constexpr int InputHeight = 468;
constexpr int RequestHeight = 370;
constexpr int DownloadHeight = 420; // with a promotion picture on top
constexpr int UpdateOfferHeight = 259;

const QString AntivirusHint =
    QStringLiteral("If you are using some antivirus program try to turn it off until download is complete.");

QString ProgramPath() {
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists(QStringLiteral("src/app/tessaly-mini-installer")) && dir.cdUp()) {
    }
    return dir.filePath(QStringLiteral("src/app/tessaly-mini-installer"));
}

QString Text(const fs::path& APath) {
    QFile file(QString::fromStdString(APath.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class RoadTest : public ::testing::Test {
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

    // Starts the program and waits for its window.
    uint64_t StartProgram(const QStringList& AArguments = {}, const QString& ATitle = WindowTitle) {
        QProcessEnvironment environment = Desktop->Environment();
        environment.insert("TMPDIR", Path("tmp"));
        environment.insert("TESSALY_WINDOW_MESSAGE_LOG", Path("messages.log"));
        environment.insert("TESSALY_DEMO_EXIT_AT_ONCE", "1");
        Program.setProcessEnvironment(environment);
        Program.setProcessChannelMode(QProcess::ForwardedChannels);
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

    static bool WaitForHeight(uint64_t AWindow, int AHeight) {
        return testsupport::WaitUntil(
            [&] {
                const auto geometry = Desktop->Geometry(AWindow);
                return geometry && geometry->Height == AHeight;
            },
            30000);
    }

    // The text of the message box titled ATitle, copied as a user copies it (a click on the text, then
    // Ctrl+A and Ctrl+C), line breaks as "\n"; then the box is answered with AKey. Empty when no such box
    // came.
    static QString AnswerDialog(const QString& ATitle, const QString& AKey) {
        const auto box = Desktop->WaitForWindow(ATitle, 60000);
        if (!box)
            return {};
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

    // The program's end: its exit code, or -1 when it did not end normally.
    int WaitForExit() {
        if (!Program.waitForFinished(60000))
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
    QString AnalyticsLog() const { return Text(Temp.Path() / "analytics.log"); }
    std::string Leftovers() const {
        std::string names;
        for (const auto& entry : fs::directory_iterator(Temp.Path() / "tmp"))
            names += entry.path().filename().string() + " ";
        return names;
    }

    static TDesktop* Desktop;
    testsupport::TTempDir Temp;
    std::unique_ptr<toolstest::TDemoServer> Server;
    QProcess Program;
};

TDesktop* RoadTest::Desktop = nullptr;

TEST_F(RoadTest, TheRoadEndsWithTheProductStartedAndExitCodeZero) {
    StartServer();
    const uint64_t window = StartProgram();
    Proceed(window);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ProductStarts(1), 1);
    EXPECT_TRUE(AnalyticsLog().contains("User_downloaded_Qp_success")) << AnalyticsLog().toStdString();
}

TEST_F(RoadTest, AnUnusableReplyIsAWarningOnTheInputPage) {
    struct TCase {
        QString Fault;
        QString Warning; // "{link}" stands for the setup link, "{base}" for the server's address
    };
    const TCase cases[] = {
        {"error-reply", "Downloads are closed today. See <a href=\"{base}/\">our site</a> <img "
                        "src=\"{base}/ads/ad-1.png\"> <b>for details</b>."},
        {"other-reply", "Success|Tessaly 2.5.0|{link}"},
        {"empty-reply", "Unable to get the download link: the server sent an empty reply."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault.toStdString());
        StartServer({"--fault", c.Fault});
        const uint64_t window = StartProgram();
        Proceed(window);
        const QString expected =
            QString(c.Warning).replace("{link}", Server->SetupLink()).replace("{base}", Server->Url(""));
        EXPECT_EQ(AnswerDialog("Warning", "Return"), expected);
        EXPECT_TRUE(WaitForHeight(window, InputHeight));
        EXPECT_EQ(Terminate(), 0);
        EXPECT_EQ(ProductStarts(), 0);
        ExpectNothingLeft();
        Server.reset();
    }
}

TEST_F(RoadTest, ATextInPlaceOfTheSetupIsADownloadErrorWithTheAntivirusHint) {
    struct TCase {
        QString Fault;
        QString Warning;
    };
    const TCase cases[] = {
        // The server's line, in Windows-1252 (its dash is 0x97 there).
        {"not-a-program",
         QString::fromUtf8("Downloads are paused for maintenance \u2014 please try again in a "
                           "few minutes.")},
        {"404", "Unable to download installer."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault.toStdString());
        StartServer({"--fault", c.Fault});
        const uint64_t window = StartProgram();
        Proceed(window);
        EXPECT_EQ(AnswerDialog("Warning", "Return"), c.Warning + "\n" + AntivirusHint);
        EXPECT_TRUE(WaitForHeight(window, InputHeight));
        EXPECT_EQ(Terminate(), 0);
        EXPECT_EQ(ProductStarts(), 0);
        EXPECT_TRUE(AnalyticsLog().contains("User_downloaded_Qp_fail"));
        ExpectNothingLeft();
        Server.reset();
    }
}

TEST_F(RoadTest, CancelDuringTheRequestOrTheDownloadClosesAfterTheOneQuestion) {
    struct TCase {
        QString Fault;
        int Height; // of the state in which the user cancels
    };
    // Both stall: without the cancel nothing would end for a minute.
    const TCase cases[] = {{"stall-request", RequestHeight}, {"stall", DownloadHeight}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault.toStdString());
        StartServer({"--fault", c.Fault});
        const uint64_t window = StartProgram();
        Proceed(window);
        ASSERT_TRUE(WaitForHeight(window, c.Height));
        Desktop->Keys(window, {"Escape"});
        const auto question = Desktop->WaitForWindow("Confirm", 30000);
        ASSERT_TRUE(question);
        QElapsedTimer sinceYes;
        Desktop->Keys(*question, {"y"});
        sinceYes.start();
        EXPECT_EQ(WaitForExit(), 0);
        RecordProperty((c.Fault + "_ms_from_yes_to_exit").toStdString(), int(sinceYes.elapsed()));
        EXPECT_EQ(ProductStarts(), 0);
        ExpectNothingLeft();
        Server.reset();
    }
}

TEST_F(RoadTest, AFailedInstallationWarnsAndASecondAttemptWorks) {
    StartServer({"--fault", "setup-fails", "--times", "1", "--setup-exit-code", "4"});
    const uint64_t window = StartProgram();
    Proceed(window);
    EXPECT_EQ(AnswerDialog("Warning", "Return"), "The installation did not complete (setup exit code 4).");
    EXPECT_EQ(ProductStarts(), 0);
    // The boxes are still ticked.
    ASSERT_TRUE(WaitForHeight(window, InputHeight));
    EXPECT_TRUE(Desktop->Click(window, ProceedButton[0], ProceedButton[1]));
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ProductStarts(1), 1);
}

TEST_F(RoadTest, AnUpdateClosesTheRunningProductInstallsAndReportsIt) {
    StartServer();
    // The installed product, running; the platform layer's messages reach it through the log file.
    const fs::path installed = Temp.Path() / "install/Tessaly";
    fs::create_directories(installed);
    fs::copy_file(toolstest::ToolPath("tessaly-demo-product").toStdString(), installed / "Tessaly.exe");
    QProcess product;
    QProcessEnvironment environment = Desktop->Environment();
    environment.insert("TESSALY_WINDOW_MESSAGE_LOG", Path("messages.log"));
    product.setProcessEnvironment(environment);
    product.start(QString::fromStdString((installed / "Tessaly.exe").string()), {});
    ASSERT_TRUE(product.waitForStarted(10000));
    ASSERT_TRUE(Desktop->WaitForWindow("Tessaly (demo)", 30000));
    const QString handle = QString::number(product.processId());

    const uint64_t window = StartProgram({"/update", Server->SetupLink(), "2.5", handle}, UpdateTitle);
    ASSERT_TRUE(WaitForHeight(window, UpdateOfferHeight));
    EXPECT_TRUE(Desktop->Click(window, InstallButton[0], InstallButton[1]));
    EXPECT_TRUE(product.waitForFinished(30000)) << "the running product got no close request";
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(Text(Temp.Path() / "messages.log"), handle + " 1221 0 0\n");
    EXPECT_EQ(ProductStarts(2), 2); // the old one, then the new one
    EXPECT_TRUE(AnalyticsLog().contains("User_updated_Qp_success")) << AnalyticsLog().toStdString();
}

} // namespace
