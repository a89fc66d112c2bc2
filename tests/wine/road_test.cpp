// The download-and-install road of the Windows program under Wine, on a private X display, driven with
// key presses as a user would. Its vendor is a local server on the port its build names
// (scripts/test-windows.sh builds it so, into build/win64-app); the setup it serves is the Windows fake
// setup with a fixture product packed in, signed as the build's setup publisher by the test root that
// the platform tests make (build/win64/bin/signing), which the Wine prefix trusts for the run.
//
// Without those Windows builds (their Qt and libcurl cache is missing) every test here is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "build_settings.h"
#include "setup_payload.h"
#include "support/desktop.h"
#include "support/http_server.h"
#include "support/squid.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TDesktop;
using testsupport::THttpServer;

// The Windows road build's service, ad and analytics address: http://127.0.0.1:8766.
constexpr int ServicePort = 8766;
const QString WindowTitle = QStringLiteral("Tessaly Installation");
const QString UpdateTitle = QStringLiteral("Update - Tessaly");
// Qt on Windows follows a dialog's title with the application's, which is the window's: "Warning - Tessaly
// Installation", "Warning - Update - Tessaly".
QString DialogTitle(const QString& ATitle, const QString& AWindowTitle = WindowTitle) {
    return ATitle + " - " + AWindowTitle;
}
const std::string SetupPath = "/download/tessaly-setup.exe";
const QString AntivirusHint =
    QStringLiteral("If you are using some antivirus program try to turn it off until download is complete.");
const QString RefusedSetup =
    QStringLiteral("The downloaded setup program did not pass the signature check and "
                   "was deleted without being run.");

