#pragma once
// Where Qt may load code from: only the plugins linked into the program (static Qt) or those in the
// installed Qt's own plugin folder (shared Qt). Not the program's folder (a Downloads folder, where anyone
// with the user's rights drops files), not the folders that QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH or
// "-platformpluginpath" name, not the plugins that QT_QPA_GENERIC_PLUGINS or "-plugin" name, and no qt.conf
// from disk (the program carries its own, src/app/qt.conf.in). QT_QPA_PLATFORM still chooses among the
// allowed platform plugins.

namespace app {

// Call first in main, before the application object exists: takes Qt's plugin options out of argc/argv,
// clears the variables from this process's environment and fixes Qt's library paths. Shared Qt: false when
// the program's folder could not be kept out of them (its name holds the path list separator, or characters
// the local 8-bit encoding lacks): then the program must not go on. Static Qt: always true.
bool RestrictQtPlugins(int& argc, char** argv);

// Takes "-platformpluginpath" and "-plugin" (Qt also takes them with two dashes), each with the value that
// follows it, out of argc/argv; argv[argc] becomes null.
void RemoveQtPluginOptions(int& argc, char** argv);

} // namespace app
