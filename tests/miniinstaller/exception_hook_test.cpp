// The exception hook: errors escaping the window thread's event handlers reach the handler, which reports
// their class names as crashes to a real local collection server; the window goes on working.
#include "miniinstaller/fmx/exception_hook.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/http_server.h"
#include "support/wait.h"
#include "zklib/analytics_google.h"
#include "zklib/classes.h"

namespace download::errors {
// A namespaced error: reports carry the bare class name.
class EDownloadFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
} // namespace download::errors

namespace {

using download::errors::EDownloadFailed;
using mi::TMIApplication;

struct TReport {
    QObject* Sender;
    QString ClassName;
};

// A window with a button whose handler fails on its odd clicks.
struct TWindow {
    QWidget Form;
    QPushButton* btDownload = new QPushButton(QStringLiteral("Download"), &Form);
    int Clicks = 0;
    TWindow() {
        QObject::connect(btDownload, &QPushButton::clicked, [this] {
            if (++Clicks % 2 == 1)
                throw EDownloadFailed("secret detail of the failure");
        });
        Form.show();
    }
};

bool NoDialogShown() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
            return false;
    return QApplication::activeModalWidget() == nullptr;
}

class ExceptionHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TMIApplication::Instance(), nullptr);
        TMIApplication::Instance()->SetOnException([this](QObject* ASender, const std::exception& E) {
            Reports.push_back({ASender, zk::ClassNameOf(E)});
        });
    }
    void TearDown() override { TMIApplication::Instance()->SetOnException({}); }

    std::vector<TReport> Reports;
};

TEST_F(ExceptionHookTest, ErrorInButtonHandlerReachesTheHandlerAndTheWindowGoesOn) {
    TWindow window;
    QTest::mouseClick(window.btDownload, Qt::LeftButton);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_EQ(Reports[0].ClassName, "EDownloadFailed");
    EXPECT_EQ(Reports[0].Sender, window.btDownload);
    EXPECT_TRUE(NoDialogShown());

    // The button still works: a good click runs its handler, the next bad one is reported again.
    QTest::mouseClick(window.btDownload, Qt::LeftButton);
    QTest::mouseClick(window.btDownload, Qt::LeftButton);
    EXPECT_EQ(window.Clicks, 3);
    EXPECT_EQ(Reports.size(), 2u);
    EXPECT_FALSE(window.btDownload->isDown());
    EXPECT_TRUE(NoDialogShown());
}

TEST_F(ExceptionHookTest, ErrorsInTimersAndQueuedCallsAreReportedAndTheLoopKeepsRunning) {
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks <= 2)
            throw zk::EConvertError(QStringLiteral("bad"));
    });
    timer.start(1);
    QMetaObject::invokeMethod(
        &timer, [] { throw 42; }, Qt::QueuedConnection);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 5000));
    timer.stop();

    QStringList names;
    for (const TReport& report : Reports)
        names << report.ClassName;
    names.sort();
    // A foreign (non-std) error stands in as EExternalException.
    EXPECT_EQ(names, (QStringList{"EConvertError", "EConvertError", "EExternalException"}));
    EXPECT_TRUE(NoDialogShown());
}

// Before a handler is installed, errors take Qt's default road: they leave the event delivery.
TEST_F(ExceptionHookTest, WithoutHandlerTheErrorIsNotCaught) {
    TMIApplication::Instance()->SetOnException({});
    struct TFailing : QObject {
        bool event(QEvent*) override { throw EDownloadFailed("x"); }
    } failing;
    QEvent event(QEvent::User);
    EXPECT_THROW(QCoreApplication::sendEvent(&failing, &event), EDownloadFailed);
    EXPECT_TRUE(Reports.empty());
}

// The installed handler: one crash report per error, with the class name as its message.
class TCrashTracker : public zk::TGoogleAnalyticTracker {
public:
    static QString Host;

protected:
    void LoadSettings() override {
        TGoogleAnalyticTracker::LoadSettings();
        FMeasurementID = QStringLiteral("G-TEST");
        FApiSecret = QStringLiteral("secret");
        FAppID = QStringLiteral("tessaly");
        FCollectionHost = Host;
    }
};
QString TCrashTracker::Host;

using testsupport::WaitUntil;

TEST(ExceptionHandlerTest, SendsOneCrashReportWithTheClassName) {
    testsupport::THttpServer server;
    server.Reply("/mp/collect", 204, "").Reply("/g/collect", 204, "");
    TCrashTracker::Host = QString::fromStdString(server.Url(""));
    zk::SetAnalyticsTrackerClass<TCrashTracker>();
    zk::ResetAnalyticsTracker();
    // Open the session, so that events are posted to the server.
    zk::AnalyticsTracker()->SendEvent(QStringLiteral("StartApp"), QStringLiteral("test"));

    ASSERT_TRUE(mi::TExceptionHandler::Install());
    TWindow window;
    QTest::mouseClick(window.btDownload, Qt::LeftButton);
    QTest::mouseClick(window.btDownload, Qt::LeftButton);
    EXPECT_EQ(window.Clicks, 2);
    EXPECT_TRUE(NoDialogShown());
    // A last event marks the end of the queue.
    zk::AnalyticsTracker()->SendEvent(QStringLiteral("Close"), QStringLiteral("end"));

    auto bodiesWith = [&](const std::string& AText) {
        std::vector<std::string> result;
        for (const auto& request : server.Requests())
            if (request.Body.find(AText) != std::string::npos)
                result.push_back(request.Body);
        return result;
    };
    ASSERT_TRUE(WaitUntil([&] { return !bodiesWith(R"("name":"close")").empty(); }));
    const std::vector<std::string> crashes = bodiesWith(R"("name":"exception")");
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_NE(crashes[0].find(R"("message":"EDownloadFailed","is_fatal":"true")"), std::string::npos)
        << crashes[0];
    EXPECT_EQ(crashes[0].find("secret detail"), std::string::npos);

    TMIApplication::Instance()->SetOnException({});
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass(nullptr);
}

} // namespace

// Qt Widgets and Gui are built without exception support, so an error unwinding through their frames
// skips their cleanups: each escaped error from a mouse handler leaks the event copies of
// QApplication::notify and a QPointer guard (a few hundred bytes). That is the known cost of the hook,
// not a fault of the code under test; the leak checker of sanitizer builds is told so here.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:QMouseEvent::QMouseEvent\n"
           "leak:QMutableEventPoint::detach\n"
           "leak:QEventPoint::QEventPoint\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
}

// Qt's libraries keep no frame pointers: full unwinding, so that the patterns above can match.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

// This program needs the installer's application class, which stands in for the test support's main.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TMIApplication app(argc, argv);
    zk::InstallMainThreadDispatcher();
    return RUN_ALL_TESTS();
}
