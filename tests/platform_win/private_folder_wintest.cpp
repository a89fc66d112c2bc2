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

// The folder's own access list: protected from inheritance, with entries for the given SIDs only.
void ExpectPrivateAccessList(const std::string& AFolder, bool AWithUser) {
    if (RunsUnderWine())
        return;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(Wide(AFolder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &acl, nullptr, &descriptor),
              ERROR_SUCCESS);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);
    ASSERT_NE(acl, nullptr);
    int system = 0, administrators = 0, others = 0;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, reinterpret_cast<void**>(&ace)));
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &ace->SidStart;
        if (::IsWellKnownSid(sid, WinLocalSystemSid))
            ++system;
        else if (::IsWellKnownSid(sid, WinBuiltinAdministratorsSid))
            ++administrators;
        else
            ++others;
    }
    ::LocalFree(descriptor);
    EXPECT_EQ(system, 1);
    EXPECT_EQ(administrators, 1);
    EXPECT_EQ(others, AWithUser ? 1 : 0);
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
    ExpectPrivateAccessList(folder, !platform::IsProcessElevated());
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
    std::error_code ignored;
    fs::create_directory_symlink(temp.Path() / "outside", path / "link", ignored);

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

TEST(PrivateFolder, AProgramRunsThereWithItAsItsTemporaryFolder) {
    const TTempDir temp;
    const std::string folder = platform::CreatePrivateFolder();
    ASSERT_FALSE(folder.empty());
    uint32_t code = 1;
    std::string error;
    ASSERT_TRUE(platform::RunAndWaitIn("cmd.exe /c \"echo %CD%^|%TMP%^|%TEMP%> where.txt\"", folder, &code, &error))
        << error;
    EXPECT_EQ(code, 0u);
    std::string where = ReadAll(fs::path(folder) / "where.txt");
    while (!where.empty() && (where.back() == '\n' || where.back() == '\r' || where.back() == ' '))
        where.pop_back();
    EXPECT_EQ(where, folder + "|" + folder + "|" + folder);
    EXPECT_TRUE(platform::DeletePrivateFolder(folder));
}
