// TDownloader and TDownloadThread against real HTTP servers on 127.0.0.1. The retry timer runs with a
// shortened interval, the worker's pause after a failure is shortened, and the one-report-per-second
// limit reads a fake clock, so each case takes well under a second.
#include "miniinstaller/downloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <limits>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <cerrno>
#endif

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include "support/http_server.h"
#include "support/sent_exceptions.h"
#include "support/temp_dir.h"
#include "zklib/http_client.h"

using testsupport::THttpServer;
using testsupport::TSentExceptions;
namespace fs = std::filesystem;

namespace {

constexpr int TickMs = 5;
constexpr int PauseMs = 20;

// The bytes that the test server's streams send: byte i is 'a' + i % 26.
std::string Pattern(size_t AOffset, size_t ALength) {
    std::string block(ALength, '\0');
    for (size_t i = 0; i < ALength; ++i)
        block[i] = static_cast<char>('a' + (AOffset + i) % 26);
    return block;
}

std::string ReadAll(const std::string& APath) {
    std::ifstream in(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One progress call as the window sees it.
struct TReport {
    mi::TObject* Sender;
    int64_t TotalSize;
    int64_t Readed;
    int32_t Remaining; // GetRetryTimeout - GetRetryIndex during the call
};

// Answers 200 with ASize pattern bytes (announced), one block of AChunk bytes every ADelayMs: a
// transfer that lasts long enough to be cancelled or stopped halfway.
void SlowStream(THttpServer& AServer, const std::string& APath, size_t ASize, size_t AChunk, int ADelayMs) {
    AServer.On(APath, [=](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content_provider(
            ASize, "application/octet-stream", [=](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                if (AOffset > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(ADelayMs));
                const std::string block = Pattern(AOffset, std::min(ALength, AChunk));
                return ASink.write(block.data(), block.size());
            });
    });
}

// Announces ASize bytes, sends the first ASent of them, then drops the connection.
void DropAfter(httplib::Response& AResponse, size_t ASize, size_t ASent) {
    AResponse.set_content_provider(ASize, "application/octet-stream",
                                   [=](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                       if (AOffset >= ASent)
                                           return false;
                                       const std::string block = Pattern(AOffset, ASent - AOffset);
                                       return ASink.write(block.data(), block.size());
                                   });
}

void SendPattern(httplib::Response& AResponse, size_t ASize) {
    AResponse.set_content(Pattern(0, ASize), "application/octet-stream");
}

class DownloaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        mi::SetSendExceptionProc(&TSentExceptions::Send);
        TSentExceptions::Take();
    }
    void TearDown() override { mi::SetSendExceptionProc(nullptr); }

    // A downloader into FTarget with the short timer and the fake clock, recording every report.
    std::unique_ptr<mi::TDownloader> MakeDownloader(const std::string& AUrl, int ATickMs = TickMs) {
        auto downloader = std::make_unique<mi::TDownloader>(
            QString::fromStdString(AUrl), QString::fromStdString(FTarget), ATickMs, PauseMs);
        mi::TDownloader* raw = downloader.get();
        downloader->SetProgressCallback([this, raw](mi::TObject* Sender, int64_t ATotal, int64_t AReaded) {
            FReports.push_back({Sender, ATotal, AReaded, raw->GetRetryTimeout() - raw->GetRetryIndex()});
            if (FOnReport)
                FOnReport(FReports.back());
        });
        downloader->SetErrorStr(&FError).SetTickCountFunc([this] { return FNow.fetch_add(FClockStep); });
        return downloader;
    }

    std::vector<TReport> RetryTicks() const {
        std::vector<TReport> result;
        for (const TReport& r : FReports)
            if (r.Readed == -1)
                result.push_back(r);
        return result;
    }
    std::vector<TReport> DataReports() const {
        std::vector<TReport> result;
        for (const TReport& r : FReports)
            if (r.Readed != -1)
                result.push_back(r);
        return result;
    }

    testsupport::TTempDir FDir;
    std::string FTarget = FDir.File("setup.exe");
    THttpServer FServer;
    QString FError;
    std::vector<TReport> FReports;
    std::function<void(const TReport&)> FOnReport;
    std::atomic<uint32_t> FNow{100000};
    // Each reading of the fake clock advances it by this much: 1000 lets every event through.
    uint32_t FClockStep = 1000;
};

} // namespace

