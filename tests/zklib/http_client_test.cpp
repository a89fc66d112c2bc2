/*
 * Checks THTTPClient against servers started inside the test, from plain replies and progress
 * events to time-outs, aborts, redirects, encodings and TLS. Most tests register a path on a
 * THttpServer, make a blocking client call to it, and then compare the response, the bytes handed
 * to the sink and the request as the server recorded it. The client's receive-data, reply and
 * redirect events run during that call, so tests about order note in them what has happened so
 * far. Many handlers and events capture locals by reference and depend on those locals outliving
 * the request.
 */
#include "zklib/http_client.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QBuffer>

#include <gtest/gtest.h>

#include "support/http_server.h"

using namespace zk;
using testsupport::THttpServer;
using testsupport::TRawHttpServer;
using testsupport::TTestCertificateAuthority;

namespace {

// The server helper gives addresses as std::string and the client takes QString. The bytes are
// read as UTF-8, so an accented letter in an address arrives as one character.
QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

// Total is -1 when the reply announces no length. Read is the number of body bytes received so
// far.
struct TEvent {
    int64_t Total;
    int64_t Read;
};

// Records the receive-data events of a client.
struct TEventLog {
    std::vector<TEvent> Events;
    // The client keeps `this`, so the log must outlive the client's requests. The abort flag is
    // left as it came, so logging does not end a transfer.
    void Attach(THTTPClient& AClient) {
        AClient.SetReceiveDataEvent([this](int64_t ATotal, int64_t ARead, bool&) {
            Events.push_back({ATotal, ARead});
        });
    }
};

// The bytes that the tests expect the server's Stream to send: index 25 is 'z' and index 26 is 'a'
// again. Because 16384 is not a multiple of 26, a lost block of that size shifts the letters that
// follow by four and shows up in the comparison.
std::string Pattern(size_t ASize) {
    std::string result(ASize, '\0');
    for (size_t i = 0; i < ASize; ++i)
        result[i] = static_cast<char>('a' + i % 26);
    return result;
}

} // namespace

// An HTTP error status is a normal return value and not an exception. Receive-data events belong
// to the 2xx replies in the table, including the 204 that has no body, while the 4xx and 5xx
// replies raise none.
TEST(HTTPClientTest, RepliesOfEveryStatusAreResponsesWithTheirTextAndBody) {
    struct TCase {
        int Status;
        const char* Body;
        // Empty for 299, which has no standard phrase; the comparison is then skipped.
        const char* StatusText;
        bool Events;
    } cases[] = {
        {200, "fine", "OK", true},
        {201, "made", "Created", true},
        {204, "", "No Content", true},
        {299, "odd", "", true},
        {400, "bad", "Bad Request", false},
        {404, "<h1>missing</h1>", "Not Found", false},
        {500, "boom", "Internal Server Error", false},
        {503, "later", "Service Unavailable", false},
    };
    THttpServer server;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        const std::string path = "/status/" + std::to_string(c.Status);
        server.Reply(path, c.Status, c.Body);
        THTTPClient client;
        TEventLog log;
        log.Attach(client);
        const THTTPResponse response = client.Get(Q(server.Url(path)));
        EXPECT_EQ(response.StatusCode(), c.Status);
        if (*c.StatusText) {
            EXPECT_EQ(response.StatusText(), QString::fromLatin1(c.StatusText));
        }
        EXPECT_EQ(response.ContentBytes(), QByteArray(c.Body));
        EXPECT_EQ(!log.Events.empty(), c.Events);
    }
}

// The same body is sent once with a Content-Length and once without. The missing length must
// change nothing but Total, which is then -1 in every event.
TEST(HTTPClientTest, ProgressStartsAtZeroAndFollowsEveryBlockWithTheAnnouncedTotal) {
    const size_t size = 300000;
    struct TCase {
        bool WithLength;
        int64_t Total;
    } cases[] = {{true, static_cast<int64_t>(size)}, {false, -1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.WithLength);
        THttpServer server;
        server.Stream("/big", size, 16384, c.WithLength);
        THTTPClient client;
        TEventLog log;
        log.Attach(client);
        std::string received;
        const THTTPResponse response = client.Get(
            Q(server.Url("/big")), [&](const char* AData, size_t ASize) { received.append(AData, ASize); });

        EXPECT_EQ(response.StatusCode(), 200);
        EXPECT_EQ(received, Pattern(size));
        EXPECT_TRUE(response.ContentBytes().isEmpty()) << "the body went to the sink";
        // The least that shows progress: the event at zero, one on the way and one at the full
        // size.
        ASSERT_GE(log.Events.size(), 3u);
        EXPECT_EQ(log.Events.front().Read, 0);
        EXPECT_EQ(log.Events.back().Read, static_cast<int64_t>(size));
        // Read has to rise strictly, so no count may be reported twice, not even the zero at the
        // start.
        for (size_t i = 0; i < log.Events.size(); ++i) {
            EXPECT_EQ(log.Events[i].Total, c.Total);
            if (i > 0) {
                EXPECT_GT(log.Events[i].Read, log.Events[i - 1].Read);
            }
        }
    }
}

