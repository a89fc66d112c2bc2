/*
 * Supplies the analytics tracker with the product's settings, a client identifier and facts about
 * the displays. InitializeGoogleAnalytics registers the tracker class, and LoadSettings fills its
 * fields from the environment. The display methods first check the thread and fall back to empty
 * answers elsewhere.
 */
#include "miniinstaller/fmx/google_analytics.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "miniinstaller/common.h"
#include "platform/platform.h"
#include "zklib/environment.h"

namespace mi {

namespace {

// Widgets and screens belong to the window thread.
bool OnWindowThread() {
    // The cast fails for a missing or non-widget application, and the short circuit then keeps
    // thread() from being called on null.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The application's main window: its QMainWindow, else its first top-level window (balloons, pop-ups
// and dialogs are not windows of that kind).
QWidget* MainWindow() {
    // A QMainWindow wins wherever it stands in the list; the first plain window is only remembered
    // meanwhile. The wizard form, a plain QWidget, is found by this second road.
    QWidget* candidate = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QMainWindow"))
            return widget;
        if (!candidate && widget->windowType() == Qt::Window)
            candidate = widget;
    }
    return candidate;
}

void SendExceptionToTracker(const QString& AClassName) {
    // Looks the tracker up at each call, so no pointer outlives a reset.
    zk::AnalyticsTracker()->SendException(AClassName);
}

} // namespace

void TMIGoogleAnalyticTracker::SetClientID(const QString& AClientID) {
    FClientID = AClientID;
}

QString TMIGoogleAnalyticTracker::MachineClientID(const QString& AMachineId, const QString& AProductCode) {
    return QString::fromLatin1(
        QCryptographicHash::hash((AMachineId + AProductCode).toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString TMIGoogleAnalyticTracker::MachineClientID() {
    return MachineClientID(QString::fromStdString(platform::MachineId()), zk::AppEnvironment().ProductCode());
}

void TMIGoogleAnalyticTracker::LoadSettings() {
    TGoogleAnalyticTracker::LoadSettings();
    const zk::TAppEnvironment& environment = zk::AppEnvironment();
    FMeasurementID = environment.GoogleAnalyticsMeasurementID();
    FApiSecret = environment.GoogleAnalyticsApiSecret();
    FAppID = environment.ProductCode();
    FAppName = environment.ProductName();
    // Wipes any identifier set earlier, so SetClientID has to come after the settings are loaded.
    FClientID.clear();
}

QSize TMIGoogleAnalyticTracker::PrimaryDisplaySize() const {
    if (!OnWindowThread())
        return {0, 0};
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().size() : QSize(0, 0);
}

int TMIGoogleAnalyticTracker::DisplayCount() const {
    return OnWindowThread() ? static_cast<int>(QGuiApplication::screens().size()) : 0;
}

std::optional<QSize> TMIGoogleAnalyticTracker::MainWindowDisplaySize() const {
    if (!OnWindowThread())
        return std::nullopt;
    const QWidget* window = MainWindow();
    if (!window)
        return std::nullopt;
    const QScreen* screen = window->screen();
    // A window without a screen gives 0 by 0, which stays distinct from nullopt for no window.
    return screen ? screen->geometry().size() : QSize(0, 0);
}

void InitializeGoogleAnalytics() {
    zk::ResetAnalyticsTracker();
    zk::SetAnalyticsTrackerClass<TMIGoogleAnalyticTracker>();
    SetSendExceptionProc(&SendExceptionToTracker);
}

} // namespace mi
