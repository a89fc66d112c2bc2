#pragma once
// uInstallSupport, the part without widgets: the thread that runs the downloaded setup program, and the
// road's helpers that need no window (the temporary target name, the server's error text in a
// downloaded file, the link rule, the installed product's start).
//
// TInstallThread runs on its own thread and writes the caller's error text; the caller reads it only
// after the thread has ended. The free functions are thread-safe and never raise.

#include <cstdint>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "miniinstaller/common.h"
#include "platform/platform.h"
#include "zklib/classes.h"
#include "zklib/logs.h"

namespace mi {

// The setup program's switches: no window, and never a restart of the computer on its own (other
// programs' unsaved work would be lost); an installation that needs a restart ends with 3010 instead.
inline constexpr char SetupSilentSwitch[] = "/VERYSILENT /NORESTART /RESTARTEXITCODE=3010";
// The setup's exit codes that the road tells apart.
inline constexpr uint32_t SetupInstalledExitCode = 0;
inline constexpr uint32_t SetupRestartNeededExitCode = 3010; // installed; the restart finishes it
inline constexpr uint32_t SetupRestartFirstExitCode = 8;     // nothing installed until a restart
// Exit codes of a setup that installed: 0, and 3010 when the computer must restart to finish.
bool IsSetupSuccessExitCode(uint32_t AExitCode);
// The warning for a setup that ended with AExitCode without installing.
QString SetupFailureMessage(uint32_t AExitCode);
// Tests only: the exit code that TInstallThread takes for a setup that ended with AOwn (a POSIX process
// ends with 8 bits, so no Linux setup can end with 3010). Empty: the setup's own. Thread-safe.
using TSetupExitCodeFilter = std::function<uint32_t(uint32_t AOwn)>;
void SetSetupExitCodeFilterForTesting(TSetupExitCodeFilter AFilter);

// Runs one setup program silently and waits for its end. The error text receives the system's message
// when the program cannot be started, and SetupFailureMessage when it ends with any code but a success
// code: a silent setup that fails must not look like success. With a working folder, the setup runs
// there and unpacks there (its TMP and TEMP), not in the user's temporary folder.
class TInstallThread : public zk::TThread, public TObject, public zk::TLogHelpers<TInstallThread> {
public:
    // Created suspended.
    TInstallThread(const QString& AFileName, const QString& AParams, const QString& AWorkingFolder = {});
    ~TInstallThread() override;

    // The caller's text that receives the error; a private one is used when none is set. Set before Start.
    PUnicodeString ExternalErrorStr = nullptr;
    // The setup program's exit code, read after the thread has ended; empty when it did not run.
    std::optional<uint32_t> ExitCode() const { return FExitCode; }

protected:
    void Execute() override;

private:
    QString FFileName;
    QString FParams;
    QString FWorkingFolder;
    QString FPrivateError;
    std::optional<uint32_t> FExitCode;
};

// The private folder of one download of the setup program: made fresh when the object is made (only
// administrators, or the user when not elevated, can change it; see platform::CreatePrivateFolder),
// deleted with everything in it when the object goes. The elevated setup runs from there, so nothing
// beside it or in its working folder is within another process's reach.
class TSetupFolder {
public:
    TSetupFolder();
    ~TSetupFolder() { Remove(); }
    TSetupFolder(const TSetupFolder&) = delete;
    TSetupFolder& operator=(const TSetupFolder&) = delete;

    // Empty when the folder could not be made; Error() says why.
    const QString& Path() const { return FPath; }
    // The setup program's name in the folder; empty when there is no folder.
    const QString& SetupFileName() const { return FSetupFileName; }
    const QString& Error() const { return FError; }
    // Deletes the folder and its content now.
    void Remove();

private:
    QString FPath;
    QString FSetupFileName;
    QString FError;
};

// Deletes the setup folders left by runs that were killed; those of running instances stay.
void RemoveStaleSetupFolders();

// When the first line of the file holds "error|" and its first field is "error" (blanks trimmed, any
// case) with a second field that is not blank, AError := that field. The file's text is UTF-8 or UTF-16 with
// a byte-order mark, otherwise the system's ANSI code page. Only the start of the file is read; any failure
// leaves AError as it was.
void ReadServerErrorFromFile(const QString& AFileName, QString& AError);

// The action processor's answer to the download-link request, split at "|" (fields not trimmed):
// "success", any field, the link; or "error" and the message; anything else is shown as it stands.
struct TDownloadLinkReply {
    bool Success = false;
    QString Link;    // when Success
    QString Message; // otherwise: the warning to show, never empty
};
TDownloadLinkReply ParseDownloadLinkReply(const QString& AReply);
// The warning for an empty reply that came without a request error.
QString EmptyReplyMessage();

// Download links must be https; plain http only where the build allows it (the demo, tests).
bool IsAcceptedDownloadLink(const QString& ALink);
void SetPlainHttpLinksAllowed(bool AValue);
bool PlainHttpLinksAllowed();
// The error text of a refused link.
QString RefusedLinkMessage();

// An update link (from the command line, which anyone can write) must also name one of the vendor's
// download hosts: a build setting, the hosts compared without regard to case, the port not at all.
bool IsAcceptedUpdateLink(const QString& ALink);
void SetDownloadHosts(const QStringList& AHosts);
QStringList DownloadHosts();

// The folder where the setup recorded the product ("Inno Setup: App Path" of the uninstall key of
// AInnoSetupAppID, the 32-bit view's key first); empty when there is none.
QString InstalledAppPath(const QString& AInnoSetupAppID);
// The installed product's program file; empty when the product is not installed.
QString InstalledProductFile(const QString& AInnoSetupAppID, const QString& AExeName);
// Starts AExeName from the installed product's folder when the file exists, with the desktop user's
// rights only (an elevated product would be a privilege leak): NotAsUser when nothing could start it so,
// and then nothing was started. Logs why when it was not started. Nothing is waited for.
platform::TUserStart StartInstalledProduct(const QString& AInnoSetupAppID, const QString& AExeName);
// The information shown when the installed product could not be started with the user's rights.
QString StartFromStartMenuMessage(const QString& AProductType);
// Whether this process may run the road: where the road needs elevation (Windows) only elevated, since
// the setup elevates itself from wherever we put it and a program that is not elevated (a compatibility
// layer in the user's environment can start it so) would download it within the user's reach.
bool MayRunTheRoad();
// The warning of a program that may not run the road; AWindowTitle: "Tessaly Installation".
QString NotElevatedMessage(const QString& AWindowTitle);
// Whether the close request may be posted to AWindowHandle: an existing window of a process whose
// program file is the installed product (never 0 or the broadcast handle).
bool IsInstalledProductWindow(uint64_t AWindowHandle, const QString& AInnoSetupAppID, const QString& AExeName);

} // namespace mi
