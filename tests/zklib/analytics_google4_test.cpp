// The Measurement Protocol body builder, its writer, and the sender thread against a real local server.
#include "zklib/analytics_google4.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QStringList>

#include "support/http_server.h"
#include "support/wait.h"
#include "zklib/logs.h"
#include "zklib/net.h"
#include "zklib/services.h"

namespace {

using zk::GA4JSONText;
using zk::TGA4EventBuilder;
using zk::TJSONValue;

// ---- Builder and writer ---------------------------------------------------------------------------------

TEST(GA4EventBuilder, EventWithoutParametersHasNameOnly) {
    // An event begins with its name alone. The "params" key is absent until AddParam is called for
    // it, so a bare event has no empty object in the text.
    TGA4EventBuilder builder(QStringLiteral("c-1"));
    // Null until the first AddEvent, so a caller must check before using the pointer.
    EXPECT_EQ(builder.JSONCurrentEvent(), nullptr);
    builder.AddEvent(QStringLiteral("open"));
    EXPECT_EQ(builder.ToJSONText(), R"({"client_id":"c-1","events":[{"name":"open"}]})");
    ASSERT_NE(builder.JSONCurrentEvent(), nullptr);
    // Comparing addresses shows that the current event is the last element of the events array
    // itself, not a copy of it.
    EXPECT_EQ(builder.JSONCurrentEvent(), &builder.JSONEvents().back());
}

TEST(GA4EventBuilder, EmptyBuilderHasEmptyEventList) {
    // An empty client id and an empty event list are still written out; neither key is left out of
    // the body.
    TGA4EventBuilder builder(QString{});
    EXPECT_EQ(builder.ToJSONText(), R"({"client_id":"","events":[]})");
}

TEST(GA4EventBuilder, ParametersKeepOrderTypesAndRepeatedNames) {
    TGA4EventBuilder builder(QStringLiteral("cid"));
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: passed through one it would come
    // out as 9007199254740992. The repeated name "text" shows whether a later value replaces an
    // earlier one.
    builder.AddEvent(QStringLiteral("first"))
        .AddParam(QStringLiteral("text"), QStringLiteral("x"))
        .AddParam(QStringLiteral("int"), int32_t{-7})
        .AddParam(QStringLiteral("big"), int64_t{9007199254740993})
        .AddParam(QStringLiteral("real"), 1.5)
        .AddParam(QStringLiteral("text"), QStringLiteral("again"))
        .AddEvent(QStringLiteral("second"))
        .AddEvent(QStringLiteral("third"))
        .AddParam(QStringLiteral("a"), int32_t{1});
    // Both "text" entries are expected, at the places where they were added, so the parameters
    // must not go through a map keyed by name. "second" has no "params" because each parameter
    // belongs to the event added last before it.
    EXPECT_EQ(
        builder.ToJSONText(),
        R"({"client_id":"cid","events":[)"
        R"({"name":"first","params":{"text":"x","int":-7,"big":9007199254740993,"real":1.5,"text":"again"}},)"
        R"({"name":"second"},)"
        R"({"name":"third","params":{"a":1}}]})");
}

TEST(GA4EventBuilder, ParameterBeforeAnyEventIsDropped) {
    TGA4EventBuilder builder(QStringLiteral("c"));
    // With no current event, AddParam stores nothing but still returns the builder, so the chain
    // goes on. The parameter is not held back for the next event either: "e" comes out without
    // "params".
    builder.AddParam(QStringLiteral("lost"), QStringLiteral("v")).AddEvent(QStringLiteral("e"));
    EXPECT_EQ(builder.ToJSONText(), R"({"client_id":"c","events":[{"name":"e"}]})");
}

TEST(GA4EventBuilder, ManyEventsKeepEveryParameter) {
    // The events array grows past several reallocations while parameters go into the newest event.
    TGA4EventBuilder builder(QStringLiteral("c"));
    std::string expected = R"({"client_id":"c","events":[)";
    for (int i = 0; i < 50; ++i) {
        // Each parameter goes in right after its event, when the array may just have moved its
        // elements. A pointer to the current event kept from before the move would write to freed
        // memory.
        builder.AddEvent(QString::number(i)).AddParam(QStringLiteral("i"), int32_t{i});
        // The comma goes before each event but the first: i = 0 adds
        // {"name":"0","params":{"i":0}}, and i = 1 adds the same form with a leading comma. The
        // std::string is needed because two character pointers cannot be added.
        expected += (i ? "," : "") + std::string(R"({"name":")") + std::to_string(i) + R"(","params":{"i":)" +
                    std::to_string(i) + "}}";
    }
    expected += "]}";
    EXPECT_EQ(builder.ToJSONText(), expected);
}

TEST(GA4JSONWriter, EscapesEveryCharacterByTheRules) {
    struct TCase {
        QString Value;
        std::string Expected;
    };
    const TCase cases[] = {
        {QStringLiteral("caf\u00e9"), R"("caf\u00E9")"},
        {QStringLiteral("a\nb"), R"("a\nb")"},
        {QStringLiteral("http://x/y"), R"("http://x/y")"},
        {QStringLiteral("q\"b\\"), R"("q\"b\\")"},
        {QStringLiteral("\b\t\f\r"), R"("\b\t\f\r")"},
        {QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F), "\"\\u0001\\u001F\x7F\""},
        {QStringLiteral("\u00ff\u20ac\uabcd"), R"("\u00FF\u20AC\uABCD")"},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), R"("\uD83D\uDE00")"}, // U+1F600: two UTF-16 code units
        {QStringLiteral(" ~<>&'"), R"(" ~<>&'")"},
        // Lone surrogates are code units like any other.
        {QString(QChar(0xD800)), R"("\uD800")"},
        {QStringLiteral("a") + QChar(0xDC00) + QChar(0xD83D), R"("a\uDC00\uD83D")"},
        {QString(QChar(0xDE00)) + QChar(0xD83D), R"("\uDE00\uD83D")"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        // JSONString must bring the code units of the QString to the writer intact. A lone
        // surrogate has no valid UTF-8 form, so an ordinary conversion on the way would lose it.
        EXPECT_EQ(GA4JSONText(TJSONValue(zk::JSONString(c.Value))), c.Expected);
    }
    // What the builder writes for a parameter: the text's own code units.
    TGA4EventBuilder builder(QStringLiteral("c"));
    builder.AddEvent(QStringLiteral("e")).AddParam(QStringLiteral("message"), QString(QChar(0xD800)));
    EXPECT_EQ(builder.ToJSONText(),
              R"({"client_id":"c","events":[{"name":"e","params":{"message":"\uD800"}}]})");
}

TEST(GA4JSONWriter, NamesAreEscapedToo) {
    // The client id, the event name and the parameter name each carry a character that needs
    // escaping, so a writer that escaped values alone would fail here.
    TGA4EventBuilder builder(QStringLiteral("\u00e9"));
    builder.AddEvent(QStringLiteral("n\u00e9")).AddParam(QStringLiteral("k\n"), QStringLiteral("/"));
    EXPECT_EQ(builder.ToJSONText(),
              R"({"client_id":"\u00E9","events":[{"name":"n\u00E9","params":{"k\n":"/"}}]})");
}

TEST(GA4JSONWriter, InvalidUtf8AndOddNumbersStayValidJson) {
    // 0xC3 opens a two-byte sequence, but "(" cannot continue it: the lone byte becomes one U+FFFD
    // and "(" is kept. 0xFF occurs nowhere in valid UTF-8 and is replaced in the same way.
    EXPECT_EQ(GA4JSONText(TJSONValue(std::string("a\xC3(b\xFF"))), R"("a\uFFFD(b\uFFFD")");
    // JSON has no notation for NaN, so null stands in for it.
    EXPECT_EQ(GA4JSONText(TJSONValue(std::numeric_limits<double>::quiet_NaN())), "null");
    EXPECT_EQ(GA4JSONText(TJSONValue(-0.25)), "-0.25");
    // The magnitude of this value is one more than the largest int64_t, so writing a minus sign
    // and then the negated number would overflow.
    EXPECT_EQ(GA4JSONText(TJSONValue(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(GA4JSONText(TJSONValue::parse(R"({"a":[true,false,null,{}],"b":[]})")),
              R"({"a":[true,false,null,{}],"b":[]})");
}

// ---- Sender thread ---------------------------------------------------------------------------------------

using testsupport::THttpServer;
using testsupport::TRecordedRequest;
using zk::TGA4_SendThread;

// Collects what reaches the logging service (the exception reports of the sender).
class TCaptureLog : public zk::TInterfacedObject, public zk::ILoggingService {
public:
    zk::IInterface* QueryInterface(const zk::TGUID& AIID) override {
        // Any other interface id gets null. The cast picks the base through which the object is
        // handed out as an IInterface.
        return AIID == zk::ILoggingService::IID ? static_cast<zk::ILoggingService*>(this) : nullptr;
    }
    void Log(const QString& AMessage, zk::TLogLevel) override {
        // Lines may be added by a sender's thread while the test's thread takes them, hence the
        // lock. The level is not kept.
        std::lock_guard lock(FLock);
        FLines << AMessage;
    }
    QStringList TakeLines() {
        std::lock_guard lock(FLock);
        // Reading and clearing happen under one lock, so a line logged meanwhile is neither lost
        // nor returned twice.
        return std::exchange(FLines, {});
    }

private:
    std::mutex FLock;
    QStringList FLines;
};

// The log facade keeps the first service it finds for the rest of the run, so one serves every test.
TCaptureLog& CapturedLog() {
    // The static's initializer runs once, on the first call, and registers the service then. The
    // static also holds a shared pointer, which keeps the returned reference valid for later
    // tests.
    static const auto service = [] {
        auto log = std::make_shared<TCaptureLog>();
        zk::TZkServices::Add(zk::ILoggingService::IID, log);
        return log;
    }();
    return *service;
}

using testsupport::WaitUntil;

QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

std::vector<TRecordedRequest> RequestsTo(const THttpServer& AServer, const std::string& APath) {
    // Results keep the order of AServer.Requests(). The path is compared without its query, which
    // the server records separately.
    std::vector<TRecordedRequest> result;
    for (const TRecordedRequest& request : AServer.Requests())
        if (request.Path == APath)
            result.push_back(request);
    return result;
}

// Captures the debugger output (HLog lines) while a test runs.
class GA4Sender : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the log service before the test creates a sender, and throws away lines left
        // by an earlier test.
        CapturedLog().TakeLines();
        // The hook holds this fixture's address and may be called from a sender's thread, so it
        // takes the same lock as DebugLines().
        zk::SetDebugOutputHook([this](const QString& ALine) {
            std::lock_guard lock(FLock);
            FDebugLines << ALine;
        });
        FServer.Reply("/mp/collect", 204, "");
        FServer.Reply("/fail400", 400, "bad");
        FServer.Reply("/fail500", 500, "oops");
    }
    // The hook outlives the fixture unless it is replaced, and would then write into a destroyed
    // object.
    void TearDown() override { zk::SetDebugOutputHook({}); }

    QStringList DebugLines() const {
        // The list is copied while the lock is held, so the caller can examine it as a sender goes
        // on writing. FLock is mutable to allow this in a const method.
        std::lock_guard lock(FLock);
        return FDebugLines;
    }
    bool WaitForRequests(size_t ACount) {
        // This tells that requests have reached the server, not that the sender has dealt with the
        // replies. The comparison is >=, so surplus requests end the wait too; tests check the
        // exact number afterwards.
        return WaitUntil([&] { return FServer.RequestCount() >= ACount; });
    }
    // Destroying the sender aborts a request in flight: tests that look at a finished item wait for it.
    static bool WaitForProcessed(const TGA4_SendThread& ASender, int ACount) {
        // Items that were dropped or given up count as processed, as well as those delivered.
        return WaitUntil([&] { return ASender.ProcessedItems() >= ACount; });
    }

    THttpServer FServer;
    mutable std::mutex FLock;
    QStringList FDebugLines;
};

TEST_F(GA4Sender, PostsBodyAsJsonWithBrowserUserAgentAnd204IsSuccess) {
    const std::string body = R"({"client_id":"c","events":[{"name":"open"}]})";
    {
        // The inner scope destroys the sender before the checks, so the lines it writes while
        // ending are seen as well.
        TGA4_SendThread sender;
        sender.AddEvent(Q(FServer.Url("/mp/collect?api_secret=S3cr3t&measurement_id=G-ABC")), Q(body));
        ASSERT_TRUE(WaitForProcessed(sender, 1));
    }
    const std::vector<TRecordedRequest> requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Path, "/mp/collect");
    EXPECT_EQ(requests[0].Query, "api_secret=S3cr3t&measurement_id=G-ABC");
    EXPECT_EQ(requests[0].Body, body);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].Header("User-Agent"), zk::BrowserUserAgent().toStdString());
    // Success: no retry, nothing on the debugger output.
    EXPECT_TRUE(DebugLines().isEmpty());
}

TEST_F(GA4Sender, EmptyPayloadIsPostedWithoutContentType) {
    FServer.Reply("/g/collect", 204, "");
    {
        TGA4_SendThread sender;
        // A null body still makes a POST; what is left out is the Content-Type header, as there is
        // no content to describe.
        sender.AddEvent(Q(FServer.Url("/g/collect?v=2&en=page_view")), QString());
        ASSERT_TRUE(WaitForProcessed(sender, 1));
    }
    const TRecordedRequest request = FServer.LastRequest();
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Query, "v=2&en=page_view");
    EXPECT_EQ(request.Body, "");
    EXPECT_FALSE(request.HasHeader("Content-Type"));
}

