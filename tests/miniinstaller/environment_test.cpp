/*
 * Derives a minimal product from the framework's environment base and checks the values the base
 * answers with when a product overrides nothing optional. Fixed values are compared literally, the
 * analytics values and the mail address by shape, and the two legal pages by their path and shared
 * host.
 */
#include "miniinstaller/environment.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// The product layer supplies only what the framework leaves open.
class TProduct : public mi::TMIEnvironmentBase {
public:
    QString GetProductName() const override { return "Product"; }
    QString GetProductUrl() const override { return "https://product.example"; }
    QString GetProductCode() const override { return "productcode"; }
    int32_t GetProductID() const override { return 9; }
    QString InnoSetupAppID() const override { return {}; }
};

TEST(MIEnvironmentTest, SharedValuesOfTheFramework) {
    const TProduct environment;
    EXPECT_EQ(environment.KeyName(), "");
    EXPECT_EQ(environment.ProductType(), "Quillbox");
    // Expects TProduct's own code, so the base must take it from the derived class.
    EXPECT_EQ(environment.ProgramID(), "productcode");
    EXPECT_EQ(environment.CompanyName(), "Vornhal");
    EXPECT_EQ(environment.MutexName(), "");
    EXPECT_TRUE(
        QRegularExpression("^[A-Za-z0-9]{22}$").match(environment.GoogleAnalyticsApiSecret()).hasMatch());
    EXPECT_TRUE(
        QRegularExpression("^G-[A-Z0-9]{10}$").match(environment.GoogleAnalyticsMeasurementID()).hasMatch());
    EXPECT_TRUE(environment.SupportEmail().contains('@'));

    // Both pages live on the vendor's site, not the product's.
    const auto privacy =
        QRegularExpression("^(https?://[^/]+)/privacy-statements/$").match(environment.PrivacyPolicyURL());
    const auto licence =
        QRegularExpression("^(https?://[^/]+)/license-agreement/$").match(environment.LicenseAgreementUrl());
    // Fatal on purpose: captured(1) is empty after a failed match, so two addresses of the wrong
    // form would compare equal below.
    ASSERT_TRUE(privacy.hasMatch()) << environment.PrivacyPolicyURL().toStdString();
    ASSERT_TRUE(licence.hasMatch()) << environment.LicenseAgreementUrl().toStdString();
    EXPECT_EQ(privacy.captured(1), licence.captured(1));
    // The captured part is scheme and host without a trailing slash, the same form as
    // GetProductUrl(), so the strings compare directly.
    EXPECT_NE(privacy.captured(1), environment.GetProductUrl());
}

} // namespace
