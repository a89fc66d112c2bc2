// The analytics tracker: what arrives at a real local collection server, in order.
#include "zklib/analytics_google.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/http_server.h"
#include "support/wait.h"

namespace {

using testsupport::THttpServer;
using testsupport::TRecordedRequest;
using zk::TGoogleAnalyticTracker;

const std::string TestMeasurementID = "G-TS4QM8K2VX";
const std::string ApiSecret = "Wq7qNnXbTm6lSo9HeMi4Go";
// ExpectEvent compares this query as a whole, so the order of the two parameters counts as well as
// their values.
const std::string EventQuery = "api_secret=" + ApiSecret + "&measurement_id=" + TestMeasurementID;
// The common parameters of every event of the test tracker.
const std::string Common =
    R"("source":"tessaly","app_name":"Tessaly mini-installer","version":"1.0.0.1","platform":"windows")";

// Takes one event object or several already joined by commas; nothing is inserted between them
// here. The result is compared as text, so key order and the lack of spaces are part of what the
// tests pin down.
std::string Body(const std::string& AEvents) {
    return R"({"client_id":"client-1","events":[)" + AEvents + "]}";
}

// Fixed settings and displays, the collection host on the local server.
class TTestTracker : public TGoogleAnalyticTracker {
public:
    // FHost is a member of this class and LoadSettings reads it, so the settings can be loaded
    // only after this constructor has run. That is why MakeTracker goes through the Create factory
    // and does not construct the object directly.
    TTestTracker(QString AHost, std::optional<QSize> AMainWindow = std::nullopt)
        : FHost(std::move(AHost)), FMainWindow(AMainWindow) {}
    // Changes the id of a tracker that is already running, which lets a test switch sending off
    // with an empty string and on again later.
    void SetMeasurementID(const QString& AValue) { FMeasurementID = AValue; }
    void SetCampaign(const QString& ASource, const QString& AMedium) {
        FUtmSource = ASource;
        FUtmMedium = AMedium;
    }

protected:
    // The base class runs first and its values are then overwritten. In the other order, the
    // library's own values could replace the fixed ones and the exact body comparisons would
    // depend on the machine.
    void LoadSettings() override {
        TGoogleAnalyticTracker::LoadSettings();
        FMeasurementID = QString::fromStdString(TestMeasurementID);
        FApiSecret = QString::fromStdString(ApiSecret);
        FClientID = QStringLiteral("client-1");
        FAppID = QStringLiteral("tessaly");
        FAppName = QStringLiteral("Tessaly mini-installer");
        FAppVersion = QStringLiteral("1.0.0.1");
        FLocaleCode = QStringLiteral("en-us");
        // Sends both kinds of request, events and page views, to the test's own server.
        FCollectionHost = FHost;
    }
    // These displays come back in the screen_view event as "1920x1080" and, from the count below,
    // as the text "2".
    QSize PrimaryDisplaySize() const override { return {1920, 1080}; }
    int DisplayCount() const override { return 2; }
    // With nullopt the page view has no sr parameter at all; with 1280 by 720 it carries
    // sr=1280x720.
    std::optional<QSize> MainWindowDisplaySize() const override { return FMainWindow; }

private:
    QString FHost;
    std::optional<QSize> FMainWindow;
};

using testsupport::WaitUntil;

class GoogleAnalyticTracker : public ::testing::Test {
protected:
    // Both paths are answered with 204 and an empty body, and this is set up before a test makes
    // its tracker, so the first request already finds its reply.
    void SetUp() override {
        FServer.Reply("/mp/collect", 204, "");
        FServer.Reply("/g/collect", 204, "");
    }
    // The tracker belongs to the test body while the server is a fixture member, so the tracker is
    // destroyed first and the server outlives its sender.
    std::unique_ptr<TTestTracker> MakeTracker(std::optional<QSize> AMainWindow = std::nullopt) {
        return TGoogleAnalyticTracker::Create<TTestTracker>(QString::fromStdString(FServer.Url("")),
                                                            AMainWindow);
    }
    // Waits for ACount requests in all, then returns those from AFrom on.
    std::vector<TRecordedRequest> Arrived(size_t ACount, size_t AFrom = 0) {
        // The test is "at least", so a surplus request does not end in a timeout here; the callers
        // compare the size afterwards to catch it. A timeout is recorded as a failure but does not
        // stop the function.
        EXPECT_TRUE(WaitUntil([&] { return FServer.RequestCount() >= ACount; }))
            << "arrived: " << FServer.RequestCount() << " of " << ACount;
        std::vector<TRecordedRequest> requests = FServer.Requests();
        // The clamp matters after a timeout: with AFrom 3 and two requests recorded, the start
        // becomes 2 and the result is empty instead of an iterator past the end.
        return std::vector<TRecordedRequest>(requests.begin() + std::min(AFrom, requests.size()),
                                             requests.end());
    }
    // An event has its data in a JSON body, and the query holds nothing but the two credentials.
    void ExpectEvent(const TRecordedRequest& ARequest, const std::string& ABody) {
        EXPECT_EQ(ARequest.Method, "POST");
        EXPECT_EQ(ARequest.Path, "/mp/collect");
        EXPECT_EQ(ARequest.Query, EventQuery);
        EXPECT_EQ(ARequest.Header("Content-Type"), "application/json");
        EXPECT_EQ(ARequest.Body, ABody);
    }
    // A page view is the opposite of an event: everything is in the query, the body is empty and
    // no content type is sent although the method is POST.
    void ExpectPageView(const TRecordedRequest& ARequest, const std::string& AQuery) {
        EXPECT_EQ(ARequest.Method, "POST");
        EXPECT_EQ(ARequest.Path, "/g/collect");
        EXPECT_EQ(ARequest.Query, AQuery);
        EXPECT_EQ(ARequest.Body, "");
        EXPECT_FALSE(ARequest.HasHeader("Content-Type"));
    }

