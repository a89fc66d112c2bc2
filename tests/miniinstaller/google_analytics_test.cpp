// The installer's tracker: settings from the environment, the client identifier, Qt's displays.
#include "miniinstaller/fmx/google_analytics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include "miniinstaller/environment.h"
#include "support/http_server.h"
#include "support/test_environment.h"
#include "support/wait.h"
#include "zklib/environment.h"

namespace {

using mi::TMIGoogleAnalyticTracker;
using testsupport::THttpServer;
using testsupport::TRecordedRequest;

// Fixed analytics values that the tests find again in the tracker's settings and in the query of
// the posted events.
class TTestEnvironment : public testsupport::TTestEnvironment {
public:
    QString GoogleAnalyticsApiSecret() const override { return QStringLiteral("S3cretS3cretS3cretS3cr"); }
    QString GoogleAnalyticsMeasurementID() const override { return QStringLiteral("G-ABCDE12345"); }
};

// The installer's tracker with the collection host on the local server.
class TLocalTracker : public TMIGoogleAnalyticTracker {
public:
    // The host is kept until LoadSettings needs it. That override can run only after construction,
    // because a virtual call made from a base constructor would not reach it.
    explicit TLocalTracker(QString AHost) : FHost(std::move(AHost)) {}

protected:
    void LoadSettings() override {
        // The inherited settings go first, so that the two assignments below have the last word.
        TMIGoogleAnalyticTracker::LoadSettings();
        FLocaleCode.clear(); // the machine's locale is not the test's business
        FCollectionHost = FHost;
    }

private:
    QString FHost;
};

using testsupport::WaitUntil;

// Gives the form the reports use: a size of 800 by 600 becomes "800x600".
std::string SizeText(const QSize& ASize) {
    return std::to_string(ASize.width()) + "x" + std::to_string(ASize.height());
}

class MIGoogleAnalyticTracker : public ::testing::Test {
protected:
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<TTestEnvironment>();
        FServer.Reply("/mp/collect", 204, "").Reply("/g/collect", 204, "");
    }
    // The tracker, its registered class and the environment are shared by the whole program; left
    // in place, they would carry over into the next test.
    void TearDown() override {
        zk::ResetAnalyticsTracker();
        zk::SetAnalyticsTrackerClass(nullptr);
        zk::ResetAppEnvironmentForTesting();
    }
    // Waits for at least ACount requests but returns all that have arrived, so callers compare the
    // exact size. A timeout is only recorded here, hence their ASSERT before indexing.
    std::vector<TRecordedRequest> Arrived(size_t ACount) {
        EXPECT_TRUE(WaitUntil([&] { return FServer.RequestCount() >= ACount; }));
        return FServer.Requests();
    }

    THttpServer FServer;
};

TEST_F(MIGoogleAnalyticTracker, SettingsComeFromTheEnvironmentAndClientIdFromTheWindow) {
    auto tracker = zk::TGoogleAnalyticTracker::Create<TMIGoogleAnalyticTracker>();
    EXPECT_EQ(tracker->MeasurementID(), QStringLiteral("G-ABCDE12345"));
    EXPECT_EQ(tracker->AppID(), QStringLiteral("testcode"));
    EXPECT_EQ(tracker->AppName(), QStringLiteral("Test product"));
    EXPECT_FALSE(tracker->AppVersion().isEmpty());
    // Holds for an empty code as well; it only rules out capital letters.
    EXPECT_EQ(tracker->LocaleCode(), tracker->LocaleCode().toLower());
    // Creating a tracker does not give it a client identifier; it stays empty until SetClientID is
    // called.
    EXPECT_TRUE(tracker->ClientID().isEmpty());
    tracker->SetClientID(QStringLiteral("abc"));
    EXPECT_EQ(tracker->ClientID(), QStringLiteral("abc"));
}

TEST_F(MIGoogleAnalyticTracker, InitializationRegistersTheInstallerTracker) {
    mi::InitializeGoogleAnalytics();
    // The cast yields null both for a missing tracker and for one of another class, so one check
    // covers both.
    EXPECT_NE(dynamic_cast<TMIGoogleAnalyticTracker*>(zk::AnalyticsTracker()), nullptr);
    EXPECT_EQ(zk::AnalyticsTracker()->MeasurementID(), QStringLiteral("G-ABCDE12345"));
}

