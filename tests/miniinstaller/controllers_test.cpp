// What TRequester and TDownloader share, checked on both alike against real servers on 127.0.0.1:
// stopping promptly in every state, the end of the retry count, the pauses between attempts, the
// production settings, and their lifetime rules.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "miniinstaller/downloader.h"
#include "miniinstaller/requester.h"
#include "support/http_server.h"
#include "support/sent_exceptions.h"
#include "support/temp_dir.h"
#include "zklib/http_client.h"
#include "zklib/retry_backoff.h"

using testsupport::TBlackHole;
using testsupport::THttpServer;
using testsupport::TRawHttpServer;
using testsupport::TSentExceptions;
namespace fs = std::filesystem;

namespace {

enum class TKind { Requester, Downloader };

const char* KindName(TKind AKind) {
    return AKind == TKind::Requester ? "requester" : "downloader";
}

// One run of a controller as the window makes it.
struct TRun {
    std::string Url;
    int TickMs = mi::TRequester::DefaultRetryInterval;
    int PauseMs = mi::DefaultRetryPauseMs;
    int Timeout = 30;
    // The pauses' schedule with an injected source; none: the unit PauseMs with the system's source.
    std::optional<zk::TRetryBackoff> Backoff;
    const mi::TCancelSource* Cancel = nullptr;
    // Runs on the window thread while the controller waits: once right after the start, then every ms.
    std::function<void()> OnPoll;
    // Runs on the window thread inside the progress callback.
    std::function<void(mi::TObject* AController, int64_t AReaded)> OnProgress;
};

struct TOutcome {
    QString Error;
    // GetRetryTimeout - GetRetryIndex at each countdown tick.
    std::vector<int32_t> Remaining;
};

class ControllersTest : public ::testing::TestWithParam<TKind> {
protected:
    void SetUp() override {
        mi::SetSendExceptionProc(&TSentExceptions::Send);
        TSentExceptions::Take();
    }
    void TearDown() override {
        mi::SetSendExceptionProc(nullptr);
        mi::SetApplicationTerminated(false);
    }

    // Runs ARun with a requester or a downloader (into FTarget) and returns what the caller sees.
    TOutcome Run(TKind AKind, const TRun& ARun) {
        TOutcome outcome;
        QTimer poll;
        if (ARun.OnPoll) {
            QObject::connect(&poll, &QTimer::timeout, ARun.OnPoll);
            poll.start(1);
        }
        auto progress = [&](auto& AController, int64_t AReaded) {
            if (AReaded == -1)
                outcome.Remaining.push_back(AController.GetRetryTimeout() - AController.GetRetryIndex());
            if (ARun.OnProgress)
                ARun.OnProgress(&AController, AReaded);
        };
        const QString url = QString::fromStdString(ARun.Url);
        if (AKind == TKind::Requester) {
            mi::TRequester requester(url, ARun.TickMs, ARun.PauseMs);
            requester.SetRetryTimeout(ARun.Timeout).SetErrorStr(&outcome.Error).SetCancelMarqBtn(ARun.Cancel);
            if (ARun.Backoff)
                requester.SetRetryBackoff(*ARun.Backoff);
            requester.SetProgressCallback(
                [&](mi::TObject*, int64_t, int64_t AReaded) { progress(requester, AReaded); });
            requester.StartRequest();
        } else {
            mi::TDownloader downloader(url, QString::fromStdString(FTarget), ARun.TickMs, ARun.PauseMs);
            downloader.SetRetryTimeout(ARun.Timeout).SetErrorStr(&outcome.Error).SetCancelBtn(ARun.Cancel);
            if (ARun.Backoff)
                downloader.SetRetryBackoff(*ARun.Backoff);
            downloader.SetProgressCallback(
                [&](mi::TObject*, int64_t, int64_t AReaded) { progress(downloader, AReaded); });
            downloader.StartDownload();
        }
        return outcome;
    }

    testsupport::TTempDir FDir;
    std::string FTarget = FDir.File("setup.exe");
};

// Answers 200 with a length and drops the connection before the body: a reply that never works.
void DropBeforeTheBody(httplib::Response& AResponse) {
    AResponse.set_content_provider(1000, "application/octet-stream",
                                   [](size_t, size_t, httplib::DataSink&) { return false; });
}

} // namespace