    THttpServer FServer;
};

TEST_F(GoogleAnalyticTracker, StartAppOpensSessionThenEventsArriveInOrder) {
    auto tracker = MakeTracker();
    // Before the session there is no event address: the sender drops the body without a request.
    tracker->SendEvent(QStringLiteral("Open"), QStringLiteral("Mini Installer"));
    // The address is still empty after the first Open, so that event is lost for good and is not
    // among the four requests counted below.
    EXPECT_TRUE(tracker->EventUrl().isEmpty());

    tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("Mini Installer"));
    tracker->SendEvent(QStringLiteral("Open"), QStringLiteral("Mini Installer"));
    // StartApp alone makes three requests: the page view, app_info, and its own event. The second
    // Open is the fourth.
    const std::vector<TRecordedRequest> requests = Arrived(4);
    ASSERT_EQ(requests.size(), 4u);

    // This is the first hit, so _s is 1 and the closing _ss=1 is present. No main window size was
    // given, hence no sr parameter.
    ExpectPageView(requests[0], "v=2&tid=" + TestMeasurementID +
                                    "&cid=client-1&_s=1&dt=Main&sid&sct=1&seg=1&en=page_view&ul=en-us&_ss=1");
    ExpectEvent(requests[1],
                Body(R"({"name":"app_info","params":{)" + Common +
                     R"(,"app_id":"tessaly","app_name":"Tessaly mini-installer","version":"1.0.0.1"}})"));
    // StartApp puts two events into one body, its own and screen_view. The action name arrives in
    // lower case, and because the two-argument call names no category, the application name fills
    // it.
    ExpectEvent(requests[2],
                Body(R"({"name":"startapp","params":{)" + Common +
                     R"(,"category":"Tessaly mini-installer","label":"Mini Installer","value":1}},)"
                     R"({"name":"screen_view","params":{"screen_resolution":"1920x1080","Displays":"2"}})"));
    ExpectEvent(requests[3],
                Body(R"({"name":"open","params":{)" + Common +
                     R"(,"category":"Tessaly mini-installer","label":"Mini Installer","value":1}})"));
    // Once the session is open, the address holds the complete query too, the same text that
    // ExpectEvent checks on the server side.
    EXPECT_EQ(tracker->EventUrl(), QString::fromStdString(FServer.Url("/mp/collect?") + EventQuery));
}

