/*
 * Wires the consent rows so that label and check box act as one control. Construction builds the
 * form, then attaches the handlers; afterwards a click on a label either toggles its box or, on a
 * link, opens the matching page.
 */
#include "miniinstaller/fmx/frame_agreements.h"

#include "miniinstaller/licenses.h"

namespace mi {

namespace {

constexpr int TextDistance = 6;

} // namespace

TFrameAgreements::TFrameAgreements(QWidget* AParent) : QWidget(AParent) {
    setupUi(this);
    // Must follow setupUi, which creates the controls used there. Called from a constructor, this
    // runs this class's version even when a derived class overrides it.
    AfterConstruction();
}

void TFrameAgreements::AfterConstruction() {
    cbSubscribeToNews->setStyleSheet(QStringLiteral("QCheckBox { spacing: %1px; }").arg(TextDistance));
    const auto linkClick = [this](zk::TCustomFormatLabel* ASender, const QString& AHRef) {
        LabelLinkClick(ASender, AHRef);
    };
    for (zk::TFormatLabel* label : {lblLicenseAgreement, lblPrivacyPolicy}) {
        label->setContentsMargins(TextDistance, 0, 0, 0);
        // A handler makes the label take pointer events (HitTest).
        label->SetOnLinkClick(linkClick);
    }
    // The labels speak for their boxes: a click on a label works the box, as a check box's own text would.
    lblLicenseAgreement->setBuddy(chkAgreeWithLicense);
    lblPrivacyPolicy->setBuddy(chkPrivacyPolicy);
    connect(lblLicenseAgreement, &zk::TCustomFormatLabel::clicked, this,
            &TFrameAgreements::lblLicenseAgreementClick);
    connect(lblPrivacyPolicy, &zk::TCustomFormatLabel::clicked, this,
            &TFrameAgreements::lblPrivacyPolicyClick);
}

void TFrameAgreements::lblLicenseAgreementClick() {
    // A selected link means the click belongs to LabelLinkClick, so the box keeps its state;
    // without this test, opening the licence could also change the consent.
    if (lblLicenseAgreement->SelectedLink().isEmpty())
        chkAgreeWithLicense->toggle();
}

void TFrameAgreements::lblPrivacyPolicyClick() {
    if (lblPrivacyPolicy->SelectedLink().isEmpty())
        chkPrivacyPolicy->toggle();
}

void TFrameAgreements::LabelLinkClick(zk::TCustomFormatLabel*, const QString& AHRef) {
    if (AHRef.compare(QLatin1String("LICENSE"), Qt::CaseInsensitive) == 0)
        TLicenses::ShowLicenseAgreement();
    else if (AHRef.compare(QLatin1String("POLICY"), Qt::CaseInsensitive) == 0)
        TLicenses::ShowPrivacyPolicy();
}

} // namespace mi
