// The fault matrix: the whole program on a private X display against the demo vendor, one row per fault
// of the network, the disk, the setup program or the user. Every row checks the outcome, that nothing
// was run that should not be, that the temporary folder is empty once the program has ended, and, where
// the road waits, that the window answers input meanwhile (Escape brings the cancel question, which
// "No" dismisses, and the road goes on). docs/fault_matrix.md is the table of these rows.
//
// The build's test timings shorten the waits: the retry countdown (30 s in a release) and the
// transfers' low-speed limit (60 s) are a few seconds here, except where a row needs a long wait to tell
// a window that answers from one that waits on the network.
#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <optional>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include "support/http_server.h"
#include "support/road_fixture.h"

namespace {

using namespace e2etest;

// The shortened waits, in seconds.
constexpr int RetrySeconds = 3;
constexpr int LowSpeedSeconds = 3;
// A window that answers input shows the cancel question well within this (in about 0.1 s), however
// loaded the machine; one whose event loop waited on the network would take the whole wait it is
// probed in. Each row that asks a question while the road waits therefore waits three times as long: a
// stall under the long low-speed limit, a long countdown, a long drip.
constexpr int QuestionBoundMs = 10000;
// The low-speed limit of the rows whose transfer stalls while the window is probed or closed: the
// demo vendor's stall lasts until it stops (ten minutes at most), so this limit is how long each
// attempt waits.
constexpr int StallLowSpeedSeconds = 30;
// The countdown of the rows that act inside it.
constexpr int LongRetrySeconds = 30;

enum class TOutcome {
    Installed, // the setup ran, the product started, exit code 0
    Warning,   // the warning's text, back on the input page; nothing installed or run
    Closed,    // the user closed the window: exit code 0, nothing installed or run
};

// What the user, or the world around the program, does once "Proceed to Installation" is pressed.
enum class TAction {
    None,
    Probe,                // Escape at the stage's page: the cancel question comes, "No" dismisses it
    StartServerLater,     // nothing listens at first; the vendor starts after a probe inside the countdown
    HoldForWriting,       // another process opens the downloading setup for writing and keeps it open
    HoldForReading,       // ... for reading (a scanner)
    CloseWindow,          // the window's close button at the stage's page, then "Yes"
    CloseWindowNoThenYes, // the close button, "No" (the road goes on), the close button again, "Yes"
};

// A second server beside the demo vendor, whose address "{aux}" in the vendor's arguments stands for.
enum class TAuxServer {
    None,
    EmptyBody,      // http: the setup link answers 200 with nothing
    UntrustedHttps, // https with a certificate of a test authority: redirects to the vendor's http setup
};

// Where a drop cuts the setup download, in bytes of the setup program (the fake setup, before the
// product packed behind it). --drop-at counts bytes of the reply's body, the headers of the reply not
// included: the first N bytes of the setup arrive, then the connection closes.
enum class TDropPlace {
    None,
    FirstByte,    // 1: the first byte arrives, nothing more
    InTheHeaders, // 32: inside the program's headers, in the middle of its ELF file header (64 bytes)
    Middle,       // half the program's size
    LastByte,     // the program's size less one: every byte of the program but its last
    Sixth,        // a sixth of the program's size: five cuts fall inside the program
};

// How the attempts after a drop ask for the rest of the setup, as the vendor's request log shows.
enum class TResume {
    None,
    Appends, // each asks for the rest from where the file ends ("Range: bytes=N-"), answered 206
    Ignored, // each asks for it, and the vendor answers 200 with the whole setup (--ignore-ranges)
};

struct TRow {
    const char* Name;
    // The vendor's arguments ("{aux}": the second server; "{foreign}": a setup built for another
    // machine; "{drop-at}": the offset of DropAt); nullopt: nothing listens on the port.
    std::optional<QStringList> Vendor;
    TAction Action = TAction::None;
    int Stage = 0; // the window height at which the action happens (0: the input page)
    TOutcome Outcome = TOutcome::Installed;
    // The warning ("{hint}": a line break and the antivirus hint; "{n}": a number that varies).
    QString Warning;
    TAuxServer Aux = TAuxServer::None;
    rlim_t FileSizeLimit = 0;
    int Retry = RetrySeconds;
    int LowSpeed = LowSpeedSeconds;
    // How long after reaching the stage the action waits (the countdown has begun).
    int WaitMs = 0;
    TDropPlace DropAt = TDropPlace::None;
    TResume Resume = TResume::None;
};

std::ostream& operator<<(std::ostream& AStream, const TRow& ARow) {
    return AStream << ARow.Name;
}

const QString Hint = QStringLiteral("{hint}");

class FaultMatrixTest : public TRoadFixture, public ::testing::WithParamInterface<TRow> {
protected:
    void TearDown() override {
        if (FHeld >= 0)
            ::close(FHeld);
        TRoadFixture::TearDown();
    }