TEST_F(GoogleAnalyticTracker, SecondPageViewCountsOnWithoutSessionStartAndShowsMainWindowSize) {
    auto tracker = MakeTracker(QSize(1280, 720));
    tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("L"));
    tracker->SendScreen(QStringLiteral("Promo Page"));
    // Index 0 is the session's page view, 1 is app_info, 2 is the StartApp event, and 3 is the
    // page view for the promo page.
    const std::vector<TRecordedRequest> requests = Arrived(4);
    ASSERT_EQ(requests.size(), 4u);
    const std::string common = "v=2&tid=" + TestMeasurementID + "&cid=client-1";
    ExpectPageView(requests[0],
                   common + "&_s=1&dt=Main&sid&sct=1&seg=1&en=page_view&sr=1280x720&ul=en-us&_ss=1");
    // The hit number has gone from 1 to 2 and _ss=1 is gone, while sct and seg stay at 1. The
    // space in the title is sent as %20.
    ExpectPageView(requests[3],
                   common + "&_s=2&dt=Promo%20Page&sid&sct=1&seg=1&en=page_view&sr=1280x720&ul=en-us");
    // The counter follows page views and not events: four requests went out, but two of them were
    // hits.
    EXPECT_EQ(tracker->SessionHitIdx(), 2);
}

TEST_F(GoogleAnalyticTracker, CloseAppAlsoOpensSessionWithoutScreenView) {
    auto tracker = MakeTracker();
    // With three arguments the category is given by the caller, so "Main" appears in the body
    // where the application name would otherwise stand.
    tracker->SendEvent(QStringLiteral("CloseApp"), QStringLiteral("Main"), QStringLiteral("Bye"));
    const std::vector<TRecordedRequest> requests = Arrived(3);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Path, "/g/collect");
    // The body is compared whole, so a screen_view event added behind closeapp, as StartApp has
    // it, would make this fail.
    ExpectEvent(requests[2], Body(R"({"name":"closeapp","params":{)" + Common +
                                  R"(,"category":"Main","label":"Bye","value":1}})"));
}

TEST_F(GoogleAnalyticTracker, EveryOperationBuildsItsEvent) {
    auto tracker = MakeTracker();
    // Opens the session, since events sent before it would be dropped. Its three requests are
    // skipped when the results are read.
    tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("L"));
    struct TCase {
        const char* Name;
        std::function<void(TGoogleAnalyticTracker&)> Send;
        // Holds the bare event object; Body adds the client id and the surrounding array at the
        // comparison.
        std::string Event;
    };
    const std::string app = "Tessaly mini-installer";
    // The rows also show where a number ends up. SendCountEvent turns -42 into the label and
    // leaves the value at 1, and SendCountRangeEvent turns 4999 into the label "2000-5000",
    // whereas SendAverageEvent keeps 250 as the value and uses its argument as the label.
    const std::vector<TCase> cases = {
        {"two-argument event, name from the action",
         [](auto& t) {
             t.SendEvent(QStringLiteral("Mini Installer"), QStringLiteral("User_downloaded_Qp_success"));
         },
         R"({"name":"mini_installer","params":{)" + Common + R"(,"category":")" + app +
             R"(","label":"User_downloaded_Qp_success","value":1}})"},
        {"three-argument event",
         [](auto& t) { t.SendEvent(QStringLiteral("Click"), QStringLiteral("Form"), QStringLiteral("Btn")); },
         R"({"name":"click","params":{)" + Common + R"(,"category":"Form","label":"Btn","value":1}})"},
        {"integer value",
         [](auto& t) { t.SendEvent(QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("L"), 7); },
         R"({"name":"a","params":{)" + Common + R"(,"category":"C","label":"L","value":7}})"},
        {"text value",
         [](auto& t) {
             // The accented letter is one character here, but the expected body is a raw string,
             // so it holds the six characters of a JSON escape with upper-case hex digits. The
             // letter must therefore not travel as plain UTF-8.
             t.SendEvent(QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("L"),
                         QStringLiteral("caf\u00e9"));
         },
         R"({"name":"a","params":{)" + Common + R"(,"category":"C","label":"L","value":"caf\u00E9"}})"},
        {"count", [](auto& t) { t.SendCountEvent(QStringLiteral("Files"), -42); },
         R"({"name":"count","params":{)" + Common + R"(,"category":"Files","label":"-42","value":1}})"},
        {"count range", [](auto& t) { t.SendCountRangeEvent(QStringLiteral("Files"), 4999); },
         R"({"name":"count","params":{)" + Common + R"(,"category":"Files","label":"2000-5000","value":1}})"},
        {"average", [](auto& t) { t.SendAverageEvent(QStringLiteral("Speed"), 250); },
         R"({"name":"average","params":{)" + Common + R"(,"category":")" + app +
             R"(","label":"Speed","value":250}})"},
        {"module", [](auto& t) { t.SendModuleInfo(QStringLiteral("Zk.Net"), QStringLiteral("loaded")); },
         R"({"name":"module","params":{)" + Common + R"(,"category":"Zk.Net","label":"loaded","value":1}})"},
        {"execute", [](auto& t) { t.SendExecute(QStringLiteral("Setup"), QStringLiteral("run")); },
         R"({"name":"execute","params":{)" + Common + R"(,"category":"Setup","label":"run","value":1}})"},
        {"click", [](auto& t) { t.SendClick(QStringLiteral("fmMain"), QStringLiteral("btDownload")); },
         R"({"name":"click","params":{)" + Common +
             R"(,"category":"fmMain","label":"btDownload","value":1}})"},
        {"exception", [](auto& t) { t.SendException(QStringLiteral("ENetHTTPClientException")); },
         R"({"name":"exception","params":{)" + Common +
             R"(,"message":"ENetHTTPClientException","is_fatal":"false"}})"},
        {"crash", [](auto& t) { t.SendCrash(QStringLiteral("EAccessViolation")); },
         R"({"name":"exception","params":{)" + Common +
             R"(,"message":"EAccessViolation","is_fatal":"true"}})"},
    };
    // Everything is queued before anything is checked. Matching results to cases by index works
    // because the sender keeps the queue order.
    for (const TCase& c : cases)
        c.Send(*tracker);
    // Twelve cases and the three session requests make fifteen arrivals; the first three are cut
    // off, so index 0 belongs to the first case.
    const std::vector<TRecordedRequest> requests = Arrived(3 + cases.size(), 3);
    // Has to stop the test on a mismatch, since the loop below indexes requests by the number of
    // cases.
    ASSERT_EQ(requests.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        ExpectEvent(requests[i], Body(cases[i].Event));
    }
}