TEST_F(MIGoogleAnalyticTracker, MachineClientIdIsSha256HexOfMachineIdAndProductCode) {
    // sha256("0123456789abcdef0123456789abcdef" "tessaly"), computed outside the program.
    EXPECT_EQ(TMIGoogleAnalyticTracker::MachineClientID(QStringLiteral("0123456789abcdef0123456789abcdef"),
                                                        QStringLiteral("tessaly")),
              QStringLiteral("0000f8a0b113b868f8bf9b5f5d5c9c4f71338023f771a8c666549557ef3f2091"));
    const QString own = TMIGoogleAnalyticTracker::MachineClientID();
    // SHA-256 has 256 bits, at 4 bits per hex digit 64 characters.
    EXPECT_EQ(own.size(), 64);
    EXPECT_EQ(own, TMIGoogleAnalyticTracker::MachineClientID()); // stable for this computer
    // Compares with the hash of the product code alone. Equality would mean that no machine
    // identifier was found, and all such computers would share one client identifier.
    EXPECT_NE(own, TMIGoogleAnalyticTracker::MachineClientID(QString(), QStringLiteral("testcode")));
}

TEST_F(MIGoogleAnalyticTracker, StartAppReportsQtDisplaysAndTheMainWindowScreen) {
    QMainWindow window;
    window.resize(320, 200);
    window.show();
    // Two sizes are needed because the page view carries the screen of the window while the
    // screen_view event carries the primary one. With a single display they are equal.
    const QSize primary = QGuiApplication::primaryScreen()->geometry().size();
    const QSize shown = window.screen()->geometry().size();
    const int displays = static_cast<int>(QGuiApplication::screens().size());

    auto tracker = zk::TGoogleAnalyticTracker::Create<TLocalTracker>(QString::fromStdString(FServer.Url("")));
    tracker->SetClientID(QStringLiteral("abc"));
    tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("Mini Installer"));
    // One StartApp event leads to three requests: the page view comes first and the posted events
    // are the third.
    const std::vector<TRecordedRequest> requests = Arrived(3);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Path, "/g/collect");
    // The whole query is compared, so parameter order counts, and a locale taken from the machine
    // would break the match; TLocalTracker clears it.
    EXPECT_EQ(requests[0].Query,
              "v=2&tid=G-ABCDE12345&cid=abc&_s=1&dt=Main&sid&sct=1&seg=1&en=page_view&sr=" + SizeText(shown) +
                  "&_ss=1");
    EXPECT_EQ(requests[2].Query, "api_secret=S3cretS3cretS3cretS3cr&measurement_id=G-ABCDE12345");
    // With one 800x600 display this ends in "screen_resolution":"800x600","Displays":"1"}}; the
    // count is sent as a string.
    const std::string screenView = R"({"name":"screen_view","params":{"screen_resolution":")" +
                                   SizeText(primary) + R"(","Displays":")" + std::to_string(displays) +
                                   R"("}})";
    EXPECT_NE(requests[2].Body.find(screenView), std::string::npos) << requests[2].Body;
    // rfind from position 0 can match only at the start, so this tests the beginning of the body.
    // The event name arrives in lower case.
    EXPECT_EQ(requests[2].Body.rfind(R"({"client_id":"abc","events":[{"name":"startapp","params":{)", 0), 0u);
}

// Qt widgets may be used only from the window thread. A window is open here, so the missing values
// come from the calling thread and not from the lack of a window.
TEST_F(MIGoogleAnalyticTracker, OffTheWindowThreadNoDisplayIsRead) {
    QMainWindow window;
    window.show();
    auto tracker = zk::TGoogleAnalyticTracker::Create<TLocalTracker>(QString::fromStdString(FServer.Url("")));
    tracker->SetClientID(QStringLiteral("abc"));
    std::thread worker([&] { tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("Worker")); });
    // Joined before the check, so that SendEvent has returned and the tracker captured by
    // reference outlives the worker.
    worker.join();
    const std::vector<TRecordedRequest> requests = Arrived(3);
    ASSERT_EQ(requests.size(), 3u);
    // The page view leaves the size out altogether, while the screen_view event below still has
    // both fields, filled with zeros.
    EXPECT_EQ(requests[0].Query.find("&sr="), std::string::npos) << requests[0].Query;
    EXPECT_NE(requests[2].Body.find(R"({"screen_resolution":"0x0","Displays":"0"})"), std::string::npos);
}

} // namespace