    QStringList VendorArguments(const TRow& ARow) {
        QStringList arguments = *ARow.Vendor;
        for (QString& argument : arguments) {
            if (FAux)
                argument.replace("{aux}", QString::fromStdString(FAux->Url("/tessaly-setup.exe")));
            if (argument.contains("{foreign}"))
                argument.replace("{foreign}", ForeignSetup());
            if (argument == "{request-log}")
                argument = Path("requests.log");
            if (argument == "{drop-at}") {
                const qint64 offset = DropOffset(ARow.DropAt);
                RecordProperty("drop_at", int(offset));
                std::cout << "the vendor drops after " << offset << " bytes\n";
                argument = QString::number(offset);
            }
        }
        return arguments;
    }

    // The offset of a drop place in this build's setup program.
    static qint64 DropOffset(TDropPlace APlace) {
        QFile program(toolstest::ToolPath("tessaly-fake-setup"));
        EXPECT_TRUE(program.open(QIODevice::ReadOnly));
        const QByteArray header = program.read(64);
        const qint64 size = program.size();
        switch (APlace) {
        case TDropPlace::FirstByte:
            return 1;
        case TDropPlace::InTheHeaders: {
            // The program starts with its ELF file header, whose length (e_ehsize) is at bytes 52-53.
            EXPECT_TRUE(header.startsWith("\177ELF"));
            const int headerSize = header.size() >= 54 ? quint8(header[52]) | quint8(header[53]) << 8 : 0;
            EXPECT_GT(headerSize, 32) << "offset 32 is not inside the file header";
            return 32;
        }
        case TDropPlace::Middle:
            return size / 2;
        case TDropPlace::LastByte:
            return size - 1;
        case TDropPlace::Sixth:
            return size / 6;
        case TDropPlace::None:
            break;
        }
        ADD_FAILURE() << "no drop place";
        return 0;
    }

    // The fake setup marked as a program for another machine (AArch64): it looks like a program, and
    // the system refuses to start it.
    QString ForeignSetup() {
        const QString path = Path("foreign-setup");
        if (!QFile::exists(path)) {
            QFile source(toolstest::ToolPath("tessaly-fake-setup"));
            EXPECT_TRUE(source.open(QIODevice::ReadOnly));
            QByteArray bytes = source.readAll();
            bytes[18] = char(0xB7);
            bytes[19] = 0;
            QFile target(path);
            EXPECT_TRUE(target.open(QIODevice::WriteOnly));
            target.write(bytes);
        }
        return path;
    }

    void StartAux(TAuxServer AAux) {
        if (AAux == TAuxServer::EmptyBody) {
            FAux = std::make_unique<testsupport::THttpServer>();
            FAux->Reply("/tessaly-setup.exe", 200, "", "application/octet-stream");
        } else if (AAux == TAuxServer::UntrustedHttps) {
            FAux = std::make_unique<testsupport::THttpServer>(FAuthority.Issue());
            FAux->Redirect("/tessaly-setup.exe", 1,
                           "http://127.0.0.1:" + DemoPort.toStdString() +
                               "/download/tessaly-setup.exe?product_id=475");
        }
    }

