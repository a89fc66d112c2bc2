#pragma once
// MI.DownloadThread: the worker that fetches one link into one file by a POST of an empty form, and
// tries again after every transport failure, until an attempt completes, the user cancels or the
// owner kills it.
//
// Retried: every failed attempt, after a pause that grows with the failures in a row
// (zk::TRetryBackoff: 0.5-1 s, 1-2 s, 2-4 s, then 4-8 s each time, drawn at random within those
// bounds); an attempt that took the file past the most it has held makes the next failure the first
// again. At most 10
// attempts fall in the owner's 30-second count, and a server that is back is reached within 8 s. A
// pause that would outlast the count (its end told by the owner) ends 0.5 to 1 s before the end
// instead, for one last attempt while fewer than 10 were made: a server that is back by then is still
// reached within the count.
// Not retried: MaxSlowAttempts attempts in a row that the transfer's low-speed limit ended (a server
// that drips bytes keeps the owner's count from running out): the download ends with an error, about
// 3 minutes after the drip began with the client's limit of 60 s. An attempt that took the file past
// the most it has held and failed otherwise starts that run again. Nor a target that does not take
// the data (EFWriteError).
//
// Resume: when the reply that began the file was a 200 with "Accept-Ranges: bytes" and a strong
// validator (a strong ETag; without any ETag a Last-Modified at least a second older than the reply's
// Date), the next attempt asks for the rest the same way (the same POST to the same link, redirects
// followed as before) with "Range: bytes=N-" and "If-Range", N the bytes on disk. A 206 whose
// Content-Range goes from N to the end of the same whole size appends, when its body brings all of that
// range and any ETag it names is the first reply's; a 200 replaces the file from
// its first byte; any other reply (a 206 elsewhere, a 416, an error page) fails the attempt, and the
// next one starts from the first byte.
// Otherwise every attempt starts from the first byte in a new file. Progress and the size cap count the
// whole file, not the attempt; the free-space check the rest of the file still to come.
//
// Otherwise every HTTP status is a reply: an error page ends the download with the page in the file.
// Progress goes to the window thread at most once per second while data arrives, plus one final
// report with the file's size. Body bytes that take the file past the most it has held in this
// download call the resume callback: the first ones of each attempt at once, later ones with each
// report. Bytes that only fetch again what an earlier attempt had do not, nor does the empty report
// made when a reply's headers are complete: a server that drops every reply after the same few bytes
// must not keep the owner's count from running out.
// A failure's message goes to the caller's text and the error callback runs on the window thread
// while the worker waits; an attempt that fails because termination was requested is not reported.
// When the target file cannot be created on the first attempt, the body ends with the system's
// message as the error text; on a later attempt (the old file still held by another process) that is
// a failed attempt like any other, and so is a resuming attempt that cannot open the file again (one
// that finds the file's size changed starts it from the first byte instead). The file is opened
// denying other writers, also when it is opened again to resume.
//
// Setters belong to the owner and are called before Start. Kill and Terminate may be called on the
// window thread at any time, also while the worker writes the file: both abort the request in progress
// and end the pause at once (it waits on a condition variable). The file and the client's pointer are guarded
// by one lock, and the client is released by the worker only. Nothing raises to the owner.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "miniinstaller/cancel_source.h"
#include "miniinstaller/common.h"
#include "platform/platform.h"
#include "zklib/classes.h"
#include "zklib/http_client.h"
#include "zklib/logs.h"
#include "zklib/proxy_credentials.h"
#include "zklib/retry_backoff.h"

namespace mi {

// The largest file a download takes (the build's setting by default); more is no setup program and
// ends the download with an error. Thread-safe.
void SetMaxDownloadSize(int64_t ABytes);
int64_t MaxDownloadSize();
// The query of the free bytes on the download's volume (its argument: the target's folder);
// platform::FreeDiskSpace unless a test puts its own in (an empty one restores it). Thread-safe.
using TFreeDiskSpaceFunc = std::function<int64_t(const std::string& AFolder)>;
void SetFreeDiskSpaceFuncForTesting(TFreeDiskSpaceFunc AFunc);

// A millisecond tick count that wraps at 32 bits, like the platform's tick counter.
using TTickCountFunc = std::function<uint32_t()>;
// The default source: a monotonic clock in milliseconds.
uint32_t DefaultTickCount();

// See TDownloadThread::SetRedirectCheck.
using TRedirectCheck = std::function<QString(const QString& ATarget)>;

class TDownloadThread : public zk::TThread, public TObject, public zk::TLogHelpers<TDownloadThread> {
public:
    static constexpr uint32_t ProgressInterval = 1000;
    // Attempts in a row ended by the low-speed limit after which the download ends.
    static constexpr int MaxSlowAttempts = 3;

