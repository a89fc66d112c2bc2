#include "zklib/classes.h"

#include <chrono>
#include <condition_variable>
#include <deque>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include "platform/platform.h"

namespace zk {

namespace {

// Static initialisation runs on the thread that loads the library: the program's main thread.
const std::thread::id GMainThreadId = std::this_thread::get_id();

// One queued synchronised call; it lives on the waiting worker's stack.
struct TSyncCall {
    const TThreadProc* Proc = nullptr;
    bool Done = false;
    std::exception_ptr Error;
};

// The main-thread call queue. FMainCv wakes the main thread (a call queued, a worker ended); FDoneCv
// wakes the workers whose calls have run. FEvents counts both kinds of main-thread events.
struct TSyncQueue {
    std::mutex FLock;
    std::condition_variable FMainCv;
    std::condition_variable FDoneCv;
    std::deque<TSyncCall*> FCalls;
    uint64_t FEvents = 0;

    std::mutex FHookLock; // held while the hook runs, so that removing it waits for a running call
    std::function<void()> FWake;
};

TSyncQueue& SyncQueue() {
    static TSyncQueue* queue = new TSyncQueue; // never freed: workers may outlive static destruction
    return *queue;
}

void CallWakeHook() {
    TSyncQueue& q = SyncQueue();
    std::lock_guard hook(q.FHookLock);
    if (q.FWake)
        q.FWake();
}

// A worker has ended: marks AThread (when it still exists) and wakes the main thread.
void SignalThreadEnded(std::atomic<bool>* AEndedFlag) {
    TSyncQueue& q = SyncQueue();
    {
        std::lock_guard lock(q.FLock);
        if (AEndedFlag)
            AEndedFlag->store(true);
        ++q.FEvents;
    }
    q.FMainCv.notify_all();
    CallWakeHook();
}

// Main thread only: runs queued calls until ADone (read under the queue lock) is true.
void ServeCallsUntil(const std::function<bool()>& ADone) {
    TSyncQueue& q = SyncQueue();
    for (;;) {
        CheckSynchronize(0);
        std::unique_lock lock(q.FLock);
        if (ADone())
            return;
        q.FMainCv.wait(lock, [&] { return !q.FCalls.empty() || ADone(); });
    }
}

// Other threads: waits until ADone is true; the main thread serves the calls meanwhile.
void WaitUntil(const std::function<bool()>& ADone) {
    TSyncQueue& q = SyncQueue();
    std::unique_lock lock(q.FLock);
    q.FMainCv.wait(lock, ADone);
}

thread_local TThread* GCurrentThread = nullptr;

// The stand-in thread object of a thread that the library did not start.
class TExternalThread final : public TThread {
protected:
    void Execute() override {}
};

class TAnonymousThread final : public TThread {
public:
    explicit TAnonymousThread(TThreadProc AProc) : FProc(std::move(AProc)) { FreeOnTerminate = true; }
    ~TAnonymousThread() override { TerminateAndWaitFor(); }

protected:
    void Execute() override {
        if (FProc)
            FProc();
    }

private:
    TThreadProc FProc;
};

std::atomic<int> GInLibraryOverride{-1};

bool RunningInLibrary() {
    const int forced = GInLibraryOverride.load();
    return forced < 0 ? platform::IsRunningInLibrary() : forced == 1;
}

uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Stores null through a caller's pointer variable that another thread may be reading.
void ClearSelfPointer(TThread** ASelfPointer) {
    if (ASelfPointer)
        std::atomic_ref<TThread*>(*ASelfPointer).store(nullptr);
}

// Runs its action when the scope is left, however it is left.
template <class F> struct TFinally {
    F Action;
    ~TFinally() { Action(); }
};
template <class F> TFinally(F) -> TFinally<F>;

} // namespace

// ---- TThread ------------------------------------------------------------------------------------------

TThread::TThread() = default;

TThread::~TThread() {
    if (IsOwnThread()) {
        // A self-freeing thread on its way out: nobody joins it.
        if (FHandle.joinable())
            FHandle.detach();
    } else {
        TerminateAndWaitFor();
    }
}

void TThread::Start() {
    std::lock_guard lock(FLock);
    if (FStarted.load())
        throw EThread(QStringLiteral("Cannot call Start on a running or suspended thread"));
    // The new thread waits for FLock first, so the handle is stored before a self-freeing thread can
    // detach it.
    FHandle = std::thread([this] {
        { std::lock_guard gate(FLock); }
        Run();
    });
    FThreadId = FHandle.get_id();
    FStarted.store(true);
}

void TThread::Run() {
    GCurrentThread = this;
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(FLock);
        FFatalException = std::current_exception();
    }
    if (OnTerminate) {
        try {
            Synchronize(this, [this] { OnTerminate(this); });
        } catch (...) {
            std::lock_guard lock(FLock);
            if (!FFatalException)
                FFatalException = std::current_exception();
        }
    }
    FFinished.store(true);
    GCurrentThread = nullptr;
    if (FreeOnTerminate) {
        {
            std::lock_guard wait(FTerminateLock); // a Terminate in progress finishes first
        }
        delete this;
        SignalThreadEnded(nullptr);
    } else {
        // After this the owner may join and free the object; nothing below touches it.
        SignalThreadEnded(&FOSEnded);
    }
}

