#include "win32_util.h"
#include "../platform.h"

#include <winhttp.h>

#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Frees the texts that WinHTTP hands over.
struct TGlobalText {
    wchar_t* Text = nullptr;
    ~TGlobalText() {
        if (Text)
            ::GlobalFree(Text);
    }
    std::wstring Value() const { return Text ? std::wstring(Text) : std::wstring(); }
};

struct TInternet {
    HINTERNET Handle = nullptr;
    ~TInternet() {
        if (Handle)
            ::WinHttpCloseHandle(Handle);
    }
};

std::wstring Lower(std::wstring AText) {
    for (auto& c : AText)
        c = wchar_t(std::towlower(c));
    return AText;
}

// Entries of a proxy or bypass list: separated by ';', ',' or blanks.
std::vector<std::wstring> ListEntries(const std::wstring& AList) {
    std::vector<std::wstring> result;
    std::wstring entry;
    for (const wchar_t c : AList + L';') {
        if (c == L';' || c == L',' || std::iswspace(c)) {
            if (!entry.empty())
                result.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    return result;
}

// '*' stands for any run of characters; case is ignored.
bool Matches(std::wstring_view APattern, std::wstring_view AText) {
    if (APattern.empty())
        return AText.empty();
    if (APattern.front() == L'*') {
        for (size_t skip = 0; skip <= AText.size(); ++skip)
            if (Matches(APattern.substr(1), AText.substr(skip)))
                return true;
        return false;
    }
    return !AText.empty() && std::towlower(APattern.front()) == std::towlower(AText.front()) &&
           Matches(APattern.substr(1), AText.substr(1));
}

// The Internet settings' bypass list: "<local>" is any name without a dot, other entries are host
// patterns, optionally with a scheme and a port.
bool IsBypassed(const std::wstring& ABypass, const std::wstring& AHost, INTERNET_PORT APort) {
    const std::wstring hostAndPort = AHost + L':' + std::to_wstring(APort);
    for (std::wstring pattern : ListEntries(ABypass)) {
        if (Lower(pattern) == L"<local>") {
            if (AHost.find(L'.') == std::wstring::npos && AHost.find(L':') == std::wstring::npos)
                return true;
            continue;
        }
        if (const size_t scheme = pattern.find(L"://"); scheme != std::wstring::npos)
            pattern.erase(0, scheme + 3);
        if (Matches(pattern, AHost) || Matches(pattern, hostAndPort))
            return true;
    }
    return false;
}

// The proxy for a scheme from a list such as "host:port" or "http=host:port;https=host:port;socks=h:p",
// as a libcurl proxy address. The Internet settings' "socks=" is a SOCKS 4 server.
std::string ProxyForScheme(const std::wstring& AList, const std::wstring& AScheme) {
    std::wstring any, socks;
    for (const auto& entry : ListEntries(AList)) {
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            if (any.empty())
                any = entry;
            continue;
        }
        const std::wstring scheme = Lower(entry.substr(0, equals)), server = entry.substr(equals + 1);
        if (server.empty())
            continue;
        if (scheme == AScheme)
            return win32::Narrow(server.find(L"://") == std::wstring::npos ? L"http://" + server : server);
        if (scheme == L"socks" && socks.empty())
            socks = server;
    }
    if (!any.empty())
        return win32::Narrow(any.find(L"://") == std::wstring::npos ? L"http://" + any : any);
    if (!socks.empty())
        return win32::Narrow(L"socks4://" + socks);
    return {};
}

// WinHTTP's own waits for a configuration script: resolving, connecting, sending, receiving.
constexpr int ScriptTimeoutMs = 5000;
constexpr auto AbandonCheck = std::chrono::milliseconds(50);

// What a configuration script or automatic detection said for one scheme, host and port.
struct TAutoProxy {
    bool Answered = false; // false: no script, no detection result; the fixed server decides
    bool Named = false;    // a proxy list, not a direct connection
    std::wstring List;
    std::wstring Bypass;
};

// One lookup, shared by every caller that wants it and by the thread that runs it.
struct TLookup {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    TAutoProxy Result;
};

// Lookups by script address, detection flag, scheme, host and port, for the life of the process. Never
// destroyed: an abandoned lookup may still finish while the process ends.
struct TLookupCache {
    std::mutex Lock;
    std::map<std::wstring, std::shared_ptr<TLookup>> Lookups;
};
TLookupCache& Cache() {
    static auto* cache = new TLookupCache;
    return *cache;
}

// Runs on a thread of its own, which nobody waits for.
TAutoProxy AskWinHttp(const std::wstring& AUrl, const std::wstring& AAutoConfigUrl) {
    TAutoProxy result;
    TInternet session{::WinHttpOpen(L"Tessaly", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.Handle)
        return result;
    ::WinHttpSetTimeouts(session.Handle, ScriptTimeoutMs, ScriptTimeoutMs, ScriptTimeoutMs, ScriptTimeoutMs);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    options.fAutoLogonIfChallenged = TRUE;
    if (!AAutoConfigUrl.empty()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = AAutoConfigUrl.c_str();
    } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    WINHTTP_PROXY_INFO found{};
    if (!::WinHttpGetProxyForUrl(session.Handle, AUrl.c_str(), &options, &found))
        return result;
    const TGlobalText list{found.lpszProxy}, bypass{found.lpszProxyBypass};
    result.Answered = true;
    result.Named = found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && list.Text;
    result.List = list.Value();
    result.Bypass = bypass.Value();
    return result;
}

// The script's or detection's answer for AUrl, from the cache or from a lookup that this call starts or
// joins. Nothing (and no wait any more) once AAbandon says so.
std::optional<TAutoProxy> AutoProxy(const std::wstring& AKey, const std::wstring& AUrl,
                                    const std::wstring& AAutoConfigUrl,
                                    const std::function<bool()>& AAbandon) {
    std::shared_ptr<TLookup> lookup;
    bool start = false;
    {
        TLookupCache& cache = Cache();
        std::lock_guard lock(cache.Lock);
        std::shared_ptr<TLookup>& entry = cache.Lookups[AKey];
        if (!entry) {
            entry = std::make_shared<TLookup>();
            start = true;
        }
        lookup = entry;
    }
    if (start) {
        // A thread of its own, so that a caller who gives up is not held by WinHTTP.
        std::thread([lookup, AUrl, AAutoConfigUrl] {
            TAutoProxy result = AskWinHttp(AUrl, AAutoConfigUrl);
            std::lock_guard lock(lookup->Lock);
            lookup->Result = std::move(result);
            lookup->Finished = true;
            lookup->Done.notify_all();
        }).detach();
    }
    std::unique_lock lock(lookup->Lock);
    while (!lookup->Finished) {
        if (AAbandon) {
            lock.unlock();
            if (AAbandon())
                return std::nullopt;
            lock.lock();
        }
        lookup->Done.wait_for(lock, AbandonCheck);
    }
    return lookup->Result;
}

} // namespace

std::string SystemProxyFor(const std::string& AUrl) {
    return SystemProxyFor(AUrl, {});
}

std::string SystemProxyFor(const std::string& AUrl, const std::function<bool()>& AAbandon) {
    const std::wstring url = win32::Widen(AUrl);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = DWORD(-1);
    parts.dwHostNameLength = DWORD(-1);
    if (url.empty() || !::WinHttpCrackUrl(url.c_str(), DWORD(url.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        return {};
    const std::wstring scheme = parts.nScheme == INTERNET_SCHEME_HTTPS ? L"https" : L"http";
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);

    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
    if (!::WinHttpGetIEProxyConfigForCurrentUser(&settings))
        return {};
    const TGlobalText autoConfigUrl{settings.lpszAutoConfigUrl}, manual{settings.lpszProxy},
        bypass{settings.lpszProxyBypass};

    // A configuration script or automatic detection decides first; the fixed server is what is left
    // when neither gives an answer, as in the browser.
    if (settings.fAutoDetect || autoConfigUrl.Text) {
        const std::wstring key = autoConfigUrl.Value() + L'\n' + (settings.fAutoDetect ? L"1" : L"0") +
                                 L'\n' + scheme + L"://" + Lower(host) + L':' + std::to_wstring(parts.nPort);
        const std::optional<TAutoProxy> found = AutoProxy(key, url, autoConfigUrl.Value(), AAbandon);
        if (!found)
            return {};
        if (found->Answered) {
            if (!found->Named || IsBypassed(found->Bypass, host, parts.nPort))
                return {};
            return ProxyForScheme(found->List, scheme);
        }
    }
    if (!manual.Text || IsBypassed(bypass.Value(), host, parts.nPort))
        return {};
    return ProxyForScheme(manual.Value(), scheme);
}

} // namespace platform
