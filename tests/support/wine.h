#pragma once
// What the tests that run Windows programs under Wine share: where Wine is, and how it names this
// machine's paths.

#include <filesystem>
#include <string>

#include <QProcessEnvironment>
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
    return std::filesystem::exists("/usr/lib/wine/wineserver64") ? "/usr/lib/wine/wineserver64"
                                                                 : "wineserver";
}

// "Z:\..." for a path of this machine, as Wine shows it to Windows programs.
inline std::string WindowsPath(const std::filesystem::path& APath) {
    std::string path = "Z:" + std::filesystem::absolute(APath).string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// ABase with the prefix of APrefix, 64-bit, quiet, with ADllOverrides (WINEDLLOVERRIDES). The Windows
// Qt has its own platform plugin: a Linux one named in QT_QPA_PLATFORM would not be found.
inline QProcessEnvironment WineEnvironment(QProcessEnvironment ABase, const std::filesystem::path& APrefix,
                                           const QString& ADllOverrides) {
    ABase.remove("QT_QPA_PLATFORM");
    ABase.insert("WINEPREFIX", QString::fromStdString(APrefix.string()));
    ABase.insert("WINEARCH", "win64");
    ABase.insert("WINEDEBUG", "-all");
    ABase.insert("WINEDLLOVERRIDES", ADllOverrides);
    return ABase;
}

// The checkout and its Windows builds: build/win64 (the platform fixtures, their signing, the Wine prefix)
// and build/win64-app (the program), unless TESSALY_WIN64_DIR / TESSALY_WIN64_APP_DIR name others. The
// checkout is the one this test was configured from, wherever its build folder lies.
struct TWindowsBuildFolders {
    std::filesystem::path Source, Platform, App;

    TWindowsBuildFolders() {
        Source = TESSALY_SOURCE_DIR;
        const QString platform = qEnvironmentVariable("TESSALY_WIN64_DIR");
        const QString app = qEnvironmentVariable("TESSALY_WIN64_APP_DIR");
        Platform =
            platform.isEmpty() ? Source / "build/win64" : std::filesystem::path(platform.toStdString());
        App = app.isEmpty() ? Source / "build/win64-app" : std::filesystem::path(app.toStdString());
    }
};

} // namespace testsupport
