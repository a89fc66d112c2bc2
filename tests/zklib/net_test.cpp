/*
 * Exercises the HTTP helpers against a test server and checks the returned body, the stream or
 * file written, the error text and the lines that reach the log. The fixture gives each test its
 * own server and temporary folder and empties the capture log, which the whole program shares. The
 * cases separate the ways a failure is reported: through an error string from the caller, through
 * the log when the call has no such parameter, or as an exception. The status code and user agent
 * tests need no server.
 */
#include "zklib/net.h"

#include <mutex>
#include <string>
#include <vector>

#include <QBuffer>

#include <gtest/gtest.h>

#include "support/http_server.h"
#include "support/temp_dir.h"
#include "zklib/services.h"

using namespace zk;
using testsupport::THttpServer;
using testsupport::TTempDir;

namespace {

QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// Keeps the messages handed to the log facade. The facade caches the first service it finds, so one
// object serves the whole test program; each test clears it.
class TCaptureLog : public TInterfacedObject, public ILoggingService {
public:
    IInterface* QueryInterface(const TGUID& AIID) override {
        return AIID == ILoggingService::IID ? this : nullptr;
    }
    void Log(const QString& AMessage, TLogLevel ALevel) override {
        std::lock_guard lock(FLock);
        FLines.push_back({ALevel, AMessage});
    }
    // Returns the lines and empties the list in one locked step, so no line can slip in between
    // reading and clearing. SetUp uses it purely to discard.
    std::vector<std::pair<TLogLevel, QString>> Take() {
        std::lock_guard lock(FLock);
        return std::exchange(FLines, {});
    }

private:
    std::mutex FLock;
    std::vector<std::pair<TLogLevel, QString>> FLines;
};

// The static's initialiser runs once, on the first call, and registers the service there. The
// registry refuses a second registration under the same identifier, so this must not be repeated
// per test.
TCaptureLog& CaptureLog() {
    static std::shared_ptr<TCaptureLog> log = [] {
        auto service = std::make_shared<TCaptureLog>();
        TZkServices::Add(ILoggingService::IID, service);
        return service;
    }();
    return *log;
}

class NetTest : public ::testing::Test {
protected:
    // Discards what the previous test left. On the first test it also registers the service,
    // before a request can make the facade look for one.
    void SetUp() override { CaptureLog().Take(); }
    THttpServer FServer;
    TTempDir FTemp;
};

} // namespace

TEST(NetStatusTest, OnlyTwoHundredsAreSuccess) {
    // Success runs from 200 to 299 inclusive, with both edges tested on either side. Zero and
    // negative values count as failures.
    const std::pair<int, bool> cases[] = {{199, false}, {200, true},  {204, true}, {299, true},
                                          {300, false}, {404, false}, {0, false},  {-200, false}};
    for (const auto& [code, success] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(IsSuccessStatusCode(code), success);
    }
}

TEST(NetUserAgentTest, BrowserUserAgentHasTwoBlanksAndTheX64PieceOnlyOnX64) {
    struct TCase {
        // Only major, minor and the x64 flag show in the text: 10, 0 and true give "10.0; Win64;
        // x64", while the build number 19045 appears nowhere. The double blank after the
        // parenthesis stays in both forms.
        platform::TOSVersion Version;
        const char* Expected;
    } cases[] = {
        {{10, 0, 19045, true, "Windows"},
         "Mozilla/5.0 (Windows NT 10.0; Win64; x64)  AppleWebKit/537.36 (KHTML, like Gecko) Chrome/107.0.0.0 "
         "Safari/537.36"},
        {{6, 1, 7601, false, "Windows"},
         "Mozilla/5.0 (Windows NT 6.1)  AppleWebKit/537.36 (KHTML, like Gecko) Chrome/107.0.0.0 "
         "Safari/537.36"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(BrowserUserAgent(c.Version), QString::fromLatin1(c.Expected));
    }
    // Called without a version, the function describes the running system.
    EXPECT_EQ(BrowserUserAgent(), BrowserUserAgent(platform::OSVersion()));
}

TEST_F(NetTest, GetReturnsTheBodyOfAnyStatusDecodedByItsCharset) {
    // In ISO-8859-1 the single byte E9 is an accented e, but it is not valid UTF-8 here, so the
    // comparison holds only if the charset of the header is used. Status 500 is no obstacle: the
    // body comes back and nothing is logged.
    FServer.Reply("/error", 500, "caf\xE9 failed", "text/html; charset=iso-8859-1");
    EXPECT_EQ(THTTP::Get(Q(FServer.Url("/error"))), QStringLiteral("caf\u00E9 failed"));
    EXPECT_TRUE(CaptureLog().Take().empty());
}

TEST_F(NetTest, GetOfAnUnresolvableHostIsEmptyAndLogsTheException) {
    // Names under .invalid are reserved and do not resolve, so there is no response at all. Get
    // turns the exception into an empty string and a single log line.
    EXPECT_EQ(THTTP::Get(QStringLiteral("http://nonexistent.invalid/")), QString());
    const auto lines = CaptureLog().Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, LogException);
    EXPECT_TRUE(
        lines[0].second.startsWith(QStringLiteral("THTTP.Get: Exception ENetHTTPClientException message: ")))
        << lines[0].second.toStdString();
}

