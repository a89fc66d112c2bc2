#include "miniinstaller/requester.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace mi {

TRequester::TRequester(const QString& AUrl, int ARetryInterval, int ARetryPause)
    : FUrl(AUrl), FRetryTimer(std::make_unique<QTimer>()), FRetryPause(ARetryPause) {
    FRetryTimer->setInterval(ARetryInterval);
    QObject::connect(FRetryTimer.get(), &QTimer::timeout, FRetryTimer.get(), [this] { RetryTimerTick(); });
}

TRequester::~TRequester() {
    FRetryTimer->stop();
    FRetryTimer.reset();
    FRequestThread.reset();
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

TRequester& TRequester::SetHttpParams(const QStringList* AStrList) {
    FParamsList = AStrList;
    return *this;
}

bool TRequester::IsRetryTimerActive() const {
    return FRetryTimer->isActive();
}

QString TRequester::StartRequest() {
    QString result;
    FRequestThread.reset();

    FRequestThread = std::make_unique<TRequestThread>(FUrl);
    FRequestThread->OnTerminate = [this](zk::TThread* Sender) { HandleThreadTerminate(Sender); };
    FRequestThread->SetOnErrorCallback([this](TObject* Sender) { HandleThreadError(Sender); })
        .SetCancelMarqBtn(FCancelMarqBtn)
        .SetErrorStr(FErrorStr)
        .SetHttpParams(FParamsList)
        .SetRetryPause(FRetryPause);
    FRequestThread->Start();

    // The worker's synchronised calls and the retry timer are served by this loop; a worker that ends
    // wakes it.
    while (FRequestThread->IsWorking() && !IsApplicationTerminated())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    result = FResponse;
    FRequestThread.reset();
    return result;
}

void TRequester::HandleThreadTerminate(zk::TThread* Sender) {
    if (auto* thread = dynamic_cast<TRequestThread*>(Sender))
        FResponse = thread->Response();
}

void TRequester::HandleThreadError(TObject* /*Sender*/) {
    // A running count is neither restarted nor prolonged by further failures.
    if (!FRetryTimer->isActive())
        FRetryTimer->start();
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
