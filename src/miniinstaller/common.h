#pragma once
// The pieces that the workers of the mini-installer (request, download, install) and the window share:
// the root of the objects that report through callbacks, the callback types, the seam through which
// workers report error classes to the analytics tracker, the application's termination flag and the
// pause between a failed attempt and the next one.
//
// Everything here is thread-safe; nothing raises.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "zklib/proxy_credentials.h"

class QTimer;

namespace zk {
class TThread;
}

namespace mi {

// The root of the objects that report through callbacks; the receiver tells them apart by dynamic_cast.
class TObject {
public:
    virtual ~TObject() = default;
};

// A caller-owned text variable that receives a worker's latest failure, or null.
using PUnicodeString = QString*;
using TNotifyEvent = std::function<void(TObject* Sender)>;
// TotalSize -1 with Readed -1: one second of a retry countdown. Otherwise the announced size (-1 when
// unknown) and the bytes received.
using TOnProgressEvent = std::function<void(TObject* Sender, int64_t TotalSize, int64_t Readed)>;

// ---- Analytics seam -----------------------------------------------------------------------------------
// Workers report the class names of the errors they caught through this procedure; the application
// points it at the tracker's SendException at start-up. Until then (and for null) nothing is sent.
using TSendExceptionProc = void (*)(const QString& AClassName);
void SetSendExceptionProc(TSendExceptionProc AProc);
void SendAnalyticsException(const QString& AClassName);

// ---- Application termination ----------------------------------------------------------------------------
// Set when the application has been asked to terminate (the window's close). Setting it also wakes the
// window thread's event loop, so that a wait loop that watches the flag sees it at once, whichever
// thread set it.
void SetApplicationTerminated(bool AValue = true);
bool IsApplicationTerminated();

// ---- Workers ------------------------------------------------------------------------------------------

// Starts AThread. When the system cannot start a thread, its message goes to the caller's text (when
// AErrorStr is not null) and the error's class to the tracker, and the result is false.
bool StartWorker(zk::TThread& AThread, PUnicodeString AErrorStr);
// Ends the program at once with AMessage: a window-thread controller was destroyed or started again
// from inside its own wait, where going on would use freed memory.
[[noreturn]] void FatalReentrance(const char* AMessage);

// The unit of the pause between a failed attempt and the next one (zk::TRetryBackoff: the first pause
// is 1 to 2 units, doubling to 8 to 16): retrying at once would spin a core and flood the server and
// the window thread.
constexpr int DefaultRetryPauseMs = 500;

// The end of a retry count of ACount seconds (ticks of AIntervalMs) that starts now: its tick ACount + 1,
// which kills the worker.
std::chrono::steady_clock::time_point CountEndFromNow(int32_t ACount, int AIntervalMs);

// Runs the window's proxy sign-in (false without one) with a retry count held meanwhile: the count's
// timer stops while the user types and goes on afterwards with the seconds it had left, whose new end
// ASetCountEnd tells the worker.
bool SignInWithCountHeld(const zk::TProxySignInEvent& ASignIn, const QString& AHostPort,
                         zk::TProxyCredential& ACredential, QTimer& ARetryTimer, int32_t ASecondsLeft,
                         const std::function<void(std::optional<std::chrono::steady_clock::time_point>)>&
                             ASetCountEnd);

} // namespace mi
