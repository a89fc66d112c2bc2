#pragma once
// MI.FMX.GoogleAnalytics: the installer's analytics tracker. Its settings come from the product
// environment (zk::AppEnvironment(), which raises when no environment class is registered); the window
// gives it the client identifier before its first event. The display facts are Qt's screens and the
// application's main window, read on the window thread only: called on another thread (or without a
// QApplication) they report no display and no main window.

#include <optional>

#include <QSize>
#include <QString>

#include "zklib/analytics_google.h"

namespace mi {

class TMIGoogleAnalyticTracker : public zk::TGoogleAnalyticTracker {
public:
    using TGoogleAnalyticTracker::TGoogleAnalyticTracker;

    // Replaces the client identifier. Window thread, before the first event.
    void SetClientID(const QString& AClientID);

    // The stable identifier of this computer for this product: the SHA-256 digest, in lower-case hex, of
    // the UTF-8 machine identifier followed by the product code.
    static QString MachineClientID(const QString& AMachineId, const QString& AProductCode);
    // The same for platform::MachineId() and the environment's ProductCode.
    static QString MachineClientID();

protected:
    void LoadSettings() override;
    QSize PrimaryDisplaySize() const override;
    int DisplayCount() const override;
    std::optional<QSize> MainWindowDisplaySize() const override;
};

// Unit initialisation, at start-up on the window thread: frees any tracker (zk::ResetAnalyticsTracker),
// registers TMIGoogleAnalyticTracker as the class that zk::AnalyticsTracker() makes, and points the
// workers' exception reports (mi::SetSendExceptionProc) at the tracker's SendException.
void InitializeGoogleAnalytics();

} // namespace mi