bool TThread::IsOwnThread() const {
    return FStarted.load() && FThreadId == std::this_thread::get_id();
}

void TThread::Terminate() {
    std::lock_guard lock(FTerminateLock);
    FTerminated.store(true);
    TerminatedSet();
}

uint32_t TThread::WaitFor() {
    if (!FStarted.load())
        return FReturnValue;
    if (FreeOnTerminate)
        throw EThread(QStringLiteral("Cannot call WaitFor on a thread that frees itself"));
    if (IsOwnThread())
        throw EThread(QStringLiteral("A thread cannot wait for itself"));
    WaitForEnd();
    return FReturnValue;
}

void TThread::WaitForEnd() {
    const auto ended = [this] { return FOSEnded.load(); };
    if (IsMainThread())
        ServeCallsUntil(ended);
    else
        WaitUntil(ended);
    std::lock_guard lock(FLock);
    if (FHandle.joinable())
        FHandle.join();
}

void TThread::TerminateAndWaitFor() {
    Terminate();
    if (FStarted.load() && !IsOwnThread())
        WaitForEnd();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard lock(FLock);
    return FFatalException;
}

TThread* TThread::CurrentThread() {
    if (GCurrentThread)
        return GCurrentThread;
    thread_local std::unique_ptr<TExternalThread> standIn;
    if (!standIn)
        standIn = std::make_unique<TExternalThread>();
    return standIn.get();
}

bool TThread::IsMainThread() {
    return std::this_thread::get_id() == GMainThreadId;
}

void TThread::Synchronize(TThread* /*AThread*/, const TThreadProc& AProc) {
    if (!AProc)
        return;
    if (IsMainThread()) {
        AProc();
        return;
    }
    TSyncQueue& q = SyncQueue();
    TSyncCall call;
    call.Proc = &AProc;
    {
        std::lock_guard lock(q.FLock);
        q.FCalls.push_back(&call);
        ++q.FEvents;
    }
    q.FMainCv.notify_all();
    CallWakeHook();
    std::unique_lock lock(q.FLock);
    q.FDoneCv.wait(lock, [&] { return call.Done; });
    if (call.Error)
        std::rethrow_exception(call.Error);
}

TThread* TThread::CreateAnonymousThread(TThreadProc AProc) {
    return new TAnonymousThread(std::move(AProc));
}

// ---- Helpers ------------------------------------------------------------------------------------------

bool TThread::IsWorking() const {
    return !FOSEnded.load();
}

void TThread::HSynchronize(TThread* AThread, const TThreadProc& AThreadProc) {
    Synchronize(AThread, AThreadProc);
}

void TThread::HSynchronize(const TThreadProc& AThreadProc) {
    Synchronize(CurrentThread(), AThreadProc);
}

void TThread::HTerminateInDll() {
    if (!RunningInLibrary())
        return;
    Terminate();
    if (!FStarted.load() || IsOwnThread())
        return;
    const auto finished = [this] { return FFinished.load(); };
    if (IsMainThread())
        ServeCallsUntil(finished);
    else
        WaitUntil(finished);
}