// The names end in Requester and Downloader, which the ThreadSanitizer stage of the test command picks.
INSTANTIATE_TEST_SUITE_P(BothControllers, ControllersTest,
                         ::testing::Values(TKind::Requester, TKind::Downloader), [](const auto& AInfo) {
                             return std::string(AInfo.param == TKind::Requester ? "Requester" : "Downloader");
                         });

// A cancel (the modal result set by the window) and the application's termination end the wait at
// once in every state of a transfer, with the client's real 60-second limits in place. The error text
// holds only real failures, never the abort of the stop itself; termination leaves no download behind.
// Each stop's latency is printed, and must stay under 10 s.
TEST_P(ControllersTest, CancelAndTerminationStopEveryStateAtOnce) {
    enum class TState {
        Connecting,
        WaitingForHeaders,
        StalledBody,
        ErrorStatusBody,
        Dripping,
        RetryPause,
        Countdown
    };
    struct TCase {
        const char* Name;
        TState State;
        bool FailedBefore; // an attempt failed before the stop
    };
    const TCase cases[] = {
        {"connecting to a black hole", TState::Connecting, false},
        {"waiting for the headers", TState::WaitingForHeaders, false},
        {"stalled body", TState::StalledBody, false},
        {"stalled body of a 500 reply", TState::ErrorStatusBody, false},
        {"dripping body", TState::Dripping, false},
        {"in the retry pause", TState::RetryPause, true},
        {"during the countdown", TState::Countdown, true},
    };
    for (const bool terminate : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.Name << (terminate ? ", termination" : ", cancel"));
            THttpServer server;
            std::optional<TBlackHole> blackHole;
            mi::TCancelSource button;
            TRun run;
            run.Cancel = &button;
            run.Url = server.Url("/x");
            QElapsedTimer sinceStart;
            sinceStart.start();
            int ticks = 0;
            std::function<bool()> ready;
            switch (c.State) {
            case TState::Connecting:
                run.Url = blackHole.emplace().Url("/x");
                ready = [&] { return sinceStart.elapsed() >= 300; };
                break;
            case TState::WaitingForHeaders:
                server.Stall("/x");
                ready = [&] { return server.StalledCount() > 0; };
                break;
            case TState::StalledBody:
            case TState::ErrorStatusBody:
                server.StallBody("/x", c.State == TState::StalledBody ? 200 : 500, 100000, 1000);
                ready = [&] { return server.StalledCount() > 0; };
                break;
            case TState::Dripping:
                server.Drip("/x", 100000, 10, 100);
                ready = [&] { return server.RequestCount() > 0 && sinceStart.elapsed() >= 500; };
                break;
            case TState::RetryPause:
                // A pause far longer than any stop may take (the first is 1 to 2 units).
                run.PauseMs = 60000;
                server.On("/x", [](const httplib::Request&, httplib::Response& AResponse) {
                    DropBeforeTheBody(AResponse);
                });
                ready = [&] { return server.RequestCount() > 0 && sinceStart.elapsed() >= 300; };
                break;
            case TState::Countdown: {
                run.TickMs = 100;
                run.PauseMs = 20;
                auto count = std::make_shared<std::atomic<int>>(0);
                server.On("/x", [count, &server](const httplib::Request&, httplib::Response& AResponse) {
                    if (count->fetch_add(1) == 0)
                        DropBeforeTheBody(AResponse);
                    else
                        server.HoldUntilReleased();
                });
                run.OnProgress = [&](mi::TObject*, int64_t AReaded) { ticks += AReaded == -1; };
                ready = [&] { return ticks > 0 && server.StalledCount() > 0; };
                break;
            }
            }
            qint64 stoppedAt = -1;
            run.OnPoll = [&] {
                if (stoppedAt >= 0 || !ready())
                    return;
                stoppedAt = sinceStart.elapsed();
                if (terminate)
                    mi::SetApplicationTerminated();
                else
                    button.SetModalResult(mi::mrCancel);
            };

            const TOutcome outcome = Run(GetParam(), run);
            const qint64 latency = sinceStart.elapsed() - stoppedAt;
            server.ReleaseStalls();
            mi::SetApplicationTerminated(false);

            ASSERT_GE(stoppedAt, 0);
            std::printf("[ latency  ] %s, %s, %s: %lld ms\n", KindName(GetParam()),
                        terminate ? "termination" : "cancel", c.Name, static_cast<long long>(latency));
            // A stop acts in well under a second; one that waited for the transfer's end would take the
            // client's 60-second limit (or the 60-second pause). 10 s lies far from both, and from a
            // loaded machine's delays.
            EXPECT_LT(latency, 10000)
                << KindName(GetParam()) << ", " << (terminate ? "termination" : "cancel") << ", " << c.Name
                << ": the stop took " << latency << " ms";
            EXPECT_EQ(outcome.Error.isEmpty(), !c.FailedBefore) << outcome.Error.toStdString();
            EXPECT_FALSE(outcome.Error.contains(QStringLiteral("abort"), Qt::CaseInsensitive));
            if (GetParam() == TKind::Downloader && terminate) {
                EXPECT_FALSE(fs::exists(FTarget));
            }
            std::error_code ignored;
            fs::remove(FTarget, ignored);
        }
    }
    // A stopped worker reports nothing; a terminated one its latest real failure.
    for (const QString& sent : TSentExceptions::Take())
        EXPECT_EQ(sent, QStringLiteral("ENetHTTPClientException"));
}