std::string ReadAll(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Where the Windows builds lie: build/win64 (platform tests, fixtures, signing, Wine prefix) and
// build/win64-app (the program and the fake setup) in the checkout, unless the environment names others.
struct TWindowsBuilds : testsupport::TWindowsBuildFolders {
    // The program as it ships, stripped.
    fs::path Program() const { return App / "tessaly-mini-installer.exe"; }
    fs::path FakeSetup() const { return App / "tools/tessaly-fake-setup.exe"; }
    fs::path Product() const { return Platform / "bin/product_window.exe"; }
    fs::path RootStore() const { return Platform / "bin/root_store.exe"; }
    fs::path RunUnelevated() const { return Platform / "bin/run_unelevated.exe"; }
    fs::path Signing() const { return Platform / "bin/signing"; }
    fs::path Signer() const { return Source / "tests/platform_win/signing/make_signed_fixtures.sh"; }
    fs::path Prefix() const { return Platform / "wineprefix"; }
    std::string Missing() const {
        for (const fs::path& file :
             {Program(), FakeSetup(), Product(), RootStore(), RunUnelevated(), Signing() / "ca.der"})
            if (!fs::exists(file))
                return file.string();
        return {};
    }
};

QString Wine() {
    return testsupport::WineProgram();
}

QString WineServer() {
    return testsupport::WineServerProgram();
}

using testsupport::WindowsPath;

class RoadWineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Builds.Missing().empty())
            return;
        Desktop = new TDesktop;
        // The prefix trusts the test root before any program of this run reads its certificates.
        RootStoreReady = RunWine({QString::fromStdString(Builds.RootStore().string()), "add",
                                  QString::fromStdString(WindowsPath(Builds.Signing() / "ca.der"))}) == 0;
        // The installer trusted a root only once the Wine server that wrote it had ended.
        RunWineServer("-w");
    }
    static void TearDownTestSuite() {
        if (RootStoreReady)
            RunWine({QString::fromStdString(Builds.RootStore().string()), "remove",
                     QString::fromStdString(WindowsPath(Builds.Signing() / "ca.der"))});
        delete Desktop;
        Desktop = nullptr;
    }

    void SetUp() override {
        if (const std::string missing = Builds.Missing(); !missing.empty())
            GTEST_SKIP()
                << "the Windows program is not built (" << missing
                << " is missing): build the Qt and libcurl cache once with scripts/build-windows-deps.sh, "
                   "then scripts/test-windows.sh builds it";
        ASSERT_TRUE(Desktop->Ok()) << "no Xvfb";
        ASSERT_TRUE(RootStoreReady) << "the Wine prefix could not trust the test root";
        // A setup of an earlier run must not be found: the product is only where this run puts it.
        for (const char* view : {"SOFTWARE\\Microsoft", "SOFTWARE\\WOW6432Node\\Microsoft"})
            RunWine({"reg", "delete",
                     QStringLiteral("HKLM\\%1\\Windows\\CurrentVersion\\Uninstall\\%2_is1")
                         .arg(view, TESSALY_INNO_SETUP_APP_ID),
                     "/f"});
        FTempBefore = TempEntries();
    }

    void TearDown() override {
        if (IsSkipped())
            return;
        if (HasFailure()) {
            // What the screen showed, for whoever reads the failure.
            const QString shot = QDir::current().absoluteFilePath(
                QStringLiteral("wine-road-%1.png")
                    .arg(::testing::UnitTest::GetInstance()->current_test_info()->name()));
            if (Desktop->Screenshot(shot))
                std::cerr << "Screen at the failure: " << shot.toStdString() << "\n";
            std::cerr << "Windows: "
                      << Desktop->XDoTool({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"})
                             .value_or("(none)")
                             .toStdString()
                      << "\n";
        }
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(10000);
        }
        // Every Windows process of the prefix (a product window left open, the shell) ends with the test.
        RunWineServer("-k");
        Shell.waitForFinished(10000);
        for (const char* value : {"TESSALY_USER_PART", "PATH"})
            RunWine({"reg", "delete", "HKCU\\Environment", "/v", value, "/f"});
        EXPECT_EQ(TempEntries(), FTempBefore) << "the program left files in Wine's temporary folder";
    }

    // Runs a Windows program (or Wine's own, such as "reg") in the prefix to its end; its exit code.
    static int RunWine(const QStringList& AArguments, int ATimeoutMs = 60000) {
        return RunInPrefix(Wine(), AArguments, ATimeoutMs);
    }

    // The prefix's Wine server: "-k" ends its processes, "-w" waits until it has ended.
    static void RunWineServer(const QString& AOption) { RunInPrefix(WineServer(), {AOption}, 60000); }

    // Runs AProgram with the prefix's environment to its end; its exit code, or -1.
    static int RunInPrefix(const QString& AProgram, const QStringList& AArguments, int ATimeoutMs) {
        QProcess process;
        process.setProcessEnvironment(WineEnvironment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(AProgram, AArguments);
        if (!process.waitForFinished(ATimeoutMs) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    static QProcessEnvironment WineEnvironment() {
        const QProcessEnvironment base =
            Desktop ? Desktop->Environment() : QProcessEnvironment::systemEnvironment();
        return testsupport::WineEnvironment(base, Builds.Prefix(), "mscoree,mshtml=");
    }

    // The files in Wine's temporary folders: the users' and the Windows folder's, where the elevated
    // program makes its private download folder (Wine runs every program elevated).
    static std::set<std::string> TempEntries() {
        std::set<std::string> entries;
        std::error_code error;
        for (const auto& user : fs::directory_iterator(Builds.Prefix() / "drive_c/users", error))
            for (const auto& entry : fs::directory_iterator(user.path() / "Temp", error))
                entries.insert(entry.path().string());
        for (const auto& entry : fs::directory_iterator(Builds.Prefix() / "drive_c/windows/temp", error))
            entries.insert(entry.path().string());
        return entries;
    }

    // The analytics hits' bodies so far, one a line.
    std::string AnalyticsBodies() const {
        std::string bodies;
        for (const auto& request : Server->Requests())
            if (request.Path == "/g/collect" || request.Path == "/mp/collect")
                bodies += request.Body + "\n";
        return bodies;
    }

    // The setup that the server hands out: the fake setup with the product and this run's settings
    // packed in, then signed (or not) by the test publisher.
    std::string Setup(bool ASigned, int AExitCode = 0, int APauseMs = 0) const {
        fakesetup::TSetupSettings settings;
        settings.ExitCode = AExitCode;
        settings.PauseMs = APauseMs;
        settings.EnvironmentFile = WindowsPath(SetupEnvironmentFile());
        settings.InstallRoot = WindowsPath(FTemp.Path() / "install");
        settings.ProductExe = "Tessaly.exe";
        const fs::path packed = FTemp.Path() / "setup-packed.exe";
        std::ofstream(packed, std::ios::binary)
            << ReadAll(Builds.FakeSetup()) << fakesetup::PayloadTail(ReadAll(Builds.Product()), settings);
        if (!ASigned)
            return ReadAll(packed);
        const fs::path signedSetup = FTemp.Path() / "setup-signed.exe";
        EXPECT_EQ(QProcess::execute(QString::fromStdString(Builds.Signer().string()),
                                    {"--sign", QString::fromStdString(Builds.Signing().string()),
                                     QString::fromStdString(packed.string()),
                                     QString::fromStdString(signedSetup.string())}),
                  0);
        return ReadAll(signedSetup);
    }

    // The vendor: the download-link request answers AReply ("{link}": the setup's address), the
    // setup address serves ASetup.
    void Serve(const std::string& AReply, const std::string& ASetup) {
        Server = std::make_unique<THttpServer>(ServicePort);
        std::string reply = AReply;
        if (const size_t at = reply.find("{link}"); at != std::string::npos)
            reply.replace(at, 6, Server->Url(SetupPath));
        Server->Reply("/quillbox/action_processor.php", 200, reply);
        Server->Reply(SetupPath, 200, ASetup, "application/octet-stream");
        // The collector takes the analytics hits, so that they keep flowing.
        Server->Reply("/mp/collect", 204, "").Reply("/g/collect", 204, "");
    }

    // Where the fake setup writes the environment it got.
    fs::path SetupEnvironmentFile() const { return FTemp.Path() / "setup-environment.txt"; }

    // The installer's environment: the prefix's, with variables that only it has (the user's own
    // processes choose it). Nothing started for the user or run as the setup may carry them.
    static QProcessEnvironment InstallerEnvironment() {
        QProcessEnvironment environment = WineEnvironment();
        environment.insert("TESSALY_INSTALLER_MARK", "1");
        environment.insert("TESSALY_INSTALLER_ONLY", "planted");
        return environment;
    }

    // The desktop shell (Wine's explorer) runs before the installer, with the prefix's environment: Wine
    // starts it with the environment of the first program that needs the desktop, and it must not be
    // the installer's.
    void StartDesktopShell() {
        if (Shell.state() != QProcess::NotRunning)
            return;
        Shell.setProcessEnvironment(WineEnvironment());
        Shell.start(Wine(), {"explorer.exe", "/desktop"});
        EXPECT_TRUE(Shell.waitForStarted(10000));
        EXPECT_TRUE(testsupport::WaitUntil([] { return ShellProcessRuns(); }, 30000)) << "no desktop shell";
    }

    // Whether Wine's explorer runs in this prefix: a process whose command line names it and whose
    // environment names the prefix (Wine's own tasklist lists nothing).
    static bool ShellProcessRuns() {
        const std::string prefix = "WINEPREFIX=" + Builds.Prefix().string();
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/proc", error)) {
            const std::string command = ReadAll(entry.path() / "cmdline");
            if (command.find("explorer.exe") == std::string::npos)
                continue;
            const std::string environment = ReadAll(entry.path() / "environ");
            if (environment.find(prefix + '\0') != std::string::npos || environment.ends_with(prefix))
                return true;
        }
        return false;
    }

    // AExtra is added to the program's environment.
    uint64_t StartProgram(const QStringList& AArguments = {}, const QString& ATitle = WindowTitle,
                          const QProcessEnvironment& AExtra = {}) {
        StartDesktopShell();
        QProcessEnvironment environment = InstallerEnvironment();
        environment.insert(AExtra);
        Program.setProcessEnvironment(environment);
        Program.setProcessChannelMode(QProcess::ForwardedChannels);
        Program.start(Wine(), QStringList{QString::fromStdString(Builds.Program().string())} + AArguments);
        EXPECT_TRUE(Program.waitForStarted(10000));
        // Wine's first window on a display takes a while.
        const auto window = Desktop->WaitForWindow(ATitle, 60000);
        EXPECT_TRUE(window) << "no window " << ATitle.toStdString();
        return window.value_or(0);
    }

    // Ticks both consents and presses "Proceed to Installation", with the keys (the licence link is the
    // Tab stop between the two boxes).
    static void Proceed(uint64_t AWindow) {
        EXPECT_TRUE(Desktop->Keys(AWindow, {"space", "Tab", "Tab", "space", "Return"}));
    }

    // The text of the message box titled ATitle as the system copies it (Ctrl+C gives the title, the
    // text and the buttons between dashed lines), line breaks as "\n"; then the box is answered with
    // AKey. Empty when no such box came.
    static QString AnswerDialog(const QString& ATitle, const QString& AKey) {
        const auto box = Desktop->WaitForWindow(ATitle, 90000);
        if (!box)
            return {};
        // A box that comes while another process had the foreground (the setup) gets the keys only once
        // clicked, as a user would: a click on its text.
        Desktop->Click(*box, 150, 15);
        QString copied;
        testsupport::WaitUntil(
            [&] {
                Desktop->Keys(*box, {"ctrl+c"});
                QProcess clipboard;
                clipboard.setProcessEnvironment(Desktop->Environment());
                clipboard.start("xclip", {"-o", "-selection", "clipboard"});
                clipboard.waitForFinished(5000);
                copied = QString::fromUtf8(clipboard.readAllStandardOutput()).replace("\r\n", "\n");
                return copied.startsWith("---");
            },
            15000);
        Desktop->Keys(*box, {AKey});
        EXPECT_TRUE(Desktop->WaitForNoWindow(ATitle, 20000));
        const QStringList parts = copied.split(QRegularExpression("(^|\n)-+\n"));
        // "", title, text, buttons, ""
        return parts.size() >= 4 ? parts[2] : copied;
    }

    int WaitForExit(int ATimeoutMs = 120000) {
        if (!Program.waitForFinished(ATimeoutMs))
            return -1;
        return Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
    }

    // After a refused setup: a failed download in the usage figures, never a good one; then the program
    // is ended. Nothing ran (the fake setup installs into FTemp/install) and nothing is left.
    void ExpectRefusedUnrunAndEnd() {
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return AnalyticsBodies().find("User_downloaded_Qp_fail") != std::string::npos; }, 30000))
            << AnalyticsBodies();
        EXPECT_EQ(AnalyticsBodies().find("Qp_success"), std::string::npos);
        Program.kill();
        Program.waitForFinished(10000);
        EXPECT_FALSE(fs::exists(FTemp.Path() / "install"));
        EXPECT_EQ(ProductStarts(), 0);
        EXPECT_EQ(TempEntries(), FTempBefore);
    }

    // Records the product as installed in AFolder, as its setup does (the uninstall key's folder).
    static bool RegisterInstalled(const fs::path& AFolder) {
        return RunWine(
                   {"reg", "add",
                    QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%1_is1")
                        .arg(TESSALY_INNO_SETUP_APP_ID),
                    "/v", "Inno Setup: App Path", "/d", QString::fromStdString(WindowsPath(AFolder)),
                    "/f"}) == 0;
    }

    // The server's requests without the analytics hits, which go to the same address.
    std::vector<testsupport::TRecordedRequest> RoadRequests() const {
        std::vector<testsupport::TRecordedRequest> road;
        for (const auto& request : Server->Requests())
            if (request.Path != "/g/collect" && request.Path != "/mp/collect")
                road.push_back(request);
        return road;
    }

    // The product, started through the desktop shell (the program runs elevated), starts on the shell's
    // time: a start is waited for.
    // It was started by the shell, not by the installer: without the installer's environment.
    bool ProductStarted() const {
        return testsupport::WaitUntil([&] { return ProductStarts() >= 1; }, 30000) && ProductStarts() == 1 &&
               !QString::fromStdString(ReadAll(FTemp.Path() / "install/Tessaly/started.log"))
                    .contains("installer's environment");
    }

    int ProductStarts() const {
        return QString::fromStdString(ReadAll(FTemp.Path() / "install/Tessaly/started.log"))
            .count(QStringLiteral("started "));
    }

    static inline TWindowsBuilds Builds;
    static inline TDesktop* Desktop = nullptr;
    static inline bool RootStoreReady = false;
    testsupport::TTempDir FTemp;
    std::set<std::string> FTempBefore;
    std::unique_ptr<THttpServer> Server;
    QProcess Program;
    QProcess Shell;
};

} // namespace

