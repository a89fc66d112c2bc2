#pragma once
// Zk.Net.ProxyCredentials: which proxy a request goes through, and the credentials that the user gave
// for it in this run.
//
// The proxy of an address: the system's settings (platform::SystemProxyFor), else the environment as
// libcurl reads it (http_proxy for http; https_proxy, then HTTPS_PROXY for https; then all_proxy,
// ALL_PROXY); no_proxy is left to libcurl. Credentials written in an http or https proxy's address are
// split off, so that those given at the sign-in can stand in for them (a SOCKS address stays whole).
//
// Given credentials live in this process's memory only, keyed by the proxy's "host:port": nothing
// here logs, shows or writes them. The store is thread-safe; TProxySignIn belongs to one worker.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QString>

namespace zk {

struct TProxy {
    // libcurl's proxy address without the user part ("http://host:port"); empty: no proxy of ours.
    QString Address;
    // "host:port" (an IPv6 host in brackets): shown to the user and the key of the store.
    QString HostPort;
    // From the address, percent-decoded; HasCredentials when it named a user.
    QString UserName;
    QString Password;
    bool HasCredentials = false;
};

// Splits a proxy address as libcurl reads it (no scheme means http; no port means 1080, 443 for https).
// An address that is no URL gives an empty Address.
TProxy ParseProxy(const QString& AAddress);
// The proxy for an http or https address. AAbandon gives up a slow lookup of the system's settings.
TProxy ProxyFor(const QByteArray& AURL, const std::function<bool()>& AAbandon = {});

struct TProxyCredential {
    QString UserName;
    QString Password;
};

class TProxyCredentials {
public:
    TProxyCredentials() = delete;
    // The credentials typed at the sign-in for this proxy; every later request through it uses them.
    static void Give(const QString& AHostPort, const TProxyCredential& ACredential);
    static std::optional<TProxyCredential> Given(const QString& AHostPort);
    // The proxy refused the logged-on user's own credentials: they are not offered to it again.
    static void SetSingleSignOnRefused(const QString& AHostPort);
    static bool SingleSignOnRefused(const QString& AHostPort);
    static void ClearForTesting();
};

// Asks the user for a proxy's credentials (on the window thread); false when the user cancelled.
using TProxySignInEvent = std::function<bool(const QString& AHostPort, TProxyCredential& ACredential)>;

// One worker's answer to a proxy that refuses it (status 407): ask, remember what was given, and give
// up after the user cancels or the proxy has refused MaxRefusals given credentials in a row. The log
// says that a sign-in was asked for, given or refused; never by whom or with what.
class TProxySignIn {
public:
    static constexpr int MaxRefusals = 3;

    explicit TProxySignIn(TProxySignInEvent AAsk = {}) : FAsk(std::move(AAsk)) {}
    void SetAsk(TProxySignInEvent AAsk) { FAsk = std::move(AAsk); }
    // After a 407 from AHostPort: true when new credentials were given and the request is to be sent
    // again; false when the road gives up (no way to ask, cancelled, refused too often).
    bool Answer(const QString& AHostPort);
    // A reply came through: the next refusal is the first again.
    void Reset() { FRefusals = 0; }
    // The proxy that refused the sign-in, once Answer has given up on it; empty otherwise.
    const QString& Refused() const { return FRefused; }

private:
    TProxySignInEvent FAsk;
    int FRefusals = 0;
    QString FRefused;
};

} // namespace zk
