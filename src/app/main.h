#pragma once
// uMain: the product layer, Tessaly. Its environment answers every product constant; the addresses
// and identifiers come from the build settings. Immutable; readable from any thread.

#include "miniinstaller/environment.h"

namespace app {

// The window's product constants: the name shown in titles and the file started after installation.
inline constexpr char ProductDisplayName[] = "Tessaly";
inline constexpr char ProductExeName[] = "Tessaly.exe";

class TMIEnvironment : public mi::TMIEnvironmentBase {
public:
    QString GetProductName() const override;
    QString GetProductUrl() const override;
    QString GetProductCode() const override;
    int32_t GetProductID() const override;
    QString InnoSetupAppID() const override;
    QString ProductType() const override;
    QString ProgramID() const override;
    // Pages of the product's web site.
    QString PrivacyPolicyURL() const override;
    QString LicenseAgreementUrl() const override;
};

} // namespace app
