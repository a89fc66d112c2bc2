/*
 * Answers the framework's virtual product queries from literals, build-setting macros and the
 * header's narrow-character constants; nothing is stored, so the getters can be called in any
 * order.
 */
#include "app/main.h"

#include "build_settings.h"
#include "miniinstaller/fmx/install_support.h"

namespace app {

QString TMIEnvironment::GetProductName() const {
    return QStringLiteral("Tessaly mini-installer");
}

QString TMIEnvironment::GetProductUrl() const {
    return QStringLiteral(TESSALY_PRODUCT_URL);
}

QString TMIEnvironment::GetProductCode() const {
    return QStringLiteral("tessaly");
}

int32_t TMIEnvironment::GetProductID() const {
    return 475;
}

QString TMIEnvironment::InnoSetupAppID() const {
    return QStringLiteral(TESSALY_INNO_SETUP_APP_ID);
}

QString TMIEnvironment::ProductType() const {
    return QStringLiteral("Tessaly");
}

QString TMIEnvironment::ProgramID() const {
    return QStringLiteral(TESSALY_PROGRAM_ID);
}

QString TMIEnvironment::PrivacyPolicyURL() const {
    // The path brings its own leading slash, so the base address from the build settings must not
    // end in one, or the result would hold two in a row; the licence address is built the same
    // way.
    return GetProductUrl() + QStringLiteral("/privacy-policy/");
}

QString TMIEnvironment::LicenseAgreementUrl() const {
    return GetProductUrl() + QStringLiteral("/license-policy/");
}

void TfmMain::FillPromotions(mi::TPromoInfo& ARotation) {
    ARotation.AddItems(5);
}

QString TfmMain::ProductDisplayName() const {
    return QString::fromLatin1(app::ProductDisplayName);
}

QString TfmMain::ProductExeName() const {
    return QString::fromLatin1(app::ProductExeName);
}

} // namespace app
