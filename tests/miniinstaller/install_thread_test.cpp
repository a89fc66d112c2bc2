#include "miniinstaller/install_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include "platform/platform.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using testsupport::TTempDir;

// A stand-in setup program: records the count of its arguments and each on a line, and ends with the
// given code.
std::string SetupScript(int AExitCode) {
    return "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\nexit " + std::to_string(AExitCode) + "\n";
}

std::string WriteSetup(const TTempDir& ADir, const std::string& AName, int AExitCode) {
    const std::string path = ADir.File(AName);
    ADir.WriteFile(AName, SetupScript(AExitCode));
    return path;
}

QString RunSetup(const std::string& APath, std::optional<uint32_t>* AExitCode = nullptr,
                 const QString& AWorkingFolder = {}) {
    QString error = QStringLiteral("stale");
    mi::TInstallThread thread(QString::fromStdString(APath), {}, AWorkingFolder);
    thread.ExternalErrorStr = &error;
    thread.Start();
    thread.WaitFor();
    if (AExitCode)
        *AExitCode = thread.ExitCode();
    return error;
}

TEST(InstallThreadTest, RunsTheSetupSilentlyAndExaminesItsExitCode) {
    const TTempDir dir;
    struct {
        int Code;
        const char* Error;
        // The temporary folder, below the test's, where the setup's private folder is made; none: the
        // setup lies in the test's folder.
        const char* TempFolder = nullptr;
    } const cases[] = {
        {0, ""},
        {3010, ""}, // installed; a restart finishes it
        // Nothing was installed: the setup could not proceed until the computer restarts.
        {8,
         "The installation did not complete (setup exit code 8).\r\nRestart the computer, then try again."},
        {1, "The installation did not complete (setup exit code 1)."},
        {2, "The installation did not complete (setup exit code 2)."},
        {5, "The installation did not complete (setup exit code 5)."},
        // A user name with a blank: the program's path stays one argument, its switches the others.
        {0, "", "Users/Jo Smith/AppData/Local/Temp"},
    };
    struct TResetFilter {
        ~TResetFilter() { mi::SetSetupExitCodeFilterForTesting({}); }
    } resetFilter;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Code << (c.TempFolder ? " from " : "") << (c.TempFolder ? c.TempFolder : ""));
        EXPECT_EQ(mi::IsSetupSuccessExitCode(uint32_t(c.Code)), *c.Error == '\0');
        // A POSIX process ends with 8 bits: a larger code is put back together from them.
        mi::SetSetupExitCodeFilterForTesting(
            [&c](uint32_t AOwn) { return AOwn == (c.Code & 0xFF) ? c.Code : AOwn; });
        if (*c.Error)
            EXPECT_EQ(mi::SetupFailureMessage(uint32_t(c.Code)).toStdString(), c.Error);
        std::string setup;
        std::optional<mi::TSetupFolder> folder;
        if (c.TempFolder) {
            const std::filesystem::path temp = dir.Path() / c.TempFolder;
            std::filesystem::create_directories(temp);
            const QByteArray previous = qgetenv("TMPDIR");
            qputenv("TMPDIR", QByteArray::fromStdString(temp.string()));
            folder.emplace();
            qputenv("TMPDIR", previous);
            ASSERT_TRUE(folder->Path().startsWith(QString::fromStdString(temp.string())))
                << folder->Error().toStdString();
            setup = folder->SetupFileName().toStdString();
            std::ofstream(setup) << SetupScript(c.Code & 0xFF);
        } else {
            setup = WriteSetup(dir, "setup" + std::to_string(c.Code) + ".exe", c.Code & 0xFF);
        }
        std::optional<uint32_t> exitCode;
        EXPECT_EQ(RunSetup(setup, &exitCode, folder ? folder->Path() : QString()).toStdString(), c.Error);
        EXPECT_EQ(exitCode, static_cast<uint32_t>(c.Code));
        // Never a restart of the computer without asking.
        std::ifstream arguments(setup + ".args");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(arguments), {}),
                  "3\n/VERYSILENT\n/NORESTART\n/RESTARTEXITCODE=3010\n");
    }
}

