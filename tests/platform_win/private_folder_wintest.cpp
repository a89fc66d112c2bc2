// The setup's private folder on Windows semantics, under Wine: where it is made, its access list, its
// deletion (links inside removed, never followed), the removal of folders left by killed runs, and a
// program run in it with its TMP and TEMP.
#include <windows.h>

#include <aclapi.h>

#include "platform/platform.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using testsupport::TTempDir;

namespace {

std::wstring Wide(const std::string& AText) {
    return std::wstring(AText.begin(), AText.end()); // ASCII texts only
}

std::string ReadAll(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wine keeps no access lists or owners of its own for files: it makes them up from the Unix file.
bool RunsUnderWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool OwnedByAdministrators(const fs::path& AFolder) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(AFolder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool result = ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
    ::LocalFree(descriptor);
    return result;
}

// This process's user.
bool IsOwnUser(PSID ASid) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
    DWORD size = 0;
    const bool read = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size);
    ::CloseHandle(token);
    return read && ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, ASid);
}

// The folder's own security descriptor: owned by Administrators when elevated; its access list protected
// from inheritance, with entries for SYSTEM, Administrators and (not elevated) the user only.
// Wine keeps neither owner nor access list: it makes both up from the Unix file, the owner the user it
// runs everything as and the access list from the mode bits (the owner's entry, SYSTEM's, and Everyone's
// for the bits of others). What that shows is read back: nobody but SYSTEM and that user may open it
// (a folder made without our descriptor gets an entry for Everyone).
void ExpectPrivateDescriptor(const std::string& AFolder, bool AWithUser) {
    const bool wine = RunsUnderWine();
    if (!AWithUser && !wine) {
        EXPECT_TRUE(OwnedByAdministrators(Wide(AFolder)));
    }
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(Wide(AFolder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &acl, nullptr, &descriptor),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    if (!wine) {
        EXPECT_TRUE(control & SE_DACL_PROTECTED);
    }
    ASSERT_NE(acl, nullptr);
    int system = 0, administrators = 0, user = 0, others = 0;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &ace->SidStart;
        if (::IsWellKnownSid(sid, WinLocalSystemSid))
            ++system;
        else if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            ++administrators;
        else if (IsOwnUser(sid))
            ++user;
        else
            ++others;
    }
    ::LocalFree(descriptor);
    EXPECT_EQ(system, 1);
    EXPECT_EQ(others, 0);
    if (wine) {
        EXPECT_EQ(user, 1);
        return;
    }
    EXPECT_EQ(administrators, 1);
    EXPECT_EQ(user, AWithUser ? 1 : 0);
}

} // namespace

TEST(PrivateFolder, IsFreshProtectedAndUnderTheRightParent) {
    const TTempDir temp;
    const std::string folder = platform::CreatePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const std::string second = platform::CreatePrivateFolder();
    EXPECT_NE(folder, second);
    const fs::path path(folder);
    EXPECT_EQ(path.filename().string().rfind("TessalySetup-" + std::to_string(::GetCurrentProcessId()) + "-", 0),
              0u);
    // Elevated, the user's temporary folder is within the user's reach: the Windows folder's Temp is not.
    wchar_t windows[MAX_PATH] = {};
    ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    const fs::path expectedParent =
        platform::IsProcessElevated() ? fs::path(windows) / "Temp" : fs::path(platform::TempFolder());
    EXPECT_TRUE(fs::equivalent(path.parent_path(), expectedParent)) << folder;
    ExpectPrivateDescriptor(folder, !platform::IsProcessElevated());
    EXPECT_TRUE(platform::DeletePrivateFolder(folder));
    EXPECT_TRUE(platform::DeletePrivateFolder(second));
    EXPECT_FALSE(fs::exists(folder));
}

