#include "zklib/generics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

using namespace std::chrono_literals;
using zk::TWaitResult;
using Clock = std::chrono::steady_clock;

namespace {

int64_t MsSince(Clock::time_point AStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - AStart).count();
}

// Shaped like the analytics sender's item: an empty item has both fields empty.
struct TItem {
    QString Url;
    QString Payload;
};

const QString GenericsSource = QStringLiteral("D:\\Work\\Components\\ZkLib\\Source\\Common\\Zk.Generics");

// Starts AProc on a thread and returns that thread once it is blocked inside AQueue (waiting for room,
// an item or the shut-down), as the queue itself tells. A thread that does not block within 10 s fails
// the test: the queue is then shut down so that the thread leaves it at once, the thread is joined (the
// queue is still there) and an empty thread object is returned.
template <class T> std::thread StartBlocked(zk::TZkThreadedQueue<T>& AQueue, std::function<void()> AProc) {
    std::thread thread(std::move(AProc));
    const auto start = Clock::now();
    while (AQueue.Waiters() == 0) {
        if (MsSince(start) > 10000) {
            ADD_FAILURE() << "the thread did not block in the queue within 10 s";
            AQueue.DoShutDown();
            thread.join();
            return {};
        }
        std::this_thread::sleep_for(1ms);
    }
    return thread;
}

} // namespace

