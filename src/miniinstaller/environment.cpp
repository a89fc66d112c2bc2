/*
 * Answers vendor-wide settings with text fixed at compile time, partly from build macros, so
 * changing one takes a rebuild; only the program ID comes from a call.
 */
#include "miniinstaller/environment.h"

#include "build_settings.h"

namespace mi {

QString TMIEnvironmentBase::KeyName() const {
    // A null QString, for which isEmpty() holds too.
    return {};
}

QString TMIEnvironmentBase::GoogleAnalyticsApiSecret() const {
    return QStringLiteral(TESSALY_GA4_API_SECRET);
}

QString TMIEnvironmentBase::GoogleAnalyticsMeasurementID() const {
    return QStringLiteral(TESSALY_GA4_MEASUREMENT_ID);
}

QString TMIEnvironmentBase::ProductType() const {
    return QStringLiteral("Quillbox");
}

QString TMIEnvironmentBase::SupportEmail() const {
    return QStringLiteral(TESSALY_SUPPORT_EMAIL);
}

QString TMIEnvironmentBase::ProgramID() const {
    return GetProductCode();
}

QString TMIEnvironmentBase::PrivacyPolicyURL() const {
    // Adjacent literals join at compile time: the macro must be a string literal, and a trailing
    // slash in it would be doubled.
    return QStringLiteral(TESSALY_COMPANY_URL "/privacy-statements/");
}

QString TMIEnvironmentBase::LicenseAgreementUrl() const {
    return QStringLiteral(TESSALY_COMPANY_URL "/license-agreement/");
}

} // namespace mi
