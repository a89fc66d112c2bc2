// The HTTP client's reading of a reply: status line, headers (length, chunking, content type, charset,
// redirects) and body. A raw server on 127.0.0.1 inside the fuzzer answers every request with the input
// as it stands and closes the connection; the client fetches it into memory, into a file, with a form
// POST and through THTTP's temporary-file download. Input: the raw reply.
//
// Requests end in a reply or ENetHTTPClientException, nothing else; a reply's status text is never
// empty; the receive-data event counts up from 0 within a reply; a body fetched into a file is the body
// fetched into memory. Every run is bounded: the server closes each connection at once and the client's
// time-outs are short.

#include <dlfcn.h>
#include <sys/socket.h>

#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "fuzz_support.h"
#include "support/http_server.h"
#include "zklib/http_client.h"
#include "zklib/net.h"

namespace {

testsupport::TRawHttpServer* GServer = nullptr;
QString GUrl;
QTemporaryDir* GFolder = nullptr;
constexpr int TimeoutMs = 2000;
// Short, because a redirect to https makes the raw server wait for a request head that never comes.
constexpr int ConnectTimeoutMs = 1000;

struct TRun {
    bool Replied = false;
    zk::THTTPResponse Response;
};

// ARequest runs one request on AClient; a transport error is a normal outcome.
template <class F> TRun Request(zk::THTTPClient& AClient, F ARequest) {
    int64_t lastRead = -1;
    AClient.SetReceiveDataEvent([&lastRead](int64_t AContentLength, int64_t AReadCount, bool&) {
        FUZZ_CHECK(AContentLength >= -1 && AReadCount >= 0, QString());
        // A new reply (after a redirect) starts again at 0.
        FUZZ_CHECK(AReadCount == 0 || AReadCount >= lastRead, QString());
        lastRead = AReadCount;
    });
    TRun run;
    try {
        run.Response = ARequest();
        run.Replied = true;
        FUZZ_CHECK(!run.Response.StatusText().isEmpty(), QString::number(run.Response.StatusCode()));
        run.Response.MimeType();
        run.Response.ContentAsString();
    } catch (const zk::ENetHTTPClientException&) {
    }
    return run;
}

std::unique_ptr<zk::THTTPClient> NewClient() {
    return std::make_unique<zk::THTTPClient>(ConnectTimeoutMs, TimeoutMs, TimeoutMs);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietDebugOutput();
    // The guard must be the connect() that libcurl calls.
    if (dlsym(RTLD_DEFAULT, "connect") != reinterpret_cast<void*>(&::connect))
        fuzz::Fail("the network guard is not in place", __FILE__, __LINE__, QString());
    GServer = new testsupport::TRawHttpServer(std::string());
    GUrl = QString::fromStdString(GServer->Url("/setup.exe"));
    fuzz::RestrictConnectionsTo(QUrl(GUrl).port());
    GFolder = new QTemporaryDir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    GServer->SetReply(std::string(reinterpret_cast<const char*>(AData), ASize));

    auto client = NewClient();
    const TRun memory = Request(*client, [&] { return client->Get(GUrl); });

    const QString fileName = GFolder->filePath(QStringLiteral("download.bin"));
    TRun file;
    {
        QFile target(fileName);
        if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::Fail("creating the download file", __FILE__, __LINE__, target.errorString());
        client = NewClient();
        file = Request(*client, [&] { return client->Get(GUrl, zk::THTTPClient::SinkTo(target)); });
    }
    // The same reply twice: the same outcome and the same body.
    FUZZ_CHECK(memory.Replied == file.Replied, QString());
    if (memory.Replied) {
        QFile written(fileName);
        written.open(QIODevice::ReadOnly);
        FUZZ_CHECK(written.readAll() == memory.Response.ContentBytes(), QString());
        FUZZ_CHECK(memory.Response.StatusCode() == file.Response.StatusCode(), QString());
    }

    client = NewClient();
    QByteArray posted;
    Request(*client, [&] {
        return client->Post(GUrl, QStringList(), [&posted](const char* ABlock, size_t ASize) {
            posted.append(ABlock, qsizetype(ASize));
        });
    });

    QString tempName = GFolder->filePath(QStringLiteral("setup"));
    QString error;
    try {
        zk::THTTP::DownloadToTempFile(GUrl, tempName, error);
    } catch (const zk::ENetHTTPClientException&) {
    }
    QFile::remove(tempName);
    QFile::remove(fileName);
    return 0;
}
