// The demo product, installed (copied) into a folder of its own as the fake setup does: its trace, its
// quick exit and its close on the installer's message.
#include <filesystem>

#include <gtest/gtest.h>

#include <QFile>

#include "demo_tools.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;

class DemoProductTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(toolstest::ToolPath("tessaly-demo-product").toStdString(), FProduct);
    }
    std::string Trace() const {
        return fs::exists(FTemp.Path() / "started.log") ? FTemp.ReadFile("started.log") : std::string();
    }

    testsupport::TTempDir FTemp;
    const std::string FProduct = FTemp.File("Tessaly.exe");
};

TEST_F(DemoProductTest, LeavesItsTraceAndExitsAtOnce) {
    QProcess product;
    product.start(QString::fromStdString(FProduct), {"--exit-at-once"});
    ASSERT_TRUE(product.waitForStarted(30000));
    const qint64 pid = product.processId();
    ASSERT_TRUE(product.waitForFinished(30000));
    EXPECT_EQ(product.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(product.exitCode(), 0);
    EXPECT_EQ(product.readAllStandardOutput(), "Tessaly (demo) is installed and running\n");
    EXPECT_EQ(Trace(), "started " + std::to_string(pid) + "\n");
}

TEST_F(DemoProductTest, ClosesOnTheInstallersMessage) {
    const std::string log = FTemp.File("messages.log");
    QProcess product;
    product.start(QString::fromStdString(FProduct), {"--message-log", QString::fromStdString(log)});
    ASSERT_TRUE(product.waitForStarted(30000));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Trace().empty(); }, 30000));
    // A message for another window, then the close request for this one, as the platform layer writes them.
    FTemp.WriteFile("messages.log", std::to_string(product.processId() + 1) + " 1221 0 0\n" +
                                        std::to_string(product.processId()) + " 1221 0 0\n");
    ASSERT_TRUE(product.waitForFinished(30000));
    EXPECT_EQ(product.exitCode(), 0);
}

} // namespace
