#include "win32_util.h"
#include "../platform.h"

#include <aclapi.h>
#include <sddl.h>

#include <random>
#include <string_view>
#include <vector>

namespace platform {

namespace {

using win32::THandle;
using win32::WidePath;

// Used to build names, to search for them and to parse them in OwnerOf; folders made under another
// prefix are no longer found by the cleanup.
constexpr std::wstring_view FolderPrefix = L"TessalySetup-";

std::wstring WithoutSeparator(std::wstring AFolder) {
    while (AFolder.size() > 3 && (AFolder.back() == L'\\' || AFolder.back() == L'/'))
        AFolder.pop_back();
    return AFolder;
}

// Elevated: the Windows folder's Temp, where ordinary users may add things but not rename, link or
// delete what others made. Otherwise there is no boundary to keep: the user's own temporary folder.
std::wstring ParentFolder() {
    if (!IsProcessElevated())
        return win32::Widen(TempFolder());
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
    // A length above MAX_PATH is the size needed, not a path. Callers take the empty result as
    // having no parent folder.
    if (length == 0 || length > MAX_PATH)
        return {};
    return WithoutSeparator(windows) + L"\\Temp";
}

// No component of the path may be a junction or link: it could send our writes elsewhere.
bool PathHasReparsePoint(const std::wstring& APath, std::string* AError) {
    // Starting at index 3 skips the "C:\" root. For "C:\Windows\Temp" the loop tests "C:\Windows"
    // and then, when no separator is left, the whole path. A component that can't be queried is
    // passed over, not reported as a link.
    for (size_t end = APath.find(L'\\', 3);; end = APath.find(L'\\', end + 1)) {
        const std::wstring prefix = APath.substr(0, end);
        const DWORD attributes = ::GetFileAttributesW(prefix.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            if (AError)
                *AError = "The temporary folder's path runs through a link: " + win32::Narrow(prefix);
            return true;
        }
        if (end == std::wstring::npos)
            return false;
    }
}

std::wstring UserSidText() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const THandle owned(token);
    // The first call is meant to fail: it only reports the size needed.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    wchar_t* text = nullptr;
    // The SID lies inside buffer, so buffer must live until the conversion to text is done.
    if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
        !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return {};
    std::wstring result = text;
    ::LocalFree(text);
    return result;
}

// Protected from inheritance: only SYSTEM and Administrators, and the user when we are not elevated.
// Elevated, Administrators own it: under a "default owner: object creator" policy the owner would be the
// user, whose owner's right to rewrite the access list the user's own processes would share.
PSECURITY_DESCRIPTOR PrivateDescriptor() {
    std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
    if (IsProcessElevated()) {
        sddl.insert(0, L"O:BA");
    } else {
        const std::wstring user = UserSidText();
        if (user.empty())
            return nullptr;
        sddl += L"(A;OICI;FA;;;" + user + L")";
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                nullptr))
        return nullptr;
    return descriptor;
}

std::wstring RandomHex() {
    static constexpr wchar_t Hex[] = L"0123456789abcdef";
    std::random_device random;
    std::wstring text;
    // Four 32-bit words of eight digits each make 32 characters.
    for (int word = 0; word < 4; ++word)
        for (uint32_t bits = random(), i = 0; i < 8; ++i, bits >>= 4)
            text += Hex[bits & 0xF];
    return text;
}