TEST_F(GA4Sender, BlankAddressIsDroppedWithoutRequest) {
    {
        TGA4_SendThread sender;
        sender.AddEvent(QString(), QStringLiteral("{\"a\":1}"));
        sender.AddEvent(QStringLiteral(" \t "), QStringLiteral("{\"a\":2}"));
        sender.AddEvent(Q(FServer.Url("/mp/collect")), QStringLiteral("{\"a\":3}"));
        // Three items are processed but one request is made: the two blank addresses count
        // although nothing is sent for them. The valid item, queued last, shows that they do not
        // stop the thread.
        ASSERT_TRUE(WaitForProcessed(sender, 3));
    }
    ASSERT_EQ(FServer.RequestCount(), 1u);
    EXPECT_EQ(FServer.LastRequest().Body, "{\"a\":3}");
    EXPECT_TRUE(DebugLines().isEmpty());
}

TEST_F(GA4Sender, FailingStatusIsTriedFiveTimesThenDroppedWithOneLine) {
    for (const char* path : {"/fail400", "/fail500"}) {
        SCOPED_TRACE(path);
        FDebugLines.clear();
        // The server is shared by both rounds, so its count is compared with the one at the start
        // of the round: 0 grows to 6, then 6 to 12, five attempts and the next item each time.
        const size_t before = FServer.RequestCount();
        {
            // A short pause (one 100 ms step) keeps the test quick; the default is 5000 ms.
            TGA4_SendThread sender(1);
            sender.AddEvent(Q(FServer.Url(path)), QStringLiteral("{\"x\":\"failing\"}"));
            sender.AddEvent(Q(FServer.Url("/mp/collect")), QStringLiteral("{\"x\":\"next\"}"));
            // The next item is taken after the failing one has been given up.
            ASSERT_TRUE(WaitForProcessed(sender, 2));
        }
        EXPECT_EQ(RequestsTo(FServer, path).size(), 5u);
        ASSERT_EQ(FServer.RequestCount(), before + 6);
        EXPECT_EQ(FServer.LastRequest().Body, "{\"x\":\"next\"}");
        EXPECT_EQ(DebugLines(),
                  QStringList{QStringLiteral("TGA4_SendThread.Execute: Cant send application activity "
                                             "to Google Analytics: {\"x\":\"failing\"}")});
    }
    // A status is not an error: nothing goes to the log.
    EXPECT_TRUE(CapturedLog().TakeLines().isEmpty());
}

