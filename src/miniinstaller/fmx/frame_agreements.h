#pragma once
// MI.FMX.Frame.Agreements: the consents frame of the input page. Three rows: the licence agreement and
// the privacy policy (mandatory, each a check box and a formatted label whose link opens the page in
// the browser) and the news subscription (optional). A click on a label beside its link toggles the
// row's check box; a click on the link opens the page and leaves the box as it was.
//
// The form is frame_agreements.ui; its controls are this class's members. Window thread only.

#include <QWidget>

#include "ui_frame_agreements.h"
#include "zklib/fmx/labels.h"

namespace mi {

class TFrameAgreements : public QWidget, public Ui::TFrameAgreements {
    Q_OBJECT
public:
    explicit TFrameAgreements(QWidget* AParent = nullptr);

protected:
    // After the form's controls exist: the texts' distance from their boxes, the label handlers.
    virtual void AfterConstruction();

    void lblLicenseAgreementClick();
    void lblPrivacyPolicyClick();
    // Both labels' link handler: "LICENSE" and "POLICY", in any case, open their pages; other targets
    // do nothing.
    void LabelLinkClick(zk::TCustomFormatLabel* ASender, const QString& AHRef);
};

} // namespace mi
