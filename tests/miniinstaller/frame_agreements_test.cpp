// The consents frame: its rows and texts, a click on a link against a click beside it, the link targets.
#include "miniinstaller/fmx/frame_agreements.h"

#include <gtest/gtest.h>

#include <QTest>

#include "miniinstaller/environment.h"
#include "support/browser_stub.h"
#include "support/test_environment.h"
#include "zklib/environment.h"

namespace {

using TLink = zk::TCustomFormatLabel::TLink;

class TTestEnvironment : public testsupport::TTestEnvironment {
public:
    QString LicenseAgreementUrl() const override {
        return GetProductUrl() + QStringLiteral("/license-policy/");
    }
    QString PrivacyPolicyURL() const override { return GetProductUrl() + QStringLiteral("/privacy-policy/"); }
};

const QString AgreementPage = QStringLiteral("https://product.example/license-policy/");
const QString PolicyPage = QStringLiteral("https://product.example/privacy-policy/");

// Frame is a member and so is built before SetUp registers the environment. The pages expected by
// the tests therefore depend on addresses looked up after the frame's construction.
class FrameAgreements : public ::testing::Test {
protected:
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<TTestEnvironment>();
        Frame.show();
        // Positions and clicks are meaningful only once the window is laid out and exposed. A
        // failure here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Frame));
    }
    void TearDown() override { zk::ResetAppEnvironmentForTesting(); }

    // The middle of the characters APos .. APos + ALength - 1 of a label, in its coordinates.
    static QPoint PointAt(const zk::TFormatLabel* ALabel, int APos, int ALength) {
        // Takes the first rectangle of the range; an unknown range gives an empty one. The layout
        // doesn't know the label's text offset, so it is added below.
        const QRectF box = ALabel->Layout()->RegionForRange({APos, ALength}).value(0);
        return (box.center() + QPointF(ALabel->TextOffsetX(), 0)).toPoint();
    }

    testsupport::TBrowserStub Browser;
    mi::TFrameAgreements Frame;
};

TEST_F(FrameAgreements, ThreeRowsOfNineteenWithTheirTexts) {
    EXPECT_EQ(Frame.width(), 470);
    const QWidget* rows[] = {Frame.LayoutAgreeLcense, Frame.LayoutPoilicy, Frame.cbSubscribeToNews};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i]->geometry(), QRect(0, 19 * i, 470, 19));
    }
    for (const QCheckBox* box : {Frame.chkAgreeWithLicense, Frame.chkPrivacyPolicy}) {
        EXPECT_EQ(box->geometry(), QRect(0, 0, 19, 19));
        EXPECT_FALSE(box->isChecked());
    }
    EXPECT_FALSE(Frame.cbSubscribeToNews->isChecked());

    EXPECT_EQ(Frame.lblLicenseAgreement->Layout()->Text(),
              "I agree with the terms and conditions of License Agreement");
    EXPECT_EQ(Frame.lblLicenseAgreement->Links(), (QList<TLink>{{41, 58, "LICENSE"}}));
    EXPECT_EQ(Frame.lblPrivacyPolicy->Layout()->Text(),
              "I give permission to store and process my personal data (Privacy Policy)");
    EXPECT_EQ(Frame.lblPrivacyPolicy->Links(), (QList<TLink>{{56, 72, "POLICY"}}));
    // The texts begin 6 to the right of their boxes and are not cut.
    for (const zk::TFormatLabel* label : {Frame.lblLicenseAgreement, Frame.lblPrivacyPolicy}) {
        EXPECT_EQ(label->x(), 19);
        EXPECT_EQ(label->TextOffsetX(), 6);
        EXPECT_LE(label->TextOffsetX() + label->Layout()->MeasureText().width(), label->width());
        // Its link is a Tab stop of its own.
        EXPECT_TRUE(label->focusPolicy() & Qt::TabFocus);
    }
}

// Each case clicks the link, then the plain text, then the empty space. The box must stay
// unchecked, become checked and be unchecked again, which shows that the last two clicks each
// toggle it once.
TEST_F(FrameAgreements, LinkOpensItsPageAndAClickBesideItTogglesTheBox) {
    struct TCase {
        const char* Name;
        zk::TFormatLabel* Label;
        QCheckBox* Box;
        QString Page;
    };
    const TCase cases[] = {
        {"licence", Frame.lblLicenseAgreement, Frame.chkAgreeWithLicense, AgreementPage},
        {"privacy", Frame.lblPrivacyPolicy, Frame.chkPrivacyPolicy, PolicyPage},
    };
    // Grows with the cases, since the browser stub keeps its list for the whole test: one page
    // after the first case, two after the second.
    QStringList opened;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLink link = c.Label->Links().value(0);
        // Aims at the middle of the link; for the licence the length is 58 - 41 = 17.
        QTest::mouseClick(c.Label, Qt::LeftButton, {},
                          PointAt(c.Label, link.StartPos, link.EndPos - link.StartPos));
        opened << c.Page;
        ASSERT_TRUE(Browser.WaitForOpened(opened.size()));
        EXPECT_EQ(Browser.Opened(), opened);
        EXPECT_FALSE(c.Box->isChecked());

        // Characters 2 to 6 lie before the link in both texts: "agree" in the first, "give " in
        // the second.
        QTest::mouseClick(c.Label, Qt::LeftButton, {}, PointAt(c.Label, 2, 5));
        EXPECT_TRUE(c.Box->isChecked());
        // Right of the text, still on the row.
        QTest::mouseClick(c.Label, Qt::LeftButton, {}, QPoint(c.Label->width() - 2, c.Label->height() / 2));
        EXPECT_FALSE(c.Box->isChecked());
    }
    EXPECT_EQ(Browser.Opened(), opened);
}

TEST_F(FrameAgreements, LinkTargetsMatchInAnyCase) {
    // Calls the label's handler directly, so a test can pass targets that no label contains.
    const auto raise = [this](const QString& AHRef) {
        Frame.lblLicenseAgreement->OnLinkClick()(Frame.lblLicenseAgreement, AHRef);
    };
    raise("license");
    ASSERT_TRUE(Browser.WaitForOpened(1));
    // Raised from the licence label and still expected to open the policy page: the target
    // decides, not the sender.
    raise("Policy");
    ASSERT_TRUE(Browser.WaitForOpened(2));
    // Any other target opens nothing: the next page opened is the third line.
    raise("news");
    raise("");
    raise("LICENSE");
    ASSERT_TRUE(Browser.WaitForOpened(3));
    EXPECT_EQ(Browser.Opened(), (QStringList{AgreementPage, PolicyPage, AgreementPage}));
    // The handler alone leaves the box as it was.
    EXPECT_FALSE(Frame.chkAgreeWithLicense->isChecked());
}

} // namespace
