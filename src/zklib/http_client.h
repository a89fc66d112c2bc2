#pragma once
// The platform HTTP client: one libcurl easy handle per THTTPClient object.
//
// Ownership and threads: a client serves one request at a time and belongs to the thread that runs its
// requests; only Abort() (and IsAborted()) may be called from another thread, while the object lives
// (the owner guards the pointer, e.g. with a mutex, when another thread may call Abort during
// destruction). curl's global state is initialised once, thread-safely, by the first client.
//
// Requests (Get, Head, Post) return a THTTPResponse, a value that outlives the client. Every HTTP
// status is a reply, never an error. Errors are raised:
//   - ENetHTTPClientException: transport failures (connection refused, name not resolved, TLS failure,
//     time-out, too many redirects, connection dropped mid-body), message from curl's error buffer;
//   - ENetHTTPRequestAborted (a subclass): the request was aborted by Abort() or by the receive-data
//     handler. An aborted request never yields a reply;
//   - ENetHTTPTransferTooSlow (a subclass): a connected transfer moved too little (see Time-outs);
//   - ENetHTTPProxyAuthRequired (a subclass): a 407 that no credentials of ours got past (see Proxies).
//     A 407 is never a reply: its body reaches no sink and no reply event is raised for it;
//   - whatever the body sink or the receive-data handler raised (re-raised unchanged on the caller's
//     thread after the transfer has been stopped).
//
// Behaviour:
//   - Redirects are followed when HandleRedirects is on (default), at most MaxRedirects (5) in a row; one
//     more fails with ENetHTTPClientException. A POST answered with 301, 302 or 303 goes on as a GET;
//     307 and 308 keep the POST. Only http and https are allowed, also as redirect targets, and a
//     request whose address is https follows redirects to https only: a redirect to http fails with
//     ENetHTTPClientException naming the refused address.
//   - Redirect event: raised on the requesting thread before each redirect is followed, with the absolute
//     address it leads to (a relative Location resolved against the address that answered). It may raise
//     to refuse it; the error reaches the caller unchanged and the address is never asked.
//   - Bodies of followed redirects are dropped. The final reply's body, whatever its status, goes into
//     the sink when one is given, otherwise into THTTPResponse::ContentBytes().
//   - Reply event: raised on the requesting thread once per request, for the final reply (never for a
//     redirect that is followed), with its status and headers: for a status from 200 to 299 when its
//     headers are complete, before the receive-data event; for any other status before the first block
//     of its body reaches the sink, or, without a body, before the request returns. It may raise to
//     stop the request; the error reaches the caller unchanged and nothing of that body is handed on.
//   - Receive-data event: raised on the requesting thread for a reply with a status from 200 to 299
//     only: once when its headers are complete (AReadCount 0), then after each block has been handed to
//     the sink. AContentLength is the announced Content-Length, -1 when none was announced; both count
//     this reply's body alone (a 206 announces its part, not the whole). Setting AAbort ends the
//     request with ENetHTTPRequestAborted.
//   - Extra header pairs whose name or value holds CR, LF or NUL are refused before anything is sent
//     (ENetHTTPClientException): a value taken from a server cannot add header lines of its own.
//   - Time-outs (ms, <= 0 means none of ours): ConnectionTimeout bounds name resolution, TCP and TLS
//     set-up. Once connected, a transfer that moves less than MinTransferBytes within the longer of
//     SendTimeout and ResponseTimeout (counted in whole seconds, at least one) fails with
//     ENetHTTPClientException; waiting for a reply that does not come counts as moving nothing.
//   - TLS peers and host names are always verified against the system's certificate store, also behind
//     a proxy that re-signs TLS: its root must be in that store, and nothing is weakened without it.
//   - Proxies: the one that zk::ProxyFor gives (the system's settings, else the environment). Whatever
//     scheme it asks for is answered (Basic, Digest, NTLM, Negotiate), with, in this order: the
//     credentials given at the sign-in for that proxy (zk::TProxyCredentials), which then stand alone;
//     else the logged-on user's own (single sign-on, NTLM or Negotiate, where libcurl signs in through
//     the system's security packages: Windows), unless that proxy refused them before; then the
//     credentials written in the proxy address.
//   - The URL text is sent as UTF-8; blanks, control characters and non-ASCII characters in it are
//     percent-encoded first (as a browser does); everything else is sent as given.
//   - User-Agent: the text set by SetUserAgent, or DefaultUserAgent() when it is empty.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "zklib/sysutils.h"

