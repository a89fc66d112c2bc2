// The wizard window's download-and-install road where a local server can show it: the update offer's
// Install (the close request to the product, the marked link, the link rule, a text in place of the
// setup), the window's close during a download, the signature check and the setup, the retry countdown,
// the progress display and the release notes. The whole road against the demo vendor is walked by
// tests/e2e/road_test.cpp. A road that reached the process's end would end this test process: the test
// runner counts that as a failure.
#include "miniinstaller/fmx/base_main_form.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "build_settings.h"
#include "miniinstaller/downloader.h"
#include "miniinstaller/environment.h"
#include "miniinstaller/fmx/google_analytics.h"
#include "miniinstaller/fmx/install_support.h"
#include "miniinstaller/install_support.h"
#include "miniinstaller/requester.h"
#include "miniinstaller/setup_signature.h"
#include "platform/platform.h"
#include "setup_payload.h"
#include "support/browser_stub.h"
#include "support/dialog_answerer.h"
#include "support/http_server.h"
#include "support/local_tracker.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "support/wait.h"
#include "zklib/analytics_google.h"
#include "zklib/environment.h"

namespace {

using QB = QMessageBox;
using testsupport::TDialogAnswerer;
using testsupport::THttpServer;

class TTestEnvironment : public testsupport::TTestEnvironment {
public:
    QString ProductType() const override { return QStringLiteral("Testly"); }
    // No collector here: the tracker sends nothing.
    QString GoogleAnalyticsMeasurementID() const override { return {}; }
};

class TTestForm : public mi::TfmBaseMainForm {
public:
    void FillPromotions(mi::TPromoInfo& ARotation) override { ARotation.AddItems(5); }
    QString ProductDisplayName() const override { return QStringLiteral("Testly"); }
    QString ProductExeName() const override { return QStringLiteral("Testly.exe"); }
    using TfmBaseMainForm::OnTransferProgress;

protected:
    friend class mi::TfmBaseMainForm;
    using TfmBaseMainForm::TfmBaseMainForm;
};

constexpr mi::TFormTimings ShortTimings{1, 3600000, 30, 10000};
const QString AntivirusHint = QStringLiteral(
    "\r\nIf you are using some antivirus program try to turn it off until download is complete.");

using testsupport::TLocalTracker;

class TCollectingEnvironment : public TTestEnvironment {
public:
    QString GoogleAnalyticsApiSecret() const override { return QStringLiteral("S3cretS3cretS3cretS3cr"); }
    QString GoogleAnalyticsMeasurementID() const override { return QStringLiteral("G-ABCDE12345"); }
};

class WindowRoad : public ::testing::Test {
protected:
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<TTestEnvironment>();
        zk::ResetAnalyticsTracker();
        platform::SetWindowMessageLog(Temp.File("messages.log"));
        FHttpAllowed = mi::PlainHttpLinksAllowed();
        FDownloadHosts = mi::DownloadHosts();
        mi::SetDownloadHosts({"127.0.0.1"});
    }
    void TearDown() override {
        Form.reset();
        platform::SetWindowMessageLog("");
        mi::SetPlainHttpLinksAllowed(FHttpAllowed);
        mi::SetDownloadHosts(FDownloadHosts);
        zk::ResetAnalyticsTracker();
        zk::ResetAppEnvironmentForTesting();
        mi::SetApplicationTerminated(false);
        // A road that ended the application ended every event loop, and a loop entered later would return
        // at once (the next test's questions with it) until the application's own loop has run again.
        QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        // The temporary folder is the test's own: the road left nothing in it.
        std::vector<std::string> left = Temp.Entries();
        std::erase(left, "messages.log");
        EXPECT_EQ(left, std::vector<std::string>{});
    }

    // The usage events of the forms made from now on go to AServer, which takes them.
    static void SendAnalyticsTo(THttpServer& AServer) {
        AServer.Reply("/mp/collect", 204, "").Reply("/g/collect", 204, "");
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<TCollectingEnvironment>();
        const QString host = QString::fromStdString(AServer.Url(""));
        zk::SetAnalyticsTrackerClass([host] {
            return std::unique_ptr<zk::TGoogleAnalyticTracker>(
                zk::TGoogleAnalyticTracker::Create<TLocalTracker>(host));
        });
    }

    // The update offer for ALink, the product's window 1312.
    TTestForm& UpdateOffer(const std::string& ALink) {
        Form = mi::TfmBaseMainForm::Create<TTestForm>(
            QStringList{"mini-installer", "/update", QString::fromStdString(ALink), "2.5", "1312"},
            ShortTimings);
        Form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        return *Form;
    }

