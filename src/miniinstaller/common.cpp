#include "miniinstaller/common.h"

#include <atomic>
#include <cstdlib>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <QtGlobal>

#include "zklib/classes.h"
#include "zklib/sysutils.h"

namespace mi {

namespace {

std::atomic<TSendExceptionProc> GSendExceptionProc{nullptr};
std::atomic<bool> GApplicationTerminated{false};

} // namespace

void SetSendExceptionProc(TSendExceptionProc AProc) {
    GSendExceptionProc.store(AProc);
}

void SendAnalyticsException(const QString& AClassName) {
    // The pointer is loaded once, so a change to null on another thread cannot come between the
    // test and the call.
    if (TSendExceptionProc proc = GSendExceptionProc.load())
        proc(AClassName);
}

void SetApplicationTerminated(bool AValue) {
    // Stored before the wake-up call is queued, so the woken loop already reads the new value.
    GApplicationTerminated.store(AValue);
    // An empty queued call: a wait loop blocked in the event loop wakes and reads the flag.
    if (AValue)
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection);
}

bool IsApplicationTerminated() {
    return GApplicationTerminated.load();
}

bool StartWorker(zk::TThread& AThread, PUnicodeString AErrorStr) {
    try {
        AThread.Start();
        return true;
    } catch (const std::exception& E) {
        if (AErrorStr)
            *AErrorStr = zk::ExceptionMessage(E);
        SendAnalyticsException(zk::ClassNameOf(E));
        return false;
    }
}

std::chrono::steady_clock::time_point CountEndFromNow(int32_t ACount, int AIntervalMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds((int64_t{ACount} + 1) * AIntervalMs);
}

bool SignInWithCountHeld(const zk::TProxySignInEvent& ASignIn, const QString& AHostPort,
                         zk::TProxyCredential& ACredential, QTimer& ARetryTimer, int32_t ASecondsLeft,
                         const std::function<void(std::optional<std::chrono::steady_clock::time_point>)>&
                             ASetCountEnd) {
    if (!ASignIn)
        return false;
    const bool counting = ARetryTimer.isActive();
    ARetryTimer.stop();
    ASetCountEnd(std::nullopt);
    const bool given = ASignIn(AHostPort, ACredential);
    if (counting) {
        ARetryTimer.start();
        ASetCountEnd(CountEndFromNow(ASecondsLeft, ARetryTimer.interval()));
    }
    return given;
}

void FatalReentrance(const char* AMessage) {
    qFatal("Assertion failure: %s", AMessage);
    std::abort();
}

} // namespace mi
