// The download-and-install road as a user walks it: the real program on a private X display against the
// demo vendor, clicked and typed at (support/road_fixture.h). The temporary folder is empty after every run.
#include <QElapsedTimer>

#include "platform/platform.h"
#include "support/road_fixture.h"

namespace {

using namespace e2etest;

class RoadTest : public TRoadFixture {};

TEST_F(RoadTest, TheRoadEndsWithTheProductStartedAndExitCodeZero) {
    StartServer();
    const uint64_t window = StartProgram();
    Proceed(window);
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ProductStarts(1), 1);
    EXPECT_TRUE(AnalyticsLog().contains("User_downloaded_Qp_success")) << AnalyticsLog().toStdString();
}

TEST_F(RoadTest, AnUnusableReplyIsAWarningOnTheInputPage) {
    struct TCase {
        QString Fault;
        QString Warning; // "{link}" stands for the setup link, "{base}" for the server's address
    };
    const TCase cases[] = {
        {"error-reply", "Downloads are closed today. See <a href=\"{base}/\">our site</a> <img "
                        "src=\"{base}/ads/ad-1.png\"> <b>for details</b>."},
        {"other-reply", "Success|Tessaly 2.5.0|{link}"},
        {"empty-reply", "Unable to get the download link: the server sent an empty reply."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault.toStdString());
        StartServer({"--fault", c.Fault});
        const uint64_t window = StartProgram();
        Proceed(window);
        const QString expected =
            QString(c.Warning).replace("{link}", Server->SetupLink()).replace("{base}", Server->Url(""));
        EXPECT_EQ(AnswerDialog("Warning", "Return"), expected);
        EXPECT_TRUE(WaitForHeight(window, InputHeight));
        EXPECT_EQ(Terminate(), 0);
        EXPECT_EQ(ProductStarts(), 0);
        ExpectNothingLeft();
        Server.reset();
    }
}

TEST_F(RoadTest, ATextInPlaceOfTheSetupIsADownloadErrorWithTheAntivirusHint) {
    struct TCase {
        QString Fault;
        QString Warning;
    };
    const TCase cases[] = {
        // The server's line, in Windows-1252 (its dash is 0x97 there).
        {"not-a-program",
         QString::fromUtf8("Downloads are paused for maintenance \u2014 please try again in a "
                           "few minutes.")},
        {"404", "Unable to download installer."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault.toStdString());
        StartServer({"--fault", c.Fault});
        const uint64_t window = StartProgram();
        Proceed(window);
        EXPECT_EQ(AnswerDialog("Warning", "Return"), c.Warning + "\n" + AntivirusHint);
        EXPECT_TRUE(WaitForHeight(window, InputHeight));
        EXPECT_EQ(Terminate(), 0);
        EXPECT_EQ(ProductStarts(), 0);
        EXPECT_TRUE(AnalyticsLog().contains("User_downloaded_Qp_fail"));
        ExpectNothingLeft();
        Server.reset();
    }
}

TEST_F(RoadTest, CancelDuringTheRequestOrTheDownloadClosesAfterTheOneQuestion) {
    struct TCase {
        QString Fault;
        int Height; // of the state in which the user cancels
    };
    // Both stall: without the cancel nothing would end for a minute.
    const TCase cases[] = {{"stall-request", RequestHeight}, {"stall", DownloadHeight}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault.toStdString());
        StartServer({"--fault", c.Fault});
        const uint64_t window = StartProgram();
        Proceed(window);
        ASSERT_TRUE(WaitForHeight(window, c.Height));
        Desktop->Keys(window, {"Escape"});
        const auto question = Desktop->WaitForWindow("Confirm", 30000);
        ASSERT_TRUE(question);
        QElapsedTimer sinceYes;
        Desktop->Keys(*question, {"y"});
        sinceYes.start();
        EXPECT_EQ(WaitForExit(), 0);
        RecordProperty((c.Fault + "_ms_from_yes_to_exit").toStdString(), int(sinceYes.elapsed()));
        EXPECT_EQ(ProductStarts(), 0);
        ExpectNothingLeft();
        Server.reset();
    }
}

TEST_F(RoadTest, AFailedInstallationWarnsAndASecondAttemptWorks) {
    // 8: the setup could not proceed until the computer restarts; nothing was installed.
    StartServer({"--fault", "setup-fails", "--times", "1", "--setup-exit-code", "8"});
    const uint64_t window = StartProgram();
    Proceed(window);
    EXPECT_EQ(AnswerDialog("Warning", "Return"),
              "The installation did not complete (setup exit code 8).\nRestart the computer, then try again.");
    EXPECT_FALSE(Installed());
    EXPECT_EQ(ProductStarts(), 0);
    // The boxes are still ticked.
    ASSERT_TRUE(WaitForHeight(window, InputHeight));
    EXPECT_TRUE(Desktop->Click(window, ProceedButton[0], ProceedButton[1]));
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ProductStarts(1), 1);
}

TEST_F(RoadTest, AnUpdateClosesTheRunningProductInstallsAndReportsIt) {
    StartServer();
    // The installed product, running; the platform layer's messages reach it through the log file.
    const fs::path installed = Temp.Path() / "install/Tessaly";
    fs::create_directories(installed);
    fs::copy_file(toolstest::ToolPath("tessaly-demo-product").toStdString(), installed / "Tessaly.exe");
    QProcess product;
    QProcessEnvironment environment = Desktop->Environment();
    environment.insert("TESSALY_WINDOW_MESSAGE_LOG", Path("messages.log"));
    product.setProcessEnvironment(environment);
    product.start(QString::fromStdString((installed / "Tessaly.exe").string()), {});
    ASSERT_TRUE(product.waitForStarted(10000));
    ASSERT_TRUE(Desktop->WaitForWindow("Tessaly (demo)", 30000));
    const QString handle = QString::number(product.processId());
    // Installed: the close request goes only to a window of the installed product's program.
    ASSERT_TRUE(platform::WriteMachineText("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TESSALY_INNO_SETUP_APP_ID "_is1",
                                           "Inno Setup: App Path", installed.string()));

    const uint64_t window = StartProgram({"/update", Server->SetupLink(), "2.5", handle}, UpdateTitle);
    ASSERT_TRUE(WaitForHeight(window, UpdateOfferHeight));
    EXPECT_TRUE(Desktop->Click(window, InstallButton[0], InstallButton[1]));
    EXPECT_TRUE(product.waitForFinished(30000)) << "the running product got no close request";
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(Text(Temp.Path() / "messages.log"), handle + " 1221 0 0\n");
    EXPECT_EQ(ProductStarts(2), 2); // the old one, then the new one
    EXPECT_TRUE(AnalyticsLog().contains("User_updated_Qp_success")) << AnalyticsLog().toStdString();
}

} // namespace
