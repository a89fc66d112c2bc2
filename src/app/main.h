#pragma once
// uMain: the product layer, Tessaly. Its environment answers every product constant; the addresses
// and identifiers come from the build settings (immutable; readable from any thread). Its window is the
// framework's wizard window with the product's name, executable and five promotion pictures (window
// thread only; made with mi::TfmBaseMainForm::Create<TfmMain>).

#include "miniinstaller/environment.h"
#include "miniinstaller/fmx/base_main_form.h"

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

class TfmMain : public mi::TfmBaseMainForm {
    Q_OBJECT
public:
    void FillPromotions(mi::TPromoInfo& ARotation) override;
    QString ProductDisplayName() const override;
    QString ProductExeName() const override;

protected:
    friend class mi::TfmBaseMainForm;
    using TfmBaseMainForm::TfmBaseMainForm;
};

} // namespace app
