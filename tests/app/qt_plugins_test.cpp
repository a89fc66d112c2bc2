// Qt loads plugins only from where the program allows (src/app/qt_plugins.h). The built program, copied
// into a temporary folder, starts with fake plugins (tests/app/fake_qt_plugins) in every folder someone
// with the user's rights could make Qt search: beside the program, in QT_PLUGIN_PATH, in
// QT_QPA_PLATFORM_PLUGIN_PATH, in "-platformpluginpath" and in a qt.conf beside the program; and names
// the fake generic plugin with "-plugin" and QT_QPA_GENERIC_PLUGINS. None may be loaded (a loaded fake
// leaves "<library>.loaded"), and the program opens its window as always.
#include "app/qt_plugins.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include "support/markers.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The build tree of this test: <build>/src/app holds the program, <build>/tests/fake_qt_plugins the fakes.
fs::path BuildDir() {
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists("src/app/tessaly-mini-installer") && dir.cdUp()) {
    }
    return dir.absolutePath().toStdString();
}

std::vector<std::string> WithoutPluginOptions(std::vector<std::string> AArguments) {
    std::vector<char*> argv;
    for (std::string& argument : AArguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(AArguments.size());
    app::RemoveQtPluginOptions(argc, argv.data());
    EXPECT_EQ(argv[argc], nullptr);
    return {argv.begin(), argv.begin() + argc};
}

TEST(QtPluginsTest, RemovesThePluginOptionsWithTheirValues) {
    struct TCase {
        std::vector<std::string> Arguments;
        std::vector<std::string> Expected;
    };
    const TCase cases[] = {
        {{"p", "/update", "https://a/s.exe", "2.5", "7"}, {"p", "/update", "https://a/s.exe", "2.5", "7"}},
        {{"p", "-platformpluginpath", "/x", "/update"}, {"p", "/update"}},
        {{"p", "--platformpluginpath", "/x", "-plugin", "evdevmouse", "-platform", "offscreen"},
         {"p", "-platform", "offscreen"}},
        {{"p", "--plugin", "-plugin", "x"}, {"p", "x"}},
        // A value that is not there: nothing after the option is left to take.
        {{"p", "-plugin"}, {"p"}},
        // Forms that Qt does not read stay for the program, which ignores them.
        {{"p", "-platformpluginpath=/x", "---plugin", "y"}, {"p", "-platformpluginpath=/x", "---plugin", "y"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.size() > 1 ? c.Arguments[1] : "");
        EXPECT_EQ(WithoutPluginOptions(c.Arguments), c.Expected);
    }
}

using testsupport::LoadedMarkers;

// The fakes in AFolder: one subfolder per kind, as Qt reads a library path; or the platform plugin alone,
// as Qt reads a platform plugin folder.
void Plant(const fs::path& AFakes, const fs::path& AFolder, bool ASubfolders) {
    const struct {
        const char* Library;
        const char* Subfolder;
    } kinds[] = {{"libfake_qt_platform.so", "platforms"},
                 {"libfake_qt_imageformat.so", "imageformats"},
                 {"libfake_qt_generic.so", "generic"}};
    for (const auto& kind : kinds) {
        const fs::path folder = ASubfolders ? AFolder / kind.Subfolder : AFolder;
        fs::create_directories(folder);
        fs::copy_file(AFakes / kind.Library, folder / kind.Library);
        if (!ASubfolders)
            return;
    }
}

TEST(QtPluginsTest, PlantedPluginsAreNotLoaded) {
    const fs::path build = BuildDir();
    const fs::path fakes = build / "tests/fake_qt_plugins";
    ASSERT_TRUE(fs::exists(build / "src/app/tessaly-mini-installer")) << build;
    ASSERT_TRUE(fs::exists(fakes / "libfake_qt_platform.so")) << fakes;

    // "{folder}" stands for the planted folder.
    struct TCase {
        const char* Name;
        const char* Folder; // in the test's folder; "program" is the program's own
        bool Subfolders;
        QStringList Arguments;
        const char* Variable;
        const char* Value;
        bool QtConf; // a qt.conf beside the program names the folder
    };
    const TCase cases[] = {
        {"beside the program", "program", true, {}, nullptr, nullptr, false},
        {"QT_PLUGIN_PATH", "plugins", true, {}, "QT_PLUGIN_PATH", "{folder}", false},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", "platform", false, {}, "QT_QPA_PLATFORM_PLUGIN_PATH", "{folder}", false},
        {"-platformpluginpath", "platform", false, {"-platformpluginpath", "{folder}"}, nullptr, nullptr, false},
        {"--platformpluginpath", "platform", false, {"--platformpluginpath", "{folder}"}, nullptr, nullptr, false},
        {"-plugin", "program", true, {"-plugin", "tessalyfake"}, nullptr, nullptr, false},
        {"--plugin", "program", true, {"--plugin", "tessalyfake"}, nullptr, nullptr, false},
        {"QT_QPA_GENERIC_PLUGINS", "program", true, {}, "QT_QPA_GENERIC_PLUGINS", "tessalyfake", false},
        {"qt.conf beside the program", "qt-conf", true, {}, nullptr, nullptr, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TTempDir temp;
        const fs::path program = temp.Path() / "program";
        fs::create_directories(program);
        fs::copy_file(build / "src/app/tessaly-mini-installer", program / "tessaly-mini-installer");
        const fs::path folder = temp.Path() / c.Folder;
        Plant(fakes, folder, c.Subfolders);
        const QString folderText = QString::fromStdString(folder.string());
        if (c.QtConf)
            temp.WriteFile("program/qt.conf", "[Paths]\nPrefix=" + folder.string() + "\nPlugins=" + folder.string() + "\n");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The fake platform first: Qt takes the next one when it cannot have it.
        environment.insert("QT_QPA_PLATFORM", "tessalyfake;" + environment.value("QT_QPA_PLATFORM", "offscreen"));
        if (c.Variable)
            environment.insert(c.Variable, QString(c.Value).replace("{folder}", folderText));
        QStringList arguments = c.Arguments;
        arguments.replaceInStrings("{folder}", folderText);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromStdString((program / "tessaly-mini-installer").string()), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        QString output;
        while (!output.contains("FormCreate: ") && process.waitForReadyRead(30000))
            output += QString::fromUtf8(process.readAll());
        EXPECT_TRUE(output.contains("FormCreate: Tessaly Installation, normal mode")) << output.toStdString();
        // A program that has ended has no id (0 would signal this test's own process group).
        if (process.state() == QProcess::Running && process.processId() > 0)
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);

        EXPECT_EQ(LoadedMarkers(temp.Path()), std::vector<std::string>{});
    }
}

// Qt reads the program's folder as a path list there: it could not be kept out of the library paths, so
// the program does not start.
TEST(QtPluginsTest, AProgramFolderWithThePathListSeparatorDoesNotStart) {
    const fs::path build = BuildDir();
    testsupport::TTempDir temp;
    const fs::path program = temp.Path() / "down:loads";
    fs::create_directories(program);
    fs::copy_file(build / "src/app/tessaly-mini-installer", program / "tessaly-mini-installer");
    Plant(build / "tests/fake_qt_plugins", program, true);
    QProcess process;
    process.start(QString::fromStdString((program / "tessaly-mini-installer").string()), {});
    EXPECT_TRUE(process.waitForFinished(30000)) << "the program went on";
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(LoadedMarkers(temp.Path()), std::vector<std::string>{});
}

} // namespace
