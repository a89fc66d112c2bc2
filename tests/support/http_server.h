#pragma once
// A real HTTP server on 127.0.0.1 for tests (cpp-httplib), listening on a free port from construction
// to Stop()/destruction, serving from a background thread pool.
//
// Routes are matched by exact path (no query), for every method; an unknown path answers 404 "Not
// Found". Every request is recorded before it is answered; routes and the record are guarded by one
// lock, so tests may read them while requests run. Handlers run on the server's threads.
// Stop() releases stalled handlers, closes the listener and waits for the server thread; it never hangs
// on a stalled request. A server made with a certificate speaks https.
//
// Beside it: certificates made at run time (TTestCertificateAuthority), an address that never completes
// a connection (TBlackHole) and a server that answers with bytes cpp-httplib would not write
// (TRawHttpServer).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace testsupport {

// A certificate and its private key, both PEM.
struct TTestCertificate {
    std::string CertificatePem;
    std::string KeyPem;
};

// A certificate authority made for one test run (a fresh key each time). Clients trust it through
// Pem(); the system's store knows nothing of it.
class TTestCertificateAuthority {
public:
    TTestCertificateAuthority();
    const std::string& Pem() const { return FAuthority.CertificatePem; }
    // The authority's own key: a test proxy that re-signs TLS with this root needs it.
    const std::string& KeyPem() const { return FAuthority.KeyPem; }
    // A server certificate for the names AAltNames (OpenSSL's form: "IP:127.0.0.1,DNS:localhost"),
    // signed by this authority.
    TTestCertificate Issue(const std::string& AAltNames = "IP:127.0.0.1,DNS:localhost") const;
    // A server certificate for 127.0.0.1 that signs itself: no authority vouches for it.
    static TTestCertificate SelfSigned();

private:
    TTestCertificate FAuthority;
};

// A file on a download host that allows resuming (THttpServer::Ranged): "Accept-Ranges: bytes", an
// ETag and/or Last-Modified, and Range ("bytes=N-") with If-Range honoured as RFC 9110 says: a 206 from
// N to the end, or the whole file (200) when If-Range does not name the file served now. RangeReply
// turns the answer to a range request into a fault.
struct TRangedFile {
    enum class TRangeReply {
        Honour,
        Ignore,        // 200 with the whole file, as a server without ranges (or a POST, RFC 9110 14.2)
        WrongOffset,   // 206 of the part from N+1 (one byte short), chunked
        Unsatisfiable, // 416 with "Content-Range: bytes */size"
        Malformed,     // 206 with "Content-Range: bytes N-/size"
        HugeTotal,     // 206 of N to the end of a whole of 1 TiB
        LongerPart,    // 206 from N to the end, chunked, with 100 bytes more than the range holds
        ShortRange,    // 206 of N to the byte before the last, chunked
        ShortPart,     // 206 from N to the end, chunked, with the last byte missing
        OtherTotal,    // 206 of N to the end of a whole one byte longer (within any cap)
    };
    size_t Size = 0;
    std::string ETag = "\"tessaly-1\""; // empty: none
    std::string LastModified;           // empty: none
    std::string Date;                   // empty: none (the server sends no Date of its own)
    bool AcceptRanges = true;
    // Attempt k (counted from 0) drops the connection once the file has reached Drops[k] bytes (an
    // offset in the whole file: a resumed attempt that starts there or beyond sends no body byte); the
    // attempts after the list send to the end.
    std::vector<size_t> Drops;
    TRangeReply RangeReply = TRangeReply::Honour;
    // Each attempt serves a new version: other bytes and the ETag "tessaly-<version>".
    bool NewVersionEachAttempt = false;
    // If-Range is not looked at (a server or proxy that ignores it): a range is served from whatever
    // version is served now.
    bool IgnoreIfRange = false;
    // The whole file (200) goes chunked, without a Content-Length; parts keep theirs.
    bool ChunkedWhole = false;
};

struct TRecordedRequest {
    std::string Method;
    std::string Path;  // without the query
    std::string Query; // raw, as sent after "?"
    std::string Body;
    httplib::Headers Headers; // names case-insensitive
    std::chrono::steady_clock::time_point Arrived;
    std::string Header(const std::string& AName) const;
    bool HasHeader(const std::string& AName) const { return Headers.count(AName) > 0; }
};

// The milliseconds between the arrivals of consecutive requests.
std::vector<int64_t> ArrivalGaps(const std::vector<TRecordedRequest>& ARequests);

class THttpServer {
public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

    THttpServer();
    // An http server on the fixed port APort, for a program whose server address is built in.
    explicit THttpServer(int APort);
    // An https server presenting ACertificate.
    explicit THttpServer(const TTestCertificate& ACertificate);
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" (https for a server with a certificate) followed by APath.
    std::string Url(const std::string& APath = "/") const;
    void Stop();

