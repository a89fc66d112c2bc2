/*
 * Turns ad-server replies into a list of ads that the window steps through. The cache starts
 * workers; each one requests a snippet, cuts the addresses out by plain text search, downloads and
 * decodes the picture, and keeps the result until its end-of-body handler moves it into the list
 * on the window thread. The worker's lock covers only the HTTP client pointer, which another
 * thread may need in order to abort. Shutting down depends on those same handlers, because they
 * are what empties the worker list.
 */
#include "miniinstaller/adds_downloader.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QDateTime>

#include "zklib/http_client.h"
#include "zklib/net.h"

namespace mi {

namespace {

std::mutex GPictureDecoderLock;
TAddPictureDecoder GPictureDecoder;

} // namespace

void SetAddPictureDecoder(TAddPictureDecoder ADecoder) {
    const std::lock_guard lock(GPictureDecoderLock);
    GPictureDecoder = std::move(ADecoder);
}

TAddPictureDecoder AddPictureDecoder() {
    // The caller gets a copy made under the lock, so a slow decode never holds the lock and a
    // later replacement cannot disturb a decode in progress.
    const std::lock_guard lock(GPictureDecoderLock);
    return GPictureDecoder;
}

namespace {

// Raised by the body sink when a reply grows past its bound; ends the transfer at once.
class EReplyTooLarge : public zk::Exception {
    using zk::Exception::Exception;
};

const QByteArray Utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

QString DecodeReply(const QByteArray& AData) {
    return QString::fromUtf8(AData.startsWith(Utf8Bom) ? AData.mid(Utf8Bom.size()) : AData);
}

TAddsDownloader* GAdsCache = nullptr;

} // namespace

QString ExtractBetween(const QString& AText, const QString& AStart, const QString& AEnd) {
    const qsizetype start = AText.indexOf(AStart);
    if (start < 0)
        return {};
    const qsizetype valueStart = start + AStart.size();
    // Nothing follows the start marker, so there is no value to look for.
    if (valueStart + 1 > AText.size())
        return {};
    // For the text a='xy' with markers =' and ', start is 1, valueStart is 3, the search begins at
    // 4 and finds 5, which gives the two characters xy.
    const qsizetype end = AText.indexOf(AEnd, valueStart + 1);
    if (end < 0)
        return {};
    return AText.mid(valueStart, end - valueStart);
}

TAddReply ParseAddReply(const QByteArray& AData) {
    const QString reply = DecodeReply(AData);
    TAddReply result;
    result.Url = ExtractBetween(reply, QStringLiteral("<a href='"), QStringLiteral("'"));
    result.PictureUrl = ExtractBetween(reply, QStringLiteral("<img src='"), QStringLiteral("'"));
    // The second image is looked for only past the first one's address; searching the whole reply
    // again would return the first picture.
    const QString rest = result.PictureUrl.isEmpty()
                             ? reply
                             : reply.mid(reply.indexOf(result.PictureUrl) + result.PictureUrl.size());
    result.ViewDummyImgUrl = ExtractBetween(rest, QStringLiteral("<img src='"), QStringLiteral("'"))
                                 .remove(QStringLiteral("amp;"));
    return result;
}

// ---- TAddList -----------------------------------------------------------------------------------------

TAdd* TAddList::Items(int32_t AIndex) const {
    if (AIndex < 0 || AIndex >= Count())
        throw zk::EListError(zk::SafeFormat(QStringLiteral("List index out of bounds (%d)"), {AIndex}));
    return FItems[static_cast<size_t>(AIndex)].get();
}

void TAddList::Add(std::unique_ptr<TAdd> AAdd) {
    FItems.push_back(std::move(AAdd));
}

void TAddList::Delete(int32_t AIndex) {
    // Called only for its range check, which raises before erase can be given an invalid iterator.
    Items(AIndex);
    FItems.erase(FItems.begin() + AIndex);
}

// ---- TAddsDownloader ----------------------------------------------------------------------------------

TAddsDownloader::~TAddsDownloader() {
    Shutdown();
}

void TAddsDownloader::DownloadAndCacheAds(const QString& ADownloadUrl, int32_t AAdsCount) {
    for (int32_t i = 0; i < AAdsCount; ++i) {
        auto* worker = new TAddDownloadThread(ADownloadUrl);
        worker->FreeOnTerminate = true;
        worker->FOwner = this;
        worker->OnTerminate = [](zk::TThread* ASender) {
            // A cache that shut down without waiting for this worker has cut it loose.
            if (auto* owner = static_cast<TAddDownloadThread*>(ASender)->FOwner)
                owner->HandleAdThreadTerminate(ASender);
        };
        // Listed before it starts, so it is the last entry if Start raises and pop_back removes
        // exactly this worker.
        FWorkers.push_back(worker);
        try {
            worker->Start();
        } catch (const std::exception& E) {
            FWorkers.pop_back();
            delete worker;
            ExceptionLog(E, QStringLiteral("DownloadAndCacheAds"));
        }
    }
}

bool TAddsDownloader::GetNextAdd(TAdd*& AAdd) {
    AAdd = nullptr;
    // Running out leaves the index where it is, so an ad that arrives later is returned by the
    // next call.
    if (FCurrentAddId < 0 || FCurrentAddId >= FAdds.Count())
        return false;
    AAdd = FAdds.Items(FCurrentAddId);
    ++FCurrentAddId;
    return true;
}

void TAddsDownloader::HandleAdThreadTerminate(zk::TThread* ASender) {
    auto* worker = dynamic_cast<TAddDownloadThread*>(ASender);
    if (!worker)
        zk::RaiseAssertion(QStringLiteral("Assertion failure"), QStringLiteral("uAddsDownloader"), 106);
    // Done even when the worker brings no ad, since Shutdown waits for the list to become empty.
    Forget(worker);
    if (worker->Add())
        FAdds.Add(worker->ReleaseAdd());
}

void TAddsDownloader::Forget(TAddDownloadThread* AWorker) {
    AWorker->FOwner = nullptr;
    FWorkers.erase(std::remove(FWorkers.begin(), FWorkers.end(), AWorker), FWorkers.end());
}

bool TAddsDownloader::Shutdown() {
    if (FWorkers.empty())
        return true;
    // Listed workers have not run their end-of-body handler yet, which needs this thread: they are alive.
    for (TAddDownloadThread* worker : FWorkers)
        worker->Terminate();
    // All workers have been told to end before the wait begins, so they share this one deadline; a
    // steady clock keeps it unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FShutdownTimeoutMs);
    // The handlers that shorten the list run inside CheckSynchronize on this thread; merely
    // sleeping here would always end in the time-out.
    while (!FWorkers.empty() && std::chrono::steady_clock::now() < deadline)
        zk::CheckSynchronize(100);
    if (FWorkers.empty())
        return true;
    HLog(QStringLiteral("%1 ad workers did not end in time").arg(FWorkers.size()),
         QStringLiteral("Shutdown"));
    // The OnTerminate handler tests this pointer, so a late worker skips the cache, which may be
    // gone by then.
    for (TAddDownloadThread* worker : FWorkers)
        worker->FOwner = nullptr;
    FWorkers.clear();
    return false;
}

// ---- TAddDownloadThread -------------------------------------------------------------------------------

TAddDownloadThread::TAddDownloadThread(const QString& ADownloadUrl)
    : FDownloadUrl(ADownloadUrl), FStamp(LocalTimeStamp()) {}

TAddDownloadThread::~TAddDownloadThread() {
    // The thread must have ended before this class's members are destroyed, because Execute still
    // uses the lock, the client and the ad.
    TerminateAndWaitFor();
}

int64_t TAddDownloadThread::LocalTimeStamp() {
    const QDateTime now = QDateTime::currentDateTime();
    // Only the label changes, not the reading: noon in a zone two hours ahead of UTC gives a value
    // 7200 greater than the true count.
    return QDateTime(now.date(), now.time(), Qt::UTC).toSecsSinceEpoch();
}

void TAddDownloadThread::TerminatedSet() {
    // Keeps Execute from taking the client away while Abort runs on it; the pointer is null before
    // the transfer stage and after it.
    std::lock_guard lock(FLock);
    if (FHttpRequest)
        FHttpRequest->Abort();
}

// Uses the client without taking FLock: only the worker itself replaces the pointer, and holding
// the lock through a transfer would block the abort.
bool TAddDownloadThread::Fetch(const QString& AUrl, QByteArray& AData, int64_t AMaxSize) {
    try {
        const zk::THTTPResponse response =
            FHttpRequest->Get(AUrl, [&AData, AMaxSize](const char* ABlock, size_t ASize) {
                // Tested before the append, so the buffer never passes the bound; with a limit of
                // 1000 and 900 bytes held, a block of 100 is accepted and one of 101 raises.
                if (AData.size() + static_cast<int64_t>(ASize) > AMaxSize)
                    throw EReplyTooLarge(QStringLiteral("The reply is larger than %1 bytes").arg(AMaxSize));
                AData.append(ABlock, static_cast<qsizetype>(ASize));
            });
        if (zk::IsSuccessStatusCode(response.StatusCode()))
            return true;
        zk::Log::e(response.StatusText());
    } catch (const EReplyTooLarge& E) {
        AData.clear();
        zk::Log::e(E.Message());
    } catch (const std::exception& E) {
        zk::Log::e(zk::ExceptionMessage(E));
    }
    return false;
}

void TAddDownloadThread::TakeReply(const TAddReply& AReply) {
    FAdd->SetUrl(AReply.Url);
    FAdd->SetViewDummyImgUrl(AReply.ViewDummyImgUrl);

    // A failed picture download leaves an error page or a cut file in the data: no ad either way.
    if (!AReply.PictureUrl.isEmpty() && !Fetch(AReply.PictureUrl, FAdd->FPictureData, MaxPictureSize))
        FAdd->FPictureData.clear();
    // Decoded here, once: a picture that costs too much to decode is no ad, and the window never waits.
    if (const TAddPictureDecoder decoder = AddPictureDecoder(); decoder && !FAdd->FPictureData.isEmpty()) {
        // Runs on the worker with no lock held; an invalid result clears the bytes, which the last
        // test turns into no ad.
        FAdd->FPicture = decoder(FAdd->FPictureData);
        if (!FAdd->FPicture.isValid())
            FAdd->FPictureData.clear();
    }
    // Missing address, failed download and refused picture all meet here as empty data.
    if (FAdd->FPictureData.isEmpty())
        FAdd.reset();
}

void TAddDownloadThread::Execute() {
    try {
        auto client = std::make_unique<zk::THTTPClient>();
        std::lock_guard lock(FLock);
        // A Terminate that came first must find no transfer to start.
        if (Terminated())
            return;
        FHttpRequest = std::move(client);
    } catch (const std::exception& E) {
        ExceptionLog(E, QStringLiteral("Execute"));
        return;
    }

    const QString stamp = QString::number(FStamp);
    QByteArray replyData;
    // The result is not checked: whatever arrived is parsed, and a reply without a picture address
    // ends as no ad.
    Fetch(FDownloadUrl + QStringLiteral("&cb=") + stamp + QStringLiteral("&n=") + stamp, replyData,
          MaxReplySize);

    FAdd = std::make_unique<TAdd>();
    try {
        TakeReply(ParseAddReply(replyData));
    } catch (const std::exception& E) {
        // Drops a half-filled ad, so the handler sees either a complete one or null.
        FAdd.reset();
        HLog(zk::ExceptionMessage(E), QStringLiteral("Execute"));
    }

    // Declared before the lock so that it is destroyed after the lock is released; the client's
    // clean-up then never holds up a Terminate.
    std::unique_ptr<zk::THTTPClient> client;
    std::lock_guard lock(FLock);
    client.swap(FHttpRequest);
}

// ---- The process-wide cache ---------------------------------------------------------------------------

TAddsDownloader* AdsCache() {
    return GAdsCache;
}

void CreateAdsCache() {
    if (!GAdsCache)
        GAdsCache = new TAddsDownloader;
}

void FreeAdsCache() {
    // The pointer is cleared before the destructor runs, so calls served during its wait already
    // get null from AdsCache; with no cache, deleting null does nothing.
    delete std::exchange(GAdsCache, nullptr);
}

} // namespace mi