TEST_F(GoogleAnalyticTracker, IncompleteClicksExecutesAndScreensSendNothing) {
    auto tracker = MakeTracker();
    tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("L"));
    // Both parts of a click or an execute are needed, so each of them is tried with the first part
    // missing and with the second part missing.
    tracker->SendClick(QString(), QStringLiteral("btOk"));
    tracker->SendClick(QStringLiteral("fmMain"), QString());
    tracker->SendExecute(QStringLiteral("Setup"), QString());
    tracker->SendExecute(QString(), QStringLiteral("run"));
    tracker->SendScreen(QString());
    // The sender works in queue order, so once this one arrives nothing else is on its way.
    tracker->SendEvent(QStringLiteral("Sentinel"), QStringLiteral("L"));
    // Three session requests plus the sentinel make four. Had one of the incomplete calls been
    // sent, it would stand at index 3 and the sentinel behind it.
    const std::vector<TRecordedRequest> requests = Arrived(4, 3);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].Body.find(R"("name":"sentinel")"), std::string::npos);
    // The empty screen name must not use up a hit number either, so the count stays at the
    // session's single page view.
    EXPECT_EQ(tracker->SessionHitIdx(), 1);
}

TEST_F(GoogleAnalyticTracker, EmptyMeasurementIdTurnsEveryOperationIntoNothing) {
    auto tracker = MakeTracker();
    tracker->SendEvent(QStringLiteral("StartApp"),
                       QStringLiteral("L")); // a session, so anything queued would arrive
    // From here the id is looked at on each call, although the session opened above is still in
    // place.
    tracker->SetMeasurementID(QString());
    tracker->SendCrash(QStringLiteral("EFoo"));
    tracker->SendException(QStringLiteral("EFoo"));
    tracker->SendEvent(QStringLiteral("AppState"), QStringLiteral("L"));
    // StartApp would normally open a new session with another page view, so this also shows that
    // the session start is stopped by the empty id.
    tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("L"));
    tracker->SendScreen(QStringLiteral("Main"));
    // The id must be back before the sentinel is sent, or the sentinel would be swallowed like the
    // calls before it and Arrived would time out.
    tracker->SetMeasurementID(QString::fromStdString(TestMeasurementID));
    tracker->SendEvent(QStringLiteral("Sentinel"), QStringLiteral("L"));
    const std::vector<TRecordedRequest> requests = Arrived(4, 3);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].Body.find(R"("name":"sentinel")"), std::string::npos);
    EXPECT_EQ(tracker->SessionHitIdx(), 1);
}

