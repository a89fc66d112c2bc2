#include "pe_cobranding.h"

#include <algorithm>
#include <cstring>

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "miniinstaller/installer_cobranding.h"

namespace cobranding {

namespace {

constexpr qint64 MarkerSize = mi::CobrandingMarkerSize;
const QByteArray Marker(mi::CobrandingMarker, int(MarkerSize));

// WIN_CERTIFICATE: dwLength, wRevision, wCertificateType, then the certificate.
constexpr qint64 CertificateHeaderSize = 8;
constexpr quint16 WinCertRevision2 = 0x0200;
constexpr quint16 WinCertTypePkcsSignedData = 2;
constexpr int SecurityDirectory = 4;

// Little-endian reads at offsets the caller has checked against the file's size.
quint16 U16(const QByteArray& AData, qint64 AAt) {
    const auto* p = reinterpret_cast<const uchar*>(AData.constData() + AAt);
    return quint16(p[0] | p[1] << 8);
}
quint32 U32(const QByteArray& AData, qint64 AAt) {
    return quint32(U16(AData, AAt)) | quint32(U16(AData, AAt + 2)) << 16;
}
void PutU32(QByteArray& AData, qint64 AAt, quint32 AValue) {
    for (int i = 0; i < 4; ++i)
        AData[AAt + i] = char(AValue >> (8 * i) & 0xff);
}

qint64 RoundUp8(qint64 AValue) {
    return (AValue + 7) & ~qint64(7);
}

bool AllZero(const QByteArray& AData, qint64 AFrom, qint64 ATo) {
    return std::all_of(AData.constBegin() + AFrom, AData.constBegin() + ATo, [](char c) { return c == 0; });
}

// What the writer needs of a PE file's headers; every offset lies inside the file.
struct TPeFile {
    qint64 ChecksumOffset = 0;
    qint64 SecurityEntryOffset = -1; // the security directory's entry; -1 when the file has none
    qint64 SectionsEnd = 0;          // the end of the headers and of every section's data
    quint32 CertificatesAt = 0, CertificatesSize = 0;
};

// Reads the headers of a file that starts with "MZ"; nullopt with the reason when they do not add up.
std::optional<TPeFile> ParsePe(const QByteArray& AFile, QString& AError) {
    const qint64 size = AFile.size();
    auto fail = [&AError](const QString& AReason) {
        AError = QStringLiteral("malformed PE file: %1").arg(AReason);
        return std::nullopt;
    };
    if (size < 0x40)
        return fail(QStringLiteral("shorter than its DOS header"));
    const qint64 pe = U32(AFile, 0x3c);
    if (pe + 24 > size || std::memcmp(AFile.constData() + pe, "PE\0\0", 4) != 0)
        return fail(QStringLiteral("no PE header where the DOS header points"));
    const qint64 coff = pe + 4;
    const qint64 sectionCount = U16(AFile, coff + 2);
    const qint64 optionalSize = U16(AFile, coff + 16);
    const qint64 optional = coff + 20;
    if (optional + optionalSize > size || optionalSize < 2)
        return fail(QStringLiteral("the optional header runs past the end of the file"));
    const quint16 magic = U16(AFile, optional);
    if (magic != 0x10b && magic != 0x20b)
        return fail(QStringLiteral("unknown optional header magic 0x%1").arg(magic, 0, 16));
    const qint64 directories = optional + (magic == 0x20b ? 112 : 96);
    if (directories > optional + optionalSize)
        return fail(QStringLiteral("the optional header is too short"));
    const qint64 directoryCount = U32(AFile, directories - 4);
    if (directoryCount > (optional + optionalSize - directories) / 8)
        return fail(QStringLiteral("the data directories run past the optional header"));

    TPeFile result;
    result.ChecksumOffset = optional + 64;
    const qint64 sections = optional + optionalSize;
    if (sections + sectionCount * 40 > size)
        return fail(QStringLiteral("the section table runs past the end of the file"));
    result.SectionsEnd = sections + sectionCount * 40;
    for (qint64 i = 0; i < sectionCount; ++i) {
        const qint64 header = sections + i * 40;
        const qint64 rawSize = U32(AFile, header + 16), rawAt = U32(AFile, header + 20);
        if (rawSize == 0)
            continue;
        if (rawAt + rawSize > size)
            return fail(QStringLiteral("section %1 runs past the end of the file").arg(i + 1));
        result.SectionsEnd = std::max(result.SectionsEnd, rawAt + rawSize);
    }
    if (directoryCount > SecurityDirectory) {
        result.SecurityEntryOffset = directories + SecurityDirectory * 8;
        result.CertificatesAt = U32(AFile, result.SecurityEntryOffset);
        result.CertificatesSize = U32(AFile, result.SecurityEntryOffset + 4);
    }
    return result;
}

// A DER element: tag, definite length, content.
struct TTlv {
    qint64 At = 0, ContentAt = 0, End = 0;
    uchar Tag = 0;
};

// The element at AAt, which must end by ALimit; nullopt for a multi-byte tag, an indefinite or overlong
// length, or one that runs past ALimit.
std::optional<TTlv> ReadTlv(const QByteArray& AData, qint64 AAt, qint64 ALimit) {
    if (ALimit - AAt < 2 || (uchar(AData[AAt]) & 0x1f) == 0x1f)
        return std::nullopt;
    TTlv tlv;
    tlv.At = AAt;
    tlv.Tag = uchar(AData[AAt]);
    const uchar first = uchar(AData[AAt + 1]);
    qint64 length = first;
    tlv.ContentAt = AAt + 2;
    if (first >= 0x80) {
        const int bytes = first & 0x7f;
        if (bytes < 1 || bytes > 4 || ALimit - tlv.ContentAt < bytes)
            return std::nullopt;
        length = 0;
        for (int i = 0; i < bytes; ++i)
            length = length << 8 | uchar(AData[tlv.ContentAt + i]);
        tlv.ContentAt += bytes;
    }
    if (length > ALimit - tlv.ContentAt)
        return std::nullopt;
    tlv.End = tlv.ContentAt + length;
    return tlv;
}

// The elements inside AParent, which must fill it exactly; nullopt also past MaxChildren of them (a
// hostile signature of millions of empty elements would otherwise take gigabytes to list).
constexpr size_t MaxChildren = 4096;
std::optional<std::vector<TTlv>> Children(const QByteArray& AData, const TTlv& AParent) {
    std::vector<TTlv> children;
    for (qint64 at = AParent.ContentAt; at < AParent.End;) {
        const std::optional<TTlv> child = ReadTlv(AData, at, AParent.End);
        if (!child || children.size() == MaxChildren)
            return std::nullopt;
        children.push_back(*child);
        at = child->End;
    }
    return children;
}

QByteArray Der(uchar ATag, const QByteArray& AContent) {
    QByteArray der(1, char(ATag));
    const qint64 length = AContent.size();
    if (length < 0x80) {
        der.append(char(length));
    } else {
        int bytes = 1;
        while (bytes < 4 && length >> (8 * bytes))
            ++bytes;
        der.append(char(0x80 | bytes));
        for (int i = bytes - 1; i >= 0; --i)
            der.append(char(length >> (8 * i) & 0xff));
    }
    return der + AContent;
}

// Where a signed file's last certificate entry starts and where its PKCS#7 signature ends; only zero
// padding follows it.
struct TLastCertificate {
    qint64 EntryAt = 0;
    qint64 SignatureEnd = 0;
};

std::optional<TLastCertificate> ParseCertificateTable(const QByteArray& AFile, const TPeFile& APe,
                                                      QString& AError) {
    auto fail = [&AError](const QString& AReason) {
        AError = QStringLiteral("malformed certificate table: %1").arg(AReason);
        return std::nullopt;
    };
    const qint64 size = AFile.size();
    const qint64 at = APe.CertificatesAt, end = qint64(APe.CertificatesAt) + APe.CertificatesSize;
    if (at == 0 || APe.CertificatesSize == 0)
        return fail(QStringLiteral("the security directory names an address %1 and a size %2")
                        .arg(at)
                        .arg(APe.CertificatesSize));
    if (end > size)
        return fail(QStringLiteral("it runs past the end of the file (%1 + %2 > %3 bytes)")
                        .arg(at)
                        .arg(APe.CertificatesSize)
                        .arg(size));
    if (at < APe.SectionsEnd)
        return fail(QStringLiteral("it overlaps the program's headers or sections"));
    if (at % 8 != 0)
        return fail(QStringLiteral("it does not start on an 8-byte boundary"));
    if (end != size)
        return fail(QStringLiteral("%1 bytes follow it at the end of the file (appended after signing?); "
                                   "brand the file as it came from the signing tool")
                        .arg(size - end));
    qint64 entry = at;
    for (;;) {
        if (end - entry < CertificateHeaderSize)
            return fail(QStringLiteral("an entry's header runs past the table"));
        const qint64 length = U32(AFile, entry);
        if (length <= CertificateHeaderSize || length > end - entry)
            return fail(QStringLiteral("an entry's length %1 does not fit in the table").arg(length));
        if (RoundUp8(entry + length) >= end)
            break;
        entry = RoundUp8(entry + length);
    }
    if (U16(AFile, entry + 4) != WinCertRevision2 || U16(AFile, entry + 6) != WinCertTypePkcsSignedData)
        return fail(QStringLiteral("the last entry is not an Authenticode (PKCS#7) signature"));

    // The signature: one DER element of definite length, then at most zero padding.
    const qint64 entryEnd = entry + U32(AFile, entry);
    const std::optional<TTlv> signature = ReadTlv(AFile, entry + CertificateHeaderSize, entryEnd);
    if (!signature)
        return fail(
            QStringLiteral("the signature is not one DER element of definite length inside its entry"));
    if (!AllZero(AFile, signature->End, end))
        return fail(QStringLiteral("unknown data follows the signature"));
    return TLastCertificate{entry, signature->End};
}

constexpr uchar Sequence = 0x30, Set = 0x31, ObjectId = 0x06, OctetString = 0x04, Explicit0 = 0xa0,
                Implicit1 = 0xa1;
// 1.2.840.113549.1.7.2, PKCS#7 signed data.
const QByteArray SignedDataOid("\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02", 9);
// The block's attribute type: 2.25.239011715043007084477437896182924505661, an object identifier made
// from a UUID (X.667), which needs no registration.
const QByteArray
    BlockAttributeOid("\x69\x82\xe7\xcf\xfd\xd7\xc6\xa3\x82\xb2\xd7\xbf\x8f\xcd\xa8\xf3\x84\xab\xe4\x3d", 20);

// ASignature (a PKCS#7 ContentInfo) with ABlock as an unauthenticated attribute of its signer, the last
// bytes of the encoding, in place of any such attribute before; nullopt with the reason when the
// structure is not an Authenticode signature's.
std::optional<QByteArray> WithBlockAttribute(const QByteArray& ASignature, const QByteArray& ABlock,
                                             bool& AReplaced, QString& AError) {
    auto fail = [&AError](const QString& AReason) {
        AError = QStringLiteral("the signature is not an Authenticode PKCS#7 structure: %1").arg(AReason);
        return std::nullopt;
    };
    // The path down to the signer: each element is the last one of its parent, so the bytes before it
    // stay as they are and only the lengths on the path change.
    const std::optional<TTlv> contentInfo = ReadTlv(ASignature, 0, ASignature.size());
    if (!contentInfo || contentInfo->Tag != Sequence || contentInfo->End != ASignature.size())
        return fail(QStringLiteral("no DER sequence of definite length"));
    const auto top = Children(ASignature, *contentInfo);
    if (!top || top->size() != 2 || top->front().Tag != ObjectId ||
        ASignature.mid(top->front().ContentAt, top->front().End - top->front().ContentAt) != SignedDataOid ||
        top->back().Tag != Explicit0)
        return fail(QStringLiteral("no signed data"));
    const auto wrapped = Children(ASignature, top->back());
    if (!wrapped || wrapped->size() != 1 || wrapped->front().Tag != Sequence)
        return fail(QStringLiteral("no signed data"));
    const TTlv signedData = wrapped->front();
    const auto fields = Children(ASignature, signedData);
    if (!fields || fields->size() < 4 || fields->back().Tag != Set)
        return fail(QStringLiteral("no signer information"));
    const TTlv signerInfos = fields->back();
    const auto signers = Children(ASignature, signerInfos);
    if (!signers || signers->size() != 1 || signers->front().Tag != Sequence)
        return fail(QStringLiteral("not exactly one signer"));
    const TTlv signer = signers->front();
    const auto signerFields = Children(ASignature, signer);
    if (!signerFields || signerFields->size() < 5)
        return fail(QStringLiteral("an incomplete signer"));

    QByteArray attributes;
    qint64 signerKept = signer.End;
    AReplaced = false;
    if (signerFields->back().Tag == Implicit1) {
        const TTlv unauthenticated = signerFields->back();
        signerKept = unauthenticated.At;
        const auto present = Children(ASignature, unauthenticated);
        if (!present)
            return fail(QStringLiteral("unreadable unauthenticated attributes"));
        for (const TTlv& attribute : *present) {
            const auto parts = Children(ASignature, attribute);
            if (attribute.Tag != Sequence || !parts || parts->empty() || parts->front().Tag != ObjectId)
                return fail(QStringLiteral("an unauthenticated attribute without a type"));
            const TTlv type = parts->front();
            if (ASignature.mid(type.ContentAt, type.End - type.ContentAt) == BlockAttributeOid)
                AReplaced = true;
            else
                attributes += ASignature.mid(attribute.At, attribute.End - attribute.At);
        }
    }
    attributes += Der(Sequence, Der(ObjectId, BlockAttributeOid) + Der(Set, Der(OctetString, ABlock)));

    auto between = [&ASignature](qint64 AFrom, qint64 ATo) { return ASignature.mid(AFrom, ATo - AFrom); };
    const QByteArray newSigner =
        Der(Sequence, between(signer.ContentAt, signerKept) + Der(Implicit1, attributes));
    const QByteArray newSignedData =
        Der(Sequence, between(signedData.ContentAt, signerInfos.At) + Der(Set, newSigner));
    return Der(Sequence, between(contentInfo->ContentAt, top->back().At) + Der(Explicit0, newSignedData));
}

} // namespace

quint32 PeChecksum(const QByteArray& AFile, qint64 AChecksumOffset) {
    const auto* data = reinterpret_cast<const uchar*>(AFile.constData());
    const qint64 size = AFile.size();
    // The field counts as zero byte by byte: in a hostile file it need not lie on a word.
    auto byte = [&](qint64 AAt) -> quint64 {
        return AAt >= size || (AAt >= AChecksumOffset && AAt < AChecksumOffset + 4) ? 0 : data[AAt];
    };
    quint64 sum = 0;
    for (qint64 i = 0; i < size; i += 2) {
        sum += byte(i) | byte(i + 1) << 8;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return quint32(sum + quint64(size));
}

std::optional<QByteArray> PlaceCobrandingBlock(const QByteArray& AFile, const QByteArray& ABlock,
                                               TPlacementInfo* AInfo, QString* AError) {
    TPlacementInfo info;
    QString error;
    auto refuse = [&](const QString& AReason) {
        if (AError)
            *AError = AReason;
        return std::nullopt;
    };
    // The reader searches the last MaxBlockSize bytes only; padding may follow the block.
    if (ABlock.size() + 8 > mi::TInstallerCobranding::MaxBlockSize)
        return refuse(QStringLiteral("the block has %1 bytes, more than the installer reads (%2)")
                          .arg(ABlock.size())
                          .arg(mi::TInstallerCobranding::MaxBlockSize - 8));
    if (AFile.size() > MaxFileSize)
        return refuse(QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize));
    if (!AFile.startsWith("MZ")) {
        if (AInfo)
            *AInfo = info;
        return AFile + ABlock;
    }

    const std::optional<TPeFile> pe = ParsePe(AFile, error);
    if (!pe)
        return refuse(error);
    QByteArray result;
    if (pe->CertificatesAt == 0 && pe->CertificatesSize == 0) {
        // Unsigned: a block at the very end, after the program's data, is ours from an earlier run (the
        // marker before it is not the program's own copy of the marker text, which lies in a section).
        qint64 keep = AFile.size();
        if (AFile.endsWith(Marker) && AFile.size() >= 2 * MarkerSize) {
            const qint64 earlier = AFile.lastIndexOf(Marker, AFile.size() - 2 * MarkerSize);
            if (earlier >= pe->SectionsEnd) {
                keep = earlier;
                info.ReplacedBlock = true;
            }
        }
        result = AFile.left(keep) + ABlock;
    } else {
        const std::optional<TLastCertificate> last = ParseCertificateTable(AFile, *pe, error);
        if (!last)
            return refuse(error);
        const qint64 signatureAt = last->EntryAt + CertificateHeaderSize;
        const std::optional<QByteArray> signature = WithBlockAttribute(
            AFile.mid(signatureAt, last->SignatureEnd - signatureAt), ABlock, info.ReplacedBlock, error);
        if (!signature)
            return refuse(error);
        info.Placement = TPlacement::InSignature;
        result = AFile.left(signatureAt) + *signature;
        result.append(QByteArray(RoundUp8(result.size()) - result.size(), '\0'));
        const qint64 entryLength = result.size() - last->EntryAt;
        const qint64 tableSize = result.size() - pe->CertificatesAt;
        if (tableSize > 0xffffffffLL)
            return refuse(QStringLiteral("the certificate table would outgrow its 32-bit size"));
        PutU32(result, last->EntryAt, quint32(entryLength));
        PutU32(result, pe->SecurityEntryOffset + 4, quint32(tableSize));
    }
    if (U32(AFile, pe->ChecksumOffset) != 0) {
        PutU32(result, pe->ChecksumOffset, PeChecksum(result, pe->ChecksumOffset));
        info.ChecksumUpdated = true;
    }
    if (AInfo)
        *AInfo = info;
    return result;
}

bool BrandFile(const QString& AFileName, const QByteArray& ABlock, TPlacementInfo* AInfo, QString* AError) {
    auto fail = [AError](const QString& AReason) {
        if (AError)
            *AError = AReason;
        return false;
    };
    QFile in(AFileName);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    if (in.size() > MaxFileSize)
        return fail(QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize));
    const QByteArray original = in.readAll();
    if (original.size() != in.size())
        return fail(QStringLiteral("cannot read the whole file: %1").arg(in.errorString()));
    in.close();

    QString error;
    const std::optional<QByteArray> branded = PlaceCobrandingBlock(original, ABlock, AInfo, &error);
    if (!branded)
        return fail(error);
    // QSaveFile writes beside the target and renames over it on commit; it keeps the permissions.
    QSaveFile out(AFileName);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (out.write(*branded) != branded->size() || !out.commit())
        return fail(out.errorString());
    return true;
}

} // namespace cobranding
