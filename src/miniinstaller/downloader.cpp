#include "miniinstaller/downloader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace mi {

TDownloader::TDownloader(const QString& AUrl, const QString& AFileName, int ARetryInterval, int ARetryPause)
    : FUrl(AUrl), FFileName(AFileName), FRetryTimer(std::make_unique<QTimer>()), FRetryBackoff(ARetryPause) {
    FRetryTimer->setInterval(ARetryInterval);
    // A coarse timer may come 5 % late at each tick, which adds up to 1.5 s over the count: the
    // backoff fits its 10 attempts into 31 s with half a second to spare.
    FRetryTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FRetryTimer.get(), &QTimer::timeout, FRetryTimer.get(), [this] { RetryTimerTick(); });
}

TDownloader::~TDownloader() {
    // The wait loop runs arbitrary event handlers, and one of them could delete this object while
    // the loop still uses its members.
    if (FInWait)
        FatalReentrance("TDownloader destroyed inside its own StartDownload");
    FRetryTimer->stop();
    // The worker first: waiting for it runs its last calls to this object, which use the timer.
    if (FDownloadThread && !FDownloadThread->IsKilled())
        FDownloadThread->Kill(false);
    FDownloadThread.reset();
    FRetryTimer.reset();
}

TDownloader& TDownloader::SetRetryTimeout(int32_t ARetryTimeout) {
    // Zero or a negative value counts as 1, so at least one tick passes before the download is
    // given up.
    FRetryCount = ARetryTimeout > 0 ? ARetryTimeout : 1;
    return *this;
}

TDownloader& TDownloader::SetProgressCallback(TOnProgressEvent ACallback) {
    FProgressCallback = std::move(ACallback);
    return *this;
}

TDownloader& TDownloader::SetCancelBtn(const TCancelSource* AButton) {
    FCancelBtn = AButton;
    return *this;
}

TDownloader& TDownloader::SetCancelMarqBtn(const TCancelSource* AButton) {
    FCancelMarqBtn = AButton;
    return *this;
}

TDownloader& TDownloader::SetErrorStr(PUnicodeString APointer) {
    FErrorStr = APointer;
    return *this;
}

TDownloader& TDownloader::SetRetryBackoff(const zk::TRetryBackoff& ABackoff) {
    FRetryBackoff = ABackoff;
    return *this;
}

TDownloader& TDownloader::SetTickCountFunc(TTickCountFunc AFunc) {
    FTickCount = std::move(AFunc);
    return *this;
}

TDownloader& TDownloader::SetProxySignIn(zk::TProxySignInEvent AEvent) {
    FProxySignIn = std::move(AEvent);
    return *this;
}

TDownloader& TDownloader::SetRedirectCheck(TRedirectCheck ACheck) {
    FRedirectCheck = std::move(ACheck);
    return *this;
}

bool TDownloader::IsRetryTimerActive() const {
    return FRetryTimer && FRetryTimer->isActive();
}

int TDownloader::RetryInterval() const {
    return FRetryTimer->interval();
}

void TDownloader::StartDownload() {
    if (FInWait)
        FatalReentrance("TDownloader started again inside its own StartDownload");
    FDownloadThread.reset();

    FDownloadThread = std::make_unique<TDownloadThread>(FUrl, FFileName);
    FDownloadThread->SetOnErrorCallback([this](TObject* Sender) { HandleThreadError(Sender); })
        .SetOnResumeCallback([this](TObject* Sender) { HandleThreadResume(Sender); })
        .SetProgressCallback([this](TObject* Sender, int64_t TotalSize, int64_t Readed) {
            HandleThreadProgress(Sender, TotalSize, Readed);
        })
        .SetCancelBtn(FCancelBtn)
        .SetCancelMarqBtn(FCancelMarqBtn)
        .SetErrorStr(FErrorStr)
        .SetRetryBackoff(FRetryBackoff)
        .SetTickCountFunc(FTickCount)
        .SetOnProxySignIn([this](const QString& AHostPort, zk::TProxyCredential& ACredential) {
            return SignInWithCountHeld(FProxySignIn, AHostPort, ACredential, *FRetryTimer,
                                       FRetryCount - FRetryIndex, [this](auto AEnd) {
                                           if (FDownloadThread)
                                               FDownloadThread->SetCountEnd(AEnd);
                                       });
        })
        .SetRedirectCheck(FRedirectCheck);
    if (!StartWorker(*FDownloadThread, FErrorStr)) {
        FDownloadThread.reset();
        return;
    }

    FInWait = true;
    TDownloadThread* thread = FDownloadThread.get();
    // The cancel sources and the termination flag are set by window events, so they are looked at after
    // each one: the worker is stopped at once instead of at its next progress report or attempt.
    while (!zk::TThread::HIsTerminated(thread) && thread->IsWorking()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (IsApplicationTerminated())
            StopDownload();
        else if (IsCancelled(FCancelBtn) || IsCancelled(FCancelMarqBtn))
            thread->Kill(false);
    }
    // The worker winds down its aborted attempt; the window stays responsive meanwhile.
    while (thread->IsWorking())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    FInWait = false;

    FProxySignInRefused = thread->ProxySignInRefused();
    FDownloadThread.reset();
}

void TDownloader::StopDownload() {
    FRetryTimer->stop();
    if (FDownloadThread)
        FDownloadThread->Kill(true);
}

void TDownloader::HandleThreadError(TObject* /*Sender*/) {
    // A running count is left running.
    if (FRetryTimer->isActive())
        return;
    FRetryTimer->start();
    if (FDownloadThread)
        FDownloadThread->SetCountEnd(CountEndFromNow(FRetryCount - FRetryIndex, FRetryTimer->interval()));
}

void TDownloader::HandleThreadResume(TObject* /*Sender*/) {
    FRetryIndex = 0;
    if (FRetryTimer->isActive())
        FRetryTimer->stop();
    // The next failure starts a new count, with its own end.
    if (FDownloadThread)
        FDownloadThread->SetCountEnd(std::nullopt);
}

// Passes this object as the sender, so the receiver sees the downloader and not its worker.
void TDownloader::HandleThreadProgress(TObject* /*Sender*/, int64_t TotalSize, int64_t Readed) {
    if (FProgressCallback)
        FProgressCallback(this, TotalSize, Readed);
}

void TDownloader::RetryTimerTick() {
    if (FProgressCallback)
        FProgressCallback(this, -1, -1);
    // With FRetryCount 3, ticks 1 to 3 only report; the fourth reports too, then makes the index 4
    // and kills the worker.
    ++FRetryIndex;
    if (FRetryIndex > FRetryCount) {
        FRetryTimer->stop();
        if (FDownloadThread)
            FDownloadThread->Kill(false);
    }
}

} // namespace mi
