// The download-and-install road as a user walks it: the real program on a private X display against the
// demo vendor, clicked and typed at (support/road_fixture.h). The temporary folder is empty after every run.
#include <chrono>
#include <mutex>
#include <thread>

#include <QElapsedTimer>

#include "platform/platform.h"
#include "support/http_server.h"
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
        // The download is gone before the warning waits for the user.
        EXPECT_EQ(AnswerDialog("Warning", "Return", 60000, [this] { ExpectNothingLeft(); }),
                  c.Warning + "\n" + AntivirusHint);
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
        if (c.Fault == "stall")
            Desktop->Screenshot(QCoreApplication::applicationDirPath() + "/download-page.png", window);
        Desktop->Keys(window, {"Escape"});
        const auto question = Desktop->WaitForWindow("Confirm", 30000);
        ASSERT_TRUE(question);
        QElapsedTimer sinceYes;
        Desktop->Keys(*question, {"y"});
        sinceYes.start();
        EXPECT_EQ(WaitForExit(), 0);
        // The request or download stops at once: a worker that is not told waits out its time-outs.
        EXPECT_LT(sinceYes.elapsed(), 10000);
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
    EXPECT_EQ(
        AnswerDialog("Warning", "Return"),
        "The installation did not complete (setup exit code 8).\nRestart the computer, then try again.");
    EXPECT_FALSE(Installed());
    EXPECT_EQ(ProductStarts(), 0);
    // The boxes are still ticked.
    ASSERT_TRUE(WaitForHeight(window, InputHeight));
    EXPECT_TRUE(Desktop->Click(window, ProceedButton[0], ProceedButton[1]));
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_EQ(ProductStarts(1), 1);
}

TEST_F(RoadTest, AfterAFailedSetupTheNextRequestCanBeCancelledWithEscape) {
    StartServer({"--fault", "setup-fails", "--times", "1", "--setup-exit-code", "8"});
    const uint64_t window = StartProgram();
    Proceed(window);
    EXPECT_FALSE(AnswerDialog("Warning", "Return").isEmpty());
    ASSERT_TRUE(WaitForHeight(window, InputHeight));
    // The vendor now keeps the next request waiting.
    Server.reset();
    testsupport::THttpServer vendor(DemoPort.toInt());
    vendor.Stall("/quillbox/action_processor.php");
    EXPECT_TRUE(Desktop->Click(window, ProceedButton[0], ProceedButton[1]));
    // The request page's height counts its Cancel button.
    ASSERT_TRUE(WaitForHeight(window, RequestHeight));
    Desktop->Keys(window, {"Escape"});
    const auto question = Desktop->WaitForWindow("Confirm", 30000);
    ASSERT_TRUE(question) << "Escape asked nothing";
    Desktop->Keys(*question, {"y"});
    EXPECT_EQ(WaitForExit(10000), 0);
    EXPECT_EQ(ProductStarts(), 0);
}

TEST_F(RoadTest, TheNewsletterFieldIsSentOnlyWhenItsBoxIsTicked) {
    for (const bool ticked : {true, false}) {
        SCOPED_TRACE(ticked ? "ticked" : "not ticked");
        testsupport::THttpServer vendor(DemoPort.toInt());
        vendor.Reply("/quillbox/action_processor.php", 200, "error|Stop here.");
        const uint64_t window = StartProgram();
        ASSERT_TRUE(WaitForHeight(window, InputHeight));
        if (ticked)
            EXPECT_TRUE(Desktop->Click(window, NewsletterBox[0], NewsletterBox[1]));
        Proceed(window);
        EXPECT_EQ(AnswerDialog("Warning", "Return"), "Stop here.");
        EXPECT_EQ(Terminate(), 0);
        std::string fields;
        for (const testsupport::TRecordedRequest& request : vendor.Requests())
            if (request.Path == "/quillbox/action_processor.php")
                fields += request.Query + "&" + request.Body + "\n";
        EXPECT_NE(fields.find("action=get_mini_download"), std::string::npos) << fields;
        const size_t first = fields.find("subscribe_to_news=1");
        EXPECT_EQ(first != std::string::npos, ticked) << fields;
        if (ticked)
            EXPECT_EQ(fields.find("subscribe_to_news", first + 1), std::string::npos) << fields;
    }
}