// The product is started by the desktop shell (without the installer's environment); the setup runs
// with the machine's own environment: neither what the installer's has nor the user's registry part.
TEST_F(RoadWineTest, TheRoadInstallsTheSignedSetupAndStartsTheProduct) {
    const QString planted = QStringLiteral("C:\\users\\Public\\planted-bin");
    ASSERT_EQ(RunWine({"reg", "add", "HKCU\\Environment", "/v", "TESSALY_USER_PART", "/d", "planted", "/f"}),
              0);
    ASSERT_EQ(RunWine({"reg", "add", "HKCU\\Environment", "/v", "PATH", "/d", planted, "/f"}), 0);
    Serve("success|Tessaly 2.5|{link}", Setup(true));
    const uint64_t window = StartProgram();
    Proceed(window);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(ProductStarted()) << ReadAll(FTemp.Path() / "install/Tessaly/started.log");
    const QString environment = QString::fromStdString(ReadAll(SetupEnvironmentFile()));
    EXPECT_TRUE(environment.contains(
        QRegularExpression("(^|\n)SystemRoot=C:\\\\windows\n", QRegularExpression::CaseInsensitiveOption)))
        << environment.toStdString();
    for (const char* absent :
         {"TESSALY_INSTALLER_MARK", "TESSALY_INSTALLER_ONLY", "TESSALY_USER_PART", "planted"})
        EXPECT_FALSE(environment.contains(absent, Qt::CaseInsensitive)) << absent << "\n"
                                                                        << environment.toStdString();
    const QRegularExpressionMatch path =
        QRegularExpression("(^|\n)PATH=([^\n]*)", QRegularExpression::CaseInsensitiveOption)
            .match(environment);
    ASSERT_TRUE(path.hasMatch()) << environment.toStdString();
    for (const QString& folder : path.captured(2).split(';', Qt::SkipEmptyParts))
        EXPECT_TRUE(folder.startsWith("C:\\windows", Qt::CaseInsensitive)) << folder.toStdString();
    // The request and the download, as the road makes them.
    const auto requests = RoadRequests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Path, "/quillbox/action_processor.php");
    EXPECT_EQ(requests[0].Query, "action=get_mini_download&product_id=475");
    EXPECT_EQ(requests[1].Method, "POST");
    EXPECT_EQ(requests[1].Path, SetupPath);
}

