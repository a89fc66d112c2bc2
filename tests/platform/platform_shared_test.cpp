// Cases of the platform layer that hold on every system: built here and, by scripts/test-windows.sh,
// into the Windows test program that runs under Wine. Only standard C++ and platform.h: where systems
// differ (error codes), the case asks PathDelimiter at run time.
#include "platform/platform.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::TTempDir;

namespace {

bool IsWindows() {
    return platform::PathDelimiter() == '\\';
}

// The system's codes for "the target exists" and "the folder is missing".
int AlreadyExistsCode() {
    return IsWindows() ? 183 /* ERROR_ALREADY_EXISTS */ : EEXIST;
}
int MissingFolderCode() {
    return IsWindows() ? 3 /* ERROR_PATH_NOT_FOUND */ : ENOENT;
}

std::string Join(const std::vector<std::string>& AParts) {
    std::string result;
    for (const auto& part : AParts)
        result += "[" + part + "]";
    return result;
}

} // namespace

TEST(PlatformFiles, CopyFileReplacesTheTargetButNeverEmptiesItsSource) {
    TTempDir dir;
    dir.WriteFile("a", "new content");
    dir.WriteFile("b", "an older and longer content");
    EXPECT_TRUE(platform::CopyFile(dir.File("a"), dir.File("b")));
    EXPECT_EQ(dir.ReadFile("b"), "new content");
    EXPECT_TRUE(platform::CopyFile(dir.File("a"), dir.File("c")));
    EXPECT_EQ(dir.ReadFile("c"), "new content");

    // The same file, also when named through the long-path prefix.
    EXPECT_FALSE(platform::CopyFile(dir.File("a"), dir.File("a")));
    EXPECT_FALSE(platform::CopyFile(dir.File("a"), "\\\\?\\" + dir.File("a")));
    EXPECT_EQ(dir.ReadFile("a"), "new content");

    EXPECT_FALSE(platform::CopyFile(dir.File("missing"), dir.File("d")));
    EXPECT_FALSE(fs::exists(dir.Path() / "d"));
}

TEST(PlatformFiles, MoveFileRefusesAnExistingTarget) {
    TTempDir dir;
    dir.WriteFile("from", "source");
    dir.WriteFile("to", "target");
    EXPECT_FALSE(platform::MoveFile(dir.File("from"), dir.File("to")));
    EXPECT_EQ(platform::LastErrorCode(), AlreadyExistsCode());
    EXPECT_EQ(dir.ReadFile("from"), "source");
    EXPECT_EQ(dir.ReadFile("to"), "target");

    EXPECT_TRUE(platform::MoveFile(dir.File("from"), dir.File("new")));
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"new", "to"}));
    EXPECT_EQ(dir.ReadFile("new"), "source");
    EXPECT_FALSE(platform::MoveFile(dir.File("missing"), dir.File("other")));
}

TEST(PlatformFiles, MoveFileMovesFoldersToo) {
    TTempDir dir;
    fs::create_directory(dir.Path() / "sub");
    EXPECT_TRUE(platform::MoveFile(dir.File("sub"), dir.File("moved")));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "moved"));
}

TEST(PlatformFiles, CreateUniqueTempFileInAMissingFolderFailsWithTheSystemsText) {
    TTempDir dir;
    std::string error;
    EXPECT_EQ(platform::CreateUniqueTempFile(dir.File("missing"), &error), "");
    EXPECT_EQ(platform::LastErrorCode(), MissingFolderCode());
    EXPECT_EQ(error, platform::SystemErrorMessage(MissingFolderCode()));
    EXPECT_EQ(platform::CreateUniqueTempFile(dir.File("missing")), "");
}

TEST(PlatformFiles, OpenFilesWriteNewFilesOnlyAndReadThemBack) {
    TTempDir dir;
    std::string error;
    {
        platform::TFile file = platform::CreateNewFileDenyWrite(dir.File("new.bin"), &error);
        ASSERT_TRUE(file.IsOpen()) << error;
        EXPECT_TRUE(file.Write("hello world", 11));
        EXPECT_EQ(file.Size(), 11);
        platform::TFile moved = std::move(file);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_TRUE(moved.Write("!", 1));
    }
    EXPECT_EQ(dir.ReadFile("new.bin"), "hello world!");

    // A name that is taken, by a file or a folder, is never opened.
    fs::create_directory(dir.Path() / "folder");
    for (const char* taken : {"new.bin", "folder"}) {
        SCOPED_TRACE(taken);
        error.clear();
        EXPECT_FALSE(platform::CreateNewFileDenyWrite(dir.File(taken), &error).IsOpen());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(dir.ReadFile("new.bin"), "hello world!");

    platform::TFile file = platform::OpenFileDenyWrite(dir.File("new.bin"), &error);
    ASSERT_TRUE(file.IsOpen()) << error;
    char buffer[16] = {};
    ASSERT_TRUE(file.Seek(6));
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "world!");
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(file.Size(), 12);

    error.clear();
    EXPECT_FALSE(platform::OpenFileDenyWrite(dir.File("missing"), &error).IsOpen());
    EXPECT_EQ(error, platform::SystemErrorMessage(platform::LastErrorCode()));
}