TEST(InstallThreadTest, TheSetupRunsAndUnpacksInItsPrivateFolder) {
    const TTempDir dir;
    mi::TSetupFolder folder;
    ASSERT_FALSE(folder.Path().isEmpty()) << folder.Error().toStdString();
    const std::string path = folder.Path().toStdString();
    const std::string setup = folder.SetupFileName().toStdString();
    std::ofstream(setup) << "#!/bin/sh\npwd > \"$0.where\"\necho \"$TMP|$TEMP|$TMPDIR\" >> \"$0.where\"\n"
                            "env | sort > \"$0.environment\"\n";
    // What the installer's own environment holds is anybody's: none of it reaches the setup.
    testsupport::TEnvGuard guard({"PATH", "TESSALY_INSTALLER_ONLY", "LD_PRELOAD_NOT", "HOME"});
    const std::string userFolder = dir.File("bin");
    testsupport::TEnvGuard::Set("PATH", (userFolder + ":" + std::getenv("PATH")).c_str());
    testsupport::TEnvGuard::Set("TESSALY_INSTALLER_ONLY", "1");
    mi::TInstallThread thread(folder.SetupFileName(), {}, folder.Path());
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.ExitCode(), 0u);
    std::ifstream where(setup + ".where");
    std::string cwd, temp;
    std::getline(where, cwd);
    std::getline(where, temp);
    EXPECT_EQ(cwd, path);
    EXPECT_EQ(temp, path + "|" + path + "|" + path);
    // sh adds PWD of its own.
    std::ifstream environment(setup + ".environment");
    std::vector<std::string> names;
    for (std::string line; std::getline(environment, line);) {
        if (line.starts_with("PATH=")) {
            EXPECT_EQ(line, "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin");
        }
        names.push_back(line.substr(0, line.find('=')));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"LANG", "PATH", "PWD", "TEMP", "TMP", "TMPDIR"}));
}

// Covers two ways a start can fail: no file at all, and a file that is there but is not a program.
// Nothing ran in the first case, so the exit code must stay empty instead of holding a number that
// could be taken for a result.
TEST(InstallThreadTest, ASetupThatCannotStartGivesTheSystemsText) {
    const TTempDir dir;
    std::optional<uint32_t> exitCode;
    const QString error = RunSetup(dir.File("missing.exe"), &exitCode);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(exitCode.has_value());

    dir.WriteFile("garbage.exe", "not a program");
    EXPECT_FALSE(RunSetup(dir.File("garbage.exe")).isEmpty());
}

TEST(InstallThreadTest, WithoutAnErrorVariableItUsesItsOwn) {
    const TTempDir dir;
    // ExternalErrorStr stays unset, and exit code 3 is a failure, so the thread has a message to
    // store and no outside variable to put it in. It must still finish and report the code.
    mi::TInstallThread thread(QString::fromStdString(WriteSetup(dir, "setup.exe", 3)), {});
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.ExitCode(), 3u);
}

TEST(InstallSupportTest, ASetupFolderIsFreshPrivateAndGoesWithEverythingInIt) {
    const TTempDir dir; // the temporary folder of this test
    namespace fs = std::filesystem;
    std::string first;
    {
        // Both folders exist at the same time, so their different paths show that a new folder
        // does not reuse one that is in use.
        mi::TSetupFolder folder;
        const mi::TSetupFolder second;
        first = folder.Path().toStdString();
        ASSERT_FALSE(first.empty());
        EXPECT_NE(folder.Path(), second.Path());
        EXPECT_EQ(fs::path(first).parent_path(), dir.Path());
        // The mask drops the set-id and sticky bits, leaving the nine access bits. They must be
        // exactly 0700: everything for the owner, nothing for the group or others.
        EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_TRUE(folder.SetupFileName().startsWith(folder.Path()));
        EXPECT_TRUE(folder.SetupFileName().endsWith(".exe"));
        // What the setup leaves, a link to a file outside among it: the link goes, its target stays.
        dir.WriteFile("outside.txt", "keep");
        // Two levels of subfolders, so that removing the folder has to work through a tree and not
        // just a flat list of files.
        fs::create_directories(fs::path(first) / "is-1.tmp" / "deep");
        std::ofstream(folder.SetupFileName().toStdString()) << "MZ";
        fs::create_symlink(dir.File("outside.txt"), fs::path(first) / "is-1.tmp" / "link");
        // This link leads back to the test's own folder, which holds outside.txt. A removal that
        // followed it instead of deleting the link itself would take that file along, and the read
        // after the block would fail.
        fs::create_directory_symlink(dir.Path(), fs::path(first) / "folder-link");
    }
    // The end of the block destroyed the folder object, and that alone must have removed the tree.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(dir.ReadFile("outside.txt"), "keep");
}

