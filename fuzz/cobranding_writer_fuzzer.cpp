// The cobranding writer over a hostile executable: the input is the file to brand. Whatever it holds,
// the writer either refuses it or gives a file in which the reader finds exactly the new block; a signed
// file keeps every byte that the Authenticode digest covers; branding the result again with the same
// block changes nothing, and with another block replaces it.

#include <cstring>

#include <QBuffer>

#include "fuzz_support.h"
#include "miniinstaller/installer_cobranding.h"
#include "pe_cobranding.h"

namespace {

quint32 U32(const QByteArray& AData, qint64 AAt) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uchar(AData[AAt + i]);
    return value;
}

QByteArray BlockOf(const char* AName) {
    mi::TCobrandingInfo info;
    info.CompanyName = QString::fromLatin1(AName);
    info.CobranderId = QStringLiteral("id");
    return mi::CobrandingBlock(mi::CobrandingXml(info));
}

// Markers in AFile outside its PE checksum field (written by the writer, so it may complete or break a
// marker text that a hostile header carries around it).
qsizetype Markers(QByteArray AFile) {
    AFile.replace(U32(AFile, 0x3c) + 24 + 64, 4, QByteArray(4, '\0'));
    return AFile.count(mi::CobrandingMarker);
}

QByteArray FoundContent(const QByteArray& AFile) {
    QBuffer device;
    device.setData(AFile);
    device.open(QIODevice::ReadOnly);
    QByteArray content;
    return mi::TInstallerCobranding::FindCobrandingBlock(device, content) ? content : QByteArray("(none)");
}

// The checksum's and the security directory's offsets of a file the writer accepted as signed.
void CheckDigestedBytesKept(const QByteArray& ABefore, const QByteArray& AAfter) {
    const qint64 optional = U32(ABefore, 0x3c) + 24;
    const bool plus = uchar(ABefore[optional]) == 0x0b && uchar(ABefore[optional + 1]) == 0x02;
    const qint64 checksum = optional + 64, security = optional + (plus ? 112 : 96) + 4 * 8;
    const qint64 table = U32(ABefore, security);
    FUZZ_CHECK(U32(AAfter, security) == table, QStringLiteral("the table moved"));
    FUZZ_CHECK(qint64(U32(AAfter, security + 4)) == AAfter.size() - table,
               QStringLiteral("the table does not end the file"));
    for (qint64 i = 0; i < table; ++i)
        if ((i < checksum || i >= checksum + 4) && (i < security || i >= security + 8))
            FUZZ_CHECK(ABefore[i] == AAfter[i], QStringLiteral("digested byte %1 changed").arg(i));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QByteArray file = fuzz::BytesOf(AData, ASize);
    static const QByteArray block = BlockOf("Acme"), other = BlockOf("Other");
    const QByteArray content =
        block.mid(mi::CobrandingMarkerSize, block.size() - 2 * mi::CobrandingMarkerSize);

    cobranding::TPlacementInfo info;
    QString error;
    const auto branded = cobranding::PlaceCobrandingBlock(file, block, &info, &error);
    if (!branded) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("refused without a reason"));
        return 0;
    }
    FUZZ_CHECK(FoundContent(*branded) == content, QStringLiteral("the reader does not find the block"));
    if (info.Placement == cobranding::TPlacement::InSignature)
        CheckDigestedBytesKept(file, *branded);
    if (file.startsWith("MZ")) {
        const auto again = cobranding::PlaceCobrandingBlock(*branded, block, nullptr, &error);
        FUZZ_CHECK(again && *again == *branded,
                   QStringLiteral("branding twice is not the same: %1").arg(error));
        const auto replaced = cobranding::PlaceCobrandingBlock(*branded, other, nullptr, &error);
        FUZZ_CHECK(replaced &&
                       FoundContent(*replaced) ==
                           other.mid(mi::CobrandingMarkerSize, other.size() - 2 * mi::CobrandingMarkerSize),
                   QStringLiteral("another block does not replace it: %1").arg(error));
        FUZZ_CHECK(Markers(*replaced) == Markers(*branded), QStringLiteral("replacing left a block behind"));
    }
    return 0;
}
