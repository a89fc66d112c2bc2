#pragma once
// MI.RequestThread: the worker that sends one GET whose query is a list of form fields, and sends it
// again after every transport failure until a reply arrives, the user cancels or the owner kills it.
//
// Retried: every failed attempt (no reply), after a pause that grows with the failures in a row
// (zk::TRetryBackoff: 0.5-1 s, 1-2 s, 2-4 s, then 4-8 s each time, drawn at random within those
// bounds): at most 10 attempts in the owner's 30-second count, and a server that is back is reached
// within 8 s. A pause that would outlast the count (its end told by the owner) ends 0.5 to 1 s before
// the end instead, for one last attempt while fewer than 10 were made: a server that is back by then
// is still reached within the count.
//
// Every HTTP status but 407 is a reply (see SetOnProxySignIn); only transport errors are failures, and so is a reply body larger than
// MaxResponseSize. A failure's message goes to the caller's text (FErrorStr) and the error callback runs
// on the window thread while the worker waits; an attempt that fails because termination was requested
// is not reported. Setters belong to the owner and are called before Start. Kill and Terminate may be
// called on the window thread at any time: both abort the request in progress and end the pause at
// once (it waits on a condition variable). The client of an attempt is released by the worker only. Nothing
// raises to the owner.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <QStringList>

#include "miniinstaller/cancel_source.h"
#include "miniinstaller/common.h"
#include "zklib/classes.h"
#include "zklib/logs.h"
#include "zklib/proxy_credentials.h"
#include "zklib/retry_backoff.h"

namespace zk {
class THTTPClient;
}

namespace mi {

// The query text of a field list: every line followed by CR LF, blanks (codes <= 32) stripped from
// both ends, and with two lines or more every CR LF replaced by "&". No list gives empty text. Names
// and values are not encoded.
QString HttpParamsText(const QStringList* AStrList);

class TRequestThread : public zk::TThread, public TObject, public zk::TLogHelpers<TRequestThread> {
public:
    // The largest reply body accepted: the download-link reply is a line of text.
    static constexpr qsizetype MaxResponseSize = 1 << 20;

    // Created suspended.
    explicit TRequestThread(const QString& AUrl);
    // Sends the class of the latest failure to the tracker when the thread was not killed, after the
    // body has ended (termination is requested and the body waited for, serving synchronised calls).
    ~TRequestThread() override;

    TRequestThread& SetOnErrorCallback(TNotifyEvent AOnErrorCallback);
    // The proxy sign-in, run on the window thread while the worker waits, when the proxy answers 407.
    // Given credentials send the request again at once; a cancel or the third refusal in a row ends
    // the worker without a reply (ProxySignInRefused). Without one, a 407 ends it the same way.
    TRequestThread& SetOnProxySignIn(zk::TProxySignInEvent AEvent);
    TRequestThread& SetCancelMarqBtn(const TCancelSource* AButton);
    TRequestThread& SetErrorStr(PUnicodeString APointer);
    // Turns the list into the query text at once (see HttpParamsText).
    TRequestThread& SetHttpParams(const QStringList* AStrList);
    // The unit of the pauses after failed attempts, in ms (tests shorten it): the first pause is 1 to 2
    // units.
    TRequestThread& SetRetryPause(int AMilliseconds);
    // The whole schedule, its uniform source included (tests inject one).
    TRequestThread& SetRetryBackoff(const zk::TRetryBackoff& ABackoff);
    // When the owner's count ends (none while no count runs): a pause that would leave the next attempt
    // less than one unit before the end ends earlier (zk::TRetryBackoff). Safe on any thread, also while
    // the worker runs (the owner sets it when its count starts).
    void SetCountEnd(std::optional<std::chrono::steady_clock::time_point> AAt) { FCountEnd.Set(AAt); }

    // Marks the thread killed and requests termination, which aborts the request in progress. The
    // aborted attempt is not reported. Safe on any thread.
    void Kill();
    int RetryPause() const { return static_cast<int>(FBackoff.UnitMs()); }

    // The reply of the successful attempt; read after the body has ended.
    const QString& Response() const { return FResponse; }
    // The proxy ("host:port") that refused the sign-in, which ended the worker; read after the body.
    const QString& ProxySignInRefused() const { return FProxySignIn.Refused(); }
    bool IsKilled() const { return FIsKilled.load(); }
    const QString& HttpParams() const { return FHttpParams; }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void CheckCancel();
    void HandleReceiveData();
    void ReportError(const std::exception& E);
    // Collects the reply body; raises once it grows past MaxResponseSize.
    static void AppendCapped(QByteArray& ABuffer, const char* AData, size_t ASize);
    void ReleaseClient();
    // Waits the backoff's next pause, ending early when termination is requested.
    void PauseBeforeRetry();

    std::unique_ptr<zk::THTTPClient> FHttpRequest;
    QString FUrl;
    QString FHttpParams;
    QString FResponse;
    const TCancelSource* FCancelMarqBtn = nullptr;
    PUnicodeString FErrorStr = nullptr;
    QString FExceptionClass;
    TNotifyEvent FOnErrorCallback;
    zk::TProxySignInEvent FOnProxySignIn;
    zk::TProxySignIn FProxySignIn; // worker only
    std::atomic<bool> FIsKilled{false};

    zk::TRetryBackoff FBackoff{DefaultRetryPauseMs};
    zk::TSharedDeadline FCountEnd;
    // Guards FHttpRequest against Kill and Terminate on another thread.
    std::mutex FLock;
    std::mutex FPauseLock;
    std::condition_variable FPauseWake;
};

} // namespace mi