TEST_F(NetTest, GetResponseFollowsRedirectsAndSendsHeaders) {
    FServer.Redirect("/old", 2, "/new");
    FServer.Reply("/new", 200, "here", "application/json");
    QBuffer buffer;
    // A QBuffer accepts data only while it is open for writing.
    buffer.open(QIODevice::WriteOnly);
    const THTTPResponse response = THTTP::GetResponse(Q(FServer.Url("/old")), &buffer,
                                                      {{QStringLiteral("X-Token"), QStringLiteral("t")}});
    EXPECT_EQ(response.StatusCode(), 200);
    EXPECT_EQ(response.MimeType(), QStringLiteral("application/json"));
    EXPECT_EQ(buffer.data(), QByteArray("here"));
    // The last request is the one for the redirect's target, so this also shows that the caller's
    // header survives the redirect.
    EXPECT_EQ(FServer.LastRequest().Header("X-Token"), "t");
    EXPECT_EQ(FServer.LastRequest().Header("User-Agent"), THTTPClient::DefaultUserAgent().toStdString());

    // Unlike Get, this form lets a connection failure out to the caller.
    EXPECT_THROW(THTTP::GetResponse(Q(THttpServer::RefusedUrl())), ENetHTTPClientException);
}

TEST_F(NetTest, DownloadFileToAStreamReportsStatusTextOrErrorMessage) {
    FServer.Reply("/ok", 200, "payload");
    FServer.Reply("/missing", 404, "<h1>no such file</h1>", "text/html");
    const std::string refused = THttpServer::RefusedUrl();
    struct TCase {
        std::string Url;
        bool Result;
        QByteArray Stream;
        QString Error; // empty: expect the caller's text untouched
    } cases[] = {
        {FServer.Url("/ok"), true, "payload", {}},
        {FServer.Url("/missing"), false, "<h1>no such file</h1>", QStringLiteral("Not Found")},
        {refused, false, "", QStringLiteral("Couldn't connect")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // A marker text: a successful download must leave it alone, and a failed one must replace
        // it.
        QString error = QStringLiteral("before");
        EXPECT_EQ(THTTP::DownloadFile(Q(c.Url), &buffer, error), c.Result);
        // The body of a 404 reply is written to the stream as well, so false does not mean that
        // the stream is empty.
        EXPECT_EQ(buffer.data(), c.Stream);
        if (c.Error.isEmpty()) {
            EXPECT_EQ(error, QStringLiteral("before"));
        } else {
            // Only part of the message is compared, so the text may say more than the expected
            // words.
            EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
        }
    }
    // A caller who receives the error text gets no log line in addition.
    EXPECT_TRUE(CaptureLog().Take().empty());
}

TEST_F(NetTest, LoggingFormsWriteTheFailureAtErrorLevel) {
    FServer.Reply("/missing", 404, "gone");
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_FALSE(THTTP::DownloadFile(Q(FServer.Url("/missing")), &buffer));
    EXPECT_FALSE(
        THTTP::DownloadFile(Q(FServer.Url("/missing")), QString::fromStdString(FTemp.File("page.html"))));
    const auto lines = CaptureLog().Take();
    // One line for the stream form and one for the file form; neither has an error parameter, so
    // the status text goes to the log instead.
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.first, LogError);
        EXPECT_EQ(line.second, QStringLiteral("Not Found"));
    }
    EXPECT_EQ(FTemp.ReadFile("page.html"), "gone") << "the file stays with the error page";
}