// Deletes what is inside AFolder. Junctions and links are removed themselves, never entered.
bool EmptyFolder(const std::wstring& AFolder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((AFolder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                       nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    // One failure doesn't stop the loop: the rest is still deleted, and the result only tells that
    // something stayed.
    bool ok = true;
    do {
        // This view points into found, which FindNextFileW overwrites; path holds a copy of its
        // own.
        const std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = AFolder + L"\\" + std::wstring(name);
        const DWORD attributes = found.dwFileAttributes;
        // Windows refuses to delete an entry while it is marked read-only.
        if (attributes & FILE_ATTRIBUTE_READONLY)
            ::SetFileAttributesW(path.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Contents go first, as RemoveDirectoryW takes only an empty folder. On a link it
            // removes the link and leaves the target alone.
            if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !EmptyFolder(path))
                ok = false;
            if (!::RemoveDirectoryW(path.c_str()))
                ok = false;
        } else if (!::DeleteFileW(path.c_str())) {
            ok = false;
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return ok;
}

// A folder that is already gone counts as deleted; a file or a link is refused.
bool DeleteFolder(const std::wstring& AFolder) {
    const DWORD attributes = ::GetFileAttributesW(AFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND || ::GetLastError() == ERROR_PATH_NOT_FOUND;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    // A setup that has just ended may still be closing its files (or a scanner reading them).
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The result is not needed, since RemoveDirectoryW fails if anything is left. Ten rounds
        // with pauses of 100 ms wait about a second in all.
        EmptyFolder(AFolder);
        if (::RemoveDirectoryW(AFolder.c_str()))
            return true;
        ::Sleep(100);
    }
    return false;
}

// The process id in a folder name of ours ("TessalySetup-<pid>-<hex>"); 0 when it is not one.
DWORD OwnerOf(std::wstring_view AName) {
    if (!AName.starts_with(FolderPrefix))
        return 0;
    AName.remove_prefix(FolderPrefix.size());
    const size_t dash = AName.find(L'-');
    // A 32-bit id has at most ten digits, so the dash must stand at position 1 to 10. In "4321-ab"
    // it is at 4, giving 4321; 9999999999 passes here but is too large for the final check.
    if (dash == 0 || dash == std::wstring_view::npos || dash > 10)
        return 0;
    uint64_t pid = 0;
    for (const wchar_t c : AName.substr(0, dash)) {
        if (c < L'0' || c > L'9')
            return 0;
        pid = pid * 10 + uint64_t(c - L'0');
    }
    return pid > 0xFFFFFFFFu ? 0 : DWORD(pid);
}

bool ProcessIsGone(DWORD APid) {
    const THandle process(::OpenProcess(SYNCHRONIZE, FALSE, APid));
    // OpenProcess reports an invalid parameter when no process has the id. Other errors, such as
    // access denied, leave the question open, so the process counts as running.
    if (!process)
        return ::GetLastError() == ERROR_INVALID_PARAMETER;
    // An ended process can still be opened while someone holds a handle to it; its signalled state
    // gives it away.
    return ::WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
}

// Elevated, only folders that an administrator made are ours: a user may make a look-alike in the
// Windows folder's Temp and fill it with links.
bool OwnedByAdministrators(const std::wstring& AFolder) {
    if (!IsProcessElevated())
        return true;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(AFolder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // owner points into descriptor, so both tests must come before LocalFree.
    const bool ours = ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                      ::IsWellKnownSid(owner, WinLocalSystemSid);
    ::LocalFree(descriptor);
    return ours;
}

} // namespace

std::string CreatePrivateFolder(std::string* AError) {
    // Sets the code last, because building the message may change it.
    const auto fail = [AError](DWORD ACode) {
        if (AError)
            *AError = SystemErrorMessage(int(ACode));
        ::SetLastError(ACode);
        return std::string();
    };
    const std::wstring parent = ParentFolder();
    // ParentFolder can return nothing without a system error being set, hence the substitute code.
    if (parent.empty())
        return fail(::GetLastError() ? ::GetLastError() : DWORD(ERROR_PATH_NOT_FOUND));
    // AError already holds the message that names the link.
    if (PathHasReparsePoint(parent, AError))
        return {};
    PSECURITY_DESCRIPTOR descriptor = PrivateDescriptor();
    if (!descriptor)
        return fail(::GetLastError());
    // Giving the descriptor to CreateDirectoryW leaves no moment in which the folder exists with
    // wider access.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const std::wstring stem = parent + L"\\" + std::wstring(FolderPrefix) +
                              std::to_wstring(::GetCurrentProcessId()) + L"-";
    DWORD error = ERROR_ALREADY_EXISTS;
    // Only a name that is taken leads to another try; other errors end the loop and are reported.
    for (int attempt = 0; attempt < 10 && error == ERROR_ALREADY_EXISTS; ++attempt) {
        const std::wstring folder = stem + RandomHex();
        // Never an existing folder, whoever made it.
        if (::CreateDirectoryW(folder.c_str(), &security)) {
            ::LocalFree(descriptor);
            return win32::Narrow(folder);
        }
        error = ::GetLastError();
    }
    ::LocalFree(descriptor);
    return fail(error);
}

// The name is not compared with the prefix, so pass only a path that CreatePrivateFolder returned.
bool DeletePrivateFolder(const std::string& AFolder) {
    const std::wstring folder = WidePath(AFolder);
    return !folder.empty() && DeleteFolder(folder);
}

int RemoveStalePrivateFolders() {
    const std::wstring parent = ParentFolder();
    if (parent.empty())
        return 0;
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((parent + L"\\" + std::wstring(FolderPrefix) + L"*").c_str(),
                                       FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    // Paths are collected first and deleted after the search is closed, so the listing doesn't
    // change while it is being read.
    std::vector<std::wstring> stale;
    do {
        const DWORD pid = OwnerOf(found.cFileName);
        // A name that doesn't parse gives 0 and is skipped, as are this process's own folders. If
        // an old id is in use again, the folder stays until a later run.
        if (pid == 0 || pid == ::GetCurrentProcessId() || !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !ProcessIsGone(pid))
            continue;
        stale.push_back(parent + L"\\" + found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    int removed = 0;
    for (const std::wstring& folder : stale)
        if (OwnedByAdministrators(folder) && DeleteFolder(folder))
            ++removed;
    return removed;
}

// Counts what the calling user may use, which quotas can make less than the free space on the
// disk; -1 means the query failed.
int64_t FreeDiskSpace(const std::string& APath) {
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(WidePath(APath).c_str(), &available, nullptr, nullptr))
        return -1;
    return int64_t(available.QuadPart);
}

} // namespace platform
