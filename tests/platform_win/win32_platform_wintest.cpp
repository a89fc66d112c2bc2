// The platform layer on Windows semantics, run under Wine by scripts/test-windows.sh. The fixtures
// (fixture_program64.exe, fixture_program32.exe, fixture_library.dll, tessaly-mini-installer.exe) are
// built beside this program by the same toolchain.
#include <winsock2.h>
#include <windows.h>

#include <exdisp.h>

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_settings.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testing::AnyOf;
using testsupport::TTempDir;

namespace {

// Checks the platform functions against the system itself: a test prepares files, registry values,
// windows or child processes with raw Win32 calls or fixture programs, calls the platform
// function, and compares its answer with what the system shows by another route. File tests work
// in a TTempDir, which also redirects TMP and TEMP for its lifetime. The registry and proxy
// fixtures write to the real HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER hives, so their SetUp and
// TearDown must stay paired. Child programs report back through exit codes or through files that
// the test reads or polls. Where the outcome depends on Wine, elevation or a desktop shell, the
// test asks for that fact first and skips or changes its expectation.
const std::string LongPrefix = "\\\\?\\";

// Looks beside the running test program, not in the current folder, so the tests can be started
// from any working folder.
std::string Fixture(const char* AName) {
    return (fs::path(platform::OwnExecutablePath()).parent_path() / AName).string();
}

// Adds the quotes and escapes nothing. That is enough for paths, because a Windows file name
// cannot contain a quote.
std::string Quoted(const std::string& APath) {
    return "\"" + APath + "\"";
}

// Widens byte by byte without decoding UTF-8. Paths below the temporary folder pass through here
// too, so that folder's own path must be ASCII for the raw calls to find the files.
std::wstring Wide(const std::string& AText) {
    return std::wstring(AText.begin(), AText.end()); // ASCII texts only
}

// A folder chain below ABase that ends well past MAX_PATH characters, made with the prefixed calls.
std::string MakeLongFolder(const fs::path& ABase) {
    std::string path = ABase.string();
    // Each level adds a backslash and 60 equal letters, 61 characters, with the next letter of the
    // alphabet per level. A base of 50 characters grows to 111, 172, 233, 294 and 355, where the
    // loop ends after five folders. Single names stay far below the 255 characters a file system
    // allows; only the whole path is too long. An empty result reports that a folder could not be
    // made.
    for (int i = 0; path.size() < 300; ++i) {
        path += "\\" + std::string(60, char('a' + i));
        if (!::CreateDirectoryW(Wide(LongPrefix + path).c_str(), nullptr))
            return {};
    }
    return path;
}

// The brackets keep empty arguments and argument borders visible: "a b" and an empty text give [a
// b][]. The fixture program writes its arguments in the same form, so the two texts can be
// compared directly.
std::string Join(const std::vector<std::string>& AParts) {
    std::string result;
    for (const auto& part : AParts)
        result += "[" + part + "]";
    return result;
}

} // namespace

// ---- Errors and files ---------------------------------------------------------------------------------

TEST(Win32Errors, SystemErrorMessageIsTheSystemsTextWithoutLineBreak) {
    // Wine's message table words some texts differently from Windows.
    EXPECT_THAT(platform::SystemErrorMessage(ERROR_FILE_NOT_FOUND),
                AnyOf("The system cannot find the file specified.", "File not found."));
    EXPECT_THAT(platform::SystemErrorMessage(ERROR_ACCESS_DENIED),
                AnyOf("Access is denied.", "Access denied."));
    // Bit 29 marks codes reserved for applications, so the system has no text for this one and the
    // fallback must appear. It prints the code in decimal: 0x2000FFFF is 536936447.
    EXPECT_EQ(platform::SystemErrorMessage(0x2000FFFF), "Unknown error 536936447");
    ::SetLastError(ERROR_ALREADY_EXISTS);
    // Nothing may come between setting the code and reading it, since a further system call could
    // replace the thread's last error.
    EXPECT_EQ(platform::LastErrorCode(), ERROR_ALREADY_EXISTS);
}

TEST(Win32Files, FileExistsRefusesFoldersAndAcceptsBothSeparatorsAfterThePrefix) {
    TTempDir dir;
    dir.WriteFile("a.txt", "x");
    EXPECT_TRUE(platform::FileExists(dir.File("a.txt")));
    EXPECT_TRUE(platform::FileExists(LongPrefix + dir.File("a.txt")));
    std::string slashed = dir.File("a.txt");
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    EXPECT_TRUE(platform::FileExists(slashed));
    // The prefix switches off the system's own translation of "/" to "\", so this case passes only
    // if the platform function converts the separators itself.
    EXPECT_TRUE(platform::FileExists(LongPrefix + slashed));
    EXPECT_FALSE(platform::FileExists(dir.Path().string()));
    EXPECT_FALSE(platform::FileExists(dir.File("missing")));
    EXPECT_FALSE(platform::FileExists(""));
    // Cut at the zero byte, this path would name a.txt, which exists. The function must refuse the
    // text as a whole instead of checking its first part.
    EXPECT_FALSE(platform::FileExists(dir.File("a.txt") + std::string(1, '\0') + "x"));
}

