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
//
// Destruction: C++ destroys the derived parts of an object before ~TThread runs, so ~TThread can only
// stop a thread whose Execute no longer needs them. Every subclass whose Execute, TerminatedSet or
// OnTerminate uses the subclass's own state calls TerminateAndWaitFor() first thing in its destructor
// (a TZkThread subclass calls BeforeDestruction() before that when it must run in the subclass's
// order). ~TThread and ~TZkThread repeat those steps as a safety net; repeating them is harmless.
// A FreeOnTerminate thread is freed by the library on its own thread; its owner never deletes it.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <QString>

#include "zklib/sysutils.h"

class QObject;

namespace zk {

using TThreadProc = std::function<void()>;
using TBreakFunc = std::function<bool()>;

// A misuse of a thread object (starting it twice, waiting for itself).
class EThread : public Exception {
    using Exception::Exception;
};

class TThread {
public:
    // Always created suspended: a thread started from a base constructor could run Execute before the
    // derived object exists. A subclass that must run at once calls Start() at the end of its constructor.
    TThread();
    // Terminates and waits for a started thread (see WaitFor and the destruction note above), then frees.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Runs Execute on a new operating-system thread. Raises EThread when already started; the
    // std::system_error of a thread that cannot be created reaches the caller.
    void Start();
    // Sets the terminated flag, then calls TerminatedSet.
    void Terminate();
    // Waits until the operating-system thread has ended (Execute and OnTerminate have run); returns
    // ReturnValue. On the main thread it keeps running queued synchronised calls while it waits. A thread
    // never started returns at once. Raises EThread for a FreeOnTerminate thread and on the thread itself.
    uint32_t WaitFor();
    // Terminate, then WaitFor when started and not yet ended; on the thread itself only Terminate.
    // Safe to repeat; what subclass destructors call (see above).
    void TerminateAndWaitFor();

    bool Terminated() const { return FTerminated.load(); }
    bool Started() const { return FStarted.load(); }
    bool Finished() const { return FFinished.load(); }
    // Read it after WaitFor.
    uint32_t ReturnValue() const { return FReturnValue; }
    // The error that escaped Execute (or OnTerminate), if any.
    std::exception_ptr FatalException() const;

    // Freed by the library after OnTerminate (the owner must not touch it after Start). Set before Start.
    bool FreeOnTerminate = false;
    // Runs on the main thread after Execute has ended. Set before Start.
    std::function<void(TThread*)> OnTerminate;

    // The thread object of the calling thread; the main thread and foreign threads each get their own
    // stand-in object that is never started.
    static TThread* CurrentThread();
    static bool IsMainThread();
    // Runs AProc on the main thread and blocks until it has run; on the main thread it runs at once.
    // AProc's exception is re-raised in the caller.
    static void Synchronize(TThread* AThread, const TThreadProc& AProc);
    void Synchronize(const TThreadProc& AProc) { Synchronize(this, AProc); }
    // A thread that runs AProc once and frees itself when it ends (FreeOnTerminate); created suspended.
    static TThread* CreateAnonymousThread(TThreadProc AProc);

    // ---- The library's helpers ----

