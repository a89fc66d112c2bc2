// The POSIX side of the platform layer. Cases that hold on every system are in platform_shared_test.cpp,
// which the Windows build runs too.
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_settings.h"
#include "support/browser_stub.h"
#include "support/env_guard.h"
#include "support/temp_dir.h"

// Exercises the POSIX side of the platform layer against real files, processes and environment
// variables, mostly inside temporary folders. Small helpers build the inputs byte by byte (ELF
// headers, version blocks, shell scripts), and the cases then compare what a platform call returns
// with what is on disk or what a started program wrote. Programs that run on their own are
// followed by polling a file up to a deadline. Several cases change process-wide settings: the
// registry root, the message log, the elevation answer and environment variables. A case must
// therefore set what it relies on before its first call.
extern char** environ;

namespace fs = std::filesystem;
using testsupport::TTempDir;

namespace {

const std::string LongPrefix = "\\\\?\\";

using testsupport::TEnvGuard;

} // namespace

// ---- Errors and files ---------------------------------------------------------------------------------

TEST(PlatformErrors, SystemErrorMessageIsTheSystemsTextWithoutLineBreak) {
    EXPECT_EQ(platform::SystemErrorMessage(ENOENT), "No such file or directory");
    // Sets errno directly, which shows that LastErrorCode reads it here. Any system call between
    // the two lines could change the value.
    errno = EACCES;
    EXPECT_EQ(platform::LastErrorCode(), EACCES);
}

TEST(PlatformFiles, FileExistsFollowsLinksAndRefusesFolders) {
    TTempDir dir;
    dir.WriteFile("a.txt", "x");
    fs::create_symlink(dir.File("a.txt"), dir.File("link"));
    // "gone" is never created, so this link exists as a directory entry but leads nowhere. A check
    // that looked only at the link itself would answer true for it.
    fs::create_symlink(dir.File("gone"), dir.File("dangling"));
    EXPECT_TRUE(platform::FileExists(dir.File("a.txt")));
    EXPECT_TRUE(platform::FileExists(dir.File("link")));
    EXPECT_FALSE(platform::FileExists(dir.File("dangling")));
    EXPECT_FALSE(platform::FileExists(dir.Path().string()));
    EXPECT_FALSE(platform::FileExists(dir.File("missing")));
}

// A link put where the partial download was is not written through.
TEST(PlatformFiles, OpenForWritingRefusesALinkInTheFilesPlace) {
    TTempDir dir;
    dir.WriteFile("elsewhere", "keep");
    // The link leads to an existing file, so an open that followed it would succeed, and a later
    // write would change "elsewhere".
    fs::create_symlink(dir.Path() / "elsewhere", dir.Path() / "part.bin");
    std::string error;
    EXPECT_FALSE(platform::OpenFileForWritingDenyWrite(dir.File("part.bin"), &error).IsOpen());
    // ELOOP is what an open that refuses links reports when the last part of the path is one. It
    // tells this refusal apart from a missing file or missing rights.
    EXPECT_EQ(platform::LastErrorCode(), ELOOP);
    EXPECT_EQ(dir.ReadFile("elsewhere"), "keep");
}

TEST(PlatformFiles, CopyFileOntoALinkToItsSourceKeepsTheSource) {
    TTempDir dir;
    dir.WriteFile("a", "new content");
    fs::create_symlink(dir.File("a"), dir.File("alias"));
    // The two names differ as text, so comparing paths is not enough. A copy that opened "alias"
    // for writing would empty "a" before reading it.
    EXPECT_FALSE(platform::CopyFile(dir.File("a"), dir.File("alias")));
    EXPECT_EQ(dir.ReadFile("a"), "new content");
}

TEST(PlatformFiles, LongPathPrefixIsAcceptedByFileCalls) {
    TTempDir dir;
    dir.WriteFile("a", "data");
    const std::string a = LongPrefix + dir.File("a");
    EXPECT_TRUE(platform::FileExists(a));
    EXPECT_TRUE(platform::CopyFile(a, LongPrefix + dir.File("b")));
    EXPECT_TRUE(platform::MoveFile(LongPrefix + dir.File("b"), LongPrefix + dir.File("c")));
    EXPECT_EQ(dir.ReadFile("c"), "data");
    EXPECT_TRUE(platform::MakeExecutable(LongPrefix + dir.File("c")));
    EXPECT_TRUE(platform::DeleteFile(LongPrefix + dir.File("c")));
    // The second call fails because the first one really removed the file, so the prefixed name
    // reached the same file both times.
    EXPECT_FALSE(platform::DeleteFile(LongPrefix + dir.File("c")));

    const std::string temp = platform::CreateUniqueTempFile(LongPrefix + dir.Path().string());
    // The folder is given with the prefix, but the returned path must come back without it;
    // otherwise its parent would not equal the plain folder.
    EXPECT_EQ(fs::path(temp).parent_path(), dir.Path());
    EXPECT_TRUE(platform::FileExists(temp));
}

TEST(PlatformFiles, TempFolderIsTmpDirWithoutTrailingSeparator) {
    TTempDir dir;
    // Nothing is set in this case before the first check, so it rests on TTempDir having made its
    // own folder the temporary one.
    EXPECT_EQ(platform::TempFolder(), dir.Path().string());
    ::setenv("TMPDIR", (dir.Path().string() + "//").c_str(), 1);
    // Both trailing slashes have to go: a folder named with "//" at its end gives the same text as
    // before.
    EXPECT_EQ(platform::TempFolder(), dir.Path().string());
}