TEST(Win32Files, FileExistsFollowsLinks) {
    TTempDir dir;
    dir.WriteFile("a.txt", "x");
    // Succeeds only if the link was made and the system can then find it by name; creation alone
    // does not show that the link is usable.
    const auto link = [&](const char* AName, const char* ATarget) {
        return ::CreateSymbolicLinkW(Wide(dir.File(AName)).c_str(), Wide(dir.File(ATarget)).c_str(),
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
               ::GetFileAttributesW(Wide(dir.File(AName)).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    // Windows needs developer mode or a privilege for links; Wine 8 makes links it cannot resolve.
    if (!link("link", "a.txt"))
        GTEST_SKIP() << "this system makes no usable symbolic links here";
    EXPECT_TRUE(platform::FileExists(dir.File("link")));
    // The result is left unread: whether the link was made or not, its target is missing and the
    // check below must say no.
    link("dangling", "gone");
    EXPECT_FALSE(platform::FileExists(dir.File("dangling")));
}

TEST(Win32Files, PathsLongerThanMaxPathWorkWithAndWithoutThePrefix) {
    TTempDir dir;
    const std::string folder = MakeLongFolder(dir.Path());
    ASSERT_FALSE(folder.empty());
    // Guards the test's purpose: with a shorter folder every call below would pass without any
    // handling of long paths.
    ASSERT_GT(folder.size(), size_t(MAX_PATH));
    // One file is addressed without the prefix and one with it, so that the calls below meet both
    // forms, also mixed as source and target of one copy or move.
    const std::string plain = folder + "\\setup.exe", prefixed = LongPrefix + folder + "\\copy.exe";

    ASSERT_TRUE(platform::CopyFile(Fixture("fixture_program64.exe"), plain));
    EXPECT_TRUE(platform::FileExists(plain));
    EXPECT_TRUE(platform::FileExists(LongPrefix + plain));
    EXPECT_TRUE(platform::CopyFile(plain, prefixed));
    EXPECT_TRUE(platform::IsStartableProgram(plain));
    EXPECT_TRUE(platform::IsStartableProgram(prefixed));
    const auto version = platform::ReadFixedFileVersion(prefixed);
    ASSERT_TRUE(version.has_value());
    // The upper 16 bits are the first number of the version and the lower 16 the second, so this
    // is 3.1. It shows that the resource was read through the long path and survived two copies.
    EXPECT_EQ(version->FileVersionMS, 0x00030001u);
    EXPECT_TRUE(platform::MoveFile(prefixed, folder + "\\moved.exe"));
    EXPECT_TRUE(platform::FileExists(LongPrefix + folder + "\\moved.exe"));

    std::string error;
    const std::string temp = platform::CreateUniqueTempFile(folder, &error);
    ASSERT_FALSE(temp.empty()) << error;
    EXPECT_TRUE(platform::FileExists(temp));
    EXPECT_TRUE(platform::DeleteFile(temp));
    EXPECT_TRUE(platform::DeleteFile(plain));
    EXPECT_TRUE(platform::DeleteFile(LongPrefix + folder + "\\moved.exe"));
    EXPECT_FALSE(platform::FileExists(plain));
    // The file is already gone, so a second deletion has to report failure and not count the
    // absence as success.
    EXPECT_FALSE(platform::DeleteFile(plain));
}

TEST(Win32Files, TempFolderIsTmpWithoutTrailingSeparator) {
    TTempDir dir;
    // GetTempPathW ends its answer with a backslash, while the test folder's path has none, so
    // equality shows that the separator was taken off.
    EXPECT_EQ(platform::TempFolder(), dir.Path().string());
    ::SetEnvironmentVariableW(L"TMP", Wide(dir.Path().string() + "\\").c_str());
    // TMP now carries a separator of its own, and the answer must still be the bare path. The
    // changed variable does not outlive the test, because the destructor of TTempDir puts the
    // earlier value back.
    EXPECT_EQ(platform::TempFolder(), dir.Path().string());
}

TEST(Win32Files, CreateUniqueTempFileMakesDistinctNewEmptyFiles) {
    TTempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        // A recognisable start value shows that a successful call leaves the caller's error text
        // alone.
        std::string error = "untouched";
        const std::string path = platform::CreateUniqueTempFile(dir.Path().string(), &error);
        ASSERT_FALSE(path.empty()) << error;
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(fs::path(path).parent_path(), dir.Path());
        EXPECT_EQ(fs::file_size(path), 0u);
        names.insert(path);
    }
    // The set counts different returned names and the next line counts files really present.
    // Together they show that no name was handed out twice and that each one has its file. Both
    // counts must come before the two further files made below.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(dir.Entries().size(), 20u);
    // A folder given with its separator, or with the prefix, keeps that form.
    EXPECT_EQ(fs::path(platform::CreateUniqueTempFile(dir.Path().string() + "\\")).parent_path(), dir.Path());
    // Searching backwards from position 0 can match at position 0 only, so this is a starts-with
    // test: the path must begin with the prefix, the folder and "tmp".
    EXPECT_EQ(platform::CreateUniqueTempFile(LongPrefix + dir.Path().string())
                  .rfind(LongPrefix + dir.File("tmp"), 0),
              0u);
}

namespace {

// Another process's open of APath, with the given access and sharing.
HANDLE OpenAsOthersDo(const std::string& APath, DWORD AAccess) {
    // Shares reading, writing and deleting, so that this open itself forbids nothing: when it
    // fails with a sharing violation, the cause is the handle already held. Windows checks sharing
    // for each open, not for each process, so an open from this same process stands in for a
    // foreign one.
    return ::CreateFileW(Wide(APath).c_str(), AAccess, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

TEST(Win32Files, FilesThePlatformOpensDenyOtherWriters) {
    TTempDir dir;
    const std::string path = dir.File("setup.exe");
    {
        // The download target: others may read it, but neither write nor delete it.
        platform::TFile target = platform::CreateNewFileDenyWrite(path);
        ASSERT_TRUE(target.IsOpen());
        ASSERT_TRUE(target.Write("MZ", 2));
        const HANDLE reader = OpenAsOthersDo(path, GENERIC_READ);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        ::CloseHandle(reader);
        EXPECT_EQ(OpenAsOthersDo(path, GENERIC_WRITE), INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(::DeleteFileW(Wide(path).c_str()));
    }
    {
        // Opened again to resume the download: the same sharing.
        platform::TFile target = platform::OpenFileForWritingDenyWrite(path);
        ASSERT_TRUE(target.IsOpen());
        ASSERT_TRUE(target.Truncate(1));
        const HANDLE reader = OpenAsOthersDo(path, GENERIC_READ);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        ::CloseHandle(reader);
        EXPECT_EQ(OpenAsOthersDo(path, GENERIC_WRITE), INVALID_HANDLE_VALUE);
        EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(::DeleteFileW(Wide(path).c_str()));
        EXPECT_EQ(target.Size(), 1);
    }
    {
        // The cobranding reader cannot open a file that someone is writing...
        const HANDLE writer = OpenAsOthersDo(path, GENERIC_WRITE);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        std::string error;
        EXPECT_FALSE(platform::OpenFileDenyWrite(path, &error).IsOpen());
        EXPECT_EQ(platform::LastErrorCode(), ERROR_SHARING_VIOLATION);
        EXPECT_FALSE(error.empty());
        ::CloseHandle(writer);
    }
    {
        // ...and keeps writers out while it reads.
        platform::TFile file = platform::OpenFileDenyWrite(path);
        ASSERT_TRUE(file.IsOpen());
        EXPECT_EQ(OpenAsOthersDo(path, GENERIC_WRITE), INVALID_HANDLE_VALUE);
        const HANDLE reader = OpenAsOthersDo(path, GENERIC_READ);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        ::CloseHandle(reader);
    }
    // The reader's real use: the running program's own file.
    platform::TFile own = platform::OpenFileDenyWrite(platform::OwnExecutablePath());
    ASSERT_TRUE(own.IsOpen());
    EXPECT_GT(own.Size(), 0);
}

TEST(Win32Files, OwnExecutablePathAndTheLibraryTest) {
    const std::string path = platform::OwnExecutablePath();
    // Ties the test to the name of its executable: a renamed build target has to be renamed here
    // too.
    EXPECT_EQ(fs::path(path).filename(), "platform_wintest.exe");
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_EQ(platform::PathDelimiter(), '\\');
    EXPECT_FALSE(platform::IsRunningInLibrary());

    // The answer depends on the module that the platform code is linked into, so the true case can
    // be asked only from inside a DLL. The fixture exports a function that passes the answer on.
    const HMODULE library = ::LoadLibraryW(Wide(Fixture("fixture_library.dll")).c_str());
    ASSERT_NE(library, nullptr);
    // The step through void* avoids the compiler's warning about casting between unlike function
    // types. The pointer is valid until FreeLibrary and must not be called after it.
    const auto inLibrary = reinterpret_cast<int (*)()>(
        reinterpret_cast<void*>(::GetProcAddress(library, "FixtureIsRunningInLibrary")));
    ASSERT_NE(inLibrary, nullptr);
    EXPECT_EQ(inLibrary(), 1);
    ::FreeLibrary(library);
}

// ---- Processes ----------------------------------------------------------------------------------------

TEST(Win32Process, RunAndWaitReportsTheWholeExitCode) {
    // The last code has its top bit set and uses all four bytes. Cut to 8 bits it would come back
    // as 5, and read as a signed number it would be negative. The program gets it in decimal, as
    // 3221225477.
    for (const uint32_t expected : {0u, 3u, 0xC0000005u}) {
        // None of the expected codes is 77, so a call that succeeds without storing the code
        // cannot pass.
        uint32_t code = 77;
        std::string error;
        ASSERT_TRUE(platform::RunAndWait(
            Quoted(Fixture("fixture_program64.exe")) + " exit " + std::to_string(expected), &code, &error))
            << error;
        EXPECT_EQ(code, expected);
    }
}

TEST(Win32Process, RunAndWaitHandsTheCommandLineToTheProgramUnchanged) {
    TTempDir dir;
    // The arguments after the output file are chosen to go wrong if a shell or a second round of
    // quoting came between. In the last one, three backslashes stand before a quote: the first two
    // give one backslash and the third makes the quote literal, so e\\\"f arrives as e\"f.
    const std::string line = Quoted(Fixture("fixture_program64.exe")) + " args " + Quoted(dir.File("out")) +
                             R"( "a b" "c\"d" ;x %PATH% ^& &y |z "" e\\\"f)";
    uint32_t code = 1;
    std::string error;
    ASSERT_TRUE(platform::RunAndWait(line, &code, &error)) << error;
    EXPECT_EQ(code, 0u);
    // No shell between: no variable expansion, no pipes, no escapes; the program splits as we do.
    EXPECT_EQ(dir.ReadFile("out"), R"([a b][c"d][;x][%PATH%][^&][&y][|z][][e\"f])");
    // The first three parts are the program, the word "args" and the output file. What follows
    // must equal the list that the program wrote from its own arguments.
    const auto split = platform::SplitCommandLine(line);
    EXPECT_EQ(Join(std::vector<std::string>(split.begin() + 3, split.end())), dir.ReadFile("out"));
}

TEST(Win32Process, RunAndWaitOfWhatCannotStartFailsWithTheSystemsText) {
    TTempDir dir;
    // The name ends in .exe but the content is text, as when a server's error page was saved in
    // place of a program. The file is found, and the start fails on its format.
    dir.WriteFile("text.exe", "error|This is a server's page, not a program\r\n");
    struct TCase {
        std::string Line;
        DWORD Error;
    };
    // Three ways to fail before any process exists: no such file, a file that is no program, and
    // an empty command line. Each must come through with the system's own code.
    const TCase cases[] = {
        {Quoted(dir.File("no such program.exe")) + " /VERYSILENT", ERROR_FILE_NOT_FOUND},
        {Quoted(dir.File("text.exe")), ERROR_BAD_EXE_FORMAT},
        {"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        uint32_t code = 77;
        std::string error;
        EXPECT_FALSE(platform::RunAndWait(c.Line, &code, &error));
        // No program ran, so there is no exit code and the caller's variable must keep its value.
        EXPECT_EQ(code, 77u);
        EXPECT_EQ(error, platform::SystemErrorMessage(int(c.Error)));
        // Emptied so that the text compared below comes from RunDetached and is not left over from
        // RunAndWait.
        error.clear();
        EXPECT_FALSE(platform::RunDetached(c.Line, &error));
        EXPECT_EQ(error, platform::SystemErrorMessage(int(c.Error)));
    }
}

TEST(Win32Process, RunDetachedReturnsAtOnceAndTheProgramRuns) {
    TTempDir dir;
    std::string error;
    // The program waits for a file that the test writes only after RunDetached has returned.
    ASSERT_TRUE(platform::RunDetached(Quoted(Fixture("fixture_program64.exe")) + " wait " +
                                          Quoted(dir.File("go")) + " " + Quoted(dir.File("done")),
                                      &error))
        << error;
    // Written only now, so a RunDetached that waited for the program's end would have kept the
    // program waiting for a file that this line creates.
    dir.WriteFile("go", "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A missing file reads as an empty text, so polling may begin before the program has written
    // anything. Comparing the content, not the existence, also passes over the moment when the
    // file is made but still empty.
    while (dir.ReadFile("done") != "ok" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(dir.ReadFile("done"), "ok");
}

TEST(Win32Process, MakeExecutableNeedsOnlyTheFile) {
    TTempDir dir;
    dir.WriteFile("setup.exe", "");
    // An empty file is enough, because the content is not looked at; the existence of the file is
    // what decides.
    EXPECT_TRUE(platform::MakeExecutable(dir.File("setup.exe")));
    EXPECT_FALSE(platform::MakeExecutable(dir.File("missing.exe")));
}

TEST(Win32Process, TerminateCurrentProcessEndsWithoutExitHandlersOrDestructors) {
    TTempDir dir;
    const std::string program = Quoted(Fixture("fixture_program64.exe"));
    uint32_t code = 0;
    std::string error;
    // The control run: an ordinary exit leaves the marker file. Without this proof, the missing
    // marker after "terminate" could also mean that the marker does not work at all.
    ASSERT_TRUE(platform::RunAndWait(program + " exit 42 " + Quoted(dir.File("normal")), &code, &error))
        << error;
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(dir.ReadFile("normal"), "ran"); // the marker works when the program ends normally

    ASSERT_TRUE(
        platform::RunAndWait(program + " terminate 43 " + Quoted(dir.File("terminated")), &code, &error))
        << error;
    EXPECT_EQ(code, 43u);
    // Asks for the file itself, because ReadFile gives an empty text both for a missing and for an
    // empty file.
    EXPECT_FALSE(fs::exists(dir.Path() / "terminated"));
}

// ---- Machine-wide registry ----------------------------------------------------------------------------

namespace {

// Inno Setup names a product's uninstall key after its application id followed by "_is1". The id
// belongs to these tests alone, so cleaning up does not touch an installed product.
const std::string TestId = "{7A0C3E55-0B8D-4E29-9C61-5D2F4B8A1E07}_is1";
const std::string Uninstall64 = R"(SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\)" + TestId;
// The 32-bit registration is addressed by its real place in the 64-bit view, not by asking for the
// 32-bit view.
const std::string Uninstall32 =
    R"(SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\)" + TestId;
const std::string TestRoot = R"(SOFTWARE\Vornhal Platform Tests)";

// The result is ignored because the key is often absent, as before a first run. RegDeleteKeyExW
// removes a key only when it has no subkeys, which holds for the uninstall keys written here. The
// 64-bit view makes the given path count literally, whatever the bitness of the test program.
void DeleteKey(const std::string& AKey, REGSAM AView = KEY_WOW64_64KEY) {
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Wide(AKey).c_str(), AView, 0);
}

// Removes the keys that the registry tests write, before and after each test.
class Win32Registry : public testing::Test {
protected:
    // Cleaning before the test as well removes what a crashed or aborted earlier run left behind;
    // otherwise the checks that a key is absent would fail.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        DeleteKey(Uninstall64);
        DeleteKey(Uninstall32);
        HKEY software = nullptr;
        // RegDeleteTreeW takes no view flag of its own, so the parent is opened in the 64-bit view
        // first. The tree call is needed because the tests create a subkey below their root. The
        // access asked for needs an administrator.
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            &software) == ERROR_SUCCESS) {
            ::RegDeleteTreeW(software, L"Vornhal Platform Tests");
            ::RegCloseKey(software);
        }
    }
    // Stores a value of any type and exact byte size, including forms that WriteMachineText would
    // not produce, such as text without its terminating zero. A failed ASSERT here leaves this
    // helper only; the calling test goes on.
    static void SetRaw(const std::string& AKey, const wchar_t* AName, DWORD AType, const void* AData,
                       DWORD ASize) {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(AKey).c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ::RegSetValueExW(key, AName, 0, AType, static_cast<const BYTE*>(AData), ASize);
        ::RegCloseKey(key);
    }
};

} // namespace

TEST_F(Win32Registry, BothUninstallKeysAreSeenAsA64BitProcessSeesThem) {
    ASSERT_TRUE(
        platform::WriteMachineText(Uninstall32, "Inno Setup: App Path", R"(C:\Program Files (x86)\Tessaly)"));
    EXPECT_TRUE(platform::MachineKeyExists(Uninstall32));
    // Only the 32-bit key has been written so far. Finding the 64-bit one would mean that the two
    // paths are mixed up or redirected into each other.
    EXPECT_FALSE(platform::MachineKeyExists(Uninstall64));
    EXPECT_EQ(platform::ReadMachineText(Uninstall32, "Inno Setup: App Path"),
              R"(C:\Program Files (x86)\Tessaly)");

    // The WOW6432Node path is the 32-bit view: where a 32-bit setup program writes its plain path.
    HKEY key = nullptr;
    // Opens the plain path, without WOW6432Node, in the 32-bit view. The system redirects that to
    // the key written above, which proves that both spellings name one key.
    ASSERT_EQ(
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(Uninstall64).c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key),
        ERROR_SUCCESS);
    ::RegCloseKey(key);

    ASSERT_TRUE(
        platform::WriteMachineText(Uninstall64, "Inno Setup: App Path", R"(C:\Program Files\Tessaly)"));
    EXPECT_EQ(platform::ReadMachineText(Uninstall64, "Inno Setup: App Path"), R"(C:\Program Files\Tessaly)");
    // Read once more after the 64-bit value was written, to show that the second write did not
    // replace the first.
    EXPECT_EQ(platform::ReadMachineText(Uninstall32, "Inno Setup: App Path"),
              R"(C:\Program Files (x86)\Tessaly)");
}

TEST_F(Win32Registry, TextValuesRoundTripAndOtherKindsAreNotText) {
    const std::string key = TestRoot + R"(\Product)";
    EXPECT_FALSE(platform::MachineKeyExists(key));
    // A missing value is nullopt, while a stored empty text is an empty string, as tested below.
    // Callers can tell the two apart.
    EXPECT_EQ(platform::ReadMachineText(key, "Path"), std::nullopt);
    // UTF-8 sequences of two, three and four bytes. The last character lies outside the basic
    // plane and needs two UTF-16 units in the registry, so a conversion that handles units one by
    // one would damage it.
    const std::string unicode = "C:\\Programme\\Tessaly \xC3\x84\xE2\x82\xAC \xF0\x9F\x98\x80";
    ASSERT_TRUE(platform::WriteMachineText(key, "Path", unicode));
    EXPECT_EQ(platform::ReadMachineText(key, "Path"), unicode);
    // A shorter text over a longer one: if an old length or old characters were kept, the rest of
    // the former path would show.
    ASSERT_TRUE(platform::WriteMachineText(key, "Path", "short"));
    EXPECT_EQ(platform::ReadMachineText(key, "Path"), "short");
    ASSERT_TRUE(platform::WriteMachineText(key, "Empty", ""));
    EXPECT_EQ(platform::ReadMachineText(key, "Empty"), "");
    // Longer than a small fixed buffer would hold, so the reader has to fetch the value in its
    // real size.
    const std::string longText(5000, 'x');
    ASSERT_TRUE(platform::WriteMachineText(key, "Long", longText));
    EXPECT_EQ(platform::ReadMachineText(key, "Long"), longText);
    // A leading, a doubled and a trailing separator are tolerated and lead to the same key.
    EXPECT_TRUE(platform::MachineKeyExists(R"(\)" + TestRoot + R"(\\Product\)"));

    // Three characters, six bytes, with no zero at the end. The registry stores them as given, so
    // the reader must neither run past the end nor take off the last character in the belief that
    // it is a terminator.
    const wchar_t unterminated[] = {L'a', L'b', L'c'};
    SetRaw(key, L"Unterminated", REG_SZ, unterminated, sizeof unterminated);
    EXPECT_EQ(platform::ReadMachineText(key, "Unterminated"), "abc");
    const wchar_t expand[] = L"%ProgramFiles%\\Tessaly";
    // The type marks text with variables in it. It counts as text, but the variable must come back
    // unexpanded.
    SetRaw(key, L"Expand", REG_EXPAND_SZ, expand, sizeof expand);
    EXPECT_EQ(platform::ReadMachineText(key, "Expand"), "%ProgramFiles%\\Tessaly");
    const DWORD number = 7;
    SetRaw(key, L"Number", REG_DWORD, &number, sizeof number);
    // The value exists but is a number, so it is reported like a missing text and not converted.
    EXPECT_EQ(platform::ReadMachineText(key, "Number"), std::nullopt);
    EXPECT_EQ(platform::ReadMachineText(key, "Missing"), std::nullopt);
    // A subkey is not a value.
    EXPECT_EQ(platform::ReadMachineText(TestRoot, "Product"), std::nullopt);
}

TEST_F(Win32Registry, KeysAndNamesThatOtherSystemsRefuseAreRefusedHereToo) {
    ASSERT_TRUE(platform::WriteMachineText(TestRoot, "Value", "x"));
    // An empty path, separators alone, dot parts and a zero byte inside the path. The explicit
    // length 2 keeps the zero byte in the string; cut there, the path would name the test's own
    // key, which exists and holds "Value".
    for (const std::string& key :
         {std::string(), std::string(R"(\\)"), std::string(".."), TestRoot + R"(\..)", TestRoot + R"(\.)",
          TestRoot + std::string("\0x", 2)}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(platform::MachineKeyExists(key));
        EXPECT_EQ(platform::ReadMachineText(key, "Value"), std::nullopt);
        EXPECT_FALSE(platform::WriteMachineText(key, "written", "x"));
    }
    // An empty name would address the key's default value on Windows. The last name has 7 bytes
    // with a zero after "Value"; cut at the zero, it would find the value written above.
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("Value\0x", 7)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::ReadMachineText(TestRoot, name), std::nullopt);
        EXPECT_FALSE(platform::WriteMachineText(TestRoot, name, "x"));
    }
    EXPECT_FALSE(platform::WriteMachineText(TestRoot, "Value", std::string("a\0b", 3)));
    // The refused write must leave the old content whole: neither "a" nor an empty text may have
    // replaced it.
    EXPECT_EQ(platform::ReadMachineText(TestRoot, "Value"), "x");
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(TestRoot).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key),
        ERROR_SUCCESS);
    // The start value 99 keeps a failed query from looking like a right answer. The counts then
    // show that none of the refused writes left a key or a value: no subkeys, and "Value" alone.
    DWORD subkeys = 99, values = 99;
    ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                       nullptr, nullptr);
    ::RegCloseKey(key);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 1u);
}