// A completed download: the POST of an empty form, the whole body in the file, data reports with the
// announced size (-1 when none) and growing counts, then the final report with the file size twice.
// With the clock standing still only the first data report passes the one-second limit.
TEST_F(DownloaderTest, CompletedDownloadReportsProgress) {
    const size_t size = 256 * 1024;
    struct TCase {
        bool WithLength;
        uint32_t ClockStep;
    };
    for (const TCase c : {TCase{true, 1000}, TCase{false, 1000}, TCase{true, 0}, TCase{false, 0}}) {
        SCOPED_TRACE(testing::Message() << "length " << c.WithLength << ", clock step " << c.ClockStep);
        FServer.Stream("/setup", size, 8192, c.WithLength);
        FReports.clear();
        FClockStep = c.ClockStep;
        auto downloader = MakeDownloader(FServer.Url("/setup"));
        downloader->SetRetryTimeout(30);
        downloader->StartDownload();

        EXPECT_TRUE(FError.isEmpty());
        EXPECT_EQ(ReadAll(FTarget), Pattern(0, size));
        const auto request = FServer.LastRequest();
        EXPECT_EQ(request.Method, "POST");
        EXPECT_EQ(request.Body, "");
        EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");

        const std::vector<TReport> reports = DataReports();
        EXPECT_TRUE(RetryTicks().empty());
        ASSERT_GE(reports.size(), 2u);
        if (c.ClockStep == 0) {
            EXPECT_EQ(reports.size(), 2u);
        }
        EXPECT_EQ(reports.front().Readed, 0);
        for (size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_EQ(reports[i].Sender, downloader.get());
            EXPECT_EQ(reports[i].TotalSize, c.WithLength ? static_cast<int64_t>(size) : -1);
            if (i > 0) {
                EXPECT_GE(reports[i].Readed, reports[i - 1].Readed);
            }
        }
        EXPECT_EQ(reports.back().TotalSize, static_cast<int64_t>(size));
        EXPECT_EQ(reports.back().Readed, static_cast<int64_t>(size));
        EXPECT_FALSE(downloader->IsRetryTimerActive());
    }
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// A connection dropped mid-body: the next attempt deletes the partial file and starts from the first
// byte (the reports start again from 0); the final file is byte-identical to the source, the error
// text is cleared and the count that the failure started has been stopped by the data.
TEST_F(DownloaderTest, DroppedConnectionRestartsFromTheFirstByte) {
    const size_t size = 300000;
    std::atomic<int> count{0};
    std::atomic<int64_t> sizeAtSecondRequest{-2};
    FServer.On("/setup", [&](const httplib::Request&, httplib::Response& AResponse) {
        if (count++ == 0) {
            DropAfter(AResponse, size, 100000);
            return;
        }
        std::error_code ec;
        const auto onDisk = fs::file_size(FTarget, ec);
        sizeAtSecondRequest = ec ? -1 : static_cast<int64_t>(onDisk);
        SendPattern(AResponse, size);
    });
    auto downloader = MakeDownloader(FServer.Url("/setup"), 1000);
    downloader->SetRetryTimeout(30);
    downloader->StartDownload();

    EXPECT_EQ(count, 2);
    EXPECT_EQ(sizeAtSecondRequest, 0); // a new, empty file: the partial one was deleted first
    EXPECT_TRUE(ReadAll(FTarget) == Pattern(0, size));
    EXPECT_TRUE(FError.isEmpty());

    const std::vector<TReport> reports = DataReports();
    ASSERT_GE(reports.size(), 3u);
    size_t restarts = 0;
    for (size_t i = 1; i < reports.size(); ++i)
        if (reports[i].Readed == 0 && reports[i - 1].Readed > 0)
            ++restarts;
    EXPECT_EQ(restarts, 1u);
    EXPECT_EQ(reports.back().Readed, static_cast<int64_t>(size));
    EXPECT_FALSE(downloader->IsRetryTimerActive());
    EXPECT_EQ(downloader->GetRetryIndex(), 0);
    downloader.reset();
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

namespace {

QByteArray Sha256(const std::string& AData) {
    return QCryptographicHash::hash(QByteArray::fromStdString(AData), QCryptographicHash::Sha256).toHex();
}

QByteArray FileSha256(const std::string& APath) {
    QFile file(QString::fromStdString(APath));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace

// A download cut after body bytes goes on where the file ends, asked the same way as the first attempt
// (a POST of an empty form, redirects followed again) with Range and If-Range, when the server allows
// it; a reply that does not fit starts the file again. Whatever happens, the file is byte for byte the
// one served (SHA-256), the reports count the whole file, and the server sends little more than it.
TEST_F(DownloaderTest, ResumedDownloadIsTheServedFile) {
    using TReply = testsupport::TRangedFile::TRangeReply;
    const size_t size = 300000;
    const std::string date = "Sun, 06 Nov 1994 08:49:38 GMT";
    const std::string modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct TCase {
        const char* Name;
        testsupport::TRangedFile File;
        // The Range of each attempt ("" none); If-Range is the validator whenever Range is sent.
        std::vector<std::string> Ranges;
        std::string Validator = "\"tessaly-1\"";
        int Version = 1; // of the file that must end up on disk
        bool Redirect = false;
        // The disk's free bytes before the download, less what the target holds (-1: the real disk's).
        int64_t FreeDisk = -1;
    };
    auto file = [&](std::vector<size_t> ADrops, TReply AReply = TReply::Honour) {
        testsupport::TRangedFile result;
        result.Size = size;
        result.Drops = std::move(ADrops);
        result.RangeReply = AReply;
        return result;
    };
    auto lastModified = [&](std::string AETag, std::string ADate) {
        testsupport::TRangedFile result = file({size / 2});
        result.ETag = std::move(AETag);
        result.LastModified = modified;
        result.Date = std::move(ADate);
        return result;
    };
    testsupport::TRangedFile newVersions = file({size / 2});
    newVersions.NewVersionEachAttempt = true;
    testsupport::TRangedFile noRanges = file({size / 2});
    noRanges.AcceptRanges = false;
    testsupport::TRangedFile longTag = file({size / 2});
    longTag.ETag = "\"" + std::string(300, 'x') + "\"";
    testsupport::TRangedFile blankInTag = file({size / 2});
    blankInTag.ETag = "\"a b\"";
    // A server or proxy that ignores If-Range: the part comes from the version served now.
    testsupport::TRangedFile otherVersions = newVersions;
    otherVersions.IgnoreIfRange = true;
    const std::string half = "bytes=" + std::to_string(size / 2) + "-";
    std::vector<size_t> fiveDrops;
    std::vector<std::string> fiveRanges{""};
    for (size_t i = 1; i <= 5; ++i) {
        fiveDrops.push_back(size * i / 6);
        fiveRanges.push_back("bytes=" + std::to_string(size * i / 6) + "-");
    }
    const TCase cases[] = {
        {"dropped after the first byte", file({1}), {"", "bytes=1-"}},
        {"dropped in the program's headers", file({32}), {"", "bytes=32-"}},
        {"dropped in the middle", file({size / 2}), {"", half}},
        {"dropped before the last byte", file({size - 1}), {"", "bytes=" + std::to_string(size - 1) + "-"}},
        {"dropped five times", file(fiveDrops), fiveRanges},
        {"the resumed attempt dropped before its first byte", file({size / 2, size / 2}), {"", half, half}},
        {"through a redirect", file({size / 2}), {"", half}, "\"tessaly-1\"", 1, true},
        {"the ETag changes between attempts", newVersions, {"", half}, "\"tessaly-1\"", 2},
        {"the server ignores Range", file({size / 2}, TReply::Ignore), {"", half}},
        {"a 206 at the wrong offset", file({size / 2}, TReply::WrongOffset), {"", half, ""}},
        {"a 416", file({size / 2}, TReply::Unsatisfiable), {"", half, ""}},
        {"a malformed Content-Range", file({size / 2}, TReply::Malformed), {"", half, ""}},
        {"a Content-Range of a huge whole", file({size / 2}, TReply::HugeTotal), {"", half, ""}},
        {"a part longer than its range", file({size / 2}, TReply::LongerPart), {"", half, ""}},
        {"a range that ends before the last byte", file({size / 2}, TReply::ShortRange), {"", half, ""}},
        {"a part shorter than its range", file({size / 2}, TReply::ShortPart), {"", half, ""}},
        {"a Content-Range of another whole within the cap",
         file({size / 2}, TReply::OtherTotal),
         {"", half, ""}},
        {"a 206 of another version", otherVersions, {"", half, ""}, "\"tessaly-1\"", 3},
        // The resumed attempt needs room for the rest only, not for the whole file.
        {"free space between the rest and the whole",
         file({size / 2}),
         {"", half},
         "\"tessaly-1\"",
         1,
         false,
         int64_t(size + size / 4)},
        {"Last-Modified a second before Date", lastModified("", date), {"", half}, modified},
        {"Last-Modified without Date", lastModified("", ""), {"", ""}},
        {"Last-Modified as late as Date", lastModified("", modified), {"", ""}},
        {"a weak ETag beside Last-Modified", lastModified("W/\"tessaly-1\"", date), {"", ""}},
        {"no Accept-Ranges", noRanges, {"", ""}},
        {"an ETag too long for a header", longTag, {"", ""}},
        {"an ETag with a blank", blankInTag, {"", ""}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpServer server;
        server.Ranged("/setup", c.File);
        if (c.Redirect)
            server.Redirect("/link", 1, "/setup", 302);
        FReports.clear();
        FError.clear();
        if (c.FreeDisk >= 0)
            mi::SetFreeDiskSpaceFuncForTesting([&](const std::string&) {
                std::error_code ec;
                const auto onDisk = fs::file_size(FTarget, ec);
                return c.FreeDisk - (ec ? 0 : static_cast<int64_t>(onDisk));
            });
        auto downloader = MakeDownloader(server.Url(c.Redirect ? "/link" : "/setup"), 1000);
        downloader->SetRetryTimeout(30);
        downloader->StartDownload();
        downloader.reset();
        mi::SetFreeDiskSpaceFuncForTesting({});

        EXPECT_TRUE(FError.isEmpty()) << FError.toStdString();
        EXPECT_EQ(FileSha256(FTarget), Sha256(THttpServer::RangedContent(0, size, c.Version)));
        std::vector<std::string> ranges;
        for (const testsupport::TRecordedRequest& request : server.Requests()) {
            if (request.Path != "/setup")
                continue;
            ranges.push_back(request.Header("Range"));
            EXPECT_EQ(request.Header("If-Range"), request.HasHeader("Range") ? c.Validator : "");
            if (!c.Redirect) {
                EXPECT_EQ(request.Method, "POST");
                EXPECT_EQ(request.Body, "");
                EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
            }
        }
        EXPECT_EQ(ranges, c.Ranges);
        if (c.Redirect) {
            EXPECT_EQ(server.Requests().size(), 2 * c.Ranges.size());
            EXPECT_EQ(server.Requests().front().Method, "POST");
        }
        // Resumed, the reports count the whole file: its size, and never fewer bytes than before.
        const std::vector<TReport> reports = DataReports();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().Readed, static_cast<int64_t>(size));
        const bool resumedOnly =
            c.Ranges.back() != "" && c.Version == 1 && c.File.RangeReply == TReply::Honour;
        for (size_t i = 0; resumedOnly && i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].TotalSize, static_cast<int64_t>(size)) << i;
            if (i > 0) {
                EXPECT_GE(reports[i].Readed, reports[i - 1].Readed) << i;
            }
        }
        if (resumedOnly) {
            EXPECT_LE(server.SentBodyBytes(), size + size / 5);
        }
        TSentExceptions::Take();
    }
}

// A server that refuses connections: with the time-out 30 the retry ticks report 30 down to 0 and the
// 31st stops the worker; a time-out below 1 counts as 1. The error text holds the latest failure, the
// file what the last attempt received (nothing), and the killed worker sends nothing to the tracker.
TEST_F(DownloaderTest, RefusedConnectionCountsDownAndGivesUp) {
    const std::string url = THttpServer::RefusedUrl("/setup");
    for (int timeout : {30, 0}) {
        SCOPED_TRACE(timeout);
        FReports.clear();
        FError.clear();
        auto downloader = MakeDownloader(url);
        downloader->SetRetryTimeout(timeout);
        const int expected = timeout > 0 ? timeout : 1;
        downloader->StartDownload();

        EXPECT_TRUE(DataReports().empty());
        const std::vector<TReport> ticks = RetryTicks();
        ASSERT_EQ(ticks.size(), static_cast<size_t>(expected + 1));
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i].Sender, downloader.get());
            EXPECT_EQ(ticks[i].TotalSize, -1);
            EXPECT_EQ(ticks[i].Remaining, expected - static_cast<int>(i));
        }
        EXPECT_FALSE(FError.isEmpty());
        EXPECT_TRUE(fs::exists(FTarget));
        EXPECT_EQ(fs::file_size(FTarget), 0u);
        EXPECT_FALSE(downloader->IsRetryTimerActive());
    }
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// Data arriving again stops the count and resets it: the next failure counts from the full time-out.
TEST_F(DownloaderTest, DataResetsTheCount) {
    const size_t size = 50000;
    std::atomic<int> count{0};
    FServer.On("/setup", [&](const httplib::Request&, httplib::Response& AResponse) {
        // Each cut comes later than the last: new bytes, which stop the count.
        if (const int n = count++; n < 2)
            DropAfter(AResponse, size, 1000 * (n + 1));
        else
            SendPattern(AResponse, size);
    });
    auto downloader = std::make_unique<mi::TDownloader>(QString::fromStdString(FServer.Url("/setup")),
                                                        QString::fromStdString(FTarget), 20, 100);
    mi::TDownloader* raw = downloader.get();
    std::vector<int32_t> remaining;
    downloader->SetRetryTimeout(30).SetErrorStr(&FError).SetProgressCallback(
        [&](mi::TObject*, int64_t, int64_t AReaded) {
            if (AReaded == -1)
                remaining.push_back(raw->GetRetryTimeout() - raw->GetRetryIndex());
        });
    downloader->StartDownload();

    EXPECT_EQ(count, 3);
    EXPECT_TRUE(ReadAll(FTarget) == Pattern(0, size));
    ASSERT_FALSE(remaining.empty());
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), 30), 2); // one count per failure
    EXPECT_LT(remaining.size(), 31u);
    EXPECT_FALSE(downloader->IsRetryTimerActive());
}

