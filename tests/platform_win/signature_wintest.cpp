// Authenticode check of a setup program, on fixtures that the build signs afresh with a test root CA
// (signing/make_signed_fixtures.sh): the root is put into the Wine prefix's machine Root store for the
// run and taken out again afterwards.
#include <windows.h>

#include "platform/platform.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

const std::string Publisher = "Tessaly Test Publisher";

std::string BinFile(const std::string& AName) {
    return (fs::path(platform::OwnExecutablePath()).parent_path() / AName).string();
}

std::string Signed(const std::string& AName) {
    return BinFile("signing\\" + AName);
}

bool RootStore(const char* AAction) {
    uint32_t code = 1;
    std::string error;
    return platform::RunAndWait("\"" + BinFile("root_store.exe") + "\" " + AAction + " \"" +
                                    Signed("ca.der") + "\"",
                                &code, &error) &&
           code == 0;
}

// Trusts the root before any test has used the system's certificate chains: Wine reads the Root store
// once per process, so a root added or removed later is not seen.
class TTrustedTestRoot : public testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(RootStore("add")) << "the test root could not be trusted"; }
    void TearDown() override { EXPECT_TRUE(RootStore("remove")); }
};
testing::Environment* const TrustedTestRoot = testing::AddGlobalTestEnvironment(new TTrustedTestRoot);

struct TCase {
    const char* File;
    std::string Expected;
    bool Accepted;
    const char* Reason; // a piece of the refusal
};

} // namespace

TEST(SetupSignature, OnlyAnIntactFileSignedByTheExpectedPublisherThroughATrustedRootPasses) {
    const TCase cases[] = {
        {"signed.exe", Publisher, true, ""},
        {"other.exe", Publisher, false,
         "signed by \"Other Test Publisher\", not by \"Tessaly Test Publisher\""},
        {"tampered.exe", Publisher, false, "changed after it was signed"},
        {"unsigned.exe", Publisher, false, "not signed"},
        // The right name on a certificate that no trusted authority issued.
        {"untrusted.exe", Publisher, false, "trusted authority"},
        {"unknown.exe", Publisher, false, "trusted authority"},
        // The name is compared exactly.
        {"signed.exe", "Tessaly Test", false, "not by \"Tessaly Test\""},
        {"missing.exe", Publisher, false, ""},
        // An empty publisher is the demo build's: nothing is checked.
        {"unsigned.exe", "", true, ""},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(std::string(row.File) + " expecting \"" + row.Expected + "\"");
        std::string error = "stale";
        EXPECT_EQ(platform::VerifySetupSignature(Signed(row.File), row.Expected, &error), row.Accepted);
        if (row.Accepted) {
            EXPECT_EQ(error, "stale");
        } else {
            EXPECT_THAT(error, HasSubstr(row.Reason));
            EXPECT_NE(error, "stale");
        }
    }
}

TEST(SetupSignature, TheCheckReadsAFileThatTheCallerHoldsAgainstWriters) {
    // The road holds the setup program this way from the check until it has started.
    std::string error;
    const platform::TFile pinned = platform::OpenFileDenyWrite(Signed("signed.exe"), &error);
    ASSERT_TRUE(pinned.IsOpen()) << error;
    EXPECT_TRUE(platform::VerifySetupSignature(Signed("signed.exe"), Publisher, &error)) << error;
    const HANDLE writer =
        ::CreateFileW(fs::path(Signed("signed.exe")).wstring().c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE)
        ::CloseHandle(writer);
}
