// The online-ads cache against real HTTP servers on 127.0.0.1: the request, the reply's parsing, the
// order in which ads arrive, hostile replies and shut-down with workers mid-transfer.
#include "miniinstaller/adds_downloader.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUrlQuery>

#include "miniinstaller/log.h"
#include "support/http_server.h"
#include "zklib/classes.h"
#include "zklib/http_client.h"

using mi::TAdd;
using mi::TAddDownloadThread;
using mi::TAddsDownloader;
using testsupport::THttpServer;

namespace {

constexpr char Picture[] = "\x89PNG picture bytes";

// Serves the window thread's share (the workers' end-of-body handlers) until no worker runs.
bool WaitForWorkers(TAddsDownloader& ACache, int ATimeoutMs = 10000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (ACache.RunningCount() > 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        zk::CheckSynchronize(20);
        QCoreApplication::processEvents();
    }
    return true;
}

// An ad snippet as the ad server sends it, with the picture on this server.
std::string Snippet(const THttpServer& AServer, const std::string& ALink, const std::string& APicturePath,
                    const std::string& AViewImage = "https://count.example/v?a=1&amp;b=2&amp;c=3") {
    std::string result = "<div class='ad'><a href='" + ALink + "' target='_blank'><img src='" +
                         AServer.Url(APicturePath) + "' width='500' height='175'></a>";
    if (!AViewImage.empty())
        result += "<img src='" + AViewImage + "' width='1' height='1'>";
    return result + "</div>";
}

size_t CountRequests(const THttpServer& AServer, const std::string& APath) {
    size_t count = 0;
    for (const auto& request : AServer.Requests())
        count += request.Path == APath;
    return count;
}

// Holds the picture requests of one server until the test releases their paths, one at a time.
struct TPictureGate {
    std::mutex Lock;
    std::condition_variable Changed;
    std::set<std::string> Released;
    bool Stopping = false;

    void Release(const std::string& APath) {
        {
            std::lock_guard lock(Lock);
            Released.insert(APath);
        }
        Changed.notify_all();
    }
    void Stop() {
        {
            std::lock_guard lock(Lock);
            Stopping = true;
        }
        Changed.notify_all();
    }
    THttpServer::THandler Handler() {
        return [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
            std::unique_lock lock(Lock);
            Changed.wait(lock, [&] { return Stopping || Released.count(ARequest.path) > 0; });
            AResponse.set_content(Picture + ARequest.path, "image/png");
        };
    }
};

// The C library's time zone, which the local clock follows, for one test; the old one comes back after.
class TFixedZone {
public:
    explicit TFixedZone(const char* AZone) {
        qputenv("TZ", AZone);
        tzset();
    }
    ~TFixedZone() {
        if (FHadZone)
            qputenv("TZ", FOldZone);
        else
            qunsetenv("TZ");
        tzset();
    }
    TFixedZone(const TFixedZone&) = delete;
    TFixedZone& operator=(const TFixedZone&) = delete;

private:
    bool FHadZone = qEnvironmentVariableIsSet("TZ");
    QByteArray FOldZone = qgetenv("TZ");
};

// The program's state when ads are fetched: the logging service registered (at start-up, before any
// worker), and a test server that has served one request before the test's own. The server library
// sets up its parsing state on first use without a lock that ThreadSanitizer can see; several workers
// arriving at once on a fresh server would be reported as a race inside it.
class AddsDownloaderTest : public ::testing::Test {
protected:
    AddsDownloaderTest() {
        mi::RegisterLoggingService();
        zk::THTTPClient client;
        client.Get(QString::fromStdString(server.Url("/warm-up?zone=0&cb=1")));
    }
    ~AddsDownloaderTest() override { mi::UnregisterLoggingService(); }

    // Whether a log line written since ASince lines ends with " - " and AMessage.
    static bool Logged(qsizetype ASince, const QString& AMessage) {
        const QStringList lines = mi::LogLines().mid(ASince);
        return std::any_of(lines.begin(), lines.end(), [&](const QString& ALine) {
            return ALine.endsWith(QStringLiteral(" - ") + AMessage);
        });
    }

    THttpServer server;
};

TEST(ExtractBetweenTest, FindsTheValueAfterTheFirstStartMarker) {
    const struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"x<a href='http://a.example/p?q=1'>y", "http://a.example/p?q=1"},
        {"<a href='first'><a href='second'>", "first"},
        {"no marker here", ""},
        {"<a href='never closed", ""},
        // The end is looked for from the value's second character on: a value is never empty.
        {"<a href=''>'", "'>"},
        {"<a href=''", ""},
        {"<a href='", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(
            mi::ExtractBetween(QString::fromUtf8(c.Text), QStringLiteral("<a href='"), QStringLiteral("'")),
            QString::fromUtf8(c.Expected));
    }
}

