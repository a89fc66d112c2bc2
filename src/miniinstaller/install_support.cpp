#include "miniinstaller/install_support.h"

#include <QFile>
#include <QStringDecoder>

#include "build_settings.h"
#include "platform/platform.h"
#include "zklib/sysutils.h"

namespace mi {

namespace {

std::atomic<bool> GPlainHttpLinksAllowed{TESSALY_ALLOW_HTTP_LINKS != 0};

// A server's error line is short; a hostile download may be gigabytes without a line break.
constexpr qint64 ServerErrorReadLimit = 64 * 1024;

const char* const UninstallKeys[] = {
    "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s_is1",
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s_is1",
};

QString DecodeFileText(const QByteArray& AData) {
    const auto bom = QStringConverter::encodingForData(AData);
    if (bom) {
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
    return AExitCode == 0 || AExitCode == 8;
}

TInstallThread::TInstallThread(const QString& AFileName, const QString& AParams)
    : FFileName(AFileName), FParams(AParams) {}

TInstallThread::~TInstallThread() {
    TerminateAndWaitFor();
}

void TInstallThread::Execute() {
    QString& error = ExternalErrorStr ? *ExternalErrorStr : FPrivateError;
    error.clear();
    try {
        const QString commandLine =
            QStringLiteral("\"%1\" %2 %3").arg(FFileName, QLatin1String(SetupSilentSwitch), FParams);
        std::string failure;
        uint32_t exitCode = 0;
        if (!platform::MakeExecutable(FFileName.toStdString()) ||
            !platform::RunAndWait(commandLine.toStdString(), &exitCode, &failure)) {
            if (failure.empty())
                failure = platform::SystemErrorMessage(platform::LastErrorCode());
            error = QString::fromStdString(failure);
            return;
        }
        FExitCode = exitCode;
        if (!IsSetupSuccessExitCode(exitCode))
            error = zk::SafeFormat(QStringLiteral("The installation did not complete (setup exit code %d)."),
                                   {static_cast<int64_t>(exitCode)});
    } catch (const std::exception& E) {
        error = zk::ExceptionMessage(E);
    }
}

QString NewTempSetupFileName(QString* AError) {
    std::string failure;
    const std::string unique = platform::CreateUniqueTempFile(platform::TempFolder(), &failure);
    if (unique.empty()) {
        if (AError)
            *AError = QString::fromStdString(failure);
        return {};
    }
    platform::DeleteFile(unique);
    QString name = QString::fromStdString(unique);
    const qsizetype slash = name.lastIndexOf(QChar(platform::PathDelimiter()));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        name.truncate(dot);
    return name + QStringLiteral(".exe");
}

void ReadServerErrorFromFile(const QString& AFileName, QString& AError) {
    try {
        QFile file(zk::ToLongPath(AFileName));
        if (!file.open(QIODevice::ReadOnly))
            return;
        const QString text = DecodeFileText(file.read(ServerErrorReadLimit));
        qsizetype end = text.indexOf(QLatin1Char('\n'));
        const qsizetype cr = text.indexOf(QLatin1Char('\r'));
        if (cr >= 0 && (end < 0 || cr < end))
            end = cr;
        const QString firstLine = end < 0 ? text : text.left(end);
        if (!firstLine.contains(QStringLiteral("error|")))
            return;
        const QStringList fields = firstLine.split(QLatin1Char('|'));
        // A blank message would read as no error at all, and the file that is not a program would run.
        if (fields.size() >= 2 && fields[0].trimmed().toLower() == QStringLiteral("error") &&
            !zk::TrimBlank(fields[1]).isEmpty())
            AError = fields[1];
    } catch (...) {
        // A file that cannot be read leaves the error as it was.
    }
}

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
    return QStringLiteral("Unable to get the download link: the server sent an empty reply.");
}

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
    return QStringLiteral("The download link is not a secure (https) address.");
}

QString InstalledAppPath(const QString& AInnoSetupAppID) {
    for (const char* keyTemplate : UninstallKeys) {
        const std::string key =
            zk::SafeFormat(QString::fromLatin1(keyTemplate), {AInnoSetupAppID}).toStdString();
        if (!platform::MachineKeyExists(key))
            continue;
        const auto path = platform::ReadMachineText(key, "Inno Setup: App Path");
        return path ? QString::fromStdString(*path) : QString();
    }
    return {};
}

bool StartInstalledProduct(const QString& AInnoSetupAppID, const QString& AExeName) {
    const QString folder = InstalledAppPath(AInnoSetupAppID);
    if (folder.isEmpty())
        return false;
    const QString path = folder + QChar(platform::PathDelimiter()) + AExeName;
    if (!zk::FileExistsLong(path))
        return false;
    return platform::RunDetached(QStringLiteral("\"%1\"").arg(path).toStdString(), nullptr);
}

} // namespace mi
