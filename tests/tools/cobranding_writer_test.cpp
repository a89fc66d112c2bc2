// The cobranding writer's PE handling, on small synthetic PE files: unsigned ones get the block appended,
// signed ones inside their certificate table with every byte that the Authenticode digest covers left
// as it was, and malformed or hostile headers are refused without a byte written.
#include "pe_cobranding.h"

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>

#include "miniinstaller/installer_cobranding.h"
#include "demo_tools.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using cobranding::TPlacement;

const QByteArray Marker(mi::CobrandingMarker, mi::CobrandingMarkerSize);

// Offsets of the synthetic PE32+ file: DOS header, PE header at 0x40, one section of 0x200 bytes at
// 0x200 (holding the reader's own copy of the marker, as the real program does), then the table.
constexpr qint64 PeAt = 0x40, Optional = PeAt + 24, ChecksumAt = Optional + 64,
                 DirectoryCountAt = Optional + 108, SecurityEntryAt = Optional + 112 + 4 * 8,
                 SectionTable = Optional + 240, SectionAt = 0x200, SectionSize = 0x200,
                 TableAt = SectionAt + SectionSize;

void Put16(QByteArray& AData, qint64 AAt, quint32 AValue) {
    AData[AAt] = char(AValue & 0xff);
    AData[AAt + 1] = char(AValue >> 8 & 0xff);
}
void Put32(QByteArray& AData, qint64 AAt, quint32 AValue) {
    Put16(AData, AAt, AValue & 0xffff);
    Put16(AData, AAt + 2, AValue >> 16);
}
quint32 Get32(const QByteArray& AData, qint64 AAt) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | uchar(AData[AAt + i]);
    return value;
}

QByteArray UnsignedPe() {
    QByteArray pe(TableAt, '\0');
    pe.replace(0, 2, "MZ");
    Put32(pe, 0x3c, PeAt);
    pe.replace(PeAt, 4, QByteArray("PE\0\0", 4));
    Put16(pe, PeAt + 4, 0x8664);
    Put16(pe, PeAt + 6, 1);    // sections
    Put16(pe, PeAt + 20, 240); // optional header size
    Put16(pe, Optional, 0x20b);
    Put32(pe, DirectoryCountAt, 16);
    pe.replace(SectionTable, 5, ".data");
    Put32(pe, SectionTable + 16, SectionSize);
    Put32(pe, SectionTable + 20, SectionAt);
    for (qint64 i = SectionAt; i < TableAt; ++i)
        pe[i] = char(i * 7);
    pe.replace(SectionAt + 0x40, Marker.size(), Marker);
    Put32(pe, ChecksumAt, cobranding::PeChecksum(pe, ChecksumAt));
    return pe;
}

QByteArray Der(char ATag, const QByteArray& AContent) {
    QByteArray der(1, ATag);
    if (AContent.size() < 0x80)
        der.append(char(AContent.size()));
    else
        der.append(char(0x82)).append(char(AContent.size() >> 8)).append(char(AContent.size() & 0xff));
    return der + AContent;
}

// What the signer signed (version, issuer, digest algorithm, authenticated attributes, signature
// algorithm, signature): the writer must leave it as it is.
const QByteArray SignerFields = Der(0x02, "\x01") + Der(0x30, QByteArray(40, 'I')) +
                                Der(0x30, QByteArray(13, 'D')) + Der(char(0xa0), QByteArray(90, 'A')) +
                                Der(0x30, QByteArray(13, 'E')) + Der(0x04, QByteArray(256, 'S'));
// An RFC 3161 time stamp's place: an unauthenticated attribute of another type, which must stay.
const QByteArray TimeStamp = Der(0x30, Der(0x06, "\x2b\x06\x01\x04\x01\x82\x37\x03\x03\x01") +
                                           Der(0x31, Der(0x30, QByteArray(120, 'T'))));