// ---- Programs and versions ----------------------------------------------------------------------------

TEST(Win32Programs, IsStartableProgramAccepts32And64BitProgramsOnly) {
    TTempDir dir;
    dir.WriteFile("text.exe", "error|Unable to find the file\r\n");
    dir.WriteFile("empty.exe", "");
    // Carries the right first two bytes and is longer than the 64-byte DOS header, but the
    // header's offset to the PE header is zero and no PE signature follows. The two letters alone
    // must not be enough.
    dir.WriteFile("mz.exe", "MZ" + std::string(200, '\0'));
    std::string program;
    {
        std::ifstream in(Fixture("fixture_program64.exe"), std::ios::binary);
        // Read in a block of its own so that the file is closed again before the checks open it.
        program.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A download cut short: the headers are whole, the sections are not.
    dir.WriteFile("partial.exe", program.substr(0, 2048));

    // The DLL is an intact image of the same format and is refused because it cannot be started by
    // itself. The prefixed path must give the same answer as the plain one.
    const std::pair<std::string, bool> cases[] = {
        {Fixture("fixture_program64.exe"), true},
        {Fixture("fixture_program32.exe"), true},
        {LongPrefix + Fixture("fixture_program32.exe"), true},
        {platform::OwnExecutablePath(), true},
        {Fixture("fixture_library.dll"), false},
        {dir.File("text.exe"), false},
        {dir.File("empty.exe"), false},
        {dir.File("mz.exe"), false},
        {dir.File("partial.exe"), false},
        {dir.File("missing.exe"), false},
        {dir.Path().string(), false},
    };
    for (const auto& [path, expected] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::IsStartableProgram(path), expected);
    }
}

