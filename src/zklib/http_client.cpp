#include "zklib/http_client.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <QCoreApplication>
#include <QIODevice>
#include <QStringDecoder>
#include <QUrl>

#include <curl/curl.h>

#include "build_settings.h"
#include "platform/platform.h"
#include "zklib/proxy_credentials.h"

namespace zk {

namespace {

// curl_global_init is not thread-safe; the first client runs it once for the process.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] {
        const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (code != CURLE_OK)
            throw ENetHTTPClientException(QString::fromUtf8(curl_easy_strerror(code)));
    });
}

struct TSlistDeleter {
    void operator()(curl_slist* AList) const { curl_slist_free_all(AList); }
};
using TSlist = std::unique_ptr<curl_slist, TSlistDeleter>;

void Append(TSlist& AList, const QByteArray& ALine) {
    curl_slist* list = curl_slist_append(AList.get(), ALine.constData());
    if (!list)
        throw ENetHTTPClientException(QStringLiteral("Out of memory"));
    AList.release();
    AList.reset(list);
}

// Blanks, control characters and non-ASCII characters are not valid in a URL; curl refuses them, a
// browser percent-encodes them. Everything else is left as the caller wrote it.
QByteArray NormalizeURL(const QString& AURL) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = AURL.toUtf8();
    QByteArray result;
    result.reserve(utf8.size());
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            result += '%';
            result += hex[b >> 4];
            result += hex[b & 0x0F];
        } else {
            result += c;
        }
    }
    return result;
}

// An address from a server's reply is cut to this length in an error text.
constexpr qsizetype MaxShownAddress = 300;
// libcurl's receive buffer of one transfer (its largest allowed before 7.88 is 512 KiB).
constexpr long ReceiveBufferSize = 512 * 1024;

bool HasLineBreakOrNul(const QString& AText) {
    return AText.contains(u'\r') || AText.contains(u'\n') || AText.contains(QChar(0));
}

bool IsHttpsURL(const QByteArray& AURL) {
    return AURL.left(8).compare("https://", Qt::CaseInsensitive) == 0;
}

// The low-speed limit that stands for "less than MinTransferBytes within AMilliseconds": libcurl
// counts whole seconds and bytes per second.
struct TLowSpeed {
    long Seconds = 0;
    long BytesPerSecond = 0;
};
TLowSpeed LowSpeedFor(int AMilliseconds) {
    if (AMilliseconds <= 0)
        return {};
    const long seconds = std::max(1L, static_cast<long>((AMilliseconds + 999) / 1000));
    return {seconds, std::max(1L, (THTTPClient::MinTransferBytes + seconds - 1) / seconds)};
}

QString StandardReasonPhrase(int AStatus) {
    switch (AStatus) {
    case 100:
        return QStringLiteral("Continue");
    case 200:
        return QStringLiteral("OK");
    case 201:
        return QStringLiteral("Created");
    case 202:
        return QStringLiteral("Accepted");
    case 204:
        return QStringLiteral("No Content");
    case 206:
        return QStringLiteral("Partial Content");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 304:
        return QStringLiteral("Not Modified");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 408:
        return QStringLiteral("Request Timeout");
    case 410:
        return QStringLiteral("Gone");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 501:
        return QStringLiteral("Not Implemented");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return {};
    }
}

// A caller shows this text as an error; it must never be empty.
QString StatusTextOf(int AStatus) {
    const QString phrase = StandardReasonPhrase(AStatus);
    return phrase.isEmpty() ? QStringLiteral("HTTP %1").arg(AStatus) : phrase;
}

// The parameter APart ("charset") of a Content-Type value, unquoted and lower-cased.
QString ContentTypeParam(const QString& AContentType, const QString& AName) {
    const QStringList parts = AContentType.split(u';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const qsizetype eq = part.indexOf(u'=');
        if (eq < 0 || part.left(eq).trimmed().compare(AName, Qt::CaseInsensitive) != 0)
            continue;
        QString value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
            value = value.mid(1, value.size() - 2);
        return value.toLower();
    }
    return {};
}

} // namespace

// ---- THTTPResponse ------------------------------------------------------------------------------------

QString THTTPResponse::HeaderValue(const QString& AName) const {
    for (const TNameValuePair& header : FHeaders)
        if (header.Name.compare(AName, Qt::CaseInsensitive) == 0)
            return header.Value;
    return {};
}

