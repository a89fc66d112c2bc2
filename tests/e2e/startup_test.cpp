// Runs the built program: it opens its window in the mode its command line asks for, having removed the
// setup folder of a killed run from its temporary folder, and ends cleanly when the system asks it to
// (SIGTERM, SIGINT). Normal mode only: an update opens the analytics session, whose collector is not on
// this machine in the default build.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "support/temp_dir.h"
#include "zklib/sysutils.h"

namespace {

// The program lies in the same build tree as this test: <build>/src/app beside <build>/tests.
QString ProgramPath() {
    QDir dir(QCoreApplication::applicationDirPath());
    while (!dir.exists("src/app/tessaly-mini-installer") && dir.cdUp()) {
    }
    return dir.filePath("src/app/tessaly-mini-installer");
}

// The window's creation line on the debugger output (standard error here; the channels are merged).
QString WaitForWindow(QProcess& AProcess) {
    QString output;
    while (!output.contains("FormCreate: ") && AProcess.waitForReadyRead(30000))
        output += QString::fromUtf8(AProcess.readAll());
    return output.section("FormCreate: ", 1).section('\n', 0, 0);
}

TEST(StartupTest, ProgramFileCarriesTheProjectVersion) {
    ASSERT_TRUE(QFileInfo::exists(ProgramPath())) << ProgramPath().toStdString();
    // The version of the top-level CMakeLists.txt, as the program reports it in its first log line.
    EXPECT_EQ(zk::VersionToText(zk::ReadFileVersion(ProgramPath())), "1.0.0.1");
}

TEST(StartupTest, OpensItsWindowAndEndsCleanlyWhenAskedTo) {
    struct TCase {
        const char* Name;
        QStringList Arguments;
        int Signal;
    };
    const TCase cases[] = {
        {"no arguments", {}, SIGTERM},
        {"update switch with too few arguments", {"/update", "https://dl.example.com/s?id=1", "2.5"}, SIGINT},
    };
    namespace fs = std::filesystem;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The program's temporary folder (TMPDIR) holds the setup folder of a run that was killed (its
        // process has ended: a child waited for) and one of a run that goes on (this test's).
        const testsupport::TTempDir temp;
        const pid_t dead = ::fork();
        if (dead == 0)
            ::_exit(0);
        ::waitpid(dead, nullptr, 0);
        const fs::path killed = temp.Path() / ("tessaly-setup-" + std::to_string(dead) + "-k1LLed");
        const fs::path running = temp.Path() / ("tessaly-setup-" + std::to_string(::getpid()) + "-runs0n");
        for (const fs::path& folder : {killed, running}) {
            fs::create_directories(folder / "is-1.tmp");
            std::ofstream(folder / "tessaly-setup.exe") << "MZ";
        }
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(ProgramPath(), c.Arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        EXPECT_EQ(WaitForWindow(process), "Tessaly Installation, normal mode");
        EXPECT_FALSE(fs::exists(killed));
        EXPECT_TRUE(fs::exists(running / "tessaly-setup.exe"));
        ::kill(static_cast<pid_t>(process.processId()), c.Signal);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

} // namespace
