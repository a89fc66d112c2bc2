// The test programs' entry: a headless Qt application object on the main thread, then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "zklib/classes.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();
    return RUN_ALL_TESTS();
}