// The sink gets an error page just as it gets a file, and the missing events do not mean that
// nothing was written. A caller that must not keep such a page has to look at the status.
TEST(HTTPClientTest, ErrorPageBodyReachesTheSinkWithoutEvents) {
    THttpServer server;
    server.Reply("/missing", 404, "error page", "text/html");
    THTTPClient client;
    TEventLog log;
    log.Attach(client);
    QBuffer buffer;
    // SinkTo writes into the device, so it has to be open for writing before the request; a
    // read-only buffer raises EOSError, as a later test shows.
    buffer.open(QIODevice::WriteOnly);
    const THTTPResponse response = client.Get(Q(server.Url("/missing")), THTTPClient::SinkTo(buffer));
    EXPECT_EQ(response.StatusCode(), 404);
    EXPECT_EQ(response.StatusText(), QStringLiteral("Not Found"));
    EXPECT_EQ(buffer.data(), QByteArray("error page"));
    EXPECT_TRUE(log.Events.empty());
}

// Three different failures have to end in the same exception class with a message that is not
// empty. The exact wording is left open here.
TEST(HTTPClientTest, TransportFailuresRaiseClientErrorsWithCurlsMessage) {
    THttpServer server;
    server.Drop("/drop", 100000, 5000);
    server.Stall("/stall");
    struct TCase {
        const char* Name;
        std::string Url;
    } cases[] = {
        {"dropped mid-body", server.Url("/drop")},
        {"stalled past the response time-out", server.Url("/stall")},
        {"connection refused", THttpServer::RefusedUrl()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The limits of 300 ms end the stalled request soon; with the default limits it would hold
        // the test for a minute.
        THTTPClient client(2000, 300, 300);
        try {
            client.Get(Q(c.Url));
            ADD_FAILURE() << "no error";
        } catch (const ENetHTTPRequestAborted&) {
            // Has its own clause because a failed connection must not look to the caller like a
            // request that was cancelled on purpose.
            ADD_FAILURE() << "reported as an abort";
        } catch (const ENetHTTPClientException& E) {
            EXPECT_FALSE(E.Message().isEmpty());
        }
    }
    // Comes after the loop, since the stall has to last until the client's own limit ends the
    // request.
    server.ReleaseStalls();
}

// The test before accepts any message that is not empty; this one requires the words "timed out"
// for a server that does not reply.
TEST(HTTPClientTest, StalledReplyTimesOutWithAClearMessage) {
    THttpServer server;
    server.Stall("/stall");
    THTTPClient client(2000, 200, 200);
    try {
        client.Get(Q(server.Url("/stall")));
        FAIL() << "no error";
    } catch (const ENetHTTPClientException& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("timed out"))) << E.Message().toStdString();
    }
}