TEST_F(GA4Sender, TransportErrorIsLoggedAsExceptionOfSendToGoogleAnalytic) {
    CapturedLog();
    {
        TGA4_SendThread sender(1);
        sender.AddEvent(Q(THttpServer::RefusedUrl("/mp/collect")), QStringLiteral("{}"));
        // The debugger line is written when the item is given up, after its last attempt, so by
        // then all the exceptions have been logged.
        ASSERT_TRUE(WaitUntil([&] { return !DebugLines().isEmpty(); }));
    }
    const QStringList logged = CapturedLog().TakeLines();
    // One log line for each of the five attempts, against a single debugger line for the item.
    ASSERT_EQ(logged.size(), 5);
    // The text after the prefix comes from the network layer and is not compared.
    for (const QString& line : logged)
        EXPECT_TRUE(line.startsWith(QStringLiteral(
            "TGA4_SendThread.SendToGoogleAnalytic: Exception ENetHTTPClientException message: ")))
            << line.toStdString();
    EXPECT_EQ(DebugLines(),
              QStringList{QStringLiteral("TGA4_SendThread.Execute: Cant send application activity to Google "
                                         "Analytics: {}")});
}

TEST_F(GA4Sender, DestructionWhileIdleEndsAtOnceWithoutRequestOrLine) {
    {
        TGA4_SendThread sender;
        // Gives the thread time to start and find its queue empty before it is destroyed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(FServer.RequestCount(), 0u);
    EXPECT_TRUE(DebugLines().isEmpty());
}

TEST_F(GA4Sender, DestructionWhileRetryingFinishesAttemptsAndCountsTheRest) {
    {
        // The real pause: destruction must cut it short.
        TGA4_SendThread sender;
        sender.AddEvent(Q(FServer.Url("/fail500")), QStringLiteral("{\"n\":0}"));
        // Once the first attempt has arrived, item 0 is out of the queue. Without this wait it
        // could still be counted in QueueSize() below, giving 4 instead of 3.
        ASSERT_TRUE(WaitForRequests(1));
        for (int i = 1; i <= 3; ++i)
            sender.AddEvent(Q(FServer.Url("/mp/collect")), QStringLiteral("{\"n\":%1}").arg(i));
        EXPECT_EQ(sender.QueueSize(), 3);
    }
    // The remaining attempts failed at once, without pauses or requests; the three queued items were never
    // sent.
    EXPECT_EQ(RequestsTo(FServer, "/fail500").size(), 1u);
    EXPECT_EQ(RequestsTo(FServer, "/mp/collect").size(), 0u);
    // The order matters: the item in hand is given up first, then the queue is counted. Item 0 has
    // its own line and is not among the 3.
    EXPECT_EQ(
        DebugLines(),
        (QStringList{QStringLiteral("TGA4_SendThread.Execute: Cant send application activity to Google "
                                    "Analytics: {\"n\":0}"),
                     QStringLiteral("TGA4_SendThread.Execute on terminated: Application activity records "
                                    "remains in queue: 3")}));
}

// A collection host that takes the request and never answers must not keep a closed program alive until
// the client's time-out.
TEST_F(GA4Sender, DestructionAbortsARequestThatGetsNoAnswer) {
    FServer.Stall("/stall");
    auto sender = std::make_unique<TGA4_SendThread>();
    sender->AddEvent(Q(FServer.Url("/stall")), QStringLiteral("{\"n\":1}"));
    // Destruction has to begin with the request in flight; without this wait the sender could be
    // gone before it had connected.
    ASSERT_TRUE(FServer.WaitForStalled(1));
    std::atomic<bool> destroyed{false};
    // Destruction runs in its own thread so that the test can watch it with a time limit instead
    // of blocking in it.
    std::thread closing([&] {
        sender.reset();
        destroyed = true;
    });
    // While the server still holds the request.
    EXPECT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    // Must come before join(): if destruction were still waiting for the reply, the release would
    // let it end. The check above is an EXPECT for the same reason, as leaving the test with an
    // unjoined std::thread terminates the program.
    FServer.ReleaseStalls();
    closing.join();
    // After the abort the item's other attempts make no request, yet it is still reported as not
    // sent.
    EXPECT_EQ(RequestsTo(FServer, "/stall").size(), 1u);
    EXPECT_EQ(DebugLines(),
              QStringList{QStringLiteral("TGA4_SendThread.Execute: Cant send application activity to Google "
                                         "Analytics: {\"n\":1}")});
}

TEST_F(GA4Sender, PushAfterShutDownStoresNothing) {
    {
        TGA4_SendThread sender;
        // After Terminate() AddEvent discards the item, so destruction finds an empty queue and
        // writes no line about remaining records.
        sender.Terminate();
        sender.AddEvent(Q(FServer.Url("/mp/collect")), QStringLiteral("{}"));
        EXPECT_EQ(sender.QueueSize(), 0);
    }
    EXPECT_EQ(FServer.RequestCount(), 0u);
    EXPECT_TRUE(DebugLines().isEmpty());
}

TEST_F(GA4Sender, SeveralThreadsQueueAtOnceAndEveryItemArrivesOnce) {
    constexpr int ThreadCount = 4;
    constexpr int PerThread = 40;
    {
        TGA4_SendThread sender;
        std::vector<std::thread> threads;
        for (int t = 0; t < ThreadCount; ++t)
            threads.emplace_back([&, t] {
                // Each body is unique, such as "2-17" for item 17 of thread 2, so a lost or
                // doubled item shows in the comparison.
                for (int i = 0; i < PerThread; ++i)
                    sender.AddEvent(Q(FServer.Url("/mp/collect")), QStringLiteral("%1-%2").arg(t).arg(i));
            });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_TRUE(WaitForRequests(ThreadCount * PerThread));
    }
    std::vector<std::string> bodies;
    for (const TRecordedRequest& request : FServer.Requests())
        bodies.push_back(request.Body);
    // Arrival order depends on how the threads interleave, so both lists are sorted. The expected
    // one needs it too: it is built in number order, but as text "0-10" comes before "0-2".
    std::sort(bodies.begin(), bodies.end());
    std::vector<std::string> expected;
    for (int t = 0; t < ThreadCount; ++t)
        for (int i = 0; i < PerThread; ++i)
            expected.push_back(std::to_string(t) + "-" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(bodies, expected);
}

} // namespace