    // Escape on the window: the cancel question must come at once; "No" dismisses it.
    void ProbeInput(uint64_t AWindow) {
        QElapsedTimer sinceEscape;
        sinceEscape.start();
        Desktop->Keys(AWindow, {"Escape"});
        const auto question = Desktop->WaitForWindow("Confirm", QuestionBoundMs);
        const qint64 elapsed = sinceEscape.elapsed();
        ASSERT_TRUE(question) << "no cancel question within " << QuestionBoundMs << " ms";
        RecordProperty("ms_from_escape_to_question", int(elapsed));
        Desktop->Keys(*question, {"n"});
        EXPECT_TRUE(Desktop->WaitForNoWindow("Confirm"));
    }

    // The close button: the exit question, answered with AKey.
    void Close(uint64_t AWindow, const QString& AKey) {
        ASSERT_TRUE(CloseWindow(AWindow));
        EXPECT_EQ(AnswerDialog("Confirm", AKey, QuestionBoundMs).toStdString(),
                  "Are you sure you want to exit setup?");
    }

    // The setup's requests in the vendor's log: the first from the first byte; after each cut of
    // ADropAt bytes, one for the rest from where the file ends (answered 206), or, when the vendor
    // ignores ranges, from ADropAt again (answered 200 with the whole setup). The product that the
    // setup installed is byte for byte the demo product packed behind the program.
    void ExpectResumed(TResume AResume, qint64 ADropAt) {
        QStringList lines;
        for (const QString& line : Text(Temp.Path() / "requests.log").split('\n'))
            if (line.startsWith("POST /download/tessaly-setup.exe"))
                lines << line;
        std::cout << lines.join('\n').toStdString() << "\n";
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], "POST /download/tessaly-setup.exe?product_id=475 -> 200");
        for (qsizetype k = 1; k < lines.size(); ++k) {
            const qint64 from = AResume == TResume::Appends ? k * ADropAt : ADropAt;
            EXPECT_EQ(lines[k],
                      QString("POST /download/tessaly-setup.exe?product_id=475 Range: bytes=%1- -> %2")
                          .arg(from)
                          .arg(AResume == TResume::Appends ? 206 : 200));
        }
        QFile product(toolstest::ToolPath("tessaly-demo-product"));
        QFile installed(QString::fromStdString((Temp.Path() / "install/Tessaly/Tessaly.exe").string()));
        ASSERT_TRUE(product.open(QIODevice::ReadOnly) && installed.open(QIODevice::ReadOnly));
        EXPECT_TRUE(product.readAll() == installed.readAll());
    }

    // The setup being downloaded, opened by another process and kept open (one of the user's rights
    // could not: the program's download folder is private; this test runs as root).
    void Hold(int AFlags) {
        std::string name;
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                for (const auto& entry : fs::recursive_directory_iterator(Temp.Path() / "tmp"))
                    if (entry.path().extension() == ".exe")
                        name = entry.path().string();
                return !name.empty();
            },
            30000));
        FHeld = ::open(name.c_str(), AFlags | O_CLOEXEC);
        ASSERT_GE(FHeld, 0) << name;
    }

    void Act(const TRow& ARow, uint64_t AWindow) {
        if (ARow.Action == TAction::None)
            return;
        if (ARow.Stage != 0) {
            ASSERT_TRUE(WaitForHeight(AWindow, ARow.Stage));
        }
        QThread::msleep(ARow.WaitMs);
        switch (ARow.Action) {
        case TAction::Probe:
            return ProbeInput(AWindow);
        case TAction::StartServerLater:
            // The first attempt has been refused and the countdown runs: the window still answers.
            ProbeInput(AWindow);
            StartServer();
            return;
        case TAction::HoldForWriting:
            return Hold(O_WRONLY);
        case TAction::HoldForReading:
            return Hold(O_RDONLY);
        case TAction::CloseWindow:
            return Close(AWindow, "y");
        case TAction::CloseWindowNoThenYes:
            Close(AWindow, "n");
            EXPECT_EQ(Program.state(), QProcess::Running);
            return Close(AWindow, "y");
        case TAction::None:
            return;
        }
    }

    testsupport::TTestCertificateAuthority FAuthority;
    std::unique_ptr<testsupport::THttpServer> FAux;
    int FHeld = -1;
};

