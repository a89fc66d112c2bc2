#include "../platform.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include "build_settings.h"
#include <sstream>

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string& RegistryRoot()
{
    static std::string root = TESSALY_REGISTRY_ROOT;
    return root;
}

// A key "A\B\C" becomes the folder root/A/B/C. Components that could leave the root are refused.
std::optional<fs::path> KeyFolder(const std::string& AKey)
{
    fs::path result = RegistryRoot();
    std::stringstream parts(AKey);
    std::string part;
    bool any = false;
    while (std::getline(parts, part, '\\')) {
        if (part.empty())
            continue;
        if (part == "." || part == ".." || part.find('/') != std::string::npos)
            return std::nullopt;
        result /= part;
        any = true;
    }
    if (!any)
        return std::nullopt;
    return result;
}

bool IsValueName(const std::string& AName)
{
    return !AName.empty() && AName != "." && AName != ".." && AName.find('/') == std::string::npos;
}

} // namespace

void SetMachineRegistryRoot(const std::string& ARoot) { RegistryRoot() = ARoot; }

bool MachineKeyExists(const std::string& AKey)
{
    const auto folder = KeyFolder(AKey);
    std::error_code ec;
    return folder && fs::is_directory(*folder, ec);
}

std::optional<std::string> ReadMachineText(const std::string& AKey, const std::string& AValueName)
{
    const auto folder = KeyFolder(AKey);
    if (!folder || !IsValueName(AValueName))
        return std::nullopt;
    std::ifstream in(*folder / AValueName, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteMachineText(const std::string& AKey, const std::string& AValueName, const std::string& AValue)
{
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