    // True while the operating-system thread has not ended (also before Start, as a suspended thread
    // has not ended either).
    bool IsWorking() const;
    static void HSynchronize(TThread* AThread, const TThreadProc& AThreadProc);
    static void HSynchronize(const TThreadProc& AThreadProc);
    // Inside a dynamic library: terminates and runs queued calls until the thread has finished.
    void HTerminateInDll();
    // Polls ABreakFunc (first call at once, then every 100 ms) until true or terminated.
    bool HWait(const TBreakFunc& ABreakFunc);
    // Sleeps ATimeout ms in 100 ms steps; true only when the whole time passed without a request to
    // terminate; false at once for ATimeout <= 0.
    bool HSleep(int ATimeout);
    // An anonymous thread running ALoopProc until terminated; errors of ALoopProc are swallowed. When it
    // ends it stores null through ASelfPointer (an atomic store; read the variable with
    // std::atomic_ref from another thread). A null ALoopProc raises an assertion error and starts nothing.
    static TThread* HCreateLoop(const QString& ADebugThreadName, TThreadProc ALoopProc,
                                TThread** ASelfPointer);
    // An anonymous thread whose only work is to run AProc on the main thread; afterwards (also after an
    // error) it stores null through ASelfPointer. With AWait it waits, frees the thread and returns null.
    // A null AProc returns null and does nothing.
    static TThread* HExecuteSyncronized(const QString& ADebugThreadName, TThreadProc AProc,
                                        TThread** ASelfPointer, bool AWait);
    // True for null, for a set terminated flag, and when reading the flag fails.
    static bool HIsTerminated(TThread* AThread);

protected:
    virtual void Execute() = 0;
    // Called by Terminate after the flag is set, on the terminating thread. Must not call Terminate.
    virtual void TerminatedSet() {}
    // The platform's step before destruction; TZkThread adds HTerminateInDll.
    virtual void BeforeDestruction() {}
    void SetReturnValue(uint32_t AValue) { FReturnValue = AValue; }

private:
    friend class TThreadAccess;
    void Run();
    bool IsOwnThread() const;
    // Waits until the operating-system thread has ended, then joins it.
    void WaitForEnd();

    std::thread FHandle;
    std::thread::id FThreadId;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FFinished{false}; // Execute and OnTerminate done
    std::atomic<bool> FOSEnded{false};  // the thread function has returned (set under the call-queue lock)
    uint32_t FReturnValue = 0;
    mutable std::mutex FLock;  // the handle, the start gate, the fatal exception
    std::mutex FTerminateLock; // keeps a self-freeing thread alive until Terminate has returned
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

// Runs the queued synchronised calls on the main thread. When none is queued it waits up to ATimeout
// ms for a first call (it also returns early, having run nothing, when a worker ends). True when at
// least one call ran. Called on any other thread it does nothing and returns false.
bool CheckSynchronize(int ATimeout = 0);
// Called by the library whenever the main thread has something to do (a queued call, a worker ending).
// The Qt glue sets it to wake the event loop; without a hook the library wakes its own waits only.
// The hook runs on the worker and must not block; thread-safe to set.
void SetWakeMainThread(std::function<void()> AWake);
// Installs the Qt glue: queued calls are run by the main thread's event loop, and the loop wakes when a
// worker ends. Call on the main thread once QCoreApplication exists; a second call does nothing. The
// glue removes itself when the application object is destroyed.
void InstallMainThreadDispatcher();
// Tests: forces the answer to "is this code inside a dynamic library" (nullopt asks the platform).
void SetRunningInLibraryForTesting(std::optional<bool> AValue);

// ---- Component helpers on Qt objects ----
//
// The component state is the dynamic property "zkComponentState" (an int bit set, bit numbers below)
// that form loading and destruction code set with HSetComponentState; an object without it is in no
// state. Owners are QObject parents. Visual parents are the object named by the dynamic property
// "zkVisualParent" (a QObject*, set where the visual parent differs from the owner) or else the
// QObject parent, which for a widget is its parent widget.

enum class TComponentStateBit {
    csLoading = 0,
    csReading = 1,
    csWriting = 2,
    csDestroying = 3,
    csDesigning = 4
};
inline constexpr const char* ComponentStateProperty = "zkComponentState";
inline constexpr const char* VisualParentProperty = "zkVisualParent";

void HSetComponentState(QObject* AComponent, TComponentStateBit ABit, bool AOn);
bool HIsDesigningState(const QObject* AComponent);
bool HIsLoadingState(const QObject* AComponent);
bool HIsDestroyingState(const QObject* AComponent);
// Dotted names along the owners (QObject parents), outermost first; an empty name is "(ClassName)"
// with the Qt class name without namespaces. Empty for null.
QString HGetFullNamePath(const QObject* AComponent);
// The same along the visual parents.
QString HGetFullNameByParents(const QObject* AComponent);

} // namespace zk
