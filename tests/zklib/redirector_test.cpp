#include "zklib/redirector.h"

#include <gtest/gtest.h>

#include "zklib/environment.h"

using namespace zk;

namespace {

// GetProductUrl and GetProductCode feed the expected addresses, so a change here must be repeated
// there. The blank in the product code is useful: it has to come out as tessaly%20pro.
class TTestEnvironment : public TAppEnvironment {
public:
    QString KeyName() const override { return QStringLiteral("Tessaly"); }
    QString GetProductName() const override { return QStringLiteral("Tessaly"); }
    QString GetProductUrl() const override { return QStringLiteral("https://www.tessaly.test"); }
    QString GetProductCode() const override { return QStringLiteral("tessaly pro"); }
    int32_t GetProductID() const override { return 7; }
    QString GoogleAnalyticsApiSecret() const override { return {}; }
    QString GoogleAnalyticsMeasurementID() const override { return {}; }
    QString InnoSetupAppID() const override { return {}; }
    QString ProductType() const override { return {}; }
    QString SupportEmail() const override { return {}; }
    QString ProgramID() const override { return {}; }
    QString PrivacyPolicyURL() const override { return {}; }
    QString LicenseAgreementUrl() const override { return {}; }
};

class URLManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Resetting first keeps an environment registered elsewhere in the program from answering
        // in place of this one.
        ResetAppEnvironmentForTesting();
        RegisterAppEnvironmentClass<TTestEnvironment>();
    }
    void TearDown() override { ResetAppEnvironmentForTesting(); }
};

} // namespace

TEST(URITest, TextFormShowsOnlyWhatItHas) {
    // Printing leaves out the scheme's default port, 443 for https and 80 for http, as well as the
    // user name and the equals sign of an empty value, so y= becomes y. Other ports and the
    // brackets of an IPv6 host are kept.
    struct TCase {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"https://host.test/a/b.php", "https://host.test/a/b.php"},
        {"https://host.test:443/a", "https://host.test/a"},
        {"http://host.test:80/a", "http://host.test/a"},
        {"http://127.0.0.1:8765/a?x=1&flag&y=#frag", "http://127.0.0.1:8765/a?x=1&flag&y#frag"},
        {"https://host.test", "https://host.test"},
        {"https://[::1]:8443/x", "https://[::1]:8443/x"},
        {"https://user@host.test/x", "https://host.test/x"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TURI::Parse(QString::fromLatin1(c.Text)).ToString(), QString::fromLatin1(c.Expected));
    }
}

