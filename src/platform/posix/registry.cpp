#include "../platform.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "build_settings.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string& RegistryRoot() {
    static std::string root = TESSALY_REGISTRY_ROOT;
    return root;
}

// A key "A\B\C" becomes the folder root/A/B/C. Components that could leave the root are refused.
std::optional<fs::path> KeyFolder(const std::string& AKey) {
    fs::path result = RegistryRoot();
    std::stringstream parts(AKey);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, '\\')) {
        if (part.empty())
            continue;
        if (part == "." || part == ".." ||
            part.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            return std::nullopt;
        result /= part;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return result;
}

bool IsValueName(const std::string& AName) {
    // A NUL would cut the path short where the system reads it.
    return !AName.empty() && AName != "." && AName != ".." &&
           AName.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

} // namespace

void SetMachineRegistryRoot(const std::string& ARoot) {
    RegistryRoot() = ARoot;
}

bool MachineKeyExists(const std::string& AKey) {
    const auto folder = KeyFolder(AKey);
    std::error_code ec;
    return folder && fs::is_directory(*folder, ec);
}

std::optional<std::string> ReadMachineText(const std::string& AKey, const std::string& AValueName) {
    const auto folder = KeyFolder(AKey);
    if (!folder || !IsValueName(AValueName))
        return std::nullopt;
    // A subkey of that name is not a value (a folder opens for reading on Linux, then reads nothing).
    std::error_code ec;
    if (!fs::is_regular_file(*folder / AValueName, ec))
        return std::nullopt;
    std::ifstream in(*folder / AValueName, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteMachineText(const std::string& AKey, const std::string& AValueName, const std::string& AValue) {
    const auto folder = KeyFolder(AKey);
    if (!folder || !IsValueName(AValueName))
        return false;
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec)
        return false;
    std::ofstream out(*folder / AValueName, std::ios::binary | std::ios::trunc);
    out << AValue;
    return bool(out.flush());
}

} // namespace platform
