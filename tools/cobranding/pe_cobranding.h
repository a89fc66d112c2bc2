#pragma once
// Places a cobranding block in an installer executable so that a signed installer stays signed.
//
// Signed PE file (an Authenticode certificate table at the end of the file): the block goes inside the
// table, right after the last entry's PKCS#7 signature; that entry's length and the security directory's
// size grow to cover it, padded with zeros to 8 bytes. The Authenticode digest leaves out the whole
// table, so the signature still matches, and the block's markers are still the last two of the file.
// A block already there (an earlier branding) is replaced. Unsigned PE file: the block is appended, in
// place of one appended at its very end before. Any other file (a Linux build): appended.
// The PE checksum is recomputed when the file has one.
//
// A PE file whose headers do not add up (directories or sections outside the file, a certificate table
// that is not the file's last bytes, unknown data after the signature, sizes that overflow) is refused
// with the reason; the file is then left as it was. Thread-safe: no shared state.

#include <optional>

#include <QByteArray>
#include <QString>

namespace cobranding {

enum class TPlacement {
    Appended,           // not a PE file, or an unsigned one: after the last byte
    InCertificateTable, // a signed PE file: inside the last certificate entry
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
