#pragma once
// MI.Downloader: the window's controller of one download. StartDownload runs a TDownloadThread and
// returns when the worker has ended, processing window events meanwhile. After a failure a retry timer
// reports one countdown second per tick through the progress callback (TotalSize -1, Readed -1) and
// kills the worker once the time-out has run out; data arriving again stops the count and resets it.
// Each count that starts tells the worker when it will end, for a last attempt before it.
// StopDownload kills the worker and deletes the partial file.
//
// Window thread only. The wait watches the cancel sources and the application's termination after
// every window event: a cancel kills the worker (the partial file stays), termination stops the
// download as StopDownload does; either aborts the transfer in flight, so StartDownload returns at
// once in every state. Nothing raises to the caller: failures (a worker that cannot be started too)
// reach the caller's error text, the result is the target file. One downloader serves one download;
// destroying it, or starting it again, from inside its own StartDownload is a fatal error.

#include <cstdint>
#include <memory>

#include <QString>

#include "miniinstaller/cancel_source.h"
#include "miniinstaller/common.h"
#include "miniinstaller/download_thread.h"
#include "zklib/logs.h"
#include "zklib/retry_backoff.h"

class QTimer;

namespace mi {

class TDownloader : public TObject, public zk::TLogHelpers<TDownloader> {
public:
    static constexpr int DefaultRetryInterval = 1000;

    // ARetryInterval is the retry timer's interval in ms; ARetryPause the unit of the worker's pauses
    // after failed attempts (zk::TRetryBackoff). Tests shorten both.
    TDownloader(const QString& AUrl, const QString& AFileName, int ARetryInterval = DefaultRetryInterval,
                int ARetryPause = DefaultRetryPauseMs);
    // Stops the timer; a worker still present and not killed is killed, leaving its file.
    ~TDownloader() override;
    TDownloader(const TDownloader&) = delete;
    TDownloader& operator=(const TDownloader&) = delete;

    // The retry time-out in seconds (timer ticks); values below 1 give 1.
    TDownloader& SetRetryTimeout(int32_t ARetryTimeout);
    TDownloader& SetProgressCallback(TOnProgressEvent ACallback);
    TDownloader& SetCancelBtn(const TCancelSource* AButton);
    TDownloader& SetCancelMarqBtn(const TCancelSource* AButton);
    TDownloader& SetErrorStr(PUnicodeString APointer);
    // The worker's pause schedule, its uniform source included (tests and benchmarks inject one).
    TDownloader& SetRetryBackoff(const zk::TRetryBackoff& ABackoff);
    // The clock of the worker's one-report-per-second limit (tests use a fake one).
    TDownloader& SetTickCountFunc(TTickCountFunc AFunc);
    // The window's proxy sign-in (see TDownloadThread::SetOnProxySignIn); the count waits while it runs.
    TDownloader& SetProxySignIn(zk::TProxySignInEvent AEvent);
    // The worker's redirect check (TDownloadThread::SetRedirectCheck).
    TDownloader& SetRedirectCheck(TRedirectCheck ACheck);

    int32_t GetRetryTimeout() const { return FRetryCount; }
    int32_t GetRetryIndex() const { return FRetryIndex; }
    bool IsRetryTimerActive() const;
    // After StartDownload: the proxy that refused the sign-in, which ended the download; empty otherwise.
    const QString& ProxySignInRefused() const { return FProxySignInRefused; }
    int RetryInterval() const;
    int RetryPause() const { return static_cast<int>(FRetryBackoff.UnitMs()); }

    // Runs the download; returns when the worker's body has ended.
    void StartDownload();
    // Stops the timer and the worker, and deletes the target file. The window calls it when it closes
    // during a download.
    void StopDownload();

private:
    void HandleThreadError(TObject* Sender);
    void HandleThreadResume(TObject* Sender);
    void HandleThreadProgress(TObject* Sender, int64_t TotalSize, int64_t Readed);
    void RetryTimerTick();

    std::unique_ptr<TDownloadThread> FDownloadThread;
    QString FUrl;
    QString FFileName;
    TOnProgressEvent FProgressCallback;
    const TCancelSource* FCancelBtn = nullptr;
    const TCancelSource* FCancelMarqBtn = nullptr;
    PUnicodeString FErrorStr = nullptr;
    int32_t FRetryCount = 1;
    int32_t FRetryIndex = 0;
    std::unique_ptr<QTimer> FRetryTimer;
    zk::TRetryBackoff FRetryBackoff;
    TTickCountFunc FTickCount;
    zk::TProxySignInEvent FProxySignIn;
    QString FProxySignInRefused;
    TRedirectCheck FRedirectCheck;
    bool FInWait = false;
};

} // namespace mi