TEST(Win32Versions, ReadFixedFileVersionReadsTheVersionResource) {
    TTempDir dir;
    // A fixed block in a file's data is not a version resource.
    dir.WriteFile("block.bin", std::string("\xBD\x04\xEF\xFE\x00\x00\x01\x00\x01\x00\x03\x00", 12) +
                                   std::string(40, '\0'));
    struct TCase {
        std::string Path;
        // nullopt stands for files in which no usable version may be found.
        std::optional<std::pair<uint32_t, uint32_t>> Version;
    };
    const uint32_t projectMS = uint32_t(TESSALY_VERSION_MAJOR) << 16 | TESSALY_VERSION_MINOR;
    const uint32_t projectLS = uint32_t(TESSALY_VERSION_RELEASE) << 16 | TESSALY_VERSION_BUILD;
    const TCase cases[] = {
        {Fixture("fixture_program64.exe"), std::pair(0x00030001u, 0x00020007u)},
        {LongPrefix + Fixture("fixture_program64.exe"), std::pair(0x00030001u, 0x00020007u)},
        {Fixture("fixture_program32.exe"), std::pair(0x00020004u, 0x00000009u)},
        {Fixture("tessaly-mini-installer.exe"), std::pair(projectMS, projectLS)},
        // Its fixed block holds a whole file version but is shorter than the 52 bytes of the structure.
        {Fixture("fixture_library.dll"), std::nullopt},
        {platform::OwnExecutablePath(), std::nullopt},
        {dir.File("block.bin"), std::nullopt},
        {dir.File("missing.exe"), std::nullopt},
        {dir.Path().string(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const auto version = platform::ReadFixedFileVersion(c.Path);
        // An ASSERT, because the comparison below reads both versions and must run only when both
        // are there.
        ASSERT_EQ(version.has_value(), c.Version.has_value());
        if (version) {
            EXPECT_EQ(version->FileVersionMS, c.Version->first);
            EXPECT_EQ(version->FileVersionLS, c.Version->second);
        }
    }
}

TEST(Win32Versions, ReadFileProductNameReadsTheVersionResourcesName) {
    TTempDir dir;
    dir.WriteFile("text.txt", "ProductName Tessaly");
    const struct {
        std::string Path;
        std::optional<std::string> Name;
    } cases[] = {
        // Listed under its translation; the fixture lists none, and U.S. English in Unicode is read.
        {Fixture("tessaly-mini-installer.exe"), "Tessaly"},
        {Fixture("fixture_program64.exe"), "Vornhal Fixture Tools"},
        {LongPrefix + Fixture("fixture_program64.exe"), "Vornhal Fixture Tools"},
        // A version block without strings.
        {Fixture("fixture_program32.exe"), std::nullopt},
        {platform::OwnExecutablePath(), std::nullopt},
        {dir.File("text.txt"), std::nullopt},
        {dir.File("missing.exe"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        EXPECT_EQ(platform::ReadFileProductName(c.Path), c.Name);
    }
}

// ---- Shell, windows, debugger output ------------------------------------------------------------------

TEST(Win32Shell, ShellOpenRefusesProgramsFilesAndShellFolders) {
    // Opening a real address would start a browser; the refusals are what is checked here.
    for (const char* target : {"file:///C:/Windows/win.ini", R"(C:\Windows\System32\cmd.exe)", "cmd.exe",
                               "\\\\server\\share\\setup.exe", "shell:startup"}) {
        SCOPED_TRACE(target);
        // The shell itself would open targets of these kinds, so the refusal has to come from the
        // platform function before the shell is asked.
        EXPECT_FALSE(platform::ShellOpen(target));
    }
}

TEST(Win32Shell, PostWindowMessageReachesTheWindow) {
    // A message-only window is not shown and needs no desktop, but it takes posted messages. It
    // belongs to this thread, so its messages can be read here directly.
    const HWND window =
        ::CreateWindowExW(0, L"STATIC", L"product", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const auto handle = uint64_t(reinterpret_cast<uintptr_t>(window));
    EXPECT_TRUE(platform::PostWindowMessage(handle, 1221, 0, 0));
    // The negative last argument shows that the sign survives the conversion to the window
    // system's type.
    EXPECT_TRUE(platform::PostWindowMessage(handle, 16, 7, -1));
    MSG message{};
    // Takes the messages in the order of posting and does not dispatch them, so the STATIC window
    // class does not act on them and the window lives until it is destroyed below.
    ASSERT_TRUE(::PeekMessageW(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, 1221u);
    EXPECT_EQ(message.wParam, 0u);
    ASSERT_TRUE(::PeekMessageW(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, 16u);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, -1);
    ::DestroyWindow(window);

    EXPECT_FALSE(platform::PostWindowMessage(handle, 1221, 0, 0)); // the window is gone
    // For a null window, PostMessageW would post to the calling thread itself and report success.
    // Handle 0 therefore needs a refusal of its own, and the next line looks for such a stray
    // message.
    EXPECT_FALSE(platform::PostWindowMessage(0, 1221, 0, 0));
    EXPECT_FALSE(::PeekMessageW(&message, nullptr, 1221, 1221, PM_REMOVE)); // nothing reached this thread
}

namespace {

// Global because a vectored handler is given no pointer of the caller's. The tests that use it
// must empty it first.
std::vector<std::wstring> DebugLines;

// OutputDebugStringW raises an exception that a debugger takes; without one the system handles it
// itself, after a vectored handler has seen it. Windows 10 raises the wide form, older systems and Wine
// the ANSI one.
LONG CALLBACK CatchDebugOutput(EXCEPTION_POINTERS* AInfo) {
    const EXCEPTION_RECORD& record = *AInfo->ExceptionRecord;
    // The second parameter points to the text, so the count is checked before it is read. In the
    // wide form it points to UTF-16 characters.
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C && record.NumberParameters >= 2)
        DebugLines.emplace_back(reinterpret_cast<const wchar_t*>(record.ExceptionInformation[1]));
    else if (record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2) {
        // The ANSI form is widened byte by byte, which is right for the ASCII texts of this test.
        const std::string text(reinterpret_cast<const char*>(record.ExceptionInformation[1]));
        DebugLines.emplace_back(text.begin(), text.end());
    }
    // The handler only watches. Letting the search go on leaves the exception to the system, which
    // completes the call as usual.
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

TEST(Win32Shell, OutputDebugTextGoesToTheDebuggerOutput) {
    DebugLines.clear();
    // The 1 places the handler in front of others, so that it sees the exception before another
    // handler can end the search.
    void* handler = ::AddVectoredExceptionHandler(1, CatchDebugOutput);
    platform::OutputDebugText("TDownloader.StartDownload: first line");
    platform::OutputDebugText("");
    ::RemoveVectoredExceptionHandler(handler);
    // Windows 10 may report a line in both forms; the order is what counts.
    DebugLines.erase(std::unique(DebugLines.begin(), DebugLines.end()), DebugLines.end());
    // An empty text must still arrive as a line of its own, after the first one.
    EXPECT_EQ(DebugLines, (std::vector<std::wstring>{L"TDownloader.StartDownload: first line", L""}));
}

// ---- System facts -------------------------------------------------------------------------------------

TEST(Win32System, OSVersionIsTheRealVersionNotTheShimmedOne) {
    const platform::TOSVersion version = platform::OSVersion();
    EXPECT_EQ(version.Name, "Windows");
    EXPECT_GE(version.Major, 6);
    EXPECT_GT(version.Build, 0);
    SYSTEM_INFO system{};
    ::GetNativeSystemInfo(&system);
    // GetNativeSystemInfo reports the real processor even to a 32-bit process on 64-bit Windows,
    // where GetSystemInfo would report a 32-bit one.
    EXPECT_EQ(version.NativeX64, system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64);

    // This test program has no manifest, so GetVersionExW tells it at most Windows 8 (6.2). The
    // program's manifest declares Windows 10, so under it GetVersionExW tells the truth.
    OSVERSIONINFOW shimmed{};
    // The call fails unless the structure's size is filled in first.
    shimmed.dwOSVersionInfoSize = sizeof shimmed;
    ASSERT_TRUE(::GetVersionExW(&shimmed));
    // Pairs compare the major number first: (10, 0) is above (6, 2). Comparing the minor numbers
    // separately would wrongly fail, because 0 is less than 2.
    EXPECT_GE(std::pair(version.Major, version.Minor),
              std::pair(int(shimmed.dwMajorVersion), int(shimmed.dwMinorVersion)));
    TTempDir dir;
    uint32_t code = 1;
    std::string error;
    // Asks the program itself, whose manifest declares Windows 10, to write the version it sees.
    // The platform function must name the same one here, in a process without a manifest, for
    // example "10.0".
    ASSERT_TRUE(platform::RunAndWait(Quoted(Fixture("tessaly-mini-installer.exe")) + " version " +
                                         Quoted(dir.File("version")),
                                     &code, &error))
        << error;
    EXPECT_EQ(dir.ReadFile("version"), std::to_string(version.Major) + "." + std::to_string(version.Minor));
}

TEST(Win32System, UserLocaleTagIsTheUsersDefaultLocaleName) {
    const std::string tag = platform::UserLocaleTag();
    ASSERT_GE(tag.size(), 2u);
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(tag[0]))) << tag;
    // Finding no other character means that the tag has only ASCII letters, digits and hyphens, as
    // in "de-DE". That also makes the widening in the comparison below correct.
    EXPECT_EQ(tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
              std::string::npos)
        << tag;
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    ASSERT_GT(::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SNAME, name, LOCALE_NAME_MAX_LENGTH), 0);
    EXPECT_EQ(Wide(tag), name);
}

TEST(Win32System, UserPreferredUILanguagesAreTheUsersUILanguageList) {
    const std::vector<std::string> languages = platform::UserPreferredUILanguages();
    ASSERT_FALSE(languages.empty());
    ASSERT_LE(languages.size(), platform::MaxPreferredUILanguages);
    for (const std::string& name : languages) {
        EXPECT_GE(name.size(), 2u) << name;
        EXPECT_LE(name.size(), platform::MaxUILanguageNameLength) << name;
    }
    ULONG count = 0;
    wchar_t names[512] = {};
    ULONG length = 512;
    ASSERT_TRUE(::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names, &length));
    EXPECT_EQ(Wide(languages.front()), names);
}

TEST(Win32System, MachineIdIsTheMachineGuid) {
    const std::string id = platform::MachineId();
    // A GUID in text form has 32 hex digits and 4 hyphens in groups of 8, 4, 4, 4 and 12, which
    // puts the hyphens at 8, 13, 18 and 23. The length is asserted first because the loop's
    // positions depend on it.
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t i = 0; i < id.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(id[i], '-');
        else
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(id[i])));
    }
    // A second call must give the same id, since it identifies the machine and not the call.
    EXPECT_EQ(platform::MachineId(), id);
}

