#pragma once
// The installer's analytics tracker with its collection host on a local test server.

#include <utility>

#include <QString>

#include "miniinstaller/fmx/google_analytics.h"

namespace testsupport {

class TLocalTracker : public mi::TMIGoogleAnalyticTracker {
public:
    explicit TLocalTracker(QString AHost) : FHost(std::move(AHost)) {}

protected:
    void LoadSettings() override {
        TMIGoogleAnalyticTracker::LoadSettings();
        FCollectionHost = FHost;
    }

private:
    QString FHost;
};

} // namespace testsupport
