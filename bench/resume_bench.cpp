// Downloads one file with TDownloader from a server in this process that cuts the connection five
// times at fixed offsets (a sixth, two sixths, ... of the file) and honours Range with If-Range, then
// prints the body bytes that the server sent against the file's size (goal: at most 1.2x) and whether
// the file's SHA-256 is the served one's.
//
// Usage: resume_bench [--size_mib=256] [--drops=5]
// The last line, "result ...", is for scripts.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include "local_server.h"
#include "miniinstaller/downloader.h"
#include "zklib/classes.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t BlockSize = 1 << 20;
const std::string ETag = "\"resume-bench-1\"";

uint64_t GSize = uint64_t(256) << 20;
int GDrops = 5;

// Byte i is Block[i % BlockSize] ^ (i / BlockSize): the same bytes never come back at another place
// of a file up to 256 MiB, so a part appended in the wrong place changes the hash.
class TContent {
public:
    TContent() : FBlock(BlockSize, '\0') {
        uint64_t x = 0x9E3779B97F4A7C15ull;
        for (char& c : FBlock) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            c = static_cast<char>(x);
        }
    }
    // The bytes from AOffset to the end of its block, at most AMax of them.
    std::string Piece(uint64_t AOffset, size_t AMax) const {
        const size_t at = AOffset % BlockSize;
        std::string piece = FBlock.substr(at, std::min(AMax, BlockSize - at));
        const char mask = static_cast<char>(AOffset / BlockSize);
        for (char& c : piece)
            c ^= mask;
        return piece;
    }

private:
    std::string FBlock;
};

// Serves GSize bytes of TContent to GET and POST of "/file" with Accept-Ranges and an ETag; attempt k
// (from 0) of the first GDrops is cut once the file has reached (k + 1) / (GDrops + 1) of its size.
class TResumingServer {
public:
    TResumingServer()
        : FServer([this](const httplib::Request& ARequest, httplib::Response& AResponse) {
              Serve(ARequest, AResponse);
          }) {}
    std::string Url() const { return FServer.Url(); }
    uint64_t Sent() const { return FSent.load(); }
    size_t Attempts() const { return FAttempts.load(); }
    const TContent& Content() const { return FContent; }

private:
    void Serve(const httplib::Request& ARequest, httplib::Response& AResponse) {
        const size_t attempt = FAttempts++;
        const uint64_t cut = attempt < size_t(GDrops) ? GSize * (attempt + 1) / (GDrops + 1) : UINT64_MAX;
        AResponse.set_header("Accept-Ranges", "bytes");
        AResponse.set_header("ETag", ETag);
        // The range is answered here; httplib would cut the body to it itself, If-Range or not.
        const_cast<httplib::Request&>(ARequest).ranges.clear();
        uint64_t from = 0;
        const std::string range = ARequest.get_header_value("Range");
        if (range.rfind("bytes=", 0) == 0 && ARequest.get_header_value("If-Range") == ETag)
            from = std::strtoull(range.c_str() + 6, nullptr, 10);
        if (from > 0 && from < GSize) {
            AResponse.status = 206;
            AResponse.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                      std::to_string(GSize - 1) + "/" +
                                                      std::to_string(GSize));
        } else {
            from = 0;
        }
        AResponse.set_content_provider(
            GSize - from, "application/octet-stream",
            [this, from, cut](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                const uint64_t at = from + AOffset;
                if (at >= cut)
                    return false; // httplib closes the connection
                const std::string piece = FContent.Piece(at, std::min<uint64_t>(ALength, cut - at));
                if (!ASink.write(piece.data(), piece.size()))
                    return false;
                FSent += piece.size();
                return true;
            });
    }

    TContent FContent;
    std::atomic<uint64_t> FSent{0};
    std::atomic<size_t> FAttempts{0};
    TLocalFileServer FServer; // last: it serves until it goes, before the rest
};

QByteArray ServedSha256(const TContent& AContent) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (uint64_t at = 0; at < GSize;) {
        const std::string piece = AContent.Piece(at, GSize - at);
        hash.addData(QByteArrayView(piece.data(), qsizetype(piece.size())));
        at += piece.size();
    }
    return hash.result().toHex();
}

QByteArray FileSha256(const fs::path& APath) {
    QFile file(QString::fromStdString(APath.string()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--size_mib=", 0) == 0)
            GSize = std::strtoull(arg.c_str() + 11, nullptr, 10) << 20;
        else if (arg.rfind("--drops=", 0) == 0)
            GDrops = std::max(0, std::atoi(arg.c_str() + 8));
    }
    QCoreApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();
    const fs::path folder = fs::temp_directory_path() /
                            ("tessaly-resume-bench-" + std::to_string(QCoreApplication::applicationPid()));
    fs::create_directories(folder);
    const fs::path file = folder / "setup.bin";

    TResumingServer server;
    QString error;
    mi::TDownloader downloader(QString::fromStdString(server.Url()), QString::fromStdString(file.string()));
    downloader.SetRetryTimeout(30).SetErrorStr(&error);
    const auto start = std::chrono::steady_clock::now();
    downloader.StartDownload();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const bool equal = error.isEmpty() && FileSha256(file) == ServedSha256(server.Content());
    std::error_code ec;
    fs::remove_all(folder, ec);
    const double ratio = double(server.Sent()) / double(GSize);
    std::printf(
        "%llu MiB cut %d times: %zu requests, %llu bytes sent = %.3fx the file, SHA-256 %s, %.2f s%s%s\n",
        static_cast<unsigned long long>(GSize >> 20), GDrops, server.Attempts(),
        static_cast<unsigned long long>(server.Sent()), ratio, equal ? "equal" : "DIFFERENT", seconds,
        error.isEmpty() ? "" : ", error: ", error.toStdString().c_str());
    std::printf("result sent_ratio=%.3f requests=%zu sha_equal=%d seconds=%.2f\n", ratio, server.Attempts(),
                equal ? 1 : 0, seconds);
    return equal ? 0 : 1;
}