// ---- System proxy -------------------------------------------------------------------------------------

namespace {

const wchar_t* const ConnectionsKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Internet settings of the user as the settings dialog stores them: the DefaultConnectionSettings block.
class Win32Proxy : public testing::Test {
protected:
    // Bits that can be combined. The server and the script address may be stored in the block
    // while their bit is off, and then they must not be used.
    enum : DWORD { Direct = 1, Proxy = 2, AutoConfigUrl = 4, AutoDetect = 8 };

    // Saves the user's own connection settings before a test replaces them. The key stays open in
    // FKey for Settings and TearDown. The first query, without a buffer, gives the size; the
    // second reads the bytes.
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, ConnectionsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    &key, nullptr),
                  ERROR_SUCCESS);
        FKey = key;
        DWORD size = 0;
        if (::RegQueryValueExW(FKey, L"DefaultConnectionSettings", nullptr, nullptr, nullptr, &size) ==
            ERROR_SUCCESS) {
            FSaved.resize(size);
            ::RegQueryValueExW(FKey, L"DefaultConnectionSettings", nullptr, nullptr, FSaved.data(), &size);
            // Remembers that there was a value at all, because an empty saved block would not tell
            // an absent value from an empty one.
            FHadValue = true;
        }
    }
    // Puts the saved block back, or deletes the value if there was none before, so that the user's
    // settings end as they began.
    void TearDown() override {
        if (FHadValue)
            ::RegSetValueExW(FKey, L"DefaultConnectionSettings", 0, REG_BINARY, FSaved.data(),
                             DWORD(FSaved.size()));
        else
            ::RegDeleteValueW(FKey, L"DefaultConnectionSettings");
        ::RegCloseKey(FKey);
    }
    // Builds the whole block and replaces the stored one. The order is fixed: version, counter,
    // flags, then server, bypass list and script address. With three empty texts the block has 6
    // numbers of 4 bytes and 32 more bytes, 56 in all.
    void Settings(DWORD AFlags, const std::string& AProxy, const std::string& ABypass,
                  const std::string& AScript = {}) {
        std::vector<BYTE> block;
        // Appends the lowest byte first: 3128, which is 0x0C38, becomes 38 0C 00 00.
        const auto number = [&](DWORD AValue) {
            for (int i = 0; i < 4; ++i)
                block.push_back(BYTE(AValue >> (8 * i)));
        };
        // A text is stored as its length and its bytes, with no terminating zero; an empty one is
        // just the number 0.
        const auto text = [&](const std::string& AText) {
            number(DWORD(AText.size()));
            block.insert(block.end(), AText.begin(), AText.end());
        };
        number(0x46); // the block's version
        number(1);    // its change counter
        number(AFlags);
        text(AProxy);
        text(ABypass);
        text(AScript);
        // Growing the vector fills the 32 further bytes with zeros.
        block.resize(block.size() + 32);
        ASSERT_EQ(::RegSetValueExW(FKey, L"DefaultConnectionSettings", 0, REG_BINARY, block.data(),
                                   DWORD(block.size())),
                  ERROR_SUCCESS);
    }

