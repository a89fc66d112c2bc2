#pragma once
// A real squid proxy for tests: Debian's squid (squid-openssl) started by the test itself on a free
// 127.0.0.1 port, with its own configuration and a private folder (logs, pid, the throwaway htpasswd and
// certificates), no cache, stopped and removed at destruction. No system service is involved.
//
// Modes: Basic (basic_ncsa_auth over an htpasswd made here), Ntlm (ntlm_fake_auth, NTLM only: the
// helper checks no password, so the proxy lets in the user names that contain ValidUser and asks
// again for any other), Digest (digest_file_auth), Open (no sign-in) and Bump (no sign-in; TLS re-signed
// with a root given by the test).

#include <optional>
#include <string>

namespace testsupport {

class TSquid {
public:
    enum class TMode { Open, Basic, Digest, Ntlm, Bump };
    static constexpr const char* ValidUser = "alice";
    static constexpr const char* ValidPassword = "s3cret pw";

    // ABumpRootPem/ABumpRootKeyPem: the root that Bump re-signs with; AOriginCaPem: what squid trusts
    // of the servers behind it. Ok() tells whether squid came up.
    explicit TSquid(TMode AMode, const std::string& ABumpRootPem = {}, const std::string& ABumpRootKeyPem = {},
                    const std::string& AOriginCaPem = {});
    ~TSquid();
    TSquid(const TSquid&) = delete;
    TSquid& operator=(const TSquid&) = delete;

    bool Ok() const { return FPid > 0; }
    // Why it did not come up (its cache.log's end).
    const std::string& Error() const { return FError; }
    int Port() const { return FPort; }
    // "http://[user:password@]127.0.0.1:<port>"; user and password percent-encoded.
    std::string Url(const std::string& AUser = {}, const std::string& APassword = {}) const;
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(FPort); }
    // Lines of its access log so far.
    std::string AccessLog() const;
    // Its cache.log so far (what went wrong inside).
    std::string CacheLog() const;
    static bool Installed();

private:
    std::string FDir;
    int FPort = 0;
    int FPid = 0;
    std::string FError;
};

} // namespace testsupport
