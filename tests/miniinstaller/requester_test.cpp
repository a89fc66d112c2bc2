// TRequester and TRequestThread against real HTTP servers on 127.0.0.1. The retry timer runs with a
// shortened interval and the worker's pause after a failure is shortened, so each case takes well
// under a second; the counting (ticks, remaining seconds) is the same as with 1000 ms.
#include "miniinstaller/requester.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include "support/http_server.h"
#include "support/sent_exceptions.h"
#include "support/squid.h"
#include "zklib/proxy_credentials.h"

using testsupport::THttpServer;
using testsupport::TSentExceptions;

namespace {

constexpr int TickMs = 5;
constexpr int PauseMs = 20;

// One progress call as the window sees it.
struct TTick {
    mi::TObject* Sender;
    int64_t TotalSize;
    int64_t Readed;
    int32_t Remaining; // GetRetryTimeout - GetRetryIndex during the call
};

class RequesterTest : public ::testing::Test {
protected:
    void SetUp() override {
        mi::SetSendExceptionProc(&TSentExceptions::Send);
        TSentExceptions::Take();
    }
    void TearDown() override {
        mi::SetSendExceptionProc(nullptr);
        mi::SetApplicationTerminated(false);
    }

    // A requester with the short timer, recording the progress calls into FTicks.
    std::unique_ptr<mi::TRequester> MakeRequester(const std::string& AUrl, int ATickMs = TickMs) {
        auto requester = std::make_unique<mi::TRequester>(QString::fromStdString(AUrl), ATickMs, PauseMs);
        mi::TRequester* raw = requester.get();
        requester->SetProgressCallback([this, raw](mi::TObject* Sender, int64_t ATotal, int64_t AReaded) {
            FTicks.push_back({Sender, ATotal, AReaded, raw->GetRetryTimeout() - raw->GetRetryIndex()});
            if (FOnTick)
                FOnTick(FTicks.size());
        });
        requester->SetErrorStr(&FError);
        return requester;
    }

    THttpServer FServer;
    QString FError;
    std::vector<TTick> FTicks;
    std::function<void(size_t ATickCount)> FOnTick;
};

// A route whose first request is dropped mid-body (a transport failure) and whose later ones get AThen.
void FailOnceThen(THttpServer& AServer, const std::string& APath, THttpServer::THandler AThen) {
    auto count = std::make_shared<std::atomic<int>>(0);
    AServer.On(APath, [count, AThen](const httplib::Request& ARequest, httplib::Response& AResponse) {
        if (count->fetch_add(1) == 0) {
            AResponse.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& ASink) {
                ASink.write("partial", 7);
                return false;
            });
            return;
        }
        AThen(ARequest, AResponse);
    });
}

} // namespace

// The field list becomes the query as it stands: lines joined by "&", outer blanks stripped, inner
// blanks and "&" not encoded here; no list or an empty one gives the bare address.
TEST_F(RequesterTest, FieldListBecomesTheQuery) {
    struct TCase {
        const char* Name;
        std::optional<QStringList> Lines;
        std::string ExpectedTarget;
    };
    const std::vector<TCase> cases = {
        {"no list", std::nullopt, "/ap"},
        {"empty list", QStringList(), "/ap"},
        {"one line", QStringList{"action=get_mini_download"}, "/ap?action=get_mini_download"},
        {"three lines", QStringList{"action=get_mini_download", "product_id=475", "subscribe_to_news=1"},
         "/ap?action=get_mini_download&product_id=475&subscribe_to_news=1"},
        {"outer blanks lost", QStringList{"  a=1", "b=2 \t"}, "/ap?a=1&b=2"},
        {"ampersand not encoded", QStringList{"a=x&y"}, "/ap?a=x&y"},
        // The blank stays in the address; the client encodes it on the wire as a browser does.
        {"inner blank kept", QStringList{"a=x y", "b=1"}, "/ap?a=x%20y&b=1"},
    };
    std::string target;
    FServer.On("/ap", [&target](const httplib::Request& ARequest, httplib::Response& AResponse) {
        target = ARequest.target;
        AResponse.set_content("success|x|link", "text/plain");
    });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto requester = MakeRequester(FServer.Url("/ap"));
        requester->SetHttpParams(c.Lines ? &*c.Lines : nullptr);
        EXPECT_EQ(requester->StartRequest(), "success|x|link");
        EXPECT_EQ(target, c.ExpectedTarget);
        EXPECT_EQ(FServer.LastRequest().Method, "GET");
    }
    EXPECT_TRUE(FTicks.empty());
}