    testsupport::TTempDir Temp;
    std::unique_ptr<TTestForm> Form;
    bool FHttpAllowed = false;
    QStringList FDownloadHosts;
};

TEST_F(WindowRoad, InstallAsksTheProductToCloseAndDownloadsTheMarkedLinkOnlyWhenItIsAllowed) {
    struct TCase {
        const char* Name;
        bool PlainHttpAllowed;
        QStringList Hosts;
        size_t Requests;
        QString Warning;
    };
    const QString refusedHost =
        "The update link does not point to the vendor's download server. Nothing was downloaded.";
    const TCase cases[] = {
        {"plain http refused", false, {"127.0.0.1"}, 0, mi::RefusedLinkMessage()},
        // The server's text in place of the setup program: its error line is the warning.
        {"plain http allowed", true, {"127.0.0.1"}, 1, "The download host is closed." + AntivirusHint},
        {"not a download host", true, {"dl.vendor.example"}, 0, refusedHost},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpServer server;
        server.Reply("/setup.exe", 200, "error|The download host is closed.|\r\nNot a program.\r\n");
        mi::SetPlainHttpLinksAllowed(c.PlainHttpAllowed);
        mi::SetDownloadHosts(c.Hosts);
        TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=7"));
        TDialogAnswerer answers({QB::Ok});
        QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);

        EXPECT_EQ(answers.Texts, QStringList{c.Warning});
        // Window 1312 is not the installed product's (nothing is installed): no close request goes
        // there. tests/e2e/road_test.cpp closes a real installed product.
        EXPECT_EQ(Temp.ReadFile("messages.log"), "");
        ASSERT_EQ(server.RequestCount(), c.Requests);
        if (c.Requests) {
            EXPECT_EQ(server.LastRequest().Method, "POST");
            EXPECT_EQ(server.LastRequest().Query, "id=7&mini_installer=1");
        }
        // Back on the update offer, ready for another try.
        EXPECT_EQ(form.pcTop->currentWidget(), form.tsUpdate);
        EXPECT_EQ(form.pcBottom->currentWidget(), form.tsUpdateBottom);
        EXPECT_TRUE(form.isVisible());
        Temp.WriteFile("messages.log", "");
    }
}

TEST_F(WindowRoad, ClosingTheWindowDuringTheDownloadEndsTheRoadThere) {
    mi::SetPlainHttpLinksAllowed(true);
    THttpServer server;
    server.Stall("/setup.exe");
    TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=1"));
    // The exit question, answered yes, once the download waits for the server.
    TDialogAnswerer answers({QB::Yes});
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &form, [&] {
        if (server.StalledCount() > 0) {
            closer.stop();
            form.close();
        }
    });
    closer.start(5);
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);

    EXPECT_EQ(answers.Texts, QStringList{"Are you sure you want to exit setup?"});
    EXPECT_TRUE(mi::IsApplicationTerminated());
    EXPECT_FALSE(form.isVisible());
    // Nothing was installed or reported as a failure: no further dialog, never the install step.
    EXPECT_NE(form.lbProgress->text(), "Installing");
    EXPECT_TRUE(answers.AllAnswered());
}

TEST_F(WindowRoad, ASetupThatFailsTheSignatureCheckIsDeletedUnrunWithTheReason) {
    // The update offer opens the analytics session at once; the refusal is a failed download there.
    THttpServer collector;
    SendAnalyticsTo(collector);
    zk::ResetAnalyticsTracker();
    // Linux has no code signatures: a named publisher is never confirmed, as an unsigned file is refused
    // on Windows (tests/platform_win and tests/wine show the signatures themselves).
    struct TPublisher {
        const std::string Build = mi::SetupPublisher();
        TPublisher() { mi::SetSetupPublisher("Vornhal"); }
        ~TPublisher() { mi::SetSetupPublisher(Build); }
    } publisher;
    mi::SetPlainHttpLinksAllowed(true);
    std::ifstream program("/bin/true", std::ios::binary);
    THttpServer server;
    server.Reply("/setup.exe", 200, std::string(std::istreambuf_iterator<char>(program), {}),
                 "application/octet-stream");
    TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=3"));
    TDialogAnswerer answers({QB::Ok});
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);

    EXPECT_EQ(answers.Texts,
              QStringList{"The downloaded setup program did not pass the signature check and was "
                          "deleted without being run.\r\nThis system cannot check code signatures, "
                          "so the publisher \"Vornhal\" cannot be confirmed."});
    EXPECT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(form.pcBottom->currentWidget(), form.tsUpdateBottom);
    const auto bodies = [&collector] {
        std::string all;
        for (const testsupport::TRecordedRequest& request : collector.Requests())
            all += request.Body + "\n";
        return all;
    };
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bodies().find("User_downloaded_Qp_fail") != std::string::npos; }, 10000))
        << bodies();
    EXPECT_EQ(bodies().find("Qp_success"), std::string::npos);
    Form.reset();
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass(nullptr);
}

