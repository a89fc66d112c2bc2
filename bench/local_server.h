#pragma once
// An httplib server that the benchmarks run in their own process: "/file" answers GET and POST with
// the given handler, on 127.0.0.1 and a free port, served from a thread of its own from construction
// until destruction.

#include <chrono>
#include <string>
#include <thread>

#include <httplib.h>

class TLocalFileServer {
public:
    explicit TLocalFileServer(const httplib::Server::Handler& AHandler) {
        FServer.Get("/file", AHandler);
        FServer.Post("/file", AHandler);
        FPort = FServer.bind_to_any_port("127.0.0.1");
        FThread = std::thread([this] { FServer.listen_after_bind(); });
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TLocalFileServer() {
        FServer.stop();
        FThread.join();
    }
    TLocalFileServer(const TLocalFileServer&) = delete;
    TLocalFileServer& operator=(const TLocalFileServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort) + "/file"; }

private:
    httplib::Server FServer;
    std::thread FThread;
    int FPort = 0;
};
