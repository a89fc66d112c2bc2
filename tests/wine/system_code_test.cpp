// The Windows program loads code only from the system, under Wine. A version.dll planted beside a copy of
// the program (and forced with WINEDLLOVERRIDES, as Wine otherwise takes its own) is not loaded: DLLs come
// from System32 only (src/platform/win32/dll_search.cpp). Qt plugins planted where Qt would look are not
// loaded either (src/app/qt_plugins.h). A planted DLL leaves "<its path>.loaded" when it is loaded.
//
// The fixtures are in build/win64/bin (scripts/test-windows.sh, from tests/platform_win), the program in
// build/win64-app (once the Qt and libcurl cache for Windows exists); a test whose files are missing skips.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include "support/desktop.h"
#include "support/markers.h"
#include "support/temp_dir.h"
#include "support/wine.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TDesktop;
using testsupport::TTempDir;

const QString WindowTitle = QStringLiteral("Tessaly Installation");

// build/win64 and build/win64-app in the checkout, unless TESSALY_WIN64_DIR / TESSALY_WIN64_APP_DIR name
// others (as for the road test).
struct TWindowsBuilds : testsupport::TWindowsBuildFolders {
    fs::path Program() const { return App / "tessaly-mini-installer.exe"; }
    fs::path Fixture(const std::string& AName) const { return Platform / "bin" / AName; }
    fs::path Planted(const std::string& AName) const { return Platform / "bin/planted" / AName; }
    fs::path Prefix() const { return Platform / "wineprefix"; }
};

const TWindowsBuilds Builds;

QString Wine() {
    return testsupport::WineProgram();
}

QString WineServer() {
    return testsupport::WineServerProgram();
}

QString WindowsPath(const fs::path& APath) {
    return QString::fromStdString(testsupport::WindowsPath(APath));
}

// The prefix's environment on ADesktop's display (none for console programs); version.dll is taken from
// the disk where it is found, as Windows does.
QProcessEnvironment WineEnvironment(const TDesktop* ADesktop) {
    QProcessEnvironment base = ADesktop ? ADesktop->Environment() : QProcessEnvironment::systemEnvironment();
    if (!ADesktop)
        base.remove("DISPLAY");
    return testsupport::WineEnvironment(base, Builds.Prefix(), "mscoree,mshtml=;version=n,b");
}

using testsupport::LoadedMarkers;

std::string MissingOf(const std::vector<fs::path>& AFiles) {
    for (const fs::path& file : AFiles)
        if (!fs::exists(file))
            return file.string();
    return {};
}

// The real program, on a private display.
class ProgramWineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (fs::exists(Builds.Program()))
            Desktop = new TDesktop;
    }
    static void TearDownTestSuite() {
        delete Desktop;
        Desktop = nullptr;
    }

    void TearDown() override {
        if (FProgram.state() != QProcess::NotRunning) {
            FProgram.kill();
            FProgram.waitForFinished(10000);
        }
        // Every Windows process of the prefix ends with the test.
        QProcess server;
        server.setProcessEnvironment(WineEnvironment(nullptr));
        server.start(WineServer(), {"-k"});
        server.waitForFinished(60000);
    }

    // Starts the program copied to AFolder/tessaly-mini-installer.exe, from that folder, with
    // AEnvironment added; true once its window is shown.
    bool StartProgram(const fs::path& AFolder, const QStringList& AArguments,
                      const std::vector<std::pair<QString, QString>>& AEnvironment = {}) {
        QProcessEnvironment environment = WineEnvironment(Desktop);
        for (const auto& [name, value] : AEnvironment)
            environment.insert(name, value);
        FProgram.setProcessEnvironment(environment);
        FProgram.setWorkingDirectory(QString::fromStdString(AFolder.string()));
        FProgram.setProcessChannelMode(QProcess::ForwardedChannels);
        FProgram.start(Wine(), QStringList{QString::fromStdString((AFolder / "tessaly-mini-installer.exe").string())} +
                                   AArguments);
        // Wine's first window on a display takes a while.
        return FProgram.waitForStarted(10000) && Desktop->WaitForWindow(WindowTitle, 90000).has_value();
    }

    static inline TDesktop* Desktop = nullptr;
    QProcess FProgram;
};

