#include "miniinstaller/setup_signature.h"

#include <mutex>

#include <QCoreApplication>

#include "build_settings.h"

namespace mi {

namespace {

std::mutex GPublisherLock;
std::string GPublisher = TESSALY_SETUP_PUBLISHER;

} // namespace

std::string SetupPublisher() {
    const std::lock_guard lock(GPublisherLock);
    return GPublisher;
}

void SetSetupPublisher(const std::string& APublisher) {
    const std::lock_guard lock(GPublisherLock);
    GPublisher = APublisher;
}

TVerifiedSetup::TVerifiedSetup(const QString& AFileName) {
    const std::string path = AFileName.toStdString();
    std::string reason;
    FPinned = platform::OpenFileDenyWrite(path, &reason);
    if (FPinned.IsOpen() && platform::VerifySetupSignature(path, SetupPublisher(), &reason))
        return;
    FPinned.Close();
    FWarning =
        QCoreApplication::translate("TVerifiedSetup", "The downloaded setup program did not pass the "
                                                      "signature check and was deleted without being run.") +
        QStringLiteral("\r\n") + QString::fromStdString(reason);
}

} // namespace mi
