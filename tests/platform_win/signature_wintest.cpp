// Authenticode check of a setup program, on fixtures that the build signs afresh with two test root CAs
// (signing/make_signed_fixtures.sh): the roots are put into the Wine prefix's Root store for the run and
// taken out again afterwards.
#include <windows.h>

#include "platform/platform.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// The fixtures' publisher, and the subject of its EV-like certificate (signing/make_signed_fixtures.sh).
const std::string Publisher = "CN=Tessaly Test Publisher, O=Tessaly Test Publisher, C=DE";
const std::string EvPublisher =
    "CN=Tessaly Test Publisher, O=Tessaly Test\\, Publisher GmbH, L=M\u00fcnchen, ST=Bayern, C=DE, "
    "serialNumber=HRB 12345, jurisdictionC=DE, jurisdictionST=Bayern, jurisdictionL=M\u00fcnchen, "
    "businessCategory=Private Organization";

std::string BinFile(const std::string& AName) {
    return (fs::path(platform::OwnExecutablePath()).parent_path() / AName).string();
}

std::string Signed(const std::string& AName) {
    return BinFile("signing\\" + AName);
}

bool RootStore(const char* AAction, const char* ARoot) {
    uint32_t code = 1;
    std::string error;
    return platform::RunAndWait("\"" + BinFile("root_store.exe") + "\" " + AAction + " \"" + Signed(ARoot) +
                                    "\"",
                                &code, &error) &&
           code == 0;
}

// Trusts the roots before any test has used the system's certificate chains: Wine reads the Root store
// once per process, so a root added or removed later is not seen.
class TTrustedTestRoot : public testing::Environment {
public:
    void SetUp() override {
        for (const char* root : Roots)
            ASSERT_TRUE(RootStore("add", root)) << root << " could not be trusted";
    }
    void TearDown() override {
        for (const char* root : Roots)
            EXPECT_TRUE(RootStore("remove", root)) << root;
    }
    // The second root issues the right common name to another organisation.
    static constexpr const char* Roots[] = {"ca.der", "ca2.der"};
};
testing::Environment* const TrustedTestRoot = testing::AddGlobalTestEnvironment(new TTrustedTestRoot);

struct TCase {
    const char* File;
    std::string Expected;
    bool Accepted;
    std::string Reason; // a piece of the refusal
};

void Check(const TCase& ARow) {
    SCOPED_TRACE(std::string(ARow.File) + " expecting \"" + ARow.Expected + "\"");
    std::string error = "stale";
    EXPECT_EQ(platform::VerifySetupSignature(Signed(ARow.File), ARow.Expected, &error), ARow.Accepted);
    if (ARow.Accepted) {
        EXPECT_EQ(error, "stale");
    } else {
        EXPECT_THAT(error, HasSubstr(ARow.Reason));
        EXPECT_NE(error, "stale");
    }
}

} // namespace

TEST(SetupSignature, OnlyAnIntactFileSignedByTheExpectedPublisherThroughATrustedRootPasses) {
    const TCase cases[] = {
        {"signed.exe", Publisher, true, ""},
        // The same subject in PrintableString in place of UTF8String: values are compared, not encodings.
        {"printable.exe", Publisher, true, ""},
        {"other.exe", Publisher, false,
         "signed by \"CN=Other Test Publisher, O=Other Test Publisher, C=DE\", not by \"" + Publisher +
             "\"."},
        // The right common name, issued to another organisation by another trusted root.
        {"impostor.exe", Publisher, false,
         "signed by \"CN=Tessaly Test Publisher, O=Impostor Test Organisation, C=DE\", not by"},
        // No time stamp vouches for a time when it was valid.
        {"expired.exe", Publisher, false, "The signature's certificate has expired."},
        // Without an extended key usage Windows would take the certificate for any use.
        {"noeku.exe", Publisher, false, "The signature's certificate is not meant for code signing."},
        {"tls.exe", Publisher, false, "The signature's certificate is not meant for code signing."},
        {"tampered.exe", Publisher, false, "changed after it was signed"},
        {"unsigned.exe", Publisher, false, "not signed"},
        // The right subject on a certificate that no trusted authority issued.
        {"untrusted.exe", Publisher, false, "trusted authority"},
        {"unknown.exe", Publisher, false, "trusted authority"},
        {"missing.exe", Publisher, false, ""},
        // An empty publisher is the demo build's: nothing is checked.
        {"unsigned.exe", "", true, ""},
    };
    for (const TCase& row : cases)
        Check(row);
}

