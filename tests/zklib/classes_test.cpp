/*
 * Exercises thread objects and component helpers: interruptible sleeps and waits, anonymous
 * threads, calls handed to the main thread, thread lifetime, and names and state bits read from
 * QObjects. Many tests wrap a closure in TLambdaThread, start it, and read captured locals after
 * WaitFor, which is why plain variables are enough there; atomics serve where both threads look at
 * once. SpinUntil blocks the main thread without serving it, while PumpUntil runs the event loop
 * so that queued calls and deferred frees can happen. The tests must therefore run on the main
 * thread of a Qt application.
 */
#include "zklib/classes.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <QVariant>

using namespace std::chrono_literals;
using zk::TThread;
using Clock = std::chrono::steady_clock;

namespace {

// The cast cuts off fractions, so 249.9 ms counts as 249 and a lower bound checked with this value
// is strict.
int64_t MsSince(Clock::time_point AStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - AStart).count();
}

// A thread running a closure. It owns the closure, so its destructor stops the thread first.
class TLambdaThread : public zk::TThread {
public:
    explicit TLambdaThread(std::function<void(TLambdaThread&)> ABody) : FBody(std::move(ABody)) {}
    // By the time a base destructor ran, FBody would be destroyed and this class's Execute no
    // longer in place, so waiting there would come too late for a running closure.
    ~TLambdaThread() override { TerminateAndWaitFor(); }
    using TThread::SetReturnValue;

protected:
    // Hands the thread itself to the closure, which can then poll Terminated or call HSleep
    // without capturing the variable that holds the thread.
    void Execute() override { FBody(*this); }

private:
    std::function<void(TLambdaThread&)> FBody;
};