// A server that answers 200 with a length and then drops the connection, every time: the empty report
// of the reply's headers does not count as data, so the count runs out (30 down to 0) and ends the
// transfer with the failure's text.
TEST_P(ControllersTest, RetriesEndWhenRepliesNeverBringData) {
    mi::TCancelSource button;
    std::atomic<int> count{0};
    THttpServer server;
    server.On("/x", [&](const httplib::Request&, httplib::Response& AResponse) {
        // A controller that never gives up is stopped here, so that the test ends.
        if (++count > 2000)
            button.SetModalResult(mi::mrCancel);
        DropBeforeTheBody(AResponse);
    });
    TRun run;
    run.Url = server.Url("/x");
    run.TickMs = 5;
    run.PauseMs = 20;
    run.Cancel = &button;
    const TOutcome outcome = Run(GetParam(), run);

    std::vector<int32_t> expected;
    for (int32_t i = 30; i >= 0; --i)
        expected.push_back(i);
    EXPECT_EQ(outcome.Remaining, expected);
    EXPECT_FALSE(outcome.Error.isEmpty());
    EXPECT_FALSE(button.IsCancelled());
}

// Failures that come faster than the ticks neither restart nor prolong the count: a tick longer than
// the pause still sees the count go 5, 4, ... 0 and end.
TEST_P(ControllersTest, FurtherFailuresDoNotRestartTheCount) {
    TRawHttpServer server(""); // closes every connection without a reply
    mi::TCancelSource button;
    TRun run;
    run.Url = server.Url("/x");
    run.TickMs = 60;
    run.PauseMs = 5;
    run.Timeout = 5;
    run.Cancel = &button;
    // A count that never ticks is stopped here, so that the test ends.
    run.OnPoll = [&] {
        if (server.Connections() > 3000)
            button.SetModalResult(mi::mrCancel);
    };
    const TOutcome outcome = Run(GetParam(), run);
    EXPECT_EQ(outcome.Remaining, (std::vector<int32_t>{5, 4, 3, 2, 1, 0}));
    EXPECT_FALSE(outcome.Error.isEmpty());
    EXPECT_GT(server.Connections(), 6);
}

// An outage as long as the count, in scaled time (a tick of 120 ms for a second, pauses in units of
// 60 ms): with the shortest draws the backoff fits 10 attempts into the count (at 0, 1, 3, 7, 15, 23,
// ... 55 units; the 11th would be at 63, after the count's 62, and is not moved before its end since
// 10 were made), where the old fixed pause made about 120. The requester faces a refusing port (its attempts
// counted by the draws), the downloader a server that closes each connection at once (counted by the server).
TEST_P(ControllersTest, AtMostTenAttemptsInAThirtySecondOutage) {
    const bool refused = GetParam() == TKind::Requester;
    std::atomic<int> draws{0};
    TRawHttpServer server("");
    TRun run;
    run.Url = refused ? THttpServer::RefusedUrl("/x") : server.Url("/x");
    run.TickMs = 120;
    run.Backoff = zk::TRetryBackoff(60, [&draws] {
        ++draws;
        return 0.0;
    });
    const TOutcome outcome = Run(GetParam(), run);
    const int attempts = refused ? draws.load() : server.Connections();
    std::printf("[ attempts ] %s, %s: %d in the count of 30\n", KindName(GetParam()),
                refused ? "refused" : "closed at once", attempts);
    EXPECT_EQ(outcome.Remaining.size(), 31u);
    EXPECT_LE(attempts, 10);
    // Pauses only ever come late: fewer attempts on a loaded machine, never more.
    EXPECT_GE(attempts, 7);
    EXPECT_FALSE(outcome.Error.isEmpty());
}

