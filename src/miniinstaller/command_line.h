#pragma once
// The installer's command line. Update mode needs at least four arguments after the program, the first
// beginning with "/update" (any case); otherwise the mode is normal and the arguments are ignored.
// Parsing never fails: a malformed window handle counts as 0. A plain value; thread-safe to read.

#include <cstdint>

#include <QString>
#include <QStringList>

namespace mi {

struct TInstallerCommandLine {
    bool UpdateMode = false;
    // Update mode only: the setup program's address with "&mini_installer=1", "v" + the release's
    // version (empty when unknown), and the running product's window (0 for none).
    QString DownloadLink;
    QString VersionText;
    int64_t WindowHandle = 0;

    // AArguments as the program received them: argument 0 is the executable.
    static TInstallerCommandLine Parse(const QStringList& AArguments);

    // The application title and window caption.
    // The window title, in the user's language unless ATranslated is false (the log's).
    QString Title(const QString& AProductDisplayName, bool ATranslated = true) const;
};

} // namespace mi