class QIODevice;

namespace zk {

class ENetHTTPClientException : public Exception {
    using Exception::Exception;
};
class ENetHTTPRequestAborted : public ENetHTTPClientException {
    using ENetHTTPClientException::ENetHTTPClientException;
};
class ENetHTTPTransferTooSlow : public ENetHTTPClientException {
    using ENetHTTPClientException::ENetHTTPClientException;
};
// The proxy (or, without one, the server) answered 407 to every way of signing in that the client had.
class ENetHTTPProxyAuthRequired : public ENetHTTPClientException {
public:
    ENetHTTPProxyAuthRequired(const QString& AMessage, const QString& AProxyHostPort)
        : ENetHTTPClientException(AMessage), FProxyHostPort(AProxyHostPort) {}
    // "host:port" of the proxy; empty when the request went through none.
    const QString& ProxyHostPort() const { return FProxyHostPort; }

private:
    QString FProxyHostPort;
};

struct TNameValuePair {
    QString Name;
    QString Value;
    friend bool operator==(const TNameValuePair&, const TNameValuePair&) = default;
};
// Header pairs, sent in order after the client's own headers.
using TNetHeaders = std::vector<TNameValuePair>;

// The reply of one request (the final one after redirects).
class THTTPResponse {
public:
    int StatusCode() const { return FStatusCode; }
    // The reason phrase of the status line; when the server sent none (HTTP/2), the standard phrase, or
    // "HTTP <code>" for a status without one. Never empty for a reply.
    const QString& StatusText() const { return FStatusText; }
    // The reply's headers in arrival order, names as the server wrote them.
    const TNetHeaders& Headers() const { return FHeaders; }
    // The first header of that name (case-insensitive), or empty.
    QString HeaderValue(const QString& AName) const;
    // Content-Type as sent, e.g. "text/html; charset=utf-8".
    QString ContentType() const { return HeaderValue(QStringLiteral("Content-Type")); }
    // The media type alone, lower-cased ("text/html"); empty when none was sent.
    QString MimeType() const;
    // The charset parameter of Content-Type, lower-cased and unquoted; empty when none was sent.
    QString CharSet() const;
    // The announced Content-Length, -1 when none.
    int64_t ContentLength() const { return FContentLength; }
    // The body when the request had no sink; empty otherwise.
    const QByteArray& ContentBytes() const { return FContent; }
    // ContentBytes decoded by CharSet(); UTF-8 when the charset is missing or unknown.
    QString ContentAsString() const;
    // The address that gave this reply (after redirects).
    const QString& URL() const { return FURL; }

private:
    friend class THTTPClient;
    int FStatusCode = 0;
    QString FStatusText;
    TNetHeaders FHeaders;
    int64_t FContentLength = -1;
    QByteArray FContent;
    QString FURL;
};

// Receives the body in blocks on the requesting thread. It may raise to stop the request; the error
// then reaches the caller of the request unchanged.
using TBodySink = std::function<void(const char* AData, size_t ASize)>;
// See "Receive-data event" above.
using TReceiveDataEvent = std::function<void(int64_t AContentLength, int64_t AReadCount, bool& AAbort)>;
// See "Reply event" above. URL() is the address of the reply; the body is not there yet.
using TReplyEvent = std::function<void(const THTTPResponse& AReply)>;
// See "Redirect event" above.
using TRedirectEvent = std::function<void(const QString& ATarget)>;

class THTTPClient {
public:
    static constexpr int DefaultTimeout = 60000;
    static constexpr int DefaultMaxRedirects = 5;
    // A transfer must move at least this many bytes per send or response time-out.
    static constexpr long MinTransferBytes = 1024;

    // Time-outs in milliseconds; see the contract above. Raises ENetHTTPClientException when libcurl
    // cannot be initialised.
    explicit THTTPClient(int AConnectionTimeout = DefaultTimeout, int ASendTimeout = DefaultTimeout,
                         int AResponseTimeout = DefaultTimeout);
    ~THTTPClient();
    THTTPClient(const THTTPClient&) = delete;

