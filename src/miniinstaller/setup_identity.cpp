#include "miniinstaller/setup_identity.h"

#include <QCoreApplication>

#include "zklib/logs.h"
#include "zklib/sysutils.h"

namespace mi {

QString SetupIdentityWarning(const QString& ASetupFile, const QString& AProductName,
                             const QString& AInstalledProductFile) {
    const QString product = zk::ReadFileProductName(ASetupFile);
    const zk::TFileVersion version = zk::ReadFileVersion(ASetupFile);
    if (product != AProductName) {
        zk::Log::w(QStringLiteral("Setup refused: its version block names the product \"%1\", not \"%2\"")
                       .arg(product.simplified().left(64), AProductName));
        //: %s: the product's name.
        return zk::SafeFormat(
            QCoreApplication::translate("TSetupIdentity", "The downloaded file is not the setup of %s."),
            {AProductName});
    }
    if (AInstalledProductFile.isEmpty())
        return {};
    const zk::TFileVersion installed = zk::ReadFileVersion(AInstalledProductFile);
    if (installed == zk::TFileVersion()) {
        zk::Log::w(QStringLiteral("The installed product %1 has no version: the setup's is not compared")
                       .arg(AInstalledProductFile));
        return {};
    }
    if (version >= installed)
        return {};
    zk::Log::w(QStringLiteral("Setup refused: its version %1 is lower than the installed product's %2")
                   .arg(zk::VersionToText(version), zk::VersionToText(installed)));
    //: %s: the product's name.
    return zk::SafeFormat(
        QCoreApplication::translate("TSetupIdentity", "The downloaded setup is not a newer version of %s."),
        {AProductName});
}

} // namespace mi
