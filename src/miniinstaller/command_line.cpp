#include "miniinstaller/command_line.h"

#include <QCoreApplication>

namespace mi {

TInstallerCommandLine TInstallerCommandLine::Parse(const QStringList& AArguments) {
    TInstallerCommandLine result;
    // Five entries give 4; an empty list gives -1 and returns before an argument is indexed.
    const qsizetype paramCount = AArguments.size() - 1;
    if (paramCount < 4 || !AArguments[1].startsWith(QStringLiteral("/update"), Qt::CaseInsensitive))
        return result;

    result.UpdateMode = true;

    const QString marker = QStringLiteral("&mini_installer=1");
    result.DownloadLink = AArguments[2];
    if (!result.DownloadLink.contains(marker, Qt::CaseSensitive))
        result.DownloadLink += marker;

    const QString version = AArguments[3];
    // "1.2" becomes "v1.2"; an empty text or "Unknown" leaves VersionText empty.
    if (!version.isEmpty() && version.compare(QStringLiteral("unknown"), Qt::CaseInsensitive) != 0)
        result.VersionText = QStringLiteral("v") + version;

    bool ok = false;
    const qlonglong handle = AArguments[4].toLongLong(&ok, 10);
    result.WindowHandle = ok ? handle : 0;
    return result;
}

QString TInstallerCommandLine::Title(const QString& AProductDisplayName, bool ATranslated) const {
    //: The window's title in update mode; %1: the product's name.
    const char* updateTitle = QT_TRANSLATE_NOOP("TInstallerCommandLine", "Update - %1");
    //: The window's title; %1: the product's name.
    const char* installTitle = QT_TRANSLATE_NOOP("TInstallerCommandLine", "%1 Installation");
    const char* title = UpdateMode ? updateTitle : installTitle;
    return (ATranslated ? QCoreApplication::translate("TInstallerCommandLine", title)
                        : QString::fromLatin1(title))
        .arg(AProductDisplayName);
}

} // namespace mi
