#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

// ---- Certificates -------------------------------------------------------------------------------------

namespace {

// These deleters let unique_ptr free OpenSSL objects also when Check throws halfway through
// building a certificate.
struct TKeyDeleter {
    void operator()(EVP_PKEY* AKey) const { EVP_PKEY_free(AKey); }
};
struct TX509Deleter {
    void operator()(X509* ACert) const { X509_free(ACert); }
};
struct TBioDeleter {
    void operator()(BIO* ABio) const { BIO_free(ABio); }
};
using TKey = std::unique_ptr<EVP_PKEY, TKeyDeleter>;
using TX509 = std::unique_ptr<X509, TX509Deleter>;
using TBio = std::unique_ptr<BIO, TBioDeleter>;

void Check(bool AOk, const char* AWhat) {
    if (!AOk)
        throw std::runtime_error(std::string("test certificate: ") + AWhat);
}

TKey NewKey() {
    TKey key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "key");
    return key;
}

// Adds one extension given in OpenSSL's text syntax. The context names the issuer and the subject
// because some values are computed from them: "hash" is taken from the subject's public key, so
// that key must already be set.
void AddExtension(X509* ACert, X509* AIssuer, int ANid, const std::string& AValue) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, AIssuer, ACert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, ANid, AValue.c_str());
    Check(extension != nullptr, "extension");
    // X509_add_ext stores a copy, so the extension made here is still ours to free; -1 appends it.
    X509_add_ext(ACert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for AKey named ACommonName, signed by AIssuer's key (itself when AIssuer is null).
TX509 NewCertificate(EVP_PKEY* AKey, const std::string& ACommonName, bool AAuthority,
                     const std::string& AAltNames, X509* AIssuer, EVP_PKEY* AIssuerKey) {
    // Shared by all calls in the process, so an authority and the certificates it issues never
    // carry the same serial number.
    static std::atomic<long> serial{1};
    TX509 cert(X509_new());
    Check(cert != nullptr, "certificate");
    // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // Both times are offsets in seconds from now. Starting an hour back keeps the certificate
    // valid for a clock that runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), AKey);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(ACommonName.c_str()), -1, -1, 0);
    // A self-signed certificate is its own issuer, so its subject name has to be filled in before
    // it is copied as the issuer name.
    X509* issuer = AIssuer ? AIssuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
    AddExtension(cert.get(), issuer, NID_basic_constraints, AAuthority ? "critical,CA:TRUE" : "CA:FALSE");
    AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    if (AAuthority) {
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert.get(), issuer, NID_subject_alt_name, AAltNames);
    }
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's size, or 0 on failure.
    Check(X509_sign(cert.get(), AIssuerKey ? AIssuerKey : AKey, EVP_sha256()) > 0, "signature");
    return cert;
}

// BIO_get_mem_data only points into the BIO's own buffer; the returned string is a copy that
// outlives it.
std::string ReadBio(BIO* ABio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(ABio, &data);
    return std::string(data, static_cast<size_t>(size));
}