TEST_F(RoadWineTest, AnErrorReplyIsAWarningOnTheInputPage) {
    Serve("error|Downloads are closed today.", Setup(true));
    const uint64_t window = StartProgram();
    Proceed(window);
    EXPECT_EQ(AnswerDialog(DialogTitle("Warning"), "Return"), "Downloads are closed today.");
    // Back on the input page, the window asks before it closes.
    EXPECT_EQ(Desktop->Title(window), WindowTitle);
    EXPECT_TRUE(Desktop->Keys(window, {"alt+F4"}));
    const auto question = Desktop->WaitForWindow(DialogTitle("Confirm"), 30000);
    ASSERT_TRUE(question);
    Desktop->Keys(*question, {"y"});
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ProductStarts(), 0);
}

TEST_F(RoadWineTest, ASetupThatFailsTheSignatureCheckIsDeletedWithoutRunning) {
    const struct {
        const char* Name;
        std::string Setup;
        QString Reason;
    } cases[] = {
        {"unsigned", Setup(false), "The file is not signed."},
        // The right publisher's signature, then one byte changed (the DOS stub's text).
        {"tampered",
         [&] {
             std::string setup = Setup(true);
             setup[setup.find("This program cannot")] = 'X';
             return setup;
         }(),
         "The file was changed after it was signed."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        Serve("success|Tessaly 2.5|{link}", row.Setup);
        const uint64_t window = StartProgram();
        Proceed(window);
        EXPECT_EQ(AnswerDialog(DialogTitle("Warning"), "Return"), RefusedSetup + "\n" + row.Reason);
        EXPECT_EQ(Desktop->Title(window), WindowTitle);
        ExpectRefusedUnrunAndEnd();
        Server.reset();
    }
}

// The setup's exit codes: 3010 installed and a restart finishes it (the user is told; nothing starts);
// 8 installed nothing until a restart; 2 and 1 failed. The process ends with 0 after an installation.
TEST_F(RoadWineTest, TheSetupsExitCodeDecidesWhatComesNext) {
    {
        SCOPED_TRACE("3010");
        Serve("success|Tessaly 2.5|{link}", Setup(true, 3010));
        Proceed(StartProgram());
        EXPECT_EQ(AnswerDialog(DialogTitle("Information"), "Return"),
                  "Tessaly is installed. Restart the computer to finish the installation.");
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_EQ(ProductStarts(), 0);
        EXPECT_TRUE(fs::exists(FTemp.Path() / "install/Tessaly/Tessaly.exe"));
        Server.reset();
    }
    const struct {
        int Code;
        QString Warning;
    } failures[] = {
        {8, "The installation did not complete (setup exit code 8).\nRestart the computer, then try again."},
        {2, "The installation did not complete (setup exit code 2)."},
        {1, "The installation did not complete (setup exit code 1)."},
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.Code);
        Serve("success|Tessaly 2.5|{link}", Setup(true, row.Code));
        const uint64_t window = StartProgram();
        Proceed(window);
        EXPECT_EQ(AnswerDialog(DialogTitle("Warning"), "Return"), row.Warning);
        // Back on the input page.
        EXPECT_EQ(Desktop->Title(window), WindowTitle);
        Program.kill();
        Program.waitForFinished(10000);
        EXPECT_EQ(ProductStarts(), 0);
        Server.reset();
    }
}

