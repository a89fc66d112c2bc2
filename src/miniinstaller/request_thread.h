#pragma once
// MI.RequestThread: the worker that sends one GET whose query is a list of form fields, and sends it
// again after every transport failure (after a short pause) until a reply arrives, the user cancels
// or the owner kills it.
//
// Every HTTP status is a reply; only transport errors are failures. A failure's message goes to the
// caller's text (FErrorStr) and the error callback runs on the window thread while the worker waits.
// Setters belong to the owner and are called before Start. Kill may be called on the window thread at
// any time; the client of an attempt is released by the worker only. Nothing raises to the owner.
//
// Also here: the shared callback types of the request and download pairs, and the seam through which
// workers report error classes to the analytics tracker.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>
#include <QStringList>

#include "miniinstaller/cancel_source.h"
#include "zklib/classes.h"
#include "zklib/logs.h"

namespace zk {
class THTTPClient;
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
// Setting and calling are thread-safe.
using TSendExceptionProc = void (*)(const QString& AClassName);
void SetSendExceptionProc(TSendExceptionProc AProc);
void SendAnalyticsException(const QString& AClassName);

// ---- Application termination ----------------------------------------------------------------------------
// Set on the window thread when the application has been asked to terminate (the window's close); the
// requester's wait loop ends then. Thread-safe.
void SetApplicationTerminated(bool AValue = true);
bool IsApplicationTerminated();

// The pause between a failed attempt and the next one: retrying at once would spin a core and flood
// the server and the window thread.
constexpr int DefaultRetryPauseMs = 250;

// The query text of a field list: every line followed by CR LF, blanks (codes <= 32) stripped from
// both ends, and with two lines or more every CR LF replaced by "&". No list gives empty text. Names
// and values are not encoded.
QString HttpParamsText(const QStringList* AStrList);

class TRequestThread : public zk::TThread, public TObject, public zk::TLogHelpers<TRequestThread> {
public:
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

    // Marks the thread killed, requests termination and aborts the request in progress. The aborted
    // attempt is not reported. Safe on any thread.
    void Kill();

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
    // Guards FHttpRequest against Kill on another thread.
    std::mutex FLock;
    std::mutex FPauseLock;
    std::condition_variable FPauseWake;
};

} // namespace mi
