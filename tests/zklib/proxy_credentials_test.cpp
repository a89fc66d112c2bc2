// The proxies of a run: the address as libcurl reads it, every scheme answered through a real squid
// (support/squid.h), a 407 that never becomes a reply, the sign-in's credentials and the TLS trust
// behind a proxy that re-signs TLS.
#include "zklib/proxy_credentials.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/squid.h"
#include "zklib/http_client.h"

using namespace zk;
using testsupport::THttpServer;
using testsupport::TSquid;
using testsupport::TTestCertificateAuthority;

namespace {

QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// Sets the proxy variables of this process for one scope; every one that is not named is unset.
class TProxyEnvironment {
public:
    explicit TProxyEnvironment(const std::map<std::string, std::string>& AValues) {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
              "NO_PROXY"}) {
            if (const char* old = std::getenv(name))
                FOld[name] = old;
            ::unsetenv(name);
        }
        for (const auto& [name, value] : AValues)
            ::setenv(name.c_str(), value.c_str(), 1);
        TProxyCredentials::ClearForTesting();
    }
    ~TProxyEnvironment() {
        for (const char* name :
             {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
              "NO_PROXY"})
            ::unsetenv(name);
        for (const auto& [name, value] : FOld)
            ::setenv(name.c_str(), value.c_str(), 1);
        TProxyCredentials::ClearForTesting();
    }

private:
    std::map<std::string, std::string> FOld;
};

// One GET (or form POST) through the client; the body the sink got and whether the reply event came.
struct TOutcome {
    int Status = 0;
    std::string Body;
    bool ReplyEvent = false;
    std::optional<QString> ProxyAuthRequired; // the proxy named by ENetHTTPProxyAuthRequired
    QString Error;                            // another request error
};
TOutcome Fetch(const std::string& AUrl, bool APost = false, const std::string& ATrusted = {}) {
    TOutcome outcome;
    THTTPClient client;
    if (!ATrusted.empty())
        client.SetTrustedCertificatesForTesting(QByteArray::fromStdString(ATrusted));
    client.SetReplyEvent([&](const THTTPResponse&) { outcome.ReplyEvent = true; });
    const TBodySink sink = [&](const char* AData, size_t ASize) { outcome.Body.append(AData, ASize); };
    try {
        outcome.Status = (APost ? client.Post(Q(AUrl), QStringList(), sink) : client.Get(Q(AUrl), sink)).StatusCode();
    } catch (const ENetHTTPProxyAuthRequired& E) {
        outcome.ProxyAuthRequired = E.ProxyHostPort();
    } catch (const ENetHTTPClientException& E) {
        outcome.Error = E.Message();
    }
    return outcome;
}

// The servers behind the proxy: "/file" over http ("payload") and https ("secure payload").
struct TOrigins {
    TOrigins() {
        Plain.Reply("/file", 200, "payload");
        Secure.Reply("/file", 200, "secure payload");
    }
    THttpServer Plain;
    TTestCertificateAuthority Authority;
    THttpServer Secure{Authority.Issue()};
};

} // namespace

TEST(ProxyCredentialsTest, AProxyAddressIsSplitAsLibcurlReadsIt) {
    struct TCase {
        const char* Address;
        const char* CurlAddress;
        const char* HostPort;
        const char* User;
        const char* Password;
        bool HasCredentials;
    } cases[] = {
        {"proxy.corp:3128", "http://proxy.corp:3128", "proxy.corp:3128", "", "", false},
        {"http://proxy.corp", "http://proxy.corp:1080", "proxy.corp:1080", "", "", false},
        {"https://proxy.corp", "https://proxy.corp:443", "proxy.corp:443", "", "", false},
        {" http://u%40corp:p%3Aw%20x@10.0.0.1:8080/ ", "http://10.0.0.1:8080", "10.0.0.1:8080", "u@corp", "p:w x",
         true},
        {"http://alice@Proxy:3128", "http://proxy:3128", "proxy:3128", "alice", "", true},
        {"http://[::1]:3128", "http://[::1]:3128", "[::1]:3128", "", "", false},
        // libcurl reads a SOCKS proxy's user from the address alone: it stays there.
        {"socks5://u:p@[::1]:1080", "socks5://u:p@[::1]:1080", "[::1]:1080", "", "", false},
        {"", "", "", "", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Address);
        const TProxy proxy = ParseProxy(QString::fromUtf8(c.Address));
        EXPECT_EQ(proxy.Address, QString::fromUtf8(c.CurlAddress));
        EXPECT_EQ(proxy.HostPort, QString::fromUtf8(c.HostPort));
        EXPECT_EQ(proxy.UserName, QString::fromUtf8(c.User));
        EXPECT_EQ(proxy.Password, QString::fromUtf8(c.Password));
        EXPECT_EQ(proxy.HasCredentials, c.HasCredentials);
    }
}

