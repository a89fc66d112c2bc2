// The test programs' entry: a Qt application object on the main thread, then every test.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "zklib/classes.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();
    return RUN_ALL_TESTS();
}
