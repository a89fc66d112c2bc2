#include "app/startup.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMessageBox>

#include "platform/platform.h"
#include "support/dialog_answerer.h"

namespace {

using QB = QMessageBox;

// The Windows program finds itself not elevated (a compatibility layer in the user's environment):
// the warning is all there is. The platform layer's answers stand in for Windows' own.
TEST(Startup, WhereTheRoadNeedsElevationAProgramWithoutItOnlyWarns) {
    platform::SetRoadNeedsElevation(true);
    {
        platform::SetTreatAsElevated(false);
        testsupport::TDialogAnswerer answers({QB::Ok});
        EXPECT_TRUE(app::RefusedWithoutElevation());
        EXPECT_EQ(answers.Texts,
                  QStringList{"Tessaly Installation needs administrator rights. Start it again "
                              "and allow it to make changes."});
        EXPECT_EQ(answers.Icons, QList<QMessageBox::Icon>{QMessageBox::Warning});
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Tessaly Installation");
    }
    {
        platform::SetTreatAsElevated(true);
        testsupport::TDialogAnswerer none;
        EXPECT_FALSE(app::RefusedWithoutElevation());
    }
    // Here (Linux) the road runs with any rights.
    platform::SetRoadNeedsElevation(std::nullopt);
    platform::SetTreatAsElevated(false);
    testsupport::TDialogAnswerer none;
    EXPECT_FALSE(app::RefusedWithoutElevation());
    platform::SetTreatAsElevated(std::nullopt);
}

} // namespace
