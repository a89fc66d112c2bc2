#pragma once
// What the tests that run Windows programs under Wine share: where Wine is, and how it names this
// machine's paths.

#include <filesystem>
#include <string>

#include <QString>

namespace testsupport {

// Debian keeps the 64-bit launcher outside PATH.
inline QString WineProgram() {
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"})
        if (std::filesystem::exists(candidate))
            return candidate;
    return "wine";
}

inline QString WineServerProgram() {
    return std::filesystem::exists("/usr/lib/wine/wineserver64") ? "/usr/lib/wine/wineserver64" : "wineserver";
}

// "Z:\..." for a path of this machine, as Wine shows it to Windows programs.
inline std::string WindowsPath(const std::filesystem::path& APath) {
    std::string path = "Z:" + std::filesystem::absolute(APath).string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

} // namespace testsupport