TEST(InstallSupportTest, AFolderUnderALinkIsRefused) {
    const TTempDir dir;
    namespace fs = std::filesystem;
    // The real folder starts empty and is reachable both directly and through the link, so
    // anything created through the link shows up in it.
    fs::create_directory(dir.Path() / "real");
    fs::create_directory_symlink(dir.Path() / "real", dir.Path() / "link");
    // Another user's link (tests may run as root, whose links are trusted).
    ASSERT_EQ(::lchown(dir.File("link").c_str(), 65534, 65534), 0);
    const QByteArray previous = qgetenv("TMPDIR");
    // The folder chooses its place while it is constructed, so TMPDIR names the link just around
    // that declaration and has its former value back before the checks.
    qputenv("TMPDIR", QByteArray::fromStdString(dir.File("link")));
    const mi::TSetupFolder folder;
    qputenv("TMPDIR", previous);
    // A link that root does not own could be turned elsewhere between our check and our writes.
    EXPECT_TRUE(folder.Path().isEmpty());
    EXPECT_TRUE(folder.Error().contains("link")) << folder.Error().toStdString();
    // The refusal has to come before anything is written: even a folder created and removed too
    // late would show here as a leftover.
    EXPECT_TRUE(fs::is_empty(dir.Path() / "real"));
}

TEST(InstallSupportTest, FoldersOfKilledRunsAreRemovedThoseOfLiveOnesStay) {
    const TTempDir dir;
    namespace fs = std::filesystem;
    // A process that has ended: a child we waited for.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const std::string stale = dir.File("tessaly-setup-" + std::to_string(dead) + "-abcdef");
    const std::string live = dir.File("tessaly-setup-" + std::to_string(::getppid()) + "-abcdef");
    const std::string other = dir.File("tessaly-setup-x-abcdef");
    // Our name and a dead process, but another user's folder (tests run as root): not ours to delete.
    const std::string foreign = dir.File("tessaly-setup-" + std::to_string(dead) + "-nobody");
    for (const std::string& folder : {stale, live, other, foreign})
        fs::create_directories(folder + "/inner");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    dir.WriteFile("target.txt", "keep");
    fs::create_symlink(dir.File("target.txt"), stale + "/inner/link");
    // A look-alike link is not a folder of ours: neither it nor its target goes.
    fs::create_directory(dir.Path() / "elsewhere");
    fs::create_directory_symlink(dir.Path() / "elsewhere",
                                 dir.Path() / ("tessaly-setup-" + std::to_string(dead) + "-link"));

    EXPECT_EQ(platform::RemoveStalePrivateFolders(), 1);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(live + "/inner"));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(foreign + "/inner"));
    EXPECT_EQ(dir.ReadFile("target.txt"), "keep");
    EXPECT_TRUE(fs::exists(dir.Path() / "elsewhere"));
}