TEST_F(GoogleAnalyticTracker, CampaignFieldsGiveEncodedPagePath) {
    auto tracker = MakeTracker();
    tracker->SetCampaign(QStringLiteral("news"), QStringLiteral("mail"));
    // No StartApp comes first: unlike an event, a page view needs no open session to reach the
    // server, and being the first hit it carries _ss=1.
    tracker->SendScreen(QStringLiteral("Main Page"));
    const std::vector<TRecordedRequest> requests = Arrived(1);
    ASSERT_EQ(requests.size(), 1u);
    // The dl parameter appears because campaign fields are set. Decoded it reads
    // /qp_main_page/?utm_source=news&utm_medium=mail: the title goes into the path in lower case
    // with an underscore for the space, while dt keeps the title as given.
    ExpectPageView(requests[0],
                   "v=2&tid=" + TestMeasurementID +
                       "&cid=client-1&_s=1&dl=%2Fqp_main_page%2F%3Futm_source%3Dnews%26utm_medium%3Dmail"
                       "&dt=Main%20Page&sid&sct=1&seg=1&en=page_view&ul=en-us&_ss=1");
}

TEST_F(GoogleAnalyticTracker, CountRangeLabels) {
    // The pairs sit on both sides of each boundary. A lower bound belongs to its range and an
    // upper bound to the next, so 99 gives "0-100" and 100 gives "100-500". Negative counts fall
    // into the lowest range, and the last one is open upwards.
    const std::pair<int32_t, const char*> cases[] = {
        {INT_MIN, "0-100"},
        {-3, "0-100"},
        {99, "0-100"},
        {100, "100-500"},
        {499, "100-500"},
        {500, "500-1000"},
        {999, "500-1000"},
        {1000, "1000-2000"},
        {1999, "1000-2000"},
        {2000, "2000-5000"},
        {4999, "2000-5000"},
        {5000, "5000-10000"},
        {9999, "5000-10000"},
        {10000, "10000-25000"},
        {24999, "10000-25000"},
        {25000, "25000-50000"},
        {49999, "25000-50000"},
        {50000, "50000-100000"},
        {99999, "50000-100000"},
        {100000, "100000-And_More"},
        {INT_MAX, "100000-And_More"},
    };
    for (const auto& [count, label] : cases) {
        SCOPED_TRACE(count);
        EXPECT_EQ(TGoogleAnalyticTracker::CountRangeLabel(count), QString::fromLatin1(label));
    }
}

TEST_F(GoogleAnalyticTracker, SeveralThreadsSendAtOnceWhileSessionRestarts) {
    auto tracker = MakeTracker();
    tracker->SendEvent(QStringLiteral("StartApp"), QStringLiteral("L"));
    constexpr int ThreadCount = 4;
    constexpr int PerThread = 25;
    constexpr int PageViews = 10;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes while the threads
    // run. The tracker is captured by reference, which holds as long as the threads are joined
    // before it goes out of scope.
    for (int t = 0; t < ThreadCount; ++t)
        threads.emplace_back([&tracker, t] {
            for (int i = 0; i < PerThread; ++i)
                tracker->SendException(QStringLiteral("E%1_%2").arg(t).arg(i));
        });
    // Page views run in a thread of their own so that hit numbers are drawn while the main thread
    // opens the second session and draws one too.
    threads.emplace_back([&tracker] {
        for (int i = 0; i < PageViews; ++i)
            tracker->SendScreen(QStringLiteral("Screen"));
    });
    // A second session start races with the senders: its address and page view stay consistent.
    tracker->SendEvent(QStringLiteral("CloseApp"), QStringLiteral("L"));
    // After the joins nothing more is queued, so the total below is final.
    for (std::thread& thread : threads)
        thread.join();

    // The sum is 3 for StartApp, 4 times 25 exceptions, 10 page views and 3 for CloseApp, which
    // makes 116.
    const size_t total = 3 + ThreadCount * PerThread + PageViews + 3;
    const std::vector<TRecordedRequest> requests = Arrived(total);
    ASSERT_EQ(requests.size(), total);
    std::vector<int> hits;
    int exceptions = 0;
    for (const TRecordedRequest& request : requests) {
        if (request.Path == "/g/collect") {
            // The equals sign in the search text keeps it from matching _ss. Skipping its four
            // characters leaves text such as "12&dt=...", where stoi stops at the ampersand and
            // gives 12.
            const size_t at = request.Query.find("&_s=");
            ASSERT_NE(at, std::string::npos);
            hits.push_back(std::stoi(request.Query.substr(at + 4)));
        } else if (request.Body.find(R"("name":"exception")") != std::string::npos) {
            ++exceptions;
        }
    }
    EXPECT_EQ(exceptions, ThreadCount * PerThread);
    // Every page view got its own number.
    std::sort(hits.begin(), hits.end());
    // Ten screens and the two session starts give the numbers 1 to 12. A number drawn twice or
    // left out by racing threads would show up as a difference.
    std::vector<int> expected(PageViews + 2);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<int>(i) + 1;
    EXPECT_EQ(hits, expected);
}

