#include "app/main.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "zklib/environment.h"

namespace {

class MainEnvironmentTest : public ::testing::Test {
protected:
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<app::TMIEnvironment>();
    }
    void TearDown() override { zk::ResetAppEnvironmentForTesting(); }
};

TEST_F(MainEnvironmentTest, AnswersEveryProductConstant) {
    const zk::TAppEnvironment& environment = zk::AppEnvironment();
    ASSERT_NE(dynamic_cast<const app::TMIEnvironment*>(&environment), nullptr);

    const QString url = environment.ProductUrl();
    EXPECT_TRUE(QRegularExpression("^https?://[^/]+$").match(url).hasMatch()) << url.toStdString();

    struct TCase {
        const char* Name;
        QString Value;
        QString Expected;
    };
    const TCase cases[] = {
        {"ProductName", environment.ProductName(), "Tessaly mini-installer"},
        {"ProductCode", environment.ProductCode(), "tessaly"},
        {"ProductID", QString::number(environment.ProductID()), "475"},
        {"ProductType", environment.ProductType(), "Tessaly"},
        {"CompanyName", environment.CompanyName(), "Vornhal"},
        {"MutexName", environment.MutexName(), ""},
        {"KeyName", environment.KeyName(), ""},
        {"PrivacyPolicyURL", environment.PrivacyPolicyURL(), url + "/privacy-policy/"},
        {"LicenseAgreementUrl", environment.LicenseAgreementUrl(), url + "/license-policy/"},
        {"ProductDisplayName", app::ProductDisplayName, "Tessaly"},
        {"ProductExeName", app::ProductExeName, "Tessaly.exe"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Value, c.Expected);
    }

    EXPECT_TRUE(QRegularExpression("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$")
                    .match(environment.InnoSetupAppID())
                    .hasMatch())
        << environment.InnoSetupAppID().toStdString();
    // Reverse-domain form of the product's own identifier, not the framework's fallback (the code).
    EXPECT_TRUE(QRegularExpression("^[a-z0-9-]+(\\.[a-z0-9-]+)+$").match(environment.ProgramID()).hasMatch())
        << environment.ProgramID().toStdString();
}

} // namespace
