#include "miniinstaller/download_thread.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include "build_settings.h"
#include "zklib/http_client.h"
#include "zklib/sysutils.h"

namespace mi {

namespace {

// The calling thread's last system error, as the system words it.
QString SystemErrorText() {
    return QString::fromStdString(platform::SystemErrorMessage(platform::LastErrorCode()));
}

std::atomic<int64_t> GMaxDownloadSize{TESSALY_MAX_DOWNLOAD_SIZE};

std::mutex GFreeDiskSpaceLock;
TFreeDiskSpaceFunc GFreeDiskSpace;

int64_t FreeDiskSpace(const std::string& AFolder) {
    TFreeDiskSpaceFunc query;
    {
        std::lock_guard lock(GFreeDiskSpaceLock);
        query = GFreeDiskSpace;
    }
    return query ? query(AFolder) : platform::FreeDiskSpace(AFolder);
}

QString MiB(int64_t ABytes) {
    return QString::number(ABytes / (1024 * 1024));
}

// A validator longer than this is no validator: it would go into a header line of ours.
constexpr qsizetype MaxValidatorLength = 256;

// "Accept-Ranges: bytes" (a list of range units, in any case).
bool AcceptsByteRanges(const QString& AValue) {
    for (const QString& unit : AValue.split(u','))
        if (unit.trimmed().compare(u"bytes", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A strong entity tag: a quoted opaque tag of visible ASCII (no obs-text: our header lines are sent as
// UTF-8, which would change such bytes).
bool IsStrongEntityTag(const QString& ATag) {
    if (ATag.size() < 2 || ATag.size() > MaxValidatorLength || !ATag.startsWith(u'"') || !ATag.endsWith(u'"'))
        return false;
    for (qsizetype i = 1; i + 1 < ATag.size(); ++i) {
        const char16_t c = ATag[i].unicode();
        if (c < 0x21 || c == u'"' || c > 0x7E)
            return false;
    }
    return true;
}

// A decimal count of at most 18 digits (no sign, no blanks); -1 otherwise.
int64_t ParseCount(QStringView AText) {
    if (AText.isEmpty() || AText.size() > 18)
        return -1;
    int64_t value = 0;
    for (const QChar c : AText) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the only form of HTTP-date a sender may write;
// invalid otherwise. Plain code: the Windows program links no regular expressions.
QDateTime HttpDate(const QString& AText) {
    static const QString days = QStringLiteral("MonTueWedThuFriSatSun");
    static const QString months = QStringLiteral("JanFebMarAprMayJunJulAugSepOctNovDec");
    const QStringView text(AText);
    // "Www, DD Mmm YYYY HH:MM:SS GMT": 29 characters with the separators at fixed places.
    if (text.size() != 29 || text.mid(3, 2) != u", " || text[7] != u' ' || text[11] != u' ' ||
        text[16] != u' ' || text[19] != u':' || text[22] != u':' || text.mid(25) != u" GMT")
        return {};
    const qsizetype day = days.indexOf(text.mid(0, 3));
    const qsizetype month = months.indexOf(text.mid(8, 3));
    if (day < 0 || day % 3 != 0 || month < 0 || month % 3 != 0)
        return {};
    const auto number = [&](qsizetype AFrom, qsizetype ALength) {
        return ParseCount(text.mid(AFrom, ALength));
    };
    const QDate date(int(number(12, 4)), int(month / 3 + 1), int(number(5, 2)));
    const QTime time(int(number(17, 2)), int(number(20, 2)), int(number(23, 2)));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

// The If-Range value that a reply beginning the file allows, or empty (RFC 9110 13.1.5, 8.8.2.2): a
// strong ETag; with no ETag at all, a Last-Modified that the reply's Date shows to be at least a second
// old. A weak or malformed ETag allows none.
QString ResumeValidator(const zk::THTTPResponse& AReply) {
    if (AReply.StatusCode() != 200 || !AcceptsByteRanges(AReply.HeaderValue(QStringLiteral("Accept-Ranges"))))
        return {};
    const QString etag = AReply.HeaderValue(QStringLiteral("ETag"));
    if (!etag.isEmpty())
        return IsStrongEntityTag(etag) ? etag : QString();
    const QString lastModified = AReply.HeaderValue(QStringLiteral("Last-Modified"));
    const QDateTime modified = HttpDate(lastModified);
    const QDateTime date = HttpDate(AReply.HeaderValue(QStringLiteral("Date")));
    if (!modified.isValid() || !date.isValid() || modified.secsTo(date) < 1)
        return {};
    return lastModified;
}

// "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*" (TOTAL -1); nullopt for anything else.
struct TContentRange {
    int64_t First = -1;
    int64_t Last = -1;
    int64_t Total = -1;
};
std::optional<TContentRange> ParseContentRange(const QString& AValue) {
    const QString value = AValue.trimmed();
    if (!value.startsWith(QStringLiteral("bytes "), Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView rest = QStringView(value).mid(6);
    const qsizetype dash = rest.indexOf(u'-');
    const qsizetype slash = rest.indexOf(u'/');
    if (dash < 0 || slash < dash)
        return std::nullopt;
    const QStringView total = rest.mid(slash + 1);
    TContentRange range{ParseCount(rest.mid(0, dash)), ParseCount(rest.mid(dash + 1, slash - dash - 1)),
                        total == u"*" ? -1 : ParseCount(total)};
    if (range.First < 0 || range.Last < range.First || (total != u"*" && range.Total <= range.Last))
        return std::nullopt;
    return range;
}

} // namespace

void SetMaxDownloadSize(int64_t ABytes) {
    GMaxDownloadSize.store(ABytes);
}

int64_t MaxDownloadSize() {
    return GMaxDownloadSize.load();
}

void SetFreeDiskSpaceFuncForTesting(TFreeDiskSpaceFunc AFunc) {
    std::lock_guard lock(GFreeDiskSpaceLock);
    GFreeDiskSpace = std::move(AFunc);
}

uint32_t DefaultTickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TDownloadThread::TDownloadThread(const QString& AUrl, const QString& AFileName)
    : FUrl(AUrl), FFileName(AFileName), FTickCount(DefaultTickCount) {
    FProxySignIn.SetAsk([this](const QString& AHostPort, zk::TProxyCredential& ACredential) {
        bool given = false;
        if (FOnProxySignIn)
            Synchronize([&] { given = FOnProxySignIn(AHostPort, ACredential); });
        return given;
    });
}

TDownloadThread::~TDownloadThread() {
    // The body may still run (the owner's wait ends as soon as termination is requested); it owns
    // FExceptionClass until it ends.
    TerminateAndWaitFor();
    if (!FIsKilled.load() && !FExceptionClass.isEmpty())
        SendAnalyticsException(FExceptionClass);
}

TDownloadThread& TDownloadThread::SetOnErrorCallback(TNotifyEvent AOnErrorCallback) {
    FOnErrorCallback = std::move(AOnErrorCallback);
    return *this;
}

TDownloadThread& TDownloadThread::SetOnResumeCallback(TNotifyEvent AOnResumeCallback) {
    FOnResumeCallback = std::move(AOnResumeCallback);
    return *this;
}

TDownloadThread& TDownloadThread::SetOnProxySignIn(zk::TProxySignInEvent AEvent) {
    FOnProxySignIn = std::move(AEvent);
    return *this;
}

TDownloadThread& TDownloadThread::SetProgressCallback(TOnProgressEvent ACallback) {
    FProgressCallback = std::move(ACallback);
    return *this;
}

TDownloadThread& TDownloadThread::SetCancelBtn(const TCancelSource* AButton) {
    FCancelBtn = AButton;
    return *this;
}

TDownloadThread& TDownloadThread::SetCancelMarqBtn(const TCancelSource* AButton) {
    FCancelMarqBtn = AButton;
    return *this;
}

TDownloadThread& TDownloadThread::SetErrorStr(PUnicodeString APointer) {
    FErrorStr = APointer;
    return *this;
}

TDownloadThread& TDownloadThread::SetRetryPause(int AMilliseconds) {
    FBackoff.SetUnitMs(AMilliseconds);
    return *this;
}

TDownloadThread& TDownloadThread::SetRetryBackoff(const zk::TRetryBackoff& ABackoff) {
    FBackoff = ABackoff;
    return *this;
}

TDownloadThread& TDownloadThread::SetTickCountFunc(TTickCountFunc AFunc) {
    FTickCount = AFunc ? std::move(AFunc) : TTickCountFunc(DefaultTickCount);
    return *this;
}

TDownloadThread& TDownloadThread::SetRedirectCheck(TRedirectCheck ACheck) {
    FRedirectCheck = std::move(ACheck);
    return *this;
}

void TDownloadThread::Kill(bool AIsNeedDeleteFile) {
    FIsKilled.store(true);
    Terminate();
    if (AIsNeedDeleteFile) {
        std::lock_guard lock(FLock);
        // The worker finds the file gone at its next block and stops writing.
        FFileStream.reset();
        FWriteBuffer.clear();
        DeleteTargetFile();
    }
}

void TDownloadThread::TerminatedSet() {
    { std::lock_guard lock(FPauseLock); }
    FPauseWake.notify_all();
    // Whatever the attempt in flight would still bring comes too late: do not wait for it.
    std::lock_guard lock(FLock);
    if (FHttpRequest)
        FHttpRequest->Abort();
}

void TDownloadThread::DeleteTargetFile() {
    if (zk::FileExistsLong(FFileName))
        zk::DeleteFileLong(FFileName);
}

void TDownloadThread::CheckCancel() {
    if (Terminated())
        return;
    if (!IsCancelled(FCancelBtn) && !IsCancelled(FCancelMarqBtn))
        return;
    try {
        Kill(false);
    } catch (const std::exception& E) {
        SendAnalyticsException(zk::ClassNameOf(E));
    }
}

void TDownloadThread::CheckSize(int64_t ATotal, int64_t AReaded) {
    const int64_t limit = MaxDownloadSize();
    if (ATotal > limit || AReaded > limit)
        //: %1: the largest accepted download in MiB (a number).
        throw EFWriteError(QCoreApplication::translate("TDownloadThread",
                                                       "The file to download is larger than %1 "
                                                       "MiB: it is not the setup program.")
                               .arg(MiB(limit)));
    if (ATotal <= 0 || FAttemptSizeChecked)
        return;
    FAttemptSizeChecked = true;
    const qsizetype slash = FFileName.lastIndexOf(QChar(platform::PathDelimiter()));
    const int64_t free =
        FreeDiskSpace(zk::ToLongPath(FFileName.left(std::max<qsizetype>(slash, 0))).toStdString());
    if (free >= 0 && free < ATotal - AReaded)
        //: %1: MiB still to download; %2: MiB free on the disk (numbers).
        throw EFWriteError(QCoreApplication::translate("TDownloadThread",
                                                       "Not enough free disk space for the "
                                                       "download: %1 MiB needed, %2 MiB free.")
                               .arg(MiB(ATotal - AReaded), MiB(free)));
}

void TDownloadThread::HandleReceiveData(int64_t ATotal, int64_t AReaded, bool AFinal) {
    CheckSize(ATotal, AReaded);
    // Only bytes the file never held show that the download goes on: a server that ignores ranges and
    // drops every reply after the same few bytes would otherwise reset the owner's count at each attempt.
    const bool progressed = AReaded > FHighWater;
    if (progressed) {
        FHighWater = AReaded;
        FAttemptProgressed = true;
    }
    if (!FProgressCallback)
        return;
    const uint32_t tick = FTickCount();
    // Unsigned difference: the tick counter wraps every 49.7 days.
    if (!AFinal && static_cast<uint32_t>(tick - FLastTickCount) < ProgressInterval) {
        // No report yet, but the first new bytes of an attempt show at once that the transfer works.
        if (progressed && !FAttemptHasData) {
            FAttemptHasData = true;
            if (FOnResumeCallback)
                Synchronize([this] { FOnResumeCallback(this); });
        }
        return;
    }
    FLastTickCount = tick;
    CheckCancel();
    FTotalSize = ATotal;
    FReadedSize = AReaded;
    // Only new body bytes show that the transfer works again: a server that answers and then drops the
    // connection every time must not keep the retry count from running out.
    if (progressed) {
        FAttemptHasData = true;
        if (FOnResumeCallback)
            Synchronize([this] { FOnResumeCallback(this); });
    }
    if (FProgressCallback)
        Synchronize([this] { FProgressCallback(this, FTotalSize, FReadedSize); });
}

void TDownloadThread::ReportError(const std::exception& E) {
    if (FErrorStr)
        *FErrorStr = zk::ExceptionMessage(E);
    FExceptionClass = zk::ClassNameOf(E);
    if (FOnErrorCallback)
        Synchronize([this] { FOnErrorCallback(this); });
}

void TDownloadThread::WriteBlock(const char* AData, size_t ASize) {
    std::lock_guard lock(FLock);
    if (!FFileStream)
        throw zk::ENetHTTPRequestAborted(QStringLiteral("The download was stopped"));
    FAttemptBody += static_cast<int64_t>(ASize);
    // A part must end where its Content-Range said (a chunked one has no length to stop it).
    if (FAttemptEnd >= 0 && FAttemptOffset + FAttemptBody > FAttemptEnd) {
        FResume = {};
        throw EResumeError(QCoreApplication::translate(
            "TDownloadThread", "The server sent more of the download than it announced."));
    }
    if (FWriteBuffer.size() + ASize > WriteBufferSize)
        FlushWriteBuffer();
    if (ASize >= WriteBufferSize) {
        if (!FFileStream->Write(AData, static_cast<int64_t>(ASize)))
            throw EFWriteError(SystemErrorText());
        return;
    }
    FWriteBuffer.insert(FWriteBuffer.end(), AData, AData + ASize);
}

void TDownloadThread::FlushWriteBuffer() {
    if (FWriteBuffer.empty())
        return;
    const bool complete = FFileStream->Write(FWriteBuffer.data(), static_cast<int64_t>(FWriteBuffer.size()));
    FWriteBuffer.clear();
    if (!complete)
        throw EFWriteError(SystemErrorText());
}

bool TDownloadThread::BeginAttempt() {
    auto client = std::make_unique<zk::THTTPClient>();
    // The client counts this reply's body; the reports count the whole file.
    client->SetReceiveDataEvent([this](int64_t ATotal, int64_t AReaded, bool&) {
        HandleReceiveData(FAttemptTotal >= 0 ? FAttemptTotal : ATotal, FAttemptOffset + AReaded);
    });
    client->SetReplyEvent([this](const zk::THTTPResponse& AReply) { HandleReply(AReply); });
    if (FRedirectCheck)
        client->SetRedirectEvent([this](const QString& ATarget) {
            if (const QString refusal = FRedirectCheck(ATarget); !refusal.isEmpty())
                throw ERefusedRedirect(refusal);
        });

    std::lock_guard lock(FLock);
    // A Kill that came first must find no new transfer and no new file.
    if (Terminated())
        return false;
    FAttemptResumes = CanResume();
    FAttemptOffset = 0;
    FAttemptBody = 0;
    FAttemptTotal = -1;
    FAttemptEnd = -1;
    // The blocks are gathered in FWriteBuffer, so that a large file costs few writes.
    std::string error;
    const std::string path = zk::ToLongPath(FFileName).toStdString();
    auto file = std::make_unique<platform::TFile>(FAttemptResumes
                                                      ? platform::OpenFileForWritingDenyWrite(path, &error)
                                                      : platform::CreateNewFileDenyWrite(path, &error));
    if (!file->IsOpen()) {
        FResume = {};
        throw EFCreateError(QString::fromStdString(error));
    }
    if (FAttemptResumes) {
        // The rest goes after the bytes that the last attempt left; a file that is not as it left it
        // starts again.
        FAttemptResumes = file->Size() == FResume.Bytes && file->Seek(FResume.Bytes);
        if (FAttemptResumes)
            FAttemptOffset = FResume.Bytes;
        else if (!file->Truncate(0))
            throw EFWriteError(SystemErrorText());
    }
    if (!FAttemptResumes)
        FResume = {};
    FHttpRequest = std::move(client);
    FFileStream = std::move(file);
    FWriteBuffer.reserve(WriteBufferSize);
    return true;
}

void TDownloadThread::EndAttempt() {
    std::unique_ptr<zk::THTTPClient> client;
    std::lock_guard lock(FLock);
    client.swap(FHttpRequest);
    // Closed under the lock, so that a Kill that deletes the file never finds it still open.
    if (FFileStream) {
        try {
            FlushWriteBuffer();
            FResume.Bytes = FFileStream->Size();
        } catch (const std::exception& E) {
            ExceptionLog(E, QStringLiteral("EndAttempt"));
            FResume = {};
        }
        FFileStream.reset();
    }
    FWriteBuffer.clear();
}

bool TDownloadThread::CanResume() const {
    return !FResume.Validator.isEmpty() && FResume.Bytes > 0;
}

zk::TNetHeaders TDownloadThread::RangeHeaders() const {
    if (!FAttemptResumes)
        return {};
    return {{QStringLiteral("Range"), QStringLiteral("bytes=%1-").arg(FAttemptOffset)},
            {QStringLiteral("If-Range"), FResume.Validator}};
}

void TDownloadThread::RestartTargetFile() {
    std::lock_guard lock(FLock);
    if (!FFileStream)
        throw zk::ENetHTTPRequestAborted(QStringLiteral("The download was stopped"));
    FWriteBuffer.clear();
    if (!FFileStream->Truncate(0))
        throw EFWriteError(SystemErrorText());
}

void TDownloadThread::HandleReply(const zk::THTTPResponse& AReply) {
    const int status = AReply.StatusCode();
    if (FAttemptResumes && status == 206) {
        const std::optional<TContentRange> range =
            ParseContentRange(AReply.HeaderValue(QStringLiteral("Content-Range")));
        // The whole size: the one first announced; a 206 that names another is about another file.
        int64_t total = FResume.Total;
        bool fits = range && range->First == FAttemptOffset &&
                    (range->Total < 0 || total < 0 || range->Total == total);
        if (fits && range->Total >= 0)
            total = range->Total;
        fits = fits && total > 0 && range->Last + 1 == total &&
               (AReply.ContentLength() < 0 || AReply.ContentLength() == total - FAttemptOffset);
        // A part that names an entity tag must name ours.
        const QString etag = AReply.HeaderValue(QStringLiteral("ETag"));
        fits = fits && (etag.isEmpty() || !FResume.Validator.startsWith(u'"') || etag == FResume.Validator);
        if (!fits) {
            FResume = {};
            throw EResumeError(QCoreApplication::translate(
                "TDownloadThread", "The server resumed the download at the wrong place."));
        }
        FAttemptTotal = total;
        FAttemptEnd = range->Last + 1;
        return;
    }
    if (FAttemptResumes) {
        FResume = {};
        if (status != 200)
            throw EResumeError(
                //: %1: the HTTP status code of the reply.
                QCoreApplication::translate("TDownloadThread",
                                            "The server did not resume the download (HTTP %1).")
                    .arg(status));
        // The whole file again (it changed, or the server ignores ranges): it replaces the part on disk.
        RestartTargetFile();
        FAttemptResumes = false;
        FAttemptOffset = 0;
    }
    FResume.Validator = ResumeValidator(AReply);
    FResume.Total = AReply.ContentLength();
}

int64_t TDownloadThread::TargetFileSize() {
    std::lock_guard lock(FLock);
    if (!FFileStream)
        return -1;
    FlushWriteBuffer();
    return FFileStream->Size();
}

bool TDownloadThread::PauseBeforeRetry() {
    if (Terminated())
        return false;
    // New data shows that the server works: the next failure starts a new run of pauses. Bytes fetched
    // again do not, or a server that drops each reply early would be asked again every second.
    if (FAttemptProgressed)
        FBackoff.Reset();
    // A drip brings bytes each time, which keep the owner's count from running out: this ends it.
    if (FAttemptTooSlow) {
        if (++FSlowAttempts >= MaxSlowAttempts) {
            if (FErrorStr)
                //: %1: the number of attempts; %2: the last attempt's error, in English or the system's
                //: language.
                *FErrorStr = QCoreApplication::translate("TDownloadThread",
                                                         "The download is too slow, %1 attempts in a row: %2")
                                 .arg(FSlowAttempts)
                                 .arg(FAttemptError);
            return false;
        }
    } else if (FAttemptProgressed) {
        FSlowAttempts = 0;
    }
    const int64_t pause = FBackoff.NextPause(FCountEnd.MsFromNow());
    if (pause > 0) {
        std::unique_lock lock(FPauseLock);
        FPauseWake.wait_for(lock, std::chrono::milliseconds(pause), [this] { return Terminated(); });
    }
    return !Terminated();
}

void TDownloadThread::Execute() {
    const auto sink = [this](const char* AData, size_t ASize) { WriteBlock(AData, ASize); };
    // The first pass runs even when the worker was stopped before it started: an old file of that name
    // goes all the same.
    for (int attempt = 1;; ++attempt) {
        if (!CanResume())
            DeleteTargetFile();
        EndAttempt();
        CheckCancel();
        if (Terminated())
            break;

        FLastTickCount = 0;
        FAttemptHasData = false;
        FAttemptSizeChecked = false;
        FAttemptProgressed = false;
        FAttemptTooSlow = false;
        try {
            bool replied = false;
            try {
                if (!BeginAttempt())
                    break;
                FHttpRequest->Post(FUrl, QStringList(), sink, RangeHeaders());
                // A chunked part has no length that would end it early: it must reach its range's end.
                if (FAttemptEnd >= 0 && FAttemptOffset + FAttemptBody < FAttemptEnd) {
                    FResume = {};
                    throw EResumeError(QCoreApplication::translate(
                        "TDownloadThread", "The server sent less of the download than it announced."));
                }
                replied = true;
            } catch (const EFCreateError& E) {
                // A file that cannot be created at all (no rights, no folder): retrying will not help.
                // Later, the old file may be held for a moment (a scanner): that attempt just failed.
                if (attempt == 1) {
                    if (FErrorStr)
                        *FErrorStr = zk::ExceptionMessage(E);
                    FExceptionClass = zk::ClassNameOf(E);
                    break;
                }
                if (!FIsKilled.load() && !Terminated())
                    ReportError(E);
            } catch (const EFWriteError&) {
                throw;
            } catch (const ERefusedRedirect&) {
                throw;
            } catch (const std::exception& E) {
                // A proxy that wants credentials is no failed attempt: the user is asked at once.
                const auto* proxyAuth = dynamic_cast<const zk::ENetHTTPProxyAuthRequired*>(&E);
                if (proxyAuth && !proxyAuth->ProxyHostPort().isEmpty() && !FIsKilled.load() && !Terminated()) {
                    EndAttempt();
                    if (FProxySignIn.Answer(proxyAuth->ProxyHostPort()))
                        continue;
                    break;
                }
                FLastTickCount = 0;
                FAttemptTooSlow = dynamic_cast<const zk::ENetHTTPTransferTooSlow*>(&E) != nullptr;
                FAttemptError = zk::ExceptionMessage(E);
                if (!FIsKilled.load() && !Terminated())
                    ReportError(E);
            }
            FLastTickCount = 0;
            if (replied) {
                if (FErrorStr)
                    FErrorStr->clear();
                FExceptionClass.clear();
                const int64_t size = TargetFileSize();
                // A file that Kill has closed and deleted gets no final report.
                if (size >= 0)
                    HandleReceiveData(size, size, true);
                EndAttempt();
                return;
            }
        } catch (const EFWriteError& E) {
            // The disk does not take the file: another attempt would fill it again, and its data would
            // keep the retry count from ever running out.
            if (!FIsKilled.load() && !Terminated()) {
                if (FErrorStr)
                    *FErrorStr = zk::ExceptionMessage(E);
                FExceptionClass = zk::ClassNameOf(E);
            }
            break;
        } catch (const ERefusedRedirect& E) {
            if (!FIsKilled.load() && !Terminated()) {
                if (FErrorStr)
                    *FErrorStr = zk::ExceptionMessage(E);
                FExceptionClass = zk::ClassNameOf(E);
            }
            break;
        } catch (const std::exception& E) {
            // The report itself failed: report that, even for a killed thread.
            try {
                ReportError(E);
            } catch (const std::exception& E2) {
                ExceptionLog(E2, QStringLiteral("Execute"));
            }
        }
        // The partial file stays until the next attempt goes on with it or deletes it.
        EndAttempt();
        if (!PauseBeforeRetry())
            break;
    }
    EndAttempt();
}

} // namespace mi
