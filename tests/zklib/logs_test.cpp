/*
 * Exercises the logging facade by putting a recording service into the default service registry
 * and comparing the text and level that arrive there with expected values. The fixture registers a
 * fresh recorder for each of its tests and afterwards drops both the registry entry and the
 * reference cached by the facade, which keeps the tests independent. The dispatch tests go without
 * the fixture because they control registration themselves: calls with no service, use of a cached
 * one, and release while another thread is logging. The text form of an object reference is
 * checked without a service.
 */
#include "zklib/logs.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "zklib/services.h"

namespace {

using zk::Log;

struct TEntry {
    QString Message;
    zk::TLogLevel Level;
};

// Records what the facade hands over.
class TRecordingService : public zk::TInterfacedObject, public zk::ILoggingService {
public:
    // Registration depends on this answer, because the registry refuses an object that returns
    // null for the identifier it is added under.
    zk::IInterface* QueryInterface(const zk::TGUID& AIID) override {
        return AIID == zk::ILoggingService::IID ? static_cast<zk::ILoggingService*>(this) : nullptr;
    }
    void Log(const QString& AMessage, zk::TLogLevel ALevel) override {
        // Two writer threads reach this method at once in TwoThreadsLogEveryMessage, and unguarded
        // appends would race on the vector's storage.
        std::lock_guard lock(FLock);
        FEntries.push_back({AMessage, ALevel});
    }
    // Returns a copy made under the lock, so the caller can index or iterate it while other
    // threads go on appending.
    std::vector<TEntry> Entries() {
        std::lock_guard lock(FLock);
        return FEntries;
    }
    // Takes no lock of its own: Entries() locks FLock, which is not recursive and must not be held
    // already by the calling thread.
    QStringList Messages() {
        QStringList result;
        for (const TEntry& entry : Entries())
            result << entry.Message;
        return result;
    }

private:
    std::mutex FLock;
    std::vector<TEntry> FEntries;
};

class LogFacadeTest : public ::testing::Test {
protected:
    // The fixture keeps its own reference beside the registry's, so a test can read the recorder
    // whatever happens to the registration.
    void SetUp() override {
        FService = std::make_shared<TRecordingService>();
        zk::TZkServices::Add(zk::ILoggingService::IID, FService);
    }
    // The entry goes first and the cached reference second. In the other order, a log call between
    // the two steps could find the old service again and cache it for the next test.
    void TearDown() override {
        zk::TZkServices::Remove(zk::ILoggingService::IID);
        Log::ReleaseService();
    }
    std::shared_ptr<TRecordingService> FService;
};

// Both types are empty because only their names matter: they appear literally in the expected
// texts, so renaming one breaks those strings.
class TDownloader {};
class TSample {};

// Upper-case hexadecimal, filled with blanks on the left to at least eight characters: 0xABCDEF
// gives two blanks and ABCDEF. A longer address is not cut.
QString AddressText(const void* AAddress) {
    return QString::number(reinterpret_cast<uint64_t>(AAddress), 16).toUpper().rightJustified(8, ' ');
}

TEST_F(LogFacadeTest, EachOperationHandsItsMessageAtItsLevel) {
    struct TCase {
        std::function<void()> Call;
        QString Message;
        zk::TLogLevel Level;
    };
    // The expected texts fix the format rules. Without an argument list, %d stays as it is; %5d
    // turns 42 into three blanks and the digits; %x gives upper case; %% gives one percent sign. A
    // null object shows as Nil, and an empty method name also drops the dot before it.
    const TCase cases[] = {
        {[] { Log::d("plain %d"); }, "plain %d", 1},
        {[] {
             Log::d("%s=%d", {"n", 3});
         },
         "n=3", 1},
        {[] { Log::i("info"); }, "info", 2},
        {[] { Log::i("%5d|", {42}); }, "   42|", 2},
        {[] { Log::w("warn"); }, "warn", 3},
        {[] { Log::w("%x", {255}); }, "FF", 3},
        {[] { Log::e("err"); }, "err", 4},
        {[] { Log::e("%s", {"failed"}); }, "failed", 4},
        {[] { Log::d("100%", {}); }, "100%", 1},
        {[] { Log::e("%d%%", {5}); }, "5%", 4},
        {[] { Log::d("Tag", nullptr, "Msg"); }, "Tag (Nil): Msg", 1},
        {[] { Log::d("Tag", nullptr, "Run", "Msg"); }, "Tag (Nil.Run): Msg", 1},
        {[] { Log::d("Tag", nullptr, "", "Msg"); }, "Tag (Nil): Msg", 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Message.toStdString());
        const size_t before = FService->Entries().size();
        c.Call();
        const auto entries = FService->Entries();
        // Must stop the test on failure: with no new entry, back() would show the previous case's
        // message or be undefined on an empty vector.
        ASSERT_EQ(entries.size(), before + 1);
        EXPECT_EQ(entries.back().Message, c.Message);
        EXPECT_EQ(entries.back().Level, c.Level);
    }
}

TEST_F(LogFacadeTest, TaggedFormsShowTheObject) {
    TSample sample;
    // Built from the real address, which differs from run to run, so the expected text cannot be a
    // literal.
    const QString object = "TSample@" + AddressText(&sample);
    Log::d("Tag", &sample, "Msg");
    Log::d("Tag", &sample, "", "Msg");
    Log::d("Tag", &sample, "Run", "Msg");
    EXPECT_EQ(FService->Messages(), QStringList({"Tag (" + object + "): Msg", "Tag (" + object + "): Msg",
                                                 "Tag (" + object + ".Run): Msg"}));
}

TEST(LogObjToStringTest, PadsTheAddressToEightColumns) {
    struct TCase {
        uint64_t Address;
        QString Text;
    };
    // Eight is a minimum width: six digits get two blanks, eight get none, and twelve are kept in
    // full.
    const TCase cases[] = {
        {0xABCDEF, "TSample@  ABCDEF"},
        {0x1234ABCD, "TSample@1234ABCD"},
        {0x7FFE1234ABCD, "TSample@7FFE1234ABCD"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // Starting from a typed null pointer and then setting both fields gives fixed addresses to
        // format, without needing an object at any of them.
        zk::TObjRef ref(static_cast<const TSample*>(nullptr));
        ref.ClassName = "TSample";
        ref.Address = reinterpret_cast<const void*>(c.Address);
        EXPECT_EQ(zk::ObjToString(ref), c.Text);
    }
    EXPECT_EQ(zk::ObjToString(nullptr), "Nil");
}

TEST_F(LogFacadeTest, AFormatThatDoesNotFitRaisesToTheCaller) {
    EXPECT_THROW(Log::i("%d", {"text"}), zk::EConvertError);
    // The error arises before anything is handed over, so the recorder stays empty.
    EXPECT_TRUE(FService->Entries().empty());
}

TEST_F(LogFacadeTest, TimeStampShowsMinutesSecondsAndMilliseconds) {
    Log::TimeStamp("mark");
    const auto entries = FService->Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].Level, 1);
    // The fields are not padded: 3 minutes, 7 seconds and 5 milliseconds read "3:7:5 mark", hence
    // the variable digit counts.
    const auto match =
        QRegularExpression("^(\\d{1,2}):(\\d{1,2}):(\\d{1,3}) mark$").match(entries[0].Message);
    // Without a match the captures are null strings, whose toInt() is 0, and the range checks
    // below would pass for nothing.
    ASSERT_TRUE(match.hasMatch()) << entries[0].Message.toStdString();
    EXPECT_LT(match.captured(1).toInt(), 60);
    EXPECT_LT(match.captured(2).toInt(), 60);
    for (int i = 1; i <= 3; ++i) // no leading zeros
        EXPECT_TRUE(match.captured(i) == "0" || !match.captured(i).startsWith('0'));
}

