#include "miniinstaller/install_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QCoreApplication>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

using testsupport::TTempDir;

// A stand-in setup program: records its arguments and ends with the given code.
std::string WriteSetup(const TTempDir& ADir, const std::string& AName, int AExitCode) {
    const std::string path = ADir.File(AName);
    ADir.WriteFile(AName, "#!/bin/sh\necho \"$@\" > \"$0.args\"\nexit " + std::to_string(AExitCode) + "\n");
    return path;
}

QString RunSetup(const std::string& APath, std::optional<uint32_t>* AExitCode = nullptr) {
    QString error = QStringLiteral("stale");
    mi::TInstallThread thread(QString::fromStdString(APath), {});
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
    } const cases[] = {
        {0, ""},
        {8, ""}, // installed; a restart finishes it
        {1, "The installation did not complete (setup exit code 1)."},
        {5, "The installation did not complete (setup exit code 5)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        const std::string setup = WriteSetup(dir, "setup" + std::to_string(c.Code) + ".exe", c.Code);
        std::optional<uint32_t> exitCode;
        EXPECT_EQ(RunSetup(setup, &exitCode).toStdString(), c.Error);
        EXPECT_EQ(exitCode, static_cast<uint32_t>(c.Code));
        EXPECT_EQ(dir.ReadFile(std::filesystem::path(setup).filename().string() + ".args"), "/VERYSILENT\n");
    }
}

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
    mi::TInstallThread thread(QString::fromStdString(WriteSetup(dir, "setup.exe", 3)), {});
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.ExitCode(), 3u);
}

TEST(InstallSupportTest, NewTempSetupFileNameIsAFreshExeNameInTheTemporaryFolder) {
    const TTempDir dir;
    const QString first = mi::NewTempSetupFileName();
    const QString second = mi::NewTempSetupFileName();
    EXPECT_TRUE(first.endsWith(".exe"));
    EXPECT_NE(first, second);
    EXPECT_EQ(std::filesystem::path(first.toStdString()).parent_path(), dir.Path());
    EXPECT_TRUE(dir.Entries().empty()); // the unique file made for the name is gone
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
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            out << block;
    }
    QString error = QStringLiteral("was");
    mi::ReadServerErrorFromFile(QString::fromStdString(dir.File("huge.exe")), error);
    EXPECT_LE(error.size(), 64 * 1024);
    EXPECT_TRUE(error.startsWith("xxx"));
}

TEST(InstallSupportTest, ParseDownloadLinkReply) {
    const QString empty = mi::EmptyReplyMessage();
    struct {
        const char* Reply;
        bool Success;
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

class InstalledProductTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetMachineRegistryRoot(FDir.File("registry")); }
    void TearDown() override { platform::SetMachineRegistryRoot(FDir.File("registry-gone")); }

    // A product program that leaves a trace when it starts.
    std::string InstallProduct(const std::string& AFolder) {
        std::filesystem::create_directories(FDir.Path() / AFolder);
        const std::string exe = (FDir.Path() / AFolder / "Tessaly.exe").string();
        std::ofstream(exe) << "#!/bin/sh\ntouch \"$0.started\"\n";
        platform::MakeExecutable(exe);
        return (FDir.Path() / AFolder).string();
    }

    static constexpr char AppId[] = "{0AF1E2D3-0000-4000-8000-00000000ABCD}";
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
    EXPECT_TRUE(mi::StartInstalledProduct(AppId, "Tessaly.exe"));
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return std::filesystem::exists(folder + "/Tessaly.exe.started"); }));
}

TEST_F(InstalledProductTest, TheThirtyTwoBitViewComesFirst) {
    const std::string wow = InstallProduct("wow");
    const std::string native = InstallProduct("native");
    ASSERT_TRUE(platform::WriteMachineText(Wow, "Inno Setup: App Path", wow));
    ASSERT_TRUE(platform::WriteMachineText(Native, "Inno Setup: App Path", native));
    EXPECT_EQ(mi::InstalledAppPath(AppId).toStdString(), wow);
}

TEST_F(InstalledProductTest, NothingStartsWithoutKeyValueOrFile) {
    EXPECT_FALSE(mi::StartInstalledProduct(AppId, "Tessaly.exe")); // no key
    ASSERT_TRUE(platform::WriteMachineText(Wow, "Other", "x"));
    // The first key is there without the value: the other key is not consulted.
    ASSERT_TRUE(platform::WriteMachineText(Native, "Inno Setup: App Path", InstallProduct("native")));
    EXPECT_FALSE(mi::StartInstalledProduct(AppId, "Tessaly.exe"));
    ASSERT_TRUE(platform::WriteMachineText(Wow, "Inno Setup: App Path", FDir.File("empty-folder")));
    EXPECT_FALSE(mi::StartInstalledProduct(AppId, "Tessaly.exe")); // no file
}

} // namespace