TEST_P(FaultMatrixTest, Row) {
    const TRow& row = GetParam();
    StartAux(row.Aux);
    if (row.Vendor)
        StartServer(VendorArguments(row));
    QProcessEnvironment timings;
    timings.insert("TESSALY_TEST_RETRY_SECONDS", QString::number(row.Retry));
    timings.insert("TESSALY_TEST_LOW_SPEED_SECONDS", QString::number(row.LowSpeed));
    const uint64_t window = StartProgram({}, WindowTitle, timings, row.FileSizeLimit);
    ASSERT_NE(window, 0u);
    const bool closesOnInput = row.Outcome == TOutcome::Closed && row.Stage == 0;
    if (!closesOnInput)
        Proceed(window);
    Act(row, window);

    switch (row.Outcome) {
    case TOutcome::Installed:
        EXPECT_EQ(WaitForExit(120000), 0); // the slow drip takes about 30 s
        EXPECT_EQ(ProductStarts(1), 1);
        if (row.Resume != TResume::None)
            ExpectResumed(row.Resume, DropOffset(row.DropAt));
        break;
    case TOutcome::Warning: {
        QString expected = row.Warning;
        expected.replace(Hint, "\n" + AntivirusHint);
        // After the attempts and the countdown: longer under a long low-speed limit.
        const QString warning = AnswerDialog("Warning", "Return", 60000 + 2000 * (row.LowSpeed + row.Retry));
        if (expected.contains("{n}")) {
            // A number that differs from run to run (milliseconds, the setup's size).
            const QRegularExpression pattern(QRegularExpression::anchoredPattern(
                QRegularExpression::escape(expected).replace("\\{n\\}", "\\d+")));
            EXPECT_TRUE(pattern.match(warning).hasMatch()) << warning.toStdString();
        } else {
            EXPECT_EQ(warning.toStdString(), expected.toStdString());
        }
        EXPECT_TRUE(WaitForHeight(window, InputHeight));
        // Back on the input page, the window still answers.
        EXPECT_EQ(Terminate(), 0);
        EXPECT_FALSE(Installed());
        EXPECT_EQ(ProductStarts(), 0);
        break;
    }
    case TOutcome::Closed:
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_FALSE(Installed());
        EXPECT_EQ(ProductStarts(), 0);
        break;
    }
    ExpectNothingLeft();
}

