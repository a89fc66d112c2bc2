#pragma once
// MI.Environment: the values that every mini-installer of the vendor shares. The product layer adds
// its name, code, identifier, web site and setup identifier. Immutable; readable from any thread.

#include "zklib/environment.h"

namespace mi {

class TMIEnvironmentBase : public zk::TAppEnvironment {
public:
    QString KeyName() const override;
    QString GoogleAnalyticsApiSecret() const override;
    QString GoogleAnalyticsMeasurementID() const override;
    QString ProductType() const override;
    QString SupportEmail() const override;
    // The product code.
    QString ProgramID() const override;
    // Pages of the vendor's web site.
    QString PrivacyPolicyURL() const override;
    QString LicenseAgreementUrl() const override;
};

} // namespace mi