    // Created suspended.
    TDownloadThread(const QString& AUrl, const QString& AFileName);
    // Sends the class of the latest failure to the tracker when the thread was not killed, after the
    // body has ended (termination is requested and the body waited for, serving synchronised calls).
    ~TDownloadThread() override;

    TDownloadThread& SetOnErrorCallback(TNotifyEvent AOnErrorCallback);
    TDownloadThread& SetOnResumeCallback(TNotifyEvent AOnResumeCallback);
    // The proxy sign-in, run on the window thread while the worker waits, when the proxy answers 407.
    // Given credentials start the attempt again at once; a cancel or the third refusal in a row ends
    // the download (ProxySignInRefused), as a 407 does without one. A 407 never reaches the file.
    TDownloadThread& SetOnProxySignIn(zk::TProxySignInEvent AEvent);
    TDownloadThread& SetProgressCallback(TOnProgressEvent ACallback);
    TDownloadThread& SetCancelBtn(const TCancelSource* AButton);
    TDownloadThread& SetCancelMarqBtn(const TCancelSource* AButton);
    TDownloadThread& SetErrorStr(PUnicodeString APointer);
    // The unit of the pauses after failed attempts, in ms (tests shorten it): the first pause is 1 to 2
    // units.
    TDownloadThread& SetRetryPause(int AMilliseconds);
    // The whole schedule, its uniform source included (tests inject one).
    TDownloadThread& SetRetryBackoff(const zk::TRetryBackoff& ABackoff);
    // When the owner's count ends (none while no count runs): a pause that would leave the next attempt
    // less than one unit before the end ends earlier (zk::TRetryBackoff). Safe on any thread, also while
    // the worker runs (the owner sets it when its count starts).
    void SetCountEnd(std::optional<std::chrono::steady_clock::time_point> AAt) { FCountEnd.Set(AAt); }
    // The clock of the one-report-per-second limit (tests use a fake one).
    TDownloadThread& SetTickCountFunc(TTickCountFunc AFunc);
    // Asked on the worker before each redirect is followed, with the address it leads to: a text refuses
    // it, and the download ends at once with that text as its error (another attempt would be sent the
    // same way). Empty, or no check: every redirect that the client allows is followed.
    TDownloadThread& SetRedirectCheck(TRedirectCheck ACheck);

    // Marks the thread killed and requests termination. With AIsNeedDeleteFile the transfer is stopped,
    // the target file closed and deleted when it exists; otherwise the request is aborted and the worker
    // closes the file, which stays on disk. The aborted attempt is not reported. Safe on any thread.
    void Kill(bool AIsNeedDeleteFile);

    bool IsKilled() const { return FIsKilled.load(); }
    // The proxy ("host:port") that refused the sign-in, which ended the download; read after the body.
    const QString& ProxySignInRefused() const { return FProxySignIn.Refused(); }
    int RetryPause() const { return static_cast<int>(FBackoff.UnitMs()); }

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    void DeleteTargetFile();
    void CheckCancel();
    // Worker only. AFinal: the report after a completed attempt, which always passes the time limit.
    void HandleReceiveData(int64_t ATotal, int64_t AReaded, bool AFinal = false);
    void ReportError(const std::exception& E);
    // Worker; the lock is taken inside. Raises when Kill has closed the file or a write fails.
    void WriteBlock(const char* AData, size_t ASize);
    // Writes the gathered blocks; under the lock, with the file open. Raises when a write fails.
    void FlushWriteBuffer();
    // Creates the client and the file of a new attempt; false when termination came first. Raises
    // EFCreateError when the file cannot be created.
    bool BeginAttempt();
    // Releases the client and closes the file of the attempt, if any.
    void EndAttempt();
    // The size of the open target file, or -1 when Kill has closed it.
    int64_t TargetFileSize();
    // Whether the next attempt may ask for the rest of the file on disk (worker only).
    bool CanResume() const;
    // The Range and If-Range pairs of a resuming attempt; none otherwise.
    zk::TNetHeaders RangeHeaders() const;
    // The client's reply event: decides whether the reply's body appends or starts the file again, and
    // notes what a later attempt may resume from. Raises EResumeError for a reply that cannot go on.
    void HandleReply(const zk::THTTPResponse& AReply);
    // Under the lock: empties the open target file (a 200 to a range request).
    void RestartTargetFile();
    // Ends the download (EFWriteError: no other attempt would do better) when the announced or the
    // received size is over the cap, or the announced size over the disk's free space.
    void CheckSize(int64_t ATotal, int64_t AReaded);
    // After a failed attempt: counts it for the backoff and the run of slow attempts, then waits the
    // pause. False when the download ends instead (stopped, or too many slow attempts in a row).
    bool PauseBeforeRetry();

