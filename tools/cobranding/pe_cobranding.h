#pragma once
// Places a cobranding block in an installer executable so that a signed installer stays signed.
//
// Signed PE file (an Authenticode certificate table at the end of the file): the block becomes an
// unauthenticated attribute of the signature's signer (type 2.25.239011715043007084477437896182924505661,
// one OCTET STRING), the last bytes of its PKCS#7 encoding; the last certificate entry, the security
// directory's size and the table's zero padding to 8 bytes follow the new length. The Authenticode
// digest leaves out the whole table and the signer's signature does not cover unauthenticated
// attributes, so the signature still matches; the entry holds nothing but the PKCS#7 structure and its
// padding, as the strict check (EnableCertPaddingCheck) demands; the block's markers are still the last
// two of the file. A block attribute already there (an earlier branding) is replaced.
// Unsigned PE file: the block is appended, in place of one appended at its very end before. Any other
// file (a Linux build): appended. The PE checksum is recomputed when the file has one.
//
// A PE file whose headers do not add up (directories or sections outside the file, a certificate table
// that is not the file's last bytes, data after the signature, a signature that is not one signer's
// PKCS#7 signed data, sizes that overflow) is refused with the reason; the file is then left as it was.
// Thread-safe: no shared state.

#include <optional>

#include <QByteArray>
#include <QString>

namespace cobranding {

enum class TPlacement {
    Appended,    // not a PE file, or an unsigned one: after the last byte
    InSignature, // a signed PE file: an unauthenticated attribute of its signature
};

struct TPlacementInfo {
    TPlacement Placement = TPlacement::Appended;
    bool ReplacedBlock = false; // an earlier block was taken out
    bool ChecksumUpdated = false;
};

// AFile with ABlock (a whole block: marker, content, marker) placed as above; nullopt with the reason in
// AError when the file is refused or the block is larger than the reader searches.
std::optional<QByteArray> PlaceCobrandingBlock(const QByteArray& AFile, const QByteArray& ABlock,
                                               TPlacementInfo* AInfo = nullptr, QString* AError = nullptr);

// The PE checksum of AFile (the linker's algorithm: 16-bit one's-complement sum of the file with the
// checksum field taken as zero, plus the file's length); AChecksumOffset is that field's offset.
quint32 PeChecksum(const QByteArray& AFile, qint64 AChecksumOffset);

// Reads AFileName, places ABlock and replaces the file with the result through a temporary file in the
// same folder and a rename, keeping its permissions: the file is either the old one or the new one.
// False with the reason in AError; nothing is changed then.
bool BrandFile(const QString& AFileName, const QByteArray& ABlock, TPlacementInfo* AInfo = nullptr,
               QString* AError = nullptr);

// Files larger than this are refused (an installer is a few MiB).
inline constexpr qint64 MaxFileSize = 1024LL * 1024 * 1024;

} // namespace cobranding