// An Authenticode signature's shape: ContentInfo { signedData, [0] { SignedData { version, digest
// algorithms, content, [0] certificates, signer infos } } }.
QByteArray Pkcs7(bool ATimeStamp = false, int ASigners = 1) {
    QByteArray signer = Der(0x30, SignerFields + (ATimeStamp ? Der(char(0xa1), TimeStamp) : QByteArray()));
    QByteArray signers;
    for (int i = 0; i < ASigners; ++i)
        signers += signer;
    const QByteArray signedData =
        Der(0x30, Der(0x02, "\x01") + Der(0x31, QByteArray(15, 'a')) + Der(0x30, QByteArray(60, 'c')) +
                      Der(char(0xa0), QByteArray(700, 'C')) + Der(0x31, signers));
    return Der(0x30, Der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02") + Der(char(0xa0), signedData));
}

// A WIN_CERTIFICATE holding ASignature, padded to 8 bytes.
QByteArray CertificateEntry(const QByteArray& ASignature = Pkcs7(), quint16 AType = 2) {
    QByteArray entry(8, '\0');
    entry += ASignature;
    entry.append(QByteArray((8 - entry.size() % 8) % 8, '\0'));
    Put32(entry, 0, quint32(entry.size()));
    Put16(entry, 4, 0x0200);
    Put16(entry, 6, AType);
    return entry;
}

// The signing tool's result: the table at the end, the directory pointing at it, the checksum anew.
QByteArray SignedPe(const QByteArray& AEntries = CertificateEntry()) {
    QByteArray pe = UnsignedPe() + AEntries;
    Put32(pe, SecurityEntryAt, TableAt);
    Put32(pe, SecurityEntryAt + 4, quint32(AEntries.size()));
    Put32(pe, ChecksumAt, cobranding::PeChecksum(pe, ChecksumAt));
    return pe;
}

QByteArray Block(const QByteArray& AName) {
    mi::TCobrandingInfo info;
    info.CompanyName = QString::fromLatin1(AName);
    info.CobranderId = QStringLiteral("id-") + QString::fromLatin1(AName);
    info.AboutLogo = QByteArray(333, 'L');
    return mi::CobrandingBlock(mi::CobrandingXml(info));
}

QString ReadName(const QByteArray& AFile) {
    QByteArray content;
    QBuffer buffer;
    buffer.setData(AFile);
    buffer.open(QIODevice::ReadOnly);
    if (!mi::TInstallerCobranding::FindCobrandingBlock(buffer, content))
        return {};
    const QString xml = QString::fromUtf8(content);
    const qsizetype at = xml.indexOf("<company_name>") + 14;
    return xml.mid(at, xml.indexOf("</company_name>") - at);
}

// The bytes that the Authenticode digest covers: all but the checksum, the security entry and the table.
QByteArray DigestedBytes(const QByteArray& AFile) {
    QByteArray bytes =
        AFile.left(Get32(AFile, SecurityEntryAt) ? qint64(Get32(AFile, SecurityEntryAt)) : AFile.size());
    bytes.replace(ChecksumAt, 4, QByteArray(4, '\0'));
    bytes.replace(SecurityEntryAt, 8, QByteArray(8, '\0'));
    return bytes;
}

struct TPlaced {
    QByteArray File;
    cobranding::TPlacementInfo Info;
};

TPlaced Place(const QByteArray& AFile, const QByteArray& ABlock) {
    TPlaced placed;
    QString error;
    const auto result = cobranding::PlaceCobrandingBlock(AFile, ABlock, &placed.Info, &error);
    EXPECT_TRUE(result) << error.toStdString();
    placed.File = result.value_or(QByteArray());
    return placed;
}

TEST(CobrandingWriterTest, PlacesTheBlockWhereTheFileKeepsWorking) {
    struct TCase {
        const char* Name;
        QByteArray File;
        TPlacement Placement;
        bool Replaced;
        // The markers in the result: the program's own, a lone one left alone, and the block's two.
        int Markers = 3;
    };
    const TCase cases[] = {
        {"not a PE file (a Linux build)",
         QByteArray("\x7f"
                    "ELF",
                    4) +
             QByteArray(900, 'x'),
         TPlacement::Appended, false, 2},
        {"an unsigned PE file", UnsignedPe(), TPlacement::Appended, false},
        {"an unsigned PE file branded before", UnsignedPe() + Block("Old"), TPlacement::Appended, true},
        {"an unsigned PE file ending in a lone marker (its partner is the program's own)",
         UnsignedPe() + Marker, TPlacement::Appended, false, 4},
        {"a signed PE file", SignedPe(), TPlacement::InSignature, false},
        {"a signed PE file with a time stamp", SignedPe(CertificateEntry(Pkcs7(true))),
         TPlacement::InSignature, false},
        {"a signed PE file with two certificate entries",
         SignedPe(CertificateEntry(QByteArray(90, 'x'), 1) + CertificateEntry()), TPlacement::InSignature,
         false},
        {"a signed PE file branded before", Place(SignedPe(), Block("Old")).File, TPlacement::InSignature,
         true},
        {"a signed PE file with a time stamp branded before",
         Place(SignedPe(CertificateEntry(Pkcs7(true))), Block("Old")).File, TPlacement::InSignature, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray& file = c.File;
        const TPlaced placed = Place(file, Block("Acme"));
        if (placed.File.isEmpty())
            continue;
        EXPECT_EQ(placed.Info.Placement, c.Placement);
        EXPECT_EQ(placed.Info.ReplacedBlock, c.Replaced);
        EXPECT_EQ(ReadName(placed.File), "Acme");
        // One block: nothing left of an earlier one.
        EXPECT_EQ(placed.File.count(Marker), c.Markers);
        if (file.startsWith("MZ")) {
            EXPECT_TRUE(placed.Info.ChecksumUpdated);
            EXPECT_EQ(Get32(placed.File, ChecksumAt), cobranding::PeChecksum(placed.File, ChecksumAt));
        }
        if (c.Placement == TPlacement::InSignature) {
            // The signature still matches: the digested bytes are the signed file's, and so is all that
            // the signer signed; a time stamp stays.
            EXPECT_EQ(DigestedBytes(placed.File), DigestedBytes(file));
            EXPECT_TRUE(placed.File.contains(SignerFields));
            EXPECT_EQ(placed.File.contains(TimeStamp), file.contains(TimeStamp));
            EXPECT_EQ(Get32(placed.File, SecurityEntryAt), TableAt);
            EXPECT_EQ(Get32(placed.File, SecurityEntryAt + 4), placed.File.size() - TableAt)
                << "the table ends the file";
            EXPECT_EQ(placed.File.size() % 8, 0);
            qint64 last = TableAt;
            while (last + ((Get32(placed.File, last) + 7) & ~7u) < placed.File.size())
                last += (Get32(placed.File, last) + 7) & ~7u;
            EXPECT_EQ(last + Get32(placed.File, last), placed.File.size()) << "the last entry ends the table";
            // The entry holds the PKCS#7 encoding and fewer than 8 zeros, as the strict check wants; the
            // block is the encoding's last bytes.
            const qint64 der = last + 8;
            ASSERT_EQ(placed.File[der], 0x30);
            const int lengthBytes = uchar(placed.File[der + 1]) & 0x7f;
            qint64 length = 0;
            for (int i = 0; i < lengthBytes; ++i)
                length = length << 8 | uchar(placed.File[der + 2 + i]);
            const qint64 derEnd = der + 2 + lengthBytes + length;
            EXPECT_EQ(placed.File.lastIndexOf(Marker) + Marker.size(), derEnd);
            EXPECT_EQ(placed.File.mid(derEnd), QByteArray(placed.File.size() - derEnd, '\0'));
            EXPECT_LT(placed.File.size() - derEnd, 8);
        } else {
            EXPECT_TRUE(placed.File.endsWith(Block("Acme")));
        }
    }
}

TEST(CobrandingWriterTest, RefusesMalformedOrHostileHeaders) {
    struct TCase {
        const char* Name;
        std::function<void(QByteArray&)> Break;
        const char* Reason;
    };
    const TCase cases[] = {
        {"shorter than a DOS header", [](QByteArray& f) { f.truncate(0x30); }, "shorter than its DOS header"},
        {"PE header outside the file", [](QByteArray& f) { Put32(f, 0x3c, 0xfffffff0); }, "no PE header"},
        {"no PE signature", [](QByteArray& f) { f[PeAt] = 'X'; }, "no PE header"},
        {"optional header past the end", [](QByteArray& f) { Put16(f, PeAt + 20, 0xffff); },
         "optional header runs past"},
        {"unknown optional header", [](QByteArray& f) { Put16(f, Optional, 0x107); },
         "unknown optional header magic"},
        {"too many data directories", [](QByteArray& f) { Put32(f, DirectoryCountAt, 0xffffffff); },
         "data directories run past"},
        {"too many sections", [](QByteArray& f) { Put16(f, PeAt + 6, 0xffff); }, "section table runs past"},
        {"a section past the end", [](QByteArray& f) { Put32(f, SectionTable + 16, 0x7fffffff); },
         "section 1 runs past"},
        {"the table past the end", [](QByteArray& f) { Put32(f, SecurityEntryAt, 0xfffffff8); },
         "runs past the end of the file"},
        {"the table's size overflowing", [](QByteArray& f) { Put32(f, SecurityEntryAt + 4, 0xfffffff8); },
         "runs past the end of the file"},
        {"half a security directory", [](QByteArray& f) { Put32(f, SecurityEntryAt, 0); },
         "names an address 0"},
        {"the table inside the sections",
         [](QByteArray& f) {
             Put32(f, SecurityEntryAt, SectionAt);
             Put32(f, SecurityEntryAt + 4, quint32(f.size() - SectionAt));
         },
         "overlaps the program's headers or sections"},
        {"the table not on 8 bytes",
         [](QByteArray& f) {
             f.insert(TableAt, 4, '\0');
             Put32(f, SecurityEntryAt, TableAt + 4);
         },
         "8-byte boundary"},
        {"data after the table (a block appended after signing)", [](QByteArray& f) { f += Block("Plain"); },
         "follow it at the end of the file"},
        {"an entry of length 0", [](QByteArray& f) { Put32(f, TableAt, 0); }, "length 0 does not fit"},
        {"an entry longer than the table", [](QByteArray& f) { Put32(f, TableAt, 0x10000); }, "does not fit"},
        {"not an Authenticode signature", [](QByteArray& f) { Put16(f, TableAt + 6, 1); },
         "not an Authenticode"},
        {"a signature that is no DER sequence", [](QByteArray& f) { f[TableAt + 8] = 0x31; },
         "no DER sequence"},
        {"an indefinite DER length", [](QByteArray& f) { f[TableAt + 9] = char(0x80); },
         "of definite length"},
        {"a DER length past the entry", [](QByteArray& f) { f[TableAt + 10] = char(0x7f); },
         "of definite length inside its entry"},
        {"unknown data after the signature (a tag written into the padding)",
         [](QByteArray& f) {
             f += "tag:1234";
             Put32(f, TableAt, Get32(f, TableAt) + 8);
             Put32(f, SecurityEntryAt + 4, Get32(f, SecurityEntryAt + 4) + 8);
         },
         "unknown data follows the signature"},
        {"a signature of another kind than signed data", [](QByteArray& f) { f[TableAt + 8 + 4 + 2] = 0x2b; },
         "no signed data"},
        {"two signers", [](QByteArray& f) { f = SignedPe(CertificateEntry(Pkcs7(false, 2))); },
         "not exactly one signer"},
        {"a signature of thousands of empty elements",
         [](QByteArray& f) { f = SignedPe(CertificateEntry(Der(0x30, QByteArray(2 * 5000, '\0')))); },
         "no signed data"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QByteArray file = SignedPe();
        c.Break(file);
        QString error;
        EXPECT_FALSE(cobranding::PlaceCobrandingBlock(file, Block("Acme"), nullptr, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.Reason))) << error.toStdString();
    }
    // More than the installer searches at its end.
    QString error;
    EXPECT_FALSE(cobranding::PlaceCobrandingBlock(
        UnsignedPe(), mi::CobrandingBlock(QByteArray(mi::TInstallerCobranding::MaxBlockSize, 'x')), nullptr,
        &error));
    EXPECT_TRUE(error.contains("more than the installer reads")) << error.toStdString();
}

// The checksum is the linker's: the file's 16-bit words summed with carries folded, plus its length.
TEST(CobrandingWriterTest, PeChecksumMatchesTheLinkersAlgorithm) {
    QByteArray file(10, '\0');
    Put16(file, 0, 0xffff);
    Put16(file, 2, 0x0002);     // 0xffff + 2 folds to 0x0002
    Put32(file, 4, 0x12345678); // the checksum field: not counted
    file[8] = 0x01;
    file.truncate(9); // an odd length: the last byte counts as a word of its own
    EXPECT_EQ(cobranding::PeChecksum(file, 4), 0x0002u + 0x0001u + 9u);
    // A field off the word grid (a hostile header) counts as zero all the same, so that writing the
    // checksum does not change it.
    QByteArray odd(12, '\x11');
    const quint32 before = cobranding::PeChecksum(odd, 5);
    Put32(odd, 5, before);
    EXPECT_EQ(cobranding::PeChecksum(odd, 5), before);
}

TEST(CobrandingWriterTest, BrandFileReplacesTheFileWholeOrNotAtAll) {
    testsupport::TTempDir temp;
    const fs::path path = temp.Path() / "setup.exe";
    const QString name = QString::fromStdString(path.string());
    temp.WriteFile("setup.exe", SignedPe().toStdString());
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    cobranding::TPlacementInfo info;
    QString error;
    ASSERT_TRUE(cobranding::BrandFile(name, Block("Acme"), &info, &error)) << error.toStdString();
    EXPECT_EQ(info.Placement, TPlacement::InSignature);
    const std::string branded = temp.ReadFile("setup.exe");
    EXPECT_EQ(ReadName(QByteArray::fromStdString(branded)), "Acme");
    EXPECT_EQ(fs::status(path).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

    // Refused: the file stays as it was and nothing is left beside it.
    temp.WriteFile("setup.exe", branded + "appended");
    EXPECT_FALSE(cobranding::BrandFile(name, Block("Other"), &info, &error));
    EXPECT_TRUE(error.contains("follow it")) << error.toStdString();
    EXPECT_EQ(temp.ReadFile("setup.exe"), branded + "appended");
    EXPECT_EQ(temp.Entries(), std::vector<std::string>{"setup.exe"});

    EXPECT_FALSE(cobranding::BrandFile(QString::fromStdString((temp.Path() / "missing.exe").string()),
                                       Block("A"), &info, &error));
    EXPECT_FALSE(error.isEmpty());
}

// The reseller's command: where the block went, and a hostile file refused with exit code 3, untouched.
TEST(CobrandingWriterTest, TheToolSaysWhereTheBlockWentOrWhyNot) {
    testsupport::TTempDir temp;
    struct TCase {
        const char* Name;
        QByteArray File;
        int ExitCode;
        const char* Output;
    };
    QByteArray hostile = SignedPe();
    Put32(hostile, SecurityEntryAt + 4, 0xfffffff8);
    const TCase cases[] = {
        {"signed", SignedPe(), 0, "into the signature (unauthenticated) of"},
        {"unsigned", UnsignedPe(), 0, "at the end of"},
        {"hostile", hostile, 3, "malformed certificate table: it runs past the end of the file"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        temp.WriteFile("setup.exe", c.File.toStdString());
        QProcess tool;
        tool.start(toolstest::ToolPath("tessaly-cobranding"),
                   {"--name", "Acme", "--id", "acme-01",
                    QString::fromStdString((temp.Path() / "setup.exe").string())});
        ASSERT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), c.ExitCode);
        const QString output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
        EXPECT_TRUE(output.contains(QString::fromLatin1(c.Output))) << output.toStdString();
        if (c.ExitCode != 0)
            EXPECT_EQ(temp.ReadFile("setup.exe"), c.File.toStdString());
        else
            EXPECT_TRUE(output.contains("company_name: Acme")) << output.toStdString();
    }
}

} // namespace