// Runs AAction once, on the window thread, as soon as ACondition holds.
void Once(QObject* AContext, std::function<bool()> ACondition, std::function<void()> AAction) {
    auto* timer = new QTimer(AContext);
    QObject::connect(timer, &QTimer::timeout, AContext, [timer, ACondition, AAction] {
        if (!ACondition())
            return;
        timer->stop();
        timer->deleteLater();
        AAction();
    });
    timer->start(5);
}

// A setup program served as the update's download and accepted by the signature check. It runs until the
// test releases it with an exit code (a release written beforehand ends it at once).
class TStubSetup {
public:
    TStubSetup() {
        mi::SetSetupPublisher("");
        std::ifstream program(TEST_SETUP_STUB, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(program), {});
        // A setup of the test environment's product.
        EXPECT_TRUE(fakesetup::SetProductName(Bytes, "Testly"));
        Bytes += "\n#setup-dir=" + Dir.Path().string() + "\n";
    }
    ~TStubSetup() { mi::SetSetupPublisher(FBuildPublisher); }
    bool Started() const { return std::filesystem::exists(Dir.Path() / "started"); }
    void Release(int AExitCode) const { Dir.WriteFile("release", std::to_string(AExitCode)); }

    testsupport::TTempDir Dir;
    std::string Bytes;

private:
    const std::string FBuildPublisher = mi::SetupPublisher();
};

// The vendor signs older setups and other programs too: in update mode a setup runs only when its version
// block names the product, its version is not below the installed product's, and every redirect of the
// update link stays on a download host. A refused setup is deleted unrun and is a failed download.
TEST_F(WindowRoad, AnUpdatesSetupMustBeTheProductsAndNotOlderAndComeFromADownloadHost) {
    THttpServer collector;
    SendAnalyticsTo(collector);
    // The registry stand-in and the installed product, outside the folder that the road must leave empty.
    testsupport::TTempDir machine;
    struct TRegistry {
        explicit TRegistry(const std::string& ARoot) { platform::SetMachineRegistryRoot(ARoot); }
        ~TRegistry() { platform::SetMachineRegistryRoot(TESSALY_REGISTRY_ROOT); }
    } registry(machine.File("registry"));
    mi::SetPlainHttpLinksAllowed(true);
    TStubSetup stub;
    // The installed product: version 2.4.0.0, where the uninstall key says.
    const std::string installedFolder = machine.File("programs");
    std::filesystem::create_directories(installedFolder);
    std::string installed = stub.Bytes;
    ASSERT_TRUE(fakesetup::SetFileVersion(installed, "2.4"));
    machine.WriteFile("programs/Testly.exe", installed);
    ASSERT_TRUE(platform::WriteMachineText("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                           "{00000000-0000-0000-0000-000000000000}_is1",
                                           "Inno Setup: App Path", installedFolder));
    const auto setupOf = [&](const char* AVersion, const char* AProduct) {
        std::string setup = stub.Bytes;
        EXPECT_TRUE(fakesetup::SetFileVersion(setup, AVersion));
        EXPECT_TRUE(fakesetup::SetProductName(setup, AProduct));
        return setup;
    };
    const QString older = "The downloaded setup is not a newer version of Testly.";
    const QString foreign = "The downloaded file is not the setup of Testly.";
    const QString offHosts =
        "The update link does not point to the vendor's download server. Nothing was downloaded.";
    const QString ran = "The installation did not complete (setup exit code 1).";
    struct TCase {
        const char* Name;
        std::string Setup;
        const char* Redirect; // "host": /setup.exe redirects there, to /moved.exe; empty: none
        QString Warning;
    };
    const TCase cases[] = {
        {"an older setup of the product", setupOf("2.3.9.9", "Testly"), "", older},
        {"a setup of another product", setupOf("9.0", "Otherly"), "", foreign},
        {"a program without a product name", setupOf("9.0", ""), "", foreign},
        {"a redirect to a host that is not a download host", setupOf("2.5", "Testly"), "localhost", offHosts},
        // Accepted: they run (and fail, so that the road comes back here).
        {"the same version", setupOf("2.4", "Testly"), "", ran},
        {"a newer one through a download host's redirect", setupOf("2.4.0.1", "Testly"), "127.0.0.1", ran},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        zk::ResetAnalyticsTracker();
        const size_t hitsBefore = collector.RequestCount();
        std::filesystem::remove(stub.Dir.Path() / "started");
        stub.Release(1);
        THttpServer server;
        server.Reply("/moved.exe", 200, c.Setup, "application/octet-stream");
        const std::string moved = server.Url("/moved.exe");
        if (*c.Redirect)
            server.On("/setup.exe", [&](const httplib::Request&, httplib::Response& AResponse) {
                std::string target = moved;
                target.replace(target.find("127.0.0.1"), 9, c.Redirect);
                AResponse.set_redirect(target, 302);
            });
        else
            server.Reply("/setup.exe", 200, c.Setup, "application/octet-stream");
        TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=9"));
        TDialogAnswerer answers({QB::Ok});
        QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);

        EXPECT_EQ(answers.Texts, QStringList{c.Warning});
        EXPECT_EQ(stub.Started(), c.Warning == ran);
        EXPECT_EQ(form.pcBottom->currentWidget(), form.tsUpdateBottom);
        // The refused redirect's address is never asked.
        EXPECT_EQ(server.RequestCount(), *c.Redirect && c.Warning == ran ? 2u : 1u);
        // The refused ones come first: no success event of a setup that ran can arrive late among theirs.
        if (c.Warning != ran) {
            const auto bodies = [&] {
                std::string all;
                const auto requests = collector.Requests();
                for (size_t i = hitsBefore; i < requests.size(); ++i)
                    all += requests[i].Body + "\n";
                return all;
            };
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return bodies().find("User_downloaded_Qp_fail") != std::string::npos; }, 10000))
                << bodies();
            EXPECT_EQ(bodies().find("Qp_success"), std::string::npos) << bodies();
        }
        Form.reset();
    }
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass(nullptr);
}