// Three workers against one server that sends the same snippet each time: three ads, in the order their
// workers finished, each request carrying the same fresh stamp in "cb" and "n": the local clock's
// reading counted as if it were UTC, here 5 h 30 min ahead of the system's seconds since 1970.
TEST_F(AddsDownloaderTest, ThreeAdsArriveInTheOrderTheirWorkersFinish) {
    const TFixedZone zone("IST-5:30");
    constexpr int64_t ZoneOffset = 5 * 3600 + 30 * 60;
    TPictureGate gate;
    int served = 0;
    std::mutex servedLock;
    server.On("/ads.php", [&](const httplib::Request&, httplib::Response& AResponse) {
        std::lock_guard lock(servedLock);
        const std::string n = std::to_string(++served);
        AResponse.set_content(Snippet(server, "https://shop.example/offer" + n, "/pic" + n), "text/html");
    });
    for (const char* path : {"/pic1", "/pic2", "/pic3"})
        server.On(path, gate.Handler());

    const int64_t before = std::time(nullptr) + ZoneOffset;
    TAddsDownloader cache;
    cache.DownloadAndCacheAds(QString::fromStdString(server.Url("/ads.php?zone=1")), 3);
    EXPECT_EQ(cache.RunningCount(), 3);

    const auto waitForAds = [&](int ACount) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (cache.Adds().Count() < ACount && std::chrono::steady_clock::now() < deadline)
            zk::CheckSynchronize(20);
        return cache.Adds().Count() == ACount;
    };
    for (const auto& [path, count] : {std::pair{"/pic3", 1}, {"/pic1", 2}, {"/pic2", 3}}) {
        gate.Release(path);
        ASSERT_TRUE(waitForAds(count)) << path;
    }
    ASSERT_TRUE(WaitForWorkers(cache));
    gate.Stop();

    ASSERT_EQ(cache.Adds().Count(), 3);
    const char* expected[] = {"3", "1", "2"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TAdd* add = cache.Adds()[i];
        EXPECT_EQ(add->Url(), QStringLiteral("https://shop.example/offer") + QLatin1String(expected[i]));
        EXPECT_EQ(add->PictureData(), QByteArray(Picture) + "/pic" + expected[i]);
        EXPECT_EQ(add->ViewDummyImgUrl(), QStringLiteral("https://count.example/v?a=1&b=2&c=3"));
    }

    const int64_t after = std::time(nullptr) + ZoneOffset;
    int adRequests = 0;
    for (const auto& request : server.Requests()) {
        if (request.Path != "/ads.php")
            continue;
        ++adRequests;
        const QUrlQuery query(QString::fromStdString(request.Query));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("zone")), QStringLiteral("1"));
        EXPECT_TRUE(request.Query.starts_with("zone=1&cb=")) << request.Query;
        const QString cb = query.queryItemValue(QStringLiteral("cb"));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("n")), cb);
        bool isNumber = false;
        const qint64 stamp = cb.toLongLong(&isNumber);
        EXPECT_TRUE(isNumber && stamp >= before && stamp <= after) << request.Query;
    }
    EXPECT_EQ(adRequests, 3);
}