TEST_F(NetTest, DownloadFileCreatesOrTruncatesTheFile) {
    FServer.Stream("/data", 50000, 4096);
    // The old file is longer than the download on purpose: without truncation the size would stay
    // at 80000 instead of 50000.
    FTemp.WriteFile("setup.bin", std::string(80000, 'x'));
    QString error;
    EXPECT_TRUE(THTTP::DownloadFile(Q(FServer.Url("/data")), Q(FTemp.File("setup.bin")), error));
    const std::string content = FTemp.ReadFile("setup.bin");
    ASSERT_EQ(content.size(), 50000u);
    EXPECT_EQ(content.substr(0, 3), "abc");

    // A transfer that breaks leaves the partial file behind.
    FServer.Drop("/drop", 10000, 3000);
    // Of the 10000 bytes announced, 3000 arrive before the connection ends. They stay in the file,
    // so a caller must go by the result and not by the file's presence.
    EXPECT_FALSE(THTTP::DownloadFile(Q(FServer.Url("/drop")), Q(FTemp.File("partial.bin")), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(FTemp.ReadFile("partial.bin").size(), 3000u);
}

TEST_F(NetTest, AFileThatCannotBeCreatedRaisesTheSystemsMessage) {
    FServer.Reply("/ok", 200, "payload");
    const QString target = Q(FTemp.File("no-such-folder/setup.bin"));
    QString error;
    // Caught by hand instead of with EXPECT_THROW so that the message can be inspected.
    try {
        THTTP::DownloadFile(Q(FServer.Url("/ok")), target, error);
        FAIL() << "reported a download into a file that does not exist";
    } catch (const EOSError& E) {
        EXPECT_FALSE(E.Message().isEmpty());
    }
    EXPECT_THROW(THTTP::DownloadFile(Q(FServer.Url("/ok")), target), EOSError);
    // The temporary-file form takes the name by reference and may change it, so it gets a copy.
    QString name = target;
    EXPECT_THROW(THTTP::DownloadToTempFile(Q(FServer.Url("/ok")), name, error), EOSError);
    // The count covers all three calls above: the file is opened before a request goes out.
    EXPECT_EQ(FServer.RequestCount(), 0u) << "nothing is fetched without a file";
}

TEST_F(NetTest, DownloadToTempFileAppendsTheExtensionOfTheMimeType) {
    FServer.Reply("/zip", 200, "PK-data", "application/zip");
    FServer.Reply("/odd", 200, "odd-data", "application/x-tessaly-unknown");
    FServer.Reply("/none", 200, "raw");
    FServer.Reply("/missing", 404, "<html>missing</html>", "text/html; charset=utf-8");
    // The extension is added after the whole name and does not replace .tmp, so a.tmp becomes
    // a.tmp.zip. An unknown type leaves the name alone, the charset behind text/html does not get
    // in the way, and a 404 page is renamed too.
    struct TCase {
        const char* Path;
        const char* Name;
        bool Result;
        const char* FinalName;
        const char* Content;
        QString Error;
    } cases[] = {
        {"/zip", "a.tmp", true, "a.tmp.zip", "PK-data", QStringLiteral("keep")},
        {"/odd", "b.tmp", true, "b.tmp", "odd-data", QStringLiteral("keep")},
        {"/none", "c.tmp", true, "c.tmp.txt", "raw", QStringLiteral("keep")},
        {"/missing", "d.tmp", false, "d.tmp.html", "<html>missing</html>", QStringLiteral("Not Found")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        // Goes in as the wanted path and comes back as the path the file really has.
        QString name = Q(FTemp.File(c.Name));
        QString error = QStringLiteral("keep");
        EXPECT_EQ(THTTP::DownloadToTempFile(Q(FServer.Url(c.Path)), name, error), c.Result);
        EXPECT_EQ(name, Q(FTemp.File(c.FinalName)));
        EXPECT_EQ(FTemp.ReadFile(c.FinalName), c.Content);
        EXPECT_EQ(error, c.Error);
    }
    // The plain .tmp names are gone where an extension was added, so the file was renamed and not
    // copied.
    EXPECT_EQ(FTemp.Entries(), (std::vector<std::string>{"a.tmp.zip", "b.tmp", "c.tmp.txt", "d.tmp.html"}));
}

TEST_F(NetTest, DownloadToTempFileLetsRequestErrorsThroughAndKeepsTheName) {
    QString name = Q(FTemp.File("d.tmp"));
    QString error;
    // Here a refused connection raises although the call has an error parameter; DownloadFile
    // reports the same failure through its error text.
    EXPECT_THROW(THTTP::DownloadToTempFile(Q(THttpServer::RefusedUrl()), name, error),
                 ENetHTTPClientException);
    EXPECT_EQ(name, Q(FTemp.File("d.tmp")));
    // The file was created before the request and is still there after the exception, so removing
    // it falls to the caller.
    EXPECT_EQ(FTemp.Entries(), std::vector<std::string>{"d.tmp"});
}

TEST_F(NetTest, CheckSendsHeadAndReportsStatusTextOrErrorMessage) {
    FServer.Redirect("/moved", 1, "/ok");
    FServer.Reply("/ok", 200, "body");
    FServer.Reply("/missing", 404, "gone");
    struct TCase {
        std::string Url;
        bool Result;
        QString Error;
    } cases[] = {
        {FServer.Url("/moved"), true, QStringLiteral("keep")},
        {FServer.Url("/missing"), false, QStringLiteral("Not Found")},
        {THttpServer::RefusedUrl(), false, QStringLiteral("Couldn't connect")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        QString error = QStringLiteral("keep");
        EXPECT_EQ(THTTP::Check(Q(c.Url), error), c.Result);
        // In the successful row the expected text is the caller's own "keep", which shows that it
        // was not overwritten.
        EXPECT_TRUE(error.contains(c.Error)) << error.toStdString();
    }
    // This includes the request that follows the redirect, so no body is fetched at any step.
    for (const auto& request : FServer.Requests())
        EXPECT_EQ(request.Method, "HEAD");
}
