/*
 * Turns the fuzzer's raw bytes into Qt strings and ends the process when a check fails. BytesOf
 * copies the input, and PartsOf cuts such a copy and decodes each piece through TextOf. The
 * application object and the debug hook are process-wide state, set up before inputs run.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "zklib/sysutils.h"

// Fontconfig keeps its configuration until the process ends; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace fuzz {

void EnsureApplication() {
    if (QCoreApplication::instance())
        return;
    // Both variables must be set before the QApplication constructor, which reads them; values
    // already in the environment win.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder; it lives as long as the process.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        static QTemporaryDir runtimeDir;
        if (runtimeDir.isValid()) {
            QFile::setPermissions(runtimeDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", runtimeDir.path().toLocal8Bit());
        }
    }
    // QApplication keeps references to argc and argv, so they must outlive this call.
    static int argc = 1;
    static char name[] = "fuzzer";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // never freed: the fuzzer ends with exit()
}

void QuietDebugOutput() {
    zk::SetDebugOutputHook([](const QString&) {});
}

QByteArray BytesOf(const uint8_t* AData, size_t ASize) {
    return QByteArray(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
}

QString TextOf(const QByteArray& ABytes) {
    if (!ABytes.startsWith("\xFF\xFE"))
        return QString::fromUtf8(ABytes);
    QString result;
    // A trailing odd byte is dropped: FF FE 41 00 42 gives "A".
    for (qsizetype i = 2; i + 1 < ABytes.size(); i += 2)
        result += QChar(char16_t(uint8_t(ABytes[i]) | uint8_t(ABytes[i + 1]) << 8));
    return result;
}

QStringList PartsOf(const QByteArray& ABytes) {
    QStringList result;
    // Splitting precedes decoding, so a zero byte inside UTF-16 also ends a part. Empty input
    // still yields one empty part, so parts[0] exists.
    for (const QByteArray& part : ABytes.split('\0'))
        result += TextOf(part);
    return result;
}

void Fail(const char* ACheck, const char* AFile, int ALine, const QString& ADetail) {
    std::fprintf(stderr, "==fuzz== check failed at %s:%d: %s\n", AFile, ALine, ACheck);
    if (!ADetail.isEmpty())
        std::fprintf(stderr, "==fuzz== %s\n", ADetail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace fuzz