// A server that ignores ranges and drops every reply after a few bytes: each attempt fetches again
// what the file already held, which is no progress. The count that the first drop starts runs out
// like a refused connection's and ends the download with the last attempt's error; only bytes past
// the most the file has held start it again (the third case), and the pauses keep growing meanwhile.
TEST_F(DownloaderTest, ADropLoopRunsTheCountOut) {
    const size_t size = 50000;
    // The bytes each reply sends before the cut, by request; the last one holds for the rest.
    const struct {
        const char* Name;
        std::vector<size_t> Cuts;
        int Counts; // counts started from the full time-out
    } cases[] = {
        {"the same few bytes each time", {1000}, 1},
        {"fewer bytes each time", {1000, 10}, 1},
        {"a byte past the mark starts the count again", {1000, 1000, 1001}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        FReports.clear();
        FError.clear();
        mi::TCancelSource button;
        std::atomic<size_t> requests{0};
        FServer.On("/setup", [&](const httplib::Request&, httplib::Response& AResponse) {
            const size_t n = requests++;
            // A loop that never ends is stopped here, so that the test ends.
            if (n >= 40)
                button.SetModalResult(mi::mrCancel);
            DropAfter(AResponse, size, c.Cuts[std::min(n, c.Cuts.size() - 1)]);
        });
        auto downloader = MakeDownloader(FServer.Url("/setup"), 20);
        downloader->SetRetryTimeout(30).SetCancelBtn(&button).SetRetryBackoff(
            zk::TRetryBackoff(PauseMs, [] { return 0.0; }));
        downloader->StartDownload();

        EXPECT_LT(requests, 40u) << "the download did not end by itself";
        EXPECT_FALSE(FError.isEmpty());
        EXPECT_FALSE(downloader->IsRetryTimerActive());
        const std::vector<TReport> ticks = RetryTicks();
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(
            std::count_if(ticks.begin(), ticks.end(), [](const TReport& r) { return r.Remaining == 30; }),
            c.Counts);
        // The last count ran to its end without a reset.
        EXPECT_EQ(ticks.back().Remaining, 0);
        size_t last = ticks.size() - 1;
        while (last > 0 && ticks[last - 1].Remaining == ticks[last].Remaining + 1)
            --last;
        EXPECT_EQ(ticks.size() - last, 31u);
        EXPECT_LT(fs::file_size(FTarget), size);
    }
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// An HTTP error status is a reply: the file holds the error page, the error text is empty and only
// the final report is made (no data events for an error status).
TEST_F(DownloaderTest, ErrorStatusEndsAsSuccess) {
    for (int status : {404, 500}) {
        SCOPED_TRACE(status);
        const std::string page = "<html>error page " + std::to_string(status) + "</html>";
        FServer.Reply("/setup", status, page, "text/html");
        FReports.clear();
        FError = "left from before";
        auto downloader = MakeDownloader(FServer.Url("/setup"));
        downloader->StartDownload();
        EXPECT_EQ(ReadAll(FTarget), page);
        EXPECT_TRUE(FError.isEmpty());
        ASSERT_EQ(FReports.size(), 1u);
        EXPECT_EQ(FReports[0].TotalSize, static_cast<int64_t>(page.size()));
        EXPECT_EQ(FReports[0].Readed, static_cast<int64_t>(page.size()));
    }
}

// Either cancel source showing Cancel or Abort before the start: nothing is sent, an old file of that
// name is gone, the error text stays empty.
TEST_F(DownloaderTest, CancelBeforeTheStart) {
    FServer.Stream("/setup", 1000, 1000);
    struct TCase {
        bool MarqueeButton;
        mi::TModalResult Result;
    };
    for (const TCase c : {TCase{false, mi::mrCancel}, TCase{true, mi::mrCancel}, TCase{false, mi::mrAbort},
                          TCase{true, mi::mrAbort}}) {
        SCOPED_TRACE(testing::Message() << "marquee " << c.MarqueeButton << ", result " << c.Result);
        FDir.WriteFile("setup.exe", "stale");
        mi::TCancelSource cancel, idle;
        cancel.SetModalResult(c.Result);
        FReports.clear();
        auto downloader = MakeDownloader(FServer.Url("/setup"));
        downloader->SetCancelBtn(c.MarqueeButton ? &idle : &cancel)
            .SetCancelMarqBtn(c.MarqueeButton ? &cancel : &idle);
        downloader->StartDownload();
        EXPECT_EQ(FServer.RequestCount(), 0u);
        EXPECT_FALSE(fs::exists(FTarget));
        EXPECT_TRUE(FError.isEmpty());
        EXPECT_TRUE(FReports.empty());
    }
}

// Cancel during the transfer: the worker stops at its next progress check and leaves the data that
// arrived so far; no error text.
TEST_F(DownloaderTest, CancelDuringTheTransfer) {
    const size_t size = 4 << 20;
    SlowStream(FServer, "/setup", size, 4096, 2);
    mi::TCancelSource button;
    auto downloader = MakeDownloader(FServer.Url("/setup"));
    downloader->SetCancelBtn(&button);
    FOnReport = [&button](const TReport& AReport) {
        if (AReport.Readed > 0)
            button.SetModalResult(mi::mrCancel);
    };
    downloader->StartDownload();

    const std::string data = ReadAll(FTarget);
    EXPECT_GT(data.size(), 0u);
    EXPECT_LT(data.size(), size);
    EXPECT_TRUE(data == Pattern(0, data.size()));
    EXPECT_TRUE(FError.isEmpty());
    EXPECT_EQ(FServer.RequestCount(), 1u);
    downloader.reset();
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// StopDownload from the window thread, during the transfer or while the worker waits for a reply that
// does not come: the worker stops at once and no target file is left behind.
TEST_F(DownloaderTest, StopDownloadLeavesNoFile) {
    SlowStream(FServer, "/slow", 4 << 20, 4096, 2);
    FServer.Stall("/stall");
    for (const std::string path : {"/slow", "/stall"}) {
        SCOPED_TRACE(path);
        auto downloader = MakeDownloader(FServer.Url(path));
        bool stopped = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool started = path == "/stall" ? FServer.StalledCount() > 0 : !DataReports().empty();
            if (started && !stopped && fs::exists(FTarget)) {
                stopped = true;
                downloader->StopDownload();
            }
        });
        poll.start(1);
        downloader->StartDownload();
        poll.stop();
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(fs::exists(FTarget));
        EXPECT_TRUE(FError.isEmpty());
        EXPECT_FALSE(downloader->IsRetryTimerActive());
    }
    EXPECT_TRUE(TSentExceptions::Take().empty());
}

// A target file that cannot be created ends the download at once with the system's message, without
// a request; the worker was not killed, so the error's class reaches the tracker.
TEST_F(DownloaderTest, TargetThatCannotBeCreatedIsAnError) {
    FServer.Stream("/setup", 1000, 1000);
    FTarget = FDir.File("missing-folder/setup.exe");
    auto downloader = MakeDownloader(FServer.Url("/setup"));
    downloader->StartDownload();
    EXPECT_FALSE(FError.isEmpty());
    EXPECT_EQ(FServer.RequestCount(), 0u);
    EXPECT_TRUE(FReports.empty());
    downloader.reset();
    EXPECT_EQ(TSentExceptions::Take(), std::vector<QString>{"EFCreateError"});
}

// A server that sends more than a setup program, or announces more than the disk has free, ends the
// download at once: another attempt would only fill the disk again.
TEST_F(DownloaderTest, TooLargeADownloadEndsAtOnceWithAClearError) {
    const int64_t cap = mi::MaxDownloadSize();
    // The body stops as it crosses the cap: what is on disk stays below the cap plus one write buffer
    // (1 MiB), far below the body that a server without a length goes on sending.
    struct {
        const char* Name;
        int64_t Cap;
        std::function<void(THttpServer&)> Serve;
        const char* Error;
        uintmax_t MaxOnDisk;
    } const cases[] = {
        {"announced over the cap", 1 << 20,
         [](THttpServer& AServer) { AServer.Stream("/setup", 2 << 20, 64 * 1024); },
         "The file to download is larger than 1 MiB: it is not the setup program.", 2 << 20},
        {"sent over the cap without a length", 1 << 20,
         [](THttpServer& AServer) { AServer.Stream("/setup", 16 << 20, 64 * 1024, false); },
         "The file to download is larger than 1 MiB: it is not the setup program.", 2 << 20},
        {"announced over the free space", std::numeric_limits<int64_t>::max(),
         [](THttpServer& AServer) { AServer.Drop("/setup", size_t(1) << 60, 1000); },
         "Not enough free disk space for the download: 1099511627776 MiB needed, ", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THttpServer server;
        c.Serve(server);
        mi::SetMaxDownloadSize(c.Cap);
        FError.clear();
        auto downloader = MakeDownloader(server.Url("/setup"));
        downloader->SetRetryTimeout(30);
        downloader->StartDownload();
        mi::SetMaxDownloadSize(cap);
        EXPECT_TRUE(FError.startsWith(QString::fromUtf8(c.Error))) << FError.toStdString();
        EXPECT_EQ(server.RequestCount(), 1u);
        EXPECT_TRUE(RetryTicks().empty());
        std::error_code ec;
        EXPECT_LE(fs::file_size(FTarget, ec), c.MaxOnDisk);
        downloader.reset();
        TSentExceptions::Take();
        std::filesystem::remove(FTarget);
    }
    // A file within the cap comes whole.
    mi::SetMaxDownloadSize(2 << 20);
    FError.clear();
    FServer.Stream("/setup", 2 << 20, 64 * 1024);
    auto downloader = MakeDownloader(FServer.Url("/setup"));
    downloader->StartDownload();
    mi::SetMaxDownloadSize(cap);
    EXPECT_EQ(FError, "");
    EXPECT_EQ(std::filesystem::file_size(FTarget), 2u << 20);
}

// The cap counts the whole file: a resumed part that would take the file past it ends the download as
// soon as it is announced, even when the part alone is within it (the first reply announced no size).
// The part is far larger than what the sockets' buffers take, so that reading it would show.
TEST_F(DownloaderTest, TheCapCountsTheWholeFileOfAResumedDownload) {
    const int64_t cap = mi::MaxDownloadSize();
    testsupport::TRangedFile file;
    file.Size = 64 << 20;
    file.ChunkedWhole = true;
    file.Drops = {1 << 20};
    FServer.Ranged("/setup", file);
    mi::SetMaxDownloadSize((64 << 20) - 1);
    auto downloader = MakeDownloader(FServer.Url("/setup"), 1000);
    downloader->SetRetryTimeout(30);
    downloader->StartDownload();
    mi::SetMaxDownloadSize(cap);
    EXPECT_EQ(FError, "The file to download is larger than 63 MiB: it is not the setup program.");
    const auto requests = FServer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=1048576-");
    EXPECT_EQ(fs::file_size(FTarget), 1u << 20);
    EXPECT_LT(FServer.SentBodyBytes(), 17u << 20);
    downloader.reset();
    TSentExceptions::Take();
}

#ifndef _WIN32
// A disk that does not take the file (here a file-size limit) ends the download at once with the
// system's message: another attempt would fill it again, and its data would keep resetting the count.
TEST_F(DownloaderTest, AFullDiskEndsTheDownloadAtOnce) {
    FServer.Stream("/setup", 1 << 20, 64 * 1024);
    auto downloader = MakeDownloader(FServer.Url("/setup"));
    downloader->SetRetryTimeout(30);
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit unlimited{};
    getrlimit(RLIMIT_FSIZE, &unlimited);
    const rlimit limit{128 * 1024, unlimited.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    downloader->StartDownload();
    setrlimit(RLIMIT_FSIZE, &unlimited);
    sigaction(SIGXFSZ, &saved, nullptr);

    EXPECT_EQ(FError, QString::fromStdString(platform::SystemErrorMessage(EFBIG)));
    EXPECT_EQ(FServer.RequestCount(), 1u);
    EXPECT_TRUE(RetryTicks().empty());
    downloader.reset();
    EXPECT_EQ(TSentExceptions::Take(), std::vector<QString>{"EFWriteError"});
}
#endif

namespace {

// Runs a started worker to its end on the window thread, as the downloader's loop does.
void RunUntilEnded(mi::TDownloadThread& AThread) {
    while (AThread.IsWorking())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

// Kill from the window thread while the worker writes the file: with deletion the file is gone,
// without it the data received so far stays. The aborted attempt is not reported.
TEST_F(DownloaderTest, KillWithAndWithoutDeletingTheFile) {
    const size_t size = 4 << 20;
    SlowStream(FServer, "/setup", size, 4096, 2);
    for (bool deleteFile : {true, false}) {
        SCOPED_TRACE(deleteFile);
        int64_t readed = 0;
        mi::TDownloadThread thread(QString::fromStdString(FServer.Url("/setup")),
                                   QString::fromStdString(FTarget));
        // Every block is reported (the clock jumps a second per reading); the reports run on this thread.
        std::atomic<uint32_t> now{100000};
        thread.SetErrorStr(&FError)
            .SetTickCountFunc([&now] { return now.fetch_add(1000); })
            .SetProgressCallback([&](mi::TObject*, int64_t, int64_t AReaded) { readed = AReaded; });
        int64_t readedAtKill = -1;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!thread.IsKilled() && readed > 64 * 1024) {
                readedAtKill = readed;
                thread.Kill(deleteFile);
            }
        });
        poll.start(1);
        thread.Start();
        RunUntilEnded(thread);
        poll.stop();

        EXPECT_TRUE(thread.IsKilled());
        EXPECT_TRUE(FError.isEmpty());
        ASSERT_GT(readedAtKill, 0);
        if (deleteFile) {
            EXPECT_FALSE(fs::exists(FTarget));
        } else {
            // Everything received up to the kill is in the file.
            const std::string data = ReadAll(FTarget);
            EXPECT_GE(static_cast<int64_t>(data.size()), readedAtKill);
            EXPECT_LT(data.size(), size);
            EXPECT_TRUE(data == Pattern(0, data.size()));
        }
    }
}

// Without a progress callback the cancel sources are looked at only when an attempt starts: a cancel
// during the transfer lets it complete.
TEST_F(DownloaderTest, WithoutProgressCallbackCancelWaitsForTheNextAttempt) {
    const size_t size = 200 * 1024;
    SlowStream(FServer, "/setup", size, 4096, 1);
    mi::TCancelSource button;
    mi::TDownloadThread thread(QString::fromStdString(FServer.Url("/setup")),
                               QString::fromStdString(FTarget));
    thread.SetCancelBtn(&button).SetErrorStr(&FError);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (FServer.RequestCount() > 0)
            button.SetModalResult(mi::mrCancel);
    });
    poll.start(1);
    thread.Start();
    RunUntilEnded(thread);
    EXPECT_TRUE(button.IsCancelled());
    EXPECT_FALSE(thread.IsKilled());
    EXPECT_TRUE(ReadAll(FTarget) == Pattern(0, size));
    EXPECT_TRUE(FError.isEmpty());
}

