#include "miniinstaller/request_thread.h"

#include <chrono>

#include <QCoreApplication>

#include "zklib/http_client.h"
#include "zklib/sysutils.h"

namespace mi {

// The lines "a=1" and "b=2" become "a=1 CR LF b=2 CR LF", lose the last CR LF to the trimming and
// end as "a=1&b=2". Without the trimming the text would end in a stray "&".
QString HttpParamsText(const QStringList* AStrList) {
    if (!AStrList)
        return {};
    QString text;
    for (const QString& line : *AStrList)
        text += line + QStringLiteral("\r\n");
    text = zk::TrimBlank(text);
    if (AStrList->size() >= 2)
        text.replace(QStringLiteral("\r\n"), QStringLiteral("&"));
    return text;
}

// ---- TRequestThread -----------------------------------------------------------------------------------

TRequestThread::TRequestThread(const QString& AUrl) : FUrl(AUrl) {
    FProxySignIn.SetAsk([this](const QString& AHostPort, zk::TProxyCredential& ACredential) {
        bool given = false;
        if (FOnProxySignIn)
            Synchronize([&] { given = FOnProxySignIn(AHostPort, ACredential); });
        return given;
    });
}

TRequestThread::~TRequestThread() {
    // The body may still run (the owner's wait can end early); it owns FExceptionClass until it ends.
    TerminateAndWaitFor();
    // Mere termination does not set FIsKilled, so a failure still recorded after it is sent; a
    // successful attempt has cleared the class.
    if (!FIsKilled.load() && !FExceptionClass.isEmpty())
        SendAnalyticsException(FExceptionClass);
}

TRequestThread& TRequestThread::SetOnErrorCallback(TNotifyEvent AOnErrorCallback) {
    FOnErrorCallback = std::move(AOnErrorCallback);
    return *this;
}

TRequestThread& TRequestThread::SetOnProxySignIn(zk::TProxySignInEvent AEvent) {
    FOnProxySignIn = std::move(AEvent);
    return *this;
}

TRequestThread& TRequestThread::SetCancelMarqBtn(const TCancelSource* AButton) {
    FCancelMarqBtn = AButton;
    return *this;
}

TRequestThread& TRequestThread::SetErrorStr(PUnicodeString APointer) {
    FErrorStr = APointer;
    return *this;
}

TRequestThread& TRequestThread::SetHttpParams(const QStringList* AStrList) {
    FHttpParams = HttpParamsText(AStrList);
    return *this;
}

TRequestThread& TRequestThread::SetRetryPause(int AMilliseconds) {
    FBackoff.SetUnitMs(AMilliseconds);
    return *this;
}

TRequestThread& TRequestThread::SetRetryBackoff(const zk::TRetryBackoff& ABackoff) {
    FBackoff = ABackoff;
    return *this;
}

void TRequestThread::Kill() {
    FIsKilled.store(true);
    Terminate();
}

// Taking FPauseLock for a moment closes a gap: a worker that has just found Terminated() false in
// Pause is really waiting before the wake-up is sent. Without it the notification could be lost
// and the pause would run its full length.
void TRequestThread::TerminatedSet() {
    { std::lock_guard lock(FPauseLock); }
    FPauseWake.notify_all();
    // A reply that arrives after termination was requested comes too late: do not wait for it.
    std::lock_guard lock(FLock);
    if (FHttpRequest)
        FHttpRequest->Abort();
}

void TRequestThread::CheckCancel() {
    if (Terminated())
        return;
    if (!IsCancelled(FCancelMarqBtn))
        return;
    try {
        Kill();
    } catch (const std::exception& E) {
        SendAnalyticsException(zk::ClassNameOf(E));
    }
}

void TRequestThread::HandleReceiveData() {
    CheckCancel();
}

// Text and class are stored before the callback, so the window thread sees the failure it is told
// about.
void TRequestThread::ReportError(const std::exception& E) {
    if (FErrorStr)
        *FErrorStr = zk::ExceptionMessage(E);
    FExceptionClass = zk::ClassNameOf(E);
    if (FOnErrorCallback)
        Synchronize([this] { FOnErrorCallback(this); });
}

void TRequestThread::AppendCapped(QByteArray& ABuffer, const char* AData, size_t ASize) {
    if (ASize > static_cast<size_t>(MaxResponseSize - ABuffer.size()))
        throw zk::ENetHTTPClientException(
            QCoreApplication::translate("TRequestThread", "The server's reply is larger than 1 MiB"));
    ABuffer.append(AData, static_cast<qsizetype>(ASize));
}

void TRequestThread::ReleaseClient() {
    std::unique_ptr<zk::THTTPClient> client;
    {
        // Only the swap is done under the lock. Abort therefore never meets a client being
        // destroyed, and the destruction itself does not hold up a thread calling Kill.
        std::lock_guard lock(FLock);
        client.swap(FHttpRequest);
    }
}

void TRequestThread::PauseBeforeRetry() {
    // A stopped worker draws no pause: the draws count the retries.
    if (Terminated())
        return;
    const int64_t pause = FBackoff.NextPause(FCountEnd.MsFromNow());
    if (pause <= 0)
        return;
    std::unique_lock lock(FPauseLock);
    FPauseWake.wait_for(lock, std::chrono::milliseconds(pause), [this] { return Terminated(); });
}

void TRequestThread::Execute() {
    const QString url = FHttpParams.isEmpty() ? FUrl : FUrl + QLatin1Char('?') + FHttpParams;
    while (!Terminated()) {
        CheckCancel();
        if (Terminated())
            break;
        ReleaseClient();

        zk::THTTPClient* client = nullptr;
        {
            auto created = std::make_unique<zk::THTTPClient>();
            created->SetReceiveDataEvent([this](int64_t, int64_t, bool&) { HandleReceiveData(); });
            std::lock_guard lock(FLock);
            // A Kill that came first must not be followed by a new transfer.
            if (Terminated())
                break;
            FHttpRequest = std::move(created);
            client = FHttpRequest.get();
        }

        QByteArray buffer;
        try {
            try {
                client->Get(
                    url, [&buffer](const char* AData, size_t ASize) { AppendCapped(buffer, AData, ASize); });
            } catch (const zk::ENetHTTPProxyAuthRequired& E) {
                // A proxy that wants credentials is no failure to retry: the user is asked at once.
                if (!E.ProxyHostPort().isEmpty() && !FIsKilled.load() && !Terminated()) {
                    ReleaseClient();
                    if (FProxySignIn.Answer(E.ProxyHostPort()))
                        continue;
                    return;
                }
                if (!FIsKilled.load() && !Terminated())
                    ReportError(E);
                ReleaseClient();
                PauseBeforeRetry();
                continue;
            } catch (const std::exception& E) {
                if (!FIsKilled.load() && !Terminated())
                    ReportError(E);
                ReleaseClient();
                PauseBeforeRetry();
                continue;
            }
            if (FErrorStr)
                FErrorStr->clear();
            FExceptionClass.clear();
            FResponse = QString::fromLocal8Bit(buffer);
            ReleaseClient();
            return;
        } catch (const std::exception& E) {
            // The report itself failed: report that, even for a killed thread.
            try {
                ReportError(E);
            } catch (const std::exception& E2) {
                ExceptionLog(E2, QStringLiteral("Execute"));
            }
        }
        ReleaseClient();
        PauseBeforeRetry();
    }
}

} // namespace mi