// Every HTTP status is a reply: its body is the result and the error text is empty.
TEST_F(RequesterTest, AnyStatusIsAReply) {
    const std::vector<std::pair<int, std::string>> cases = {
        {200, "success|1|http://host/setup.exe"}, {404, "no such page"}, {500, "error|Internal"}};
    for (const auto& [status, body] : cases) {
        SCOPED_TRACE(status);
        FServer.Reply("/ap", status, body);
        FError = "left from before";
        auto requester = MakeRequester(FServer.Url("/ap"));
        EXPECT_EQ(requester->StartRequest().toStdString(), body);
        EXPECT_TRUE(FError.isEmpty());
        EXPECT_FALSE(requester->IsRetryTimerActive());
    }
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// A refused connection is retried until the time-out has run out: one tick per second reporting the
// remaining seconds down to 0, and the tick after that kills the worker. A time-out below 1 counts as 1.
TEST_F(RequesterTest, RefusedConnectionCountsDownAndGivesUp) {
    const std::string url = THttpServer::RefusedUrl("/ap");
    for (int timeout : {30, 0, -5}) {
        SCOPED_TRACE(timeout);
        FTicks.clear();
        FError.clear();
        auto requester = MakeRequester(url);
        requester->SetRetryTimeout(timeout);
        const int expected = timeout > 0 ? timeout : 1;
        EXPECT_EQ(requester->GetRetryTimeout(), expected);

        EXPECT_TRUE(requester->StartRequest().isEmpty());

        ASSERT_EQ(FTicks.size(), static_cast<size_t>(expected + 1));
        for (size_t i = 0; i < FTicks.size(); ++i) {
            EXPECT_EQ(FTicks[i].Sender, requester.get());
            EXPECT_EQ(FTicks[i].TotalSize, -1);
            EXPECT_EQ(FTicks[i].Readed, -1);
            EXPECT_EQ(FTicks[i].Remaining, expected - static_cast<int>(i));
        }
        EXPECT_FALSE(FError.isEmpty()); // the transport error's own message
        EXPECT_FALSE(requester->IsRetryTimerActive());
    }
    // The worker was killed, so nothing reaches the tracker.
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// A failure followed by a reply returns the reply and clears the error text; the count that the
// failure started is still running when StartRequest returns (the caller destroys the requester).
TEST_F(RequesterTest, FailureThenReplyClearsTheError) {
    FailOnceThen(FServer, "/ap", [](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content("success|a|b", "text/plain");
    });
    auto requester = MakeRequester(FServer.Url("/ap"), 1000);
    requester->SetRetryTimeout(30);
    EXPECT_EQ(requester->StartRequest(), "success|a|b");
    EXPECT_TRUE(FError.isEmpty());
    EXPECT_EQ(FServer.RequestCount(), 2u);
    EXPECT_TRUE(requester->IsRetryTimerActive());
    requester.reset();
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// A cancel source showing Cancel or Abort before the start sends nothing and leaves the error empty;
// other modal results do not cancel.
TEST_F(RequesterTest, CancelBeforeTheStart) {
    FServer.Reply("/ap", 200, "success|a|b");
    const std::vector<std::pair<mi::TModalResult, bool>> cases = {
        {mi::mrCancel, true}, {mi::mrAbort, true}, {mi::mrNone, false}, {mi::mrNo, false}};
    for (const auto& [result, cancels] : cases) {
        SCOPED_TRACE(result);
        const size_t before = FServer.RequestCount();
        mi::TCancelSource button;
        button.SetModalResult(result);
        auto requester = MakeRequester(FServer.Url("/ap"));
        requester->SetCancelMarqBtn(&button);
        const QString reply = requester->StartRequest();
        EXPECT_EQ(reply.isEmpty(), cancels);
        EXPECT_EQ(FServer.RequestCount() - before, cancels ? 0u : 1u);
        EXPECT_TRUE(FError.isEmpty());
    }
}

// Cancel during the count: the worker stops at its next attempt; the result is empty, the error text
// keeps the latest failure and nothing reaches the tracker.
TEST_F(RequesterTest, CancelWhileRetrying) {
    mi::TCancelSource button;
    auto requester = MakeRequester(THttpServer::RefusedUrl("/ap"), 50);
    requester->SetRetryTimeout(30).SetCancelMarqBtn(&button);
    FOnTick = [&button](size_t ACount) {
        if (ACount == 2)
            button.SetModalResult(mi::mrCancel);
    };
    EXPECT_TRUE(requester->StartRequest().isEmpty());
    EXPECT_GE(FTicks.size(), 2u);
    EXPECT_LT(FTicks.size(), 31u);
    EXPECT_FALSE(FError.isEmpty());
    requester.reset();
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// A cancel that arrives while the reply's body streams stops the transfer through the receive-data
// check: the worker ends without a reply.
TEST_F(RequesterTest, CancelDuringTheReply) {
    // Shared with the server's handler, which may run on after the test body.
    struct TState {
        mi::TCancelSource Button;
        std::atomic<bool> FirstBlockSent{false};
    };
    auto state = std::make_shared<TState>();
    FServer.On("/ap", [state](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content_provider(1 << 20, "text/plain",
                                       [state](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                           if (AOffset > 0) {
                                               // Hold the rest back until the window thread has cancelled.
                                               state->FirstBlockSent = true;
                                               while (!state->Button.IsCancelled())
                                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                           }
                                           const std::string block(4096, 'x');
                                           return ASink.write(block.data(), block.size());
                                       });
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [state] {
        if (state->FirstBlockSent)
            state->Button.SetModalResult(mi::mrAbort);
    });
    poll.start(1);
    auto requester = MakeRequester(FServer.Url("/ap"));
    requester->SetCancelMarqBtn(&state->Button);
    EXPECT_TRUE(requester->StartRequest().isEmpty());
    EXPECT_TRUE(FError.isEmpty());
    EXPECT_EQ(FServer.RequestCount(), 1u);
}

// The time-out kills a worker that waits for a reply that never comes: the request in progress is
// aborted from the window thread, and StartRequest returns with the error of the earlier failure
// instead of waiting for the client's own time-out.
TEST_F(RequesterTest, TimeOutAbortsAStalledAttempt) {
    // Shared with the server's handler, which runs on after the test body.
    auto release = std::make_shared<std::atomic<bool>>(false);
    FailOnceThen(FServer, "/ap", [release](const httplib::Request&, httplib::Response& AResponse) {
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        AResponse.set_content("too late", "text/plain");
    });
    auto requester = MakeRequester(FServer.Url("/ap"), 10);
    requester->SetRetryTimeout(30);
    size_t requestsAtLastTick = 0;
    FOnTick = [&](size_t) { requestsAtLastTick = FServer.RequestCount(); };

    EXPECT_TRUE(requester->StartRequest().isEmpty());
    *release = true;

    EXPECT_EQ(requestsAtLastTick, 2u); // the second attempt was waiting when the count ran out
    EXPECT_EQ(FTicks.size(), 31u);
    EXPECT_FALSE(FError.isEmpty());
}

// When the application is asked to terminate, the wait ends at once with an empty result; the worker
// was not killed, so its latest failure's class reaches the tracker when it is destroyed.
TEST_F(RequesterTest, ApplicationTerminationEndsTheWait) {
    auto requester = MakeRequester(THttpServer::RefusedUrl("/ap"));
    requester->SetRetryTimeout(30);
    FOnTick = [](size_t) { mi::SetApplicationTerminated(); };
    EXPECT_TRUE(requester->StartRequest().isEmpty());
    EXPECT_EQ(FTicks.size(), 1u);
    EXPECT_FALSE(FError.isEmpty());
    requester.reset();
    EXPECT_EQ(TSentExceptions::Take(), std::vector<QString>{"ENetHTTPClientException"});
}

// The reply is capped at 1 MiB: a larger one, announced or not, is a failed attempt with a clear text.
TEST_F(RequesterTest, RepliesAreCappedAtOneMiB) {
    struct TCase {
        size_t Size;
        bool WithLength;
        bool Accepted;
    };
    const size_t MiB = size_t(1) << 20;
    for (const TCase c :
         {TCase{MiB, true, true}, TCase{MiB + 1, true, false}, TCase{4 * MiB, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.Size << " bytes, length " << c.WithLength);
        FServer.Stream("/ap", c.Size, 65536, c.WithLength, "text/plain");
        FError.clear();
        auto requester = MakeRequester(FServer.Url("/ap"));
        requester->SetRetryTimeout(1);
        const QString reply = requester->StartRequest();
        if (c.Accepted) {
            EXPECT_EQ(static_cast<size_t>(reply.size()), c.Size);
            EXPECT_TRUE(FError.isEmpty());
        } else {
            EXPECT_TRUE(reply.isEmpty());
            EXPECT_EQ(FError, QStringLiteral("The server's reply is larger than 1 MiB"));
        }
    }
}

// A proxy that asks for a sign-in (a real squid, Basic): the window's sign-in is asked with the proxy's
// host and port, given credentials send the request again at once, and a cancel or the third refused
// answer in a row ends the request without a reply. A 407 is no failure: no countdown runs.
TEST_F(RequesterTest, AProxyThatAsksForASignInIsAskedThroughTheWindow) {
    using testsupport::TSquid;
    testsupport::TSquid squid(TSquid::TMode::Basic);
    ASSERT_TRUE(squid.Ok()) << squid.Error();
    FServer.Reply("/ap", 200, "success|1|link");
    struct TCase {
        const char* Name;
        std::vector<std::optional<zk::TProxyCredential>> Answers; // nullopt: Cancel
        const char* Reply;
        bool Refused;
    } cases[] = {
        {"right ones", {zk::TProxyCredential{TSquid::ValidUser, TSquid::ValidPassword}}, "success|1|link", false},
        {"wrong, then right",
         {zk::TProxyCredential{TSquid::ValidUser, "wrong"}, zk::TProxyCredential{TSquid::ValidUser, TSquid::ValidPassword}},
         "success|1|link", false},
        {"cancel", {std::nullopt}, "", true},
        {"wrong three times", {3, zk::TProxyCredential{TSquid::ValidUser, "wrong"}}, "", true},
    };
    const QByteArray oldProxy = qgetenv("http_proxy");
    qputenv("http_proxy", QByteArray::fromStdString(squid.Url()));
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        zk::TProxyCredentials::ClearForTesting();
        auto requester = MakeRequester(FServer.Url("/ap"));
        std::vector<QString> asked;
        requester->SetProxySignIn([&](const QString& AHostPort, zk::TProxyCredential& ACredential) {
            asked.push_back(AHostPort);
            const auto& answer = c.Answers.at(asked.size() - 1);
            if (answer)
                ACredential = *answer;
            return answer.has_value();
        });
        EXPECT_EQ(requester->StartRequest(), QString::fromUtf8(c.Reply));
        EXPECT_EQ(asked, std::vector<QString>(c.Answers.size(), QString::fromStdString(squid.HostPort())));
        EXPECT_EQ(requester->ProxySignInRefused(), c.Refused ? QString::fromStdString(squid.HostPort()) : QString());
        EXPECT_TRUE(FError.isEmpty()) << FError.toStdString();
        EXPECT_TRUE(FTicks.empty());
    }
    qputenv("http_proxy", oldProxy);
    zk::TProxyCredentials::ClearForTesting();
}

// The count waits while the sign-in is open: no tick comes meanwhile, and afterwards it goes on with
// the seconds it had left, whose new end the worker is told.
TEST(SignInWithCountHeldTest, TheCountWaitsWhileTheUserTypes) {
    QTimer timer;
    timer.setInterval(TickMs);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    std::vector<std::optional<std::chrono::steady_clock::time_point>> ends;
    const auto setEnd = [&](std::optional<std::chrono::steady_clock::time_point> AEnd) { ends.push_back(AEnd); };
    zk::TProxyCredential credential;

    EXPECT_FALSE(mi::SignInWithCountHeld({}, "p:1", credential, timer, 7, setEnd));
    EXPECT_TRUE(ends.empty());

    timer.start();
    int ticksWhileOpen = -1;
    const auto signIn = [&](const QString& AHostPort, zk::TProxyCredential& ACredential) {
        EXPECT_EQ(AHostPort, "p:1");
        const int before = ticks;
        // The user types for 20 intervals; the window goes on meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 * TickMs);
        while (std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, TickMs);
        ticksWhileOpen = ticks - before;
        ACredential = {"u", "p"};
        return true;
    };
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(mi::SignInWithCountHeld(signIn, "p:1", credential, timer, 7, setEnd));
    EXPECT_EQ(ticksWhileOpen, 0);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(credential.UserName, "u");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_FALSE(ends[0]);
    ASSERT_TRUE(ends[1]);
    // 7 seconds left (ticks) counted from the answer, not from the start of the count.
    EXPECT_GE(*ends[1], before + std::chrono::milliseconds(20 * TickMs + 8 * TickMs));

    // No count running: none is started.
    timer.stop();
    ends.clear();
    EXPECT_TRUE(mi::SignInWithCountHeld(signIn, "p:1", credential, timer, 7, setEnd));
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(ends.size(), 1u);
}