TEST(PlatformFiles, CreateUniqueTempFileMakesDistinctNewEmptyPrivateFiles) {
    TTempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string error = "untouched";
        const std::string path = platform::CreateUniqueTempFile(dir.Path().string(), &error);
        ASSERT_FALSE(path.empty()) << error;
        EXPECT_EQ(fs::path(path).parent_path(), dir.Path());
        EXPECT_EQ(fs::file_size(path), 0u);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask keeps the permission bits and drops the file type: 0100600 & 0777 is 0600. Only
        // the owner may read and write the file, from the moment it is handed out.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        names.insert(path);
    }
    // The set drops duplicates, so 20 names mean 20 different paths. The folder's 20 entries show
    // that no helper file was left beside them.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(dir.Entries().size(), 20u);
}

TEST(PlatformFiles, OwnExecutablePathIsThisTestProgram) {
    const std::string path = platform::OwnExecutablePath();
    EXPECT_EQ(path, fs::read_symlink("/proc/self/exe").string());
    // This is the name the build gives the test binary, so renaming the test target or this source
    // file may require a change here.
    EXPECT_EQ(fs::path(path).filename(), "platform_platform_test");
    EXPECT_EQ(platform::PathDelimiter(), '/');
    EXPECT_FALSE(platform::IsRunningInLibrary());
}

// ---- Processes ----------------------------------------------------------------------------------------

TEST(PlatformProcess, RunAndWaitReportsTheExitCode) {
    uint32_t code = 0;
    std::string error;
    ASSERT_TRUE(platform::RunAndWait(R"(/bin/sh -c "exit 3")", &code, &error)) << error;
    EXPECT_EQ(code, 3u);
    // The started shell replaces $$ by its own process id and kills itself with signal 9. A
    // program ended by a signal has no exit code, so the result follows the shells' custom of 128
    // plus the signal: 128 + 9 = 137.
    ASSERT_TRUE(platform::RunAndWait(R"("/bin/sh" -c "kill -9 $$")", &code, &error)) << error;
    EXPECT_EQ(code, 128u + 9u);
}

TEST(PlatformProcess, RunAndWaitPassesArgumentsWithoutAShell) {
    TTempDir dir;
    const std::string out = dir.File("args");
    // The word "sh" after the script becomes the script's $0, so "$@" starts at "a b". The script
    // prints each argument followed by a bar, which makes the borders between arguments visible.
    // The path of the output file goes into the script without quotes, so it must hold no spaces.
    const std::string line =
        R"(sh -c "printf '%s|' \"$@\" > )" + out + R"(" sh "a b" "c\"d" ;x $HOME `id` &y)";
    uint32_t code = 1;
    std::string error;
    ASSERT_TRUE(platform::RunAndWait(line, &code, &error)) << error;
    EXPECT_EQ(code, 0u);
    // The semicolon, $HOME, the backquotes and the ampersand arrive as plain text. Had the line
    // gone through a shell, they would have been expanded or would have split the command.
    EXPECT_EQ(dir.ReadFile("args"), "a b|c\"d|;x|$HOME|`id`|&y|");
}

TEST(PlatformProcess, RunAndWaitOfAMissingProgramFailsWithTheSystemsText) {
    TTempDir dir;
    // An unlikely start value: a program that never started must leave the caller's code as it
    // was, so 77 has to survive the calls below.
    uint32_t code = 77;
    std::string error;
    EXPECT_FALSE(platform::RunAndWait("\"" + dir.File("no such program") + "\" /VERYSILENT", &code, &error));
    EXPECT_EQ(error, platform::SystemErrorMessage(ENOENT));
    EXPECT_EQ(code, 77u);
    // Without clearing it, the text of the failure above would let the next check pass even if an
    // empty command line set no error.
    error.clear();
    EXPECT_FALSE(platform::RunAndWait("", &code, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PlatformProcess, MakeExecutableLetsADownloadedProgramStart) {
    TTempDir dir;
    dir.WriteFile("setup", "#!/bin/sh\nexit 5\n");
    ::chmod(dir.File("setup").c_str(), 0600);
    uint32_t code = 0;
    std::string error;
    // With mode 0600 no execute bit is set for anyone. The system then refuses even root with
    // EACCES, so the case also holds when the tests run as root.
    EXPECT_FALSE(platform::RunAndWait(dir.File("setup"), &code, &error));
    EXPECT_EQ(error, platform::SystemErrorMessage(EACCES));

    ASSERT_TRUE(platform::MakeExecutable(dir.File("setup")));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("setup").c_str(), &st), 0);
    // Only the owner's execute bit is added, 0600 becoming 0700; group and others gain nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(platform::RunAndWait(dir.File("setup"), &code, &error)) << error;
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(platform::MakeExecutable(dir.File("missing")));
}