// One worker per reply shape: what the ad holds, or that there is none and why.
TEST_F(AddsDownloaderTest, ReplyShapes) {
    server.Reply("/pic", 200, Picture, "image/png");
    server.Reply("/missing-pic", 404, "<html>Not here</html>", "text/html");
    const std::string link = "https://shop.example/offer?x=1&amp;y=2";
    const struct {
        const char* Name;
        int Status;
        std::string Reply;
        bool HasAd;
        const char* ViewDummyImgUrl;
        const char* Logged = nullptr;
    } cases[] = {
        {"well-formed", 200, Snippet(server, link, "/pic"), true, "https://count.example/v?a=1&b=2&c=3"},
        {"one image only", 200, Snippet(server, link, "/pic", ""), true, ""},
        {"byte-order mark", 200, "\xEF\xBB\xBF" + Snippet(server, link, "/pic"), true,
         "https://count.example/v?a=1&b=2&c=3"},
        // Every status is a reply: the snippet in an error page still counts; the status is logged.
        {"error status", 500, Snippet(server, link, "/pic"), true, "https://count.example/v?a=1&b=2&c=3",
         "Internal Server Error"},
        {"no picture", 200, "<a href='" + link + "'>Offer</a>", false, ""},
        {"picture not found", 200, Snippet(server, link, "/missing-pic"), false, "", "Not Found"},
        {"empty reply", 200, "", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        server.Reply("/ads", c.Status, c.Reply, "text/html");
        const size_t pictureRequests = CountRequests(server, "/pic") + CountRequests(server, "/missing-pic");
        const qsizetype logged = mi::LogLines().size();
        TAddsDownloader cache;
        cache.DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=7")), 1);
        ASSERT_TRUE(WaitForWorkers(cache));
        ASSERT_EQ(cache.Adds().Count(), c.HasAd ? 1 : 0);
        if (c.Logged) {
            EXPECT_TRUE(Logged(logged, QString::fromUtf8(c.Logged)));
        }
        if (c.Reply.find("<img src='") == std::string::npos) {
            EXPECT_EQ(CountRequests(server, "/pic") + CountRequests(server, "/missing-pic"), pictureRequests);
        }
        if (!c.HasAd)
            continue;
        const TAdd* add = cache.Adds()[0];
        // The link is kept as sent; only the view-counting address loses its HTML escapes.
        EXPECT_EQ(add->Url(), QString::fromStdString(link));
        EXPECT_EQ(add->PictureData(), QByteArray(Picture));
        EXPECT_EQ(add->ViewDummyImgUrl(), QString::fromUtf8(c.ViewDummyImgUrl));
    }
}

// A hostile server cannot make the cache hold more than the bounds, or hold a cut picture.
TEST_F(AddsDownloaderTest, HostileRepliesLeaveNoAd) {
    server.Reply("/pic", 200, Picture, "image/png");
    server.Stream("/huge-pic", TAddDownloadThread::MaxPictureSize + 1, 64 * 1024);
    server.Stream("/endless-pic", TAddDownloadThread::MaxPictureSize * 4, 64 * 1024, false);
    server.Drop("/cut-pic", 100000, 30000);
    const std::string hugeReply =
        Snippet(server, "https://shop.example/", "/pic") + std::string(TAddDownloadThread::MaxReplySize, ' ');
    const struct {
        const char* Name;
        std::string Reply;
    } cases[] = {
        {"reply over the bound", hugeReply},
        {"picture over the bound", Snippet(server, "https://shop.example/", "/huge-pic")},
        {"picture without an end", Snippet(server, "https://shop.example/", "/endless-pic")},
        {"picture cut off", Snippet(server, "https://shop.example/", "/cut-pic")},
        {"picture on another scheme", "<a href='https://shop.example/'><img src='file:///etc/passwd'>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        server.Reply("/ads", 200, c.Reply, "text/html");
        const size_t pictureRequests = CountRequests(server, "/pic");
        TAddsDownloader cache;
        cache.DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=1")), 1);
        ASSERT_TRUE(WaitForWorkers(cache));
        EXPECT_EQ(cache.Adds().Count(), 0);
        // An over-size reply is not read for a picture address at all.
        EXPECT_EQ(CountRequests(server, "/pic"), pictureRequests);
    }
}

TEST(AddsCacheTest, GetNextAddHandsOutEachAdOnceUntilReset) {
    TAddsDownloader cache;
    TAdd stale;
    TAdd* add = &stale;
    EXPECT_FALSE(cache.GetNextAdd(add));
    EXPECT_EQ(add, nullptr);

    for (const char* url : {"https://a.example/", "https://b.example/"}) {
        auto item = std::make_unique<TAdd>();
        item->SetUrl(QString::fromUtf8(url));
        cache.Adds().Add(std::move(item));
    }
    for (const char* url : {"https://a.example/", "https://b.example/"}) {
        ASSERT_TRUE(cache.GetNextAdd(add));
        EXPECT_EQ(add->Url(), QString::fromUtf8(url));
    }
    EXPECT_FALSE(cache.GetNextAdd(add));
    EXPECT_FALSE(cache.GetNextAdd(add));
    EXPECT_EQ(cache.CurrentAddId(), 2);
    cache.Reset();
    ASSERT_TRUE(cache.GetNextAdd(add));
    EXPECT_EQ(add->Url(), QStringLiteral("https://a.example/"));

    // The window empties the cache when a picture cannot be shown.
    cache.Adds().Clear();
    cache.Reset();
    EXPECT_FALSE(cache.GetNextAdd(add));
}

TEST_F(AddsDownloaderTest, NoCountStartsNoWorkerAndAMissingSenderIsAnAssertion) {
    TAddsDownloader cache;
    cache.DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=1")), 0);
    cache.DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=1")), -2);
    EXPECT_EQ(cache.RunningCount(), 0);
    EXPECT_EQ(server.RequestCount(), 1u); // the warm-up

    try {
        cache.HandleAdThreadTerminate(nullptr);
        FAIL() << "no assertion";
    } catch (const zk::EAssertionFailed& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Assertion failure (uAddsDownloader, line 106)"));
    }
}

// Shut-down with workers stalled waiting for the ad reply and for a picture: they are aborted and waited
// for, no ad arrives, and nothing is left running or leaked (the sanitizer builds check the latter).
TEST_F(AddsDownloaderTest, ShutdownEndsWorkersMidTransfer) {
    server.Stall("/ads");
    server.Reply("/ads-with-stalled-pic", 200, Snippet(server, "https://shop.example/", "/stalled-pic"),
                 "text/html");
    server.Stall("/stalled-pic");

    mi::CreateAdsCache();
    TAddsDownloader* cache = mi::AdsCache();
    ASSERT_NE(cache, nullptr);
    mi::CreateAdsCache();
    EXPECT_EQ(mi::AdsCache(), cache);
    cache->DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=1")), 2);
    cache->DownloadAndCacheAds(QString::fromStdString(server.Url("/ads-with-stalled-pic?zone=1")), 2);
    ASSERT_TRUE(server.WaitForStalled(4));
    EXPECT_EQ(cache->RunningCount(), 4);

    // True: every worker ended and handed over; none had to be cut loose.
    EXPECT_TRUE(cache->Shutdown());
    EXPECT_EQ(cache->RunningCount(), 0);
    EXPECT_EQ(cache->Adds().Count(), 0);
    EXPECT_TRUE(cache->Shutdown());

    // Freeing the cache with workers still running shuts them down the same way.
    cache->DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=1")), 2);
    ASSERT_TRUE(server.WaitForStalled(6));
    mi::FreeAdsCache();
    EXPECT_EQ(mi::AdsCache(), nullptr);
    server.ReleaseStalls();
}

// An aborted transfer ends at once; what keeps a worker past the shut-down's wait is its picture's
// decoding, which nothing interrupts. Such a worker is cut loose, and when it ends after the cache was
// freed it touches nothing of the cache (the sanitizer builds report a use of freed memory) and frees
// itself with its ad.
TEST_F(AddsDownloaderTest, AWorkerThatEndsAfterTheCacheIsFreedLeavesTheCacheAlone) {
    server.Reply("/ads", 200, Snippet(server, "https://shop.example/", "/pic"), "text/html");
    server.Reply("/pic", 200, Picture, "image/png");

    struct TDecoderGate {
        std::mutex Lock;
        std::condition_variable Changed;
        bool Decoding = false;
        bool Released = false;
        void Release() {
            {
                std::lock_guard lock(Lock);
                Released = true;
            }
            Changed.notify_all();
        }
        ~TDecoderGate() {
            Release();
            mi::SetAddPictureDecoder({});
        }
    } gate;
    // The decoded picture: it lives as long as the worker's ad.
    auto picture = std::make_shared<int>(1);
    const std::weak_ptr<int> pictureAlive = picture;
    mi::SetAddPictureDecoder([&gate, picture](const QByteArray&) {
        std::unique_lock lock(gate.Lock);
        gate.Decoding = true;
        gate.Changed.notify_all();
        gate.Changed.wait_for(lock, std::chrono::seconds(20), [&] { return gate.Released; });
        return QVariant::fromValue(picture);
    });
    picture.reset();

    auto cache = std::make_unique<TAddsDownloader>(50);
    cache->DownloadAndCacheAds(QString::fromStdString(server.Url("/ads?zone=1")), 1);
    {
        std::unique_lock lock(gate.Lock);
        ASSERT_TRUE(gate.Changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate.Decoding; }));
    }
    EXPECT_FALSE(cache->Shutdown());
    EXPECT_EQ(cache->RunningCount(), 0);
    cache.reset();

    gate.Release();
    mi::SetAddPictureDecoder({});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pictureAlive.expired() && std::chrono::steady_clock::now() < deadline)
        zk::CheckSynchronize(20);
    EXPECT_TRUE(pictureAlive.expired()) << "the late worker and its ad were not freed";
}

} // namespace
