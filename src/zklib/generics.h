#pragma once
// Zk.Generics: TZkThreadedQueue, a bounded blocking FIFO queue with checked push and pop.
//
// Thread-safe: any number of threads may push and pop. A push onto a full queue and a pop from an empty
// one block (up to their time-outs) until another thread pops or pushes, or the queue is shut down.
// After DoShutDown a push stores nothing and reports wrSignaled; a pop still hands out the queued items
// and then reports wrSignaled with an empty (default) item at once. Destroying the queue shuts it down
// first and waits until every woken waiter has left, so a thread blocked in it never touches a freed
// queue; no thread may start a new call once destruction has begun. HPushItem and HPopItem raise the
// library's assertion error for the wait results they do not accept. Waiters() tells how many threads
// are blocked in a push or pop right now (an observer for tests).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>

#include "zklib/sysutils.h"

namespace zk {

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError, wrIOCompletion };

// A time-out without limit.
inline constexpr uint32_t INFINITE = std::numeric_limits<uint32_t>::max();

template <class T> class TZkThreadedQueue {
public:
    // AQueueDepth is the capacity (0 or less: every push times out); the time-outs are in ms.
    explicit TZkThreadedQueue(int AQueueDepth = 10, uint32_t APushTimeout = INFINITE,
                              uint32_t APopTimeout = INFINITE)
        : FCapacity(AQueueDepth > 0 ? static_cast<size_t>(AQueueDepth) : 0), FPushTimeout(APushTimeout),
          FPopTimeout(APopTimeout) {}

    ~TZkThreadedQueue() {
        std::unique_lock lock(FLock);
        ShutDownLocked();
        FIdle.wait(lock, [this] { return FActive == 0; });
    }

    TZkThreadedQueue(const TZkThreadedQueue&) = delete;
    TZkThreadedQueue& operator=(const TZkThreadedQueue&) = delete;

    TWaitResult PushItem(T AItem) {
        int size = 0;
        return PushItem(std::move(AItem), size);
    }

    // AQueueSize receives the count after the push.
    TWaitResult PushItem(T AItem, int& AQueueSize) {
        std::unique_lock lock(FLock);
        TActive active(*this);
        const bool ready =
            WaitFor(lock, FNotFull, FPushTimeout, [this] { return FItems.size() < FCapacity || FShutDown; });
        AQueueSize = static_cast<int>(FItems.size());
        if (!ready)
            return TWaitResult::wrTimeout;
        if (FShutDown)
            return TWaitResult::wrSignaled;
        FItems.push_back(std::move(AItem));
        ++FTotalItemsPushed;
        AQueueSize = static_cast<int>(FItems.size());
        FNotEmpty.notify_one();
        return TWaitResult::wrSignaled;
    }

    // AItem receives the head item, or an empty item on a time-out or after shut-down of an empty queue.
    TWaitResult PopItem(T& AItem) {
        int size = 0;
        return PopItem(size, AItem);
    }

    // AQueueSize receives the count after the pop.
    TWaitResult PopItem(int& AQueueSize, T& AItem) {
        std::unique_lock lock(FLock);
        TActive active(*this);
        const bool ready =
            WaitFor(lock, FNotEmpty, FPopTimeout, [this] { return !FItems.empty() || FShutDown; });
        if (!ready || FItems.empty()) {
            AItem = T();
            AQueueSize = static_cast<int>(FItems.size());
            return ready ? TWaitResult::wrSignaled : TWaitResult::wrTimeout;
        }
        AItem = std::move(FItems.front());
        FItems.pop_front();
        ++FTotalItemsPopped;
        AQueueSize = static_cast<int>(FItems.size());
        FNotFull.notify_one();
        return TWaitResult::wrSignaled;
    }

    // Sets the shut-down flag and wakes every waiting push and pop.
    void DoShutDown() {
        std::lock_guard lock(FLock);
        ShutDownLocked();
    }

    bool ShutDown() const {
        std::lock_guard lock(FLock);
        return FShutDown;
    }

    int QueueSize() const {
        std::lock_guard lock(FLock);
        return static_cast<int>(FItems.size());
    }

    uint64_t TotalItemsPushed() const {
        std::lock_guard lock(FLock);
        return FTotalItemsPushed;
    }

    uint64_t TotalItemsPopped() const {
        std::lock_guard lock(FLock);
        return FTotalItemsPopped;
    }

    // The number of threads blocked in a push or pop right now (waiting for room, an item or the
    // shut-down); read under the queue's lock.
    int Waiters() const {
        std::lock_guard lock(FLock);
        return FWaiters;
    }

    // PushItem that accepts nothing but wrSignaled.
    void HPushItem(T AItem) {
        if (PushItem(std::move(AItem)) != TWaitResult::wrSignaled)
            RaiseAssertion(QStringLiteral("Assertion failure"), SourceName(), 573);
    }

    // PopItem: true for wrSignaled, false for a time-out; the impossible results raise.
    bool HPopItem(T& AItem) {
        switch (PopItem(AItem)) {
        case TWaitResult::wrSignaled:
            return true;
        case TWaitResult::wrAbandoned:
            RaiseAssertion(QStringLiteral("PopItem = TWaitResult.wrAbandoned"), SourceName(), 582);
        case TWaitResult::wrError:
            RaiseAssertion(QStringLiteral("PopItem = TWaitResult.wrError"), SourceName(), 583);
        default:
            return false;
        }
    }

private:
    // Counts the calls inside the queue so that the destructor can wait for them to leave.
    struct TActive {
        TZkThreadedQueue& FQueue;
        explicit TActive(TZkThreadedQueue& AQueue) : FQueue(AQueue) { ++FQueue.FActive; }
        ~TActive() {
            if (--FQueue.FActive == 0 && FQueue.FShutDown)
                FQueue.FIdle.notify_all();
        }
    };

    static QString SourceName() {
        return QStringLiteral("D:\\Work\\Components\\ZkLib\\Source\\Common\\Zk.Generics");
    }

    void ShutDownLocked() {
        FShutDown = true;
        FNotEmpty.notify_all();
        FNotFull.notify_all();
    }

    // Waits (the lock held) until AReady, at most ATimeout ms in all; false on a time-out. A call that
    // has to wait is counted in FWaiters meanwhile.
    template <class Pred>
    bool WaitFor(std::unique_lock<std::mutex>& ALock, std::condition_variable& ACondition, uint32_t ATimeout,
                 Pred AReady) {
        if (AReady())
            return true;
        ++FWaiters;
        bool ready = true;
        if (ATimeout == INFINITE)
            ACondition.wait(ALock, AReady);
        else
            ready = ACondition.wait_for(ALock, std::chrono::milliseconds(ATimeout), AReady);
        --FWaiters;
        return ready;
    }

    mutable std::mutex FLock;
    std::condition_variable FNotEmpty;
    std::condition_variable FNotFull;
    std::condition_variable FIdle;
    std::deque<T> FItems;
    const size_t FCapacity;
    const uint32_t FPushTimeout;
    const uint32_t FPopTimeout;
    bool FShutDown = false;
    int FActive = 0;
    int FWaiters = 0; // calls blocked in WaitFor
    uint64_t FTotalItemsPushed = 0;
    uint64_t FTotalItemsPopped = 0;
};

} // namespace zk