TEST_F(RoadWineTest, CancelDuringTheDownloadClosesAfterTheQuestion) {
    Server = std::make_unique<THttpServer>(ServicePort);
    Server->Reply("/quillbox/action_processor.php", 200, "success|Tessaly 2.5|" + Server->Url(SetupPath));
    // Half the setup, then nothing: without the cancel the download would wait a minute.
    Server->StallBody(SetupPath, 200, 4 * 1024 * 1024, 1024 * 1024);
    const uint64_t window = StartProgram();
    Proceed(window);
    ASSERT_TRUE(Server->WaitForStalled(1, 60000));
    Desktop->Keys(window, {"Escape"});
    const auto question = Desktop->WaitForWindow(DialogTitle("Confirm"), 30000);
    ASSERT_TRUE(question);
    Desktop->Keys(*question, {"y"});
    EXPECT_EQ(WaitForExit(30000), 0);
    EXPECT_EQ(ProductStarts(), 0);
}

// The vendor signs more than the product's newest setup. In update mode the installed product is 3.1.2.7
// (the fixture program): the product's setup of the project's version is older, and the vendor's signed
// fixture program is another product's. Neither runs.
TEST_F(RoadWineTest, AnUpdateRefusesAnOlderOrAnotherProductsSignedSetupUnrun) {
    const fs::path installed = FTemp.Path() / "old/Tessaly";
    fs::create_directories(installed);
    fs::copy_file(Builds.Platform / "bin/fixture_program64.exe", installed / "Tessaly.exe");
    ASSERT_TRUE(RegisterInstalled(installed));
    const struct {
        const char* Name;
        std::string Setup;
        QString Warning;
    } cases[] = {
        {"an older setup of the product", Setup(true),
         "The downloaded setup is not a newer version of Tessaly."},
        {"another product's program", ReadAll(Builds.Signing() / "signed.exe"),
         "The downloaded file is not the setup of Tessaly."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Name);
        Serve("", row.Setup);
        const uint64_t window = StartProgram(
            {"/update", QString::fromStdString(Server->Url(SetupPath + "?from=3.1")), "2.5", "0"},
            UpdateTitle);
        // The focus is on "Install".
        EXPECT_TRUE(Desktop->Keys(window, {"space"}));
        EXPECT_EQ(AnswerDialog(DialogTitle("Warning", UpdateTitle), "Return"), row.Warning);
        EXPECT_EQ(Desktop->Title(window), UpdateTitle);
        ExpectRefusedUnrunAndEnd();
        Server.reset();
    }
}