TEST(InstallSupportTest, UpdateLinksMustNameAVendorDownloadHost) {
    // Hosts and switch are read first and set back at the end, since later tests in this process
    // share them.
    const QStringList hosts = mi::DownloadHosts();
    const bool allowed = mi::PlainHttpLinksAllowed();
    mi::SetDownloadHosts({"dl.vendor.example", "cdn.vendor.example"});
    mi::SetPlainHttpLinksAllowed(false);
    struct {
        const char* Link;
        bool Accepted;
    } const cases[] = {
        {"https://dl.vendor.example/tessaly/setup.exe", true},
        {"https://DL.Vendor.Example:8443/setup.exe", true},
        {"https://cdn.vendor.example/setup.exe?v=2.5", true},
        {"http://dl.vendor.example/setup.exe", false},  // https only
        {"https://evil.example/setup.exe", false},
        {"https://dl.vendor.example.evil.example/setup.exe", false},
        {"https://evil.example/dl.vendor.example/setup.exe", false},
        {"https://dl.vendor.example@evil.example/setup.exe", false},
        {"https://evil.example\\@dl.vendor.example/setup.exe", false},
        {"https://vendor.example/setup.exe", false},
        {"https:///setup.exe", false},
        {"", false},
    };
    // The host must match a listed name as a whole, whatever its case and port. The refused rows
    // put a vendor name where it is not the host: as the start of a longer name, in the path, or
    // as a user name before "@". The parent domain vendor.example is refused too, so listing a
    // host admits neither its parent nor its neighbours.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Link);
        EXPECT_EQ(mi::IsAcceptedUpdateLink(QString::fromUtf8(c.Link)), c.Accepted);
    }
    mi::SetDownloadHosts(hosts);
    mi::SetPlainHttpLinksAllowed(allowed);
}