const TRow Rows[] = {
    // The network.
    {.Name = "RefusedThenRecoversInsideTheCountdown",
     .Vendor = std::nullopt,
     .Action = TAction::StartServerLater,
     .Stage = RequestHeight,
     .Outcome = TOutcome::Installed,
     .Retry = LongRetrySeconds,
     .WaitMs = 1000},
    {.Name = "RefusedForGood",
     .Vendor = std::nullopt,
     .Outcome = TOutcome::Warning,
     .Warning = "Failed to connect to 127.0.0.1 port 8765 after {n} ms: Couldn't connect to server"},
    {.Name = "DropsThreeTimesAfterTheFirstByteThenRecovers",
     .Vendor = QStringList{"--fault", "drop", "--times", "3", "--drop-at", "{drop-at}", "--request-log",
                           "{request-log}"},
     .Outcome = TOutcome::Installed,
     .DropAt = TDropPlace::FirstByte,
     .Resume = TResume::Appends},
    {.Name = "DropsThreeTimesInsideTheProgramHeadersThenRecovers",
     .Vendor = QStringList{"--fault", "drop", "--times", "3", "--drop-at", "{drop-at}", "--request-log",
                           "{request-log}"},
     .Outcome = TOutcome::Installed,
     .DropAt = TDropPlace::InTheHeaders,
     .Resume = TResume::Appends},
    {.Name = "DropsThreeTimesInTheMiddleThenRecovers",
     .Vendor = QStringList{"--fault", "drop", "--times", "3", "--drop-at", "{drop-at}", "--request-log",
                           "{request-log}"},
     .Outcome = TOutcome::Installed,
     .DropAt = TDropPlace::Middle,
     .Resume = TResume::Appends},
    {.Name = "DropsThreeTimesBeforeTheLastByteThenRecovers",
     .Vendor = QStringList{"--fault", "drop", "--times", "3", "--drop-at", "{drop-at}", "--request-log",
                           "{request-log}"},
     .Outcome = TOutcome::Installed,
     .DropAt = TDropPlace::LastByte,
     .Resume = TResume::Appends},
    {.Name = "DropsFiveTimesAndResumesEachTime",
     .Vendor = QStringList{"--fault", "drop", "--times", "5", "--drop-at", "{drop-at}", "--request-log",
                           "{request-log}"},
     .Outcome = TOutcome::Installed,
     .DropAt = TDropPlace::Sixth,
     .Resume = TResume::Appends},
    {.Name = "DropsThreeTimesWhereRangesAreIgnoredThenRecovers",
     .Vendor = QStringList{"--fault", "drop", "--times", "3", "--drop-at", "{drop-at}", "--ignore-ranges",
                           "--request-log", "{request-log}"},
     .Outcome = TOutcome::Installed,
     .DropAt = TDropPlace::Middle,
     .Resume = TResume::Ignored},
    {.Name = "DropsBeforeTheFirstByteEveryTime",
     .Vendor = QStringList{"--fault", "drop", "--drop-at", "0"},
     .Outcome = TOutcome::Warning,
     .Warning = "transfer closed with {n} bytes remaining to read" + Hint},
    {.Name = "RequestStallsLongerThanTheTimeOut",
     .Vendor = QStringList{"--fault", "stall-request"},
     .Action = TAction::Probe,
     .Stage = RequestHeight,
     .Outcome = TOutcome::Warning,
     .Warning = "Operation timed out: less than 1024 bytes in 30 seconds",
     .LowSpeed = StallLowSpeedSeconds},
    {.Name = "DownloadStallsLongerThanTheTimeOut",
     .Vendor = QStringList{"--fault", "stall"},
     .Action = TAction::Probe,
     .Stage = DownloadHeight,
     .Outcome = TOutcome::Warning,
     .Warning = "Operation timed out: less than 1024 bytes in 30 seconds" + Hint,
     .LowSpeed = StallLowSpeedSeconds},
    // About 30 s for the setup.
    {.Name = "SlowDripCompletes",
     .Vendor = QStringList{"--fault", "drip", "--drip-rate", "80000"},
     .Action = TAction::Probe,
     .Stage = DownloadHeight,
     .Outcome = TOutcome::Installed},
    // Below the low-speed limit (1024 bytes in 3 s here): each attempt resumes and brings a few bytes the
    // file never held, which keep the countdown from running out; the third attempt in a row that the
    // limit ends ends the download.
    {.Name = "DripBelowTheLowSpeedLimitEnds",
     .Vendor = QStringList{"--fault", "drip", "--drip-rate", "100"},
     .Outcome = TOutcome::Warning,
     .Warning =
         "The download is too slow, 3 attempts in a row: Operation timed out: less than 1024 bytes in 3 "
         "seconds" +
         Hint},
    // The vendor's replies.
    {.Name = "NotFound",
     .Vendor = QStringList{"--fault", "404"},
     .Outcome = TOutcome::Warning,
     .Warning = "Unable to download installer." + Hint},
    {.Name = "ServerErrorWithAnHtmlPage",
     .Vendor = QStringList{"--fault", "error-page"},
     .Outcome = TOutcome::Warning,
     .Warning = "Unable to download installer." + Hint},
    {.Name = "RedirectLoop",
     .Vendor = QStringList{"--fault", "redirect-loop"},
     .Outcome = TOutcome::Warning,
     .Warning = "Maximum (5) redirects followed" + Hint},
    {.Name = "RedirectToHttpOfAnHttpLinkInTheDemoBuild",
     .Vendor = QStringList{"--fault", "redirect-to-http"},
     .Outcome = TOutcome::Installed},
    {.Name = "HttpsLinkWithAnUntrustedCertificateRedirectingToHttp",
     .Vendor = QStringList{"--reply", "success|Tessaly 2.5.0|{aux}"},
     .Outcome = TOutcome::Warning,
     .Warning = "SSL certificate problem: unable to get local issuer certificate" + Hint,
     .Aux = TAuxServer::UntrustedHttps},
    {.Name = "NotAProgram",
     .Vendor = QStringList{"--fault", "not-a-program"},
     .Outcome = TOutcome::Warning,
     .Warning = QString::fromUtf8("Downloads are paused for maintenance \u2014 please try again in a few "
                                  "minutes.") +
                Hint},
    {.Name = "EmptyDownload",
     .Vendor = QStringList{"--reply", "success|Tessaly 2.5.0|{aux}"},
     .Outcome = TOutcome::Warning,
     .Warning = "Unable to download installer." + Hint,
     .Aux = TAuxServer::EmptyBody},
    {.Name = "EmptyVendorReply",
     .Vendor = QStringList{"--fault", "empty-reply"},
     .Outcome = TOutcome::Warning,
     .Warning = "Unable to get the download link: the server sent an empty reply."},
    {.Name = "VendorReplyOf10MB",
     .Vendor = QStringList{"--fault", "huge-reply"},
     .Outcome = TOutcome::Warning,
     .Warning = "The server's reply is larger than 1 MiB"},
    // The disk and the file.
    {.Name = "DiskFullWhileWriting",
     .Vendor = QStringList{},
     .Outcome = TOutcome::Warning,
     .Warning = "File too large" + Hint,
     .FileSizeLimit = 1024 * 1024},
    {.Name = "TargetHeldOpenForReading",
     .Vendor = QStringList{"--fault", "drip", "--drip-rate", "1200000"},
     .Action = TAction::HoldForReading,
     .Outcome = TOutcome::Installed},
    {.Name = "TargetHeldOpenForWritingCannotBeStarted",
     .Vendor = QStringList{"--fault", "drip", "--drip-rate", "1200000"},
     .Action = TAction::HoldForWriting,
     .Outcome = TOutcome::Warning,
     .Warning = "Text file busy"},
    // The setup program.
    {.Name = "SetupExitsWithAnError",
     .Vendor = QStringList{"--fault", "setup-fails", "--setup-exit-code", "4"},
     .Outcome = TOutcome::Warning,
     .Warning = "The installation did not complete (setup exit code 4)."},
    {.Name = "SetupCannotBeStarted",
     .Vendor = QStringList{"--setup", "{foreign}"},
     .Outcome = TOutcome::Warning,
     .Warning = "Exec format error"},
    // The window closed at each stage.
    {.Name = "ClosedOnTheInputPage",
     .Vendor = QStringList{},
     .Action = TAction::CloseWindow,
     .Stage = 0,
     .Outcome = TOutcome::Closed},
    {.Name = "ClosedDuringTheRequest",
     .Vendor = QStringList{"--fault", "stall-request"},
     .Action = TAction::CloseWindow,
     .Stage = RequestHeight,
     .Outcome = TOutcome::Closed,
     .LowSpeed = StallLowSpeedSeconds},
    {.Name = "ClosedDuringTheCountdown",
     .Vendor = std::nullopt,
     .Action = TAction::CloseWindow,
     .Stage = RequestHeight,
     .Outcome = TOutcome::Closed,
     .Retry = LongRetrySeconds,
     .WaitMs = 1000},
    {.Name = "ClosedDuringTheDownloadAfterANo",
     .Vendor = QStringList{"--fault", "stall"},
     .Action = TAction::CloseWindowNoThenYes,
     .Stage = DownloadHeight,
     .Outcome = TOutcome::Closed,
     .LowSpeed = StallLowSpeedSeconds},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrixTest, ::testing::ValuesIn(Rows),
                         [](const ::testing::TestParamInfo<TRow>& AInfo) { return AInfo.param.Name; });

} // namespace