    // Any handler for APath.
    THttpServer& On(const std::string& APath, THandler AHandler);
    // Answers AStatus with ABody.
    THttpServer& Reply(const std::string& APath, int AStatus, const std::string& ABody,
                       const std::string& AContentType = "text/plain");
    // Answers 200 with ASize bytes (byte i is 'a' + i % 26) in blocks of AChunk bytes: with a
    // Content-Length, or chunked without one.
    THttpServer& Stream(const std::string& APath, size_t ASize, size_t AChunk, bool AWithLength = true,
                        const std::string& AContentType = "application/octet-stream");
    // Announces ASize bytes (Content-Length), sends the first ASentBytes of them, then drops the connection.
    THttpServer& Drop(const std::string& APath, size_t ASize, size_t ASentBytes);
    // Never answers until ReleaseStalls() or Stop(); then answers 200 "released".
    THttpServer& Stall(const std::string& APath);
    // Answers AStatus, announces ASize bytes, sends the first ASentBytes of them, then stalls as Stall
    // does; then drops the connection.
    THttpServer& StallBody(const std::string& APath, int AStatus, size_t ASize, size_t ASentBytes);
    // Answers 200, announces ASize bytes and sends them AChunk bytes every AIntervalMs (a drip), until
    // all are sent, the client goes or the server stops.
    THttpServer& Drip(const std::string& APath, size_t ASize, size_t AChunk, int AIntervalMs);
    // The same reply, for a handler that drips only some of its answers.
    void DripReply(httplib::Response& AResponse, size_t ASize, size_t AChunk, int AIntervalMs);
    // Serves AFile at APath (see TRangedFile) to every method.
    THttpServer& Ranged(const std::string& APath, TRangedFile AFile);
    // The bytes of version AVersion of a ranged file: no period, so that a part in a wrong place shows.
    static std::string RangedContent(size_t AOffset, size_t ALength, int AVersion = 1);
    // Body bytes that the Ranged routes have sent so far.
    uint64_t SentBodyBytes() const { return FSentBodyBytes.load(); }

    // APath redirects ACount times with AStatus (APath -> APath/1 -> ... -> APath/ACount-1 -> ATarget).
    THttpServer& Redirect(const std::string& APath, int ACount, const std::string& ATarget,
                          int AStatus = 302);

    // Blocks a handler of this server as Stall does, until ReleaseStalls() or Stop().
    void HoldUntilReleased();
    void ReleaseStalls();
    // Number of requests now waiting in Stall handlers.
    int StalledCount() const;
    // Waits until at least ACount requests are stalled; false after ATimeoutMs.
    bool WaitForStalled(int ACount, int ATimeoutMs = 5000) const;

    std::vector<TRecordedRequest> Requests() const;
    size_t RequestCount() const;
    TRecordedRequest LastRequest() const;

    // An address on 127.0.0.1 where nothing listens: connections are refused.
    static std::string RefusedUrl(const std::string& APath = "/");

private:
    void Listen(int APort); // 0: a free port
    void Dispatch(const httplib::Request& ARequest, httplib::Response& AResponse);

    std::unique_ptr<httplib::Server> FServer;
    std::string FScheme = "http";
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FLock;
    mutable std::condition_variable FStallChanged;
    std::map<std::string, THandler> FRoutes;
    std::vector<TRecordedRequest> FRequests;
    bool FStallsReleased = false;
    int FStalled = 0;
    bool FStopped = false;
    std::atomic<uint64_t> FSentBodyBytes{0};
};

// An address on 127.0.0.1 where a connection never completes: its listener accepts nothing and its
// queue is kept full, so the system drops new connection requests and a client waits in connect until
// its own time-out. Nothing leaves the machine.
class TBlackHole {
public:
    TBlackHole();
    ~TBlackHole();
    TBlackHole(const TBlackHole&) = delete;
    TBlackHole& operator=(const TBlackHole&) = delete;
    // "http://127.0.0.1:<port>" followed by APath.
    std::string Url(const std::string& APath = "/") const;

private:
    int FListener = -1;
    std::vector<int> FFillers;
    int FPort = 0;
};

// A server on 127.0.0.1 that answers every request with AReply as it stands (after reading the
// request's head) and closes the connection: status lines and headers that cpp-httplib would not write.
class TRawHttpServer {
public:
    explicit TRawHttpServer(std::string AReply);
    ~TRawHttpServer();
    TRawHttpServer(const TRawHttpServer&) = delete;
    TRawHttpServer& operator=(const TRawHttpServer&) = delete;
    std::string Url(const std::string& APath = "/") const;
    // The connections answered so far.
    int Connections() const { return FConnections.load(); }
    // Connections accepted from now on are answered with AReply.
    void SetReply(std::string AReply);

private:
    std::string Reply() const;

    mutable std::mutex FReplyLock;
    std::string FReply;
    std::atomic<int> FConnections{0};
    int FListener = -1;
    int FPort = 0;
    std::atomic<bool> FStopping{false};
    std::thread FThread;
};

} // namespace testsupport