TEST(PlatformProcess, RunDetachedReturnsAtOnceAndTheProgramRuns) {
    TTempDir dir;
    const std::string done = dir.File("done");
    std::string error;
    // The program waits for a file that the test writes only after RunDetached has returned.
    const std::string go = dir.File("go");
    ASSERT_TRUE(platform::RunDetached(
        R"(/bin/sh -c "while [ ! -e )" + go + R"( ]; do sleep 0.01; done; echo ok > )" + done + "\"", &error))
        << error;
    dir.WriteFile("go", "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits for the whole text and not for the file to appear, because the shell creates the file
    // empty before echo writes into it. After ten seconds the loop ends and the check below
    // reports what is there.
    while (dir.ReadFile("done") != "ok\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dir.ReadFile("done"), "ok\n");

    EXPECT_FALSE(platform::RunDetached(dir.File("missing"), &error));
    // Although the call does not wait for the program to end, a program that cannot be started is
    // still reported to the caller, with the system's own text.
    EXPECT_EQ(error, platform::SystemErrorMessage(ENOENT));
}

// ---- Machine-wide registry ----------------------------------------------------------------------------

TEST(PlatformRegistry, FolderTreeStandsInForTheMachineHive) {
    TTempDir dir;
    // The folder is not created here: the first reads must cope with a root that does not exist,
    // and the first write has to make it together with the keys below it.
    const fs::path root = dir.Path() / "hive";
    // The root holds for the whole process and is not reset at the end of the case, so a case that
    // touches the registry has to set its own first.
    platform::SetMachineRegistryRoot(root.string());
    const std::string key = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{ABC}_is1)";

    EXPECT_FALSE(platform::MachineKeyExists(key));
    EXPECT_EQ(platform::ReadMachineText(key, "Inno Setup: App Path"), std::nullopt);
    ASSERT_TRUE(platform::WriteMachineText(key, "Inno Setup: App Path", "/opt/Tessaly dir"));
    EXPECT_TRUE(platform::MachineKeyExists(key));
    EXPECT_TRUE(platform::MachineKeyExists(R"(SOFTWARE\Microsoft)"));
    EXPECT_TRUE(platform::MachineKeyExists(R"(\SOFTWARE\\Microsoft\)"));
    EXPECT_EQ(platform::ReadMachineText(key, "Inno Setup: App Path"), "/opt/Tessaly dir");
    EXPECT_TRUE(fs::is_regular_file(root / "SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/{ABC}_is1" /
                                    "Inno Setup: App Path"));

    // A shorter text over a longer one: if the old content were not cut, the five new characters
    // would replace only "/opt/" and the value would read "shortTessaly dir".
    ASSERT_TRUE(platform::WriteMachineText(key, "Inno Setup: App Path", "short"));
    EXPECT_EQ(platform::ReadMachineText(key, "Inno Setup: App Path"), "short");
    ASSERT_TRUE(platform::WriteMachineText(key, "Empty", ""));
    // A value that is there but empty gives an empty string. Only a value that is missing gives
    // nullopt, and callers can tell the two apart.
    EXPECT_EQ(platform::ReadMachineText(key, "Empty"), "");

    EXPECT_EQ(platform::ReadMachineText(key, "Missing"), std::nullopt);
    EXPECT_EQ(platform::ReadMachineText(R"(SOFTWARE\Missing)", "Inno Setup: App Path"), std::nullopt);
    // A subkey is not a value.
    EXPECT_EQ(platform::ReadMachineText(R"(SOFTWARE\Microsoft)", "Windows"), std::nullopt);
    // The reverse also holds: a value is a file, and only folders count as keys.
    EXPECT_FALSE(platform::MachineKeyExists(key + R"(\Inno Setup: App Path)"));
}

TEST(PlatformRegistry, KeysAndNamesThatLeaveTheRootAreRefused) {
    TTempDir dir;
    const fs::path root = dir.Path() / "hive";
    // The key has to exist, so that a path such as SOFTWARE\..\.. cannot fail merely because its
    // first part is missing.
    fs::create_directories(root / "SOFTWARE");
    platform::SetMachineRegistryRoot(root.string());
    // This file lies directly beside the root. A key of ".." together with the value name
    // "outside" would reach it and return "secret".
    dir.WriteFile("outside", "secret");

    // The last two strings carry their length explicitly, so the zero byte is part of them:
    // "SOFTWARE\..", then the zero, is 8 + 1 + 2 + 1 = 12 characters. A check of the whole string
    // and a C call that stops at the zero byte would see different names. A key of backslashes
    // alone has no part left, so it is refused like the empty one.
    const std::string badKeys[] = {"..",
                                   R"(SOFTWARE\..\..)",
                                   R"(SOFTWARE\.)",
                                   "SOFTWARE/../..",
                                   "",
                                   R"(\\)",
                                   std::string("..\0x", 4),
                                   std::string("SOFTWARE\\..\0", 12)};
    for (const auto& key : badKeys) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(platform::MachineKeyExists(key));
        EXPECT_EQ(platform::ReadMachineText(key, "outside"), std::nullopt);
        EXPECT_FALSE(platform::WriteMachineText(key, "written", "x"));
    }
    // Names are held to a single path part. The last one is ten characters long with a zero after
    // the "x", so a C call would see just "x" while the string goes on with "/../../y".
    const std::string badNames[] = {"..", ".", "", "../../outside", std::string("x\0/../../y", 10)};
    for (const auto& name : badNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::ReadMachineText("SOFTWARE", name), std::nullopt);
        EXPECT_FALSE(platform::WriteMachineText("SOFTWARE", name, "x"));
    }
    // Refused writes must leave no trace: nothing new beside the root, the file outside unchanged,
    // and no file or folder under SOFTWARE.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hive", "outside"}));
    EXPECT_EQ(dir.ReadFile("outside"), "secret");
    EXPECT_TRUE(fs::is_empty(root / "SOFTWARE"));
}

// ---- Programs and versions ----------------------------------------------------------------------------

namespace {

// Asks the dynamic loader which loaded file contains fopen, since the place of the C library
// differs between distributions. Returns an empty string when the loader cannot tell.
std::string LibcPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&::fopen), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

// The first 64 bytes of a 64-bit little-endian ELF file of the given type, with no program headers.
std::string ElfHeader(uint8_t AType) {
    std::string header(64, '\0');
    // Set apart from the letters because a hex escape takes every hex digit that follows: in
    // "\x7FELF" the E would be read as part of the number.
    header[0] = '\x7F';
    header.replace(1, 3, "ELF");
    header[4] = 2; // 64-bit
    header[5] = 1; // little-endian
    header[6] = 1;
    // The type field is two bytes wide with the low byte first, so byte 17 stays zero. The cases
    // below use 2 for an executable and 1 for a relocatable object.
    header[16] = char(AType);
    header[54] = 56; // program header entry size
    return header;
}

} // namespace