TEST(URITest, PartsAndMalformedTexts) {
    const TURI uri = TURI::Parse(QStringLiteral("http://h.test:81/p?a=1&b=%20#f"));
    EXPECT_EQ(uri.Scheme, QStringLiteral("http"));
    EXPECT_EQ(uri.Host, QStringLiteral("h.test"));
    EXPECT_EQ(uri.Port, 81);
    EXPECT_EQ(uri.Path, QStringLiteral("/p"));
    // Parsing does not decode: %20 stays as three characters, and the printed form can repeat it
    // unchanged.
    EXPECT_EQ(uri.Params, (std::vector<TNameValuePair>{{QStringLiteral("a"), QStringLiteral("1")},
                                                       {QStringLiteral("b"), QStringLiteral("%20")}}));
    EXPECT_EQ(uri.Fragment, QStringLiteral("f"));
    // A missing port is filled in from the scheme, so Port is usable even when the text names
    // none.
    EXPECT_EQ(TURI::Parse(QStringLiteral("https://h.test")).Port, 443);

    // In turn: empty text, no scheme, an empty scheme, an empty host, and a port above 65535.
    for (const char* bad : {"", "host.test/path", "://host", "http:///path", "http://host:99999/"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(TURI::Parse(QString::fromLatin1(bad)), ENetURIException);
    }
}

TEST(URITest, QueryTextEncodingRule) {
    struct TCase {
        QString Text;
        const char* Expected;
    } cases[] = {
        {QStringLiteral("plain-Text_1.0~"), "plain-Text_1.0~"},
        {QStringLiteral("a b"), "a%20b"},
        {QStringLiteral("Jos\u00E9"), "Jos%C3%A9"},
        {QStringLiteral("\"#'<>%"), "%22%23%27%3C%3E%25"},
        {QStringLiteral("&=+/:?"), "&=+/:?"},
        {QStringLiteral("tab\there\x7F"), "tab%09here%7F"},
        {QStringLiteral("100%"), "100%25"},
        {QStringLiteral("%zz"), "%25zz"},
        {QStringLiteral("already%2Fdone here"), "already%2Fdone here"},
        {QStringLiteral("lower%c3%a9"), "lower%c3%a9"},
        {QStringLiteral("at the end%2F"), "at the end%2F"},
        {QStringLiteral("cut short%2"), "cut%20short%252"},
        {QString(), ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(EncodeQueryText(c.Text), QString::fromLatin1(c.Expected));
    }
}

TEST(URITest, AddQueryParamAppendsInOrderAndNeverReplaces) {
    TURI uri = TURI::Parse(QStringLiteral("https://h.test/p?first=1"));
    AddQueryParam(uri, QStringLiteral("a"), QStringLiteral("x y"));
    // The name is already present with the value 1. Both pairs remain, the new one behind the
    // other, so the order of calls is the order in the address.
    AddQueryParam(uri, QStringLiteral("first"), QStringLiteral("2"));
    AddQueryParam(uri, QStringLiteral("empty"), QString());
    EXPECT_EQ(uri.ToString(), QStringLiteral("https://h.test/p?first=1&a=x%20y&first=2&empty"));
}

TEST(URITest, ServiceAddressesAndActions) {
    EXPECT_TRUE(ActionProcessorURL().endsWith(QStringLiteral("/quillbox/action_processor.php")));
    EXPECT_TRUE(APIRemoteURL().endsWith(QStringLiteral("/api_remote.php")));
    // The numbers are the lengths of the two endings, 30 for /quillbox/action_processor.php and 15
    // for /api_remote.php. What remains is the common server part, so a renamed script needs a new
    // number here.
    EXPECT_EQ(ActionProcessorURL().chopped(30), APIRemoteURL().chopped(15))
        << "both live on the service server";

    // The match is exact: a capital letter or a trailing blank is enough to make an action
    // unknown.
    const std::pair<const char*, bool> cases[] = {
        {"get_license_page", true}, {"check_new_version", true},
        {"get_update", true},       {"send_error_report", true},
        {"get_home_page", true},    {"get_addons_info", true},
        {"Get_Update", false},      {"get_update ", false},
        {"get_last_news", false},   {"", false},
    };
    for (const auto& [action, served] : cases) {
        SCOPED_TRACE(action);
        EXPECT_EQ(IsActionProcessorAction(QString::fromLatin1(action)), served);
    }
}

TEST_F(URLManagerTest, ActionAddressesTable) {
    const QString ap = ActionProcessorURL();
    const QString redirector = QStringLiteral("https://www.tessaly.test/qp_redirector.php");
    // Shared by both targets: the product code comes first, then the action, then the call's own
    // parameters.
    const QString head = QStringLiteral("?product_code=tessaly%20pro&action=");
    // The choice of address follows IsActionProcessorAction, so Get_Update with capitals goes to
    // the redirector. An empty tag still appears as a bare &tag, whereas an empty seed is left out
    // altogether. The remote command carries neither product code nor action, only its own three
    // parameters.
    struct TCase {
        const char* Name;
        QString Actual;
        QString Expected;
    } cases[] = {
        {"release notes", TURLManager::BuildURL(QStringLiteral("get_last_news")),
         redirector + head + "get_last_news"},
        {"served action", TURLManager::BuildURL(QStringLiteral("get_license_page")),
         ap + head + "get_license_page"},
        {"letter case", TURLManager::BuildURL(QStringLiteral("Get_Update")),
         redirector + head + "Get_Update"},
        {"empty tag", TURLManager::BuildURLWithTag(QStringLiteral("get_home_page"), QString()),
         ap + head + "get_home_page&tag"},
        {"help", TURLManager::Help(QStringLiteral("first run")),
         redirector + head + "get_help&tag=first%20run"},
        {"faq non-ASCII", TURLManager::FAQ(QStringLiteral("\u00E9t\u00E9")),
         redirector + head + "get_faq&tag=%C3%A9t%C3%A9"},
        {"encoded tag", TURLManager::FAQ(QStringLiteral("a%20b c")),
         redirector + head + "get_faq&tag=a%20b c"},
        {"ampersand", TURLManager::BuildURLWithTag(QStringLiteral("x"), QStringLiteral("a&b=c")),
         redirector + head + "x&tag=a&b=c"},
        {"no seed", TURLManager::CheckNewVersion(QStringLiteral("1.2.3"), QString()),
         ap + head + "check_new_version&version=1.2.3"},
        {"seed", TURLManager::CheckNewVersion(QStringLiteral("1.2.3"), QStringLiteral("42")),
         ap + head + "check_new_version&version=1.2.3&seed=42"},
        {"update", TURLManager::DownloadUpdate(QStringLiteral("2.0")), ap + head + "get_update&version=2.0"},
        {"remote API",
         TURLManager::APIRemoteCommand(QStringLiteral("p 1"), QStringLiteral("pw"), QStringLiteral("run")),
         APIRemoteURL() + "?parameters=p%201&password=pw&command=run"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Actual, c.Expected);
    }
    // The URI starts without parameters, so those in the remote API row all come from the command
    // itself.
    EXPECT_TRUE(TURLManager::CreateAPIRemoteURI().Params.empty());
}

TEST_F(URLManagerTest, CompanyURLCanBeReplaced) {
    // Read before the replacement is set, to have something to compare with once it is taken away.
    const QString builtIn = TURLManager::CompanyURL();
    EXPECT_TRUE(builtIn.startsWith(QStringLiteral("http")));
    TURLManager::SetCompanyURLFunc([] { return QStringLiteral("https://reseller.test"); });
    EXPECT_EQ(TURLManager::CompanyURL(), QStringLiteral("https://reseller.test"));
    // Null brings the built-in address back, and it also leaves no replacement behind for tests
    // that run later.
    TURLManager::SetCompanyURLFunc(nullptr);
    EXPECT_EQ(TURLManager::CompanyURL(), builtIn);
}