TEST(HTTPClientTest, ATransferOfLessThanOneKiBPerTimeOutFails) {
    // 100 bytes every 200 ms: data keeps coming, but less than 1 KiB within the (one-second) time-out.
    THttpServer server;
    server.On("/drip", [](const httplib::Request&, httplib::Response& AResponse) {
        // Announces 100000 bytes but gives at most 4000, in pieces of 100 at offsets 0 to 3900. At
        // offset 4000 the provider returns false and breaks the reply off, after about 8 seconds.
        AResponse.set_content_provider(
            100000, "text/plain", [](size_t AOffset, size_t, httplib::DataSink& ASink) {
                // The first piece goes out at once and each later one waits 200 ms. That is about
                // five pieces or 500 bytes a second, less than half of the 1024 that the limit
                // asks for.
                if (AOffset > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                // Bounded, so that a client that never gives up still ends.
                return AOffset < 4000 && ASink.write(std::string(100, 'x').data(), 100);
            });
    });
    // The 1000 ms given here are the "1 seconds" in the expected message.
    THTTPClient client(2000, 1000, 1000);
    try {
        client.Get(Q(server.Url("/drip")), [](const char*, size_t) {});
        FAIL() << "the slow transfer was accepted";
    } catch (const ENetHTTPRequestAborted&) {
        FAIL() << "reported as an abort";
    } catch (const ENetHTTPClientException& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Operation timed out: less than 1024 bytes in 1 seconds"));
        // Its own class, by which the downloader tells a drip from other failures.
        EXPECT_NE(dynamic_cast<const zk::ENetHTTPTransferTooSlow*>(&E), nullptr);
    }
}

// A phrase sent by the server is kept, as with "Busy Now". Without one, 404 gets its standard
// text, while 409 and 299 get "HTTP " and the number, so the text is not empty in any of these
// cases.
TEST(HTTPClientTest, StatusWithoutReasonPhraseGetsAText) {
    struct TCase {
        const char* StatusLine;
        int Status;
        const char* Text;
    } cases[] = {
        {"HTTP/1.1 409", 409, "HTTP 409"},
        {"HTTP/1.1 299 ", 299, "HTTP 299"},
        {"HTTP/1.1 404 ", 404, "Not Found"},
        {"HTTP/1.1 503 Busy Now", 503, "Busy Now"},
        // Lines that curl reads in its own way (as 200): its status holds, with the standard text.
        {"HtTp/1.1 404 Gone Away", 200, "OK"},
        {"HTtP/1.", 200, "OK"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.StatusLine);
        // A raw server, because the status line has to go out exactly as written in the table. The
        // line has no end of its own; the first line break added here ends it, and the length of 2
        // covers the body "no".
        TRawHttpServer server(std::string(c.StatusLine) +
                              "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno");
        THTTPClient client;
        const THTTPResponse response = client.Get(Q(server.Url("/")));
        EXPECT_EQ(response.StatusCode(), c.Status);
        EXPECT_EQ(response.StatusText(), QString::fromLatin1(c.Text));
        EXPECT_EQ(response.ContentBytes(), QByteArray("no"));
    }
}

TEST(HTTPClientTest, StalledBodyTimesOutToo) {
    // Headers and ten bytes arrive, then the body stops while the connection stays open, sending nothing:
    // the idle limit counts from the last data and ends the transfer with the time-out's own text (a
    // dropped connection would say "transfer closed with ... bytes remaining to read"). The server keeps
    // the connection open until the test ends, so that nothing but the client's limit can end the
    // transfer; only a client without that limit sees the connection dropped, after 10 s.
    struct TGate {
        // Holds the server's handler until the test is over. Open is read and written under Lock.
        std::mutex Lock;
        std::condition_variable Changed;
        bool Open = false;
    };
    // Shared, because the handler runs on a server thread and may still use the gate while the
    // locals of the test are being destroyed.
    const auto gate = std::make_shared<TGate>();
    THttpServer server;
    server.On("/slow", [gate](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content_provider(
            1000, "text/plain", [gate](size_t AOffset, size_t, httplib::DataSink& ASink) {
                // The call at offset 0 sends ten of the 1000 announced bytes; the next call, at
                // offset 10, goes on to the wait below.
                if (AOffset == 0)
                    return ASink.write("0123456789", 10);
                std::unique_lock lock(gate->Lock);
                // The predicate makes the wait return at once if the gate was opened before it
                // began, and keeps it waiting after a wake-up without cause.
                gate->Changed.wait_for(lock, std::chrono::seconds(10), [&] { return gate->Open; });
                // Ends the reply with 990 bytes outstanding, whether the gate was opened or the
                // ten seconds ran out.
                return false;
            });
    });
    // Declared after the server, so destroyed before it: the stalled reply ends, and the server stops at
    // once, however the test ends.
    struct TOpenAtEnd {
        std::shared_ptr<TGate> Gate;
        ~TOpenAtEnd() {
            {
                // Open changes under the lock so that a handler between its check and its wait
                // cannot miss the notification. The inner block releases the lock before
                // notify_all, so the woken thread can take it at once.
                std::lock_guard lock(Gate->Lock);
                Gate->Open = true;
            }
            Gate->Changed.notify_all();
        }
    } openAtEnd{gate};

    THTTPClient client(2000, 200, 200); // idle limit: less than 1 KiB in one second
    std::string received;
    const auto start = std::chrono::steady_clock::now();
    try {
        client.Get(Q(server.Url("/slow")),
                   [&](const char* AData, size_t ASize) { received.append(AData, ASize); });
        ADD_FAILURE() << "no error";
    } catch (const ENetHTTPRequestAborted&) {
        ADD_FAILURE() << "reported as an abort";
    } catch (const ENetHTTPClientException& E) {
        // The elapsed time is only printed when the message differs; it is not held against a
        // limit, which would make the test depend on the speed of the machine.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The client was given 200 ms, yet the message speaks of one second: this limit works in
        // whole seconds.
        EXPECT_EQ(E.Message().toStdString(), "Operation timed out: less than 1024 bytes in 1 seconds")
            << "after " << elapsed.count() << " ms";
    }
    // The ten bytes were handed over before the time-out, so a failed request can leave part of a
    // body in the sink.
    EXPECT_EQ(received, "0123456789");
}

TEST(HTTPClientTest, AbortFromAnotherThreadEndsAWaitingRequestAtOnce) {
    THttpServer server;
    server.Stall("/stall");
    THTTPClient client; // default 60 s limits: only the abort can end this request quickly
    // Written by the worker and read here after join(), which puts the two in order. The worker
    // catches everything, because an exception that leaves a thread's function ends the program.
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            client.Get(Q(server.Url("/stall")));
        } catch (...) {
            error = std::current_exception();
        }
    });
    // Makes sure that the abort meets a request that the server already holds, and not one that is
    // yet to start.
    ASSERT_TRUE(server.WaitForStalled(1));
    client.Abort();
    worker.join();
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), ENetHTTPRequestAborted);
    EXPECT_TRUE(client.IsAborted());
    // A killed worker's client starts nothing new.
    server.Reply("/ok", 200, "ok");
    // The abort is lasting: the same client refuses a further request. The count of 1 below shows
    // that this request did not reach the server.
    EXPECT_THROW(client.Get(Q(server.Url("/ok"))), ENetHTTPRequestAborted);
    EXPECT_EQ(server.RequestCount(), 1u);
    server.ReleaseStalls();
}