// The button's middle is the middle of its page, which is all of the window below the progress bar.
void ExpectCentredInItsPage(const QWidget* AButton, const QWidget* APage, const QWidget* AWindow) {
    const QRect button(AButton->mapTo(AWindow, QPoint(0, 0)), AButton->size());
    const QRect page(APage->mapTo(AWindow, QPoint(0, 0)), APage->size());
    EXPECT_EQ(page.bottom(), AWindow->height() - 1);
    EXPECT_LE(std::abs(button.center().y() - page.center().y()), 1)
        << button.top() << " in " << page.top() << "-" << page.bottom();
    EXPECT_LE(std::abs(button.center().x() - AWindow->width() / 2), 1);
}

TEST_F(WindowRoad, TheCloseBoxDoesNothingWhileTheSetupRunsAndTheNextAttemptCanBeCancelledAgain) {
    mi::SetPlainHttpLinksAllowed(true);
    TStubSetup setup;
    THttpServer server;
    std::atomic<int> downloads{0};
    server.On("/setup.exe", [&](const httplib::Request&, httplib::Response& AResponse) {
        if (++downloads == 1)
            return AResponse.set_content(setup.Bytes, "application/octet-stream");
        // Later attempts: the connection drops before any byte, and the countdown runs.
        AResponse.set_content_provider(1000, "application/octet-stream",
                                       [](size_t, size_t, httplib::DataSink&) { return false; });
    });
    TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=5"));
    // The failed setup's warning; the cancel question of the second attempt, declined; the exit question.
    TDialogAnswerer answers({QB::Ok, QB::No, QB::Yes});
    bool stayed = false;
    Once(
        &form, [&] { return setup.Started(); },
        [&] {
            form.close();
            QTest::qWait(100);
            stayed = form.isVisible() && !mi::IsApplicationTerminated();
            setup.Release(1);
        });
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);
    EXPECT_TRUE(stayed);
    ASSERT_EQ(answers.Texts, QStringList{"The installation did not complete (setup exit code 1)."});
    EXPECT_EQ(form.pcBottom->currentWidget(), form.tsUpdateBottom);

    // The second attempt's countdown page has its Cancel again, in the middle of the page, and Escape
    // presses it.
    bool countdownSeen = false;
    Once(
        &form,
        [&] {
            return form.pcBottom->currentWidget() == form.tsProgressMarq &&
                   form.lbProgressMarguee->text().startsWith("Unable");
        },
        [&] {
            countdownSeen = true;
            EXPECT_TRUE(form.FCancelMargButton->isVisible());
            EXPECT_EQ(form.height(), 420); // the promotion picture over the countdown
            ExpectCentredInItsPage(form.FCancelMargButton, form.tsProgressMarq, &form);
            EXPECT_GT(form.FCancelMargButton->y(), form.lbProgressMarguee->geometry().bottom());
            QTest::keyClick(&form, Qt::Key_Escape);
            form.close();
        });
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);
    EXPECT_TRUE(countdownSeen);
    EXPECT_EQ(answers.Texts, (QStringList{"The installation did not complete (setup exit code 1).",
                                          "Are you sure you want to cancel progress and exit setup?",
                                          "Are you sure you want to exit setup?"}));
    EXPECT_TRUE(mi::IsApplicationTerminated());
}

