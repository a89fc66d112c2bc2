#include "app/qt_plugins.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "platform/platform.h"

namespace app {

namespace {

constexpr const char* PluginVariables[] = {"QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_QPA_GENERIC_PLUGINS"};
constexpr std::string_view PluginOptions[] = {"-platformpluginpath", "-plugin"};

bool IsQtPluginOption(std::string_view AArgument) {
    if (AArgument.starts_with("--"))
        AArgument.remove_prefix(1);
    return std::find(std::begin(PluginOptions), std::end(PluginOptions), AArgument) != std::end(PluginOptions);
}

} // namespace

void RemoveQtPluginOptions(int& argc, char** argv) {
    if (argc < 1)
        return;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && IsQtPluginOption(argv[i]))
            ++i;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

bool RestrictQtPlugins(int& argc, char** argv) {
    RemoveQtPluginOptions(argc, argv);
    for (const char* name : PluginVariables)
        qunsetenv(name);
#ifdef QT_STATIC
    // Static Qt's factory loader scans no folder (only shared builds do); an empty list says so to the rest.
    QCoreApplication::setLibraryPaths({});
    return true;
#else
    // The application object adds the program's folder to the library paths, and keeps it after an
    // earlier setLibraryPaths: it takes out only the paths that it had found before that call. So the
    // folder is made one of those, through the variable that is cleared again right after.
    const QString folder =
        QDir(QFileInfo(QString::fromStdString(platform::OwnExecutablePath())).absolutePath()).canonicalPath();
    qputenv("QT_PLUGIN_PATH", folder.toLocal8Bit());
    const QStringList found = QCoreApplication::libraryPaths();
    qunsetenv("QT_PLUGIN_PATH");
    QCoreApplication::setLibraryPaths({QStringLiteral(TESSALY_QT_PLUGIN_FOLDER)});
    return !folder.isEmpty() && found.contains(folder);
#endif
}

} // namespace app