QString THTTPResponse::MimeType() const {
    return ContentType().section(u';', 0, 0).trimmed().toLower();
}

QString THTTPResponse::CharSet() const {
    return ContentTypeParam(ContentType(), QStringLiteral("charset"));
}

QString THTTPResponse::ContentAsString() const {
    const QString charset = CharSet();
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(FContent);
    }
    return QString::fromUtf8(FContent);
}

// ---- THTTPClient --------------------------------------------------------------------------------------

struct THTTPClient::TCurlHandles {
    CURL* Easy = nullptr;
    CURLM* Multi = nullptr;
    ~TCurlHandles() {
        if (Multi)
            curl_multi_cleanup(Multi);
        if (Easy)
            curl_easy_cleanup(Easy);
    }
};

struct THTTPClient::TRequest {
    enum class TMethod { Get, Head, Post } Method = TMethod::Get;
    QString URL;
    const QByteArray* Body = nullptr;
    QString ContentType; // sent only for a POST; empty: none
    const TBodySink* Sink = nullptr;
    const TNetHeaders* Headers = nullptr;
};

// State of one transfer, shared with curl's callbacks (which run on the requesting thread).
struct THTTPClient::TTransfer {
    THTTPClient* Client = nullptr;
    const TBodySink* Sink = nullptr;
    THTTPResponse Response;
    bool InHeaders = false;
    bool Reporting = false; // the current reply has a 2xx status: raise the receive-data event
    int64_t Received = 0;
    bool HandlerAborted = false;
    bool ReplyAnnounced = false; // the reply event has been raised
    bool ProxyRefused = false;   // the final reply is a 407: nobody gets it
    // The Location of the latest redirect reply: named in the error when the redirect is refused.
    QString RedirectTarget;
    std::exception_ptr Error;

