#pragma once
// MI.Requester: the window's controller of one form request. StartRequest runs a TRequestThread and
// returns its reply when the worker has ended, processing window events meanwhile. After the first
// failure a retry timer reports one countdown second per tick through the progress callback
// (TotalSize -1, Readed -1) and kills the worker once the time-out has run out; when it starts, it
// tells the worker when that will be, for a last attempt before it.
//
// Window thread only. The wait watches the cancel source after every window event and kills the worker
// on a cancel; it ends when the application is asked to terminate, and then stops the worker. Either
// aborts the request in flight, so StartRequest returns at once in every state. Nothing raises to the
// caller: failures (a worker that cannot be started too) reach the caller's error text. One requester
// serves one request; the field list given to SetHttpParams must live until StartRequest. Destroying
// it, or starting it again, from inside its own StartRequest is a fatal error.

#include <cstdint>
#include <memory>

#include <QString>
#include <QStringList>

#include "miniinstaller/cancel_source.h"
#include "miniinstaller/common.h"
#include "miniinstaller/request_thread.h"
#include "zklib/logs.h"
#include "zklib/retry_backoff.h"

class QTimer;

namespace mi {

class TRequester : public TObject, public zk::TLogHelpers<TRequester> {
public:
    static constexpr int DefaultRetryInterval = 1000;

    // ARetryInterval is the retry timer's interval in ms; ARetryPause the unit of the worker's pauses
    // after failed attempts (zk::TRetryBackoff). Tests shorten both.
    explicit TRequester(const QString& AUrl, int ARetryInterval = DefaultRetryInterval,
                        int ARetryPause = DefaultRetryPauseMs);
    ~TRequester() override;
    TRequester(const TRequester&) = delete;
    TRequester& operator=(const TRequester&) = delete;

    // The retry time-out in seconds (timer ticks); values below 1 give 1.
    TRequester& SetRetryTimeout(int32_t ARetryTimeout);
    TRequester& SetProgressCallback(TOnProgressEvent ACallback);
    TRequester& SetCancelMarqBtn(const TCancelSource* AButton);
    TRequester& SetErrorStr(PUnicodeString APointer);
    // The worker's pause schedule, its uniform source included (tests and benchmarks inject one).
    TRequester& SetRetryBackoff(const zk::TRetryBackoff& ABackoff);
    // Kept by reference, not copied.
    TRequester& SetHttpParams(const QStringList* AStrList);
    // The window's proxy sign-in (see TRequestThread::SetOnProxySignIn); the count waits while it runs.
    TRequester& SetProxySignIn(zk::TProxySignInEvent AEvent);

    int32_t GetRetryTimeout() const { return FRetryCount; }
    int32_t GetRetryIndex() const { return FRetryIndex; }
    bool IsRetryTimerActive() const;
    // After StartRequest: the proxy that refused the sign-in, which ended the request; empty otherwise.
    const QString& ProxySignInRefused() const { return FProxySignInRefused; }
    int RetryInterval() const;
    int RetryPause() const { return static_cast<int>(FRetryBackoff.UnitMs()); }

    // Runs the request; returns the reply body, or empty after a time-out, a cancel or when the
    // application was asked to terminate.
    QString StartRequest();

private:
    void HandleThreadTerminate(zk::TThread* Sender);
    void HandleThreadError(TObject* Sender);
    void RetryTimerTick();

    std::unique_ptr<TRequestThread> FRequestThread;
    QString FUrl;
    const QStringList* FParamsList = nullptr;
    TOnProgressEvent FProgressCallback;
    const TCancelSource* FCancelMarqBtn = nullptr;
    PUnicodeString FErrorStr = nullptr;
    int32_t FRetryCount = 1;
    int32_t FRetryIndex = 0;
    std::unique_ptr<QTimer> FRetryTimer;
    QString FResponse;
    zk::TProxySignInEvent FProxySignIn;
    QString FProxySignInRefused;
    zk::TRetryBackoff FRetryBackoff;
    bool FInWait = false;
};

} // namespace mi
