/*
 * Checks the product's own settings against the framework: the constants its environment class
 * answers, and the wizard window built from them. The fixture registers app::TMIEnvironment afresh
 * for each test and clears the registration afterwards, so neither test depends on the other. The
 * window test creates a real form, starts the promotion cycle and identifies each picture shown by
 * comparing it with the picture resources.
 */
#include "app/main.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>

#include "miniinstaller/fmx/install_support.h"
#include "zklib/analytics_google.h"
#include "zklib/environment.h"

namespace {

class MainEnvironmentTest : public ::testing::Test {
protected:
    // The reset comes before the registration, so an environment left over from earlier code in
    // the same process cannot answer instead.
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<app::TMIEnvironment>();
    }
    void TearDown() override { zk::ResetAppEnvironmentForTesting(); }
};

TEST_F(MainEnvironmentTest, AnswersEveryProductConstant) {
    const zk::TAppEnvironment& environment = zk::AppEnvironment();
    // Stops the test here, since the checks below mean nothing if another environment class
    // answers.
    ASSERT_NE(dynamic_cast<const app::TMIEnvironment*>(&environment), nullptr);

    const QString url = environment.ProductUrl();
    // The address must end without a slash, because the expected policy addresses below append
    // "/privacy-policy/" and "/license-policy/" to it.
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
        // Adds the constant's name to a failure message, which would otherwise show only the two
        // values.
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

// The product's window: its name, executable and five pictures on the framework's window.
TEST_F(MainEnvironmentTest, WindowIsTheTessalyWizardWithFivePictures) {
    auto form = mi::TfmBaseMainForm::Create<app::TfmMain>(QStringList{"tessaly-mini-installer"},
                                                          mi::TFormTimings{1, 3600000, 5000, 10000});
    EXPECT_EQ(form->ProductDisplayName(), "Tessaly");
    EXPECT_EQ(form->ProductExeName(), "Tessaly.exe");
    EXPECT_EQ(form->windowTitle(), "Tessaly Installation");
    EXPECT_EQ(form->lbHeader->text(), "Tessaly Setup Wizard");
    EXPECT_EQ(form->btUpdateUpdateBottom->text(), "Install (Tessaly will be closed)");
    EXPECT_EQ(form->lUpdateMainLabel->text(), "Tessaly  is available for download");
    EXPECT_EQ(form->size(), QSize(640, 468));

    form->StartPromotionCycle();
    // qWaitFor keeps the event loop running, so the form can switch pages while the test waits,
    // for 10 seconds at most.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pcTop->currentWidget() == form->tsPromo; }, 10000));
    // Six steps for five pictures, so the last one proves that the rotation starts again at 1.
    QList<int> shown;
    for (int i = 0; i < 6; ++i) {
        const QImage picture = form->PromoImage->pixmap().toImage();
        int index = 0;
        // Tries two numbers beyond the expected five, so an extra picture would show up as 6 or 7.
        // An index of 0 means that no resource matched.
        for (int k = 1; k <= 7 && !index; ++k)
            if (picture == mi::LoadPictureResource(QStringLiteral("PROMO_%1").arg(k)).toImage())
                index = k;
        shown << index;
        form->ShowNextPromotion();
    }
    EXPECT_EQ(shown, (QList<int>{1, 2, 3, 4, 5, 1}));
    EXPECT_EQ(form->PromotionRotation()->PromotionCount(), 5);
    // The form is destroyed before the tracker is reset, not after it.
    form.reset();
    zk::ResetAnalyticsTracker();
}

} // namespace