TEST(InstallSupportTest, ReadServerErrorFromFile) {
    const TTempDir dir;
    struct {
        const char* Name;
        std::string Content;
        const char* Expected; // "was" when the error stays as it was
    } const cases[] = {
        {"plain", "error|Your account is locked|7\r\nmore", "Your account is locked"},
        {"two fields", "error|Quota exceeded", "Quota exceeded"},
        {"blanks and case", "  ERROR |Try later|see error|x\n", "Try later"},
        {"marker needs lower case", "  ERROR |Try later\n", "was"},
        {"control codes are blanks", "\x01\t error|Kept", "Kept"},
        {"a no-break space is no blank",
         "\xA0"
         "error|x",
         "was"},
        {"nor after the field", "error\xA0|see error|x", "was"},
        {"nor an em space",
         "\xEF\xBB\xBF\xE2\x80\x83"
         "error|x",
         "was"},
        {"markup stays text", "error|<a href='http://x'>x</a><img src=x>",
         "<a href='http://x'>x</a><img src=x>"},
        {"empty message", "error||x", "was"},
        {"blank message", "error| \t|x", "was"},
        {"other first field", "fatal error|x", "was"},
        {"no marker", "Error|x", "was"},
        {"marker on line two", "hello\nerror|x", "was"},
        {"a program", std::string("MZ\x90\0\x03", 5), "was"},
        {"empty file", "", "was"},
        {"utf-8 bom",
         "\xEF\xBB\xBF"
         "error|Gr\xC3\xBC\xC3\x9F"
         "e",
         "Grüße"},
        {"utf-16le bom",
         std::string("\xFF\xFE"
                     "e\0r\0r\0o\0r\0|\0\xE9\0",
                     16),
         "é"},
        {"ansi", "error|Preis: 5 \x80 \xE9t\xE9", "Preis: 5 € été"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.WriteFile("reply.exe", c.Content);
        QString error = QStringLiteral("was");
        mi::ReadServerErrorFromFile(QString::fromStdString(dir.File("reply.exe")), error);
        EXPECT_EQ(error, QString::fromUtf8(c.Expected));
    }
    QString error = QStringLiteral("was");
    mi::ReadServerErrorFromFile(QString::fromStdString(dir.File("missing.exe")), error);
    EXPECT_EQ(error, "was");
}

TEST(InstallSupportTest, AHugeFileWithoutALineBreakIsReadOnlyAtItsStart) {
    const TTempDir dir;
    {
        std::ofstream out(dir.File("huge.exe"), std::ios::binary);
        out << "error|";
        // One block is 1 MiB and 64 of them follow the marker, so the file is one line of 64 MiB.
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            out << block;
    }
    QString error = QStringLiteral("was");
    mi::ReadServerErrorFromFile(QString::fromStdString(dir.File("huge.exe")), error);
    // The message may be cut but not dropped: at most 65536 characters come back, and they still
    // begin with the text right after the marker.
    EXPECT_LE(error.size(), 64 * 1024);
    EXPECT_TRUE(error.startsWith("xxx"));
}

TEST(InstallSupportTest, ParseDownloadLinkReply) {
    // Taken from the program itself, so the blank rows check which message is used and do not
    // depend on its wording.
    const QString empty = mi::EmptyReplyMessage();
    struct {
        const char* Reply;
        bool Success;
        // The link when Success is true, otherwise the message; nullptr stands for the program's
        // own text for an empty reply.
        const char* LinkOrMessage;
    } const cases[] = {
        {"success|1|https://dl.example/s.exe", true, "https://dl.example/s.exe"},
        {"success|1|https://dl.example/s.exe|more", true, "https://dl.example/s.exe"},
        {"success||", true, ""}, // three fields, an empty link: the download fails later
        {"success| x | https://a ", true, " https://a "},
        {"Success|1|https://dl.example/s.exe", false, "Success|1|https://dl.example/s.exe"},
        {"success|https://dl.example/s.exe", false, "success|https://dl.example/s.exe"},
        {"error|Product is retired", false, "Product is retired"},
        {"error|Product is retired|details", false, "Product is retired"},
        {"error|<a href='https://evil'>x</a>", false, "<a href='https://evil'>x</a>"},
        {"ERROR|x", false, "ERROR|x"},
        {"error|", false, "error|"},
        {"error| ", false, "error| "},
        {"maintenance", false, "maintenance"},
        {"<html><body>502</body></html>", false, "<html><body>502</body></html>"},
        {"", false, nullptr},
        {" \r\n", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reply);
        const mi::TDownloadLinkReply reply = mi::ParseDownloadLinkReply(QString::fromUtf8(c.Reply));
        EXPECT_EQ(reply.Success, c.Success);
        if (c.Success)
            EXPECT_EQ(reply.Link, QString::fromUtf8(c.LinkOrMessage));
        else
            EXPECT_EQ(reply.Message, c.LinkOrMessage ? QString::fromUtf8(c.LinkOrMessage) : empty);
    }
}

// The switch adds http and nothing else: ftp and file links stay refused in both positions. The
// scheme may be in any case, but a leading blank is refused, which matters because
// ParseDownloadLinkReply does not trim links.
TEST(InstallSupportTest, DownloadLinksMustBeHttpsUnlessPlainHttpIsAllowed) {
    const bool allowed = mi::PlainHttpLinksAllowed();
    struct {
        const char* Link;
        bool Strict;
        bool Relaxed;
    } const cases[] = {
        {"https://dl.example/setup.exe", true, true}, {"HTTPS://dl.example/setup.exe", true, true},
        {"http://dl.example/setup.exe", false, true}, {"ftp://dl.example/setup.exe", false, false},
        {"file:///etc/passwd", false, false},         {"", false, false},
        {" https://dl.example", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Link);
        mi::SetPlainHttpLinksAllowed(false);
        EXPECT_EQ(mi::IsAcceptedDownloadLink(c.Link), c.Strict);
        mi::SetPlainHttpLinksAllowed(true);
        EXPECT_EQ(mi::IsAcceptedDownloadLink(c.Link), c.Relaxed);
    }
    mi::SetPlainHttpLinksAllowed(allowed);
}

// Gives each test a registry of its own, kept in a folder, so that uninstall keys can be written
// without touching a real machine registry.
class InstalledProductTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetMachineRegistryRoot(FDir.File("registry")); }
    // The root moves to a name under which nothing was written, so keys of this test are out of
    // reach for whatever runs next.
    void TearDown() override { platform::SetMachineRegistryRoot(FDir.File("registry-gone")); }

    // A product program that leaves a trace when it starts.
    std::string InstallProduct(const std::string& AFolder) {
        std::filesystem::create_directories(FDir.Path() / AFolder);
        // The script touches a file next to itself, so an existing Tessaly.exe.started proves that
        // this copy ran and not one in another folder.
        const std::string exe = (FDir.Path() / AFolder / "Tessaly.exe").string();
        std::ofstream(exe) << "#!/bin/sh\ntouch \"$0.started\"\n";
        platform::MakeExecutable(exe);
        // Returns the folder and not the program, since the folder is what the "Inno Setup: App
        // Path" value holds.
        return (FDir.Path() / AFolder).string();
    }

    static constexpr char AppId[] = "{0AF1E2D3-0000-4000-8000-00000000ABCD}";
    // Both key names are the AppId followed by "_is1". They differ only in the WOW6432Node part,
    // where Windows keeps the entries of 32-bit programs.
    static constexpr char Wow[] = "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{"
                                  "0AF1E2D3-0000-4000-8000-00000000ABCD}_is1";
    static constexpr char Native[] =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0AF1E2D3-0000-4000-8000-00000000ABCD}_is1";
    TTempDir FDir;
};