// ---- The process-wide tracker ---------------------------------------------------------------------------

class TOtherTracker : public TGoogleAnalyticTracker {
protected:
    // Only the id is replaced after the base class has loaded its values, so the application name
    // seen by the test below still comes from the library.
    void LoadSettings() override {
        TGoogleAnalyticTracker::LoadSettings();
        FMeasurementID = QStringLiteral("G-OTHER");
    }
};

TEST(AnalyticsTrackerAccessor, CreatesOnceFromRegisteredClassAndAgainAfterAReset) {
    // The tracker and its registered class belong to the whole process, so whatever an earlier
    // test left behind is cleared first.
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass(nullptr);
    // Without a registered class: the library's tracker, which loads no measurement id and sends nothing.
    TGoogleAnalyticTracker* first = zk::AnalyticsTracker();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zk::AnalyticsTracker(), first);
    EXPECT_TRUE(first->MeasurementID().isEmpty());
    first->SendCrash(QStringLiteral("EFoo"));

    zk::SetAnalyticsTrackerClass<TOtherTracker>();
    EXPECT_EQ(zk::AnalyticsTracker(), first); // the class counts only for the next creation
    zk::ResetAnalyticsTracker();
    // The earlier pointer is not used again after the reset, because the accessor now hands out a
    // newly created object.
    TGoogleAnalyticTracker* other = zk::AnalyticsTracker();
    EXPECT_NE(dynamic_cast<TOtherTracker*>(other), nullptr);
    // Its own LoadSettings ran after the library's steps.
    EXPECT_EQ(other->MeasurementID(), QStringLiteral("G-OTHER"));
    EXPECT_FALSE(other->AppName().isEmpty());
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass(nullptr);
}

// A late caller at shut-down (a worker's error report, an exit hook) gets a tracker that sends nothing
// and starts no sender thread.
TEST(AnalyticsTrackerAccessor, AfterTheFreeItIsSilentAndMakesNoNewTracker) {
    THttpServer server;
    server.Reply("/mp/collect", 204, "").Reply("/g/collect", 204, "");
    // Both variables are static because a local class cannot use the automatic variables of its
    // function, and the registered class is built without arguments, so the host cannot be passed
    // in.
    static int created = 0;
    static QString host;
    host = QString::fromStdString(server.Url(""));
    class TCountedTracker : public TTestTracker {
    public:
        TCountedTracker() : TTestTracker(host) { ++created; }
    };
    // The initialiser of a static runs once per process, so the count is set back by hand in case
    // the test is repeated.
    created = 0;
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass<TCountedTracker>();
    zk::AnalyticsTracker()->SendEvent(QStringLiteral("StartApp"), QStringLiteral("test"));
    // The three session requests must have arrived before the tracker is freed; otherwise the
    // unchanged count at the end would prove nothing.
    ASSERT_TRUE(WaitUntil([&] { return server.RequestCount() == 3; }));
    zk::FreeAnalyticsTracker();

    // After FreeAnalyticsTracker the accessor still returns a usable object, so late callers need
    // no null check.
    TGoogleAnalyticTracker* late = zk::AnalyticsTracker();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(zk::AnalyticsTracker(), late);
    EXPECT_TRUE(late->MeasurementID().isEmpty());
    // StartApp is the call that would open a session and produce traffic on a working tracker,
    // which makes it the strictest one to try.
    late->SendEvent(QStringLiteral("StartApp"), QStringLiteral("late"));
    late->SendCrash(QStringLiteral("EFoo"));
    late->SendScreen(QStringLiteral("Main"));
    // Frees a second time, now with the late tracker already handed out.
    zk::FreeAnalyticsTracker();
    // The registered class was still set during the late calls, so a count of 1 shows that it was
    // not used to build the late tracker.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(server.RequestCount(), 3u);

    // The registered class points its trackers at a server that ends with this test, so neither
    // the class nor a tracker may stay behind.
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass(nullptr);
}

} // namespace