TEST_F(WindowRoad, TheDownloadPagesCancelSitsInTheMiddleOfThePage) {
    mi::SetPlainHttpLinksAllowed(true);
    THttpServer server;
    server.Stall("/setup.exe");
    TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=6"));
    TDialogAnswerer answers({QB::Yes});
    bool seen = false;
    Once(
        &form, [&] { return server.StalledCount() > 0 && form.pcBottom->currentWidget() == form.tsProgress; },
        [&] {
            seen = true;
            EXPECT_TRUE(form.FCancelButton->isVisible());
            ExpectCentredInItsPage(form.FCancelButton, form.tsProgress, &form);
            EXPECT_GT(form.FCancelButton->y(), form.lbProgress->geometry().bottom());
            form.close();
        });
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(mi::IsApplicationTerminated());
}

TEST_F(WindowRoad, AnEndAskedForDuringTheSetupComesAfterItAndStartsNothing) {
    // As the system's request to end does (the program's termination check), while the setup runs.
    mi::SetPlainHttpLinksAllowed(true);
    TStubSetup setup;
    THttpServer server;
    server.Reply("/setup.exe", 200, setup.Bytes, "application/octet-stream");
    TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=8"));
    TDialogAnswerer answers;
    bool stayed = false;
    Once(
        &form, [&] { return setup.Started(); },
        [&] {
            form.CloseWithoutQuestion();
            QTest::qWait(100);
            stayed = form.isVisible() && !mi::IsApplicationTerminated();
            setup.Release(0);
        });
    // A road that went on to start the product would end this process here.
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(mi::IsApplicationTerminated());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(answers.Texts, QStringList{});
}

// A setup that needs a restart (3010; on Linux through the seam, since a process ends with 8 bits):
// the user is told, in place of the product's start, and the process ends with exit code 0. The
// road's end ends the process, so it runs in a child whose dialogs go to its error output.
TEST_F(WindowRoad, ASetupThatNeedsARestartSaysSoAndEndsWithZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    mi::SetPlainHttpLinksAllowed(true);
    TStubSetup setup;
    setup.Release(0);
    THttpServer server;
    server.Reply("/setup.exe", 200, setup.Bytes, "application/octet-stream");
    TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=12"));
    EXPECT_EXIT(
        {
            mi::SetSetupExitCodeFilterForTesting([](uint32_t) { return mi::SetupRestartNeededExitCode; });
            zk::TDialogService::SetDialogShownHook([](QMessageBox& ABox) {
                std::fprintf(stderr, "dialog: %s\n", qPrintable(ABox.text()));
                QTimer::singleShot(0, &ABox, [&ABox] { ABox.accept(); });
            });
            QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);
        },
        testing::ExitedWithCode(0),
        "dialog: Testly is installed\\. Restart the computer to finish the installation\\.");
}