private:
    HKEY FKey = nullptr;
    std::vector<BYTE> FSaved;
    bool FHadValue = false;
};

} // namespace

TEST_F(Win32Proxy, AFixedServerIsUsedPerSchemeOutsideTheBypassList) {
    // One server for each protocol, and a bypass list with its four kinds of entry: names without
    // a dot, a host pattern, an address pattern, and a host with a port.
    Settings(Direct | Proxy, "http=127.0.0.1:3128;https=127.0.0.1:3129;socks=127.0.0.1:1080",
             "<local>;*.internal.example;10.1.*;server.example:8080");
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.example.com/setup.exe", "http://127.0.0.1:3128"},
        {"https://www.example.com/action_processor.php?action=x", "http://127.0.0.1:3129"},
        {"HTTPS://WWW.EXAMPLE.COM/", "http://127.0.0.1:3129"},
        {"http://intranet/", ""},
        {"https://a.internal.example/x", ""},
        {"https://A.Internal.Example/x", ""},
        {"https://internal.example/x", "http://127.0.0.1:3129"},
        {"http://10.1.2.3/", ""},
        {"http://10.2.2.3/", "http://127.0.0.1:3128"},
        {"http://server.example:8080/", ""},
        {"http://server.example/", "http://127.0.0.1:3128"},
        {"ftp://www.example.com/", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto& [url, proxy] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(platform::SystemProxyFor(url), proxy);
    }
}

TEST_F(Win32Proxy, ListsWithOneServerForAllOrOnlySocks) {
    struct TCase {
        const char* List;
        const char* Http;
        const char* Https;
    };
    const TCase cases[] = {
        {"proxy.example:8080", "http://proxy.example:8080", "http://proxy.example:8080"},
        {"http://proxy.example:8080", "http://proxy.example:8080", "http://proxy.example:8080"},
        {"socks=socks.example:1080", "socks4://socks.example:1080", "socks4://socks.example:1080"},
        {"https=secure.example:443", "", "http://secure.example:443"},
        {"ftp=ftp.example:21", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.List);
        // Each row replaces the stored settings, so the expectations hold only if SystemProxyFor
        // takes notice of changed settings between calls.
        Settings(Direct | Proxy, c.List, "");
        EXPECT_EQ(platform::SystemProxyFor("http://www.example.com/"), c.Http);
        EXPECT_EQ(platform::SystemProxyFor("https://www.example.com/"), c.Https);
    }
}

TEST_F(Win32Proxy, ADirectConnectionOrAServerThatIsSwitchedOffGivesNone) {
    Settings(Direct, "", "");
    EXPECT_EQ(platform::SystemProxyFor("http://www.example.com/"), "");
    // The server stays stored while the box "Use a proxy server" is unticked.
    Settings(Direct, "proxy.example:8080", "");
    EXPECT_EQ(platform::SystemProxyFor("http://www.example.com/"), "");
}

namespace {

// Serves one proxy configuration script on 127.0.0.1 to every request, until destroyed. A held server
// takes requests and answers none until Release().
class TScriptServer {
public:
    // The address has port 0, so the system picks a free port, and getsockname reads back which
    // one. The thread starts last because it uses the listening socket at once. It keeps a pointer
    // to this object, which therefore must stay where it is.
    explicit TScriptServer(std::string AScript, bool AHeld = false)
        : FScript(std::move(AScript)), FHeld(AHeld) {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
        FListener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        ::bind(FListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(FListener, 4);
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &size);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // The order matters. Release wakes the thread if it is holding a request back, closing the
    // listener makes its accept fail, and only then can the join return. Winsock is shut down
    // after the thread has made its last socket call.
    ~TScriptServer() {
        Release();
        ::closesocket(FListener); // ends accept
        FThread.join();
        ::WSACleanup();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/proxy.pac"; }
    // Lets the held request and later ones be answered; there is no way back to holding. It
    // changes the flag under the lock, so the serving thread cannot miss the change between its
    // check and its wait.
    void Release() {
        std::lock_guard lock(FLock);
        FHeld = false;
        FChanged.notify_all();
    }
    // Returns false if fewer requests have arrived after 20 seconds, so a lookup that never
    // reaches the server fails the test and does not hang it.
    bool WaitForRequests(int ACount) const {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::seconds(20), [&] { return FRequests >= ACount; });
    }

private:
    // Handles one connection after another until accept fails, which is how the destructor ends
    // it. While one request is held, later clients wait in the listen queue.
    void Serve() {
        for (;;) {
            const SOCKET client = ::accept(FListener, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return;
            std::string request;
            char buffer[4096];
            int n;
            // A request may arrive in pieces, so reading goes on until the blank line that ends
            // its headers, or until the client closes or an error occurs. The path is not looked
            // at; each request gets the script.
            while (request.find("\r\n\r\n") == std::string::npos &&
                   (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, size_t(n));
            {
                // Counts the request before holding it back, so that a test can learn that a
                // lookup has reached the server while its answer is still outstanding. The wait
                // gives up the lock, which Release and WaitForRequests need.
                std::unique_lock lock(FLock);
                ++FRequests;
                FChanged.notify_all();
                FChanged.wait(lock, [&] { return !FHeld; });
            }
            // The length and "Connection: close" tell the client exactly where the script ends,
            // since this server closes after one reply.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                                      "Content-Length: " +
                                      std::to_string(FScript.size()) + "\r\nConnection: close\r\n\r\n" +
                                      FScript;
            ::send(client, reply.data(), int(reply.size()), 0);
            ::shutdown(client, SD_SEND);
            ::closesocket(client);
        }
    }

    std::string FScript;
    // Guards FHeld and FRequests, which the serving thread and the tests share. It is mutable,
    // like the condition, because WaitForRequests is const.
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    bool FHeld;
    int FRequests = 0;
    SOCKET FListener = INVALID_SOCKET;
    int FPort = 0;
    std::thread FThread;
};

} // namespace

TEST_F(Win32Proxy, AConfigurationScriptDecidesBeforeTheFixedServer) {
    TScriptServer server(R"(function FindProxyForURL(url, host) {
        if (shExpMatch(host, "*.direct.example")) return "DIRECT";
        return "PROXY pac-proxy.example:3130; DIRECT";
    })");
    // Script and fixed server are both switched on, so the answers below show which of them comes
    // first.
    Settings(Direct | Proxy | AutoConfigUrl, "fixed.example:8080", "", server.Url());
    // The script returns a list, "PROXY ...; DIRECT", and its first entry becomes the answer.
    EXPECT_EQ(platform::SystemProxyFor("http://www.example.com/"), "http://pac-proxy.example:3130");
    EXPECT_EQ(platform::SystemProxyFor("https://www.example.com/"), "http://pac-proxy.example:3130");
    // DIRECT is a decision too: it gives no proxy and must not fall through to the fixed server.
    EXPECT_EQ(platform::SystemProxyFor("http://a.direct.example/"), "");

    // A script that cannot be fetched leaves the fixed server.
    Settings(Direct | Proxy | AutoConfigUrl, "fixed.example:8080", "", "http://127.0.0.1:1/missing.pac");
    // The first script has already answered for this host and protocol. Expecting the fixed server
    // here means that a kept answer must not be used once the settings name another script.
    EXPECT_EQ(platform::SystemProxyFor("http://www.example.com/"), "http://fixed.example:8080");
}

// A cancel must not wait for a script that does not come; the answer, when it comes, serves that host
// for the rest of the run.
TEST_F(Win32Proxy, AScriptLookupCanBeAbandonedAndItsAnswerIsKeptPerHost) {
    TScriptServer server(R"(function FindProxyForURL(url, host) {
        if (shExpMatch(host, "*.direct.example")) return "DIRECT";
        return "PROXY pac-proxy.example:3130; DIRECT";
    })",
                         true);
    Settings(Direct | Proxy | AutoConfigUrl, "fixed.example:8080", "", server.Url());
    // Atomic because this thread sets it while the lookup's thread reads it through the callback.
    std::atomic<bool> abandon{false};
    std::string answer = "none yet";
    std::thread caller([&] {
        answer = platform::SystemProxyFor("http://www.example.com/", [&] { return abandon.load(); });
    });
    // Makes sure that the lookup is really under way and held by the server. Without this wait the
    // caller might give up before it had asked for the script, and the test would prove less.
    ASSERT_TRUE(server.WaitForRequests(1));
    abandon = true;
    caller.join(); // while the server still holds the script
    // An abandoned lookup gives an empty text, the same as "no proxy", so the caller has to know
    // by itself that it gave up. Reading the variable is sound here because the join came first.
    EXPECT_EQ(answer, "");

