#pragma once
// A real HTTP server on 127.0.0.1 for tests (cpp-httplib), listening on a free port from construction
// to Stop()/destruction, serving from a background thread pool.
//
// Routes are matched by exact path (no query), for every method; an unknown path answers 404 "Not
// Found". Every request is recorded before it is answered; routes and the record are guarded by one
// lock, so tests may read them while requests run. Handlers run on the server's threads.
// Stop() releases stalled handlers, closes the listener and waits for the server thread; it never hangs
// on a stalled request.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace testsupport {

struct TRecordedRequest {
    std::string Method;
    std::string Path;  // without the query
    std::string Query; // raw, as sent after "?"
    std::string Body;
    httplib::Headers Headers; // names case-insensitive
    std::string Header(const std::string& AName) const;
    bool HasHeader(const std::string& AName) const { return Headers.count(AName) > 0; }
};

class THttpServer {
public:
    using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

    THttpServer();
    ~THttpServer();
    THttpServer(const THttpServer&) = delete;
    THttpServer& operator=(const THttpServer&) = delete;

    int Port() const { return FPort; }
    // "http://127.0.0.1:<port>" followed by APath.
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
    // APath redirects ACount times with AStatus (APath -> APath/1 -> ... -> APath/ACount-1 -> ATarget).
    THttpServer& Redirect(const std::string& APath, int ACount, const std::string& ATarget,
                          int AStatus = 302);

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
    void Dispatch(const httplib::Request& ARequest, httplib::Response& AResponse);

    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
    mutable std::mutex FLock;
    mutable std::condition_variable FStallChanged;
    std::map<std::string, THandler> FRoutes;
    std::vector<TRecordedRequest> FRequests;
    bool FStallsReleased = false;
    int FStalled = 0;
    bool FStopped = false;
};

} // namespace testsupport