TEST_F(RoadWineTest, AnUpdatePostsTheCloseMessageToTheProductsWindowAndInstalls) {
    Serve("", Setup(true));
    // The installed product, running: a real window whose handle the program gets on its command line.
    // The close request goes only to a window of the installed product's program. It was installed
    // elsewhere than the new version goes (Wine may hold a program file a moment after its end).
    const fs::path installed = FTemp.Path() / "old/Tessaly";
    fs::create_directories(installed);
    fs::copy_file(Builds.Product(), installed / "Tessaly.exe");
    ASSERT_TRUE(RegisterInstalled(installed));
    QProcess product;
    product.setProcessEnvironment(WineEnvironment());
    const fs::path handleFile = FTemp.Path() / "handle.txt";
    const fs::path messages = FTemp.Path() / "messages.log";
    product.start(Wine(), {QString::fromStdString((installed / "Tessaly.exe").string()), "window",
                           QString::fromStdString(WindowsPath(handleFile)),
                           QString::fromStdString(WindowsPath(messages))});
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !ReadAll(handleFile).empty(); }, 60000));
    const QString handle = QString::fromStdString(ReadAll(handleFile));

    const uint64_t window =
        StartProgram({"/update", QString::fromStdString(Server->Url(SetupPath + "?from=2.4")), "2.5", handle},
                     UpdateTitle);
    // The focus is on "Install".
    EXPECT_TRUE(Desktop->Keys(window, {"space"}));
    EXPECT_TRUE(product.waitForFinished(60000)) << "the product's window got no close request";
    // The fixture writes in text mode.
    EXPECT_EQ(QString::fromStdString(ReadAll(messages)).remove('\r'), "1221 0 0\n");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(ProductStarted());
    // An update downloads from the given link with the installer's mark; nothing asks for a link.
    const auto requests = RoadRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].Path, SetupPath);
    EXPECT_EQ(requests[0].Query, "from=2.4&mini_installer=1");
}

