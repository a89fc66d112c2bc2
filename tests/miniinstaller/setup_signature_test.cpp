// The setup program's signature gate as the road uses it. Linux has no code signatures: the gate passes
// only with the check turned off (the build's empty publisher) and refuses any named publisher, which is
// how the refusal and its warning are seen here. Authenticode itself is tested under Wine.
#include "miniinstaller/setup_signature.h"

#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using testsupport::TTempDir;

namespace {

class SetupSignatureGate : public testing::Test {
protected:
    void TearDown() override { mi::SetSetupPublisher(FBuildPublisher); }
    const std::string FBuildPublisher = mi::SetupPublisher();
    TTempDir FTemp;
};

} // namespace

TEST_F(SetupSignatureGate, LinuxBuildsLeaveThePublisherEmpty) {
    EXPECT_EQ(FBuildPublisher, "");
}

TEST_F(SetupSignatureGate, RunsOnlyWhatPassesAndNamesTheReasonOtherwise) {
    FTemp.WriteFile("setup.exe", "program");
    const struct {
        const char* File;
        const char* Publisher;
        const char* Warning; // empty: accepted
    } cases[] = {
        {"setup.exe", "", ""},
        {"setup.exe", "Vornhal",
         "The downloaded setup program did not pass the signature check and was deleted without being "
         "run.\r\n"
         "This system cannot check code signatures, so the publisher \"Vornhal\" cannot be confirmed."},
        // A file that is gone cannot be held for the run.
        {"missing.exe", "",
         "The downloaded setup program did not pass the signature check and was deleted "
         "without being run.\r\nNo such file or directory"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.File) + " / \"" + row.Publisher + "\"");
        mi::SetSetupPublisher(row.Publisher);
        mi::TVerifiedSetup setup(QString::fromStdString(FTemp.File(row.File)));
        EXPECT_EQ(setup.Accepted(), *row.Warning == '\0');
        EXPECT_EQ(setup.Warning().toStdString(), row.Warning);
    }
}
