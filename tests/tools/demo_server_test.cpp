// The demo vendor server, run as its own process and asked over real sockets with the program's HTTP
// client: each reply form, each fault, the analytics log, the ad server and the product's pages.
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include "demo_tools.h"
#include "support/temp_dir.h"
#include "zklib/http_client.h"

using toolstest::TDemoServer;
using zk::THTTPClient;
using zk::THTTPResponse;

namespace {

// This is the length of the whole reply, beginning included: 10 * 1024 * 1024 = 10485760. It is
// compared with QString::size(), which counts UTF-16 units, so it matches the byte count as long
// as the reply is plain ASCII.
constexpr int HugeReplySize = 10 * 1024 * 1024;

// Fetch fills Response or, when the client throws, leaves it absent and puts the message in Error.
// An HTTP error status such as 404 still comes as a Response, so a test that cares must look at
// StatusCode() too.
struct TOutcome {
    std::optional<THTTPResponse> Response; // absent when the request raised
    QString Error;
    // False without a response, so it can be asserted before Response is looked at. The literal is
    // in two pieces because a hex escape takes in every hex digit that follows: in "\x7fELF" the E
    // would become part of the number.
    bool ElfBody() const {
        return Response && Response->ContentBytes().startsWith("\x7f"
                                                               "ELF");
    }
};

// A stalled reply is told by a short response time-out; a sanitized server may be slow otherwise.
TOutcome Fetch(const QString& AUrl, bool APost, int AResponseTimeout = 30000) {
    // The client is made anew for each call, so a short time-out asked for by one case does not
    // reach the next one.
    THTTPClient client(30000, 30000, AResponseTimeout);
    TOutcome outcome;
    try {
        // The POST carries an empty form. Only the client's own exception becomes an outcome;
        // another type leaves Fetch and fails the test.
        outcome.Response = APost ? client.Post(AUrl, QStringList()) : client.Get(AUrl);
    } catch (const zk::ENetHTTPClientException& e) {
        outcome.Error = e.Message();
    }
    return outcome;
}

TEST(DemoServerTest, AnswersTheDownloadLinkRequestInEveryReplyForm) {
    struct TCase {
        QStringList Arguments;
        QString Expected; // "{link}" stands for the setup link, "{base}" for the server's address
        int Size = -1;    // the whole reply's size, when Expected is only its beginning
    };
    const TCase cases[] = {
        {{}, "success|Tessaly 2.5.0|{link}"},
        {{"--fault", "error-reply"},
         "error|Downloads are closed today. See <a href=\"{base}/\">our site</a> <img "
         "src=\"{base}/ads/ad-1.png\"> <b>for details</b>.|"},
        {{"--fault", "other-reply"}, "Success|Tessaly 2.5.0|{link}"},
        {{"--fault", "no-link-reply"}, "success|Tessaly 2.5.0|"},
        {{"--fault", "empty-reply"}, ""},
        {{"--fault", "huge-reply"}, "success|Tessaly 2.5.0|{link}|xxx", HugeReplySize},
        {{"--reply", "error|Custom {link}"}, "error|Custom {link}"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        // A fault is a command-line argument of the server, so each row needs a process of its
        // own.
        TDemoServer server(c.Arguments);
        const TOutcome outcome = Fetch(server.ActionProcessorUrl(), false);
        ASSERT_TRUE(outcome.Response) << outcome.Error.toStdString();
        EXPECT_EQ(outcome.Response->StatusCode(), 200);
        const QString reply = QString::fromUtf8(outcome.Response->ContentBytes());
        // The port is known only once the server has started, so the table holds placeholders that
        // are filled in here. QString::replace() changes its object, hence the copy of the const
        // field.
        const QString expected =
            QString(c.Expected).replace("{link}", server.SetupLink()).replace("{base}", server.Url(""));
        // With the default Size of -1 the whole text must match. The huge reply is checked by its
        // length and beginning, and a failure prints no more than 200 characters of it.
        if (c.Size >= 0) {
            EXPECT_EQ(reply.size(), c.Size);
            EXPECT_TRUE(reply.startsWith(expected)) << reply.left(200).toStdString();
        } else {
            EXPECT_EQ(reply, expected);
        }
    }
}

TEST(DemoServerTest, FaultRecoversAfterTimes) {
    // One server answers all three requests, because the count of faulty replies lives in its
    // process: with "--times 2" the first and second get the error and the third the normal reply.
    TDemoServer server({"--fault", "error-reply", "--times", "2"});
    for (const char* expected : {"error|", "error|", "success|"}) {
        const TOutcome outcome = Fetch(server.ActionProcessorUrl(), false);
        ASSERT_TRUE(outcome.Response) << outcome.Error.toStdString();
        EXPECT_TRUE(outcome.Response->ContentBytes().startsWith(expected))
            << expected << " / " << outcome.Response->ContentBytes().left(40).toStdString();
    }
}

TEST(DemoServerTest, SetupDownloadAndItsFaults) {
    struct TCase {
        QStringList Arguments;
        // An ASSERT inside a check returns from that check alone, so the loop still goes on to the
        // next row.
        std::function<void(const TDemoServer&, const TOutcome&, const QByteArray& ASetup)> Check;
        bool ActionProcessor = false; // the request goes to the action processor, not the setup link
        int ResponseTimeout = 30000;
    };
    // The setup as served without a fault: the fake setup program with its payload.
    QByteArray setup;
    {
        TDemoServer server;
        const TOutcome outcome = Fetch(server.SetupLink(), true);
        // The rows below compare their bodies with this one, so the test stops here rather than go
        // on with an empty setup. The comparison also relies on separate server processes serving
        // the same bytes.
        ASSERT_TRUE(outcome.ElfBody()) << outcome.Error.toStdString();
        EXPECT_EQ(outcome.Response->StatusCode(), 200);
        EXPECT_EQ(outcome.Response->ContentLength(), outcome.Response->ContentBytes().size());
        setup = outcome.Response->ContentBytes();
    }
    // A refused, stalled or cut reply must raise with a message; a partial body must not come back
    // as if it were a response.
    const auto raises = [](const TDemoServer&, const TOutcome& AOutcome, const QByteArray&) {
        EXPECT_FALSE(AOutcome.Response);
        EXPECT_FALSE(AOutcome.Error.isEmpty());
    };
    const auto servesSetup = [](const TDemoServer&, const TOutcome& AOutcome, const QByteArray& ASetup) {
        ASSERT_TRUE(AOutcome.Response) << AOutcome.Error.toStdString();
        EXPECT_EQ(AOutcome.Response->StatusCode(), 200);
        EXPECT_EQ(AOutcome.Response->ContentBytes(), ASetup);
    };
    // Makes a check for one status. AStatus is captured by value because the returned lambda
    // outlives this call.
    const auto htmlPage = [](int AStatus) {
        return [AStatus](const TDemoServer&, const TOutcome& AOutcome, const QByteArray&) {
            ASSERT_TRUE(AOutcome.Response) << AOutcome.Error.toStdString();
            EXPECT_EQ(AOutcome.Response->StatusCode(), AStatus);
            EXPECT_EQ(AOutcome.Response->MimeType(), "text/html");
            EXPECT_FALSE(AOutcome.ElfBody());
        };
    };
    // The two stalling rows wait 1000 ms for the response, so they raise after about a second; the
    // others keep 30000 ms, so that a slow server is not taken for a stalled one.
    const TCase cases[] = {
        {{"--fault", "refuse"}, raises},
        {{"--fault", "stall-request"}, raises, true, 1000},
        {{"--fault", "drop", "--drop-at", "1000"}, raises},
        {{"--fault", "stall"}, raises, false, 1000},
        {{"--fault", "redirect-loop"}, raises},
        {{"--fault", "drip", "--drip-rate", "4000000"}, servesSetup},
        {{"--fault", "error-page"}, htmlPage(500)},
        {{"--fault", "404"}, htmlPage(404)},
        {{"--fault", "not-a-program"},
         [](const TDemoServer&, const TOutcome& AOutcome, const QByteArray&) {
             ASSERT_TRUE(AOutcome.Response) << AOutcome.Error.toStdString();
             // The status is that of a good download, so only the body tells that this is no
             // program.
             EXPECT_EQ(AOutcome.Response->StatusCode(), 200);
             // The server error line, in the Windows code page (0x97 is its dash).
             EXPECT_TRUE(AOutcome.Response->ContentBytes().startsWith(
                 "error|Downloads are paused for maintenance \x97 please try again in a few minutes.|\r\n"));
         }},
        {{"--fault", "redirect-to-http"},
         [&](const TDemoServer& AServer, const TOutcome& AOutcome, const QByteArray& ASetup) {
             ASSERT_TRUE(AOutcome.Response) << AOutcome.Error.toStdString();
             // The redirect was followed to the end: the body is the full setup, and URL() gives
             // the last address asked, not the setup link.
             EXPECT_EQ(AOutcome.Response->ContentBytes(), ASetup);
             EXPECT_EQ(AOutcome.Response->URL(), AServer.Url("/download/tessaly-setup.exe?redirected=1"));
         }},
        {{"--fault", "setup-fails"},
         [](const TDemoServer&, const TOutcome& AOutcome, const QByteArray& ASetup) {
             // The same program and size; only the exit code in its payload differs.
             ASSERT_TRUE(AOutcome.ElfBody()) << AOutcome.Error.toStdString();
             EXPECT_EQ(AOutcome.Response->ContentBytes().size(), ASetup.size());
             EXPECT_NE(AOutcome.Response->ContentBytes(), ASetup);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        TDemoServer server(c.Arguments);
        // The setup link is asked with POST and the action processor with GET. The server must
        // still exist when Check runs, since a check may ask it for its address.
        c.Check(server,
                Fetch(c.ActionProcessor ? server.ActionProcessorUrl() : server.SetupLink(),
                      !c.ActionProcessor, c.ResponseTimeout),
                setup);
    }
}

TEST(DemoServerTest, DroppedDownloadRecoversAfterTimes) {
    // Both requests go to the same server: the first uses up the single fault and is cut after
    // 1000 bytes, and the second gets the whole program.
    TDemoServer server({"--fault", "drop", "--drop-at", "1000", "--times", "1"});
    EXPECT_FALSE(Fetch(server.SetupLink(), true).Response);
    EXPECT_TRUE(Fetch(server.SetupLink(), true).ElfBody());
}

// The setup download offers ranges: "Range: bytes=N-" gives the rest from N (206) when If-Range names
// its ETag, the whole setup (200) when it names another one or with --ignore-ranges, 416 past the end.
// A cut reply counts the bytes of its own body. The request log shows each Range.
TEST(DemoServerTest, SetupDownloadHonoursRanges) {
    testsupport::TTempDir dir;
    const QString log = QString::fromStdString(dir.File("requests.log"));
    TDemoServer server({"--request-log", log});
    THTTPClient client;
    const THTTPResponse whole = client.Post(server.SetupLink(), QStringList());
    const QByteArray setup = whole.ContentBytes();
    const QString tag = whole.HeaderValue(QStringLiteral("ETag"));
    EXPECT_EQ(whole.HeaderValue(QStringLiteral("Accept-Ranges")), QStringLiteral("bytes"));
    // The tag goes back in If-Range exactly as it came, quotes included. A weak tag, which starts
    // with W/, would not pass here.
    ASSERT_TRUE(tag.startsWith(u'"') && tag.endsWith(u'"')) << tag.toStdString();
    const QString size = QString::number(setup.size());
    // Positions count from 0. For a setup of 5000 bytes, say, "bytes=1000-" gives a body of 4000
    // bytes and "bytes 1000-4999/5000", while "bytes=5000-" is already past the end. An empty
    // ContentRange expects HeaderValue() to give nothing.
    struct TCase {
        QString Range;
        QString IfRange;
        int Status;
        QByteArray Body;
        QString ContentRange;
    } const cases[] = {
        {"bytes=1000-", tag, 206, setup.mid(1000),
         "bytes 1000-" + QString::number(setup.size() - 1) + "/" + size},
        {"bytes=1000-", "", 206, setup.mid(1000),
         "bytes 1000-" + QString::number(setup.size() - 1) + "/" + size},
        {"bytes=1000-", "\"other\"", 200, setup, ""},
        {"bytes=" + size + "-", tag, 416, "Range Not Satisfiable", "bytes */" + size},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE((c.Range + " " + c.IfRange).toStdString());
        zk::TNetHeaders headers{{QStringLiteral("Range"), c.Range}};
        // An empty IfRange sends no such header at all, which makes the range unconditional: the
        // reply is 206 as with the right tag.
        if (!c.IfRange.isEmpty())
            headers.push_back({QStringLiteral("If-Range"), c.IfRange});
        const THTTPResponse reply = client.Post(server.SetupLink(), QStringList(), {}, headers);
        EXPECT_EQ(reply.StatusCode(), c.Status);
        // Comparing inside EXPECT_TRUE keeps the two program bodies out of the failure message.
        EXPECT_TRUE(reply.ContentBytes() == c.Body);
        EXPECT_EQ(reply.HeaderValue(QStringLiteral("Content-Range")), c.ContentRange);
    }
    // The server is still running at this point, so the line must have reached the file without
    // waiting for its exit. Other requests have lines there too, hence contains().
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        "POST /download/tessaly-setup.exe?product_id=475 Range: bytes=1000- -> 206\n"));

    TDemoServer ignoring({"--ignore-ranges"});
    const THTTPResponse reply = client.Post(ignoring.SetupLink(), QStringList(), {},
                                            {{QStringLiteral("Range"), QStringLiteral("bytes=1000-")}});
    EXPECT_EQ(reply.StatusCode(), 200);
    EXPECT_TRUE(reply.ContentBytes() == setup);

    // Cut after 1000 bytes of each reply: the second attempt brings bytes 1000 to 1999.
    TDemoServer dropping({"--fault", "drop", "--drop-at", "1000", "--times", "2"});
    QByteArray received;
    // The client hands over bytes as they arrive, so those received before an exception stay in
    // the buffer. All three attempts append to it.
    const auto sink = [&](const char* AData, size_t ASize) { received.append(AData, qsizetype(ASize)); };
    EXPECT_THROW(client.Post(dropping.SetupLink(), QStringList(), sink), zk::ENetHTTPClientException);
    EXPECT_THROW(client.Post(dropping.SetupLink(), QStringList(), sink,
                             {{QStringLiteral("Range"), QStringLiteral("bytes=1000-")}}),
                 zk::ENetHTTPClientException);
    // The two faults are used up, so this reply runs to its end. Status 206 shows that it is the
    // rest and not the whole setup again.
    EXPECT_EQ(client
                  .Post(dropping.SetupLink(), QStringList(), sink,
                        {{QStringLiteral("Range"), QStringLiteral("bytes=2000-")}})
                  .StatusCode(),
              206);
    // Bytes 0 to 999, 1000 to 1999 and 2000 to the end must join without a gap or an overlap.
    EXPECT_TRUE(received == setup);
}

TEST(DemoServerTest, APacedRoadWaitsAtTheReplyAndSpreadsTheDownload) {
    constexpr int Pace = 400;
    TDemoServer server({"--pace", QString::number(Pace)});
    QElapsedTimer timer;
    timer.start();
    const TOutcome reply = Fetch(server.ActionProcessorUrl(), false);
    ASSERT_TRUE(reply.Response) << reply.Error.toStdString();
    EXPECT_TRUE(reply.Response->ContentBytes().startsWith("success|"));
    // restart() returns the time so far and sets the timer to zero in one call, so the download
    // below is timed on its own.
    EXPECT_GE(timer.restart(), Pace);
    const TOutcome download = Fetch(server.SetupLink(), true);
    ASSERT_TRUE(download.ElfBody()) << download.Error.toStdString();
    EXPECT_EQ(download.Response->ContentLength(), download.Response->ContentBytes().size());
    // Nineteen pauses of a twentieth.
    EXPECT_GE(timer.elapsed(), Pace * 19 / 20);
}

TEST(DemoServerTest, AnalyticsHitsReachTheLog) {
    testsupport::TTempDir temp;
    TDemoServer server({"--analytics-log", QString::fromStdString(temp.File("ga.log"))});
    THTTPClient client;
    EXPECT_EQ(
        client
            .Post(server.Url("/mp/collect?measurement_id=G-1&api_secret=S"),
                  QByteArray("{\"client_id\":\"c\",\"events\":[{\"name\":\"User_downloaded_Qp_success\"}]}"),
                  "application/json")
            .StatusCode(),
        204);
    EXPECT_EQ(client.Get(server.Url("/g/collect?v=2&en=page_view")).StatusCode(), 204);
    // A line holds the method, the path with its query, a space and the body. A GET has no body,
    // so its line ends with that space. The whole file is compared, which also fixes the order of
    // the hits.
    EXPECT_EQ(temp.ReadFile("ga.log"),
              "POST /mp/collect?measurement_id=G-1&api_secret=S "
              "{\"client_id\":\"c\",\"events\":[{\"name\":\"User_downloaded_Qp_success\"}]}\n"
              "GET /g/collect?v=2&en=page_view \n");
}

// The parts of an ad snippet, cut out as the ads cache reads them.
QString Between(const QString& AText, const QString& AStart, int AFrom = 0) {
    // In "<img src='a.png'>" with the start "<img src='", start is 0, begin is 10 and the closing
    // quote is at 15, so the result is the 5 characters "a.png". A start that is not found gives
    // an empty string.
    const int start = AText.indexOf(AStart, AFrom);
    if (start < 0)
        return {};
    const int begin = start + AStart.size();
    return AText.mid(begin, AText.indexOf('\'', begin) - begin);
}

TEST(DemoServerTest, AdServerHandsOutThreeAdsInTurn) {
    TDemoServer server;
    THTTPClient client;
    // The fourth request must bring the first ad again. The turn is kept by the server, so all
    // four go to the same one.
    for (int n : {1, 2, 3, 1}) {
        SCOPED_TRACE(n);
        const QString reply = client.Get(server.Url("/ads.php?zone=1&cb=77&n=77")).ContentAsString();
        const QString page = Between(reply, "<a href='");
        const QString picture = Between(reply, "<img src='");
        // The counter is a second image with the same opening, so the search starts behind the
        // picture's address; from 0 it would find the picture again.
        QString counter = Between(reply, "<img src='", reply.indexOf(picture) + picture.size());
        EXPECT_EQ(page, server.Url(QStringLiteral("/ads/page-%1.html").arg(n)));
        // In HTML the address has "&amp;" where the real one has "&"; dropping "amp;" leaves
        // "&cb=77". replace() changes counter itself, and the request for the counter below needs
        // the changed text.
        EXPECT_EQ(counter.replace("amp;", ""),
                  server.Url(QStringLiteral("/ads/view.gif?ad=%1&cb=77").arg(n)));

        const THTTPResponse image = client.Get(picture);
        EXPECT_EQ(image.MimeType(), "image/png");
        // Data that cannot be decoded gives a null image of size 0 by 0, so this checks the
        // decoding as well as the size.
        EXPECT_EQ(QImage::fromData(image.ContentBytes()).size(), QSize(500, 175));
        EXPECT_EQ(client.Get(page).StatusCode(), 200);
        EXPECT_TRUE(client.Get(counter).ContentBytes().startsWith("GIF89a"));
    }
}

TEST(DemoServerTest, ServesTheProductPagesAndRedirectsActions) {
    TDemoServer server;
    THTTPClient client;
    const struct {
        // Path is what is asked for and FinalPath where the client ends up; they are equal for
        // pages served without a redirect.
        const char* Path;
        const char* FinalPath;
    } cases[] = {
        {"/license-policy/", "/license-policy/"},
        {"/privacy-policy/", "/privacy-policy/"},
        {"/qp_redirector.php?product_code=tessaly&action=get_last_news", "/release-notes/"},
        {"/quillbox/action_processor.php?product_code=tessaly&action=get_license_page", "/license-policy/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Path);
        const THTTPResponse response = client.Get(server.Url(c.Path));
        EXPECT_EQ(response.StatusCode(), 200);
        EXPECT_EQ(response.MimeType(), "text/html");
        // The client follows redirects, so the status and type above are those of the last page,
        // and only the address tells which page that was.
        EXPECT_EQ(response.URL(), server.Url(c.FinalPath));
    }
}

TEST(DemoServerTest, UnknownFaultIsRefusedWithTheList) {
    // A pace over a minute is refused alike.
    QProcess pace;
    // The program is started directly, because TDemoServer expects the line with the address,
    // which a refused start does not give. 60001 ms is the first value over a minute.
    pace.start(toolstest::ToolPath("tessaly-demo-server"), {"--pace", "60001"});
    ASSERT_TRUE(pace.waitForFinished(30000));
    EXPECT_EQ(pace.exitCode(), 2);
    QProcess process;
    process.start(toolstest::ToolPath("tessaly-demo-server"), {"--fault", "nonsense"});
    // A server that accepted the argument would keep running, and the wait would fail before the
    // exit code is looked at.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 2);
    const QString help = QString::fromUtf8(process.readAllStandardError());
    // The two spaces before and the one after make the name match as a whole entry: "stall" is not
    // satisfied by a line for "stall-request".
    for (const char* name : {"refuse", "drop", "stall", "drip", "error-page", "not-a-program", "setup-fails"})
        EXPECT_TRUE(help.contains(QStringLiteral("  %1 ").arg(name))) << name;
}

} // namespace
