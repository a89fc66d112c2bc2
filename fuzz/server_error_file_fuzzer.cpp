// The server's error line in a downloaded file that is not a program. Input: the file's bytes, written
// to a temporary file that the reader opens by name.
//
// The error text changes only to the second field of a first line that holds "error|": one field, so
// never a "|" or a line break in it, and never blank (the road takes a blank error for none, and would
// run the file that is not a program).

#include <QFile>
#include <QTemporaryDir>

#include "fuzz_support.h"
#include "miniinstaller/install_support.h"
#include "zklib/sysutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static QTemporaryDir folder;
    static const QString fileName = folder.filePath(QStringLiteral("setup.exe"));
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char*>(AData), qint64(ASize)) != qint64(ASize))
            fuzz::Fail("writing the temporary file", __FILE__, __LINE__, file.errorString());
    }

    const QString before = QStringLiteral("Unable to download installer.");
    QString error = before;
    mi::ReadServerErrorFromFile(fileName, error);
    if (error != before) {
        FUZZ_CHECK(!zk::TrimBlank(error).isEmpty(), error);
        FUZZ_CHECK(!error.contains(u'|') && !error.contains(u'\n') && !error.contains(u'\r'), error);
    }
    return 0;
}