// Lets a test choose the stack trace, and so whether the log has one to write.
class EFoo : public zk::Exception {
public:
    EFoo(const QString& AMessage, const QString& ATrace) : zk::Exception(AMessage), FTrace(ATrace) {}
    QString StackTrace() const override { return FTrace; }

private:
    QString FTrace;
};

TEST_F(LogFacadeTest, ExceptionWritesTheErrorAndItsStackTrace) {
    Log::Exception(EFoo("Boom", ""), "THTTP.Get");
    Log::Exception(EFoo("Boom", "at frame 1\nat frame 2"), "");
    Log::Exception(std::runtime_error("plain"), "Run");
    const auto entries = FService->Entries();
    // Three calls make four entries, because only the second exception carries a trace, which
    // follows its message as an entry of its own. An empty method name leaves out the prefix.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Message, "THTTP.Get: Exception EFoo message: Boom");
    EXPECT_EQ(entries[1].Message, "Exception EFoo message: Boom");
    EXPECT_EQ(entries[2].Message, "at frame 1\nat frame 2");
    EXPECT_EQ(entries[3].Message, "Run: Exception runtime_error message: plain");
    for (const TEntry& entry : entries)
        EXPECT_EQ(entry.Level, 5);
}

TEST_F(LogFacadeTest, ExceptionLogQualifiesTheMethodWithTheClass) {
    struct TCase {
        QString Method;
        QString Prefix;
    };
    // The class name is added unless the text already begins with it, compared by case.
    // TDownloaderThread.Run therefore stays as it is, while tdownloader.Stop gets the prefix.
    const TCase cases[] = {
        {"TDownloader.Stop", "TDownloader.Stop: "},
        {"Stop", "TDownloader.Stop: "},
        {"", "TDownloader.: "},
        {"TDownloaderThread.Run", "TDownloaderThread.Run: "}, // begins with the class name
        {"tdownloader.Stop", "TDownloader.tdownloader.Stop: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Method.toStdString());
        zk::TLogHelpers<TDownloader>::ExceptionLog(EFoo("Boom", ""), c.Method);
        EXPECT_EQ(FService->Entries().back().Message, c.Prefix + "Exception EFoo message: Boom");
        EXPECT_EQ(FService->Entries().back().Level, 5);
    }
    Log::ExceptionLog(EFoo("Boom", ""), "i");
    EXPECT_EQ(FService->Entries().back().Message, "Log.i: Exception EFoo message: Boom");
}

TEST_F(LogFacadeTest, HLogWritesToTheDebuggerOutputOnly) {
    QStringList debugLines;
    zk::SetDebugOutputHook([&](const QString& ALine) { debugLines << ALine; });
    // The name in the output comes from the template argument and not from the deriving type, so
    // THelped logs as TDownloader.
    struct THelped : zk::TLogHelpers<TDownloader> {
    } helped;
    helped.HLog("started", "Start");
    helped.HLog("plain");
    // The hook refers to the local debugLines, so it has to be cleared before that list goes out
    // of scope.
    zk::SetDebugOutputHook({});
    EXPECT_EQ(debugLines, QStringList({"TDownloader.Start: started", "TDownloader: plain"}));
    EXPECT_TRUE(FService->Entries().empty());
}

TEST_F(LogFacadeTest, TwoThreadsLogEveryMessage) {
    Log::d("first"); // the main thread fills the cache before workers run
    auto writer = [](const char* AName) {
        for (int i = 0; i < 1000; ++i)
            Log::i("%s %d", {AName, i});
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    const QStringList messages = FService->Messages();
    // One message from the main thread and 1000 from each of the two writers.
    ASSERT_EQ(messages.size(), 2001);
    int nextA = 0, nextB = 0;
    // The threads may interleave freely, but each one's own numbers must arrive in order. A
    // counter per writer finds a lost, repeated or swapped message.
    for (const QString& message : messages.mid(1)) {
        if (message.startsWith("a "))
            EXPECT_EQ(message, QString("a %1").arg(nextA++));
        else
            EXPECT_EQ(message, QString("b %1").arg(nextB++));
    }
    EXPECT_EQ(nextA, 1000);
    EXPECT_EQ(nextB, 1000);
}

TEST(LogDispatchTest, DropsMessagesUntilAServiceIsRegisteredThenKeepsIt) {
    Log::i("too early");
    // The text does not fit %d and would raise if it were formatted; with no service the call
    // returns without doing so.
    Log::i("%d", {"not formatted, so no error"});
    Log::d("Tag", nullptr, "Run", "too early");
    Log::TimeStamp("too early");
    Log::Exception(std::runtime_error("too early"), "Run");

    auto service = std::make_shared<TRecordingService>();
    zk::TZkServices::Add(zk::ILoggingService::IID, service);
    Log::i("registered");
    // Once found, the service is used even after it has left the registry.
    zk::TZkServices::Remove(zk::ILoggingService::IID);
    Log::i("cached");
    // With the cached reference gone the next call has to look in the registry again, finds it
    // empty and drops its message.
    Log::ReleaseService();
    Log::i("released");
    EXPECT_EQ(service->Messages(), QStringList({"registered", "cached"}));
}

// Shut-down releases the facade's service while a worker may still be logging: the worker's message is
// completed on a live service, which goes when that worker lets it go.
TEST(LogDispatchTest, ReleaseWhileAnotherThreadLogsKeepsTheServiceAliveUntilItReturns) {
    // Lives in the test's frame and not in the service, so the flags can still be read after the
    // service is destroyed.
    struct TState {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Entered = false, Proceed = false, Destroyed = false, DestroyedInside = false;
    };
    // Blocks in Log until told to proceed; notes whether it was destroyed meanwhile.
    class TSlowService : public zk::TInterfacedObject, public zk::ILoggingService {
    public:
        explicit TSlowService(TState& AState) : FState(AState) {}
        ~TSlowService() override {
            std::lock_guard lock(FState.Lock);
            FState.Destroyed = true;
        }
        zk::IInterface* QueryInterface(const zk::TGUID& AIID) override {
            return AIID == zk::ILoggingService::IID ? static_cast<zk::ILoggingService*>(this) : nullptr;
        }
        void Log(const QString&, zk::TLogLevel) override {
            // If the service were destroyed during the wait, reading the member FState afterwards
            // would touch freed memory. The local reference stays valid, so the mistake is
            // recorded instead.
            TState& state = FState;
            std::unique_lock lock(state.Lock);
            state.Entered = true;
            state.Changed.notify_all();
            // Waiting gives up the lock, which lets the main thread inspect the flags and a
            // destructor set Destroyed.
            state.Changed.wait(lock, [&] { return state.Proceed; });
            state.DestroyedInside = state.Destroyed;
        }

    private:
        TState& FState;
    };

    TState state;
    // The test keeps no reference of its own, since that would hold the service alive and hide an
    // early destruction.
    zk::TZkServices::Add(zk::ILoggingService::IID, std::make_shared<TSlowService>(state));
    std::thread worker([] { Log::e("from a worker"); });
    {
        // The release must fall inside the worker's call. Without this wait the entry could be
        // gone before the worker looked for a service.
        std::unique_lock lock(state.Lock);
        state.Changed.wait(lock, [&] { return state.Entered; });
    }
    zk::TZkServices::Remove(zk::ILoggingService::IID);
    Log::ReleaseService();
    {
        std::lock_guard lock(state.Lock);
        EXPECT_FALSE(state.Destroyed);
        state.Proceed = true;
        state.Changed.notify_all();
    }
    // Joining ends the worker's hold on the service, so only from here on must Destroyed be set.
    worker.join();
    EXPECT_FALSE(state.DestroyedInside);
    EXPECT_TRUE(state.Destroyed);
}

} // namespace