TEST_F(InstalledProductTest, StartsTheProductFromTheUninstallKey) {
    const std::string folder = InstallProduct("Program Files/Tessaly");
    ASSERT_TRUE(platform::WriteMachineText(Native, "Inno Setup: App Path", folder));
    EXPECT_EQ(mi::InstalledAppPath(AppId).toStdString(), folder);
    EXPECT_EQ(mi::StartInstalledProduct(AppId, "Tessaly.exe"), platform::TUserStart::Started);
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return std::filesystem::exists(folder + "/Tessaly.exe.started"); }));
}

// Elevated, the product starts with the user's rights or not at all: never with ours, whatever made the
// user's start fail (on Windows the desktop shell ended by the user's own processes; here a product the
// sudo user cannot run).
TEST_F(InstalledProductTest, ElevatedTheProductNeverStartsWithTheInstallersRights) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start a program as another user";
    const std::string folder = InstallProduct("Program Files/Tessaly");
    ASSERT_TRUE(platform::WriteMachineText(Native, "Inno Setup: App Path", folder));
    testsupport::TEnvGuard invoker({"SUDO_UID", "PKEXEC_UID"});
    testsupport::TEnvGuard::Set("PKEXEC_UID", nullptr);
    testsupport::TEnvGuard::Set("SUDO_UID", "65534");
    platform::SetTreatAsElevated(true);
    const platform::TUserStart started = mi::StartInstalledProduct(AppId, "Tessaly.exe");
    platform::SetTreatAsElevated(std::nullopt);
    EXPECT_EQ(started, platform::TUserStart::NotAsUser);
    EXPECT_FALSE(testsupport::WaitUntil(
        [&] { return std::filesystem::exists(folder + "/Tessaly.exe.started"); }, 1000));
    EXPECT_EQ(mi::StartFromStartMenuMessage("Tessaly"),
              "Tessaly is installed. Start it from the Start menu.");
}

// Where the road needs elevation, a process without it may not run it.
TEST(InstallSupportTest, WithoutTheElevationTheRoadNeedsThereIsNoRoad) {
    const struct {
        bool Needs, Elevated, MayRun;
    } cases[] = {{true, false, false}, {true, true, true}, {false, false, true}, {false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Needs) + std::to_string(c.Elevated));
        platform::SetRoadNeedsElevation(c.Needs);
        platform::SetTreatAsElevated(c.Elevated);
        EXPECT_EQ(mi::MayRunTheRoad(), c.MayRun);
    }
    platform::SetRoadNeedsElevation(std::nullopt);
    platform::SetTreatAsElevated(std::nullopt);
    EXPECT_EQ(
        mi::NotElevatedMessage("Tessaly Installation"),
        "Tessaly Installation needs administrator rights. Start it again and allow it to make changes.");
}

