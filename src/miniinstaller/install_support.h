#pragma once
// uInstallSupport, the part without widgets: the thread that runs the downloaded setup program, and the
// road's helpers that need no window (the temporary target name, the server's error text in a
// downloaded file, the link rule, the installed product's start).
//
// TInstallThread runs on its own thread and writes the caller's error text; the caller reads it only
// after the thread has ended. The free functions are thread-safe and never raise.

#include <cstdint>
#include <optional>

#include <QString>

#include "miniinstaller/common.h"
#include "zklib/classes.h"
#include "zklib/logs.h"

namespace mi {

// The setup program's switch for an installation without any window.
inline constexpr char SetupSilentSwitch[] = "/VERYSILENT";
// Exit codes of a setup that installed: 0, and 8 when the computer must restart to finish.
bool IsSetupSuccessExitCode(uint32_t AExitCode);

// Runs one setup program silently and waits for its end. The error text receives the system's message
// when the program cannot be started, and "The installation did not complete (setup exit code N)."
// when it ends with any code but a success code: a silent setup that fails must not look like success.
class TInstallThread : public zk::TThread, public TObject, public zk::TLogHelpers<TInstallThread> {
public:
    // Created suspended.
    TInstallThread(const QString& AFileName, const QString& AParams);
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
    QString FPrivateError;
    std::optional<uint32_t> FExitCode;
};

// A fresh name for the downloaded setup program in the user's temporary folder: the platform makes a
// unique file, which is deleted at once, and the name gets the extension ".exe". Empty when no unique
// file can be made (AError receives the system's text).
QString NewTempSetupFileName(QString* AError = nullptr);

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

// The folder where the setup recorded the product ("Inno Setup: App Path" of the uninstall key of
// AInnoSetupAppID, the 32-bit view's key first); empty when there is none.
QString InstalledAppPath(const QString& AInnoSetupAppID);
// Starts AExeName from the installed product's folder when the file exists; nothing is waited for.
// True when a program was started.
bool StartInstalledProduct(const QString& AInnoSetupAppID, const QString& AExeName);

} // namespace mi
