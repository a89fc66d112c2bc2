/*
 * Implements file operations on the Windows API: queries, copies, temporary files and open files
 * that others cannot write to. Narrow paths are widened for each call, and paths handed back are
 * narrowed again. The open functions choose access, sharing and creation mode and give the native
 * handle to a TFile as an integer, which its methods cast back. Failure shows as false, -1, an
 * empty string or a TFile around an invalid handle. Where an error text is built, the thread's
 * last error is set again afterwards, so the caller can still read the code.
 */
#include "win32_util.h"
#include "../platform.h"

#include <algorithm>
#include <random>
#include <vector>

namespace platform {

using win32::THandle;
using win32::WidePath;

int LastErrorCode() {
    return int(::GetLastError());
}

std::string SystemErrorMessage(int ACode) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own memory through this argument,
    // hence the cast, and LocalFree must release it. Inserts are ignored because no arguments are
    // passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        DWORD(ACode), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", length);
    ::LocalFree(buffer);
    // System messages end with a line break, which would spoil a text that is joined with others.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.pop_back();
    if (text.empty())
        return "Unknown error " + std::to_string(ACode);
    return win32::Narrow(text);
}

namespace {

// Opens the file or folder behind a path, following links, without asking for any access to its data.
THandle OpenForQuery(const std::wstring& APath) {
    // Backup semantics are needed to open a folder at all, and full sharing lets the query succeed
    // beside most other users of the file.
    return THandle(::CreateFileW(APath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

} // namespace

bool FileExists(const std::string& APath) {
    const std::wstring path = WidePath(APath);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A link to a folder carries the directory attribute itself, so it is already refused here.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    // The attributes are the link's own: the answer is about its target.
    const THandle target = OpenForQuery(path);
    BY_HANDLE_FILE_INFORMATION info{};
    // A link whose target is missing cannot be opened and counts as no file.
    return target && ::GetFileInformationByHandle(target.Get(), &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& APath) {
    return ::DeleteFileW(WidePath(APath).c_str()) != FALSE;
}

bool MoveFile(const std::string& AFrom, const std::string& ATo) {
    // An existing file at the target makes the move fail; it is not replaced.
    return ::MoveFileW(WidePath(AFrom).c_str(), WidePath(ATo).c_str()) != FALSE;
}

bool CopyFile(const std::string& AFrom, const std::string& ATo) {
    // A copy onto the same file fails with a sharing violation: the source is open without write sharing.
    return ::CopyFileW(WidePath(AFrom).c_str(), WidePath(ATo).c_str(), FALSE) != FALSE;
}

std::string TempFolder() {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = ::GetTempPathW(DWORD(buffer.size()), buffer.data());
    // On success the length excludes the terminating null and is below the buffer size. When the
    // buffer is too small, it is the size needed with the null, so reaching the buffer size means
    // a second call.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = ::GetTempPathW(DWORD(buffer.size()), buffer.data());
    }
    // The variable behind the path may have changed between the two calls, so the second result is
    // checked as well.
    if (length == 0 || length >= buffer.size())
        return {};
    std::wstring folder(buffer.data(), length);
    // "C:\" keeps its separator: "C:" alone names the current folder of drive C.
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    return win32::Narrow(folder);
}

std::string CreateUniqueTempFile(const std::string& AFolder, std::string* AError) {
    static constexpr char Hex[] = "0123456789abcdef";
    const bool separated = !AFolder.empty() && (AFolder.back() == '\\' || AFolder.back() == '/');
    const std::string folder = separated ? AFolder : AFolder + '\\';
    std::random_device random;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The attempt number goes into the top byte, where all values up to 99 fit, so the names
        // vary between tries even if the random source repeats itself.
        uint32_t bits = random() ^ ::GetCurrentProcessId() ^ (uint32_t(attempt) << 24);
        std::string name = "tmp";
        // Takes the lowest four bits first: 0x0000001A gives "a1000000", and the file becomes
        // "tmpa1000000.tmp".
        for (int i = 0; i < 8; ++i, bits >>= 4)
            name += Hex[bits & 0xF];
        const std::string path = folder + name + ".tmp";
        // CREATE_NEW: never an existing file, whoever made it.
        const THandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        // The empty file stays behind and keeps the name reserved for the caller.
        if (file)
            return path;
        // Saved at once, because building the message below may overwrite it. A folder without
        // write permission also reports access denied, so it uses up all 100 attempts before the
        // error is returned.
        error = ::GetLastError();
        // A name that is taken, or held by a file that is being deleted: try another.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
            break;
    }
    if (AError)
        *AError = SystemErrorMessage(int(error));
    ::SetLastError(error);
    return {};
}

std::string OwnExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            return {};
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller length is a whole path. The buffer then doubles, from 260 to 520 and so on.
        if (length < buffer.size())
            return win32::Narrow(std::wstring_view(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

char PathDelimiter() {
    return '\\';
}

} // namespace platform

namespace platform {

namespace {

HANDLE NativeHandle(intptr_t AHandle) {
    return reinterpret_cast<HANDLE>(AHandle);
}

// ReadFile and WriteFile count in 32 bits.
constexpr int64_t MaxBlock = 1 << 30;

HANDLE OpenShared(const std::string& APath, DWORD AAccess, DWORD ADisposition, std::string* AError) {
    // Readers may share the file; writers (and, for a new file, deleters) may not.
    const HANDLE handle = ::CreateFileW(WidePath(APath).c_str(), AAccess, FILE_SHARE_READ, nullptr,
                                        ADisposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW's code is put back after the text is made, since formatting may change it.
    if (handle == INVALID_HANDLE_VALUE && AError) {
        const DWORD error = ::GetLastError();
        *AError = SystemErrorMessage(int(error));
        ::SetLastError(error);
    }
    return handle;
}

} // namespace

// Makes a single call of at most 1 GiB, so fewer bytes than asked for may come back. 0 means the
// end of the file and -1 an error.
int64_t TFile::Read(void* AData, int64_t ASize) {
    DWORD read = 0;
    if (!::ReadFile(NativeHandle(FHandle), AData, DWORD(std::min(ASize, MaxBlock)), &read, nullptr))
        return -1;
    return int64_t(read);
}

bool TFile::Write(const void* AData, int64_t ASize) {
    const char* data = static_cast<const char*>(AData);
    // Repeats until everything is written: 2.5 GiB takes blocks of 1, 1 and 0.5 GiB. A call that
    // succeeds with 0 bytes counts as failure, or the loop would never end. After a failure, part
    // of the data may already be in the file.
    while (ASize > 0) {
        DWORD written = 0;
        if (!::WriteFile(NativeHandle(FHandle), data, DWORD(std::min(ASize, MaxBlock)), &written, nullptr) ||
            written == 0)
            return false;
        data += written;
        ASize -= written;
    }
    return true;
}

bool TFile::Seek(int64_t APosition) {
    LARGE_INTEGER position{};
    position.QuadPart = APosition;
    return ::SetFilePointerEx(NativeHandle(FHandle), position, nullptr, FILE_BEGIN) != FALSE;
}

// The file ends where the position is, so the seek comes first. The position stays at the new end,
// and a size above the current one extends the file.
bool TFile::Truncate(int64_t ASize) {
    return Seek(ASize) && ::SetEndOfFile(NativeHandle(FHandle)) != FALSE;
}

int64_t TFile::Size() const {
    LARGE_INTEGER size{};
    return ::GetFileSizeEx(NativeHandle(FHandle), &size) ? int64_t(size.QuadPart) : -1;
}

void TFile::Close() noexcept {
    if (FHandle != NoHandle)
        ::CloseHandle(NativeHandle(FHandle));
    // Forgetting the handle makes a second Close harmless; closing the same value twice could hit
    // a handle opened since.
    FHandle = NoHandle;
}

TFile CreateNewFileDenyWrite(const std::string& APath, std::string* AError) {
    return TFile(reinterpret_cast<intptr_t>(OpenShared(APath, GENERIC_WRITE, CREATE_NEW, AError)));
}

TFile OpenFileDenyWrite(const std::string& APath, std::string* AError) {
    return TFile(reinterpret_cast<intptr_t>(OpenShared(APath, GENERIC_READ, OPEN_EXISTING, AError)));
}

TFile OpenFileForWritingDenyWrite(const std::string& APath, std::string* AError) {
    // The reparse point itself is opened, not its target; then refused.
    HANDLE handle =
        ::CreateFileW(WidePath(APath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Read before any other call can replace it; it matters only when the open failed.
    DWORD error = ::GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    // The attributes come from the open handle, not from the path, so they describe the very
    // object that would be written to, even if the name is changed meanwhile.
    if (handle != INVALID_HANDLE_VALUE &&
        (!::GetFileInformationByHandle(handle, &info) ||
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))) {
        ::CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        // The open itself succeeded here, so a code of our own is needed to explain the refusal.
        error = ERROR_CANT_ACCESS_FILE;
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (AError)
            *AError = SystemErrorMessage(int(error));
        ::SetLastError(error);
    }
    return TFile(reinterpret_cast<intptr_t>(handle));
}

} // namespace platform