TEST_F(InstalledProductTest, TheThirtyTwoBitViewComesFirst) {
    const std::string wow = InstallProduct("wow");
    const std::string native = InstallProduct("native");
    ASSERT_TRUE(platform::WriteMachineText(Wow, "Inno Setup: App Path", wow));
    ASSERT_TRUE(platform::WriteMachineText(Native, "Inno Setup: App Path", native));
    EXPECT_EQ(mi::InstalledAppPath(AppId).toStdString(), wow);
}

TEST_F(InstalledProductTest, TheCloseRequestGoesOnlyToTheInstalledProductsWindow) {
    namespace fs = std::filesystem;
    // The installed product, a copy of the same program elsewhere, and another program; the stand-in
    // window system's handle is the owning process's id.
    const std::string folder = InstallProduct("Program Files/Tessaly");
    ASSERT_TRUE(platform::WriteMachineText(Native, "Inno Setup: App Path", folder));
    // copy_file refuses to overwrite, so the script goes first. A real binary is needed here,
    // because the process of a script would show the shell as its executable and not Tessaly.exe.
    fs::remove(folder + "/Tessaly.exe");
    fs::copy_file("/bin/sleep", folder + "/Tessaly.exe");
    fs::create_directories(FDir.File("copy"));
    // Same file name and same content as the installed product, so the folder alone tells the two
    // apart.
    fs::copy_file("/bin/sleep", FDir.File("copy/Tessaly.exe"));
    // The argument makes sleep run for 30 seconds, long enough to outlive the checks. If exec
    // fails, the child must end at once, or a second copy of the test would carry on from here.
    const auto start = [](const std::string& AProgram) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(AProgram.c_str(), AProgram.c_str(), "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    const pid_t product = start(folder + "/Tessaly.exe");
    const pid_t copy = start(FDir.File("copy/Tessaly.exe"));
    const pid_t other = start("/bin/sleep");
    // Until exec the child still runs this test's program.
    for (const pid_t pid : {product, copy, other})
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return platform::WindowOwnerExecutable(uint64_t(pid)) != platform::OwnExecutablePath(); }));

    EXPECT_TRUE(mi::IsInstalledProductWindow(uint64_t(product), AppId, "Tessaly.exe"));
    EXPECT_FALSE(mi::IsInstalledProductWindow(uint64_t(copy), AppId, "Tessaly.exe"));
    EXPECT_FALSE(mi::IsInstalledProductWindow(uint64_t(other), AppId, "Tessaly.exe"));
    EXPECT_FALSE(mi::IsInstalledProductWindow(0, AppId, "Tessaly.exe"));
    EXPECT_FALSE(mi::IsInstalledProductWindow(0xFFFF, AppId, "Tessaly.exe")); // broadcast
    // The window does belong to the product, but without an uninstall key for the given id there
    // is no installed path to compare it with.
    EXPECT_FALSE(mi::IsInstalledProductWindow(uint64_t(product), "{not-installed}", "Tessaly.exe"));
    // Killing is not enough: until waitpid collects it, an ended child keeps its process id, and
    // the last check needs an id without a process.
    for (const pid_t pid : {product, copy, other}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // A window whose process has ended is no window.
    EXPECT_FALSE(mi::IsInstalledProductWindow(uint64_t(product), AppId, "Tessaly.exe"));
}

TEST_F(InstalledProductTest, NothingStartsWithoutKeyValueOrFile) {
    EXPECT_EQ(mi::StartInstalledProduct(AppId, "Tessaly.exe"), platform::TUserStart::Failed); // no key
    ASSERT_TRUE(platform::WriteMachineText(Wow, "Other", "x"));
    // The first key is there without the value: the other key is not consulted.
    ASSERT_TRUE(platform::WriteMachineText(Native, "Inno Setup: App Path", InstallProduct("native")));
    EXPECT_EQ(mi::StartInstalledProduct(AppId, "Tessaly.exe"), platform::TUserStart::Failed);
    ASSERT_TRUE(platform::WriteMachineText(Wow, "Inno Setup: App Path", FDir.File("empty-folder")));
    EXPECT_EQ(mi::StartInstalledProduct(AppId, "Tessaly.exe"), platform::TUserStart::Failed); // no file
}

} // namespace
