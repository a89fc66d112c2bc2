#pragma once
// uAddsDownloader: the online-ads cache. DownloadAndCacheAds starts one worker per ad; each worker asks
// the ad server for an HTML snippet (an anchor with the ad's page, a picture, a view-counting image),
// fetches the picture and hands the ad to the cache on the window thread when its body has ended.
//
// Everything from the ad server is hostile: the reply is read up to MaxReplySize bytes and the picture
// up to MaxPictureSize bytes (a larger one gives no ad at all); the picture is kept as the server sent
// it, undecoded, and the window decodes it through a bounded loader. Url is stored as sent: it must only
// ever be opened through ShellOpen, which opens nothing but http and https addresses.
//
// Threads: the workers share nothing until their end-of-body handlers, which run one at a time on the
// window thread. Only the window thread touches the cache (Adds, CurrentAddId, the worker list), so it
// takes no lock. Shutdown (and destruction) aborts the workers' transfers and waits for them, serving
// synchronised calls, so no worker outlives the cache. Nothing here raises to the window except the
// assertion of HandleAdThreadTerminate for a missing sender.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include "zklib/classes.h"
#include "zklib/logs.h"

namespace zk {
class THTTPClient;
}

namespace mi {

// The text between the first AStart in AText and the first AEnd after it (searched from the value's
// second character on, so a value is never empty); empty when either marker is missing.
QString ExtractBetween(const QString& AText, const QString& AStart, const QString& AEnd);

// What an ad server's reply names: the ad's page, its picture and its view-counting image (with every
// "amp;" removed); each empty when the reply lacks it.
struct TAddReply {
    QString Url;
    QString PictureUrl;
    QString ViewDummyImgUrl;
};
// AData: the reply's bytes, UTF-8 (a leading byte-order mark is skipped).
TAddReply ParseAddReply(const QByteArray& AData);

class TAddDownloadThread;

// One ad: the page it links to, its picture as the server sent it, and its view-counting address.
// Decodes an ad's picture on the ad worker, within the decoder's own bounds; an invalid result refuses
// the picture (no ad). The widget layer installs it (pictures are a matter of the toolkit's image
// classes); without one the pictures stay undecoded. Thread-safe.
using TAddPictureDecoder = std::function<QVariant(const QByteArray&)>;
void SetAddPictureDecoder(TAddPictureDecoder ADecoder);
TAddPictureDecoder AddPictureDecoder();

class TAdd : public zk::TLogHelpers<TAdd> {
public:
    TAdd() = default;
    TAdd(const TAdd&) = delete;
    TAdd& operator=(const TAdd&) = delete;

    // The picture file's bytes (at most TAddDownloadThread::MaxPictureSize).
    const QByteArray& PictureData() const { return FPictureData; }
    // The picture as the installed decoder made it, once, on the ad worker; invalid without a decoder.
    const QVariant& Picture() const { return FPicture; }
    // As the server sent it; open it only through ShellOpen (http and https only).
    const QString& Url() const { return FUrl; }
    void SetUrl(const QString& AValue) { FUrl = AValue; }
    // Kept with the ad; nothing requests it.
    const QString& ViewDummyImgUrl() const { return FViewDummyImgUrl; }
    void SetViewDummyImgUrl(const QString& AValue) { FViewDummyImgUrl = AValue; }

private:
    friend class TAddDownloadThread;
    QByteArray FPictureData;
    QVariant FPicture;
    QString FUrl;
    QString FViewDummyImgUrl;
};

// The ads in the order they were added; owns them (Delete and Clear free them).
class TAddList {
public:
    int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    // The ad at AIndex (0 .. Count - 1); the list keeps owning it. Raises EListError out of range.
    TAdd* Items(int32_t AIndex) const;
    TAdd* operator[](int32_t AIndex) const { return Items(AIndex); }
    void Add(std::unique_ptr<TAdd> AAdd);
    // Raises EListError out of range.
    void Delete(int32_t AIndex);
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TAdd>> FItems;
};

class TAddsDownloader : public zk::TLogHelpers<TAddsDownloader> {
public:
    // AShutdownTimeoutMs bounds Shutdown's wait; tests shorten it.
    explicit TAddsDownloader(int AShutdownTimeoutMs = ShutdownTimeoutMs)
        : FShutdownTimeoutMs(AShutdownTimeoutMs) {}
    // Shutdown, then frees every ad.
    ~TAddsDownloader();
    TAddsDownloader(const TAddsDownloader&) = delete;
    TAddsDownloader& operator=(const TAddsDownloader&) = delete;