// Behind a proxy that asks for Basic (a real squid; its address in http_proxy): the Windows program
// first offers the logged-on user's own credentials (single sign-on through SSPI), which a Basic proxy
// cannot take, then the address's credentials; without any, the sign-in dialog asks. Wine's NTLM and
// Negotiate need Samba's ntlm_auth and a domain: the single sign-on itself is not shown here.
class ProxyRoadWineTest : public RoadWineTest {
protected:
    void Walk(bool AInAddress) {
        using testsupport::TSquid;
        TSquid squid(TSquid::TMode::Basic);
        ASSERT_TRUE(squid.Ok()) << squid.Error();
        Serve("success|Tessaly 2.5|{link}", Setup(true));
        QProcessEnvironment proxy;
        proxy.insert("http_proxy", QString::fromStdString(AInAddress ? squid.Url(TSquid::ValidUser, TSquid::ValidPassword)
                                                                      : squid.Url()));
        proxy.insert("no_proxy", "");
        proxy.insert("NO_PROXY", "");
        const uint64_t window = StartProgram({}, WindowTitle, proxy);
        Proceed(window);
        if (!AInAddress) {
            // Windows names the program after a dialog's title, as it does for every dialog of this one.
            const auto dialog = Desktop->WaitForWindow(DialogTitle("Proxy sign-in"), 90000);
            ASSERT_TRUE(dialog);
            Desktop->XDoTool({"windowfocus", "--sync", QString::number(*dialog)});
            Desktop->XDoTool({"type", "--delay", "30", TSquid::ValidUser});
            Desktop->Keys(*dialog, {"Tab"});
            Desktop->XDoTool({"type", "--delay", "30", TSquid::ValidPassword});
            Desktop->Keys(*dialog, {"Return"});
        }
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_TRUE(ProductStarted());
        EXPECT_NE(squid.AccessLog().find("TCP_MISS/200 "), std::string::npos) << squid.AccessLog();
    }
};

