/*
 * Pins the downloaded file open, then checks its signature on a worker thread while the
 * constructor keeps dispatching Qt events until that thread ends. Success returns early with the
 * file still open and no warning; the other outcomes meet at the end, where the file is closed and
 * the warning is set. The publisher and the test check are process-wide, share one mutex and are
 * copied before the worker starts, so changing them does not affect a check under way.
 */
#include "miniinstaller/setup_signature.h"

#include <exception>
#include <mutex>

#include <QCoreApplication>

#include "build_settings.h"
#include "zklib/classes.h"

namespace mi {

namespace {

std::mutex GPublisherLock;
std::string GPublisher = TESSALY_SETUP_PUBLISHER;
TSignatureCheckFunction GCheckForTesting;

// The check may ask certificate authorities on the network whether a certificate was revoked, which can
// take seconds: it runs on a thread of its own while the window keeps working.
class TSignatureCheck : public zk::TThread {
public:
    TSignatureCheck(std::string APath, std::string APublisher, TSignatureCheckFunction ACheck)
        : FPath(std::move(APath)), FPublisher(std::move(APublisher)), FCheck(std::move(ACheck)) {}
    // Joined here rather than in the base destructor: Execute uses this class's members, which are
    // gone by the time the base destructor runs.
    ~TSignatureCheck() override { TerminateAndWaitFor(); }

    // Read after the thread has ended.
    bool Accepted = false;
    std::string Reason;

protected:
    void Execute() override {
        Accepted = FCheck ? FCheck(FPath, FPublisher, &Reason)
                          : platform::VerifySetupSignature(FPath, FPublisher, &Reason);
    }

private:
    const std::string FPath;
    const std::string FPublisher;
    const TSignatureCheckFunction FCheck;
};

} // namespace

std::string SetupPublisher() {
    const std::lock_guard lock(GPublisherLock);
    return GPublisher;
}

void SetSetupPublisher(const std::string& APublisher) {
    const std::lock_guard lock(GPublisherLock);
    GPublisher = APublisher;
}

void SetSignatureCheckForTesting(TSignatureCheckFunction ACheck) {
    const std::lock_guard lock(GPublisherLock);
    GCheckForTesting = std::move(ACheck);
}

TVerifiedSetup::TVerifiedSetup(const QString& AFileName) {
    const std::string path = AFileName.toStdString();
    std::string reason;
    FPinned = platform::OpenFileDenyWrite(path, &reason);
    if (FPinned.IsOpen()) {
        try {
            TSignatureCheckFunction checkForTesting;
            {
                // The inner scope must end before SetupPublisher is called: it locks the same
                // mutex, which is not recursive.
                const std::lock_guard lock(GPublisherLock);
                checkForTesting = GCheckForTesting;
            }
            TSignatureCheck check(path, SetupPublisher(), std::move(checkForTesting));
            check.Start();
            // The thread's end wakes this loop.
            while (check.IsWorking())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (check.Accepted)
                return;
            reason = check.Reason;
        } catch (const std::exception& E) {
            reason = E.what();
        }
    }
    // Also reached when opening failed; closing a file that is not open does nothing.
    FPinned.Close();
    FWarning =
        QCoreApplication::translate("TVerifiedSetup", "The downloaded setup program did not pass the "
                                                      "signature check and was deleted without being run.") +
        QStringLiteral("\r\n") + QString::fromStdString(reason);
}

} // namespace mi
