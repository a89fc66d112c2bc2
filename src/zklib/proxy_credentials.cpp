/*
 * Chooses the proxy for a request address, splits the proxy's text into address and credentials,
 * and remembers per proxy what was given or refused. ParseProxy builds the HostPort under which
 * the process-wide store files its entries. After a 407, TProxySignIn::Answer asks for credentials
 * and stores them under that text, so a repeated request can look them up.
 */
#include "zklib/proxy_credentials.h"

#include <map>
#include <mutex>
#include <set>

#include <QUrl>

#include "platform/platform.h"
#include "zklib/logs.h"

namespace zk {

namespace {

// Guards both containers below. Each store method takes it for its own access only, so Answer
// holds no lock while it waits for the user.
std::mutex GLock;
std::map<QString, TProxyCredential> GGiven;
std::set<QString> GSingleSignOnRefused;

// Host names ignore case, so "Proxy:8080" and "proxy:8080" must share one entry.
QString Key(const QString& AHostPort) {
    return AHostPort.toLower();
}

// libcurl's order: the scheme's own variable (http_proxy in lower case only: in a CGI environment
// HTTP_PROXY is set from a request header), then all_proxy.
QString EnvironmentProxyFor(const QByteArray& AURL) {
    const bool https = AURL.left(8).compare("https://", Qt::CaseInsensitive) == 0;
    const char* const names[] = {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : nullptr,
                                 "all_proxy", "ALL_PROXY"};
    // A variable that is set but empty ends the search too: the result is then no proxy, and
    // all_proxy is not consulted.
    for (const char* name : names)
        if (name && qEnvironmentVariableIsSet(name))
            return qEnvironmentVariable(name);
    return {};
}

} // namespace

TProxy ParseProxy(const QString& AAddress) {
    TProxy proxy;
    const QString address = AAddress.trimmed();
    if (address.isEmpty())
        return proxy;
    // Without the prefix, "proxy:8080" would be read as scheme "proxy" with path "8080".
    QUrl url(address.contains(QStringLiteral("://")) ? address : QStringLiteral("http://") + address,
             QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return proxy;
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https" ? 443 : 1080);
    const QString host = url.host(QUrl::FullyEncoded);
    // QUrl::host drops the brackets of an IPv6 host; they are put back so that the port stays
    // distinct, as in "[::1]:3128".
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    proxy.HostPort = shownHost + u':' + QString::number(port);
    // libcurl takes a SOCKS proxy's user only from its address, and a SOCKS proxy never answers 407.
    if (scheme.startsWith(u"socks")) {
        proxy.Address = address;
        return proxy;
    }
    proxy.Address = scheme + QStringLiteral("://") + proxy.HostPort;
    proxy.HasCredentials = !url.userName().isEmpty() || !url.password().isEmpty();
    proxy.UserName = url.userName(QUrl::FullyDecoded);
    proxy.Password = url.password(QUrl::FullyDecoded);
    return proxy;
}

TProxy ProxyFor(const QByteArray& AURL, const std::function<bool()>& AAbandon) {
    const std::string system = platform::SystemProxyFor(AURL.toStdString(), AAbandon);
    return ParseProxy(system.empty() ? EnvironmentProxyFor(AURL) : QString::fromStdString(system));
}

void TProxyCredentials::Give(const QString& AHostPort, const TProxyCredential& ACredential) {
    std::lock_guard lock(GLock);
    // Replaces an earlier entry, so refused credentials give way to newly typed ones.
    GGiven[Key(AHostPort)] = ACredential;
}

std::optional<TProxyCredential> TProxyCredentials::Given(const QString& AHostPort) {
    std::lock_guard lock(GLock);
    const auto found = GGiven.find(Key(AHostPort));
    if (found == GGiven.end())
        return std::nullopt;
    return found->second;
}

void TProxyCredentials::SetSingleSignOnRefused(const QString& AHostPort) {
    std::lock_guard lock(GLock);
    GSingleSignOnRefused.insert(Key(AHostPort));
}

bool TProxyCredentials::SingleSignOnRefused(const QString& AHostPort) {
    std::lock_guard lock(GLock);
    return GSingleSignOnRefused.count(Key(AHostPort)) != 0;
}

void TProxyCredentials::ClearForTesting() {
    std::lock_guard lock(GLock);
    GGiven.clear();
    GSingleSignOnRefused.clear();
}

bool TProxySignIn::Answer(const QString& AHostPort) {
    FRefused.clear();
    // Credentials that were given and still get a 407 are refused ones.
    if (TProxyCredentials::Given(AHostPort) && ++FRefusals >= MaxRefusals) {
        Log::w(QStringLiteral("Proxy sign-in refused"));
        FRefused = AHostPort;
        return false;
    }
    if (!FAsk) {
        FRefused = AHostPort;
        return false;
    }
    Log::i(QStringLiteral("Proxy sign-in asked for"));
    TProxyCredential credential;
    if (!FAsk(AHostPort, credential)) {
        Log::i(QStringLiteral("Proxy sign-in cancelled"));
        FRefused = AHostPort;
        return false;
    }
    TProxyCredentials::Give(AHostPort, credential);
    Log::i(QStringLiteral("Proxy sign-in given"));
    return true;
}

} // namespace zk