    // Window thread. Starts AAdsCount self-freeing workers (none for 0 or less) on ADownloadUrl, which
    // holds a query already (the workers append "&cb=<stamp>&n=<stamp>"), and returns at once. A
    // worker that cannot be started is logged and skipped.
    void DownloadAndCacheAds(const QString& ADownloadUrl, int32_t AAdsCount);
    // The ad at CurrentAddId (the list keeps it) and true, moving on by one; false and null past the end.
    bool GetNextAdd(TAdd*& AAdd);
    // The next GetNextAdd gives the first ad again.
    void Reset() { FCurrentAddId = 0; }
    // The end-of-body handler of the workers (window thread): appends the worker's ad, if any. A null
    // ASender raises the assertion error of source uAddsDownloader, line 106.
    void HandleAdThreadTerminate(zk::TThread* ASender);

    TAddList& Adds() { return FAdds; }
    const TAddList& Adds() const { return FAdds; }
    int32_t CurrentAddId() const { return FCurrentAddId; }
    // Workers started and not yet handed over.
    int32_t RunningCount() const { return static_cast<int32_t>(FWorkers.size()); }

    // Window thread. Aborts every running worker's transfer and waits until each has ended, serving
    // synchronised calls (their ads, if complete, still arrive). Bounded: a worker that has not ended
    // after the constructor's time-out is cut loose (its ad is dropped; it frees itself later and never
    // touches the cache again). True when every worker ended in time. Safe to repeat.
    bool Shutdown();
    static constexpr int ShutdownTimeoutMs = 5000;

private:
    void Forget(TAddDownloadThread* AWorker);

    int FShutdownTimeoutMs;
    TAddList FAdds;
    int32_t FCurrentAddId = 0;
    std::vector<TAddDownloadThread*> FWorkers;
};

// Fetches one ad; frees itself when its body has ended (FreeOnTerminate). Terminate aborts the request
// in progress (from any thread) and every later one. Failures are logged, never raised: no usable
// picture, a failed picture download or an over-size reply or picture leave Add() null.
class TAddDownloadThread : public zk::TThread, public zk::TLogHelpers<TAddDownloadThread> {
public:
    static constexpr int64_t MaxReplySize = 1 << 20;
    static constexpr int64_t MaxPictureSize = 4 << 20;

    // Created suspended, on the window thread; the cache sets FreeOnTerminate and OnTerminate.
    explicit TAddDownloadThread(const QString& ADownloadUrl);
    ~TAddDownloadThread() override;

    const QString& DownloadUrl() const { return FDownloadUrl; }
    // The fetched ad once the body has ended, or null.
    TAdd* Add() const { return FAdd.get(); }
    // Hands the ad over (the end-of-body handler); the worker no longer frees it.
    std::unique_ptr<TAdd> ReleaseAdd() { return std::move(FAdd); }

    // The local clock's reading counted as if it were UTC, in whole seconds since 1970-01-01.
    static int64_t LocalTimeStamp();
    // The request's stamp, read when the worker is created: reading the local clock consults the
    // C library's time-zone state, which is safe to touch from one thread only.
    int64_t Stamp() const { return FStamp; }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    friend class TAddsDownloader;
    // GETs AUrl into AData, at most AMaxSize bytes. False (logged) for a transport error, a status
    // outside 200..299 or an over-size body; the body received so far stays in AData, except an
    // over-size one, which is dropped.
    bool Fetch(const QString& AUrl, QByteArray& AData, int64_t AMaxSize);
    // Fills FAdd from the reply and fetches its picture; no picture leaves FAdd null.
    void TakeReply(const TAddReply& AReply);

    QString FDownloadUrl;
    int64_t FStamp;
    std::unique_ptr<TAdd> FAdd;
    // The cache that receives the ad; read and cleared on the window thread only.
    TAddsDownloader* FOwner = nullptr;
    // Guards FHttpRequest against Terminate on another thread.
    std::mutex FLock;
    std::unique_ptr<zk::THTTPClient> FHttpRequest;
};

// The one cache of the process, created at start-up before the window and freed at shut-down after it.
// AdsCache is null before CreateAdsCache and after FreeAdsCache. Window thread only.
TAddsDownloader* AdsCache();
// Creates the cache (a second call does nothing).
void CreateAdsCache();
// Shuts the cache's workers down and frees it with its ads.
void FreeAdsCache();

} // namespace mi