TTestCertificate ToPem(X509* ACert, EVP_PKEY* AKey) {
    TBio cert(BIO_new(BIO_s_mem()));
    TBio key(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(cert.get(), ACert) == 1, "certificate PEM");
    // Without a cipher the key is written unencrypted, so ParseKey needs no passphrase.
    Check(PEM_write_bio_PrivateKey(key.get(), AKey, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
    return {ReadBio(cert.get()), ReadBio(key.get())};
}

TX509 ParseCertificate(const std::string& APem) {
    // The BIO reads APem's memory in place, so the string must live until parsing is done.
    TBio bio(BIO_new_mem_buf(APem.data(), static_cast<int>(APem.size())));
    TX509 cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    Check(cert != nullptr, "certificate parse");
    return cert;
}

TKey ParseKey(const std::string& APem) {
    TBio bio(BIO_new_mem_buf(APem.data(), static_cast<int>(APem.size())));
    TKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    Check(key != nullptr, "key parse");
    return key;
}

} // namespace

// Makes a self-signed authority and keeps just its PEM text. Issue parses that text anew on each
// call and so shares no OpenSSL object between calls.
TTestCertificateAuthority::TTestCertificateAuthority() {
    TKey key = NewKey();
    TX509 cert = NewCertificate(key.get(), "Tessaly Test Authority", true, {}, nullptr, nullptr);
    FAuthority = ToPem(cert.get(), key.get());
}

TTestCertificate TTestCertificateAuthority::Issue(const std::string& AAltNames) const {
    TX509 authority = ParseCertificate(FAuthority.CertificatePem);
    TKey authorityKey = ParseKey(FAuthority.KeyPem);
    TKey key = NewKey();
    TX509 cert =
        NewCertificate(key.get(), "test server", false, AAltNames, authority.get(), authorityKey.get());
    return ToPem(cert.get(), key.get());
}

// A server certificate that no authority vouches for: its names fit the loopback address, so a
// verifying client that rejects it does so for lack of trust and not for a wrong host.
TTestCertificate TTestCertificateAuthority::SelfSigned() {
    TKey key = NewKey();
    TX509 cert =
        NewCertificate(key.get(), "127.0.0.1", false, "IP:127.0.0.1,DNS:localhost", nullptr, nullptr);
    return ToPem(cert.get(), key.get());
}

// ---- THttpServer --------------------------------------------------------------------------------------

std::string TRecordedRequest::Header(const std::string& AName) const {
    // A missing header and one with an empty value both give an empty string.
    auto it = Headers.find(AName);
    return it == Headers.end() ? std::string() : it->second;
}

THttpServer::THttpServer() : FServer(std::make_unique<httplib::Server>()) {
    Listen(0);
}

// A port of 0 or less acts like the default constructor and takes any free port.
THttpServer::THttpServer(int APort) : FServer(std::make_unique<httplib::Server>()) {
    Listen(APort);
}

// Parses the PEM pair first, so bad text throws before a server exists. FScheme makes Url() return
// https addresses.
THttpServer::THttpServer(const TTestCertificate& ACertificate) : FScheme("https") {
    TX509 cert = ParseCertificate(ACertificate.CertificatePem);
    TKey key = ParseKey(ACertificate.KeyPem);
    // The server takes references of its own to both.
    auto server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    if (!server->is_valid())
        throw std::runtime_error("THttpServer: the certificate was refused");
    FServer = std::move(server);
    Listen(0);
}

void THttpServer::Listen(int APort) {
    // Short keep-alive and read limits so that Stop() never waits long for an idle connection.
    // A fixed port is taken again right after the last test's connections (TIME_WAIT); SO_REUSEPORT,
    // httplib's default, would instead share the port with a server that is still there.
    FServer->set_socket_options([](socket_t ASocket) {
        const int yes = 1;
        setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    });
    // With a count of 1 the server closes the connection after one request, so a client's next
    // request needs a new connection.
    FServer->set_keep_alive_max_count(1);
    FServer->set_read_timeout(2);
    FServer->set_write_timeout(2);
    auto handler = [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        Dispatch(ARequest, AResponse);
    };
    // The pattern matches any path, so requests for unknown paths also reach Dispatch and are
    // recorded. httplib sends HEAD requests through the Get handlers too.
    FServer->Get(".*", handler);
    FServer->Post(".*", handler);
    FServer->Put(".*", handler);
    FServer->Delete(".*", handler);
    FServer->Patch(".*", handler);
    FServer->Options(".*", handler);

    // Both ways of binding are brought to one result: the port in use, or a value of 0 or less on
    // failure.
    FPort = APort > 0 ? (FServer->bind_to_port("127.0.0.1", APort) ? APort : -1)
                      : FServer->bind_to_any_port("127.0.0.1");
    // Thrown before the thread starts: the destructor does not run for a half-built object, and
    // destroying a joinable std::thread would end the program.
    if (FPort <= 0)
        throw std::runtime_error("THttpServer: cannot bind to 127.0.0.1" +
                                 (APort > 0 ? ":" + std::to_string(APort) : std::string()));
    // The port is bound already, so FPort is final before the thread exists and Url() needs no
    // lock.
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    // stop() is ignored until the server runs, so wait for it here.
    while (!FServer->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

THttpServer::~THttpServer() {
    Stop();
}

std::string THttpServer::Url(const std::string& APath) const {
    return FScheme + "://127.0.0.1:" + std::to_string(FPort) + APath;
}

// Safe to repeat: later calls return at once. It must not be called from a handler, because the
// join waits for the server's workers, among them the one running that handler.
void THttpServer::Stop() {
    {
        // The lock is released before the join, since waiting handlers need FLock to wake up and
        // finish.
        std::lock_guard lock(FLock);
        if (FStopped)
            return;
        FStopped = true;
    }
    // Comes after FStopped is set and before the join; a handler still held in HoldUntilReleased
    // would otherwise keep the server thread from ending.
    FStallChanged.notify_all();
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

// Sets or replaces the handler for an exact path without its query. It may be called while the
// server runs; a request that has already copied the old handler finishes with it.
THttpServer& THttpServer::On(const std::string& APath, THandler AHandler) {
    std::lock_guard lock(FLock);
    FRoutes[APath] = std::move(AHandler);
    return *this;
}

THttpServer& THttpServer::Reply(const std::string& APath, int AStatus, const std::string& ABody,
                                const std::string& AContentType) {
    // Captures by value, because the handler outlives the arguments of this call.
    return On(APath, [=](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.status = AStatus;
        AResponse.set_content(ABody, AContentType.c_str());
    });
}

namespace {
// Letters chosen by absolute offset, so the content does not depend on how it is cut into chunks:
// offset 24 with length 4 gives "yzab".
std::string Pattern(size_t AOffset, size_t ALength) {
    std::string block(ALength, '\0');
    for (size_t i = 0; i < ALength; ++i)
        block[i] = static_cast<char>('a' + (AOffset + i) % 26);
    return block;
}
} // namespace

// Sends ASize bytes in pieces of at most AChunk, with a Content-Length or chunked: 10 bytes in
// chunks of 4 go out as 4, 4 and 2. AChunk must be above 0, or the offset would never advance.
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
                    // A chunked body has no length known beforehand, so its end must be declared
                    // with done(); returning true alone would lead to another call.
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

// Announces ASize bytes but ends the connection after ASentBytes, so the client sees a body cut
// short. ASentBytes must be below ASize, as the block is not limited to the announced size. With 0
// just the headers arrive.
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

// Content that can be computed at any offset without what precedes it, so a test can check any
// part of a download. Unlike Pattern it does not repeat every 26 bytes, so a part joined at the
// wrong place shows up. The version sits from bit 48 up, clear of the word index for files under
// 2^51 bytes.
std::string THttpServer::RangedContent(size_t AOffset, size_t ALength, int AVersion) {
    std::string block(ALength, '\0');
    for (size_t i = 0; i < ALength; ++i) {
        // splitmix64 of the 8-byte word's index and the version
        uint64_t z = ((AOffset + i) / 8) + (uint64_t(AVersion) << 48) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // Picks one byte of the mixed word, lowest first: offset 13 is word 1, byte 5, so z is
        // shifted by 40 bits.
        block[i] = static_cast<char>(z >> (8 * ((AOffset + i) % 8)));
    }
    return block;
}

// Serves a file that can be resumed, with the deviations AFile asks for. Each request counts as an
// attempt, which selects its drop point and, if wanted, its version.
THttpServer& THttpServer::Ranged(const std::string& APath, TRangedFile AFile) {
    using TReply = TRangedFile::TRangeReply;
    // Held by shared pointer because Dispatch copies the handler for each request; the copies must
    // count together. Atomic, since requests may run at the same time. Registering the path again
    // starts from 0.
    auto attempts = std::make_shared<std::atomic<size_t>>(0);
    return On(APath, [=, this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const size_t attempt = (*attempts)++;
        const int version = AFile.NewVersionEachAttempt ? int(attempt) + 1 : 1;
        const std::string etag =
            AFile.NewVersionEachAttempt ? "\"tessaly-" + std::to_string(version) + "\"" : AFile.ETag;
        const size_t size = AFile.Size;
        // Drops holds offsets in the file, not in the part: a resume from 400 with a drop at 500
        // sends 100 bytes. Attempts beyond the list are never dropped.
        const size_t drop = attempt < AFile.Drops.size() ? AFile.Drops[attempt] : SIZE_MAX;
        if (AFile.AcceptRanges)
            AResponse.set_header("Accept-Ranges", "bytes");
        if (!etag.empty())
            AResponse.set_header("ETag", etag);
        if (!AFile.LastModified.empty())
            AResponse.set_header("Last-Modified", AFile.LastModified);
        if (!AFile.Date.empty())
            AResponse.set_header("Date", AFile.Date);

        // "bytes=N-" with an If-Range that names this version (or none): the part from N.
        size_t from = 0;
        bool partial = false;
        const std::string range = ARequest.get_header_value("Range");
        // Accepts just the open form: "bytes=" is 6 characters, so a digit and the dash make at
        // least 8. "bytes=5-9" does not end in a dash and gets the whole file.
        if (range.rfind("bytes=", 0) == 0 && range.size() > 7 && range.back() == '-') {
            const std::string ifRange = ARequest.get_header_value("If-Range");
            // If-Range is compared with the ETag when there is one, else with Last-Modified. A
            // mismatch yields the whole file with its normal status, unless IgnoreIfRange forces a
            // part of a file the client no longer holds.
            const bool same = AFile.IgnoreIfRange || !ARequest.has_header("If-Range") ||
                              (!etag.empty() && ifRange == etag) ||
                              (etag.empty() && !AFile.LastModified.empty() && ifRange == AFile.LastModified);
            char* end = nullptr;
            from = std::strtoull(range.c_str() + 6, &end, 10);
            partial = same && *end == '-' && AFile.RangeReply != TReply::Ignore;
            // A whole reply must start at 0, because the body and its length below are computed
            // from this offset.
            if (!partial)
                from = 0;
        }
        if (partial && (from >= size || AFile.RangeReply == TReply::Unsatisfiable)) {
            AResponse.status = 416;
            AResponse.set_header("Content-Range", "bytes */" + std::to_string(size));
            AResponse.set_content("Range Not Satisfiable", "text/plain");
            return;
        }
        size_t total = size;
        size_t extra = 0;       // bytes sent beyond the file's end
        size_t missing = 0;     // bytes of the file's end that are not sent
        // For an empty file this wraps around, but the value is used for parts alone, and an
        // honoured range of an empty file has already ended in 416.
        size_t last = size - 1; // the Content-Range's last byte
        if (partial) {
            AResponse.status = 206;
            // Each case bends one detail. With size 1000 and a start at 400, WrongOffset says
            // 401-999/1000 and sends from 401; ShortRange says 400-998/1000 and sends 599 bytes;
            // ShortPart says 400-999/1000 but sends 599; LongerPart says the same but sends 700.
            switch (AFile.RangeReply) {
            case TReply::WrongOffset:
                from += 1;
                break;
            case TReply::HugeTotal:
                total = size_t(1) << 40;
                break;
            case TReply::LongerPart:
                extra = 100;
                break;
            case TReply::ShortRange:
                missing = 1;
                last = size - 2;
                break;
            case TReply::ShortPart:
                missing = 1;
                break;
            case TReply::OtherTotal:
                total = size + 1;
                break;
            default:
                break;
            }
            // Keeps the range consistent with a changed total: OtherTotal for 1000 bytes from 400
            // gives "bytes 400-1000/1001".
            if (total != size)
                last = total - 1;
            AResponse.set_header("Content-Range",
                                 AFile.RangeReply == TReply::Malformed
                                     ? "bytes " + std::to_string(from) + "-/" + std::to_string(size)
                                     : "bytes " + std::to_string(from) + "-" + std::to_string(last) + "/" +
                                           std::to_string(total));
        }
        // Sends the file from AOffset on (an offset of the part), dropping at the attempt's place.
        auto provide = [=, this](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
            // AOffset counts from the start of this reply; adding the start gives the place in the
            // file, which both the drop point and the content are based on.
            const size_t at = from + AOffset;
            if (at >= drop)
                return false; // httplib closes the connection
            // Stops exactly at the drop point: at 65536 with a drop at 100000 the block is 34464
            // bytes. The check above ensures the difference is not zero. The 64 KiB limit also
            // keeps blocks small when the announced total is huge.
            const size_t count = std::min({ALength, size_t(64 * 1024), drop - at});
            const std::string block = RangedContent(at, count, version);
            if (!ASink.write(block.data(), block.size()))
                return false;
            // Counts bytes after the sink has taken them, added up over the Ranged routes of this
            // server.
            FSentBodyBytes += block.size();
            return true;
        };
        // Chunked: no Content-Length that would give the wrong place away by itself.
        if (extra > 0 || missing > 0 || (partial && AFile.RangeReply == TReply::WrongOffset) ||
            (!partial && AFile.ChunkedWhole)) {
            // The bytes really sent, whatever the header claims: from 400 of 1000, ShortPart gives
            // 1000 - 400 + 0 - 1 = 599.
            const size_t length = size - from + extra - missing;
            AResponse.set_chunked_content_provider("application/octet-stream",
                                                   [=](size_t AOffset, httplib::DataSink& ASink) {
                                                       if (AOffset >= length) {
                                                           ASink.done();
                                                           return true;
                                                       }
                                                       return provide(AOffset, length - AOffset, ASink);
                                                   });
            return;
        }
        // Uses the announced total, so HugeTotal and OtherTotal get a Content-Length that agrees
        // with their Content-Range. Bytes past the file's end are generated like the others.
        AResponse.set_content_provider(total - from, "application/octet-stream", provide);
    });
}

// Blocks the calling handler until ReleaseStalls or Stop. Raising the count is signalled as well,
// which wakes WaitForStalled. The wait gives up FLock, so other requests go on meanwhile.
void THttpServer::HoldUntilReleased() {
    std::unique_lock lock(FLock);
    ++FStalled;
    FStallChanged.notify_all();
    FStallChanged.wait(lock, [this] { return FStallsReleased || FStopped; });
    --FStalled;
}

// The client gets no status line while the request is held. Stop ends the wait as well as
// ReleaseStalls does.
THttpServer& THttpServer::Stall(const std::string& APath) {
    return On(APath, [this](const httplib::Request&, httplib::Response& AResponse) {
        HoldUntilReleased();
        AResponse.set_content("released", "text/plain");
    });
}

// Sends the headers and the first ASentBytes, then holds. Releasing does not complete the body:
// the provider returns false and the connection closes with the body short.
THttpServer& THttpServer::StallBody(const std::string& APath, int AStatus, size_t ASize, size_t ASentBytes) {
    return On(APath, [=, this](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.status = AStatus;
        AResponse.set_content_provider(ASize, "application/octet-stream",
                                       [=, this](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                           if (AOffset >= ASentBytes) {
                                               HoldUntilReleased();
                                               return false;
                                           }
                                           const std::string block = Pattern(AOffset, ASentBytes - AOffset);
                                           return ASink.write(block.data(), block.size());
                                       });
    });
}

// Sends a steady but slow body, with a pause before each chunk, the first included: 1000 bytes in
// chunks of 100 every 50 ms take at least 500 ms.
THttpServer& THttpServer::Drip(const std::string& APath, size_t ASize, size_t AChunk, int AIntervalMs) {
    return On(APath, [=, this](const httplib::Request&, httplib::Response& AResponse) {
        DripReply(AResponse, ASize, AChunk, AIntervalMs);
    });
}

// Sets just the body, leaving status and other headers to the caller.
void THttpServer::DripReply(httplib::Response& AResponse, size_t ASize, size_t AChunk, int AIntervalMs) {
    AResponse.set_content_provider(ASize, "application/octet-stream",
                                   [=, this](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                       {
                                           // Waits on the condition instead of sleeping so that
                                           // Stop cuts the pause short; ReleaseStalls does not.
                                           // The block ends before the write, so a slow client
                                           // never holds FLock.
                                           std::unique_lock lock(FLock);
                                           if (FStallChanged.wait_for(lock,
                                                                      std::chrono::milliseconds(AIntervalMs),
                                                                      [this] { return FStopped; }))
                                               return false;
                                       }
                                       const std::string block = Pattern(AOffset, std::min(ALength, AChunk));
                                       return ASink.write(block.data(), block.size());
                                   });
}

// Registers a chain of ACount hops: "/a" with 3 and target "/b" goes /a, /a/1, /a/2, /b. A count
// of 0 registers nothing, and a target equal to APath makes an endless loop.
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

// The release is lasting: requests that reach a stalling route afterwards pass straight through.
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

// Lets a test act once its requests are known to be held. True when at least ACount are held at
// the same moment, counted over all stalling routes; false on timeout.
bool THttpServer::WaitForStalled(int ACount, int ATimeoutMs) const {
    std::unique_lock lock(FLock);
    return FStallChanged.wait_for(lock, std::chrono::milliseconds(ATimeoutMs),
                                  [&] { return FStalled >= ACount; });
}

// Returns a copy, so the caller can read it while further requests arrive.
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

// Connecting to this address is refused at once, in contrast to TBlackHole, where the connection
// attempt hangs.
std::string THttpServer::RefusedUrl(const std::string& APath) {
    // A port that was free a moment ago and whose listener is closed again.
    THttpServer server;
    const std::string url = server.Url(APath);
    server.Stop();
    return url;
}

// Gaps in whole milliseconds: arrivals at 0, 100 and 350 give 100 and 250. Fewer than two requests
// give an empty list. Requests handled at the same time may be recorded out of order, so a gap can
// be negative.
std::vector<int64_t> ArrivalGaps(const std::vector<TRecordedRequest>& ARequests) {
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < ARequests.size(); ++i)
        gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(ARequests[i].Arrived -
                                                                             ARequests[i - 1].Arrived)
                           .count());
    return gaps;
}

// Runs on httplib's worker threads, possibly several at once, so just the shared list and the
// routes are touched under FLock.
void THttpServer::Dispatch(const httplib::Request& ARequest, httplib::Response& AResponse) {
    // Routes answer a Range themselves, or ignore it: httplib would cut any reply's body to the range.
    const_cast<httplib::Request&>(ARequest).ranges.clear();
    TRecordedRequest record;
    record.Arrived = std::chrono::steady_clock::now();
    record.Method = ARequest.method;
    record.Path = ARequest.path;
    // The query is taken from the raw target and stays percent-encoded.
    const size_t question = ARequest.target.find('?');
    if (question != std::string::npos)
        record.Query = ARequest.target.substr(question + 1);
    record.Body = ARequest.body;
    record.Headers = ARequest.headers;

    THandler handler;
    {
        std::lock_guard lock(FLock);
        // Recorded before the handler runs, so a request that is still stalled already counts in
        // RequestCount.
        FRequests.push_back(std::move(record));
        auto it = FRoutes.find(ARequest.path);
        if (it != FRoutes.end())
            handler = it->second;
    }
    // Called without the lock: HoldUntilReleased and DripReply take FLock themselves and would
    // deadlock, and a long reply would block other requests.
    if (handler) {
        handler(ARequest, AResponse);
    } else {
        AResponse.status = 404;
        AResponse.set_content("Not Found", "text/plain");
    }
}

// ---- TBlackHole ---------------------------------------------------------------------------------------

namespace {

// Port and address are in network byte order, as the socket calls expect. Port 0 lets the kernel
// choose.
sockaddr_in Loopback(int APort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(APort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening socket on 127.0.0.1 with a free port and the given queue length.
int ListenOnLoopback(int ABacklog, int& APort) {
    // Close-on-exec keeps programs started by a test from inheriting the socket and holding the
    // port open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // The steps run in this order and stop at the first failure. getsockname comes last to replace
    // port 0 with the one the kernel chose.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, ABacklog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    APort = ntohs(address.sin_port);
    return fd;
}

} // namespace

TBlackHole::TBlackHole() {
    // The smallest backlog, so a few connections fill the queue; nothing ever accepts them.
    FListener = ListenOnLoopback(0, FPort);
    // Connect until one connection stays pending: from then on the queue is full and new connection
    // requests are dropped.
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, so that connect returns at once and the poll below can tell a finished
        // connection from a pending one.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        FFillers.push_back(fd);
        const sockaddr_in address = Loopback(FPort);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd wait{fd, POLLOUT, 0};
        // No event within 200 ms means the handshake is not answered, so the queue is full. The
        // sockets stay open in FFillers until destruction to keep it so.
        if (::poll(&wait, 1, 200) == 0)
            return;
    }
    throw std::runtime_error("TBlackHole: the listener's queue did not fill");
}

TBlackHole::~TBlackHole() {
    for (int fd : FFillers)
        ::close(fd);
    ::close(FListener);
}

std::string TBlackHole::Url(const std::string& APath) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + APath;
}

// ---- TRawHttpServer -----------------------------------------------------------------------------------

TRawHttpServer::TRawHttpServer(std::string AReply) : FReply(std::move(AReply)) {
    FListener = ListenOnLoopback(16, FPort);
    FThread = std::thread([this] {
        // One thread serves one connection at a time. The 50 ms poll limits how long an idle
        // server takes to notice FStopping.
        while (!FStopping) {
            pollfd wait{FListener, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            const int client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            std::string head;
            char buffer[4096];
            // Searches all the text received so far, since the blank line may be split between two
            // reads. A client that closes, or is silent for 2 seconds, ends the loop and is still
            // sent the reply. A request body is not waited for.
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 2000) <= 0)
                    break;
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<size_t>(n));
            }
            // Fetched once per connection after the head is read, so a SetReply made before then
            // still applies, and sending needs no lock.
            const std::string reply = Reply();
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            // Counts connections answered, whether or not the client took the whole reply.
            ++FConnections;
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    });
}

TRawHttpServer::~TRawHttpServer() {
    // The flag must precede the join, and the listener is closed only afterwards because the
    // thread still polls it.
    FStopping = true;
    FThread.join();
    ::close(FListener);
}

std::string TRawHttpServer::Url(const std::string& APath) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + APath;
}

void TRawHttpServer::SetReply(std::string AReply) {
    std::lock_guard lock(FReplyLock);
    FReply = std::move(AReply);
}

// Returns a copy made under the lock, so SetReply cannot change the text while it is being sent.
std::string TRawHttpServer::Reply() const {
    std::lock_guard lock(FReplyLock);
    return FReply;
}

} // namespace testsupport