TEST(HTTPClientTest, HandlerAbortEndsTheRequestWithoutAReply) {
    THttpServer server;
    server.Stream("/big", 1 << 20, 16384);
    THTTPClient client;
    int64_t lastRead = -1;
    // The event at zero bytes lets the transfer go on and the first one with data stops it.
    // lastRead therefore ends above 0 and, if the stop works at once, well below the full 1048576
    // bytes.
    client.SetReceiveDataEvent([&](int64_t, int64_t ARead, bool& AAbort) {
        lastRead = ARead;
        AAbort = ARead > 0;
    });
    EXPECT_THROW(client.Get(Q(server.Url("/big")), [](const char*, size_t) {}), ENetHTTPRequestAborted);
    EXPECT_GT(lastRead, 0);
    EXPECT_LT(lastRead, 1 << 20);
}

// An exception from the sink must keep its type and not be wrapped in a client exception, so that
// the caller can tell a full disk from a network failure.
TEST(HTTPClientTest, ErrorsOfTheSinkReachTheCallerUnchanged) {
    THttpServer server;
    server.Stream("/big", 100000, 8192);
    THTTPClient client;
    EXPECT_THROW(
        client.Get(Q(server.Url("/big")), [](const char*, size_t) { throw std::runtime_error("disk full"); }),
        std::runtime_error);

    // The device refuses the write, which SinkTo reports as EOSError. The same client is used
    // again, so the failed request before must not have left it unusable.
    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    EXPECT_THROW(client.Get(Q(server.Url("/big")), THTTPClient::SinkTo(readOnly)), EOSError);
}

// 301, 302 and 303 turn the POST into a GET and drop the form, while 307 and 308 repeat both
// method and body at the new address.
TEST(HTTPClientTest, PostRedirectsChangeToGetOnlyFor301To303) {
    struct TCase {
        int Status;
        const char* FinalMethod;
        bool BodyKept;
    } cases[] = {
        {301, "GET", false}, {302, "GET", false}, {303, "GET", false},
        {307, "POST", true}, {308, "POST", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Status);
        THttpServer server;
        server.Redirect("/form", 1, "/target", c.Status);
        server.Reply("/target", 200, "landed");
        THTTPClient client;
        const THTTPResponse response =
            client.Post(Q(server.Url("/form")), QStringList{QStringLiteral("a=1")});
        EXPECT_EQ(response.StatusCode(), 200);
        EXPECT_EQ(response.ContentBytes(), QByteArray("landed"));
        // URL() gives the address of the final reply, not the one that was asked for.
        EXPECT_EQ(response.URL(), Q(server.Url("/target")));
        // Two entries in order of arrival: the POST to /form and the request that followed the
        // redirect.
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Method, "POST");
        EXPECT_EQ(requests[1].Method, c.FinalMethod);
        EXPECT_EQ(requests[1].Body, c.BodyKept ? "a=1" : "");
    }
}

// The limit counts redirects and not requests: /five succeeds with six requests, five that are
// redirected and one for the target.
TEST(HTTPClientTest, FiveRedirectsAreFollowedAndTheSixthFails) {
    THttpServer server;
    server.Redirect("/five", 5, "/target");
    server.Redirect("/six", 6, "/target");
    server.Reply("/target", 200, "landed");
    THTTPClient client;
    TEventLog log;
    log.Attach(client);
    const THTTPResponse response = client.Get(Q(server.Url("/five")));
    EXPECT_EQ(response.StatusCode(), 200);
    EXPECT_EQ(response.ContentBytes(), QByteArray("landed")) << "redirect bodies are dropped";
    ASSERT_FALSE(log.Events.empty());
    // Six is the length of "landed", so the first event already belongs to the target's reply and
    // not to a redirect's.
    EXPECT_EQ(log.Events.front().Total, 6) << "only the final reply raises events";

    try {
        client.Get(Q(server.Url("/six")));
        FAIL() << "the sixth redirect was followed";
    } catch (const ENetHTTPClientException& E) {
        EXPECT_TRUE(E.Message().contains(QStringLiteral("redirect"), Qt::CaseInsensitive))
            << E.Message().toStdString();
    }
}