TEST_F(WindowRoad, ClosingTheWindowDuringTheSignatureCheckRunsNothing) {
    mi::SetPlainHttpLinksAllowed(true);
    TStubSetup setup;
    setup.Release(0); // were it run, it would end at once and the road would go on to its end
    THttpServer server;
    server.Reply("/setup.exe", 200, setup.Bytes, "application/octet-stream");
    std::atomic<bool> checking{false};
    std::atomic<bool> closed{false};
    mi::SetSignatureCheckForTesting([&](const std::string&, const std::string&, std::string*) {
        checking = true;
        testsupport::WaitUntil([&] { return closed.load(); }, 10000);
        return true;
    });
    struct TRestore {
        ~TRestore() { mi::SetSignatureCheckForTesting({}); }
    } restore;
    TTestForm& form = UpdateOffer(server.Url("/setup.exe?id=9"));
    TDialogAnswerer answers({QB::Yes});
    Once(
        &form, [&] { return checking.load(); },
        [&] {
            form.close();
            closed = true;
        });
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);
    EXPECT_TRUE(checking.load());
    EXPECT_EQ(answers.Texts, QStringList{"Are you sure you want to exit setup?"});
    EXPECT_TRUE(mi::IsApplicationTerminated());
    EXPECT_FALSE(setup.Started());
}

TEST_F(WindowRoad, TheRoadRetriesForThirtySeconds) {
    mi::SetPlainHttpLinksAllowed(true);
    THttpServer gone;
    const std::string link = gone.Url("/setup.exe?id=10");
    gone.Stop(); // nothing listens there now
    TTestForm& form = UpdateOffer(link);
    TDialogAnswerer answers({QB::Yes});
    QString countdown;
    Once(
        &form, [&] { return form.lbProgressMarguee->text().startsWith("Unable"); },
        [&] {
            countdown = form.lbProgressMarguee->text();
            form.close();
        });
    QTest::mouseClick(form.btUpdateUpdateBottom, Qt::LeftButton);
    EXPECT_EQ(countdown, "Unable to connect. Retrying for 30 seconds...");
}

TEST_F(WindowRoad, ProgressAndRetrySecondsReachTheWindow) {
    TTestForm& form = UpdateOffer("https://dl.example/setup.exe");
    mi::TDownloader downloader("https://dl.example/setup.exe", "unused");
    downloader.SetRetryTimeout(30);
    mi::TRequester requester("https://service.example/");
    requester.SetRetryTimeout(0);
    struct TCase {
        const char* Name;
        mi::TObject* Sender;
        int64_t Total;
        int64_t Read;
        QString Text;
        QWidget* Page;
        int Maximum; // of the bar on tsProgress
        int Value;
    };
    constexpr int64_t GiB = int64_t(1) << 30;
    const TCase cases[] = {
        {"download retry", &downloader, -1, -1, "Unable to connect. Retrying for 30 seconds...",
         form.tsProgressMarq},
        {"request retry", &requester, -1, -1, "Unable to connect. Retrying for 1 seconds...",
         form.tsProgressMarq},
        {"other sender", nullptr, -1, -1, "Unable to connect. Retrying for 0 seconds...",
         form.tsProgressMarq},
        {"size unknown", &downloader, -1, 5000, "Downloading", form.tsProgressMarq},
        {"size known", &downloader, 1000, 250, "Downloading", form.tsProgress, 1000, 250},
        // The bar counts in int: 8 GiB are scaled down, half stays half.
        {"beyond the bar's range", &downloader, 8 * GiB, 4 * GiB, "Downloading", form.tsProgress,
         int(8 * GiB / 5), int(4 * GiB / 5)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        form.OnTransferProgress(c.Sender, c.Total, c.Read);
        EXPECT_EQ(form.lbProgress->text(), c.Text);
        EXPECT_EQ(form.lbProgressMarguee->text(), c.Text);
        EXPECT_EQ(form.pcBottom->currentWidget(), c.Page);
        if (c.Page == form.tsProgress) {
            EXPECT_EQ(form.prMain->maximum(), c.Maximum);
            EXPECT_EQ(form.prMain->value(), c.Value);
        }
    }
}

TEST_F(WindowRoad, AnyLinkOfTheReleaseNotesOpensTheProductsNewsPage) {
    testsupport::TBrowserStub browser;
    TTestForm& form = UpdateOffer("https://dl.example/setup.exe");
    zk::TFormatLabel* label = form.llOpenReleaseNotes;
    const auto link = label->Links().value(0);
    const QRectF box = label->Layout()->RegionForRange({link.StartPos, link.EndPos - link.StartPos}).value(0);
    QTest::mouseClick(label, Qt::LeftButton, {}, (box.center() + QPointF(label->TextOffsetX(), 0)).toPoint());
    ASSERT_TRUE(browser.WaitForOpened(1));
    EXPECT_EQ(
        browser.Opened(),
        QStringList{"https://product.example/qp_redirector.php?product_code=testcode&action=get_last_news"});
}

} // namespace