// The old file still held by another process when a later attempt starts (here a folder took its name):
// that attempt fails like any other and the count goes on; once the name is free again the download
// completes. Nothing but the target is left behind.
TEST_F(DownloaderTest, ABusyTargetOnALaterAttemptIsRetried) {
    const size_t size = 50000;
    std::atomic<int> count{0};
    FServer.On("/setup", [&](const httplib::Request&, httplib::Response& AResponse) {
        if (count++ == 0) {
            std::filesystem::remove(FTarget);
            std::filesystem::create_directory(FTarget);
            DropAfter(AResponse, size, 1000);
            return;
        }
        SendPattern(AResponse, size);
    });
    auto downloader = MakeDownloader(FServer.Url("/setup"), 20);
    downloader->SetRetryTimeout(30);
    // The other process lets go at the first tick of the count.
    FOnReport = [this](const TReport& AReport) {
        if (AReport.Readed == -1 && fs::is_directory(FTarget))
            fs::remove(FTarget);
    };
    downloader->StartDownload();

    EXPECT_EQ(count, 2);
    EXPECT_FALSE(RetryTicks().empty());
    EXPECT_TRUE(ReadAll(FTarget) == Pattern(0, size));
    EXPECT_TRUE(FError.isEmpty());
    EXPECT_EQ(FDir.Entries(), std::vector<std::string>{"setup.exe"});
}

