// The fake setup program as the mini-installer meets it: downloaded from the demo server, run with
// "/VERYSILENT", then looked up through the uninstall key in the registry tree.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include "app/main.h"
#include "demo_tools.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "zklib/http_client.h"

using toolstest::TDemoServer;

namespace {

namespace fs = std::filesystem;

std::string UninstallKey() {
    return "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
           app::TMIEnvironment().InnoSetupAppID().toStdString() + "_is1";
}

// One demo vendor whose setup installs below AFolder, as the installer downloads it.
class TSetupRun {
public:
    TSetupRun(const fs::path& AFolder, QStringList AServerArguments)
        : FFolder(AFolder),
          FServer(AServerArguments << "--install-root"
                                   << QString::fromStdString((AFolder / "programs").string())
                                   << "--registry-root"
                                   << QString::fromStdString((AFolder / "registry").string())) {}

    // Downloads the setup into the folder (a POST of an empty form) and runs it; the exit code.
    uint32_t DownloadAndRun(const std::string& AArguments = "/VERYSILENT") {
        const std::string setup = (FFolder / "setup.exe").string();
        QFile file(QString::fromStdString(setup));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zk::THTTPClient().Post(FServer.SetupLink(), QStringList(), zk::THTTPClient::SinkTo(file));
        file.close();
        EXPECT_TRUE(platform::MakeExecutable(setup));
        return Run(setup, AArguments);
    }

    static uint32_t Run(const std::string& AProgram, const std::string& AArguments) {
        uint32_t exitCode = 0xFFFF;
        std::string error;
        EXPECT_TRUE(platform::RunAndWait("\"" + AProgram + "\" " + AArguments, &exitCode, &error)) << error;
        return exitCode;
    }

    // The installed product's folder as the registry records it; empty when nothing is recorded.
    std::string AppPath() const {
        platform::SetMachineRegistryRoot((FFolder / "registry").string());
        return platform::ReadMachineText(UninstallKey(), "Inno Setup: App Path").value_or("");
    }

    fs::path ProductFolder() const { return FFolder / "programs" / "Tessaly"; }

private:
    fs::path FFolder;
    TDemoServer FServer;
};

TEST(FakeSetupTest, InstallsAndHonoursTheChosenExitCode) {
    const struct {
        QStringList ServerArguments;
        std::string SetupArguments;
        uint32_t ExitCode;
        bool Installs;
    } cases[] = {
        {{}, "/VERYSILENT", 0, true},
        {{"--fault", "setup-fails"}, "/VERYSILENT", 4, false},
        // 8: the setup could not proceed; nothing is installed.
        {{"--fault", "setup-fails", "--setup-exit-code", "8"},
         "/VERYSILENT /NORESTART /RESTARTEXITCODE=3010",
         8,
         false},
        {{}, "", 2, false}, // not silent: says what it is and does nothing
    };
    testsupport::TTempDir temp;
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ServerArguments.join(' ').toStdString() + " / " + c.SetupArguments);
        const fs::path folder = temp.Path() / std::to_string(++row);
        fs::create_directories(folder);
        TSetupRun run(folder, c.ServerArguments);
        EXPECT_EQ(run.DownloadAndRun(c.SetupArguments), c.ExitCode);
        if (c.Installs) {
            EXPECT_EQ(run.AppPath(), run.ProductFolder().string());
            EXPECT_TRUE(platform::IsStartableProgram((run.ProductFolder() / app::ProductExeName).string()));
        } else {
            EXPECT_EQ(run.AppPath(), "");
            EXPECT_FALSE(fs::exists(folder / "programs"));
        }
    }
}

TEST(FakeSetupTest, SecondAttemptInstallsAfterAFailedOne) {
    testsupport::TTempDir temp;
    TSetupRun run(temp.Path(), {"--fault", "setup-fails", "--times", "1"});
    EXPECT_EQ(run.DownloadAndRun(), 4u);
    EXPECT_EQ(run.AppPath(), "");
    EXPECT_EQ(run.DownloadAndRun(), 0u);
    EXPECT_EQ(run.AppPath(), run.ProductFolder().string());
}

TEST(FakeSetupTest, APacedSetupRunsThatLongFirst) {
    testsupport::TTempDir temp;
    TSetupRun run(temp.Path(), {"--pace", "300"});
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(run.DownloadAndRun(), 0u);
    // The paced download takes 285 ms of it.
    EXPECT_GE(timer.elapsed(), 285 + 300);
    EXPECT_EQ(run.AppPath(), run.ProductFolder().string());
}

TEST(FakeSetupTest, WithoutAPayloadInstallsNothing) {
    testsupport::TTempDir temp;
    // The program as built carries no product; a truncated payload is no better.
    const std::string bare = toolstest::ToolPath("tessaly-fake-setup").toStdString();
    EXPECT_EQ(TSetupRun::Run(bare, "/VERYSILENT"), 1u);

    TSetupRun run(temp.Path(), {});
    ASSERT_EQ(run.DownloadAndRun(), 0u);
    const fs::path setup = temp.Path() / "setup.exe";
    fs::resize_file(setup, fs::file_size(setup) - 10);
    EXPECT_EQ(TSetupRun::Run(setup.string(), "/VERYSILENT"), 1u);
}

} // namespace