TEST(HTTPClientTest, TheRedirectEventSeesEveryHopAbsoluteAndCanRefuseOne) {
    THttpServer server;
    // A relative Location, then an absolute one, then one without a scheme.
    server.Redirect("/first", 1, "second");
    server.On("/second", [&](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_redirect(server.Url("/third"), 307);
    });
    // Cuts the scheme off the server's address, leaving "//host:port/". With "target?x=1" added
    // this makes a Location that takes its scheme from the current address.
    const std::string hostAndPort = server.Url("/").substr(std::string("http:").size());
    server.On("/third", [&](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_redirect(hostAndPort + "target?x=1", 302);
    });
    server.Reply("/target", 200, "landed");
    THTTPClient client;
    QStringList hops;
    client.SetRedirectEvent([&](const QString& ATarget) { hops << ATarget; });
    EXPECT_EQ(client.Get(Q(server.Url("/first"))).ContentBytes(), QByteArray("landed"));
    // The three forms of Location come out as full addresses in the order of the hops, the last
    // one with its query.
    EXPECT_EQ(hops,
              (QStringList{Q(server.Url("/second")), Q(server.Url("/third")), Q(server.Url("/target?x=1"))}));

    // Refused: the error reaches the caller and the address is never asked.
    hops.clear();
    // Throwing is how the event refuses a hop. It runs before the request to ATarget, and its
    // exception reaches the caller with its own message.
    client.SetRedirectEvent([&](const QString& ATarget) {
        hops << ATarget;
        if (ATarget.endsWith(QStringLiteral("/third")))
            throw zk::Exception(QStringLiteral("not there"));
    });
    const size_t before = server.RequestCount();
    try {
        client.Get(Q(server.Url("/first")));
        FAIL() << "the refused redirect was followed";
    } catch (const zk::Exception& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("not there"));
    }
    EXPECT_EQ(hops.size(), 2);
    // Only /first and /second were asked. The event saw two hops, of which the second, /third, was
    // refused.
    EXPECT_EQ(server.RequestCount(), before + 2);
}

// With following switched off, the 301 comes back like any other reply. Its Location stays
// relative, as the server sent it, whereas the redirect event gets a full address.
TEST(HTTPClientTest, RedirectsAreReturnedAsRepliesWhenNotFollowed) {
    THttpServer server;
    server.Redirect("/moved", 1, "/target", 301);
    THTTPClient client;
    client.SetHandleRedirects(false);
    const THTTPResponse response = client.Get(Q(server.Url("/moved")));
    EXPECT_EQ(response.StatusCode(), 301);
    EXPECT_EQ(response.HeaderValue(QStringLiteral("location")), QStringLiteral("/target"));
    EXPECT_EQ(server.RequestCount(), 1u);
}

TEST(HTTPClientTest, FormPostIsUtf8UrlEncodedWithItsContentType) {
    THttpServer server;
    server.Reply("/form", 200, "ok");
    struct TCase {
        // An item is split at its first '=': "a=b=c" is the name a with the value b=c, whose own
        // '=' becomes %3D. An item without one, such as "flag", is sent with an empty value.
        QStringList Form;
        // The '&' in "&Co" has to become %26, or the server would take it for the start of another
        // field. The accented letter is sent as its two UTF-8 bytes, C3 and A9.
        const char* Body;
    } cases[] = {
        {{}, ""},
        {{QStringLiteral("action=get mini"), QStringLiteral("name=Jos\u00E9&Co")},
         "action=get+mini&name=Jos%C3%A9%26Co"},
        {{QStringLiteral("flag"), QStringLiteral("a=b=c")}, "flag=&a=b%3Dc"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Body);
        THTTPClient client;
        client.Post(Q(server.Url("/form")), c.Form);
        const auto request = server.LastRequest();
        EXPECT_EQ(request.Method, "POST");
        EXPECT_EQ(request.Body, c.Body);
        // Expected for the empty form too, although its body has no bytes.
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    }
}

TEST(HTTPClientTest, RawPostSendsAContentTypeOnlyWhenGiven) {
    THttpServer server;
    server.Reply("/collect", 204, "");
    THTTPClient client;
    // This overload sends the bytes as they are: the braces, quotes and colon arrive without form
    // encoding.
    EXPECT_EQ(
        client.Post(Q(server.Url("/collect")), QByteArray("{\"a\":1}"), QStringLiteral("application/json"))
            .StatusCode(),
        204);
    EXPECT_EQ(server.LastRequest().Header("Content-Type"), "application/json");
    EXPECT_EQ(server.LastRequest().Body, "{\"a\":1}");

    // curl adds a form content type of its own to a POST that names none, so an empty type has to
    // suppress the header and not merely leave it unset.
    client.Post(Q(server.Url("/collect")), QByteArray(), QString());
    EXPECT_FALSE(server.LastRequest().HasHeader("Content-Type"));
    EXPECT_EQ(server.LastRequest().Body, "");
}

TEST(HTTPClientTest, UserAgentAndExtraHeadersAreSent) {
    THttpServer server;
    server.Reply("/h", 200, "ok");
    THTTPClient client;
    // The empty second argument means no sink; the extra headers follow it.
    client.Get(Q(server.Url("/h")), {},
               {{QStringLiteral("X-First"), QStringLiteral("1")},
                {QStringLiteral("X-Second"), QStringLiteral("two")}});
    auto request = server.LastRequest();
    EXPECT_EQ(request.Header("User-Agent"), THTTPClient::DefaultUserAgent().toStdString());
    EXPECT_EQ(request.Header("X-First"), "1");
    EXPECT_EQ(request.Header("X-Second"), "two");

    // Changes the agent for later requests of the same client. Sending HEAD this time shows that
    // the setting does not belong to GET alone.
    client.SetUserAgent(QStringLiteral("Mozilla/5.0 test"));
    client.Head(Q(server.Url("/h")));
    request = server.LastRequest();
    EXPECT_EQ(request.Method, "HEAD");
    EXPECT_EQ(request.Header("User-Agent"), "Mozilla/5.0 test");
}