// The tick counter wraps at 32 bits (every 49.7 days): reports go on once a second across the wrap.
TEST_F(DownloaderTest, ProgressGoesOnAcrossTheWrapOfTheTickCounter) {
    const size_t size = 256 * 1024;
    FServer.Stream("/setup", size, 8192);
    // Readings 1.5 s apart; the third is 1.2 s before the wrap, the fourth 0.3 s after it.
    FNow = static_cast<uint32_t>(0x100000000ull - 1200 - 2 * 1500);
    FClockStep = 1500;
    auto downloader = MakeDownloader(FServer.Url("/setup"));
    downloader->StartDownload();

    const std::vector<TReport> reports = DataReports();
    EXPECT_GT(reports.size(), 8u);
    EXPECT_EQ(reports.back().Readed, static_cast<int64_t>(size));
    EXPECT_TRUE(FError.isEmpty());
}

// An attempt that brought body bytes shows that the server works: the next failure starts the pauses
// again from the first. With the longest draws and a unit of 40 ms, four failures without data pause
// 80, 160, 320 and 640 ms; after the fifth, which dropped after 1000 bytes, the pause is 80 ms again
// (it would be 640 ms without the reset).
TEST_F(DownloaderTest, DataStartsThePausesAgain) {
    const size_t size = 50000;
    FServer.On("/setup", [&](const httplib::Request&, httplib::Response& AResponse) {
        const size_t count = FServer.RequestCount();
        if (count <= 4)
            DropAfter(AResponse, size, 0);
        else if (count == 5)
            DropAfter(AResponse, size, 1000);
        else
            SendPattern(AResponse, size);
    });
    auto downloader = MakeDownloader(FServer.Url("/setup"), 1000);
    downloader->SetRetryTimeout(30).SetRetryBackoff(zk::TRetryBackoff(40, [] { return 1.0; }));
    downloader->StartDownload();

    EXPECT_TRUE(FError.isEmpty()) << FError.toStdString();
    EXPECT_TRUE(ReadAll(FTarget) == Pattern(0, size));
    const std::vector<int64_t> gaps = testsupport::ArrivalGaps(FServer.Requests());
    ASSERT_EQ(gaps.size(), 5u);
    const int64_t shortest[] = {80, 160, 320, 640, 80};
    for (size_t i = 0; i < gaps.size(); ++i)
        EXPECT_GE(gaps[i], shortest[i]) << "after failure " << i + 1;
    // Far below the 640 ms of a schedule that went on, whatever the machine's load.
    EXPECT_LT(gaps[4], 400);
}