TEST_F(ProxyRoadWineTest, TheCredentialsOfTheProxyAddressAreUsed) {
    Walk(true);
}

TEST_F(ProxyRoadWineTest, TheCredentialsTypedAtTheSignInAreUsed) {
    Walk(false);
}

// A same-user process ends the desktop shell while the setup runs: the product is not started (with
// the installer's rights it would run elevated); the user is told to start it, and the road ends well.
TEST_F(RoadWineTest, WhenTheShellCannotStartTheProductNothingStartsIt) {
    Serve("success|Tessaly 2.5|{link}", Setup(true, 0, 5000));
    Proceed(StartProgram());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return RoadRequests().size() >= 2; }, 60000));
    RunWine({"taskkill.exe", "/f", "/im", "explorer.exe"});
    ASSERT_TRUE(testsupport::WaitUntil([] { return !ShellProcessRuns(); }, 30000)) << "the shell still runs";
    // The information box (its text is not read here: Wine's clipboard, which the other tests copy it
    // with, lives in the explorer that is gone), answered with Enter.
    const auto box = Desktop->WaitForWindow(DialogTitle("Information"), 90000);
    ASSERT_TRUE(box);
    Desktop->Click(*box, 150, 15);
    Desktop->Keys(*box, {"Return"});
    EXPECT_TRUE(Desktop->WaitForNoWindow(DialogTitle("Information"), 20000));
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(fs::exists(FTemp.Path() / "install/Tessaly/Tessaly.exe"));
    // Whatever would have started it had a moment.
    EXPECT_FALSE(testsupport::WaitUntil([&] { return ProductStarts() > 0; }, 3000))
        << ReadAll(FTemp.Path() / "install/Tessaly/started.log");
}

// Started without elevation (as a compatibility layer in the user's environment can start it), the
// program only warns: nothing is asked of the vendor, nothing downloaded, exit code 1.
TEST_F(RoadWineTest, NotElevatedItOnlyWarnsAndEndsWithExitCodeOne) {
    Serve("success|Tessaly 2.5|{link}", Setup(true));
    StartDesktopShell();
    Program.setProcessEnvironment(InstallerEnvironment());
    Program.setProcessChannelMode(QProcess::ForwardedChannels);
    Program.start(Wine(), {QString::fromStdString(Builds.RunUnelevated().string()),
                           QString::fromStdString(WindowsPath(Builds.Program()))});
    ASSERT_TRUE(Program.waitForStarted(10000));
    EXPECT_EQ(
        AnswerDialog(DialogTitle("Warning"), "Return"),
        "Tessaly Installation needs administrator rights. Start it again and allow it to make changes.");
    EXPECT_EQ(WaitForExit(), 1);
    EXPECT_TRUE(RoadRequests().empty());
    EXPECT_FALSE(Desktop->WaitForWindow(WindowTitle, 100));
}