TEST(SetupSignature, EveryAttributeOfTheSubjectAndOfTheSettingMustMatchInAnyOrder) {
    const std::string found = "signed by \"" + EvPublisher + "\", not by";
    const TCase cases[] = {
        {"ev.exe", EvPublisher, true, ""},
        // Another order, spacing and case of the type names; a hex-escaped and a quoted value.
        {"ev.exe",
         "businessCategory=Private Organization,jurisdictionL=M\u00fcnchen,jurisdictionST=Bayern,"
         "jurisdictionC=DE,SERIALNUMBER=HRB 12345,c=DE,S=Bayern,l=M\\C3\\BCnchen,"
         "o=\"Tessaly Test, Publisher GmbH\" , cn = Tessaly Test Publisher ",
         true, ""},
        {"ev.exe",
         "2.5.4.3=Tessaly Test Publisher, O=Tessaly Test\\, Publisher GmbH, L=M\u00fcnchen, ST=Bayern, "
         "C=DE, serialNumber=HRB 12345, 1.3.6.1.4.1.311.60.2.1.3=DE, 1.3.6.1.4.1.311.60.2.1.2=Bayern, "
         "1.3.6.1.4.1.311.60.2.1.1=M\u00fcnchen, 2.5.4.15=Private Organization",
         true, ""},
        // The subject has attributes that the setting does not name.
        {"ev.exe", Publisher, false, found},
        {"ev.exe",
         "CN=Tessaly Test Publisher, O=Tessaly Test\\, Publisher GmbH, L=M\u00fcnchen, ST=Bayern, C=DE, "
         "serialNumber=HRB 12345, businessCategory=Private Organization",
         false, found},
        {"ev.exe",
         "CN=Tessaly Test Publisher, O=Tessaly Test\\, Publisher GmbH, L=M\u00fcnchen, ST=Bayern, C=DE, "
         "serialNumber=HRB 54321, jurisdictionC=DE, jurisdictionST=Bayern, jurisdictionL=M\u00fcnchen, "
         "businessCategory=Private Organization",
         false, found},
        // The setting names attributes that the subject lacks, or has twice what the subject has once.
        {"signed.exe", Publisher + ", OU=Code Signing", false, "not by"},
        {"signed.exe", Publisher + ", C=DE", false, "not by"},
        // Values are compared exactly.
        {"signed.exe", "CN=Tessaly Test, O=Tessaly Test Publisher, C=DE", false, "not by"},
        {"signed.exe", "CN=tessaly test publisher, O=Tessaly Test Publisher, C=DE", false, "not by"},
        {"signed.exe", "CN=Tessaly Test Publisher, O=Tessaly Test Publisher, C=DE\\ ", false, "not by"},
    };
    for (const TCase& row : cases)
        Check(row);

    // The subject that a refusal names, set as the publisher, passes.
    std::string error;
    ASSERT_FALSE(platform::VerifySetupSignature(Signed("ev.exe"), Publisher, &error));
    const std::string named =
        error.substr(error.find('"') + 1, error.find("\", not by") - error.find('"') - 1);
    EXPECT_TRUE(platform::VerifySetupSignature(Signed("ev.exe"), named, &error)) << named << ": " << error;
}

TEST(SetupSignature, ASettingThatIsNotADistinguishedNameNeverPasses) {
    const struct {
        std::string Setting;
        const char* Fault;
    } cases[] = {
        // The common name alone, as the setting was before.
        {"Tessaly Test Publisher", "\"Tessaly Test Publisher\" has no \"=\""},
        {"CN=Tessaly Test Publisher, , C=DE", "an attribute is empty"},
        {Publisher + ",", "an attribute is empty"},
        {" ", "an attribute is empty"},
        {"=Tessaly Test Publisher", "an attribute has no type"},
        {"Name=Tessaly Test Publisher", "\"Name\" is not a known attribute type"},
        {"2.5.=Tessaly Test Publisher", "\"2.5.\" is not a known attribute type"},
        {"CN=, O=Tessaly Test Publisher, C=DE", "\"CN\" has an empty value"},
        {"CN=Tessaly Test Publisher; O=Tessaly Test Publisher", "\";\" in a value must be escaped"},
        {"CN=#5465", "\"#\" at the start of a value must be escaped"},
        {"CN=Tessaly\\Test", "\"\\T\" is not an escape"},
        {"CN=Tessaly Test Publisher\\", "the text ends in a lone backslash"},
        {"CN=\"Tessaly Test Publisher, C=DE", "a quoted value has no closing quote"},
        {"CN=\"Tessaly\" Test", "text follows a quoted value"},
        {"CN=Tessaly \\FC", "the value of \"CN\" is not UTF-8"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.Setting);
        std::string error;
        EXPECT_FALSE(platform::VerifySetupSignature(Signed("signed.exe"), row.Setting, &error));
        EXPECT_EQ(error, "The setup publisher \"" + row.Setting +
                             "\" is not a distinguished name such as \"CN=Name, O=Organisation, C=DE\": " +
                             row.Fault + ".");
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