// A server that drips bytes below the low-speed limit (here 1024 bytes in 1 s; the drip brings 100
// bytes a second) keeps the count from running out, since each attempt brings data: the third attempt
// in a row that the limit ends ends the download with a clear error. An attempt that brought data
// and failed otherwise (a drop) starts that run again; one that brought none does not break it (a
// server alternating drips and refusals would be retried for ever). A download that is slow but above
// the limit goes on to the end.
TEST_F(DownloaderTest, ADripEndsAfterThreeSlowAttemptsInARow) {
    zk::THTTPClient::SetTransferTimeoutForTesting(1000);
    struct TReset {
        ~TReset() { zk::THTTPClient::SetTransferTimeoutForTesting(0); }
    } reset;
    const size_t size = 100000;
    // The replies in turn, repeated: S a drip, D a drop after 1000 bytes, N a drop before any body byte.
    struct TCase {
        const char* Name;
        std::string Replies;
    };
    const TCase drips[] = {
        // drip (1), drop with data (0), drip (1), drip (2), drip (3): the end.
        {"a drop with data starts the run again", "SDSSS"},
        // A failure without data shows nothing of the server: drip (1), (1), drip (2), (2), drip (3).
        {"failures without data between drips keep the run", "SN"},
    };
    for (const TCase& c : drips) {
        SCOPED_TRACE(c.Name);
        FError.clear();
        THttpServer server;
        std::atomic<size_t> count{0};
        mi::TCancelSource button;
        server.On("/drip", [&](const httplib::Request&, httplib::Response& AResponse) {
            // A download that drips on without end is stopped here, so that the test ends.
            if (count > 8)
                button.SetModalResult(mi::mrCancel);
            switch (c.Replies[count++ % c.Replies.size()]) {
            case 'D':
                return DropAfter(AResponse, size, 1000);
            case 'N':
                return DropAfter(AResponse, size, 0);
            default:
                return server.DripReply(AResponse, size, 10, 100);
            }
        });
        auto downloader = MakeDownloader(server.Url("/drip"), 1000);
        downloader->SetRetryTimeout(30).SetCancelBtn(&button);
        downloader->StartDownload();

        EXPECT_EQ(count, 5u);
        EXPECT_EQ(
            FError.toStdString(),
            "The download is too slow, 3 attempts in a row: Operation timed out: less than 1024 bytes in 1 "
            "seconds");
        EXPECT_LT(fs::file_size(FTarget), size);
    }
    {
        SCOPED_TRACE("slow but above the limit");
        FError.clear();
        FServer.Drip("/slow", 6000, 300, 100); // 3000 bytes a second, for 2 s
        auto downloader = MakeDownloader(FServer.Url("/slow"), 1000);
        downloader->SetRetryTimeout(30);
        downloader->StartDownload();
        EXPECT_TRUE(FError.isEmpty()) << FError.toStdString();
        EXPECT_TRUE(ReadAll(FTarget) == Pattern(0, 6000));
    }
}
