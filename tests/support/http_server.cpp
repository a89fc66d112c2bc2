#include "support/http_server.h"

#include <chrono>
#include <stdexcept>

namespace testsupport {

std::string TRecordedRequest::Header(const std::string& AName) const {
    auto it = Headers.find(AName);
    return it == Headers.end() ? std::string() : it->second;
}

THttpServer::THttpServer() {
    // Short keep-alive and read limits so that Stop() never waits long for an idle connection.
    FServer.set_keep_alive_max_count(1);
    FServer.set_read_timeout(2);
    FServer.set_write_timeout(2);
    auto handler = [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        Dispatch(ARequest, AResponse);
    };
    FServer.Get(".*", handler);
    FServer.Post(".*", handler);
    FServer.Put(".*", handler);
    FServer.Delete(".*", handler);
    FServer.Patch(".*", handler);
    FServer.Options(".*", handler);

    FPort = FServer.bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("THttpServer: cannot bind to 127.0.0.1");
    FThread = std::thread([this] { FServer.listen_after_bind(); });
    // stop() is ignored until the server runs, so wait for it here.
    while (!FServer.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

THttpServer::~THttpServer() {
    Stop();
}

std::string THttpServer::Url(const std::string& APath) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + APath;
}

void THttpServer::Stop() {
    {
        std::lock_guard lock(FLock);
        if (FStopped)
            return;
        FStopped = true;
    }
    FStallChanged.notify_all();
    FServer.stop();
    if (FThread.joinable())
        FThread.join();
}

THttpServer& THttpServer::On(const std::string& APath, THandler AHandler) {
    std::lock_guard lock(FLock);
    FRoutes[APath] = std::move(AHandler);
    return *this;
}

THttpServer& THttpServer::Reply(const std::string& APath, int AStatus, const std::string& ABody,
                                const std::string& AContentType) {
    return On(APath, [=](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.status = AStatus;
        AResponse.set_content(ABody, AContentType.c_str());
    });
}

namespace {
std::string Pattern(size_t AOffset, size_t ALength) {
    std::string block(ALength, '\0');
    for (size_t i = 0; i < ALength; ++i)
        block[i] = static_cast<char>('a' + (AOffset + i) % 26);
    return block;
}
} // namespace

THttpServer& THttpServer::Stream(const std::string& APath, size_t ASize, size_t AChunk, bool AWithLength,
                                 const std::string& AContentType) {
    return On(APath, [=](const httplib::Request&, httplib::Response& AResponse) {
        if (AWithLength) {
            AResponse.set_content_provider(
                ASize, AContentType.c_str(), [=](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                    const std::string block = Pattern(AOffset, std::min(ALength, AChunk));
                    return ASink.write(block.data(), block.size());
                });
        } else {
            AResponse.set_chunked_content_provider(
                AContentType.c_str(), [=](size_t AOffset, httplib::DataSink& ASink) {
                    if (AOffset >= ASize) {
                        ASink.done();
                        return true;
                    }
                    const std::string block = Pattern(AOffset, std::min(ASize - AOffset, AChunk));
                    return ASink.write(block.data(), block.size());
                });
        }
    });
}

THttpServer& THttpServer::Drop(const std::string& APath, size_t ASize, size_t ASentBytes) {
    return On(APath, [=](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content_provider(ASize, "application/octet-stream",
                                       [=](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                           if (AOffset >= ASentBytes)
                                               return false; // httplib closes the connection
                                           const std::string block = Pattern(AOffset, ASentBytes - AOffset);
                                           return ASink.write(block.data(), block.size());
                                       });
    });
}

THttpServer& THttpServer::Stall(const std::string& APath) {
    return On(APath, [this](const httplib::Request&, httplib::Response& AResponse) {
        std::unique_lock lock(FLock);
        ++FStalled;
        FStallChanged.notify_all();
        FStallChanged.wait(lock, [this] { return FStallsReleased || FStopped; });
        --FStalled;
        AResponse.set_content("released", "text/plain");
    });
}

THttpServer& THttpServer::Redirect(const std::string& APath, int ACount, const std::string& ATarget,
                                   int AStatus) {
    for (int i = 0; i < ACount; ++i) {
        const std::string from = i == 0 ? APath : APath + "/" + std::to_string(i);
        const std::string to = i + 1 == ACount ? ATarget : APath + "/" + std::to_string(i + 1);
        On(from, [=](const httplib::Request&, httplib::Response& AResponse) {
            AResponse.status = AStatus;
            AResponse.set_header("Location", to);
            AResponse.set_content("redirect", "text/plain");
        });
    }
    return *this;
}

void THttpServer::ReleaseStalls() {
    {
        std::lock_guard lock(FLock);
        FStallsReleased = true;
    }
    FStallChanged.notify_all();
}

int THttpServer::StalledCount() const {
    std::lock_guard lock(FLock);
    return FStalled;
}

bool THttpServer::WaitForStalled(int ACount, int ATimeoutMs) const {
    std::unique_lock lock(FLock);
    return FStallChanged.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                                  [&] { return FStalled >= ACount; });
}

std::vector<TRecordedRequest> THttpServer::Requests() const {
    std::lock_guard lock(FLock);
    return FRequests;
}

size_t THttpServer::RequestCount() const {
    std::lock_guard lock(FLock);
    return FRequests.size();
}

TRecordedRequest THttpServer::LastRequest() const {
    std::lock_guard lock(FLock);
    return FRequests.empty() ? TRecordedRequest() : FRequests.back();
}

std::string THttpServer::RefusedUrl(const std::string& APath) {
    // A port that was free a moment ago and whose listener is closed again.
    THttpServer server;
    const std::string url = server.Url(APath);
    server.Stop();
    return url;
}

void THttpServer::Dispatch(const httplib::Request& ARequest, httplib::Response& AResponse) {
    TRecordedRequest record;
    record.Method = ARequest.method;
    record.Path = ARequest.path;
    const size_t question = ARequest.target.find('?');
    if (question != std::string::npos)
        record.Query = ARequest.target.substr(question + 1);
    record.Body = ARequest.body;
    record.Headers = ARequest.headers;

    THandler handler;
    {
        std::lock_guard lock(FLock);
        FRequests.push_back(std::move(record));
        auto it = FRoutes.find(ARequest.path);
        if (it != FRoutes.end())
            handler = it->second;
    }
    if (handler) {
        handler(ARequest, AResponse);
    } else {
        AResponse.status = 404;
        AResponse.set_content("Not Found", "text/plain");
    }
}

} // namespace testsupport
