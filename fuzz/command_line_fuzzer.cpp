// The installer's command line. Input: the arguments after the program, separated by NUL bytes; an input
// without a NUL byte is a whole Windows command line after the program's name, split by the Windows
// quoting rules as the program would receive it there.
//
// Update mode needs four arguments, the first beginning with "/update" in any case; its link always
// carries "&mini_installer=1" and its version text is empty or "v" and the argument. Normal mode keeps
// nothing of the arguments.

#include <string>

#include "fuzz_support.h"
#include "miniinstaller/command_line.h"
#include "miniinstaller/install_support.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QByteArray bytes = fuzz::BytesOf(AData, ASize);
    QStringList arguments{QStringLiteral("tessaly-mini-installer.exe")};
    if (bytes.contains('\0')) {
        arguments += fuzz::PartsOf(bytes);
    } else {
        for (const std::string& argument : platform::SplitCommandLine("installer.exe " + bytes.toStdString()))
            arguments += QString::fromStdString(argument);
        arguments.removeAt(1); // the program's name as the split saw it
    }

    const mi::TInstallerCommandLine commandLine = mi::TInstallerCommandLine::Parse(arguments);
    const QString detail = arguments.join(u'|').left(300);
    const bool update =
        arguments.size() >= 5 && arguments[1].startsWith(QStringLiteral("/update"), Qt::CaseInsensitive);
    FUZZ_CHECK(commandLine.UpdateMode == update, detail);
    FUZZ_CHECK(!commandLine.Title(QStringLiteral("Tessaly")).isEmpty(), detail);
    if (!update) {
        FUZZ_CHECK(commandLine.DownloadLink.isEmpty() && commandLine.VersionText.isEmpty() &&
                       commandLine.WindowHandle == 0,
                   detail);
        return 0;
    }
    FUZZ_CHECK(commandLine.DownloadLink.startsWith(arguments[2]) &&
                   commandLine.DownloadLink.contains(QStringLiteral("&mini_installer=1")),
               detail);
    FUZZ_CHECK(commandLine.VersionText.isEmpty() || commandLine.VersionText == u'v' + arguments[3], detail);
    mi::IsAcceptedDownloadLink(commandLine.DownloadLink);
    return 0;
}
