#include "miniinstaller/requester.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace mi {

TRequester::TRequester(const QString& AUrl, int ARetryInterval, int ARetryPause)
    : FUrl(AUrl), FRetryTimer(std::make_unique<QTimer>()), FRetryBackoff(ARetryPause) {
    FRetryTimer->setInterval(ARetryInterval);
    // A coarse timer may come 5 % late at each tick, which adds up to 1.5 s over the count: the
    // backoff fits its 10 attempts into 31 s with half a second to spare.
    FRetryTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(FRetryTimer.get(), &QTimer::timeout, FRetryTimer.get(), [this] { RetryTimerTick(); });
}

TRequester::~TRequester() {
    if (FInWait)
        FatalReentrance("TRequester destroyed inside its own StartRequest");
    FRetryTimer->stop();
    // The worker first: waiting for it runs its last calls to this object, which use the timer.
    FRequestThread.reset();
    FRetryTimer.reset();
}

TRequester& TRequester::SetRetryTimeout(int32_t ARetryTimeout) {
    FRetryCount = ARetryTimeout > 0 ? ARetryTimeout : 1;
    return *this;
}

TRequester& TRequester::SetProgressCallback(TOnProgressEvent ACallback) {
    FProgressCallback = std::move(ACallback);
    return *this;
}

TRequester& TRequester::SetCancelMarqBtn(const TCancelSource* AButton) {
    FCancelMarqBtn = AButton;
    return *this;
}

TRequester& TRequester::SetErrorStr(PUnicodeString APointer) {
    FErrorStr = APointer;
    return *this;
}

TRequester& TRequester::SetRetryBackoff(const zk::TRetryBackoff& ABackoff) {
    FRetryBackoff = ABackoff;
    return *this;
}

TRequester& TRequester::SetProxySignIn(zk::TProxySignInEvent AEvent) {
    FProxySignIn = std::move(AEvent);
    return *this;
}

TRequester& TRequester::SetHttpParams(const QStringList* AStrList) {
    FParamsList = AStrList;
    return *this;
}

bool TRequester::IsRetryTimerActive() const {
    return FRetryTimer->isActive();
}

int TRequester::RetryInterval() const {
    return FRetryTimer->interval();
}

QString TRequester::StartRequest() {
    if (FInWait)
        FatalReentrance("TRequester started again inside its own StartRequest");
    QString result;
    FRequestThread.reset();

    FRequestThread = std::make_unique<TRequestThread>(FUrl);
    FRequestThread->OnTerminate = [this](zk::TThread* Sender) { HandleThreadTerminate(Sender); };
    FRequestThread->SetOnErrorCallback([this](TObject* Sender) { HandleThreadError(Sender); })
        .SetCancelMarqBtn(FCancelMarqBtn)
        .SetErrorStr(FErrorStr)
        .SetHttpParams(FParamsList)
        .SetRetryBackoff(FRetryBackoff)
        .SetOnProxySignIn([this](const QString& AHostPort, zk::TProxyCredential& ACredential) {
            return SignInWithCountHeld(FProxySignIn, AHostPort, ACredential, *FRetryTimer,
                                       FRetryCount - FRetryIndex, [this](auto AEnd) {
                                           if (FRequestThread)
                                               FRequestThread->SetCountEnd(AEnd);
                                       });
        });
    if (!StartWorker(*FRequestThread, FErrorStr)) {
        FRequestThread.reset();
        return result;
    }

    FInWait = true;
    TRequestThread* thread = FRequestThread.get();
    // The worker's synchronised calls and the retry timer are served by this loop; a worker that ends
    // wakes it. The cancel source is set by a window event, so it is looked at after each one.
    while (thread->IsWorking() && !IsApplicationTerminated()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (IsCancelled(FCancelMarqBtn) && !thread->Terminated())
            thread->Kill();
    }
    result = FResponse;
    // No tick may reach a window that is ending while the worker winds down.
    if (IsApplicationTerminated())
        FRetryTimer->stop();
    // After termination of the application: whatever the attempt in flight would bring comes too late.
    thread->Terminate();
    while (thread->IsWorking())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    FInWait = false;

    FRequestThread.reset();
    return result;
}

void TRequester::HandleThreadTerminate(zk::TThread* Sender) {
    if (auto* thread = dynamic_cast<TRequestThread*>(Sender)) {
        FResponse = thread->Response();
        FProxySignInRefused = thread->ProxySignInRefused();
    }
}

void TRequester::HandleThreadError(TObject* /*Sender*/) {
    // A running count is neither restarted nor prolonged by further failures.
    if (FRetryTimer->isActive())
        return;
    FRetryTimer->start();
    if (FRequestThread)
        FRequestThread->SetCountEnd(CountEndFromNow(FRetryCount - FRetryIndex, FRetryTimer->interval()));
}

void TRequester::RetryTimerTick() {
    if (FProgressCallback)
        FProgressCallback(this, -1, -1);
    ++FRetryIndex;
    if (FRetryIndex > FRetryCount) {
        FRetryTimer->stop();
        if (FRequestThread)
            FRequestThread->Kill();
    }
}

} // namespace mi