TEST_F(RoadTest, TheCloseEventReachesTheCollectorWhenTheUserClosesTheWindow) {
    // A collector a quarter of a second away, as a real one is: when the window closes, the session's
    // first events are still queued before "close", and only the sender's time at the end brings it.
    testsupport::THttpServer vendor(DemoPort.toInt());
    vendor.Stall("/quillbox/action_processor.php");
    std::mutex lock;
    QStringList events;
    for (const char* path : {"/mp/collect", "/g/collect"})
        vendor.On(path, [&](const httplib::Request& ARequest, httplib::Response& AResponse) {
            {
                const std::lock_guard guard(lock);
                events << QString::fromStdString(ARequest.path + " " + ARequest.body);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            AResponse.status = 204;
        });
    const uint64_t window = StartProgram();
    Proceed(window); // the consents open the analytics session
    ASSERT_TRUE(WaitForHeight(window, RequestHeight));
    ASSERT_TRUE(CloseWindow(window));
    const auto question = Desktop->WaitForWindow("Confirm", 30000);
    ASSERT_TRUE(question);
    Desktop->Keys(*question, {"y"});
    EXPECT_EQ(WaitForExit(), 0);
    const std::lock_guard guard(lock);
    EXPECT_TRUE(events.join("\n").contains(R"("name":"close")")) << events.join("\n").toStdString();
}

TEST_F(RoadTest, ACollectorThatNeverAnswersKeepsTheProgramForAboutTwoSeconds) {
    // The vendor's address serves nothing but a collector that takes every hit and never answers.
    testsupport::THttpServer collector(DemoPort.toInt());
    collector.Stall("/mp/collect").Stall("/g/collect");
    // An update opens the analytics session at once.
    const uint64_t window = StartProgram(
        {"/update", "http://127.0.0.1:" + DemoPort + "/download/setup.exe", "2.5", "0"}, UpdateTitle);
    ASSERT_TRUE(WaitForHeight(window, UpdateOfferHeight));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return collector.StalledCount() > 0; }, 30000));
    ASSERT_TRUE(CloseWindow(window));
    const auto question = Desktop->WaitForWindow("Confirm", 30000);
    ASSERT_TRUE(question);
    QElapsedTimer sinceYes;
    Desktop->Keys(*question, {"y"});
    sinceYes.start();
    EXPECT_EQ(WaitForExit(30000), 0);
    EXPECT_LT(sinceYes.elapsed(), 10000);
    RecordProperty("ms_from_yes_to_exit", int(sinceYes.elapsed()));
}

// The installed product is 1.0.0.1 (a copy of a program with the project's version block); the vendor
// serves its setup as 0.9, or one whose block names another product. Neither runs.
TEST_F(RoadTest, AnUpdateRefusesAnOlderSetupOfTheProduct) {
    const fs::path installed = Temp.Path() / "old/Tessaly";
    fs::create_directories(installed);
    fs::copy_file(toolstest::ToolPath("tessaly-fake-setup").toStdString(), installed / "Tessaly.exe");
    ASSERT_TRUE(platform::WriteMachineText(
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TESSALY_INNO_SETUP_APP_ID "_is1",
        "Inno Setup: App Path", installed.string()));
    const struct {
        QStringList Server;
        QString Warning;
    } cases[] = {
        {{"--setup-version", "0.9"}, "The downloaded setup is not a newer version of Tessaly."},
        {{"--setup-product", "Vornhal Tools"}, "The downloaded file is not the setup of Tessaly."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Server.join(' ').toStdString());
        StartServer(c.Server);
        const uint64_t window = StartProgram({"/update", Server->SetupLink(), "2.5", "0"}, UpdateTitle);
        ASSERT_TRUE(WaitForHeight(window, UpdateOfferHeight));
        EXPECT_TRUE(Desktop->Click(window, InstallButton[0], InstallButton[1]));
        EXPECT_EQ(AnswerDialog("Warning", "Return", 60000, [this] { ExpectNothingLeft(); }), c.Warning);
        EXPECT_TRUE(WaitForHeight(window, UpdateOfferHeight));
        EXPECT_EQ(Terminate(), 0);
        EXPECT_FALSE(Installed());
        EXPECT_EQ(ProductStarts(), 0);
        EXPECT_TRUE(AnalyticsLog().contains("User_downloaded_Qp_fail")) << AnalyticsLog().toStdString();
        EXPECT_FALSE(AnalyticsLog().contains("Qp_success")) << AnalyticsLog().toStdString();
        ExpectNothingLeft();
        Server.reset();
    }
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
    ASSERT_TRUE(platform::WriteMachineText(
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" TESSALY_INNO_SETUP_APP_ID "_is1",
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