TEST(PlatformPrograms, IsStartableProgramAcceptsElfProgramsOnly) {
    TTempDir dir;
    dir.WriteFile("text.exe", "#!/bin/sh\necho this is a script, not a program we accept\n");
    dir.WriteFile("empty", "");
    dir.WriteFile("exec", ElfHeader(2));
    dir.WriteFile("relocatable", ElfHeader(1));
    // The type at bytes 16 and 17 is still within these 20 bytes, so the file is refused for its
    // incomplete header and not for its type.
    dir.WriteFile("short", ElfHeader(2).substr(0, 20));
    dir.WriteFile("mz.exe", "MZ" + std::string(200, '\0'));
    const std::string libc = LibcPath();
    // An empty path would be refused as a program too, and the library's row below would then pass
    // without having tested a library.
    ASSERT_FALSE(libc.empty());

    const std::pair<std::string, bool> cases[] = {
        {platform::OwnExecutablePath(), true},
        {"/bin/sh", true},
        {LongPrefix + "/bin/sh", true},
        {dir.File("exec"), true},
        // libc.so.6 names an interpreter (it runs and prints its version) but is a library.
        {libc, false},
        {dir.File("text.exe"), false},
        {dir.File("empty"), false},
        {dir.File("relocatable"), false},
        {dir.File("short"), false},
        {dir.File("mz.exe"), false},
        {dir.File("missing"), false},
        {dir.Path().string(), false},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::IsStartableProgram(path), expected);
    }
}

namespace {

// One mebibyte, 1048576 bytes. The offsets below lie around this size and its double, so they test
// a search across borders only as long as the reader takes the file in pieces of this size.
constexpr size_t Chunk = 1 << 20;

// A fixed file info block: signature, structure version, file version MS and LS, then zeros.
std::string FixedInfo(uint32_t AMS, uint32_t ALS, uint32_t ASignature = 0xFEEF04BD) {
    std::string block(52, '\0');
    // The version is packed as two 16-bit numbers per word: 0x00030001 and 0x00020007 stand for
    // 3.1.2.7. These four words fill 16 of the 52 bytes, and the remaining 36 stay zero.
    const uint32_t words[] = {ASignature, 0x00010000, AMS, ALS};
    // Writes each word with its low byte first, whatever the byte order of the machine: 0x00030001
    // becomes the bytes 01 00 03 00.
    for (size_t w = 0; w < 4; ++w)
        for (size_t b = 0; b < 4; ++b)
            block[w * 4 + b] = char(words[w] >> (8 * b) & 0xFF);
    return block;
}

// AContent placed at AOffset in a file of ASize bytes filled with a pattern (at least the block's size).
std::string FileWith(size_t AOffset, const std::string& AContent, size_t ASize) {
    // With a size of 0 the file ends right where the content does: 64 bytes at offset 5 give a
    // file of 69 bytes. The cases of cut-off blocks need that, as nothing may follow the cut.
    std::string file(std::max(ASize, AOffset + AContent.size()), '\0');
    // The remainder keeps the filler within 0 to 250, and the signature contains the byte 0xFE,
    // which is 254. The filler alone can therefore never form a signature and give a false find.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = char(i * 7 % 251);
    file.replace(AOffset, AContent.size(), AContent);
    return file;
}

} // namespace