TEST(PrivateFolder, GoesWithEverythingInItButNotWhatALinkInsideNames) {
    const TTempDir temp;
    const std::string folder = platform::CreatePrivateFolder();
    ASSERT_FALSE(folder.empty());
    const fs::path path(folder);
    fs::create_directories(path / "is-1.tmp" / "deep");
    std::ofstream(path / "is-1.tmp" / "deep" / "setup.tmp") << "x";
    std::ofstream(path / "read-only.txt") << "x";
    ::SetFileAttributesW((path / "read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    fs::create_directories(temp.Path() / "outside");
    std::ofstream(temp.Path() / "outside" / "keep.txt") << "keep";
    // A link inside to a folder outside: deleting the folder must not follow it.
    const bool made =
        ::CreateSymbolicLinkW((path / "link").c_str(), (temp.Path() / "outside").c_str(),
                              SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    const DWORD attributes = ::GetFileAttributesW((path / "link").c_str());
    if (RunsUnderWine() &&
        (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))) {
        platform::DeletePrivateFolder(folder);
        GTEST_SKIP() << "Wine 8 makes no links: CreateSymbolicLinkW reports success and makes nothing, "
                        "FSCTL_SET_REPARSE_POINT is not supported";
    }
    ASSERT_TRUE(made) << ::GetLastError();
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    ASSERT_EQ(ReadAll(path / "link" / "keep.txt"), "keep");

    EXPECT_TRUE(platform::DeletePrivateFolder(folder));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(ReadAll(temp.Path() / "outside" / "keep.txt"), "keep");
}

TEST(PrivateFolder, FoldersOfEndedProcessesAreRemovedThoseOfLiveOnesStay) {
    const TTempDir temp;
    // A process that has ended, and one that runs: this one.
    STARTUPINFOW startup{sizeof(STARTUPINFOW)};
    PROCESS_INFORMATION info{};
    std::wstring line = L"cmd.exe /c exit 0";
    ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                                 &startup, &info));
    ::WaitForSingleObject(info.hProcess, INFINITE);
    const DWORD ended = info.dwProcessId;
    const std::string mine = platform::CreatePrivateFolder();
    ASSERT_FALSE(mine.empty());
    const fs::path parent = fs::path(mine).parent_path();
    const fs::path stale = parent / ("TessalySetup-" + std::to_string(ended) + "-0123456789abcdef");
    const std::string stalePath = stale.string();
    if (!fs::exists(stale)) {
        // Made as the program makes its own, so that an elevated run takes it for one of ours.
        const std::string made = platform::CreatePrivateFolder();
        ASSERT_FALSE(made.empty());
        ASSERT_TRUE(::MoveFileW(fs::path(made).c_str(), stale.c_str()));
    }
    std::ofstream(stale / "left.tmp") << "x";
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess); // the id may be taken again only once no handle holds it

    // Elevated, only a folder that Administrators own is ours: one the user's own processes could have
    // made stays (Wine makes every file's owner the user, so under Wine this shows that side).
    const bool ours = !platform::IsProcessElevated() || OwnedByAdministrators(stale);
    EXPECT_EQ(platform::RemoveStalePrivateFolders() >= 1, ours);
    EXPECT_EQ(fs::exists(stalePath), !ours);
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(platform::DeletePrivateFolder(mine));
    platform::DeletePrivateFolder(stalePath);
}

// The setup runs elevated with an environment of the machine's own variables: none of what the user
// set in ours (directly or through their registry part), and TMP and TEMP at its folder.
TEST(PrivateFolder, AProgramRunsThereWithItAsItsTemporaryFolderAndTheMachinesEnvironment) {
    const TTempDir temp;
    const std::string folder = platform::CreatePrivateFolder();
    ASSERT_FALSE(folder.empty());
    wchar_t path[32767] = {};
    ::GetEnvironmentVariableW(L"PATH", path, 32767);
    const std::wstring oldPath = path;
    const std::string userFolder = (temp.Path() / "user-bin").string();
    ::SetEnvironmentVariableW(L"PATH", (Wide(userFolder) + L";" + oldPath).c_str());
    ::SetEnvironmentVariableW(L"TESSALY_INSTALLER_ONLY", L"1");
    ::SetEnvironmentVariableW(L"__COMPAT_LAYER", L"RunAsInvoker");
    uint32_t code = 1;
    std::string error;
    const bool ran = platform::RunAndWaitIn(
        "C:\\windows\\system32\\cmd.exe /c \"echo %CD%^|%TMP%^|%TEMP%> where.txt&set> environment.txt\"",
        folder, &code, &error);
    ::SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    ::SetEnvironmentVariableW(L"TESSALY_INSTALLER_ONLY", nullptr);
    ::SetEnvironmentVariableW(L"__COMPAT_LAYER", nullptr);
    ASSERT_TRUE(ran) << error;
    EXPECT_EQ(code, 0u);
    std::string where = ReadAll(fs::path(folder) / "where.txt");
    while (!where.empty() && (where.back() == '\n' || where.back() == '\r' || where.back() == ' '))
        where.pop_back();
    EXPECT_EQ(where, folder + "|" + folder + "|" + folder);
    const std::string environment = ReadAll(fs::path(folder) / "environment.txt");
    EXPECT_NE(environment.find("SystemRoot="), std::string::npos) << environment;
    // The machine's PATH, of system folders (its name's case is the system's).
    EXPECT_TRUE(environment.find("\nPath=") != std::string::npos ||
                environment.find("\nPATH=") != std::string::npos)
        << environment;
    EXPECT_EQ(environment.find("TESSALY_INSTALLER_ONLY"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("__COMPAT_LAYER"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("user-bin"), std::string::npos) << environment;
    EXPECT_TRUE(platform::DeletePrivateFolder(folder));
}
