#include "miniinstaller/download_thread.h"

#include <algorithm>
#include <chrono>

#include <QCoreApplication>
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

QString MiB(int64_t ABytes) {
    return QString::number(ABytes / (1024 * 1024));
}

} // namespace

void SetMaxDownloadSize(int64_t ABytes) {
    GMaxDownloadSize.store(ABytes);
}

int64_t MaxDownloadSize() {
    return GMaxDownloadSize.load();
}

uint32_t DefaultTickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TDownloadThread::TDownloadThread(const QString& AUrl, const QString& AFileName)
    : FUrl(AUrl), FFileName(AFileName), FTickCount(DefaultTickCount) {}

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
    FRetryPause = AMilliseconds;
    return *this;
}

TDownloadThread& TDownloadThread::SetTickCountFunc(TTickCountFunc AFunc) {
    FTickCount = AFunc ? std::move(AFunc) : TTickCountFunc(DefaultTickCount);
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
        platform::FreeDiskSpace(zk::ToLongPath(FFileName.left(std::max<qsizetype>(slash, 0))).toStdString());
    if (free >= 0 && free < ATotal - AReaded)
        //: %1: MiB still to download; %2: MiB free on the disk (numbers).
        throw EFWriteError(QCoreApplication::translate("TDownloadThread",
                                                       "Not enough free disk space for the "
                                                       "download: %1 MiB needed, %2 MiB free.")
                               .arg(MiB(ATotal - AReaded), MiB(free)));
}

void TDownloadThread::HandleReceiveData(int64_t ATotal, int64_t AReaded, bool AFinal) {
    CheckSize(ATotal, AReaded);
    if (!FProgressCallback)
        return;
    const uint32_t tick = FTickCount();
    // Unsigned difference: the tick counter wraps every 49.7 days.
    if (!AFinal && static_cast<uint32_t>(tick - FLastTickCount) < ProgressInterval) {
        // No report yet, but the first body bytes of an attempt show at once that the transfer works.
        if (AReaded > 0 && !FAttemptHasData) {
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
    // Only body bytes show that the transfer works again: a server that answers and then drops the
    // connection every time must not keep the retry count from running out.
    if (AReaded > 0) {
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
    client->SetReceiveDataEvent(
        [this](int64_t ATotal, int64_t AReaded, bool&) { HandleReceiveData(ATotal, AReaded); });

    std::lock_guard lock(FLock);
    // A Kill that came first must find no new transfer and no new file.
    if (Terminated())
        return false;
    // The blocks are gathered in FWriteBuffer, so that a large file costs few writes.
    std::string error;
    auto file = std::make_unique<platform::TFile>(
        platform::CreateNewFileDenyWrite(zk::ToLongPath(FFileName).toStdString(), &error));
    if (!file->IsOpen())
        throw EFCreateError(QString::fromStdString(error));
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
        } catch (const std::exception& E) {
            ExceptionLog(E, QStringLiteral("EndAttempt"));
        }
        FFileStream.reset();
    }
    FWriteBuffer.clear();
}

int64_t TDownloadThread::TargetFileSize() {
    std::lock_guard lock(FLock);
    if (!FFileStream)
        return -1;
    FlushWriteBuffer();
    return FFileStream->Size();
}

void TDownloadThread::Pause(int AMilliseconds) {
    if (AMilliseconds <= 0)
        return;
    std::unique_lock lock(FPauseLock);
    FPauseWake.wait_for(lock, std::chrono::milliseconds(AMilliseconds), [this] { return Terminated(); });
}

void TDownloadThread::Execute() {
    const auto sink = [this](const char* AData, size_t ASize) { WriteBlock(AData, ASize); };
    // The first pass runs even when the worker was stopped before it started: an old file of that name
    // goes all the same.
    for (int attempt = 1;; ++attempt) {
        DeleteTargetFile();
        EndAttempt();
        CheckCancel();
        if (Terminated())
            break;

        FLastTickCount = 0;
        FAttemptHasData = false;
        FAttemptSizeChecked = false;
        try {
            bool replied = false;
            try {
                if (!BeginAttempt())
                    break;
                FHttpRequest->Post(FUrl, QStringList(), sink);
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
            } catch (const std::exception& E) {
                FLastTickCount = 0;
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
        } catch (const std::exception& E) {
            // The report itself failed: report that, even for a killed thread.
            try {
                ReportError(E);
            } catch (const std::exception& E2) {
                ExceptionLog(E2, QStringLiteral("Execute"));
            }
        }
        // The partial file stays until the next attempt deletes it.
        EndAttempt();
        Pause(FRetryPause);
        if (Terminated())
            break;
    }
    EndAttempt();
}

} // namespace mi