// Spins (without serving main-thread calls) until AFlag is set; false after 5 s.
bool SpinUntil(const std::atomic<bool>& AFlag) {
    // Since no main-thread calls are served here, a worker that enters Synchronize during this
    // wait stays blocked in it. Some tests rely on that.
    const auto start = Clock::now();
    while (!AFlag.load()) {
        if (MsSince(start) > 5000)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs the event loop until ADone; false after 5 s.
bool PumpUntil(const std::function<bool()>& ADone) {
    const auto start = Clock::now();
    // The condition is asked before the event loop runs, so one that already holds returns without
    // processing anything.
    while (!ADone()) {
        if (MsSince(start) > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents returns at once when nothing is pending, so without this pause the loop
        // would keep a core busy.
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The variable is a plain pointer that another thread may clear, so polling it with an ordinary
// read would be a data race. It is taken by reference because the atomic access must reach the
// variable itself and not a copy.
TThread* LoadPointer(TThread*& AVariable) {
    return std::atomic_ref<TThread*>(AVariable).load();
}

// Puts the "inside a library" answer back to the platform's.
struct TInLibraryGuard {
    explicit TInLibraryGuard(bool AValue) { zk::SetRunningInLibraryForTesting(AValue); }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the forced
    // answer does not reach later tests.
    ~TInLibraryGuard() { zk::SetRunningInLibraryForTesting(std::nullopt); }
};

} // namespace

// ---- Sleeping, waiting, terminating -------------------------------------------------------------------

// "At once" for a call that sleeps in 100 ms steps: the call is made RepeatedCalls times in a row, all of
// them together within AtOnceBoundMs. One 100 ms step per call adds up to 2 s, a call that sleeps the
// whole time asked for to 5 s (the calls stop after 2 s, so that such a fault fails quickly); calls that
// take microseconds stay far below the bound even when a loaded machine delays the thread.
constexpr int RepeatedCalls = 20;
constexpr int64_t AtOnceBoundMs = 1000;
constexpr int64_t GiveUpMs = 2 * AtOnceBoundMs;

TEST(ThreadHelpersTest, HSleepWithoutTimeReturnsFalseAtOnce) {
    // Zero, the smallest negative step and a large negative value must be treated alike: no time
    // means no sleep.
    for (int timeout : {0, -1, -5000}) {
        SCOPED_TRACE(timeout);
        const auto start = Clock::now();
        int calls = 0;
        bool anyTrue = false;
        // HSleep stands to the left of the "or", so it is called in each round even after a true
        // result. The other way round, one true result would skip the remaining calls and spoil
        // the timing.
        for (; calls < RepeatedCalls && MsSince(start) < GiveUpMs; ++calls)
            anyTrue = TThread::CurrentThread()->HSleep(timeout) || anyTrue;
        EXPECT_FALSE(anyTrue);
        const int64_t elapsed = MsSince(start);
        EXPECT_LT(elapsed, AtOnceBoundMs)
            << calls << " calls took " << elapsed << " ms: a 100 ms step was taken";
    }
}

TEST(ThreadHelpersTest, HSleepRunsTheWholeTimeInSteps) {
    bool result = false;
    int64_t elapsed = 0;
    TLambdaThread thread([&](TLambdaThread&) {
        const auto start = Clock::now();
        // Reaches the thread through CurrentThread and not through the closure's argument. 250 is
        // not a multiple of the 100 ms step, so the remainder of 50 ms has to be slept too for the
        // lower bound to hold.
        result = TThread::CurrentThread()->HSleep(250);
        elapsed = MsSince(start);
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(result);
    EXPECT_GE(elapsed, 250);
    // The upper bound is generous because a loaded machine may wake the thread late at each step.
    EXPECT_LT(elapsed, 2000);
}

TEST(ThreadHelpersTest, HSleepEndsSoonAfterTerminate) {
    std::atomic<bool> sleeping{false};
    // Starts as true so that the false expected below can come only from HSleep.
    bool result = true;
    TLambdaThread thread([&](TLambdaThread& self) {
        sleeping = true;
        result = self.HSleep(5000);
    });
    thread.Start();
    ASSERT_TRUE(SpinUntil(sleeping));
    // The flag is set just before HSleep is called, so this pause gives the worker time to be
    // inside the sleep when Terminate comes.
    std::this_thread::sleep_for(50ms);
    const auto terminatedAt = Clock::now();
    thread.Terminate();
    thread.WaitFor();
    EXPECT_FALSE(result);
    EXPECT_LT(MsSince(terminatedAt), 1500); // far below the 5000 ms asked for
}

TEST(ThreadHelpersTest, HSleepOnTerminatedThreadReturnsFalseAtOnce) {
    bool anyTrue = false;
    int calls = 0;
    int64_t elapsed = 0;
    TLambdaThread thread([&](TLambdaThread& self) {
        const auto start = Clock::now();
        for (; calls < RepeatedCalls && MsSince(start) < GiveUpMs; ++calls)
            anyTrue = self.HSleep(5000) || anyTrue;
        elapsed = MsSince(start);
    });
    // Terminating before the start means that the flag is already set when the closure makes its
    // first HSleep call.
    thread.Terminate();
    thread.Start();
    thread.WaitFor();
    EXPECT_FALSE(anyTrue);
    // A step before the flag is read costs 2 s in all; a sleep that ignores it, the 5000 ms asked for.
    EXPECT_LT(elapsed, AtOnceBoundMs) << calls << " calls took " << elapsed << " ms";
}

TEST(ThreadHelpersTest, HWaitTestsTheBreakFunctionFirst) {
    struct TCase {
        const char* Name;
        bool Terminated;
        int TrueFromCall; // 0: no function; -1: never true
        bool Expected;
        int ExpectedCalls;
    };
    const TCase cases[] = {
        {"already true wins over termination", true, 1, true, 1},
        {"null function", false, 0, false, 0},
        {"false on a terminated thread", true, -1, false, 1},
        {"true on the third poll", false, 3, true, 3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The thread is never started. HWait runs in the test's own thread and merely reads this
        // object's terminated flag.
        TLambdaThread thread([](TLambdaThread&) {});
        if (c.Terminated)
            thread.Terminate();
        // Counting the calls shows the order of the tests. On a terminated thread the function is
        // still asked once before the flag ends the wait, and a function that is true at once wins
        // although the flag is set.
        int calls = 0;
        zk::TBreakFunc breakFunc;
        // With 0 the function object stays empty. With -1 the comparison cannot succeed, because
        // the counter goes up from 1.
        if (c.TrueFromCall != 0)
            breakFunc = [&] { return ++calls == c.TrueFromCall; };
        EXPECT_EQ(thread.HWait(breakFunc), c.Expected);
        EXPECT_EQ(calls, c.ExpectedCalls);
    }
}

TEST(ThreadHelpersTest, HWaitEndsWhenTerminatedWhilePolling) {
    std::atomic<bool> waiting{false};
    bool result = true;
    TLambdaThread thread([&](TLambdaThread& self) {
        result = self.HWait([&] {
            waiting = true;
            return false;
        });
    });
    thread.Start();
    // The flag is set inside the break function, so the worker is known to be polling and no extra
    // pause is needed before Terminate.
    ASSERT_TRUE(SpinUntil(waiting));
    thread.Terminate();
    thread.WaitFor();
    EXPECT_FALSE(result);
}

TEST(ThreadHelpersTest, HIsTerminatedFollowsTheFlag) {
    // Null counts as terminated, so a loop that tests a cleared thread variable ends.
    EXPECT_TRUE(TThread::HIsTerminated(nullptr));
    TLambdaThread thread([](TLambdaThread&) {});
    EXPECT_FALSE(TThread::HIsTerminated(&thread));
    thread.Terminate();
    EXPECT_TRUE(TThread::HIsTerminated(&thread));
}

TEST(ThreadHelpersTest, TerminateSetsTheFlagBeforeTerminatedSet) {
    class TWatchedThread : public zk::TThread {
    public:
        bool FlagSeenInHook = false;
        int HookCalls = 0;

    protected:
        void Execute() override {}
        // Runs inside Terminate, in the caller's thread, so the plain members can be read right
        // afterwards without a started thread.
        void TerminatedSet() override {
            ++HookCalls;
            FlagSeenInHook = Terminated();
        }
    };
    TWatchedThread thread;
    thread.Terminate();
    EXPECT_EQ(thread.HookCalls, 1);
    EXPECT_TRUE(thread.FlagSeenInHook);
}

// ---- Anonymous threads --------------------------------------------------------------------------------

TEST(ThreadHelpersTest, HCreateLoopWithoutProcRaisesAndStartsNothing) {
    TLambdaThread sentinel([](TLambdaThread&) {});
    // Points at a live thread object so that a write to the variable, even of null, can be noticed
    // at the end.
    TThread* self = &sentinel;
    try {
        TThread::HCreateLoop(QStringLiteral("loop"), nullptr, &self);
        FAIL() << "no assertion error";
    } catch (const zk::EAssertionFailed& e) {
        // The whole text is compared, path and number included, so the library has to give this
        // fixed message and not one built from its present source position.
        EXPECT_EQ(
            e.Message(),
            QStringLiteral(
                "Assertion failure (D:\\Work\\Components\\ZkLib\\Source\\Common\\Zk.Classes, line 1397)"));
    }
    EXPECT_EQ(self, &sentinel);
}

TEST(ThreadHelpersTest, HCreateLoopSwallowsErrorsUntilTerminatedThenClearsTheVariable) {
    std::atomic<int> calls{0};
    TThread* self = nullptr;
    // The variable is filled through its address and by the return value. The second write cannot
    // bring back a cleared pointer, because the loop ends, and clears it, only after Terminate
    // further down.
    self = TThread::HCreateLoop(
        QStringLiteral("loop"),
        [&] {
            ++calls;
            throw std::runtime_error("every call fails");
        },
        &self);
    ASSERT_NE(self, nullptr);
    const auto start = Clock::now();
    while (calls.load() < 100 && MsSince(start) < 5000)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(calls.load(), 100); // the loop went on after each error
    EXPECT_NE(LoadPointer(self), nullptr);
    self->Terminate();
    // Waiting for the variable to be cleared also keeps the captured counter alive until the loop
    // has stopped using it. After Terminate the pointer is only compared and no longer followed.
    EXPECT_TRUE(PumpUntil([&] { return LoadPointer(self) == nullptr; }));
}

TEST(ThreadHelpersTest, HExecuteSyncronizedRunsTheProcOnTheMainThread) {
    for (bool wait : {true, false}) {
        SCOPED_TRACE(wait ? "waiting" : "not waiting");
        std::atomic<int> runs{0};
        std::atomic<bool> onMain{false};
        TLambdaThread sentinel([](TLambdaThread&) {});
        TThread* self = &sentinel;
        TThread* result = TThread::HExecuteSyncronized(
            QStringLiteral("sync"),
            [&] {
                onMain = TThread::IsMainThread();
                ++runs;
            },
            &self, wait);
        // A waiting call has done everything on return: the procedure ran, the variable is null
        // and no thread is handed back. That must work without pumping, although the procedure
        // runs on the very thread that waits.
        if (wait) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(runs.load(), 1);
            EXPECT_EQ(self, nullptr);
        } else {
            ASSERT_NE(result, nullptr);
            // Without waiting, the procedure needs the event loop to be run here. Pumping until
            // the variable is null also keeps the captured locals valid for as long as the
            // procedure may use them.
            EXPECT_TRUE(PumpUntil([&] { return LoadPointer(self) == nullptr; }));
            EXPECT_EQ(runs.load(), 1);
        }
        EXPECT_TRUE(onMain.load());
    }
}

TEST(ThreadHelpersTest, HExecuteSyncronizedWithoutProcDoesNothing) {
    TLambdaThread sentinel([](TLambdaThread&) {});
    TThread* self = &sentinel;
    EXPECT_EQ(TThread::HExecuteSyncronized(QStringLiteral("sync"), nullptr, &self, true), nullptr);
    EXPECT_EQ(TThread::HExecuteSyncronized(QStringLiteral("sync"), nullptr, &self, false), nullptr);
    // A missing procedure is no error here, in contrast to HCreateLoop, but the variable is left
    // alone in the same way.
    EXPECT_EQ(self, &sentinel);
}

TEST(ThreadHelpersTest, HExecuteSyncronizedKeepsTheProcErrorAndClearsTheVariable) {
    TLambdaThread sentinel([](TLambdaThread&) {});
    TThread* self = &sentinel;
    // The error is raised on the main thread, inside the very call made here, and still must not
    // reach the caller. Clearing the variable has to happen in spite of it.
    EXPECT_NO_THROW(
        EXPECT_EQ(TThread::HExecuteSyncronized(
                      QStringLiteral("sync"), [] { throw std::runtime_error("fails"); }, &self, true),
                  nullptr));
    EXPECT_EQ(self, nullptr);
}

// ---- Main-thread calls --------------------------------------------------------------------------------

TEST(ThreadSynchronizeTest, RunsOnTheMainThreadAndReraisesInTheWorker) {
    bool ranOnMain = false;
    QString caught;
    TLambdaThread thread([&](TLambdaThread&) {
        // The two calls use the two forms, without a thread and with one. The second one's error
        // is thrown on the main thread and arrives in the worker with its type and text intact.
        TThread::HSynchronize([&] { ranOnMain = TThread::IsMainThread(); });
        try {
            TThread::HSynchronize(TThread::CurrentThread(), [] { throw std::runtime_error("from main"); });
        } catch (const std::runtime_error& e) {
            caught = QString::fromUtf8(e.what());
        }
    });
    thread.Start();
    // The main thread is blocked here while the worker needs it, so WaitFor has to serve the
    // queued calls or both would wait for each other.
    thread.WaitFor();
    EXPECT_TRUE(ranOnMain);
    EXPECT_EQ(caught, QStringLiteral("from main"));
    // The closure caught the error itself, so nothing escaped Execute to be kept.
    EXPECT_EQ(thread.FatalException(), nullptr);
}

TEST(ThreadSynchronizeTest, OnTheMainThreadItRunsAtOnce) {
    bool ran = false;
    // Called on the main thread, so the closure has run by the time the call returns; queueing it
    // would leave the flag false.
    TThread::Synchronize(nullptr, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_THROW(TThread::HSynchronize([] { throw std::logic_error("direct"); }), std::logic_error);
}

TEST(ThreadSynchronizeTest, WorkerInSynchronizeFinishesWhileTheMainThreadWaits) {
    for (bool byDestructor : {false, true}) {
        SCOPED_TRACE(byDestructor ? "destructor" : "WaitFor");
        std::atomic<bool> entered{false};
        std::atomic<int> calls{0};
        // Held by a pointer so that one of the two variants can destroy the thread at a chosen
        // moment.
        auto thread = std::make_unique<TLambdaThread>([&](TLambdaThread& self) {
            entered = true;
            if (byDestructor) {
                // This variant ends only through the terminated flag, which the destructor sets,
                // while the other one ends by itself after 50 calls.
                while (!self.Terminated())
                    self.Synchronize([&] { ++calls; });
            } else {
                for (int i = 0; i < 50; ++i)
                    self.Synchronize([&] { ++calls; });
            }
        });
        thread->Start();
        ASSERT_TRUE(SpinUntil(entered)); // the worker is now blocked until the main thread serves it
        if (byDestructor) {
            // The destructor sets the flag and waits. The worker may be sitting in Synchronize at
            // that moment and sees the flag only after its call has been served.
            thread.reset();
            EXPECT_GE(calls.load(), 1);
        } else {
            thread->WaitFor();
            // An exact count, so no call may be dropped or run twice while WaitFor serves them.
            EXPECT_EQ(calls.load(), 50);
            EXPECT_TRUE(thread->Finished());
        }
    }
}

TEST(ThreadSynchronizeTest, CheckSynchronizeWaitsForAFirstCall) {
    EXPECT_FALSE(zk::CheckSynchronize(20)); // nothing queued

    std::atomic<bool> ran{false};
    bool fromWorker = true;
    TLambdaThread thread([&](TLambdaThread& self) {
        fromWorker = zk::CheckSynchronize(10); // does nothing off the main thread
        // The delay lets the main thread enter its wait before the call is queued, so the wait has
        // to be woken by the call.
        std::this_thread::sleep_for(30ms);
        self.Synchronize([&] { ran = true; });
    });
    thread.Start();
    // The 5000 ms are a limit and not a delay: the call returns true as soon as a queued call has
    // been run.
    EXPECT_TRUE(zk::CheckSynchronize(5000));
    EXPECT_TRUE(ran.load());
    // fromWorker is a plain variable, so it may be read only after the worker has ended.
    thread.WaitFor();
    EXPECT_FALSE(fromWorker);
}

// The modal wait loop of the window: it must wake as soon as the worker ends, not at the next timer.
// A missing wake-up leaves each round waiting for the 5 s safety timer; a wake-up takes about a
// millisecond. The 1000 ms bound lies far from both, and from a loaded machine's scheduling delays.
TEST(ThreadSynchronizeTest, NestedEventLoopWakesWhenTheWorkerEnds) {
    QTimer safety; // only so that a missing wake-up fails the test instead of hanging it
    safety.start(5000);
    int64_t worstMs = 0;
    for (int round = 0; round < 5; ++round) {
        std::atomic<int64_t> endedAt{0};
        TLambdaThread thread([&](TLambdaThread&) {
            std::this_thread::sleep_for(20ms);
            // Taken as the closure's last step, so the measured delay also covers the thread's own
            // winding up.
            endedAt = Clock::now().time_since_epoch().count();
        });
        thread.Start();
        // The thread ends by itself, so it is IsWorking that turns false. The condition is looked
        // at only between events, which means that the thread's end has to wake the event loop.
        while (thread.IsWorking() && !TThread::HIsTerminated(&thread))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto woke = Clock::now().time_since_epoch().count();
        const int64_t latencyMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(woke - endedAt.load()))
                .count();
        // Keeps the slowest of the five rounds, so a single missed wake-up is enough to fail the
        // test.
        worstMs = std::max(worstMs, latencyMs);
    }
    EXPECT_LT(worstMs, 1000);
}

// ---- Thread objects -----------------------------------------------------------------------------------

TEST(ThreadLifecycleTest, FreeOnTerminateFreesAfterOnTerminateOnTheMainThread) {
    class TSelfFreeing : public zk::TThread {
    public:
        // The flag lives in the test and outlives the object, which makes it a way to see the
        // destruction without touching the freed thread.
        explicit TSelfFreeing(std::atomic<bool>& AFreed) : FFreed(AFreed) {}
        ~TSelfFreeing() override { FFreed = true; }

    protected:
        void Execute() override {}

    private:
        std::atomic<bool>& FFreed;
    };
    std::atomic<bool> freed{false};
    std::atomic<bool> onTerminateOnMain{false};
    // Starts as true, so the check at the end also fails if OnTerminate did not run at all.
    std::atomic<bool> freedBeforeOnTerminate{true};
    auto* thread = new TSelfFreeing(freed);
    // Both settings are made before Start because the empty Execute may be over before the next
    // line here is reached. After Start the object belongs to itself and the test must neither use
    // nor delete it.
    thread->FreeOnTerminate = true;
    thread->OnTerminate = [&](TThread*) {
        onTerminateOnMain = TThread::IsMainThread();
        freedBeforeOnTerminate = freed.load();
    };
    thread->Start();
    EXPECT_TRUE(PumpUntil([&] { return freed.load(); }));
    EXPECT_TRUE(onTerminateOnMain.load());
    EXPECT_FALSE(freedBeforeOnTerminate.load());
}

TEST(ThreadLifecycleTest, OnTerminateRunsOnTheMainThreadBeforeWaitForReturns) {
    TThread* seenSender = nullptr;
    bool onMain = false;
    TLambdaThread thread([](TLambdaThread& self) { self.SetReturnValue(7); });
    thread.OnTerminate = [&](TThread* ASender) {
        seenSender = ASender;
        onMain = TThread::IsMainThread();
    };
    thread.Start();
    // No event loop runs in this test, so the OnTerminate call has to be served inside WaitFor.
    // The result is the value that the closure set with SetReturnValue.
    EXPECT_EQ(thread.WaitFor(), 7u);
    EXPECT_EQ(seenSender, &thread);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(thread.Finished());
    EXPECT_FALSE(thread.IsWorking());
}

TEST(ThreadLifecycleTest, ErrorEscapingExecuteIsKept) {
    TLambdaThread thread([](TLambdaThread&) { throw std::runtime_error("worker failed"); });
    thread.Start();
    // WaitFor returns normally although the closure threw; the error has to be fetched from
    // FatalException.
    thread.WaitFor();
    // Must stop the test on null, because rethrowing an empty exception pointer is undefined.
    ASSERT_NE(thread.FatalException(), nullptr);
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "worker failed");
    }
    EXPECT_TRUE(thread.Finished());
}

TEST(ThreadLifecycleTest, StartWaitAndWorkingStates) {
    std::atomic<bool> release{false};
    TLambdaThread thread([&](TLambdaThread&) {
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    });
    EXPECT_FALSE(thread.Started());
    EXPECT_EQ(thread.WaitFor(), 0u); // never started: nothing to wait for
    thread.Start();
    EXPECT_TRUE(thread.Started());
    // A second start is refused with an error, and the checks below show that the running thread
    // is not disturbed by it.
    EXPECT_THROW(thread.Start(), zk::EThread);
    EXPECT_TRUE(thread.IsWorking());
    EXPECT_FALSE(thread.Finished());
    release = true;
    thread.WaitFor();
    EXPECT_FALSE(thread.IsWorking());
    EXPECT_TRUE(thread.Finished());
    thread.WaitFor(); // again: returns at once
}

TEST(ThreadLifecycleTest, CurrentThreadIsTheThreadObjectOrAStandIn) {
    TThread* seen = nullptr;
    bool mainSeen = true;
    TLambdaThread thread([&](TLambdaThread&) {
        seen = TThread::CurrentThread();
        mainSeen = TThread::IsMainThread();
    });
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(seen, &thread);
    EXPECT_FALSE(mainSeen);

    // The main thread was not started through a TThread, so CurrentThread supplies an object for
    // it. The same one comes back on the next call, and it counts as working although it was not
    // started.
    TThread* standIn = TThread::CurrentThread();
    EXPECT_TRUE(TThread::IsMainThread());
    EXPECT_EQ(standIn, TThread::CurrentThread());
    EXPECT_FALSE(standIn->Started());
    EXPECT_TRUE(standIn->IsWorking());
}

TEST(ThreadLifecycleTest, HTerminateInDllServesCallsUntilFinished) {
    for (bool inLibrary : {false, true}) {
        SCOPED_TRACE(inLibrary ? "library" : "program");
        // Declared before the thread, so the forced answer stays in force until the thread has
        // been destroyed.
        TInLibraryGuard guard(inLibrary);
        std::atomic<bool> entered{false};
        TLambdaThread thread([&](TLambdaThread& self) {
            entered = true;
            while (!self.Terminated())
                self.Synchronize([] {});
        });
        thread.Start();
        ASSERT_TRUE(SpinUntil(entered));
        thread.HTerminateInDll();
        // In a program the call leaves the flag alone, and the worker is stopped later by the
        // closure thread's destructor. In a library the flag is set and the call returns after the
        // worker has finished.
        EXPECT_EQ(thread.Terminated(), inLibrary);
        if (inLibrary) {
            EXPECT_TRUE(thread.Finished()); // the worker's pending call was served
        }
    }
}

TEST(ThreadLifecycleTest, ZkThreadStopsBeforeItsStateIsGone) {
    // A TZkThread subclass with state: its destructor stops the thread first, as the header asks.
    class TCounting : public zk::TZkThread {
    public:
        ~TCounting() override {
            // Both steps have to stand in this class's own destructor: the closures queued by
            // Execute use Calls, which is gone once the body of this destructor has ended.
            BeforeDestruction();
            TerminateAndWaitFor();
        }
        std::atomic<int> Calls{0};

    protected:
        void Execute() override {
            while (!Terminated())
                Synchronize([this] { ++Calls; });
        }
    };
    TInLibraryGuard guard(true);
    auto thread = std::make_unique<TCounting>();
    thread->Start();
    // Three served calls prove that the worker is in the middle of its loop when it is destroyed.
    EXPECT_TRUE(PumpUntil([&] { return thread->Calls.load() >= 3; }));
    thread.reset(); // must not hang while the worker sits in Synchronize
}

// ---- Component helpers --------------------------------------------------------------------------------

namespace helpers_test {
// Needs Q_OBJECT to carry a class name of its own; without it the meta-object would report
// QObject. As the class is defined in a source file, the moc output has to be included at the end.
class TTestComponent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};
} // namespace helpers_test

TEST(ComponentHelpersTest, FullNamePathAlongOwners) {
    QObject a;
    a.setObjectName(QStringLiteral("A"));
    QObject b(&a);
    b.setObjectName(QStringLiteral("B"));
    // The objects are declared from owner to owned, so they are destroyed in reverse and each
    // child leaves its parent first. The other order would make a parent delete an object on the
    // stack.
    helpers_test::TTestComponent unnamed(&b);

    EXPECT_EQ(zk::HGetFullNamePath(&b), QStringLiteral("A.B"));
    EXPECT_EQ(zk::HGetFullNamePath(&a), QStringLiteral("A"));
    // An object without a name is shown by its class name in parentheses, and the namespace that
    // Qt puts in front of the class name is left out.
    EXPECT_EQ(zk::HGetFullNamePath(&unnamed), QStringLiteral("A.B.(TTestComponent)"));
    b.setObjectName(QString());
    EXPECT_EQ(zk::HGetFullNamePath(&b), QStringLiteral("A.(QObject)"));
    EXPECT_EQ(zk::HGetFullNamePath(nullptr), QString());
}

TEST(ComponentHelpersTest, FullNameByParentsFollowsTheVisualParent) {
    QObject form;
    form.setObjectName(QStringLiteral("Form"));
    QObject panel(&form);
    panel.setObjectName(QStringLiteral("Panel"));
    QObject button(&form);
    button.setObjectName(QStringLiteral("Button"));
    // The property names the panel as the visual parent while the owner stays the form. The path
    // along owners is thus "Form.Button", and the path along parents gains the panel in the
    // middle.
    button.setProperty(zk::VisualParentProperty, QVariant::fromValue<QObject*>(&panel));

    EXPECT_EQ(zk::HGetFullNamePath(&button), QStringLiteral("Form.Button"));
    EXPECT_EQ(zk::HGetFullNameByParents(&button), QStringLiteral("Form.Panel.Button"));
    EXPECT_EQ(zk::HGetFullNameByParents(&panel), QStringLiteral("Form.Panel")); // no property: the parent
}

TEST(ComponentHelpersTest, StateTestsReadTheirOwnBit) {
    using zk::TComponentStateBit;
    struct TCase {
        TComponentStateBit Bit;
        bool Loading, Destroying, Designing;
    };
    // The reading and writing rows expect false three times: those bits are stored but must not be
    // mistaken for one of the three states tested.
    const TCase cases[] = {
        {TComponentStateBit::csLoading, true, false, false},
        {TComponentStateBit::csReading, false, false, false},
        {TComponentStateBit::csWriting, false, false, false},
        {TComponentStateBit::csDestroying, false, true, false},
        {TComponentStateBit::csDesigning, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Bit));
        QObject component;
        zk::HSetComponentState(&component, c.Bit, true);
        // The state is kept as an integer in a dynamic property, and the enumerator gives the
        // bit's position: position 3 would be stored as 8.
        EXPECT_EQ(component.property(zk::ComponentStateProperty).toInt(), 1 << static_cast<int>(c.Bit));
        EXPECT_EQ(zk::HIsLoadingState(&component), c.Loading);
        EXPECT_EQ(zk::HIsDestroyingState(&component), c.Destroying);
        EXPECT_EQ(zk::HIsDesigningState(&component), c.Designing);
        // Clearing the bit has to undo the setting completely, so none of the three tests may
        // still answer true.
        zk::HSetComponentState(&component, c.Bit, false);
        EXPECT_FALSE(zk::HIsLoadingState(&component) || zk::HIsDestroyingState(&component) ||
                     zk::HIsDesigningState(&component));
    }
    // A null component counts as not loading, so callers may ask without checking first.
    EXPECT_FALSE(zk::HIsLoadingState(nullptr));
}

#include "classes_test.moc"
