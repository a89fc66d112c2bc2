#pragma once
// Zk.Net: THTTP, the library's one-shot HTTP operations, the success test of a status and the
// browser User-Agent text.
//
// Every THTTP call makes its own THTTPClient (redirects followed, the client's own User-Agent), so calls
// on different threads share nothing. Failures:
//   - GetResponse and DownloadToTempFile let request errors (ENetHTTPClientException) through;
//   - a target file that cannot be created raises EOSError with the system's message (form 5 and 6 of
//     DownloadFile, DownloadToTempFile); the file is never reported as downloaded;
//   - Get never raises (errors are logged as "THTTP.Get", the result is empty); the other forms report
//     through their Boolean result and the server's status text or the error's message.

#include <cstdint>

#include <QString>

#include "platform/platform.h"
#include "zklib/http_client.h"
#include "zklib/logs.h"

class QIODevice;

namespace zk {

// True exactly for 200..299.
bool IsSuccessStatusCode(int32_t ACode);

// "Mozilla/5.0 (Windows NT <major>.<minor>[; Win64; x64])  AppleWebKit/537.36 (KHTML, like Gecko)
// Chrome/107.0.0.0 Safari/537.36", with two blanks after ")". The numbers and the x64 piece come from
// the running system (platform::OSVersion()).
QString BrowserUserAgent();
QString BrowserUserAgent(const platform::TOSVersion& AVersion);

class THTTP : public TLogHelpers<THTTP> {
public:
    THTTP() = delete;

    // GET with redirects; the body goes into AStream when given (open for writing), else into the
    // response. Request errors reach the caller.
    static THTTPResponse GetResponse(const QString& AURL, QIODevice* AStream = nullptr,
                                     const TNetHeaders& AHeaders = {});
    // The body decoded by the reply's charset whatever the status; empty on any error (logged).
    static QString Get(const QString& AURL);
    // True for a 2xx reply; otherwise AErrorMessage gets the status text or the error's message.
    // On success AErrorMessage is left as it was.
    static bool DownloadFile(const QString& AURL, QIODevice* AStream, QString& AErrorMessage);
    // As above; a failure is logged at the error level.
    static bool DownloadFile(const QString& AURL, QIODevice* AStream);
    // Creates (truncates) AFileName and downloads into it; the file stays whatever the outcome.
    static bool DownloadFile(const QString& AURL, const QString& AFileName, QString& AErrorMessage);
    static bool DownloadFile(const QString& AURL, const QString& AFileName);
    // Downloads into ATempFileName; request errors reach the caller. Then, whatever the status, the
    // extension that the MIME table gives for the reply's type is appended (file renamed, name updated).
    static bool DownloadToTempFile(const QString& AURL, QString& ATempFileName, QString& AErrorMessage);
    // HEAD with redirects: true for a 2xx reply, else AErrorMessage gets the status text or error message.
    static bool Check(const QString& AURL, QString& AErrorMessage);
};

} // namespace zk
