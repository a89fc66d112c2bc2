#include "win32_util.h"
#include "../platform.h"

#include <winhttp.h>

#include <cwctype>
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

} // namespace

std::string SystemProxyFor(const std::string& AUrl) {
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
        TInternet session{::WinHttpOpen(L"Tessaly", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0)};
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.fAutoLogonIfChallenged = TRUE;
        if (autoConfigUrl.Text) {
            options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = autoConfigUrl.Text;
        } else {
            options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        WINHTTP_PROXY_INFO found{};
        if (session.Handle && ::WinHttpGetProxyForUrl(session.Handle, url.c_str(), &options, &found)) {
            const TGlobalText list{found.lpszProxy}, foundBypass{found.lpszProxyBypass};
            if (found.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !list.Text)
                return {};
            if (IsBypassed(foundBypass.Value(), host, parts.nPort))
                return {};
            return ProxyForScheme(list.Value(), scheme);
        }
    }
    if (!manual.Text || IsBypassed(bypass.Value(), host, parts.nPort))
        return {};
    return ProxyForScheme(manual.Value(), scheme);
}

} // namespace platform