    // Raises the reply event for the reply now being read (the final one), once.
    void AnnounceReply() {
        if (ReplyAnnounced)
            return;
        ReplyAnnounced = true;
        char* effectiveUrl = nullptr;
        if (curl_easy_getinfo(Client->FCurl->Easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK &&
            effectiveUrl)
            Response.FURL = QString::fromUtf8(effectiveUrl);
        if (Client->FOnReply)
            Client->FOnReply(Response);
    }

    // False when the request must stop.
    bool Report() {
        if (!Client->FOnReceiveData)
            return true;
        bool abort = false;
        Client->FOnReceiveData(Response.FContentLength, Received, abort);
        if (abort)
            HandlerAborted = true;
        return !abort;
    }

    void StatusLine(const QByteArray& ALine) {
        // "HTTP/1.1 404 Not Found", "HTTP/2 200"
        Response.FHeaders.clear();
        Response.FContentLength = -1;
        Response.FStatusCode = 0;
        Response.FStatusText.clear();
        Reporting = false;
        Received = 0;
        InHeaders = true;
        const QList<QByteArray> parts = ALine.split(' ');
        const int written = parts.size() >= 2 ? parts[1].toInt() : 0;
        // curl has read the line by now, and its reading decides: it takes lines that ours would not
        // ("HtTp/1.1 404" is a 200 to it).
        long code = 0;
        curl_easy_getinfo(Client->FCurl->Easy, CURLINFO_RESPONSE_CODE, &code);
        Response.FStatusCode = code != 0 ? static_cast<int>(code) : written;
        const qsizetype reasonStart = parts.size() >= 3 ? parts[0].size() + parts[1].size() + 2 : -1;
        if (reasonStart > 0 && written == Response.FStatusCode)
            Response.FStatusText = QString::fromLatin1(ALine.mid(reasonStart)).trimmed();
        if (Response.FStatusText.isEmpty())
            Response.FStatusText = StatusTextOf(Response.FStatusCode);
    }

    bool HeadersDone() {
        InHeaders = false;
        const bool chunked = Response.HeaderValue(QStringLiteral("Transfer-Encoding"))
                                 .contains(u"chunked", Qt::CaseInsensitive);
        const QString length = Response.HeaderValue(QStringLiteral("Content-Length")).trimmed();
        bool ok = false;
        const qlonglong value = length.toLongLong(&ok);
        Response.FContentLength = (!chunked && ok && value >= 0) ? value : -1;
        const int status = Response.FStatusCode;
        Reporting = status >= 200 && status < 300;
        if (status >= 300 && status < 400) {
            RedirectTarget = Response.HeaderValue(QStringLiteral("Location"));
            if (IsFollowedRedirect(status) && !RedirectTarget.isEmpty() && Client->FHandleRedirects &&
                Client->FOnRedirect)
                Client->FOnRedirect(ResolvedRedirectTarget());
        }
        if (!Reporting)
            return true;
        // A 2xx reply is never followed: it is the final one.
        AnnounceReply();
        return Report();
    }

    // The statuses that curl follows with their Location.
    static bool IsFollowedRedirect(int AStatus) {
        return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
    }

    // The redirect's Location as an absolute address, resolved against the address that answered.
    QString ResolvedRedirectTarget() const {
        char* current = nullptr;
        if (curl_easy_getinfo(Client->FCurl->Easy, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current)
            return RedirectTarget;
        return QUrl(QString::fromUtf8(current)).resolved(QUrl(RedirectTarget)).toString(QUrl::FullyEncoded);
    }

    static size_t OnHeader(char* AData, size_t ASize, size_t ACount, void* AUser) {
        auto* self = static_cast<TTransfer*>(AUser);
        const size_t length = ASize * ACount;
        if (self->Client->FAborted.load())
            return 0;
        try {
            QByteArray line(AData, static_cast<qsizetype>(length));
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            // curl takes the protocol name in any case ("HTtP/1.1 200").
            if (qstrnicmp(line.constData(), "HTTP/", 5) == 0) {
                self->StatusLine(line);
            } else if (!self->InHeaders) {
                // Trailers of a chunked body: not headers of a reply.
            } else if (line.isEmpty()) {
                if (!self->HeadersDone())
                    return 0;
            } else {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    self->Response.FHeaders.push_back({QString::fromLatin1(line.left(colon)).trimmed(),
                                                       QString::fromLatin1(line.mid(colon + 1)).trimmed()});
            }
        } catch (...) {
            self->Error = std::current_exception();
            return 0;
        }
        return length;
    }

    static size_t OnWrite(char* AData, size_t ASize, size_t ACount, void* AUser) {
        auto* self = static_cast<TTransfer*>(AUser);
        const size_t length = ASize * ACount;
        if (self->Client->FAborted.load())
            return 0;
        try {
            // curl hands on no body of a redirect it follows, nor of a 407 it answers with credentials:
            // this is the final reply's.
            if (self->Response.FStatusCode == 407) {
                self->ProxyRefused = true;
                return 0;
            }
            self->AnnounceReply();
            if (self->Sink && *self->Sink)
                (*self->Sink)(AData, length);
            else
                self->Response.FContent.append(AData, static_cast<qsizetype>(length));
            if (self->Reporting) {
                self->Received += static_cast<int64_t>(length);
                if (!self->Report())
                    return 0;
            }
        } catch (...) {
            self->Error = std::current_exception();
            return 0;
        }
        return length;
    }
};

namespace {
std::atomic<int> GTransferTimeoutForTesting{0};
}

void THTTPClient::SetTransferTimeoutForTesting(int AMilliseconds) {
    GTransferTimeoutForTesting.store(AMilliseconds);
}

THTTPClient::THTTPClient(int AConnectionTimeout, int ASendTimeout, int AResponseTimeout)
    : FCurl(std::make_unique<TCurlHandles>()), FConnectionTimeout(AConnectionTimeout),
      FSendTimeout(ASendTimeout), FResponseTimeout(AResponseTimeout) {
    if (const int testing = GTransferTimeoutForTesting.load(); testing > 0)
        FSendTimeout = FResponseTimeout = testing;
#if TESSALY_TEST_TIMINGS
    // Test builds: the fault tests reach the low-speed limit of a stalled transfer in a few seconds.
    if (const int seconds = qEnvironmentVariableIntValue("TESSALY_TEST_LOW_SPEED_SECONDS"); seconds > 0)
        FSendTimeout = FResponseTimeout = seconds * 1000;
#endif
    GlobalInit();
    FCurl->Easy = curl_easy_init();
    FCurl->Multi = curl_multi_init();
    if (!FCurl->Easy || !FCurl->Multi)
        throw ENetHTTPClientException(QStringLiteral("Unable to create an HTTP client"));
}

THTTPClient::~THTTPClient() = default;

QString THTTPClient::DefaultUserAgent() {
    return QStringLiteral("ZkHTTPClient/1.0 libcurl/") +
           QString::fromLatin1(curl_version_info(CURLVERSION_NOW)->version);
}

void THTTPClient::Abort() {
    FAborted.store(true);
    curl_multi_wakeup(FCurl->Multi);
}

QByteArray THTTPClient::EncodeForm(const QStringList& AForm) {
    auto encode = [](const QString& AText) {
        return QUrl::toPercentEncoding(AText, QByteArrayLiteral(" ")).replace(' ', '+');
    };
    QByteArray result;
    for (const QString& line : AForm) {
        const qsizetype eq = line.indexOf(u'=');
        if (!result.isEmpty())
            result += '&';
        result += encode(eq < 0 ? line : line.left(eq));
        result += '=';
        result += encode(eq < 0 ? QString() : line.mid(eq + 1));
    }
    return result;
}

TBodySink THTTPClient::SinkTo(QIODevice& ADevice) {
    QIODevice* device = &ADevice;
    return [device](const char* AData, size_t ASize) {
        if (device->write(AData, static_cast<qint64>(ASize)) != static_cast<qint64>(ASize))
            throw EOSError(device->errorString());
    };
}

THTTPResponse THTTPClient::Get(const QString& AURL, const TBodySink& ASink, const TNetHeaders& AHeaders) {
    TRequest request;
    request.URL = AURL;
    request.Sink = &ASink;
    request.Headers = &AHeaders;
    return Execute(request);
}

THTTPResponse THTTPClient::Head(const QString& AURL, const TNetHeaders& AHeaders) {
    TRequest request;
    request.Method = TRequest::TMethod::Head;
    request.URL = AURL;
    request.Headers = &AHeaders;
    return Execute(request);
}

THTTPResponse THTTPClient::Post(const QString& AURL, const QStringList& AForm, const TBodySink& ASink,
                                const TNetHeaders& AHeaders) {
    return Post(AURL, EncodeForm(AForm), QStringLiteral("application/x-www-form-urlencoded; charset=utf-8"),
                ASink, AHeaders);
}

THTTPResponse THTTPClient::Post(const QString& AURL, const QByteArray& ABody, const QString& AContentType,
                                const TBodySink& ASink, const TNetHeaders& AHeaders) {
    TRequest request;
    request.Method = TRequest::TMethod::Post;
    request.URL = AURL;
    request.Body = &ABody;
    request.ContentType = AContentType;
    request.Sink = &ASink;
    request.Headers = &AHeaders;
    return Execute(request);
}

// How a transfer signs in to its proxy.
struct THTTPClient::TProxyAuth {
    long Schemes = 0; // CURLAUTH_* bits; 0: no credentials
    bool SingleSignOn = false;
    QByteArray UserName;
    QByteArray Password;
};

namespace {
// NTLM_WB is left out: it runs a helper program found on the system.
constexpr long AnyProxyScheme = CURLAUTH_BASIC | CURLAUTH_DIGEST | CURLAUTH_NTLM | CURLAUTH_NEGOTIATE;

// libcurl signs in with the logged-on user's own credentials through the system's security packages.
bool HasSingleSignOn() {
    return (curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_SSPI) != 0;
}
} // namespace

THTTPResponse THTTPClient::Execute(const TRequest& ARequest) {
    if (FAborted.load())
        throw ENetHTTPRequestAborted(QStringLiteral("The request was aborted"));
    // An abort gives up a slow lookup (a configuration script that does not come).
    const TProxy proxy = ProxyFor(NormalizeURL(ARequest.URL), [this] { return FAborted.load(); });
    std::vector<TProxyAuth> ways;
    if (!proxy.Address.isEmpty()) {
        if (const auto given = TProxyCredentials::Given(proxy.HostPort)) {
            ways.push_back({AnyProxyScheme, false, given->UserName.toUtf8(), given->Password.toUtf8()});
        } else {
            if (HasSingleSignOn() && !TProxyCredentials::SingleSignOnRefused(proxy.HostPort))
                ways.push_back({CURLAUTH_NTLM | CURLAUTH_NEGOTIATE, true, {}, {}});
            if (proxy.HasCredentials)
                ways.push_back({AnyProxyScheme, false, proxy.UserName.toUtf8(), proxy.Password.toUtf8()});
        }
    }
    if (ways.empty())
        ways.push_back({});
    for (size_t i = 0;; ++i) {
        bool refused = false;
        THTTPResponse response = Transfer(ARequest, proxy.Address, ways[i], refused);
        if (!refused)
            return response;
        if (ways[i].SingleSignOn)
            TProxyCredentials::SetSingleSignOnRefused(proxy.HostPort);
        if (i + 1 == ways.size())
            // A status text, as the server's own are; the workers turn it into the sign-in.
            throw ENetHTTPProxyAuthRequired(
                proxy.Address.isEmpty() ? QStringLiteral("Proxy Authentication Required (407)")
                                        : QStringLiteral("Proxy Authentication Required (407): ") + proxy.HostPort,
                proxy.Address.isEmpty() ? QString() : proxy.HostPort);
    }
}

THTTPResponse THTTPClient::Transfer(const TRequest& ARequest, const QString& AProxy, const TProxyAuth& AAuth,
                                    bool& AProxyRefused) {
    AProxyRefused = false;
    CURL* easy = FCurl->Easy;
    curl_easy_reset(easy);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TTransfer transfer;
    transfer.Client = this;
    transfer.Sink = ARequest.Sink;

    const QByteArray url = NormalizeURL(ARequest.URL);
    const QByteArray userAgent = (FUserAgent.isEmpty() ? DefaultUserAgent() : FUserAgent).toUtf8();
    TSlist headers;
    bool hasContentType = false;
    if (ARequest.Headers)
        for (const TNameValuePair& header : *ARequest.Headers) {
            if (HasLineBreakOrNul(header.Name) || HasLineBreakOrNul(header.Value))
                throw ENetHTTPClientException(QStringLiteral("Header %1 refused: it holds a line break")
                                                  .arg(header.Name.left(MaxShownAddress)));
            hasContentType = hasContentType || header.Name.compare(u"Content-Type", Qt::CaseInsensitive) == 0;
            Append(headers, (header.Name + QStringLiteral(": ") + header.Value).toUtf8());
        }

    // Leaves the handle with no pointers into this call's locals (error buffer, callback state, header
    // list, body); the connection cache survives curl_easy_reset.
    struct TDetach {
        CURLM* Multi;
        CURL* Easy;
        bool Added = false;
        ~TDetach() {
            if (Added)
                curl_multi_remove_handle(Multi, Easy);
            curl_easy_reset(Easy);
        }
    } detach{FCurl->Multi, easy};

    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // Credentials written in the address were split off: those given at the sign-in replace them.
    const QByteArray proxy = AProxy.toUtf8();
    if (!proxy.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
        if (AAuth.Schemes != 0)
            curl_easy_setopt(easy, CURLOPT_PROXYAUTH, AAuth.Schemes);
        if (AAuth.SingleSignOn) {
            // An empty user and password: the logged-on user's own.
            curl_easy_setopt(easy, CURLOPT_PROXYUSERPWD, ":");
        } else if (AAuth.Schemes != 0) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, AAuth.UserName.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, AAuth.Password.constData());
        }
    }
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A request that starts on https never goes on over http.
    const bool httpsOnly = IsHttpsURL(url);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, FHandleRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(FMaxRedirects));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Schannel fails the handshake when the revocation server is unreachable (closed networks,
    // inspecting proxies); a certificate known to be revoked still fails. Other back ends ignore it.
    curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_blob trusted{};
    if (!FTrustedCertificates.isEmpty()) {
        trusted.data = const_cast<char*>(FTrustedCertificates.constData());
        trusted.len = static_cast<size_t>(FTrustedCertificates.size());
        trusted.flags = CURL_BLOB_NOCOPY;
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trusted);
    }
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // An abort during a slow name lookup must not wait for the resolver thread.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    if (FConnectionTimeout > 0)
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectionTimeout));
    // Once connected, a transfer that moves too little (nothing at all included) fails.
    const TLowSpeed lowSpeed = LowSpeedFor(std::max(FSendTimeout, FResponseTimeout));
    if (lowSpeed.Seconds > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, lowSpeed.Seconds);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeed.BytesPerSecond);
    }
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.constData());
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TTransfer::OnWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    // Each turn of the loop below reads one buffer: libcurl's 16 KiB made a large download cost a poll
    // and a receive per 16 KiB, slower than the curl command line (which reads 100 KiB at a time).
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, ReceiveBufferSize);

    switch (ARequest.Method) {
    case TRequest::TMethod::Get:
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        break;
    case TRequest::TMethod::Head:
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        break;
    case TRequest::TMethod::Post:
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ARequest.Body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, ARequest.Body->constData());
        // curl would add a form Content-Type of its own; an empty header line suppresses it.
        if (!hasContentType)
            Append(headers, ARequest.ContentType.isEmpty()
                                ? QByteArrayLiteral("Content-Type:")
                                : (QStringLiteral("Content-Type: ") + ARequest.ContentType).toUtf8());
        Append(headers, QByteArrayLiteral("Expect:"));
        break;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

    CURLM* multi = FCurl->Multi;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        throw ENetHTTPClientException(QStringLiteral("Unable to start the request"));
    detach.Added = true;

    // Our own loop instead of curl_easy_perform: Abort() wakes it at once. curl_multi_poll also returns
    // when libcurl's own timers (connection time-out, low-speed check) are due.
    CURLcode result = CURLE_OK;
    bool done = false;
    while (true) {
        int running = 0;
        const CURLMcode mcode = curl_multi_perform(multi, &running);
        if (mcode != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            qstrncpy(errorBuffer, curl_multi_strerror(mcode), CURL_ERROR_SIZE);
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued))
            if (message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        if (done || FAborted.load())
            break;
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }

    if (transfer.Error)
        std::rethrow_exception(transfer.Error);
    if (transfer.HandlerAborted || FAborted.load())
        throw ENetHTTPRequestAborted(QStringLiteral("The request was aborted"));
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // The system's security packages may fail to sign in at all (no such package, Wine without Samba's
    // helper): that is a refusal of the single sign-on, and the next way is tried.
    if (transfer.ProxyRefused || (result != CURLE_OK && connectCode == 407) ||
        (AAuth.SingleSignOn && result == CURLE_AUTH_ERROR)) {
        AProxyRefused = true;
        return {};
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL && !transfer.RedirectTarget.isEmpty())
        throw ENetHTTPClientException(
            //: %1: the web address the server redirected to.
            httpsOnly ? QCoreApplication::translate("zk::THTTPClient",
                                                    "Redirect from https to a non-https address refused: %1")
                            .arg(transfer.RedirectTarget.left(MaxShownAddress))
                      //: %1: the web address the server redirected to.
                      : QCoreApplication::translate(
                            "zk::THTTPClient", "Redirect to an address that is not http or https refused: %1")
                            .arg(transfer.RedirectTarget.left(MaxShownAddress)));
    if (result == CURLE_OPERATION_TIMEDOUT && lowSpeed.Seconds > 0) {
        // Connected (the request was on its way): the low-speed limit ended it, whose own text names
        // a rate per second rather than the rule.
        curl_off_t pretransfer = 0;
        curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer > 0)
            throw ENetHTTPTransferTooSlow(
                //: %1: a number of bytes; %2: a number of seconds.
                QCoreApplication::translate("zk::THTTPClient",
                                            "Operation timed out: less than %1 bytes in %2 seconds")
                    .arg(MinTransferBytes)
                    .arg(lowSpeed.Seconds));
    }
    if (result != CURLE_OK) {
        QString message = QString::fromUtf8(errorBuffer).trimmed();
        if (message.isEmpty())
            message = QString::fromUtf8(curl_easy_strerror(result));
        throw ENetHTTPClientException(message);
    }

    char* effectiveUrl = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK && effectiveUrl)
        transfer.Response.FURL = QString::fromUtf8(effectiveUrl);
    if (transfer.Response.FStatusCode == 0) {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        transfer.Response.FStatusCode = static_cast<int>(code);
        transfer.Response.FStatusText = StatusTextOf(transfer.Response.FStatusCode);
    }
    if (transfer.Response.FStatusCode == 407) {
        AProxyRefused = true;
        return {};
    }
    transfer.AnnounceReply();
    return std::move(transfer.Response);
}

} // namespace zk
