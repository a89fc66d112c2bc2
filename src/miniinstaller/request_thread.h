#pragma once
// MI.RequestThread: the worker that sends one GET whose query is a list of form fields, and sends it
// again after every transport failure (after a short pause) until a reply arrives, the user cancels
// or the owner kills it.
//
// Every HTTP status is a reply; only transport errors are failures, and so is a reply body larger than
// MaxResponseSize. A failure's message goes to the caller's text (FErrorStr) and the error callback runs
// on the window thread while the worker waits; an attempt that fails because termination was requested
// is not reported. Setters belong to the owner and are called before Start. Kill and Terminate may be
// called on the window thread at any time: both abort the request in progress and end the pause at
// once. The client of an attempt is released by the worker only. Nothing raises to the owner.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>

#include "miniinstaller/cancel_source.h"
#include "miniinstaller/common.h"
#include "zklib/classes.h"
#include "zklib/logs.h"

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
    TRequestThread& SetCancelMarqBtn(const TCancelSource* AButton);
    TRequestThread& SetErrorStr(PUnicodeString APointer);
    // Turns the list into the query text at once (see HttpParamsText).
    TRequestThread& SetHttpParams(const QStringList* AStrList);
    // The pause after a failed attempt, in ms (tests shorten it).
    TRequestThread& SetRetryPause(int AMilliseconds);

    // Marks the thread killed and requests termination, which aborts the request in progress. The
    // aborted attempt is not reported. Safe on any thread.
    void Kill();
    int RetryPause() const { return FRetryPause; }

    // The reply of the successful attempt; read after the body has ended.
    const QString& Response() const { return FResponse; }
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
    // Waits AMilliseconds, ending early when termination is requested.
    void Pause(int AMilliseconds);

    std::unique_ptr<zk::THTTPClient> FHttpRequest;
    QString FUrl;
    QString FHttpParams;
    QString FResponse;
    const TCancelSource* FCancelMarqBtn = nullptr;
    PUnicodeString FErrorStr = nullptr;
    QString FExceptionClass;
    TNotifyEvent FOnErrorCallback;
    std::atomic<bool> FIsKilled{false};

    int FRetryPause = DefaultRetryPauseMs;
    // Guards FHttpRequest against Kill and Terminate on another thread.
    std::mutex FLock;
    std::mutex FPauseLock;
    std::condition_variable FPauseWake;
};

} // namespace mi