TEST(PlatformVersions, ReadFixedFileVersionFindsTheBlockAnywhere) {
    TTempDir dir;
    const std::string block = FixedInfo(0x00030001, 0x00020007);
    struct TCase {
        const char* Name;
        size_t Offset;
        size_t Size;
    };
    // At Chunk - 52 the block ends exactly at the border, and at Chunk - 51 its last byte lies
    // beyond it. At Chunk - 25 it is split into 25 and 27 bytes, and at Chunk - 1 only the first
    // byte of the signature is in the first piece. A reader that searched each piece on its own
    // would miss all of the split ones.
    const TCase cases[] = {
        {"at the start", 0, 52},
        {"at an odd offset", 7, 4096},
        {"ending at the chunk boundary", Chunk - 52, Chunk + 100},
        {"one byte over the boundary", Chunk - 51, Chunk + 100},
        {"straddling the boundary", Chunk - 25, Chunk + 100},
        {"one byte before the boundary", Chunk - 1, Chunk + 100},
        {"at an odd offset after the boundary", Chunk + 3, Chunk + 60},
        {"at the end of a file of two chunks", 2 * Chunk - 52, 2 * Chunk},
        {"straddling the second boundary", 2 * Chunk - 30, 2 * Chunk + 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.WriteFile("file", FileWith(c.Offset, block, c.Size));
        const auto version = platform::ReadFixedFileVersion(dir.File("file"));
        // Stops the case here, because the next lines read through the optional and must not do so
        // when it is empty.
        ASSERT_TRUE(version.has_value());
        EXPECT_EQ(version->FileVersionMS, 0x00030001u);
        EXPECT_EQ(version->FileVersionLS, 0x00020007u);
    }
    dir.WriteFile("file", FileWith(11, block, 100));
    EXPECT_TRUE(platform::ReadFixedFileVersion(LongPrefix + dir.File("file")).has_value());
}

TEST(PlatformVersions, ReadFixedFileVersionRefusesMissingOrShortBlocks) {
    TTempDir dir;
    const std::string block = FixedInfo(0x00030001, 0x00020007);
    struct TCase {
        const char* Name;
        std::string Content;
    };
    // Each row lacks one thing. 51 bytes are one short of a block. At Chunk - 3 the signature
    // itself is split into 3 bytes and 1, and the file ends after 40 bytes of the block. The
    // signature followed by zeros lacks the structure version, and 0xFEEF04BC is one off the right
    // signature.
    const TCase cases[] = {
        {"empty", ""},
        {"no block", FileWith(0, "", Chunk)},
        {"truncated block", block.substr(0, 51)},
        {"truncated block at an odd offset", FileWith(Chunk - 3, block.substr(0, 40), 0)},
        {"signature without the structure version",
         FileWith(5, block.substr(0, 4) + std::string(60, '\0'), 0)},
        {"wrong signature", FileWith(5, FixedInfo(1, 2, 0xFEEF04BC), 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.WriteFile("file", c.Content);
        EXPECT_EQ(platform::ReadFixedFileVersion(dir.File("file")).has_value(), false);
    }
    EXPECT_FALSE(platform::ReadFixedFileVersion(dir.File("missing")).has_value());
    // Linux lets a folder be opened for reading, so the refusal may come only when its content is
    // read; either way there is no version.
    EXPECT_FALSE(platform::ReadFixedFileVersion(dir.Path().string()).has_value());
}

// The Linux stand-in of a version block's product name: the text after the fixed block in the ELF section
// ".fileversion" (the tests' setup stand-in carries the program's block).
TEST(PlatformVersions, ReadFileProductNameReadsTheNameAfterTheElfBlock) {
    TTempDir dir;
    std::ifstream in(TEST_SETUP_STUB, std::ios::binary);
    const std::string program((std::istreambuf_iterator<char>(in)), {});
    // Searches for the first 8 bytes only, the signature and the structure version, so the block
    // is found whatever version numbers the program carries.
    const size_t block = program.find(FixedInfo(0, 0).substr(0, 8));
    // If nothing were found, adding 52 to npos would wrap around to a small offset, and the rows
    // below would overwrite the start of the program.
    ASSERT_NE(block, std::string::npos);
    // The name's room of 64 bytes, rewritten.
    const auto withName = [&](const std::string& ARoom) {
        // Overwrites as many bytes as it is given, so the file keeps its length and the offsets in
        // its ELF headers stay right. The name's room starts right after the 52 bytes of the fixed
        // block.
        std::string copy = program;
        copy.replace(block + 52, ARoom.size(), ARoom);
        return copy;
    };
    struct TCase {
        const char* Name;
        std::string Content;
        std::optional<std::string> ProductName;
    };
    // A name counts only if a zero byte ends it within its 64 bytes: 63 letters and a zero are
    // accepted, while 64 letters are refused instead of being read on into what follows. The
    // shorter names are padded to the full room, for example 13 + 51 = 64, so that nothing of the
    // old name remains.
    const TCase cases[] = {
        {"the program's", program, "Tessaly"},
        {"another product's", withName(std::string("Vornhal Tools") + std::string(51, '\0')),
         "Vornhal Tools"},
        {"the longest name", withName(std::string(63, 'n') + '\0'), std::string(63, 'n')},
        {"a name without its end", withName(std::string(64, 'n')), std::nullopt},
        {"an empty name", withName(std::string(64, '\0')), std::nullopt},
        // Only an ELF file's section holds one.
        {"a block in another file", FixedInfo(1, 2) + "Tessaly" + std::string(57, '\0'), std::nullopt},
        {"an empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        dir.WriteFile("file", c.Content);
        EXPECT_EQ(platform::ReadFileProductName(dir.File("file")), c.ProductName);
    }
    EXPECT_EQ(platform::ReadFileProductName(TEST_SETUP_STUB), "Tessaly");
    EXPECT_TRUE(platform::ReadFixedFileVersion(TEST_SETUP_STUB).has_value());
    // The test program itself has no block.
    EXPECT_EQ(platform::ReadFileProductName(platform::OwnExecutablePath()), std::nullopt);
    EXPECT_EQ(platform::ReadFileProductName(dir.File("missing")), std::nullopt);
}

// ---- Shell, windows, debugger output ------------------------------------------------------------------

TEST(PlatformShell, PostWindowMessageWritesToTheLogWhenOneIsSet) {
    TTempDir dir;
    // An empty name switches the log off. Without a log there is nobody to take the message here,
    // so the call reports failure.
    platform::SetWindowMessageLog("");
    EXPECT_FALSE(platform::PostWindowMessage(1312, 1221, 0, 0));

    platform::SetWindowMessageLog(dir.File("messages.log"));
    EXPECT_TRUE(platform::PostWindowMessage(1312, 1221, 0, 0));
    EXPECT_TRUE(platform::PostWindowMessage(0xFFFFFFFFFFFFFFFFull, 16, 7, -1));
    // The second message is added after the first. The handle is printed as an unsigned 64-bit
    // number and the last parameter as a signed one, so -1 stays -1.
    EXPECT_EQ(dir.ReadFile("messages.log"), "1312 1221 0 0\n18446744073709551615 16 7 -1\n");

    // The log's folder does not exist, so the file cannot be opened; the call must report that
    // instead of claiming that the message was posted.
    platform::SetWindowMessageLog(dir.File("missing/messages.log"));
    EXPECT_FALSE(platform::PostWindowMessage(1312, 1221, 0, 0));
    // The setting outlives the case, and its folder does not, so later cases must not find it.
    platform::SetWindowMessageLog("");
}

// The environment's log is taken once, at the first message: a fresh process (the death test's) shows it.
// A release build run as root must not append to a file that whoever sets its environment names.
TEST(PlatformShell, OnlyDemoAndTestBuildsTakeTheMessageLogFromTheEnvironment) {
    // In this style the child process starts the test program anew and runs this case from its
    // beginning, so messages posted earlier in the parent cannot have fixed the log already. The
    // child makes its own temporary folder on the way and has to remove it itself, because _Exit
    // runs no destructors.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TTempDir dir;
    const std::string log = dir.File("named-by-the-environment.log");
    // The exit code carries two facts: 1 means that the message was posted and the file written, 2
    // means neither. If the two disagree it is 3, which no build expects, so a call that reports
    // success without writing fails the case as well.
    EXPECT_EXIT(
        {
            ::setenv("TESSALY_WINDOW_MESSAGE_LOG", log.c_str(), 1);
            const bool posted = platform::PostWindowMessage(1312, 1221, 0, 0);
            const bool written = std::filesystem::exists(log);
            std::filesystem::remove_all(dir.Path());
            std::_Exit(posted == written ? (written ? 1 : 2) : 3);
        },
        ::testing::ExitedWithCode(TESSALY_DEMO_OR_TEST_BUILD ? 1 : 2), "");
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST(PlatformShell, OutputDebugTextWritesOneLineToStandardError) {
    testing::internal::CaptureStderr();
    platform::OutputDebugText("first line");
    platform::OutputDebugText("");
    // Each call ends its text with one line break, so the empty text still gives a line of its
    // own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first line\n\n");
}

// ---- System facts -------------------------------------------------------------------------------------

TEST(PlatformSystem, OSVersionComesFromUname) {
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    int major = -1, minor = -1;
    // Reads the first two numbers and stops: "6.8.0-generic" gives 6 and 8. Both must be found, or
    // the comparison below would run against -1.
    ASSERT_EQ(std::sscanf(names.release, "%d.%d", &major, &minor), 2);
    const platform::TOSVersion version = platform::OSVersion();
    EXPECT_EQ(version.Name, "Linux");
    EXPECT_EQ(version.Major, major);
    EXPECT_EQ(version.Minor, minor);
    // What follows the second number differs from system to system, so the build number is only
    // required not to be negative.
    EXPECT_GE(version.Build, 0);
    EXPECT_EQ(version.NativeX64, std::string(names.machine) == "x86_64");
}

TEST(PlatformSystem, UserLocaleTagFollowsTheLocaleVariables) {
    TEnvGuard guard({"LC_ALL", "LC_MESSAGES", "LANG"});
    struct TCase {
        const char* LcAll;
        const char* LcMessages;
        const char* Lang;
        const char* Tag;
    };
    // The first variable that is set and not empty decides, in the order LC_ALL, LC_MESSAGES,
    // LANG: with an empty LC_ALL, "fr_CA" wins over LANG. The encoding and the modifier are
    // dropped and the underscore becomes a hyphen, so "pt_BR.ISO-8859-1@euro" gives "pt-BR". C and
    // POSIX name no language and give an empty tag, and POSIX in LC_ALL does not fall back to
    // LANG.
    const TCase cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "en-US"},
        {"de_DE.UTF-8", nullptr, "en_US.UTF-8", "de-DE"},
        {"", "fr_CA", "en_US.UTF-8", "fr-CA"},
        {nullptr, nullptr, "sr_RS@latin", "sr-RS"},
        {nullptr, nullptr, "pt_BR.ISO-8859-1@euro", "pt-BR"},
        {nullptr, nullptr, "ja", "ja"},
        {nullptr, nullptr, "C", ""},
        {nullptr, nullptr, "C.UTF-8", ""},
        {"POSIX", nullptr, "en_US.UTF-8", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.LcAll ? c.LcAll : "-") << " " << (c.LcMessages ? c.LcMessages : "-") << " "
                     << (c.Lang ? c.Lang : "-"));
        // All three are set in every round, also the ones without a value, so nothing from the
        // previous row can decide the next.
        TEnvGuard::Set("LC_ALL", c.LcAll);
        TEnvGuard::Set("LC_MESSAGES", c.LcMessages);
        TEnvGuard::Set("LANG", c.Lang);
        EXPECT_EQ(platform::UserLocaleTag(), c.Tag);
    }
}

TEST(PlatformSystem, MachineIdIsTheContentOfMachineId) {
    std::ifstream in("/etc/machine-id");
    std::string expected;
    // Reads one word, which leaves out the line break at the end of the file; MachineId must
    // return the text without it too.
    if (!(in >> expected))
        GTEST_SKIP() << "/etc/machine-id is missing or empty here";
    EXPECT_EQ(platform::MachineId(), expected);
    EXPECT_FALSE(platform::MachineId().empty());
}

// ---- What is started for the user ---------------------------------------------------------------------

namespace {

// Answers IsProcessElevated for one test (they run as root here) and asks the system again after it.
class TElevatedAs {
public:
    explicit TElevatedAs(bool AElevated) { platform::SetTreatAsElevated(AElevated); }
    // Goes back to asking the system, not to the answer that was set before. Two of these must not
    // overlap, or the end of the inner one would also end the outer.
    ~TElevatedAs() { platform::SetTreatAsElevated(std::nullopt); }
};

// Waits until the file has at least ALines lines (or ten seconds have passed) and returns its content.
std::string WaitForLines(const TTempDir& ADir, const std::string& AName, size_t ALines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string content = ADir.ReadFile(AName);
    // Counts line breaks and not text, so a line that is still being written does not count yet.
    // On a timeout the content so far is returned, and the caller's comparison shows what is
    // missing.
    while (size_t(std::count(content.begin(), content.end(), '\n')) < ALines &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        content = ADir.ReadFile(AName);
    }
    return content;
}

// A program in its own folder "product" that appends "<working folder> <argument count>" to started.log
// in the test's folder.
std::string WriteProductScript(const TTempDir& ADir) {
    fs::create_directory(ADir.Path() / "product");
    const std::string path = ADir.File("product/product.sh");
    // The shell prints the folder with links resolved, so callers compare it with the canonical
    // path. It appends, so two starts leave two lines. The stream is a temporary that closes at
    // the end of this statement; the script is complete and no longer open for writing when it is
    // started.
    std::ofstream(path) << "#!/bin/sh\necho \"$(pwd -P) $#\" >> '" << ADir.File("started.log") << "'\n";
    fs::permissions(path, fs::perms::owner_all);
    return path;
}

} // namespace

TEST(PlatformUserStart, ElevatedIsEffectiveRootUnlessTestsSayOtherwise) {
    EXPECT_EQ(platform::IsProcessElevated(), ::geteuid() == 0);
    {
        TElevatedAs elevated(true);
        EXPECT_TRUE(platform::IsProcessElevated());
    }
    {
        TElevatedAs elevated(false);
        EXPECT_FALSE(platform::IsProcessElevated());
    }
    // Asked once more after both overrides, to show that their end really brings back the system's
    // answer.
    EXPECT_EQ(platform::IsProcessElevated(), ::geteuid() == 0);
    // Here the road runs with any rights; the Windows side needs them, which tests can ask for.
    EXPECT_FALSE(platform::RoadNeedsElevation());
    platform::SetRoadNeedsElevation(true);
    EXPECT_TRUE(platform::RoadNeedsElevation());
    platform::SetRoadNeedsElevation(std::nullopt);
    EXPECT_FALSE(platform::RoadNeedsElevation());
}

TEST(PlatformUserStart, TheProgramStartsInItsOwnFolderWithoutArguments) {
    TTempDir dir;
    const std::string product = WriteProductScript(dir);
    const std::string productFolder = fs::canonical(dir.Path() / "product").string();
    // Root alone (a root session, CI) is the desktop user: it starts as itself.
    TEnvGuard invoker({"SUDO_UID", "PKEXEC_UID"});
    // A test run under sudo would otherwise carry the caller's id here, and the elevated round
    // would start the program as that user.
    TEnvGuard::Set("SUDO_UID", nullptr);
    TEnvGuard::Set("PKEXEC_UID", nullptr);
    std::string error;
    for (const bool elevated : {false, true}) {
        TElevatedAs as(elevated);
        ASSERT_EQ(platform::StartAsDesktopUser(product, &error), platform::TUserStart::Started) << error;
    }
    // Both starts must give the same line, so it does not matter which of the two programs writes
    // first. The 0 is the number of arguments.
    EXPECT_EQ(WaitForLines(dir, "started.log", 2), productFolder + " 0\n" + productFolder + " 0\n");

    TElevatedAs elevated(false);
    error.clear();
    EXPECT_EQ(platform::StartAsDesktopUser(dir.File("product/missing"), &error),
              platform::TUserStart::Failed);
    EXPECT_EQ(error, platform::SystemErrorMessage(ENOENT));
    EXPECT_EQ(platform::StartAsDesktopUser("", &error), platform::TUserStart::Failed);
    // A bare name is a file in this folder, never a program looked up in PATH.
    EXPECT_EQ(platform::StartAsDesktopUser("sh", &error), platform::TUserStart::Failed);
}

// Root started through sudo or pkexec starts the program as that user, or not at all.
TEST(PlatformUserStart, RootStartedBySudoOrPkexecStartsItAsThatUserOrNotAtAll) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can start a program as another user";
    constexpr uid_t Nobody = 65534;
    TEnvGuard invoker({"SUDO_UID", "PKEXEC_UID"});
    TElevatedAs elevated(true);
    for (const char* variable : {"SUDO_UID", "PKEXEC_UID"}) {
        SCOPED_TRACE(variable);
        TEnvGuard::Set("SUDO_UID", nullptr);
        TEnvGuard::Set("PKEXEC_UID", nullptr);
        // Sets just one of the two variables in each round, so each is shown to work without the
        // other.
        TEnvGuard::Set(variable, std::to_string(Nobody).c_str());
        TTempDir dir;
        // A folder the user may enter and write: the program writes who it runs as and where.
        fs::permissions(dir.Path(), fs::perms::all);
        fs::create_directory(dir.Path() / "product");
        fs::permissions(dir.Path() / "product", fs::perms::all);
        const std::string product = dir.File("product/product.sh");
        std::ofstream(product) << "#!/bin/sh\necho \"$(id -u) $(id -G) $(pwd -P) $HOME\" > '"
                               << dir.File("product/started.log") << "'\n";
        // Root owns the script, so the user falls under "others". Reading is needed besides
        // executing, because the shell that runs as the user has to open the script itself.
        fs::permissions(product, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        std::string error;
        ASSERT_EQ(platform::StartAsDesktopUser(product, &error), platform::TUserStart::Started) << error;
        const std::string started = WaitForLines(dir, "product/started.log", 1);
        EXPECT_THAT(started, testing::StartsWith(std::to_string(Nobody) + " "));
        // The group list stands between the user id and the folder, so a remaining root group
        // would show up as " 0 ", as in "65534 0 /tmp". Changing only the user id would leave
        // root's groups in place.
        EXPECT_THAT(started, testing::Not(testing::HasSubstr(" 0 ")));
        EXPECT_THAT(started, testing::HasSubstr(" " + fs::canonical(dir.Path() / "product").string() + " "));

        // One the user cannot run: nothing is started, as the user or as root.
        fs::permissions(dir.Path() / "product", fs::perms::owner_all);
        // Removes the proof of the first start; if the file is there again at the end, something
        // was started after all. The folder's mode now keeps others from entering it.
        fs::remove(dir.Path() / "product/started.log");
        EXPECT_EQ(platform::StartAsDesktopUser(product, &error), platform::TUserStart::NotAsUser);
        EXPECT_THAT(error, testing::HasSubstr("as user 65534"));
        // A start that must not happen cannot be waited for, so a program started by mistake gets
        // 300 ms to write its file.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(dir.Path() / "product/started.log"));
    }
}

TEST(PlatformUserStart, PagesOpenOnlyAsTheUserAndOnlyForWebAddresses) {
    testsupport::TBrowserStub browser;
    {
        TElevatedAs elevated(false);
        // Having the right scheme is not enough. The later rows begin with a space, or contain a
        // quote and spaces that could turn into further browser arguments, a tab, or bytes outside
        // ASCII, and are refused as well.
        for (const char* target : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "/bin/sh",
                                   "", " https://example.test/", "httpx://example.test/",
                                   "https://example.test/\" --new-window file:///etc/passwd",
                                   "https://example.test/a\tb", "https://example.test/\xC3\xA4"}) {
            SCOPED_TRACE(target);
            std::string error;
            EXPECT_EQ(platform::ShellOpenAsUser(target, &error), platform::TUserStart::Failed);
            EXPECT_FALSE(error.empty());
            EXPECT_FALSE(platform::ShellOpen(target));
        }
    }
    {
        TElevatedAs elevated(true);
        std::string error;
        EXPECT_EQ(platform::ShellOpenAsUser("https://example.test/elevated", &error),
                  platform::TUserStart::NotAsUser);
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(platform::ShellOpen("https://example.test/elevated"));
        // The address is checked before the rights: a target that is no web address gives Failed
        // even in an elevated process, where a good one gives NotAsUser.
        EXPECT_EQ(platform::ShellOpenAsUser("file:///etc/passwd"), platform::TUserStart::Failed);
    }
    TElevatedAs elevated(false);
    EXPECT_EQ(platform::ShellOpenAsUser("https://example.test/a?b=1&c=2"), platform::TUserStart::Started);
    // The scheme is compared without regard to case, but the address is handed on as it was
    // written, in capitals.
    EXPECT_TRUE(platform::ShellOpen("HTTP://example.test/b"));
    ASSERT_TRUE(browser.WaitForOpened(2));
    // The browser got the two web addresses and nothing of what came before them.
    QStringList opened = browser.Opened();
    // The two browser starts run on their own and may arrive in either order. Sorting puts
    // capitals first, so "HTTP" comes before "https" in the comparison.
    opened.sort();
    EXPECT_EQ(opened.join(u'\n').toStdString(), "HTTP://example.test/b\nhttps://example.test/a?b=1&c=2");
}

TEST(PlatformWindows, WindowOwnerExecutableReadsTheOwningProcessesFile) {
    TTempDir dir;
    // A copy of sleep, so that the test can take its file away while it runs.
    fs::copy_file("/bin/sleep", dir.File("sleeper"));
    fs::permissions(dir.File("sleeper"), fs::perms::owner_all);
    std::vector<pid_t> children;
    auto start = [&](const std::string& AProgram) {
        pid_t pid = 0;
        // posix_spawn takes its arguments as pointers to writable characters, so the texts are
        // copied into local strings that live until the call returns.
        std::string program = AProgram, seconds = "60";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        children.push_back(pid);
        return uint64_t(pid);
    };
    const uint64_t sleeper = start(dir.File("sleeper"));
    const uint64_t system = start("/bin/sleep");

    // On this side a window handle is simply the id of the process that owns the window, so the
    // test can pass its own.
    const std::string own = platform::WindowOwnerExecutable(uint64_t(::getpid()));
    EXPECT_EQ(own, platform::OwnExecutablePath());
    // Compared as files and not as text, because /bin/sleep may be reached through links while the
    // answer is the resolved path.
    EXPECT_TRUE(platform::SameFile(platform::WindowOwnerExecutable(system), "/bin/sleep"));
    const std::string sleeperPath = platform::WindowOwnerExecutable(sleeper);
    EXPECT_EQ(sleeperPath, fs::canonical(dir.File("sleeper")).string());
    // Another file under the running program's name is not what runs.
    fs::remove(dir.File("sleeper"));
    // The process runs on after its file is deleted, but there is no longer a file to name.
    // Putting a different file under the old name must not change that answer.
    EXPECT_EQ(platform::WindowOwnerExecutable(sleeper), "");
    dir.WriteFile("sleeper", "another file");
    EXPECT_EQ(platform::WindowOwnerExecutable(sleeper), "");

    // Waiting after the kill matters: until it is collected, an ended process keeps its id, and
    // the loop below expects that nothing is found for "system".
    for (const pid_t pid : children) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // 0 and the broadcast handle are no window; an ended process has none.
    for (const uint64_t handle : {uint64_t(0), uint64_t(0xFFFF), uint64_t(1) << 40, uint64_t(-1), system}) {
        // The two large handles do not fit a process id. Cut to 32 bits, 1 << 40 would become 0
        // and the other one -1, so the range has to be checked before the conversion.
        SCOPED_TRACE(handle);
        EXPECT_EQ(platform::WindowOwnerExecutable(handle), "");
    }
}

TEST(PlatformWindows, SameFileResolvesLinksAndTellsFilesApart) {
    TTempDir dir;
    // Both files get the same content on purpose, so that comparing content instead of identity
    // would wrongly call them the same file.
    dir.WriteFile("a", "same content");
    dir.WriteFile("b", "same content");
    fs::create_directory(dir.Path() / "sub");
    fs::create_symlink(dir.File("a"), dir.File("sub/link"));
    fs::create_hard_link(dir.File("a"), dir.File("hard"));
    // A hard link is a second name of the same file and counts as the same, also when reached
    // through "sub/..". A missing file is not even the same as itself, since there is no file to
    // identify.
    const struct {
        std::string First, Second;
        bool Same;
    } cases[] = {
        {dir.File("a"), dir.File("a"), true},
        {dir.File("a"), dir.File("sub/link"), true},
        {dir.File("a"), dir.File("sub/../hard"), true},
        {LongPrefix + dir.File("a"), dir.File("a"), true},
        {dir.File("a"), dir.File("b"), false},
        {dir.File("missing"), dir.File("missing"), false},
        {dir.File("a"), "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.First + " | " + c.Second);
        EXPECT_EQ(platform::SameFile(c.First, c.Second), c.Same);
        // The answer must not depend on the order of the arguments, so each row is also asked the
        // other way round.
        EXPECT_EQ(platform::SameFile(c.Second, c.First), c.Same);
    }
}