    // Tests only: the send and response time-outs of the clients made from now on (0: as constructed),
    // so that a worker's transfers reach the low-speed limit in a second or two. Thread-safe.
    static void SetTransferTimeoutForTesting(int AMilliseconds);
    THTTPClient& operator=(const THTTPClient&) = delete;

    void SetUserAgent(const QString& AUserAgent) { FUserAgent = AUserAgent; }
    const QString& UserAgent() const { return FUserAgent; }
    static QString DefaultUserAgent();
    void SetHandleRedirects(bool AValue) { FHandleRedirects = AValue; }
    bool HandleRedirects() const { return FHandleRedirects; }
    void SetMaxRedirects(int AValue) { FMaxRedirects = AValue; }
    void SetConnectionTimeout(int AMilliseconds) { FConnectionTimeout = AMilliseconds; }
    void SetSendTimeout(int AMilliseconds) { FSendTimeout = AMilliseconds; }
    void SetResponseTimeout(int AMilliseconds) { FResponseTimeout = AMilliseconds; }
    int ConnectionTimeout() const { return FConnectionTimeout; }
    int SendTimeout() const { return FSendTimeout; }
    int ResponseTimeout() const { return FResponseTimeout; }
    // Tests only: PEM certificates trusted in addition to the system's store (a test server's own
    // authority). The program never calls it.
    void SetTrustedCertificatesForTesting(const QByteArray& APem) { FTrustedCertificates = APem; }
    void SetReceiveDataEvent(TReceiveDataEvent AEvent) { FOnReceiveData = std::move(AEvent); }
    void SetReplyEvent(TReplyEvent AEvent) { FOnReply = std::move(AEvent); }
    void SetRedirectEvent(TRedirectEvent AEvent) { FOnRedirect = std::move(AEvent); }

    THTTPResponse Get(const QString& AURL, const TBodySink& ASink = {}, const TNetHeaders& AHeaders = {});
    THTTPResponse Head(const QString& AURL, const TNetHeaders& AHeaders = {});
    // POST of a form: lines "name=value" (a line without "=" is a name with an empty value), sent as
    // EncodeForm(AForm) with Content-Type "application/x-www-form-urlencoded; charset=utf-8".
    THTTPResponse Post(const QString& AURL, const QStringList& AForm, const TBodySink& ASink = {},
                       const TNetHeaders& AHeaders = {});
    // POST of a raw body. AContentType empty: no Content-Type header at all.
    THTTPResponse Post(const QString& AURL, const QByteArray& ABody, const QString& AContentType,
                       const TBodySink& ASink = {}, const TNetHeaders& AHeaders = {});

    // Any thread. Ends the request in progress at once with ENetHTTPRequestAborted, and makes every
    // later request of this client fail the same way (a killed worker must not start a new transfer).
    void Abort();
    bool IsAborted() const { return FAborted.load(); }

    // The form body: name and value of each line percent-encoded as UTF-8 (letters, digits and "-._~"
    // stay, a blank becomes "+"), joined by "=", the pairs by "&"; empty for an empty list.
    static QByteArray EncodeForm(const QStringList& AForm);
    // A sink that writes into an open device; a short write raises EOSError with the device's message.
    static TBodySink SinkTo(QIODevice& ADevice);

private:
    struct TRequest;
    struct TTransfer;
    struct TProxyAuth;
    THTTPResponse Execute(const TRequest& ARequest);
    // One transfer, signing in to AProxy (when there is one) one way; AProxyRefused when it ended in a
    // 407, whose reply is then dropped.
    THTTPResponse Transfer(const TRequest& ARequest, const QString& AProxy, const TProxyAuth& AAuth,
                           bool& AProxyRefused);

    struct TCurlHandles;
    std::unique_ptr<TCurlHandles> FCurl;
    std::atomic<bool> FAborted{false};
    QString FUserAgent;
    bool FHandleRedirects = true;
    int FMaxRedirects = DefaultMaxRedirects;
    int FConnectionTimeout;
    int FSendTimeout;
    int FResponseTimeout;
    TReceiveDataEvent FOnReceiveData;
    TReplyEvent FOnReply;
    TRedirectEvent FOnRedirect;
    QByteArray FTrustedCertificates;
};

} // namespace zk