TEST(DllSearchWineTest, APlantedSystemDllIsNotLoaded) {
    if (const std::string missing =
            MissingOf({Builds.Fixture("fixture_dll_search_plain.exe"), Builds.Fixture("fixture_dll_search_guarded.exe"),
                       Builds.Planted("version.dll")});
        !missing.empty())
        GTEST_SKIP() << missing << " is missing: scripts/test-windows.sh builds it";
    struct TCase {
        const char* Name;
        const char* Program;
        bool Loaded;
    };
    const TCase cases[] = {
        // Shows that the planted DLL is found and loaded where nothing stops it.
        {"a program without the System32-only search", "fixture_dll_search_plain.exe", true},
        {"a program with it", "fixture_dll_search_guarded.exe", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempDir temp;
        fs::copy_file(Builds.Fixture(c.Program), temp.Path() / "program.exe");
        fs::copy_file(Builds.Planted("version.dll"), temp.Path() / "version.dll");
        QProcess program;
        program.setProcessEnvironment(WineEnvironment(nullptr));
        program.setWorkingDirectory(QString::fromStdString(temp.Path().string()));
        program.start(Wine(), {QString::fromStdString((temp.Path() / "program.exe").string())});
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_EQ(LoadedMarkers(temp.Path()).size(), c.Loaded ? 1u : 0u)
            << ::testing::PrintToString(LoadedMarkers(temp.Path()));
    }
}

TEST_F(ProgramWineTest, APlantedSystemDllIsNotLoaded) {
    if (const std::string missing = MissingOf({Builds.Program(), Builds.Planted("version.dll")}); !missing.empty())
        GTEST_SKIP() << missing << " is missing: scripts/test-windows.sh builds it";
    ASSERT_TRUE(Desktop && Desktop->Ok()) << "no Xvfb";
    TTempDir temp;
    fs::copy_file(Builds.Program(), temp.Path() / "tessaly-mini-installer.exe");
    fs::copy_file(Builds.Planted("version.dll"), temp.Path() / "version.dll");
    EXPECT_TRUE(StartProgram(temp.Path(), {})) << "no window";
    EXPECT_EQ(LoadedMarkers(temp.Path()), std::vector<std::string>{});
}

// Every DLL that the loader resolves before our code runs is a known DLL, which Windows takes from
// System32 whatever the search order; the others are delay-loaded after the entry point has limited it.
TEST(DllSearchWineTest, TheProgramImportsOnlyKnownDlls) {
    if (!fs::exists(Builds.Program()))
        GTEST_SKIP() << Builds.Program() << " is missing: scripts/test-windows.sh builds it";
    QProcess objdump;
    objdump.start("x86_64-w64-mingw32-objdump", {"-p", QString::fromStdString(Builds.Program().string())});
    ASSERT_TRUE(objdump.waitForFinished(60000)) << "x86_64-w64-mingw32-objdump";
    const QString headers = QString::fromUtf8(objdump.readAllStandardOutput());
    // Windows 10's KnownDLLs (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs), and ntdll.
    const std::set<QString> known = {"advapi32.dll", "clbcatq.dll", "combase.dll", "comdlg32.dll", "coml2.dll",
                                     "difxapi.dll",  "gdi32.dll",   "gdiplus.dll", "imagehlp.dll", "imm32.dll",
                                     "kernel32.dll", "msctf.dll",   "msvcrt.dll",  "normaliz.dll", "nsi.dll",
                                     "ntdll.dll",    "ole32.dll",   "oleaut32.dll", "psapi.dll",   "rpcrt4.dll",
                                     "sechost.dll",  "setupapi.dll", "shcore.dll", "shell32.dll",  "shlwapi.dll",
                                     "user32.dll",   "wldap32.dll", "ws2_32.dll"};
    const QRegularExpression dllName(QStringLiteral("DLL Name: (\\S+)"));
    int imports = 0;
    for (auto match = dllName.globalMatch(headers); match.hasNext();) {
        const QString dll = match.next().captured(1).toLower();
        ++imports;
        // API sets are no files: the loader maps them to system DLLs.
        if (dll.startsWith("api-ms-win-") || dll.startsWith("ext-ms-win-"))
            continue;
        EXPECT_TRUE(known.count(dll)) << dll.toStdString() << " is imported, and is not a known DLL";
    }
    EXPECT_GT(imports, 0) << headers.toStdString();
}

// Static Qt 6.4 (the Windows program's) scans no plugin folder at all (its factory loader does so only in
// shared builds), so older builds pass too: this guards against a change of that, or of the Qt build.
TEST_F(ProgramWineTest, PlantedQtPluginsAreNotLoaded) {
    const std::vector<std::string> fakes = {"fake_qt_platform.dll", "fake_qt_imageformat.dll", "fake_qt_generic.dll"};
    if (const std::string missing = MissingOf({Builds.Program(), Builds.Planted(fakes[0])}); !missing.empty())
        GTEST_SKIP() << missing << " is missing: scripts/test-windows.sh builds it";
    ASSERT_TRUE(Desktop && Desktop->Ok()) << "no Xvfb";
    TTempDir temp;
    const fs::path program = temp.Path() / "program";
    fs::create_directories(program);
    fs::copy_file(Builds.Program(), program / "tessaly-mini-installer.exe");
    // Library paths, one subfolder per kind: beside the program, in QT_PLUGIN_PATH, in a qt.conf's.
    const char* subfolders[] = {"platforms", "imageformats", "generic"};
    for (const fs::path& folder : {program, temp.Path() / "plugins", temp.Path() / "qt-conf"})
        for (size_t i = 0; i < fakes.size(); ++i) {
            fs::create_directories(folder / subfolders[i]);
            fs::copy_file(Builds.Planted(fakes[i]), folder / subfolders[i] / fakes[i]);
        }
    // Platform plugin folders.
    for (const fs::path& folder : {temp.Path() / "platform-variable", temp.Path() / "platform-option"}) {
        fs::create_directories(folder);
        fs::copy_file(Builds.Planted(fakes[0]), folder / fakes[0]);
    }
    temp.WriteFile("program/qt.conf", "[Paths]\r\nPrefix=" + WindowsPath(temp.Path() / "qt-conf").toStdString() +
                                          "\r\nPlugins=" + WindowsPath(temp.Path() / "qt-conf").toStdString() + "\r\n");

    EXPECT_TRUE(StartProgram(program, {"-platformpluginpath", WindowsPath(temp.Path() / "platform-option"), "--plugin",
                                       "tessalyfake"},
                             {{"QT_QPA_PLATFORM", "tessalyfake;windows"},
                              {"QT_PLUGIN_PATH", WindowsPath(temp.Path() / "plugins")},
                              {"QT_QPA_PLATFORM_PLUGIN_PATH", WindowsPath(temp.Path() / "platform-variable")},
                              {"QT_QPA_GENERIC_PLUGINS", "tessalyfake"}}))
        << "no window";
    EXPECT_EQ(LoadedMarkers(temp.Path()), std::vector<std::string>{});
}

} // namespace
