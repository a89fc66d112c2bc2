// The test programs' entry: a headless Qt application object on the main thread, then every test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "zklib/classes.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; CI machines often have none.
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid()) {
        QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
    }
    // Run through sudo, the programs under test would start products as the sudo user, whom the tests'
    // folders do not admit: the tests run as root alone, and set these where they need them.
    qunsetenv("SUDO_UID");
    qunsetenv("PKEXEC_UID");
    QApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();
    return RUN_ALL_TESTS();
}