    std::unique_ptr<zk::THTTPClient> FHttpRequest;
    QString FUrl;
    QString FFileName;
    TOnProgressEvent FProgressCallback;
    const TCancelSource* FCancelBtn = nullptr;
    const TCancelSource* FCancelMarqBtn = nullptr;
    PUnicodeString FErrorStr = nullptr;
    QString FExceptionClass;
    uint32_t FLastTickCount = 0;
    // Body bytes have arrived in the attempt in progress (worker only).
    bool FAttemptHasData = false;
    // The attempt's announced size has been checked against the disk's free space (worker only).
    bool FAttemptSizeChecked = false;
    // What a failed attempt leaves for the next one to go on from (worker only).
    struct TResumePoint {
        QString Validator;  // the If-Range value; empty: the next attempt starts from the first byte
        int64_t Total = -1; // the whole size that the reply beginning the file announced
        int64_t Bytes = 0;  // the file's size when the attempt ended
    } FResume;
    // The attempt in progress (worker only): it asked for a range; its body's first byte's place in the
    // file; the whole size its reply gave (-1: see the receive-data event); where its body must end.
    bool FAttemptResumes = false;
    int64_t FAttemptOffset = 0;
    int64_t FAttemptBody = 0; // body bytes of this attempt handed to the file
    int64_t FAttemptTotal = -1;
    int64_t FAttemptEnd = -1;
    int64_t FTotalSize = 0;
    int64_t FReadedSize = 0;
    TNotifyEvent FOnErrorCallback;
    TNotifyEvent FOnResumeCallback;
    zk::TProxySignInEvent FOnProxySignIn;
    zk::TProxySignIn FProxySignIn; // worker only
    std::atomic<bool> FIsKilled{false};
    std::unique_ptr<platform::TFile> FFileStream;
    // Received blocks not yet written: one write per WriteBufferSize bytes instead of one per block.
    // Its capacity is kept between attempts.
    static constexpr size_t WriteBufferSize = 1 << 20;
    std::vector<char> FWriteBuffer;

    zk::TRetryBackoff FBackoff{DefaultRetryPauseMs};
    zk::TSharedDeadline FCountEnd;
    // The most bytes the file has held in this download, over every attempt (worker only).
    int64_t FHighWater = 0;
    // The attempt in progress took the file past FHighWater (worker only).
    bool FAttemptProgressed = false;
    // The attempt in progress was ended by the low-speed limit, with that failure's message (worker only).
    bool FAttemptTooSlow = false;
    QString FAttemptError;
    // Attempts in a row ended by the low-speed limit (worker only).
    int FSlowAttempts = 0;
    TTickCountFunc FTickCount;
    TRedirectCheck FRedirectCheck;
    // Guards FHttpRequest and FFileStream against Kill on another thread.
    std::mutex FLock;
    std::mutex FPauseLock;
    std::condition_variable FPauseWake;
};

// Raised inside the worker when the target file cannot be created; its message is the system's.
class EFCreateError : public zk::Exception {
    using zk::Exception::Exception;
};

// Raised inside the worker for a reply to a range request that cannot go on (a wrong Content-Range, a
// 416, a part longer or shorter than announced): a failed attempt; the next one starts from the first byte.
class EResumeError : public zk::Exception {
    using zk::Exception::Exception;
};

// Raised inside the worker when the target file does not take the data (a full disk, a size limit).
class EFWriteError : public zk::Exception {
    using zk::Exception::Exception;
};

// Raised inside the worker when the redirect check refuses a redirect; its message is the check's.
class ERefusedRedirect : public zk::Exception {
    using zk::Exception::Exception;
};

} // namespace mi