// A server that comes back in the count's last seconds is reached before the count ends, in scaled
// time (ticks of 120 ms, units of 60 ms: the count ends 3720 ms after the failure that starts it). The
// draws put the attempts at 0, 120, 360, 840, 1800, 2280 and 3240 ms, the next one at 4200, after the
// end: it is moved to 3600 (one to two units before the end), and the server, back at 3450, answers
// it. For the downloader data also restarts the count (its 3rd attempt brings 100 bytes): the end
// moves with it, and the same holds from that attempt on.
TEST_P(ControllersTest, AServerBackInTheCountsLastSecondsIsReached) {
    struct TCase {
        const char* Name;
        size_t DataIn; // the request that brings data and restarts the count; 0: none
        std::vector<double> Draws;
        size_t Requests; // the last one answered
    };
    const std::vector<double> draws = {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    std::vector<double> restarted = {1, 1};
    restarted.insert(restarted.end(), draws.begin(), draws.end());
    const TCase cases[] = {
        {"one count", 0, draws, 8},
        {"data restarts the count", 3, restarted, 10},
    };
    for (const TCase& c : cases) {
        if (c.DataIn > 0 && GetParam() == TKind::Requester)
            continue; // a reply ends the requester's work
        SCOPED_TRACE(c.Name);
        THttpServer server;
        std::mutex lock;
        std::chrono::steady_clock::time_point countFrom;
        server.On("/x", [&](const httplib::Request&, httplib::Response& AResponse) {
            const size_t n = server.RequestCount();
            std::lock_guard guard(lock);
            const auto now = std::chrono::steady_clock::now();
            if (n == 1 || n == c.DataIn)
                countFrom = now;
            if (n == c.DataIn) {
                AResponse.set_content_provider(
                    1000, "application/octet-stream", [](size_t AOffset, size_t, httplib::DataSink& ASink) {
                        return AOffset == 0 && ASink.write(std::string(100, 'd').data(), 100);
                    });
            } else if (now - countFrom >= std::chrono::milliseconds(3450)) {
                AResponse.set_content("success|x|y", "text/plain");
            } else {
                DropBeforeTheBody(AResponse);
            }
        });
        TRun run;
        run.Url = server.Url("/x");
        run.TickMs = 120;
        run.Backoff = zk::TRetryBackoff(
            60, [&c, next = size_t{0}]() mutable { return next < c.Draws.size() ? c.Draws[next++] : 1.0; });
        const TOutcome outcome = Run(GetParam(), run);

        EXPECT_TRUE(outcome.Error.isEmpty()) << outcome.Error.toStdString();
        // The count never reached its end (the tick that reports 0 s left).
        EXPECT_EQ(std::count(outcome.Remaining.begin(), outcome.Remaining.end(), 0), 0);
        EXPECT_EQ(server.RequestCount(), c.Requests);
    }
}

// The pauses between attempts follow the schedule: with the longest draws and a unit of 20 ms, 40, 80,
// 160, 320 and 320 ms after the 1st to 5th failure; the 6th attempt gets the reply.
TEST_P(ControllersTest, PausesBetweenAttemptsFollowTheBackoff) {
    THttpServer server;
    server.On("/x", [&](const httplib::Request&, httplib::Response& AResponse) {
        if (server.RequestCount() <= 5)
            DropBeforeTheBody(AResponse);
        else
            AResponse.set_content("success|x|y", "text/plain");
    });
    TRun run;
    run.Url = server.Url("/x");
    run.Backoff = zk::TRetryBackoff(20, [] { return 1.0; });
    const TOutcome outcome = Run(GetParam(), run);

    EXPECT_TRUE(outcome.Error.isEmpty()) << outcome.Error.toStdString();
    const std::vector<int64_t> gaps = testsupport::ArrivalGaps(server.Requests());
    EXPECT_EQ(gaps.size(), 5u);
    const int64_t pauses[] = {40, 80, 160, 320, 320};
    for (size_t i = 0; i < std::min<size_t>(gaps.size(), 5); ++i)
        EXPECT_GE(gaps[i], pauses[i]) << "after failure " << i + 1;
}

// The settings a release build runs with: ticks of 1000 ms, pauses in units of 500 ms after failed
// attempts (0.5-1 s after the first), the client's 60-second limits; checked on the objects as the
// program makes them.
TEST_P(ControllersTest, ProductionSettings) {
    const QString url = QStringLiteral("http://127.0.0.1:1/x");
    if (GetParam() == TKind::Requester) {
        const mi::TRequester requester(url);
        EXPECT_EQ(requester.RetryInterval(), 1000);
        EXPECT_EQ(requester.RetryPause(), 500);
        EXPECT_EQ(requester.GetRetryTimeout(), 1);
        EXPECT_EQ(mi::TRequestThread(url).RetryPause(), 500);
    } else {
        const mi::TDownloader downloader(url, QString::fromStdString(FTarget));
        EXPECT_EQ(downloader.RetryInterval(), 1000);
        EXPECT_EQ(downloader.RetryPause(), 500);
        EXPECT_EQ(downloader.GetRetryTimeout(), 1);
        EXPECT_EQ(mi::TDownloadThread(url, QString::fromStdString(FTarget)).RetryPause(), 500);
    }
    const zk::THTTPClient client;
    EXPECT_EQ(client.ConnectionTimeout(), 60000);
    EXPECT_EQ(client.SendTimeout(), 60000);
    EXPECT_EQ(client.ResponseTimeout(), 60000);
}

// When the system cannot start the worker, the caller gets the system's text as its error; nothing
// escapes to the window.
TEST_P(ControllersTest, AWorkerThatCannotStartGivesAnErrorText) {
    const TRun run{THttpServer::RefusedUrl("/x")};
    // New threads ask for a stack larger than any address space: the system refuses to make them.
    pthread_attr_t saved;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 50);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    TOutcome outcome;
    EXPECT_NO_THROW(outcome = Run(GetParam(), run));
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_FALSE(outcome.Error.isEmpty());
    EXPECT_TRUE(outcome.Remaining.empty());
    EXPECT_FALSE(fs::exists(FTarget));
}