// A download goes on in the file an earlier attempt left: it is opened again for writing at its start,
// and cut back (to nothing when a new copy comes) with the position at the new end.
TEST(PlatformFiles, AnExistingFileIsOpenedAgainForWritingAndCut) {
    TTempDir dir;
    dir.WriteFile("part.bin", "hello world");
    std::string error;
    {
        platform::TFile file = platform::OpenFileForWritingDenyWrite(dir.File("part.bin"), &error);
        ASSERT_TRUE(file.IsOpen()) << error;
        EXPECT_EQ(file.Size(), 11);
        ASSERT_TRUE(file.Seek(11));
        EXPECT_TRUE(file.Write("!", 1));
    }
    EXPECT_EQ(dir.ReadFile("part.bin"), "hello world!");
    {
        platform::TFile file = platform::OpenFileForWritingDenyWrite(dir.File("part.bin"), &error);
        ASSERT_TRUE(file.IsOpen()) << error;
        EXPECT_TRUE(file.Write("J", 1)); // at the start
        ASSERT_TRUE(file.Truncate(5));
        EXPECT_EQ(file.Size(), 5);
        EXPECT_TRUE(file.Write("X", 1)); // at the new end
        EXPECT_EQ(file.Size(), 6);
    }
    EXPECT_EQ(dir.ReadFile("part.bin"), "JelloX");
    {
        platform::TFile file = platform::OpenFileForWritingDenyWrite(dir.File("part.bin"), &error);
        ASSERT_TRUE(file.Truncate(0));
        EXPECT_TRUE(file.Write("abc", 3));
    }
    EXPECT_EQ(dir.ReadFile("part.bin"), "abc");

    // Nothing is created, and a folder is no file.
    fs::create_directory(dir.Path() / "folder");
    for (const char* name : {"missing", "folder"}) {
        SCOPED_TRACE(name);
        error.clear();
        EXPECT_FALSE(platform::OpenFileForWritingDenyWrite(dir.File(name), &error).IsOpen());
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

// On Windows this is the system's own splitter, so the table also checks the POSIX copy of its rules.
TEST(PlatformProcess, SplitCommandLineFollowsWindowsQuoting) {
    struct TCase {
        const char* Line;
        std::vector<std::string> Args;
    };
    const TCase cases[] = {
        {R"("C:\Program Files\Tessaly\setup.exe" /VERYSILENT)",
         {R"(C:\Program Files\Tessaly\setup.exe)", "/VERYSILENT"}},
        // The program name ends at its closing quote; its backslashes are never escapes.
        {R"("C:\dir\"next)", {R"(C:\dir\)", "next"}},
        {R"(C:\x\p.exe a)", {R"(C:\x\p.exe)", "a"}},
        {R"(p "a b c" d e)", {"p", "a b c", "d", "e"}},
        {R"(p "ab\"c" "\\" d)", {"p", R"(ab"c)", R"(\)", "d"}},
        {R"(p a\\\b d"e f"g h)", {"p", R"(a\\\b)", "de fg", "h"}},
        {R"(p a\\\"b c d)", {"p", R"(a\"b)", "c", "d"}},
        {R"(p a\\\\"b c" d e)", {"p", R"(a\\b c)", "d", "e"}},
        {R"(p \\\\" \\")", {"p", R"(\\ \)"}},
        // "" inside a quoted run gives a quote and closes the run.
        {R"(p "a""b")", {"p", R"(a"b)"}},
        {R"(p "a""b c")", {"p", R"(a"b)", "c"}},
        {R"(p """a b""")", {"p", R"("a)", R"(b")"}},
        {"p \"\" b", {"p", "", "b"}},
        {"p \"\"", {"p", ""}},
        {"p\ta\t\t b", {"p", "a", "b"}},
        {"p a   ", {"p", "a"}},
        {"  ", {""}},
        {"", {""}},
        {"p \"unclosed run", {"p", "unclosed run"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(Join(platform::SplitCommandLine(c.Line)), Join(c.Args));
    }
}

// The reason tells the refusal apart from a browser that could not be started or an elevated run that
// opens nothing, either of which would also fail a target that was let through.
TEST(PlatformShell, ShellOpenRefusesAnythingButWebAddresses) {
    for (const char* target : {"", "file:///etc/passwd", "/bin/sh", "javascript:alert(1)", "--help",
                               "ftp://example.com/", "httpx://example.com", "mailto:support@vornhal.com"}) {
        SCOPED_TRACE(target);
        std::string error;
        EXPECT_EQ(platform::ShellOpenAsUser(target, &error), platform::TUserStart::Failed);
        EXPECT_EQ(error, "only well-formed http and https addresses are opened");
        EXPECT_FALSE(platform::ShellOpen(target));
    }
}