    server.Release();
    // The abandoned lookup finishes on its own; the next call for that host waits for it.
    EXPECT_EQ(platform::SystemProxyFor("http://www.example.com/setup.exe"), "http://pac-proxy.example:3130");
    // From now on that host's answer comes at once, even to a caller who gives up at once; another host,
    // or another scheme, needs a lookup of its own.
    const auto givenUp = [] { return true; };
    EXPECT_EQ(platform::SystemProxyFor("http://WWW.EXAMPLE.COM/other", givenUp),
              "http://pac-proxy.example:3130");
    // The lookup is given up at once, so the empty text means "not known yet". For b.example
    // below, the next patient call gets the real answer, and from then on even an impatient one
    // does.
    EXPECT_EQ(platform::SystemProxyFor("https://www.example.com/", givenUp), "");
    EXPECT_EQ(platform::SystemProxyFor("http://b.example/", givenUp), "");
    EXPECT_EQ(platform::SystemProxyFor("http://b.example/"), "http://pac-proxy.example:3130");
    EXPECT_EQ(platform::SystemProxyFor("http://b.example/x", givenUp), "http://pac-proxy.example:3130");
}

// ---- The program's resources --------------------------------------------------------------------------

TEST(Win32Resources, TheProgramCarriesItsManifestIconAndVersionTexts) {
    const std::wstring path = Wide(Fixture("tessaly-mini-installer.exe"));
    // Mapped as data, the program runs none of its code and needs no elevation, although its
    // manifest asks for an administrator.
    const HMODULE module =
        ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(found, nullptr);
    // The size is passed explicitly because a resource is not terminated by a zero.
    const std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(module, found))),
                               ::SizeofResource(module, found));
    // The parts are searched as plain text, so another attribute order or spacing in the manifest
    // fails here even if the meaning stays the same.
    for (const char* part :
         {R"(level="requireAdministrator" uiAccess="false")", ">true/pm</dpiAware>",
          ">PerMonitorV2</dpiAwareness>", R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
          "{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
          "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
          "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(manifest.find(part), std::string::npos);
    }
    for (const int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        // The icon is found by its name and not by a number. It is loaded without sharing, so each
        // one belongs to the test and is destroyed afterwards.
        const HANDLE icon = ::LoadImageW(module, L"MAINICON", IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr);
        ::DestroyIcon(static_cast<HICON>(icon));
    }
    ::FreeLibrary(module);

    // The system reads the manifest as a whole: an activation context from it.
    ACTCTXW context{};
    context.cbSize = sizeof context;
    // The flag says that lpResourceName is filled in; without it the system would ignore that
    // field. A manifest with broken XML would pass the text search above but fail here.
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    const HANDLE activation = ::CreateActCtxW(&context);
    EXPECT_NE(activation, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (activation != INVALID_HANDLE_VALUE)
        ::ReleaseActCtx(activation);

    DWORD ignored = 0;
    // The size is 0 when the file has no version resource, which leaves the vector empty and stops
    // the test at the next line.
    std::vector<BYTE> block(::GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, DWORD(block.size()), block.data()));
    const std::string version =
        std::to_string(TESSALY_VERSION_MAJOR) + "." + std::to_string(TESSALY_VERSION_MINOR) + "." +
        std::to_string(TESSALY_VERSION_RELEASE) + "." + std::to_string(TESSALY_VERSION_BUILD);
    const std::pair<const wchar_t*, std::string> texts[] = {
        {L"ProductVersion", version},
        {L"FileVersion", version},
        {L"CompanyName", "Vornhal"},
        {L"OriginalFilename", "tessaly-mini-installer.exe"},
    };
    for (const auto& [name, expected] : texts) {
        SCOPED_TRACE(expected);
        wchar_t* value = nullptr;
        UINT length = 0;
        // The eight hex digits in the path are the language 0409 and the code page 04B0. Texts
        // stored under another pair would not be found. The result points into the block and is
        // not a copy, so the block has to stay alive while it is read.
        ASSERT_TRUE(::VerQueryValueW(block.data(),
                                     (std::wstring(L"\\StringFileInfo\\040904B0\\") + name).c_str(),
                                     reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(std::wstring(value), Wide(expected));
    }
}

// ---- What is started for the user ---------------------------------------------------------------------

namespace {

// Wine's ntdll exports its version; Windows' does not.
bool RunsUnderWine() {
    // ntdll.dll is loaded in every process, so the module handle is there without loading
    // anything.
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Whether the desktop shell's window list answers here (Explorer on Windows; Wine's desktop only with a
// display). Where it does, a web address would really be opened.
bool DesktopShellRuns() {
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellWindows* windows = nullptr;
    // Tried whatever CoInitializeEx said: if the thread already uses COM in another mode, that
    // call fails but COM still works.
    const bool runs = SUCCEEDED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                                   IID_IShellWindows, reinterpret_cast<void**>(&windows)));
    if (windows)
        windows->Release();
    // Balances only a successful initialisation. The interface is released before this, while COM
    // is still up.
    if (SUCCEEDED(com))
        ::CoUninitialize();
    return runs;
}

// Waits until the file has at least ALines lines (or ten seconds have passed) and returns its lines.
std::vector<std::string> WaitForLines(const fs::path& AFile, size_t ALines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> lines;
    for (;;) {
        // Starts afresh on each round, because the file is read from its beginning again. A file
        // that does not exist yet simply gives no lines. After the deadline the result can be
        // shorter than asked, so callers check its size.
        lines.clear();
        std::ifstream in(AFile);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        if (lines.size() >= ALines || std::chrono::steady_clock::now() >= deadline)
            return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A copy of the product fixture alone in the folder "product" of ADir; each start appends
// "started <pid> in <working folder>" to started.log there.
std::string CopyProduct(const TTempDir& ADir) {
    // A folder of its own keeps the product's log apart from other files and differs from the
    // test's working folder, so the logged folder tells which of the two the program was started
    // in.
    fs::create_directory(ADir.Path() / "product");
    const std::string path = (ADir.Path() / "product" / "Tessaly.exe").string();
    EXPECT_TRUE(::CopyFileW(Wide(Fixture("product_window.exe")).c_str(), Wide(path).c_str(), TRUE));
    return path;
}

std::string FolderOf(const std::string& APath) {
    return fs::path(APath).parent_path().string();
}

// The tests of a process that is not elevated: run by NotElevatedTheProgramStartsInItsOwnFolder in a
// child process with the linked, unelevated token, on the product that the variable names.
constexpr wchar_t ChildProductVariable[] = L"TESSALY_TEST_UNELEVATED_PRODUCT";

} // namespace

// Pins down what the next tests rest on: under Wine this process takes the elevated path, and the
// other path can be reached only through a child with the linked token.
TEST(Win32UserStart, WineRunsEveryProcessElevatedWithAnUnelevatedLinkedToken) {
    if (!RunsUnderWine())
        GTEST_SKIP() << "on Windows the answer depends on how the test was started";
    // Wine 8 hands every process a full administrator token (TokenElevationTypeFull).
    EXPECT_TRUE(platform::IsProcessElevated());
}

TEST(Win32UserStartChild, NotElevatedStartsTheProgramItself) {
    wchar_t product[MAX_PATH] = {};
    // In an ordinary run the variable is not set and the test skips. Only the parent test below
    // sets it, for the one child that it starts.
    if (::GetEnvironmentVariableW(ChildProductVariable, product, MAX_PATH) == 0)
        GTEST_SKIP() << "runs only as the child of NotElevatedTheProgramStartsInItsOwnFolder";
    // Makes sure that the child really runs without elevation; otherwise StartAsDesktopUser would
    // take the path that another test covers.
    ASSERT_FALSE(platform::IsProcessElevated());
    std::string error;
    EXPECT_EQ(platform::StartAsDesktopUser(fs::path(product).string(), &error), platform::TUserStart::Started)
        << error;
}

TEST(Win32UserStart, NotElevatedTheProgramStartsInItsOwnFolder) {
    TTempDir dir;
    const std::string product = CopyProduct(dir);
    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    // The linked token is the unelevated half of an elevated administrator's pair. A process
    // without such a pair cannot make the unelevated child, and the test skips.
    const bool hasLinked = ::GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &size);
    ::CloseHandle(token);
    if (!hasLinked)
        GTEST_SKIP() << "this process has no linked token (not an elevated administrator)";
    HANDLE primary = nullptr;
    // CreateProcessAsUserW needs a primary token, so the linked one is duplicated as such. Both
    // handles are closed as soon as they have served.
    const bool duplicated = ::DuplicateTokenEx(linked.LinkedToken, MAXIMUM_ALLOWED, nullptr,
                                               SecurityImpersonation, TokenPrimary, &primary);
    ::CloseHandle(linked.LinkedToken);
    ASSERT_TRUE(duplicated) << ::GetLastError();

    const std::wstring self = Wide(platform::OwnExecutablePath());
    // Runs this same program again with the child suite alone. The line is kept in a modifiable
    // string because the call may write into its command line buffer.
    std::wstring line = L"\"" + self + L"\" --gtest_filter=Win32UserStartChild.* --gtest_brief=1";
    ::SetEnvironmentVariableW(ChildProductVariable, Wide(product).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // No environment block is passed, so the child inherits this process's variables. That is why
    // the product's path is set just before and removed directly after, before an assertion can
    // leave the test.
    const bool started = ::CreateProcessAsUserW(primary, self.c_str(), line.data(), nullptr, nullptr, FALSE,
                                                0, nullptr, nullptr, &startup, &child);
    ::SetEnvironmentVariableW(ChildProductVariable, nullptr);
    ::CloseHandle(primary);
    ASSERT_TRUE(started) << ::GetLastError();
    // Starts at 1, so a failed query cannot count as success. A child still running after 60
    // seconds gives a code that is not 0 either.
    DWORD code = 1;
    EXPECT_EQ(::WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    ::GetExitCodeProcess(child.hProcess, &code);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    EXPECT_EQ(code, 0u);

    // The exit code alone would also be 0 if the child had skipped its test. The line in the log
    // is what proves that the product was started.
    const auto lines = WaitForLines(fs::path(FolderOf(product)) / "started.log", 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], testing::EndsWith(" in " + FolderOf(product)));
}

// The product never runs with this process's elevated rights: the shell starts it, with the shell's own
// environment (the mark this test sets in its own is not in it), or nothing does.
TEST(Win32UserStart, ElevatedItGoesThroughTheDesktopShellOrStartsNothing) {
    if (!platform::IsProcessElevated())
        GTEST_SKIP() << "this process is not elevated";
    TTempDir dir;
    const std::string product = CopyProduct(dir);
    const fs::path log = fs::path(FolderOf(product)) / "started.log";
    ::SetEnvironmentVariableW(L"TESSALY_INSTALLER_MARK", L"1");
    std::string error;
    const platform::TUserStart result = platform::StartAsDesktopUser(product, &error);
    ::SetEnvironmentVariableW(L"TESSALY_INSTALLER_MARK", nullptr);
    if (DesktopShellRuns()) {
        // Explorer (or Wine's desktop, with a display) started it, in its own folder.
        ASSERT_EQ(result, platform::TUserStart::Started) << error;
        const auto lines = WaitForLines(log, 1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], testing::EndsWith(" in " + FolderOf(product)));
        return;
    }
    // Wine without a display has no desktop shell: nothing is started, and the reason says which step.
    ASSERT_EQ(result, platform::TUserStart::NotAsUser);
    EXPECT_THAT(error, testing::HasSubstr("desktop shell could not start it"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(fs::exists(log));
}

TEST(Win32UserStart, OnlyProgramsAreStartedAndOnlyWebAddressesOpened) {
    TTempDir dir;
    dir.WriteFile("page.url", "[InternetShortcut]\r\nURL=file:///C:/Windows/win.ini\r\n");
    dir.WriteFile("notes.txt", "text");
    for (const std::string& program : {dir.File("page.url"), dir.File("notes.txt"), dir.File("missing.exe"),
                                       dir.File("a\"b.exe"), std::string()}) {
        SCOPED_TRACE(program);
        std::string error;
        EXPECT_EQ(platform::StartAsDesktopUser(program, &error), platform::TUserStart::Failed);
        EXPECT_FALSE(error.empty());
    }

    for (const char* target : {"javascript:alert(1)", "file:///C:/Windows/win.ini", "cmd.exe",
                               "shell:startup", "\\\\server\\share\\page.html", "",
                               "https://example.test/\" --profile C:\\x", "http:\\\\example.test\\"}) {
        SCOPED_TRACE(target);
        std::string error;
        EXPECT_EQ(platform::ShellOpenAsUser(target, &error), platform::TUserStart::Failed);
        EXPECT_FALSE(error.empty());
    }
    if (!platform::IsProcessElevated() || DesktopShellRuns())
        return; // a web address would be opened for real
    std::string error;
    EXPECT_EQ(platform::ShellOpenAsUser("https://127.0.0.1:9/page", &error), platform::TUserStart::NotAsUser);
    EXPECT_THAT(error, testing::HasSubstr("desktop shell could not start it"));
    EXPECT_FALSE(platform::ShellOpen("https://127.0.0.1:9/page"));
}

TEST(Win32Windows, WindowOwnerExecutableNamesTheProcessOfARealWindow) {
    TTempDir dir;
    std::string error;
    // In this mode the product opens a window, writes its handle to the first file and the
    // messages it gets to the second.
    ASSERT_TRUE(platform::RunDetached(Quoted(Fixture("product_window.exe")) + " window " +
                                          Quoted(dir.File("handle.txt")) + " " +
                                          Quoted(dir.File("messages.log")),
                                      &error))
        << error;
    const auto handleLines = WaitForLines(dir.Path() / "handle.txt", 1);
    ASSERT_EQ(handleLines.size(), 1u);
    const uint64_t product = std::stoull(handleLines[0]);
    // Compared as files and not as texts, because the system may spell the path of a process in
    // another way than the test does.
    EXPECT_TRUE(platform::SameFile(platform::WindowOwnerExecutable(product), Fixture("product_window.exe")));
    // Nothing is ever broadcast, however the handle is written.
    for (const uint64_t broadcast : {uint64_t(0xFFFF), 0xFFFFFFFF0000FFFFull, 0x10000FFFFull})
        EXPECT_FALSE(platform::PostWindowMessage(broadcast, 1221, 0, 0));
    // A handle sign-extended by a 32-bit sender names the same window.
    EXPECT_TRUE(platform::SameFile(platform::WindowOwnerExecutable(product | 0xFFFFFFFF00000000ull),
                                   Fixture("product_window.exe")));

    const HWND own =
        ::CreateWindowExW(0, L"STATIC", L"own", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    // The window of the test's own process is the second sample. Its handle is kept so that it can
    // be asked again after the window is gone.
    const auto ownHandle = uint64_t(reinterpret_cast<uintptr_t>(own));
    EXPECT_TRUE(
        platform::SameFile(platform::WindowOwnerExecutable(ownHandle), platform::OwnExecutablePath()));
    ::DestroyWindow(own);

    // The product closes its window on message 1221 and ends.
    ASSERT_TRUE(platform::PostWindowMessage(product, 1221, 0, 0));
    ASSERT_EQ(WaitForLines(dir.Path() / "messages.log", 1).size(), 1u);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The message is only posted and the product closes its window in its own time. The wait is
    // needed because the checks below expect this handle to be dead.
    while (::IsWindow(reinterpret_cast<HWND>(uintptr_t(product))) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    // 0 and HWND_BROADCAST are no window, also sign-extended; a closed window has no owner; a handle is a
    // 32-bit value.
    for (const uint64_t handle :
         {uint64_t(0), uint64_t(0xFFFF), product, ownHandle, product | (uint64_t(1) << 32), ~uint64_t(0),
          0xFFFFFFFF0000FFFFull, uint64_t(0xFFFF) << 32}) {
        // Bit 32 alone above a real handle is no sign extension, so the value must not be cut down
        // to that handle. The last value has 0xFFFF in its upper half and zero in its lower one.
        SCOPED_TRACE(handle);
        EXPECT_EQ(platform::WindowOwnerExecutable(handle), "");
    }
}

TEST(Win32Files, SameFileComparesVolumeAndFileIndex) {
    TTempDir dir;
    dir.WriteFile("a long file name.txt", "same content");
    // The same content under another name, to show that content plays no part in the answer.
    dir.WriteFile("other.txt", "same content");
    const std::string file = dir.File("a long file name.txt");
    // A hard link is a second name for one file, with the same file index, so both names must
    // count as the same although the paths differ.
    ASSERT_TRUE(::CreateHardLinkW(Wide(dir.File("hard.txt")).c_str(), Wide(file).c_str(), nullptr));
    wchar_t shortName[MAX_PATH] = {};
    const DWORD shortLength = ::GetShortPathNameW(Wide(file).c_str(), shortName, MAX_PATH);
    std::string upper = file, slashes = file;
    // File names are matched without regard to case. The lambda takes an unsigned char because
    // toupper is undefined for negative values.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    std::replace(slashes.begin(), slashes.end(), '\\', '/');
    struct TCase {
        std::string Other;
        bool Same;
    };
    std::vector<TCase> cases = {
        {file, true},
        {upper, true},
        {slashes, true},
        {LongPrefix + file, true},
        {dir.File("hard.txt"), true},
        {dir.File("other.txt"), false},
        {dir.File("missing.txt"), false},
        {dir.Path().string(), false},
        {"", false},
    };
    // Zero means that the call failed, and a length of MAX_PATH or more that the buffer was too
    // small and holds no name. In both cases the row is left out.
    if (shortLength > 0 && shortLength < MAX_PATH)
        cases.push_back({std::string(shortName, shortName + shortLength), true}); // ASCII
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Other);
        EXPECT_EQ(platform::SameFile(file, c.Other), c.Same);
        // The answer must not depend on the order of the arguments, also when one of them is
        // missing, empty or a folder.
        EXPECT_EQ(platform::SameFile(c.Other, file), c.Same);
    }
}
