// The cobranding block: the input is what follows the program in its file, read through the reader's
// own entry point (an opener that hands it an in-memory file). Input: the bytes after the program.
//
// Each input is read twice: as the file's tail as it stands, and wrapped in two markers as the content
// of a block. The block search, at several block sizes, must find exactly the last two markers that a
// plain scan finds, and the reader must swallow whatever the content is.

#include <cstring>
#include <memory>

#include <QBuffer>

#include "fuzz_support.h"
#include "miniinstaller/installer_cobranding.h"

using mi::CobrandingMarker;
using mi::CobrandingMarkerSize;
using mi::TInstallerCobranding;

namespace {

// The program's own copy of the marker (the reader's constant) lies inside its data.
QByteArray ProgramBytes() {
    QByteArray result(700, 'P');
    result += QByteArray(CobrandingMarker, CobrandingMarkerSize);
    result += QByteArray(600, '\0');
    return result;
}

// The last two marker starts, found by testing every position from the end; they may overlap.
bool PlainSearch(const QByteArray& AFile, QByteArray& AContent) {
    qsizetype found[2] = {-1, -1};
    int count = 0;
    for (qsizetype i = AFile.size() - CobrandingMarkerSize; i >= 0 && count < 2; --i)
        if (std::memcmp(AFile.constData() + i, CobrandingMarker, CobrandingMarkerSize) == 0)
            found[count++] = i;
    if (count < 2)
        return false;
    const qsizetype start = found[1] + CobrandingMarkerSize;
    AContent = found[0] > start ? AFile.mid(start, found[0] - start) : QByteArray();
    return true;
}

void CheckSearch(const QByteArray& AFile) {
    QByteArray expected;
    const bool expectedFound = PlainSearch(AFile, expected);
    for (const qint64 blockSize : {qint64(1), qint64(21), qint64(22), qint64(23), qint64(1024),
                                   TInstallerCobranding::DefaultBlockSize}) {
        QBuffer device;
        device.setData(AFile);
        device.open(QIODevice::ReadOnly);
        QByteArray content("untouched");
        const bool found = TInstallerCobranding::FindCobrandingBlock(device, content, blockSize);
        const QString detail = QStringLiteral("block size %1, file size %2").arg(blockSize).arg(AFile.size());
        FUZZ_CHECK(found == expectedFound, detail);
        FUZZ_CHECK(found ? content == expected : content == "untouched", detail);
    }
}

void Read(const QByteArray& AFile) {
    TInstallerCobranding cobranding(QStringLiteral("fuzz.exe"), [&AFile](const QString&) {
        auto device = std::make_unique<QBuffer>();
        device->setData(AFile);
        device->open(QIODevice::ReadOnly);
        return std::unique_ptr<QIODevice>(std::move(device));
    });
    // What the window reads of it.
    if (cobranding.IsExist())
        (void)cobranding.AboutLogo().size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    static const QByteArray program = ProgramBytes();
    const QByteArray tail = fuzz::BytesOf(AData, ASize);
    const QByteArray marker(CobrandingMarker, CobrandingMarkerSize);
    for (const QByteArray& file : {program + tail, program + marker + tail + marker}) {
        CheckSearch(file);
        Read(file);
    }
    return 0;
}
