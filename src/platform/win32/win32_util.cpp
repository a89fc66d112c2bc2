/*
 * Converts text between UTF-8 and UTF-16 and prepares paths for the wide Win32 calls. WidePath
 * starts from Widen's result and adds a prefix when the length calls for it; THandle's destructor
 * and Reset both release through Close.
 */
#include "win32_util.h"

#include <vector>

namespace platform::win32 {

namespace {

constexpr std::wstring_view LongPrefix = L"\\\\?\\";
constexpr std::wstring_view UncPrefix = L"\\\\?\\UNC\\";
// CreateDirectoryW stops at 248 characters, the other calls at 260; from here on the prefix is added.
constexpr size_t LongPathFrom = MAX_PATH - 12;

} // namespace

std::wstring Widen(std::string_view AText) {
    if (AText.empty() || AText.find('\0') != std::string_view::npos)
        return {};
    // The first call measures, the second fills. The length is passed explicitly, so no
    // terminating NUL is counted or written.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), int(AText.size()), nullptr, 0);
    std::wstring result(size_t(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, AText.data(), int(AText.size()), result.data(), size);
    return result;
}

std::string Narrow(std::wstring_view AText) {
    if (AText.empty())
        return {};
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), int(AText.size()), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, AText.data(), int(AText.size()), result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring WidePath(const std::string& APath) {
    std::wstring path = Widen(APath);
    if (path.starts_with(LongPrefix)) {
        for (size_t i = LongPrefix.size(); i < path.size(); ++i)
            if (path[i] == L'/')
                path[i] = L'\\';
        return path;
    }
    if (path.size() < LongPathFrom)
        return path;
    // The prefix is only valid before a full path with "." and ".." already resolved.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return path;
    std::vector<wchar_t> full(size);
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // On success the count excludes the terminating NUL and stays below size; length >= size means
    // the path grew between the calls and full holds no usable result.
    if (length == 0 || length >= size)
        return path;
    const std::wstring_view fullPath(full.data(), length);
    // \\srv\dir\f drops its two leading backslashes and becomes \\?\UNC\srv\dir\f, while C:\dir\f
    // becomes \\?\C:\dir\f.
    if (fullPath.starts_with(L"\\\\"))
        return std::wstring(UncPrefix) + std::wstring(fullPath.substr(2));
    return std::wstring(LongPrefix) + std::wstring(fullPath);
}

void THandle::Close() {
    if (*this)
        ::CloseHandle(FHandle);
    // Cleared so that a second Close, or the destructor after it, finds nothing to close.
    FHandle = nullptr;
}

} // namespace platform::win32
