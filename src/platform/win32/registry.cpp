#include "win32_util.h"
#include "../platform.h"

#include <vector>

namespace platform {

namespace {

// Always the 64-bit view: a 32-bit build of the program then sees both uninstall keys exactly as the
// 64-bit program does ("WOW6432Node" named in the path is the 32-bit view, the plain path the 64-bit one).
constexpr REGSAM View = KEY_WOW64_64KEY;

// "\A\\B\" becomes "A\B". Empty keys, "." and ".." are refused as on the other systems, where a key is a
// folder; a NUL would cut the name short.
std::wstring KeyPath(const std::string& AKey) {
    if (AKey.find('\0') != std::string::npos)
        return {};
    std::string result;
    size_t start = 0;
    while (start <= AKey.size()) {
        size_t end = AKey.find('\\', start);
        if (end == std::string::npos)
            end = AKey.size();
        const std::string part = AKey.substr(start, end - start);
        if (part == "." || part == "..")
            return {};
        if (!part.empty())
            result += (result.empty() ? "" : "\\") + part;
        start = end + 1;
    }
    return win32::Widen(result);
}

bool IsValueName(const std::string& AName) {
    return !AName.empty() && AName != "." && AName != ".." && AName.find('\0') == std::string::npos;
}

} // namespace

void SetMachineRegistryRoot(const std::string&) {}

bool MachineKeyExists(const std::string& AKey) {
    const std::wstring key = KeyPath(AKey);
    win32::TRegKey handle;
    return !key.empty() && ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | View,
                                           handle.Out()) == ERROR_SUCCESS;
}

std::optional<std::string> ReadMachineText(const std::string& AKey, const std::string& AValueName) {
    const std::wstring key = KeyPath(AKey);
    win32::TRegKey handle;
    if (key.empty() || !IsValueName(AValueName) ||
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_QUERY_VALUE | View, handle.Out()) !=
            ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring name = win32::Widen(AValueName);
    std::vector<BYTE> data(512);
    DWORD type = 0;
    LSTATUS status;
    for (;;) {
        DWORD size = DWORD(data.size());
        status = ::RegQueryValueExW(handle.Get(), name.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            data.resize(size + sizeof(wchar_t)); // the value may change between the two reads
            continue;
        }
        data.resize(size);
        break;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The stored text need not end with a NUL, and may end with several.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return win32::Narrow(text);
}

bool WriteMachineText(const std::string& AKey, const std::string& AValueName, const std::string& AValue) {
    const std::wstring key = KeyPath(AKey);
    win32::TRegKey handle;
    if (key.empty() || !IsValueName(AValueName) || AValue.find('\0') != std::string::npos ||
        ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | View, nullptr,
                          handle.Out(), nullptr) != ERROR_SUCCESS)
        return false;
    const std::wstring value = win32::Widen(AValue);
    return ::RegSetValueExW(handle.Get(), win32::Widen(AValueName).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

} // namespace platform