TEST(ThreadedQueueTest, KeepsOrderAndCount) {
    zk::TZkThreadedQueue<TItem> queue(5, 0, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(queue.PushItem({QString::number(i), QStringLiteral("p")}), TWaitResult::wrSignaled);
    EXPECT_EQ(queue.QueueSize(), 3);
    for (int i = 0; i < 3; ++i) {
        TItem item;
        ASSERT_TRUE(queue.HPopItem(item));
        EXPECT_EQ(item.Url, QString::number(i));
    }
    EXPECT_EQ(queue.QueueSize(), 0);
    EXPECT_FALSE(queue.ShutDown());
}

TEST(ThreadedQueueTest, PushOntoAFullQueueTimesOut) {
    zk::TZkThreadedQueue<TItem> queue(2, 50, 50);
    queue.HPushItem({QStringLiteral("a"), {}});
    queue.HPushItem({QStringLiteral("b"), {}});
    const auto start = Clock::now();
    EXPECT_EQ(queue.PushItem({QStringLiteral("c"), {}}), TWaitResult::wrTimeout);
    EXPECT_GE(MsSince(start), 45);
    EXPECT_EQ(queue.QueueSize(), 2);
    try {
        queue.HPushItem({QStringLiteral("d"), {}});
        FAIL() << "no assertion error";
    } catch (const zk::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Assertion failure (") + GenericsSource + QStringLiteral(", line 573)"));
    }
    EXPECT_EQ(queue.QueueSize(), 2);
}

TEST(ThreadedQueueTest, PopFromAnEmptyQueueTimesOutWithAnEmptyItem) {
    zk::TZkThreadedQueue<TItem> queue(10, zk::INFINITE, 100);
    TItem item{QStringLiteral("stale"), QStringLiteral("stale")};
    const auto start = Clock::now();
    EXPECT_FALSE(queue.HPopItem(item));
    EXPECT_GE(MsSince(start), 95);
    EXPECT_TRUE(item.Url.isEmpty());
    EXPECT_TRUE(item.Payload.isEmpty());
}

TEST(ThreadedQueueTest, ShutDownWhileEmptyPopsAnEmptyItemAndStoresNothing) {
    zk::TZkThreadedQueue<TItem> queue(10, zk::INFINITE, zk::INFINITE);
    queue.DoShutDown();
    EXPECT_TRUE(queue.ShutDown());
    TItem item{QStringLiteral("stale"), QStringLiteral("stale")};
    EXPECT_TRUE(queue.HPopItem(item)); // infinite pop time-out: true only because it did not wait
    EXPECT_TRUE(item.Url.isEmpty());
    EXPECT_TRUE(item.Payload.isEmpty());
    EXPECT_EQ(queue.PushItem({QStringLiteral("late"), {}}), TWaitResult::wrSignaled);
    EXPECT_NO_THROW(queue.HPushItem({QStringLiteral("late"), {}}));
    EXPECT_EQ(queue.QueueSize(), 0);
}

TEST(ThreadedQueueTest, ShutDownStillHandsOutQueuedItems) {
    zk::TZkThreadedQueue<TItem> queue(10, zk::INFINITE, zk::INFINITE);
    queue.HPushItem({QStringLiteral("a"), {}});
    queue.HPushItem({QStringLiteral("b"), {}});
    queue.DoShutDown();
    TItem item;
    for (const char* expected : {"a", "b", ""}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(queue.HPopItem(item));
        EXPECT_EQ(item.Url, QString::fromLatin1(expected));
    }
}

TEST(ThreadedQueueTest, ShutDownWakesWaitingPopAndPush) {
    for (bool waitInPush : {false, true}) {
        SCOPED_TRACE(waitInPush ? "push" : "pop");
        zk::TZkThreadedQueue<TItem> queue(1, zk::INFINITE, zk::INFINITE);
        if (waitInPush)
            queue.HPushItem({QStringLiteral("full"), {}});
        TWaitResult result = TWaitResult::wrError;
        TItem item{QStringLiteral("stale"), {}};
        std::thread waiter = StartBlocked(queue, [&] {
            result = waitInPush ? queue.PushItem({QStringLiteral("blocked"), {}}) : queue.PopItem(item);
        });
        ASSERT_TRUE(waiter.joinable());
        queue.DoShutDown();
        waiter.join();
        EXPECT_EQ(result, TWaitResult::wrSignaled);
        EXPECT_EQ(queue.QueueSize(), waitInPush ? 1 : 0);
        if (!waitInPush) {
            EXPECT_TRUE(item.Url.isEmpty());
        }
    }
}

TEST(ThreadedQueueTest, FullPushWaitsUntilAPop) {
    zk::TZkThreadedQueue<TItem> queue(1, zk::INFINITE, zk::INFINITE);
    queue.HPushItem({QStringLiteral("first"), {}});
    std::atomic<bool> pushed{false};
    std::thread producer = StartBlocked(queue, [&] {
        queue.HPushItem({QStringLiteral("second"), {}});
        pushed = true;
    });
    ASSERT_TRUE(producer.joinable());
    EXPECT_FALSE(pushed.load());
    TItem item;
    ASSERT_TRUE(queue.HPopItem(item));
    EXPECT_EQ(item.Url, QStringLiteral("first"));
    producer.join();
    ASSERT_TRUE(queue.HPopItem(item));
    EXPECT_EQ(item.Url, QStringLiteral("second"));
}

TEST(ThreadedQueueTest, DestroyingTheQueueWakesItsWaiters) {
    // An item whose assignment takes 200 ms: the woken pop, which hands out an empty item, stays inside
    // the queue that long after its wake-up, so that a destructor that did not wait for it would free
    // the queue under it every time (AddressSanitizer reports the use), not only when the threads meet
    // so by chance.
    struct TSlowItem {
        QString Url;
        TSlowItem() = default;
        explicit TSlowItem(QString AUrl) : Url(std::move(AUrl)) {}
        TSlowItem(TSlowItem&&) = default;
        TSlowItem& operator=(TSlowItem&& AOther) {
            std::this_thread::sleep_for(200ms);
            Url = std::move(AOther.Url);
            return *this;
        }
    };
    auto queue = std::make_unique<zk::TZkThreadedQueue<TSlowItem>>(10, zk::INFINITE, zk::INFINITE);
    TWaitResult result = TWaitResult::wrError;
    TSlowItem item(QStringLiteral("stale"));
    auto* raw = queue.get(); // the waiter must not read the owning pointer that reset() clears
    // The pop is blocked inside the queue before the destruction begins: no call starts on a freed queue.
    std::thread waiter = StartBlocked(*queue, [&, raw] { result = raw->PopItem(item); });
    ASSERT_TRUE(waiter.joinable());
    queue.reset(); // must wait for the woken pop to leave before the lock is freed
    waiter.join();
    EXPECT_EQ(result, TWaitResult::wrSignaled);
    EXPECT_TRUE(item.Url.isEmpty());
}

TEST(ThreadedQueueTest, SeveralProducersAndConsumersLoseNothing) {
    struct TNumbered {
        int Producer = -1;
        int Seq = 0;
    };
    constexpr int Producers = 4, Consumers = 3, PerProducer = 2000;
    zk::TZkThreadedQueue<TNumbered> queue(8, zk::INFINITE, zk::INFINITE);

    // seen[c][p]: the items of producer p that consumer c took, in order.
    std::vector<std::vector<std::vector<int>>> seen(Consumers, std::vector<std::vector<int>>(Producers));
    std::vector<std::thread> threads;
    for (int c = 0; c < Consumers; ++c)
        threads.emplace_back([&, c] {
            TNumbered item;
            while (queue.HPopItem(item) && item.Producer >= 0)
                seen[c][item.Producer].push_back(item.Seq);
        });
    std::vector<std::thread> producers;
    for (int p = 0; p < Producers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < PerProducer; ++i)
                queue.HPushItem({p, i});
        });
    for (auto& producer : producers)
        producer.join();
    while (queue.QueueSize() > 0)
        std::this_thread::sleep_for(1ms);
    queue.DoShutDown(); // consumers get the empty item and leave
    for (auto& consumer : threads)
        consumer.join();

    EXPECT_EQ(queue.TotalItemsPushed(), uint64_t(Producers * PerProducer));
    EXPECT_EQ(queue.TotalItemsPopped(), uint64_t(Producers * PerProducer));
    for (int p = 0; p < Producers; ++p) {
        SCOPED_TRACE(p);
        std::vector<bool> got(PerProducer, false);
        for (int c = 0; c < Consumers; ++c) {
            const auto& seqs = seen[c][p];
            for (size_t i = 0; i < seqs.size(); ++i) {
                EXPECT_FALSE(got[seqs[i]]) << "item " << seqs[i] << " taken twice";
                got[seqs[i]] = true;
                if (i > 0) {
                    EXPECT_LT(seqs[i - 1], seqs[i]); // first in, first out per producer
                }
            }
        }
        EXPECT_EQ(std::count(got.begin(), got.end(), true), PerProducer);
    }
}
