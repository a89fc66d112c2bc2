#pragma once
// Zk.Classes: the platform thread (std::thread inside), the main-thread call queue, the library's
// thread helpers, TZkThread and the component helpers on Qt objects.
//
// The main (window) thread is the thread that loaded this library (the program's main thread).
// Workers reach it only through Synchronize: the closure is queued, the main thread is woken (the Qt
// event loop when one runs) and the worker blocks until the main thread has run it. A worker's
// exception inside a synchronised closure is re-raised in the worker. Waiting for a worker on the main
// thread (WaitFor, destruction) keeps running queued calls, so a worker inside Synchronize always finishes.
// The terminated flag is atomic; everything else on a thread object belongs to its owner's thread.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <QString>

class QObject;

namespace zk {

using TThreadProc = std::function<void()>;
using TBreakFunc = std::function<bool()>;

class TThread {
public:
    // Created suspended unless ACreateSuspended is false.
    explicit TThread(bool ACreateSuspended = true);
    // Terminates and waits for a started thread (see WaitFor), then frees.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start();
    // Sets the terminated flag, then calls TerminatedSet.
    void Terminate();
    // Waits until Execute and OnTerminate have run; returns ReturnValue. On the main thread it keeps
    // running queued synchronised calls while it waits.
    uint32_t WaitFor();

    bool Terminated() const { return FTerminated.load(); }
    bool Started() const { return FStarted.load(); }
    bool Finished() const { return FFinished.load(); }
    uint32_t ReturnValue() const { return FReturnValue; }
    // The error that escaped Execute, if any.
    std::exception_ptr FatalException() const;

    // Freed by the library after OnTerminate (the owner must not touch it after Start).
    bool FreeOnTerminate = false;
    // Runs on the main thread after Execute has ended.
    std::function<void(TThread*)> OnTerminate;

    // The thread object of the calling thread; the main thread and foreign threads get a shared
    // stand-in object that is never started.
    static TThread* CurrentThread();
    static bool IsMainThread();
    // Runs AProc on the main thread and blocks until it has run; on the main thread it runs at once.
    static void Synchronize(TThread* AThread, const TThreadProc& AProc);
    void Synchronize(const TThreadProc& AProc) { Synchronize(this, AProc); }
    // A thread that runs AProc once and frees itself when it ends; created suspended.
    static TThread* CreateAnonymousThread(TThreadProc AProc);

    // ---- The library's helpers ----

    // True while the operating-system thread has not ended.
    bool IsWorking() const;
    static void HSynchronize(TThread* AThread, const TThreadProc& AThreadProc);
    static void HSynchronize(const TThreadProc& AThreadProc);
    // Inside a dynamic library: terminates and runs queued calls until the thread has finished.
    void HTerminateInDll();
    // Polls ABreakFunc (first call at once, then every 100 ms) until true or terminated.
    bool HWait(const TBreakFunc& ABreakFunc);
    // Sleeps ATimeout ms in 100 ms steps; false when told to terminate, or for ATimeout <= 0.
    bool HSleep(int ATimeout);
    // An anonymous thread running ALoopProc until terminated; errors of ALoopProc are swallowed. When it
    // ends it stores null through ASelfPointer. A null ALoopProc raises an assertion error.
    static TThread* HCreateLoop(const QString& ADebugThreadName, TThreadProc ALoopProc, TThread** ASelfPointer);
    // An anonymous thread whose only work is to run AProc on the main thread. With AWait it waits,
    // frees the thread and returns null.
    static TThread* HExecuteSyncronized(const QString& ADebugThreadName, TThreadProc AProc,
                                        TThread** ASelfPointer, bool AWait);
    // True for null, for a set terminated flag, and when reading the flag fails.
    static bool HIsTerminated(TThread* AThread);

protected:
    virtual void Execute() = 0;
    // Called by Terminate after the flag is set, on the terminating thread.
    virtual void TerminatedSet() {}
    // The platform's step before destruction; TZkThread adds HTerminateInDll.
    virtual void BeforeDestruction() {}
    void SetReturnValue(uint32_t AValue) { FReturnValue = AValue; }

private:
    friend class TThreadAccess;
    void Run();

    std::thread FHandle;
    std::atomic<bool> FTerminated {false};
    std::atomic<bool> FStarted {false};
    std::atomic<bool> FFinished {false};  // Execute and OnTerminate done
    std::atomic<bool> FOSEnded {false};   // the thread function has returned
    uint32_t FReturnValue = 0;
    mutable std::mutex FLock;
    std::exception_ptr FFatalException;
};

// The thread base class of the library: before destruction it runs HTerminateInDll.
class TZkThread : public TThread {
public:
    using TThread::TThread;
    ~TZkThread() override;

protected:
    void BeforeDestruction() override;
};

// Runs the queued synchronised calls on the main thread. Waits up to ATimeout ms for a first call when
// none is queued. True when at least one call ran. Called on any other thread it does nothing.
bool CheckSynchronize(int ATimeout = 0);
// Called by the library whenever the main thread has something to do (a queued call, a worker ending).
// The Qt glue sets it to wake the event loop; without a hook the library wakes its own waits only.
void SetWakeMainThread(std::function<void()> AWake);
// Installs the Qt glue: queued calls are run by the main thread's event loop, and the loop wakes when a
// worker ends. Call on the main thread once QCoreApplication exists.
void InstallMainThreadDispatcher();

// ---- Component helpers on Qt objects ----

bool HIsDesigningState(const QObject* AComponent);
bool HIsLoadingState(const QObject* AComponent);
bool HIsDestroyingState(const QObject* AComponent);
// Dotted names along the owners (QObject parents), outermost first; an empty name is "(ClassName)".
QString HGetFullNamePath(const QObject* AComponent);
// The same along the visual parents (parent widgets).
QString HGetFullNameByParents(const QObject* AComponent);

} // namespace zk