// A controller destroyed from inside its own wait (a window event handler run by that wait) stops the
// program with an assertion instead of going on with freed memory.
TEST_P(ControllersTest, DestructionInsideTheWaitIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TKind kind = GetParam();
    const std::string target = FTarget;
    EXPECT_DEATH(
        {
            THttpServer server;
            server.Stall("/x");
            const QString url = QString::fromStdString(server.Url("/x"));
            QTimer poll;
            mi::TRequester* requester = nullptr;
            mi::TDownloader* downloader = nullptr;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (server.StalledCount() == 0)
                    return;
                delete requester;
                delete downloader;
            });
            poll.start(1);
            if (kind == TKind::Requester) {
                requester = new mi::TRequester(url);
                requester->StartRequest();
            } else {
                downloader = new mi::TDownloader(url, QString::fromStdString(target));
                downloader->StartDownload();
            }
        },
        "destroyed inside its own Start");
}

// A worker that frees itself when it ends (its destructor runs on its own thread) ends cleanly, and
// still reports its latest failure.
TEST_P(ControllersTest, AWorkerThatFreesItselfEndsCleanly) {
    const QString url = QString::fromStdString(THttpServer::RefusedUrl("/x"));
    zk::TThread* thread = nullptr;
    const auto stop = [&](mi::TObject*) { thread->Terminate(); };
    if (GetParam() == TKind::Requester) {
        auto* worker = new mi::TRequestThread(url);
        worker->SetOnErrorCallback(stop);
        thread = worker;
    } else {
        auto* worker = new mi::TDownloadThread(url, QString::fromStdString(FTarget));
        worker->SetOnErrorCallback(stop);
        thread = worker;
    }
    thread->FreeOnTerminate = true;
    thread->Start();
    std::vector<QString> sent;
    while (sent.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        sent = TSentExceptions::Take();
    }
    EXPECT_EQ(sent, std::vector<QString>{"ENetHTTPClientException"});
}
