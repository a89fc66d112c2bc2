/*
 * Turns the program's argument list into a plain value and builds the caption from its mode. A
 * list that does not ask for an update leaves early with the defaults.
 */
#include "miniinstaller/command_line.h"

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

QString TInstallerCommandLine::Title(const QString& AProductDisplayName) const {
    return UpdateMode ? QStringLiteral("Update - ") + AProductDisplayName
                      : AProductDisplayName + QStringLiteral(" Installation");
}

} // namespace mi