// Header values may come from a server (a validator): one with a line break would add lines of its
// own, so nothing is sent.
TEST(HTTPClientTest, HeaderPairsWithLineBreaksAreRefused) {
    THttpServer server;
    server.Reply("/h", 200, "ok");
    THTTPClient client;
    // Covers a full line break and a lone line feed in a value, a line break in a name, and a zero
    // character in a value. The last adds no line, but it would end the text early wherever it is
    // handled as a C string.
    for (const TNameValuePair& header :
         {TNameValuePair{QStringLiteral("If-Range"), QStringLiteral("\"a\"\r\nX-Injected: 1")},
          TNameValuePair{QStringLiteral("If-Range"), QStringLiteral("\"a\"\nX-Injected: 1")},
          TNameValuePair{QStringLiteral("X-Injected: 1\r\nRange"), QStringLiteral("bytes=0-")},
          TNameValuePair{QStringLiteral("If-Range"),
                         QStringLiteral("\"a") + QChar(0) + QStringLiteral("\"")}}) {
        SCOPED_TRACE(header.Name.toStdString() + ": " + header.Value.toStdString());
        EXPECT_THROW(client.Post(Q(server.Url("/h")), QStringList(), {}, {header}), ENetHTTPClientException);
    }
    // The refusal comes before anything is sent, so not one of the four calls counts as a request.
    EXPECT_EQ(server.RequestCount(), 0u);
}

