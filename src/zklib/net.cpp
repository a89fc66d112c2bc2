/*
 * Runs single HTTP requests, each on a client of its own, and reduces the outcome to a text, a
 * flag or a file. The GET operations meet in GetResponse, while Check sends a HEAD request itself.
 * SucceededOrStatusText turns a reply into the Boolean result, and the forms without an error
 * parameter wrap those that have one and log the message.
 */
#include "zklib/net.h"

#include <QFile>
#include <QMimeDatabase>

namespace zk {

namespace {

// Opens AFileName for writing, empty. A failure raises EOSError with the system's message, so the caller
// never mistakes a file that was not written for a download.
void CreateTargetFile(QFile& AFile) {
    // Truncation happens before any request is sent, so the old content is lost even when the
    // download then fails.
    if (!AFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EOSError(AFile.errorString());
}

// True for a success status; otherwise the status text becomes the error.
bool SucceededOrStatusText(const THTTPResponse& AResponse, QString& AErrorMessage) {
    const bool result = IsSuccessStatusCode(AResponse.StatusCode());
    if (!result)
        AErrorMessage = AResponse.StatusText();
    return result;
}

} // namespace

bool IsSuccessStatusCode(int32_t ACode) {
    // A 204 passes; a 304 or other redirect status that is still the final reply counts as a
    // failure.
    return ACode >= 200 && ACode <= 299;
}

QString BrowserUserAgent(const platform::TOSVersion& AVersion) {
    QString result = QStringLiteral("Mozilla/5.0 (Windows NT ") + QString::number(AVersion.Major) + u'.' +
                     QString::number(AVersion.Minor);
    if (AVersion.NativeX64)
        result += QStringLiteral("; Win64; x64");
    result += QStringLiteral(") ");
    result += QStringLiteral(" AppleWebKit/537.36 (KHTML, like Gecko)");
    result += QStringLiteral(" Chrome/107.0.0.0 Safari/537.36");
    return result;
}

QString BrowserUserAgent() {
    return BrowserUserAgent(platform::OSVersion());
}

THTTPResponse THTTP::GetResponse(const QString& AURL, QIODevice* AStream, const TNetHeaders& AHeaders) {
    THTTPClient client;
    client.SetHandleRedirects(true);
    // Without a stream the sink is empty and the body stays in the response, which is where Get
    // reads it.
    return client.Get(AURL, AStream ? THTTPClient::SinkTo(*AStream) : TBodySink(), AHeaders);
}

QString THTTP::Get(const QString& AURL) {
    try {
        return GetResponse(AURL).ContentAsString();
    } catch (const std::exception& E) {
        Log::Exception(E, QStringLiteral("THTTP.Get"));
    } catch (...) {
    }
    return {};
}

bool THTTP::DownloadFile(const QString& AURL, QIODevice* AStream, QString& AErrorMessage) {
    try {
        // AStream is neither rewound nor emptied on failure, so after false the caller must not
        // rely on what it holds.
        return SucceededOrStatusText(GetResponse(AURL, AStream), AErrorMessage);
    } catch (const std::exception& E) {
        AErrorMessage = ExceptionMessage(E);
        return false;
    }
}

bool THTTP::DownloadFile(const QString& AURL, QIODevice* AStream) {
    QString error;
    const bool result = DownloadFile(AURL, AStream, error);
    if (!result)
        Log::e(error);
    return result;
}

bool THTTP::DownloadFile(const QString& AURL, const QString& AFileName, QString& AErrorMessage) {
    QFile file(AFileName);
    // Stands outside any try block, so a creation error is raised while a request error comes back
    // as false.
    CreateTargetFile(file);
    return DownloadFile(AURL, &file, AErrorMessage);
}

bool THTTP::DownloadFile(const QString& AURL, const QString& AFileName) {
    QString error;
    const bool result = DownloadFile(AURL, AFileName, error);
    if (!result)
        Log::e(error);
    return result;
}

bool THTTP::DownloadToTempFile(const QString& AURL, QString& ATempFileName, QString& AErrorMessage) {
    bool result = false;
    QString mimeType;
    {
        // The inner block closes the file before the rename below, since Windows normally refuses
        // to move a file that is still open. The result and the type are declared outside it to
        // outlive the response.
        QFile file(ATempFileName);
        CreateTargetFile(file);
        const THTTPResponse response = GetResponse(AURL, &file);
        result = SucceededOrStatusText(response, AErrorMessage);
        mimeType = response.MimeType();
    }

    // An unknown type, or one without a preferred suffix, leaves the name alone. With "image/png"
    // the suffix "png" becomes ".png", and "a1" is renamed to "a1.png".
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    QString extension = type.isValid() ? type.preferredSuffix().trimmed().toLower() : QString();
    if (!extension.isEmpty() && !extension.startsWith(u'.'))
        extension.prepend(u'.');
    if (!extension.isEmpty()) {
        MoveFileLong(ATempFileName, ATempFileName + extension);
        ATempFileName += extension;
    }
    // The name may have changed even when this is false, so a caller that cleans up must use the
    // updated ATempFileName.
    return result;
}

bool THTTP::Check(const QString& AURL, QString& AErrorMessage) {
    try {
        THTTPClient client;
        client.SetHandleRedirects(true);
        // A server that answers GET but rejects HEAD, for example with 405, is reported as
        // failing.
        return SucceededOrStatusText(client.Head(AURL), AErrorMessage);
    } catch (const std::exception& E) {
        AErrorMessage = ExceptionMessage(E);
        return false;
    }
}

} // namespace zk
