/*
 * Runs a downloaded setup program on a worker thread, owns the private folder it can run from,
 * judges server replies and links, and finds and starts the product that was installed.
 * TInstallThread reports through one error text, empty after a success, and a TSetupFolder must
 * outlive the thread that runs its file. The functions about the installed product build on
 * InstalledAppPath, which reads the uninstall keys, so they find nothing before a setup has
 * written them. The link rule, the host list and the exit code filter are the state shared by the
 * whole process; the first is atomic and the other two each have a mutex.
 */
#include "miniinstaller/install_support.h"

#include <algorithm>
#include <mutex>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QStringDecoder>

#include "build_settings.h"
#include "platform/platform.h"
#include "zklib/sysutils.h"

namespace mi {

namespace {

std::atomic<bool> GPlainHttpLinksAllowed{TESSALY_ALLOW_HTTP_LINKS != 0};

std::mutex GDownloadHostsLock;
// Empty entries are dropped, so "a;;b" gives two hosts. Entries are not trimmed: a blank beside a
// semicolon becomes part of the host, which then matches no link.
QStringList GDownloadHosts =
    QString::fromUtf8(TESSALY_DOWNLOAD_HOSTS).split(QLatin1Char(';'), Qt::SkipEmptyParts);

std::mutex GSetupExitCodeFilterLock;
TSetupExitCodeFilter GSetupExitCodeFilter;

// The filter is called with the lock held, so it must not set a filter itself: the mutex is not
// recursive. Without a filter the code passes through unchanged.
uint32_t FilteredSetupExitCode(uint32_t AOwn) {
    std::lock_guard lock(GSetupExitCodeFilterLock);
    return GSetupExitCodeFilter ? GSetupExitCodeFilter(AOwn) : AOwn;
}

// A server's error line is short; a hostile download may be gigabytes without a line break.
constexpr qint64 ServerErrorReadLimit = 64 * 1024;

// The order matters: InstalledAppPath stops at the first key that exists. %s takes the application
// ID, and "_is1" is the ending that Inno Setup gives its uninstall keys.
const char* const UninstallKeys[] = {
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s_is1",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s_is1",
};

QString DecodeFileText(const QByteArray& AData) {
    const auto bom = QStringConverter::encodingForData(AData);
    if (bom) {
        // ConvertInitialBom makes the decoder keep the mark as a character, so it is removed by
        // hand below. The bytes EF BB BF 65 decode to U+FEFF and "e", and "e" is returned. A mark
        // left in place would stand before "error" and spoil the comparison in
        // ReadServerErrorFromFile.
        QStringDecoder decoder(*bom, QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder(AData);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    return QString::fromStdString(platform::AnsiToUtf8(std::string_view(AData.constData(), AData.size())));
}

} // namespace

bool IsSetupSuccessExitCode(uint32_t AExitCode) {
    return AExitCode == SetupInstalledExitCode || AExitCode == SetupRestartNeededExitCode;
}

// The code is widened to 64 bits so that large ones stay positive: 0xC0000005 is passed on as
// 3221225477. Code 8 gets a second line with the advice to restart.
QString SetupFailureMessage(uint32_t AExitCode) {
    //: %d: the setup program's exit code (a number).
    QString message =
        zk::SafeFormat(QCoreApplication::translate("TInstallThread", "The installation did not "
                                                                     "complete (setup exit code %d)."),
                       {static_cast<int64_t>(AExitCode)});
    if (AExitCode == SetupRestartFirstExitCode)
        message += QStringLiteral("\r\n") +
                   QCoreApplication::translate("TInstallThread", "Restart the computer, then try again.");
    return message;
}

void SetSetupExitCodeFilterForTesting(TSetupExitCodeFilter AFilter) {
    std::lock_guard lock(GSetupExitCodeFilterLock);
    GSetupExitCodeFilter = std::move(AFilter);
}

TInstallThread::TInstallThread(const QString& AFileName, const QString& AParams,
                               const QString& AWorkingFolder)
    : FFileName(AFileName), FParams(AParams), FWorkingFolder(AWorkingFolder) {}

// The thread must have ended before this body returns: Execute uses the file name, the folder and
// the error text, and these members are destroyed before the base class destructor runs.
TInstallThread::~TInstallThread() {
    TerminateAndWaitFor();
}

void TInstallThread::Execute() {
    // The target is chosen once, when the thread begins, so the caller's string must be set by
    // then and must live until the thread has ended. It is cleared first, so an old text cannot
    // pass for a new failure.
    QString& error = ExternalErrorStr ? *ExternalErrorStr : FPrivateError;
    error.clear();
    try {
        // The name is quoted because its path may hold blanks. Both values go into one arg call,
        // which replaces in a single pass; with two chained calls a "%2" inside the file name
        // would be replaced too.
        QString commandLine = QStringLiteral("\"%1\" %2").arg(FFileName, QLatin1String(SetupSilentSwitch));
        if (!FParams.isEmpty())
            commandLine += QLatin1Char(' ') + FParams;
        std::string failure;
        uint32_t exitCode = 0;
        // When MakeExecutable fails, nothing is run and the failure text stays empty; the block
        // below then asks the system for its last error. Returning from there leaves ExitCode()
        // empty, which tells "did not run" from "ran and failed".
        const bool ran = platform::MakeExecutable(FFileName.toStdString()) &&
                         (FWorkingFolder.isEmpty()
                              ? platform::RunAndWait(commandLine.toStdString(), &exitCode, &failure)
                              : platform::RunAndWaitIn(commandLine.toStdString(),
                                                       FWorkingFolder.toStdString(), &exitCode, &failure));
        if (!ran) {
            if (failure.empty())
                failure = platform::SystemErrorMessage(platform::LastErrorCode());
            error = QString::fromStdString(failure);
            return;
        }
        // The filtered code is both stored and judged, so ExitCode() and the error text always
        // agree.
        exitCode = FilteredSetupExitCode(exitCode);
        FExitCode = exitCode;
        if (!IsSetupSuccessExitCode(exitCode))
            error = SetupFailureMessage(exitCode);
    } catch (const std::exception& E) {
        error = zk::ExceptionMessage(E);
    }
}

// A failure does not raise here: it leaves both names empty and a text in FError, so callers must
// test Path() before using the folder.
TSetupFolder::TSetupFolder() {
    std::string failure;
    FPath = QString::fromStdString(platform::CreatePrivateFolder(&failure));
    if (FPath.isEmpty()) {
        FError = QString::fromStdString(failure);
        if (FError.isEmpty())
            FError = QString::fromStdString(platform::SystemErrorMessage(platform::LastErrorCode()));
        return;
    }
    FSetupFileName = FPath + QChar(platform::PathDelimiter()) + QStringLiteral("tessaly-setup.exe");
}

// Calling it again does nothing, so the destructor may follow an explicit call. The names are
// cleared even when the deletion failed: this object does not try again, and what is left is for
// RemoveStaleSetupFolders.
void TSetupFolder::Remove() {
    if (FPath.isEmpty())
        return;
    if (!platform::DeletePrivateFolder(FPath.toStdString()))
        zk::Log::w(QStringLiteral("The setup folder %1 could not be deleted completely; the next start "
                                  "removes it")
                       .arg(FPath));
    FPath.clear();
    FSetupFileName.clear();
}

void RemoveStaleSetupFolders() {
    if (const int removed = platform::RemoveStalePrivateFolders())
        zk::Log::i(QStringLiteral("Removed %1 setup folder(s) left by an earlier run").arg(removed));
}

void ReadServerErrorFromFile(const QString& AFileName, QString& AError) {
    try {
        QFile file(zk::ToLongPath(AFileName));
        if (!file.open(QIODevice::ReadOnly))
            return;
        // A first line longer than the limit is judged by the part that was read.
        const QString text = DecodeFileText(file.read(ServerErrorReadLimit));
        qsizetype end = text.indexOf(QLatin1Char('\n'));
        const qsizetype cr = text.indexOf(QLatin1Char('\r'));
        // The line ends at whichever break comes first. For "error|No such key\r\nmore" the line
        // feed is at 18 and the carriage return at 17, so end is 17 and the message carries no
        // stray return.
        if (cr >= 0 && (end < 0 || cr < end))
            end = cr;
        const QString firstLine = end < 0 ? text : text.left(end);
        if (!firstLine.contains(QStringLiteral("error|")))
            return;
        const QStringList fields = firstLine.split(QLatin1Char('|'));
        // A blank message would read as no error at all, and the file that is not a program would run.
        // Blanks are the codes up to 32 only: a no-break space before the marker makes no error line.
        if (fields.size() >= 2 && zk::TrimBlank(fields[0]).toLower() == QStringLiteral("error") &&
            !zk::TrimBlank(fields[1]).isEmpty())
            AError = fields[1];
    } catch (...) {
        // A file that cannot be read leaves the error as it was.
    }
}

// Unlike the file check above, the first field must match exactly, with no trimming and no change
// of case. "success|x" has only two fields, so it falls through and the whole reply becomes the
// message. The link is passed on unchecked and may be empty; the caller has to apply
// IsAcceptedDownloadLink or IsAcceptedUpdateLink.
TDownloadLinkReply ParseDownloadLinkReply(const QString& AReply) {
    TDownloadLinkReply result;
    const QStringList fields = AReply.split(QLatin1Char('|'));
    if (fields.size() >= 3 && fields[0] == QStringLiteral("success")) {
        result.Success = true;
        result.Link = fields[2];
        return result;
    }
    if (fields.size() >= 2 && fields[0] == QStringLiteral("error"))
        result.Message = fields[1];
    // An empty message would close the window without a word; the reply itself says more.
    if (zk::TrimBlank(result.Message).isEmpty())
        result.Message = zk::TrimBlank(AReply).isEmpty() ? EmptyReplyMessage() : AReply;
    return result;
}

QString EmptyReplyMessage() {
    return QCoreApplication::translate("TDownloadLinkReply",
                                       "Unable to get the download link: the server sent an empty reply.");
}

// Only the beginning of the text is tested; the host and the rest of the address are not looked
// at.
bool IsAcceptedDownloadLink(const QString& ALink) {
    if (ALink.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return true;
    return PlainHttpLinksAllowed() && ALink.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive);
}

void SetPlainHttpLinksAllowed(bool AValue) {
    GPlainHttpLinksAllowed.store(AValue);
}

bool PlainHttpLinksAllowed() {
    return GPlainHttpLinksAllowed.load();
}

QString RefusedLinkMessage() {
    return QCoreApplication::translate("TDownloadLinkReply",
                                       "The download link is not a secure (https) address.");
}

bool IsAcceptedUpdateLink(const QString& ALink) {
    if (!IsAcceptedDownloadLink(ALink))
        return false;
    const QUrl url(ALink, QUrl::StrictMode);
    // Text before an "@" in the address can look like a host while the real host follows it, so a
    // link with user information is refused.
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    // The fully encoded form is ASCII, so an international host name must be listed in its "xn--"
    // form to match.
    const QString host = url.host(QUrl::FullyEncoded);
    if (host.isEmpty())
        return false;
    // Works on a copy, so the lock is not held during the comparison. Whole names are compared: a
    // subdomain of a listed host does not match, and an empty list refuses every link.
    const QStringList hosts = DownloadHosts();
    return std::any_of(hosts.begin(), hosts.end(), [&host](const QString& AHost) {
        return AHost.compare(host, Qt::CaseInsensitive) == 0;
    });
}

void SetDownloadHosts(const QStringList& AHosts) {
    const std::lock_guard lock(GDownloadHostsLock);
    GDownloadHosts = AHosts;
}

QStringList DownloadHosts() {
    const std::lock_guard lock(GDownloadHostsLock);
    return GDownloadHosts;
}

QString InstalledAppPath(const QString& AInnoSetupAppID) {
    for (const char* keyTemplate : UninstallKeys) {
        const std::string key =
            zk::SafeFormat(QString::fromLatin1(keyTemplate), {AInnoSetupAppID}).toStdString();
        if (!platform::MachineKeyExists(key))
            continue;
        const auto path = platform::ReadMachineText(key, "Inno Setup: App Path");
        // The first key found decides, even without a path value: the result is then empty and the
        // second key is not tried.
        return path ? QString::fromStdString(*path) : QString();
    }
    return {};
}

QString InstalledProductFile(const QString& AInnoSetupAppID, const QString& AExeName) {
    const QString folder = InstalledAppPath(AInnoSetupAppID);
    if (folder.isEmpty())
        return {};
    const QString path = folder + QChar(platform::PathDelimiter()) + AExeName;
    return zk::FileExistsLong(path) ? path : QString();
}

platform::TUserStart StartInstalledProduct(const QString& AInnoSetupAppID, const QString& AExeName) {
    const QString path = InstalledProductFile(AInnoSetupAppID, AExeName);
    // Failed also covers this case, where no start was attempted; only the log tells the two
    // apart.
    if (path.isEmpty()) {
        zk::Log::w(QStringLiteral("The product was not started: the installation names no product file"));
        return platform::TUserStart::Failed;
    }
    std::string failure;
    const platform::TUserStart started = platform::StartAsDesktopUser(path.toStdString(), &failure);
    if (started == platform::TUserStart::Failed)
        zk::Log::w(QStringLiteral("The product could not be started: ") + QString::fromStdString(failure));
    // Started with this program's rights it would run elevated: whatever it loads from its folder or
    // reads from the user's profile, which the user's own processes can plant.
    if (started == platform::TUserStart::NotAsUser)
        zk::Log::w(QStringLiteral("The product was not started: nothing could start it with the user's own "
                                  "rights (") +
                   QString::fromStdString(failure) + QStringLiteral(")"));
    return started;
}

QString StartFromStartMenuMessage(const QString& AProductType) {
    //: %s: the product's name.
    return zk::SafeFormat(
        QCoreApplication::translate("TInstallThread", "%s is installed. Start it from the Start menu."),
        {AProductType});
}

bool MayRunTheRoad() {
    return !platform::RoadNeedsElevation() || platform::IsProcessElevated();
}

QString NotElevatedMessage(const QString& AWindowTitle) {
    //: %s: the window's title ("Tessaly Installation").
    return zk::SafeFormat(QCoreApplication::translate("TInstallThread",
                                                      "%s needs administrator rights. Start it again and "
                                                      "allow it to make changes."),
                          {AWindowTitle});
}

bool IsInstalledProductWindow(uint64_t AWindowHandle, const QString& AInnoSetupAppID,
                              const QString& AExeName) {
    const QString product = InstalledProductFile(AInnoSetupAppID, AExeName);
    const std::string owner = platform::WindowOwnerExecutable(AWindowHandle);
    // Both names must be known before they are compared, so a missing product and a window without
    // a known owner never count as a match.
    return !product.isEmpty() && !owner.empty() && platform::SameFile(owner, product.toStdString());
}

} // namespace mi