// The reply event sees the final reply (after redirects) with its headers once, before any of its body
// reaches the sink and before the first receive-data event; without a body, before the request returns.
TEST(HTTPClientTest, ReplyEventComesOnceForTheFinalReplyBeforeItsBody) {
    THttpServer server;
    server.Stream("/file", 100000, 8192);
    server.Reply("/missing", 404, std::string(50000, 'x'), "text/html");
    server.Reply("/empty", 204, "");
    server.Redirect("/link", 2, "/file", 302);
    struct TCase {
        const char* Path;
        bool Head;
        int Status;
        // Path of the address that the reply event must report. It differs from Path only for
        // /link, which is redirected twice before it reaches /file.
        const char* FinalPath;
    } const cases[] = {
        {"/file", false, 200, "/file"},   {"/missing", false, 404, "/missing"},
        {"/empty", false, 204, "/empty"}, {"/link", false, 200, "/file"},
        {"/file", true, 200, "/file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Path) + (c.Head ? " HEAD" : ""));
        THTTPClient client;
        std::vector<int> statuses;
        std::vector<QString> urls;
        // sunk and events grow during the request. The two AtReply values are copies taken inside
        // the reply event, so zeros there prove that it ran before the first body byte and the
        // first receive-data event.
        size_t sunkAtReply = 0, sunk = 0, eventsAtReply = 0, events = 0;
        QString lengthAtReply;
        client.SetReceiveDataEvent([&](int64_t, int64_t, bool&) { ++events; });
        client.SetReplyEvent([&](const THTTPResponse& AReply) {
            statuses.push_back(AReply.StatusCode());
            urls.push_back(AReply.URL());
            lengthAtReply = AReply.HeaderValue(QStringLiteral("Content-Length"));
            sunkAtReply = sunk;
            eventsAtReply = events;
        });
        const THTTPResponse reply =
            c.Head ? client.Head(Q(server.Url(c.Path)))
                   : client.Get(Q(server.Url(c.Path)), [&](const char*, size_t ASize) { sunk += ASize; });
        // Comparing the whole list checks the number of events as well as the status: an event for
        // one of the two 302 replies of /link would add an entry.
        EXPECT_EQ(statuses, std::vector<int>{c.Status});
        EXPECT_EQ(urls, std::vector<QString>{Q(server.Url(c.FinalPath))});
        EXPECT_EQ(reply.StatusCode(), c.Status);
        EXPECT_EQ(sunkAtReply, 0u);
        EXPECT_EQ(eventsAtReply, 0u);
        // A 204 has no body, so no length is expected for it.
        if (c.Status != 204) {
            EXPECT_FALSE(lengthAtReply.isEmpty());
        }
    }
}

// A reply event that raises stops the request: the error reaches the caller, and nothing of the body
// reaches the sink, whatever the status.
TEST(HTTPClientTest, ARaisingReplyEventStopsTheRequestBeforeItsBody) {
    THttpServer server;
    server.Stream("/file", 100000, 8192);
    server.Reply("/missing", 404, std::string(50000, 'x'), "text/html");
    // One success and one error reply, since a client could treat their bodies differently and
    // still pass with only one of them.
    for (const char* path : {"/file", "/missing"}) {
        SCOPED_TRACE(path);
        THTTPClient client;
        client.SetReplyEvent([](const THTTPResponse&) { throw std::runtime_error("not this reply"); });
        size_t sunk = 0;
        // std::runtime_error is not a client exception, so this also shows that the event's error
        // arrives with its own type.
        EXPECT_THROW(client.Post(Q(server.Url(path)), QStringList(),
                                 [&](const char*, size_t ASize) { sunk += ASize; }),
                     std::runtime_error);
        EXPECT_EQ(sunk, 0u);
    }
}

// A range request: the 206 with its Content-Range; the receive-data event counts the part alone.
TEST(HTTPClientTest, ARangeRequestGivesThePartWithItsContentRange) {
    THttpServer server;
    testsupport::TRangedFile file;
    file.Size = 100000;
    server.Ranged("/file", file);
    THTTPClient client;
    TEventLog log;
    log.Attach(client);
    std::string body;
    // If-Range names the validator that the file has, as the ETag check below confirms. By the
    // HTTP rules the server then sends the range; with another validator it would send the whole
    // file as a 200.
    const THTTPResponse reply =
        client.Post(Q(server.Url("/file")), QStringList(),
                    [&](const char* AData, size_t ASize) { body.append(AData, ASize); },
                    {{QStringLiteral("Range"), QStringLiteral("bytes=60000-")},
                     {QStringLiteral("If-Range"), QStringLiteral("\"tessaly-1\"")}});
    EXPECT_EQ(reply.StatusCode(), 206);
    EXPECT_EQ(reply.HeaderValue(QStringLiteral("Content-Range")), QStringLiteral("bytes 60000-99999/100000"));
    EXPECT_EQ(reply.HeaderValue(QStringLiteral("ETag")), QStringLiteral("\"tessaly-1\""));
    // Compared inside EXPECT_TRUE, so a difference does not print two strings of 40000 bytes.
    EXPECT_TRUE(body == THttpServer::RangedContent(60000, 40000));
    ASSERT_FALSE(log.Events.empty());
    // Bytes 60000 to 99999 are 40000 bytes. The events count from the start of the part, so a
    // caller that resumes a download has to add the offset itself.
    EXPECT_EQ(log.Events.front().Total, 40000);
    EXPECT_EQ(log.Events.back().Read, 40000);
}

TEST(HTTPClientTest, HeadGivesStatusAndLengthWithoutBody) {
    THttpServer server;
    server.Reply("/file", 200, "0123456789", "application/zip");
    THTTPClient client;
    const THTTPResponse response = client.Head(Q(server.Url("/file")));
    EXPECT_EQ(response.StatusCode(), 200);
    // Taken from the header, since a HEAD reply brings no body to count: the length is 10 while
    // ContentBytes is empty.
    EXPECT_EQ(response.ContentLength(), 10);
    EXPECT_EQ(response.MimeType(), QStringLiteral("application/zip"));
    EXPECT_TRUE(response.ContentBytes().isEmpty());
}

TEST(HTTPClientTest, BodyTextIsDecodedByItsCharset) {
    struct TCase {
        const char* ContentType;
        // The raw body. The UTF-16 case gives its length of 4 explicitly, because its zero bytes
        // would otherwise end the string after "h".
        std::string Bytes;
        // Text without a charset is decoded as UTF-8, as the third case shows. An unknown charset
        // raises no error, and plain ASCII still comes out right.
        QString Text;
        const char* Mime;
        // The charset is reported in lower case and without the quotes of the header. An unknown
        // name is still returned, and a missing one is empty.
        const char* Charset;
    } cases[] = {
        {"text/plain; charset=utf-8", "caf\xC3\xA9", QStringLiteral("caf\u00E9"), "text/plain", "utf-8"},
        {"Text/HTML; Charset=\"ISO-8859-1\"", "caf\xE9", QStringLiteral("caf\u00E9"), "text/html",
         "iso-8859-1"},
        {"text/plain", "caf\xC3\xA9", QStringLiteral("caf\u00E9"), "text/plain", ""},
        {"text/plain; charset=utf-16le", std::string("h\0i\0", 4), QStringLiteral("hi"), "text/plain",
         "utf-16le"},
        {"text/plain; charset=no-such-set", "ok", QStringLiteral("ok"), "text/plain", "no-such-set"},
    };
    THttpServer server;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.ContentType);
        server.Reply("/text", 200, c.Bytes, c.ContentType);
        THTTPClient client;
        const THTTPResponse response = client.Get(Q(server.Url("/text")));
        EXPECT_EQ(response.ContentAsString(), c.Text);
        EXPECT_EQ(response.MimeType(), QString::fromLatin1(c.Mime));
        EXPECT_EQ(response.CharSet(), QString::fromLatin1(c.Charset));
    }
}