bool TThread::HWait(const TBreakFunc& ABreakFunc) {
    if (!ABreakFunc)
        return false;
    for (;;) {
        if (ABreakFunc())
            return true;
        if (Terminated())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool TThread::HSleep(int ATimeout) {
    if (ATimeout <= 0)
        return false;
    const uint32_t start = TickCount();
    while (!Terminated()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Unsigned difference: a wrap of the tick counter does no harm.
        if (static_cast<uint32_t>(TickCount() - start) >= static_cast<uint32_t>(ATimeout))
            return !Terminated();
    }
    return false;
}

TThread* TThread::HCreateLoop(const QString& /*ADebugThreadName*/, TThreadProc ALoopProc,
                              TThread** ASelfPointer) {
    if (!ALoopProc)
        RaiseAssertion(QStringLiteral("Assertion failure"),
                       QStringLiteral("D:\\Work\\Components\\ZkLib\\Source\\Common\\Zk.Classes"), 1397);
    TThread* thread = CreateAnonymousThread([proc = std::move(ALoopProc), ASelfPointer] {
        TFinally clear{[ASelfPointer] { ClearSelfPointer(ASelfPointer); }};
        while (!HIsTerminated(CurrentThread())) {
            try {
                proc();
            } catch (...) {
                // The loop's errors are deliberately dropped; the loop goes on.
            }
            std::this_thread::yield();
        }
    });
    try {
        thread->Start();
    } catch (...) {
        delete thread;
        throw;
    }
    return thread;
}

TThread* TThread::HExecuteSyncronized(const QString& /*ADebugThreadName*/, TThreadProc AProc,
                                      TThread** ASelfPointer, bool AWait) {
    if (!AProc)
        return nullptr;
    // The body synchronises with its own thread object, known only once it exists.
    auto resultThread = std::make_shared<TThread*>(nullptr);
    TThread* thread = CreateAnonymousThread([proc = std::move(AProc), ASelfPointer, resultThread] {
        TFinally clear{[ASelfPointer] { ClearSelfPointer(ASelfPointer); }};
        Synchronize(*resultThread, proc);
    });
    *resultThread = thread;
    thread->FreeOnTerminate = !AWait;
    try {
        thread->Start();
    } catch (...) {
        delete thread;
        throw;
    }
    if (!AWait)
        return thread;
    thread->WaitFor();
    delete thread;
    return nullptr;
}

bool TThread::HIsTerminated(TThread* AThread) {
    if (!AThread)
        return true;
    try {
        return AThread->Terminated();
    } catch (...) {
        return true;
    }
}

// ---- TZkThread ----------------------------------------------------------------------------------------

TZkThread::~TZkThread() {
    BeforeDestruction();
    TerminateAndWaitFor();
}

void TZkThread::BeforeDestruction() {
    TThread::BeforeDestruction();
    HTerminateInDll();
}

// ---- Main-thread calls --------------------------------------------------------------------------------

bool CheckSynchronize(int ATimeout) {
    if (!TThread::IsMainThread())
        return false;
    TSyncQueue& q = SyncQueue();
    std::unique_lock lock(q.FLock);
    if (q.FCalls.empty() && ATimeout > 0) {
        const uint64_t events = q.FEvents;
        q.FMainCv.wait_for(lock, std::chrono::milliseconds(ATimeout),
                           [&] { return !q.FCalls.empty() || q.FEvents != events; });
    }
    bool ran = false;
    // One call at a time: a call may open a nested event loop that dispatches the next ones.
    while (!q.FCalls.empty()) {
        TSyncCall* call = q.FCalls.front();
        q.FCalls.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            (*call->Proc)();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        call->Error = error;
        call->Done = true; // the worker may free the call once the lock is released
        q.FDoneCv.notify_all();
        ran = true;
    }
    return ran;
}

void SetWakeMainThread(std::function<void()> AWake) {
    TSyncQueue& q = SyncQueue();
    std::lock_guard hook(q.FHookLock);
    q.FWake = std::move(AWake);
}

namespace {

// Lives on the main thread; a posted event makes the event loop run the queued calls.
class TMainThreadDispatcher final : public QObject {
public:
    static QEvent::Type EventType() {
        static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    explicit TMainThreadDispatcher(QObject* AParent) : QObject(AParent) {
        setObjectName(QStringLiteral("zkMainThreadDispatcher"));
        const QEvent::Type type = EventType();
        SetWakeMainThread([this, type] {
            auto* event = new QEvent(type);
            FPosted.fetch_add(1, std::memory_order_release);
            QCoreApplication::postEvent(this, event);
        });
    }
    ~TMainThreadDispatcher() override { SetWakeMainThread({}); }

protected:
    void customEvent(QEvent* AEvent) override {
        // Qt's own hand-over of the event is invisible to ThreadSanitizer (uninstrumented); this pair
        // states it, so the event built on a worker is seen as complete here.
        FPosted.load(std::memory_order_acquire);
        if (AEvent->type() == EventType())
            CheckSynchronize(0);
    }

private:
    std::atomic<unsigned> FPosted{0};
};

QPointer<TMainThreadDispatcher> GDispatcher;

} // namespace

void InstallMainThreadDispatcher() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !TThread::IsMainThread() || GDispatcher)
        return;
    GDispatcher = new TMainThreadDispatcher(app);
}

void SetRunningInLibraryForTesting(std::optional<bool> AValue) {
    GInLibraryOverride.store(AValue ? (*AValue ? 1 : 0) : -1);
}

// ---- Component helpers --------------------------------------------------------------------------------

namespace {

bool HasStateBit(const QObject* AComponent, TComponentStateBit ABit) {
    if (!AComponent)
        return false;
    const int state = AComponent->property(ComponentStateProperty).toInt();
    return (state & (1 << static_cast<int>(ABit))) != 0;
}

QString ComponentName(const QObject* AComponent) {
    const QString name = AComponent->objectName();
    if (!name.isEmpty())
        return name;
    QString className = QString::fromLatin1(AComponent->metaObject()->className());
    const qsizetype scope = className.lastIndexOf(QStringLiteral("::"));
    if (scope >= 0)
        className = className.mid(scope + 2);
    return QLatin1Char('(') + className + QLatin1Char(')');
}

QObject* VisualParent(const QObject* AComponent) {
    const QVariant visual = AComponent->property(VisualParentProperty);
    if (visual.isValid())
        return visual.value<QObject*>();
    return AComponent->parent();
}

template <class NextFn> QString NamePath(const QObject* AComponent, NextFn ANext) {
    if (!AComponent)
        return {};
    QString path = ComponentName(AComponent);
    // Bounded walk: a visual-parent property could close a cycle.
    int depth = 0;
    for (const QObject* up = ANext(AComponent); up && depth < 1000; up = ANext(up), ++depth)
        path = ComponentName(up) + QLatin1Char('.') + path;
    return path;
}

} // namespace

void HSetComponentState(QObject* AComponent, TComponentStateBit ABit, bool AOn) {
    if (!AComponent)
        return;
    int state = AComponent->property(ComponentStateProperty).toInt();
    const int mask = 1 << static_cast<int>(ABit);
    state = AOn ? (state | mask) : (state & ~mask);
    AComponent->setProperty(ComponentStateProperty, state);
}

bool HIsDesigningState(const QObject* AComponent) {
    return HasStateBit(AComponent, TComponentStateBit::csDesigning);
}

bool HIsLoadingState(const QObject* AComponent) {
    return HasStateBit(AComponent, TComponentStateBit::csLoading);
}

bool HIsDestroyingState(const QObject* AComponent) {
    return HasStateBit(AComponent, TComponentStateBit::csDestroying);
}

QString HGetFullNamePath(const QObject* AComponent) {
    return NamePath(AComponent, [](const QObject* AObject) { return AObject->parent(); });
}

QString HGetFullNameByParents(const QObject* AComponent) {
    return NamePath(AComponent, [](const QObject* AObject) { return VisualParent(AObject); });
}

} // namespace zk
