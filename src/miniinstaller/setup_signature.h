#pragma once
// The downloaded setup program runs elevated, so it runs only when it carries the code signature of the
// build's setup publisher (TESSALY_SETUP_PUBLISHER; empty turns the check off, which only the demo build
// may do). TVerifiedSetup checks the file and holds it open, denying other writers, from the check until
// the caller releases it after the program has started: what runs is what was checked.
//
// TVerifiedSetup is made on the window thread: the check runs on a worker (revocation may be asked on
// the network) while the window keeps processing its events. The publisher functions are thread-safe.

#include <functional>
#include <string>

#include <QString>

#include "platform/platform.h"

namespace mi {

class TVerifiedSetup {
public:
    // Opens and checks AFileName against the setup publisher. A refused file is released at once, so
    // the caller can delete it.
    explicit TVerifiedSetup(const QString& AFileName);
    TVerifiedSetup(const TVerifiedSetup&) = delete;
    TVerifiedSetup& operator=(const TVerifiedSetup&) = delete;

    bool Accepted() const { return FWarning.isEmpty(); }
    // For the user when refused: that the program was deleted without running, and why.
    const QString& Warning() const { return FWarning; }
    // Lets the file go; call before deleting it.
    void Release() { FPinned.Close(); }

private:
    platform::TFile FPinned;
    QString FWarning;
};

// The publisher whose signature a setup program must carry; from the build setting. Tests change it.
std::string SetupPublisher();
void SetSetupPublisher(const std::string& APublisher);

// Tests: a check that runs in place of the system's, on the check's own thread (empty: the system's).
using TSignatureCheckFunction =
    std::function<bool(const std::string& APath, const std::string& APublisher, std::string* AReason)>;
void SetSignatureCheckForTesting(TSignatureCheckFunction ACheck);

} // namespace mi
