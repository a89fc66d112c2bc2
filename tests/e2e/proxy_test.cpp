// The road through a company proxy that asks for a sign-in: the real program (support/road_fixture.h)
// with http_proxy pointing at a real squid on 127.0.0.1 (support/squid.h), once asking for Basic and
// once for NTLM alone. Credentials in the proxy's address are used; without them, or with refused ones,
// the window asks ("Proxy sign-in"); a cancel or the third refusal in a row is a warning on the input page.
#include "support/road_fixture.h"
#include "support/squid.h"

namespace {

using namespace e2etest;
using testsupport::TSquid;

const QString SignInTitle = QStringLiteral("Proxy sign-in");

struct TMode {
    TSquid::TMode Mode;
    const char* Name;
    // A user name and password that this proxy refuses (ntlm_fake_auth checks no password).
    const char* WrongUser;
    const char* WrongPassword;
};
const TMode Modes[] = {{TSquid::TMode::Basic, "Basic", TSquid::ValidUser, "wrong"},
                       {TSquid::TMode::Ntlm, "NTLM", "mallory", "wrong"}};

void PrintTo(const TMode& AMode, std::ostream* AStream) {
    *AStream << AMode.Name;
}

class ProxyTest : public TRoadFixture, public ::testing::WithParamInterface<TMode> {
protected:
    // Starts the vendor and the program behind AProxy (its address as the environment gives it).
    uint64_t StartBehind(const std::string& AProxyUrl) {
        StartServer();
        QProcessEnvironment extra;
        extra.insert("http_proxy", QString::fromStdString(AProxyUrl));
        extra.insert("no_proxy", "");
        extra.insert("NO_PROXY", "");
        return StartProgram({}, WindowTitle, extra);
    }

    // Answers the sign-in as a user does: the focus is in the user name; Tab, the password, Enter.
    static bool SignIn(const QString& AUser, const QString& APassword) {
        const auto dialog = Desktop->WaitForWindow(SignInTitle, 60000);
        if (!dialog)
            return false;
        const QString id = QString::number(*dialog);
        Desktop->XDoTool({"windowfocus", "--sync", id});
        Desktop->XDoTool({"type", "--delay", "20", AUser});
        Desktop->Keys(*dialog, {"Tab"});
        Desktop->XDoTool({"type", "--delay", "20", APassword});
        Desktop->Keys(*dialog, {"Return"});
        // A refusal brings a new dialog of the same title at once: this one must have gone.
        return testsupport::WaitUntil([&] { return !Desktop->Geometry(*dialog); }, 10000);
    }

    void ExpectInstalled() {
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_EQ(ProductStarts(1), 1);
    }

    // The warning, then the input page; the program ends when asked.
    void ExpectRefused(uint64_t AWindow, const TSquid& ASquid) {
        EXPECT_EQ(AnswerDialog("Warning", "Return"),
                  QStringLiteral("The proxy server %1 refused the sign-in.")
                      .arg(QString::fromStdString(ASquid.HostPort())));
        EXPECT_TRUE(WaitForHeight(AWindow, InputHeight));
        EXPECT_EQ(Terminate(), 0);
        EXPECT_EQ(ProductStarts(), 0);
    }
};

TEST_P(ProxyTest, CredentialsInTheProxyAddressAreUsed) {
    const TMode& mode = GetParam();
    TSquid squid(mode.Mode);
    ASSERT_TRUE(squid.Ok()) << squid.Error();
    Proceed(StartBehind(squid.Url(TSquid::ValidUser, TSquid::ValidPassword)));
    ExpectInstalled();
    // The link request and the download went through the proxy, signed in.
    EXPECT_NE(squid.AccessLog().find("TCP_MISS/200"), std::string::npos) << squid.AccessLog();
}

TEST_P(ProxyTest, WithoutCredentialsTheWindowAsksOnceAndTheRoadGoesOn) {
    const TMode& mode = GetParam();
    TSquid squid(mode.Mode);
    ASSERT_TRUE(squid.Ok()) << squid.Error();
    Proceed(StartBehind(squid.Url()));
    // The download after the link request uses the same credentials: no second question.
    ASSERT_TRUE(SignIn(TSquid::ValidUser, TSquid::ValidPassword));
    ExpectInstalled();
}

TEST_P(ProxyTest, ACancelledSignInIsAWarningOnTheInputPage) {
    const TMode& mode = GetParam();
    TSquid squid(mode.Mode);
    ASSERT_TRUE(squid.Ok()) << squid.Error();
    const uint64_t window = StartBehind(squid.Url());
    Proceed(window);
    const auto dialog = Desktop->WaitForWindow(SignInTitle, 60000);
    ASSERT_TRUE(dialog);
    Desktop->Keys(*dialog, {"Escape"});
    ExpectRefused(window, squid);
}

TEST_P(ProxyTest, TheThirdRefusedSignInInARowIsAWarning) {
    const TMode& mode = GetParam();
    TSquid squid(mode.Mode);
    ASSERT_TRUE(squid.Ok()) << squid.Error();
    // Refused credentials in the address: the window asks.
    const uint64_t window = StartBehind(squid.Url(mode.WrongUser, mode.WrongPassword));
    Proceed(window);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(SignIn(mode.WrongUser, mode.WrongPassword)) << "sign-in " << i + 1;
    ExpectRefused(window, squid);
}

INSTANTIATE_TEST_SUITE_P(Schemes, ProxyTest, ::testing::ValuesIn(Modes),
                         [](const ::testing::TestParamInfo<TMode>& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
