#include "win32_util.h"
#include "../platform.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cwchar>
#include <vector>

namespace platform {

using win32::THandle;
using win32::WidePath;

namespace {

constexpr size_t FixedInfoSize = 52; // sizeof(VS_FIXEDFILEINFO)

bool ReadExactly(HANDLE AFile, LONGLONG AOffset, void* ABuffer, DWORD ASize) {
    LARGE_INTEGER at{};
    at.QuadPart = AOffset;
    DWORD read = 0;
    return ::SetFilePointerEx(AFile, at, nullptr, FILE_BEGIN) &&
           ::ReadFile(AFile, ABuffer, ASize, &read, nullptr) && read == ASize;
}

// The system's binary-type test passes a dynamic library as a program of its bitness, and may pass a
// program cut short after its headers (Wine does); neither can be started. The PE headers tell both.
bool IsWholeProgramImage(const std::wstring& APath) {
    const THandle file(::CreateFileW(APath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER fileSize{};
    uint32_t peOffset = 0;
    unsigned char header[24] = {}; // "PE\0\0" and the file header
    if (!file || !::GetFileSizeEx(file.Get(), &fileSize) || !ReadExactly(file.Get(), 0x3C, &peOffset, 4) ||
        !ReadExactly(file.Get(), peOffset, header, sizeof header))
        return false;
    const auto word = [&](size_t AAt) { return unsigned(header[AAt] | header[AAt + 1] << 8); };
    const unsigned sections = word(4 + 2), optionalSize = word(4 + 16), characteristics = word(4 + 18);
    if (characteristics & IMAGE_FILE_DLL)
        return false;
    std::vector<IMAGE_SECTION_HEADER> table(sections);
    if (sections > 0 && !ReadExactly(file.Get(), LONGLONG(peOffset) + sizeof header + optionalSize,
                                     table.data(), DWORD(sections * sizeof(IMAGE_SECTION_HEADER))))
        return false;
    for (const auto& section : table)
        if (LONGLONG(section.PointerToRawData) + section.SizeOfRawData > fileSize.QuadPart)
            return false;
    return true;
}

} // namespace

bool IsStartableProgram(const std::string& APath) {
    const std::wstring path = WidePath(APath);
    DWORD type = 0;
    if (!::GetBinaryTypeW(path.c_str(), &type) || (type != SCS_32BIT_BINARY && type != SCS_64BIT_BINARY))
        return false;
    return IsWholeProgramImage(path);
}

namespace {

// The file's whole version resource; empty when it has none.
std::vector<BYTE> ReadVersionResource(const std::string& APath) {
    const std::wstring path = WidePath(APath);
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return {};
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return {};
    return block;
}

} // namespace

std::optional<TFixedFileVersion> ReadFixedFileVersion(const std::string& APath) {
    std::vector<BYTE> block = ReadVersionResource(APath);
    void* fixed = nullptr;
    UINT length = 0;
    if (block.empty() || !::VerQueryValueW(block.data(), L"\\", &fixed, &length) || !fixed ||
        length < FixedInfoSize)
        return std::nullopt;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    return TFixedFileVersion{info->dwFileVersionMS, info->dwFileVersionLS};
}

std::optional<std::string> ReadFileProductName(const std::string& APath) {
    std::vector<BYTE> block = ReadVersionResource(APath);
    if (block.empty())
        return std::nullopt;
    struct TTranslation {
        WORD Language;
        WORD CodePage;
    };
    std::vector<TTranslation> translations;
    void* listed = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &listed, &length) && listed)
        for (UINT i = 0; i < length / sizeof(TTranslation); ++i)
            translations.push_back(static_cast<const TTranslation*>(listed)[i]);
    // A block without a translation list: U.S. English in Unicode, then in Windows-1252.
    translations.push_back({0x0409, 1200});
    translations.push_back({0x0409, 1252});
    for (const TTranslation& translation : translations) {
        // \StringFileInfo\040904b0\ProductName: the language and the code page in four hex digits each.
        std::wstring query = L"\\StringFileInfo\\";
        for (const unsigned part : {unsigned(translation.Language), unsigned(translation.CodePage)})
            for (int shift = 12; shift >= 0; shift -= 4)
                query += L"0123456789abcdef"[(part >> shift) & 0xF];
        query += L"\\ProductName";
        void* value = nullptr;
        UINT characters = 0;
        if (!::VerQueryValueW(block.data(), query.c_str(), &value, &characters) || !value || characters == 0)
            continue;
        const auto* text = static_cast<const wchar_t*>(value);
        const std::wstring name(text, ::wcsnlen(text, characters));
        if (!name.empty())
            return win32::Narrow(name);
    }
    return std::nullopt;
}

bool ShellOpen(const std::string& AUrl) {
    return ShellOpenAsUser(AUrl) == TUserStart::Started;
}

void SetWindowMessageLog(const std::string&) {}

bool PostWindowMessage(uint64_t AWindowHandle, uint32_t AMessage, uint64_t AWParam, int64_t ALParam) {
    // Handle 0 would post to this thread's own queue instead of a window, HWND_BROADCAST to every
    // top-level window; the system reads only the low half of a handle.
    if (uint32_t(AWindowHandle) == 0 || uint32_t(AWindowHandle) == 0xFFFF) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return ::PostMessageW(reinterpret_cast<HWND>(static_cast<uintptr_t>(AWindowHandle)), AMessage,
                          WPARAM(AWParam), LPARAM(ALParam)) != FALSE;
}

std::string WindowOwnerExecutable(uint64_t AWindowHandle) {
    // Window handles are 32-bit values in every process, passed on zero- or sign-extended; the system
    // reads only the low half, so 0 and HWND_BROADCAST are refused there.
    const uint32_t low = uint32_t(AWindowHandle), high = uint32_t(AWindowHandle >> 32);
    if ((high != 0 && high != 0xFFFFFFFF) || low == 0 || low == 0xFFFF)
        return {};
    const HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(low)));
    DWORD processId = 0;
    if (!::IsWindow(window) || ::GetWindowThreadProcessId(window, &processId) == 0 || processId == 0)
        return {};
    const THandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = DWORD(path.size());
        if (::QueryFullProcessImageNameW(process.Get(), 0, path.data(), &length)) {
            path.resize(length);
            return win32::Narrow(path);
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

bool SameFile(const std::string& APath1, const std::string& APath2) {
    const auto identity = [](const std::string& APath, BY_HANDLE_FILE_INFORMATION& AInfo) {
        const std::wstring path = WidePath(APath);
        const THandle file(path.empty()
                               ? INVALID_HANDLE_VALUE
                               : ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
        return file && ::GetFileInformationByHandle(file.Get(), &AInfo);
    };
    BY_HANDLE_FILE_INFORMATION first{}, second{};
    return identity(APath1, first) && identity(APath2, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

void OutputDebugText(std::string_view AText) {
    ::OutputDebugStringW(win32::Widen(AText).c_str());
}

TOSVersion OSVersion() {
    TOSVersion result;
    result.Name = "Windows";
    // GetVersionExW answers what the program's manifest declares it supports; RtlGetVersion the truth.
    using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    const auto rtlGetVersion =
        reinterpret_cast<TRtlGetVersion>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (rtlGetVersion && rtlGetVersion(&info) == 0) {
        result.Major = int(info.dwMajorVersion);
        result.Minor = int(info.dwMinorVersion);
        result.Build = int(info.dwBuildNumber);
    }
    // An x64 program runs emulated on ARM64 Windows, where GetNativeSystemInfo answers x64 too; only
    // IsWow64Process2 (Windows 10 1511 on) names the machine itself.
    using TIsWow64Process2 = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
    const auto isWow64Process2 = reinterpret_cast<TIsWow64Process2>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process2")));
    USHORT processMachine = 0, nativeMachine = 0;
    if (isWow64Process2 && isWow64Process2(::GetCurrentProcess(), &processMachine, &nativeMachine)) {
        result.NativeX64 = nativeMachine == IMAGE_FILE_MACHINE_AMD64;
    } else {
        SYSTEM_INFO system{};
        ::GetNativeSystemInfo(&system);
        result.NativeX64 = system.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    }
    return result;
}

std::string UserLocaleTag() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    const int length = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    return length > 1 ? win32::Narrow(std::wstring_view(name, size_t(length - 1))) : std::string();
}

std::vector<std::string> UserPreferredUILanguages() {
    ULONG count = 0;
    ULONG length = 0;
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &length) || length == 0 ||
        length > 4096)
        return {};
    std::vector<wchar_t> names(length);
    if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &length))
        return {};
    names.back() = L'\0';
    // A list of names, each ended by a null, the list by a second one.
    std::vector<std::string> result;
    for (size_t at = 0; at < names.size() && names[at] && result.size() < MaxPreferredUILanguages;) {
        const std::wstring_view name(&names[at]);
        if (name.size() <= MaxUILanguageNameLength)
            result.push_back(win32::Narrow(name));
        at += name.size() + 1;
    }
    return result;
}

std::string MachineId() {
    // Read from the 64-bit view (ReadMachineText always is): a 32-bit process would otherwise be sent to
    // WOW6432Node, which has no MachineGuid.
    return ReadMachineText(R"(SOFTWARE\Microsoft\Cryptography)", "MachineGuid").value_or(std::string());
}

namespace {
std::atomic<int> GHighContrast{-1};
} // namespace

bool IsHighContrast() {
    if (const int forced = GHighContrast; forced >= 0)
        return forced == 1;
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof(contrast);
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

double TextScaleFactor() {
    DWORD percent = 0;
    DWORD size = sizeof(percent);
    if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                       RRF_RT_REG_DWORD, nullptr, &percent, &size) != ERROR_SUCCESS)
        return 1.0;
    return std::clamp<DWORD>(percent, 100, 225) / 100.0;
}

void SetHighContrastForTesting(std::optional<bool> AOn) {
    GHighContrast = AOn ? int(*AOn) : -1;
}

} // namespace platform