TEST(HTTPClientTest, BlanksAndNonAsciiInTheUrlArePercentEncoded) {
    THttpServer server;
    server.Reply("/q", 200, "ok");
    THTTPClient client;
    client.Get(Q(server.Url("/q?a=one two&b=\u00E9")));
    // In an address a blank becomes %20 and not the '+' used in form bodies. The '&' and '=' that
    // divide the query stay as they are.
    EXPECT_EQ(server.LastRequest().Query, "a=one%20two&b=%C3%A9");
}

TEST(HTTPClientTest, TlsPeersAreVerified) {
    const TTestCertificateAuthority authority;
    struct TCase {
        const char* Name;
        testsupport::TTestCertificate Certificate;
        bool Trusted; // the client trusts the test authority
        // True only when both conditions hold: the issuer is known to the client and the
        // certificate names the address asked for. The last two cases trust the authority and must
        // still fail, one for its issuer and one for its name.
        bool Accepted;
    } cases[] = {
        {"issued for 127.0.0.1 by a trusted authority", authority.Issue(), true, true},
        {"the same, unknown to the system's store", authority.Issue(), false, false},
        {"self-signed", TTestCertificateAuthority::SelfSigned(), true, false},
        {"issued for another host name", authority.Issue("DNS:other.example"), true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpServer server(c.Certificate);
        server.Reply("/", 200, "secret");
        THTTPClient client;
        // Without this call the client checks against the system's store, which does not know the
        // authority made for this test.
        if (c.Trusted)
            client.SetTrustedCertificatesForTesting(QByteArray::fromStdString(authority.Pem()));
        try {
            const THTTPResponse response = client.Get(Q(server.Url("/")));
            EXPECT_TRUE(c.Accepted);
            EXPECT_EQ(response.ContentBytes(), QByteArray("secret"));
        } catch (const ENetHTTPClientException& E) {
            EXPECT_FALSE(c.Accepted) << E.Message().toStdString();
            // The certificate is checked during the handshake, before the request is sent, so a
            // refused server does not even learn the path.
            EXPECT_EQ(server.RequestCount(), 0u);
        }
    }
}

TEST(HTTPClientTest, RedirectsFromHttpsStayOnHttps) {
    const TTestCertificateAuthority authority;
    THttpServer secure(authority.Issue());
    THttpServer plain;
    secure.Reply("/setup", 200, "secure setup");
    plain.Reply("/setup", 200, "plain setup");
    secure.Redirect("/to-https", 1, secure.Url("/setup"));
    secure.Redirect("/to-http", 1, plain.Url("/setup"));
    // Leaves https only at the end of a chain of three, so checking just the first redirect would
    // not be enough.
    secure.Redirect("/late-to-http", 3, plain.Url("/setup"), 301);
    plain.Redirect("/to-https", 1, secure.Url("/setup"));
    plain.Redirect("/to-http", 1, plain.Url("/setup"));
    struct TCase {
        std::string Url;
        const char* Body; // null: refused
    } cases[] = {
        {secure.Url("/to-https"), "secure setup"}, {secure.Url("/to-http"), nullptr},
        {secure.Url("/late-to-http"), nullptr},    {plain.Url("/to-https"), "secure setup"},
        {plain.Url("/to-http"), "plain setup"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Url);
        THTTPClient client;
        client.SetTrustedCertificatesForTesting(QByteArray::fromStdString(authority.Pem()));
        try {
            const THTTPResponse response = client.Post(Q(c.Url), QStringList());
            ASSERT_TRUE(c.Body);
            EXPECT_EQ(response.ContentBytes(), QByteArray(c.Body));
        } catch (const ENetHTTPClientException& E) {
            // Reaching this handler is right only for cases without an expected body. The message
            // must name the refused target, which is the plain /setup for both.
            EXPECT_FALSE(c.Body) << E.Message().toStdString();
            EXPECT_EQ(E.Message(),
                      Q("Redirect from https to a non-https address refused: " + plain.Url("/setup")));
        }
    }
    // No request of an https start ever reached the plain server.
    EXPECT_EQ(plain.RequestCount(), 3u);
}

TEST(HTTPClientTest, OnlyHttpAndHttpsAreAllowed) {
    THTTPClient client;
    // curl itself can read local files through file: addresses, so the client has to refuse the
    // scheme.
    EXPECT_THROW(client.Get(QStringLiteral("file:///etc/passwd")), ENetHTTPClientException);
}

TEST(HTTPClientTest, FormEncodingTable) {
    struct TCase {
        // A blank is written as '+', so a real '+' must become %2B to stay distinct. The
        // characters ~ - . _ pass unchanged, and "=v" keeps its empty name.
        QStringList Form;
        QByteArray Expected;
    } cases[] = {
        {{}, ""},
        {{QStringLiteral("a=1")}, "a=1"},
        {{QStringLiteral("a b=c+d"), QStringLiteral("e=/:?~-._")}, "a+b=c%2Bd&e=%2F%3A%3F~-._"},
        {{QStringLiteral("=v")}, "=v"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        // EncodeForm is static and is tested directly, without a server or a request.
        EXPECT_EQ(THTTPClient::EncodeForm(c.Form), c.Expected);
    }
}
