#pragma once
// Helpers shared by the Win32 implementation files only: UTF-8 <-> UTF-16 and owned handles.
// Every function here is thread-safe; none throws.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#undef DeleteFile
#undef MoveFile
#undef CopyFile

#include <string>
#include <string_view>

namespace platform::win32 {

// Invalid UTF-8 becomes U+FFFD. A text with a NUL in it gives an empty result: the system would cut
// it short at the NUL and act on another name.
std::wstring Widen(std::string_view AText);
std::string Narrow(std::wstring_view AText);

// A path for the wide file calls. A path that carries the long-path prefix gets backslashes only (the
// prefix turns off the system's own clean-up of the path); a long path without it gets the prefix, so
// that callers need not know the limit.
std::wstring WidePath(const std::string& APath);

// Closes a kernel handle when it goes out of scope; the invalid values are both "no handle".
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE AHandle) : FHandle(AHandle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    HANDLE Get() const { return FHandle; }
    explicit operator bool() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
    void Close();
    // Takes over AHandle, closing the one held before.
    void Reset(HANDLE AHandle) {
        Close();
        FHandle = AHandle;
    }

private:
    HANDLE FHandle = nullptr;
};

// Closes a registry key when it goes out of scope.
class TRegKey {
public:
    TRegKey() = default;
    ~TRegKey() {
        if (FKey)
            ::RegCloseKey(FKey);
    }
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;

    HKEY Get() const { return FKey; }
    HKEY* Out() { return &FKey; }

private:
    HKEY FKey = nullptr;
};

// Keeps the thread's last error across clean-up calls that may change it.
class TKeepLastError {
public:
    TKeepLastError() : FCode(::GetLastError()) {}
    ~TKeepLastError() { ::SetLastError(FCode); }
    TKeepLastError(const TKeepLastError&) = delete;
    TKeepLastError& operator=(const TKeepLastError&) = delete;

private:
    DWORD FCode;
};

} // namespace platform::win32
