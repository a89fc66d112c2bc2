// Linked into every fuzzer. A fuzzed reply can name any address (a redirect's Location, a proxy's
// answer), and nothing may leave the machine: these definitions of connect() and getaddrinfo() take the
// place of the C library's for the whole process, libcurl included. Only loopback addresses connect (and
// only the fuzzer's own server's port once it is set, so that no other local server gets a request), and
// only numeric addresses and "localhost" resolve (never through a name server).

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "fuzz_support.h"

namespace {

std::atomic<int> GAllowedPort{0};

bool IsAllowedPort(const sockaddr* AAddress) {
    const int allowed = GAllowedPort.load();
    if (allowed == 0)
        return true;
    if (AAddress->sa_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(AAddress)->sin_port) == allowed;
    if (AAddress->sa_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(AAddress)->sin6_port) == allowed;
    return true;
}

bool IsLoopback(const sockaddr* AAddress, socklen_t ALength) {
    if (!AAddress || ALength < static_cast<socklen_t>(sizeof(sa_family_t)))
        return false;
    switch (AAddress->sa_family) {
    case AF_UNIX:
    case AF_UNSPEC: // dissolves a datagram socket's association
        return true;
    case AF_INET: {
        if (ALength < static_cast<socklen_t>(sizeof(sockaddr_in)))
            return false;
        const auto* in = reinterpret_cast<const sockaddr_in*>(AAddress);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    case AF_INET6: {
        if (ALength < static_cast<socklen_t>(sizeof(sockaddr_in6)))
            return false;
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(AAddress)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    default:
        return false;
    }
}

bool IsNumeric(const char* ANode) {
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, ANode, buffer) == 1 || inet_pton(AF_INET6, ANode, buffer) == 1;
}

template <class F> F Next(const char* AName) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, AName));
}

} // namespace

void fuzz::RestrictConnectionsTo(int APort) {
    GAllowedPort.store(APort);
}

extern "C" int connect(int AFd, const sockaddr* AAddress, socklen_t ALength) {
    using TConnect = int (*)(int, const sockaddr*, socklen_t);
    static const TConnect next = Next<TConnect>("connect");
    if (!IsLoopback(AAddress, ALength) || !IsAllowedPort(AAddress) || !next) {
        errno = ENETUNREACH;
        return -1;
    }
    return next(AFd, AAddress, ALength);
}

extern "C" int getaddrinfo(const char* ANode, const char* AService, const addrinfo* AHints,
                           addrinfo** AResult) {
    using TGetAddrInfo = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const TGetAddrInfo next = Next<TGetAddrInfo>("getaddrinfo");
    if (!next)
        return EAI_FAIL;
    const char* node = ANode;
    if (node && (strcasecmp(node, "localhost") == 0 || strcasecmp(node, "localhost.") == 0))
        node = "127.0.0.1";
    if (node && !IsNumeric(node))
        return EAI_NONAME;
    addrinfo hints{};
    if (AHints)
        hints = *AHints;
    hints.ai_flags |= AI_NUMERICHOST;
    return next(node, AService, &hints, AResult);
}