TEST(ProxyCredentialsTest, TheEnvironmentIsReadInLibcurlsOrder) {
    struct TCase {
        std::map<std::string, std::string> Environment;
        const char* Url;
        const char* HostPort;
    } cases[] = {
        {{{"http_proxy", "a:1"}, {"all_proxy", "b:2"}}, "http://vendor/", "a:1"},
        // Upper-case HTTP_PROXY is anybody's in a CGI environment: libcurl ignores it, and so do we.
        {{{"HTTP_PROXY", "a:1"}}, "http://vendor/", ""},
        {{{"HTTPS_PROXY", "c:3"}, {"all_proxy", "b:2"}}, "https://vendor/", "c:3"},
        {{{"https_proxy", "d:4"}, {"HTTPS_PROXY", "c:3"}}, "HTTPS://vendor/", "d:4"},
        {{{"ALL_PROXY", "b:2"}}, "https://vendor/", "b:2"},
        {{{"http_proxy", ""}, {"all_proxy", "b:2"}}, "http://vendor/", ""},
        {{}, "http://vendor/", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        const TProxyEnvironment environment(c.Environment);
        EXPECT_EQ(ProxyFor(c.Url).HostPort, QString::fromUtf8(c.HostPort));
    }
}

TEST(ProxyCredentialsTest, EverySchemeIsAnsweredWithTheCredentialsOfTheAddress) {
    const TOrigins origins;
    const THttpServer& origin = origins.Plain;
    const THttpServer& secure = origins.Secure;
    const TTestCertificateAuthority& authority = origins.Authority;
    for (const auto mode : {TSquid::TMode::Basic, TSquid::TMode::Digest, TSquid::TMode::Ntlm}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TSquid squid(mode);
        ASSERT_TRUE(squid.Ok()) << squid.Error();
        const std::string proxy = squid.Url(TSquid::ValidUser, TSquid::ValidPassword);
        const TProxyEnvironment environment({{"http_proxy", proxy}, {"https_proxy", proxy}});
        for (const bool post : {false, true}) {
            const TOutcome plain = Fetch(origin.Url("/file"), post);
            EXPECT_EQ(plain.Status, 200) << plain.Error.toStdString();
            EXPECT_EQ(plain.Body, "payload");
        }
        // https goes through the proxy's tunnel, which it signs in to first.
        const TOutcome tunnelled = Fetch(secure.Url("/file"), false, authority.Pem());
        EXPECT_EQ(tunnelled.Status, 200) << tunnelled.Error.toStdString();
        EXPECT_EQ(tunnelled.Body, "secure payload");
        EXPECT_NE(squid.AccessLog().find("CONNECT"), std::string::npos);
    }
}

TEST(ProxyCredentialsTest, A407IsNeverAReplyAndTheSignInsCredentialsReplaceRefusedOnes) {
    const TOrigins origins;
    const THttpServer& origin = origins.Plain;
    const THttpServer& secure = origins.Secure;
    const TTestCertificateAuthority& authority = origins.Authority;
    for (const auto mode : {TSquid::TMode::Basic, TSquid::TMode::Ntlm}) {
        SCOPED_TRACE(static_cast<int>(mode));
        TSquid squid(mode);
        ASSERT_TRUE(squid.Ok()) << squid.Error();
        for (const std::string& proxy : {squid.Url(), squid.Url("mallory", "wrong")}) {
            SCOPED_TRACE(proxy);
            const TProxyEnvironment environment({{"http_proxy", proxy}, {"https_proxy", proxy}});
            for (const std::string& url : {origin.Url("/file"), secure.Url("/file")}) {
                // The proxy's error page (3.5 KB of HTML) reaches neither the sink nor the reply event.
                const TOutcome refused = Fetch(url, false, authority.Pem());
                EXPECT_EQ(refused.ProxyAuthRequired, Q(squid.HostPort())) << refused.Error.toStdString();
                EXPECT_EQ(refused.Body, "");
                EXPECT_FALSE(refused.ReplyEvent);
            }
            TProxyCredentials::Give(Q(squid.HostPort()), {TSquid::ValidUser, TSquid::ValidPassword});
            EXPECT_EQ(Fetch(origin.Url("/file")).Body, "payload");
            EXPECT_EQ(Fetch(secure.Url("/file"), false, authority.Pem()).Body, "secure payload");
            // Given ones stand alone: refused ones are refused, whatever the address holds.
            TProxyCredentials::Give(Q(squid.HostPort()), {"mallory", "wrong"});
            EXPECT_TRUE(Fetch(origin.Url("/file")).ProxyAuthRequired);
        }
    }
}

// A company proxy that re-signs TLS with its own root: trusted when that root is in the store (here
// the client's testing seam stands for the store), refused with the TLS error otherwise.
TEST(ProxyCredentialsTest, ATlsInspectingProxyWorksOnlyWithItsRootTrusted) {
    TTestCertificateAuthority origin;
    TTestCertificateAuthority companyRoot;
    THttpServer secure(origin.Issue());
    secure.Reply("/file", 200, "secure payload");
    std::string url = secure.Url("/file");
    url.replace(url.find("127.0.0.1"), 9, "localhost");
    TSquid squid(TSquid::TMode::Bump, companyRoot.Pem(), companyRoot.KeyPem(), origin.Pem());
    ASSERT_TRUE(squid.Ok()) << squid.Error();
    const TProxyEnvironment environment({{"https_proxy", squid.Url()}});

    const TOutcome trusted = Fetch(url, false, companyRoot.Pem());
    EXPECT_EQ(trusted.Status, 200) << trusted.Error.toStdString() << squid.CacheLog();
    EXPECT_EQ(trusted.Body, "secure payload");
    // The proxy did read the request: it was re-signed, not tunnelled.
    EXPECT_NE(squid.AccessLog().find("GET " + url), std::string::npos) << squid.AccessLog();

    // Trusting the origin's own authority does not help: the certificate the client sees is the proxy's.
    for (const std::string& trust : {origin.Pem(), std::string()}) {
        const TOutcome refused = Fetch(url, false, trust);
        EXPECT_EQ(refused.Status, 0);
        EXPECT_EQ(refused.Body, "");
        // The TLS error (the test authorities share a name, so OpenSSL may name the signature check).
        EXPECT_TRUE(refused.Error.contains("SSL")) << refused.Error.toStdString();
        EXPECT_FALSE(refused.ProxyAuthRequired);
    }
}
