#include "miniinstaller/installer_cobranding.h"

#include <filesystem>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QStringEncoder>

#include "support/temp_dir.h"

namespace {

using mi::TInstallerCobranding;

// Built with an explicit size, so it holds exactly the marker's bytes and no terminating zero.
const QByteArray Marker(mi::CobrandingMarker, mi::CobrandingMarkerSize);

// One colour with a single green pixel, so that a test can check the decoded picture by content
// and not only by its size. PNG is lossless, which allows an exact comparison.
QByteArray PngLogo() {
    QImage image(24, 16, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 90));
    image.setPixelColor(3, 4, Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Bytes without the marker but with many "@" and partial markers, as a program file has.
QByteArray Noise(qint64 ASize, uint32_t ASeed) {
    // The engine's sequence is fixed by the C++ standard, so the same seed gives the same bytes in
    // every run and a failure can be repeated.
    std::mt19937 random(ASeed);
    QByteArray result(ASize, '\0');
    for (char& c : result)
        c = char(random() % 7 == 0 ? '@' : random() % 256);
    // Writes twelve bytes over twelve, so the size stays as asked. With 500 bytes the fragments
    // start at 40 and 373; at 70 bytes or fewer there are none.
    for (qint64 at = 40; at + 30 < ASize; at += 333)
        result.replace(at, 12, "@Cobranding@");
    return result;
}

// A program file: code and data with the reader's own copy of the marker somewhere inside.
QByteArray ProgramBody() {
    QByteArray body = Noise(6000, 1);
    // Overwrites bytes in place, so the body stays 6000 bytes long. Every fixture therefore holds
    // one marker before anything is appended, and a reader that accepted a single marker would
    // fail the "no block" case.
    body.replace(2100, Marker.size(), Marker);
    return body;
}

// The defaults describe a file without branding, which is why the tables can write {} for it.
struct TExpected {
    QString Name, Id, Url;
    QByteArray Logo;
    bool Exists = false;
};

// Exists is compared on its own because it does not follow from having read something: a name
// without an identifier, or the reverse, is kept but does not count as branding.
void ExpectRead(const TInstallerCobranding& ACobranding, const TExpected& AExpected) {
    EXPECT_EQ(ACobranding.CompanyName(), AExpected.Name);
    EXPECT_EQ(ACobranding.CobranderId(), AExpected.Id);
    EXPECT_EQ(ACobranding.CompanyUrl(), AExpected.Url);
    EXPECT_EQ(ACobranding.AboutLogo(), AExpected.Logo);
    EXPECT_EQ(ACobranding.IsExist(), AExpected.Exists);
}

// The reader's own search, literally: 1024-byte chunks from the end, a 22-byte read at every "@".
bool ReferenceFind(QFile& AFile, QByteArray& ABuffer) {
    const qint64 size = AFile.size();
    // Both are offsets into the file, and -1 means not found yet. The search runs backwards, so
    // the closing marker is met first and the opening one second.
    qint64 end = -1, start = -1;
    for (qint64 chunkEnd = size; chunkEnd > 0 && start < 0; chunkEnd -= 1024) {
        // The chunk at the start of the file may be shorter. A file of 2500 bytes is read as 1476
        // to 2500, 452 to 1476 and 0 to 452.
        const qint64 chunkStart = std::max<qint64>(0, chunkEnd - 1024);
        AFile.seek(chunkStart);
        const QByteArray chunk = AFile.read(chunkEnd - chunkStart);
        for (qint64 i = chunk.size() - 1; i >= 0 && start < 0; --i) {
            if (chunk[i] != '@')
                continue;
            // Reads from the file and not from the chunk, so a marker that begins in this chunk
            // and ends in the next is still seen whole. Close to the end of the file the read
            // comes back short and cannot match.
            AFile.seek(chunkStart + i);
            if (AFile.read(22) != Marker)
                continue;
            // The end of the content is where the closing marker begins, and its start is 22 bytes
            // past the beginning of the opening one.
            if (end < 0)
                end = chunkStart + i;
            else
                start = chunkStart + i + 22;
        }
    }
    // The buffer is left as it was when there is no pair; the random test compares that as well.
    if (end < 0 || start < 0)
        return false;
    AFile.seek(start);
    // Two markers can share one "@": with the opening one at 100 the closing one is at 121, so
    // start is 122 and lies past end. That counts as a block with empty content, not as a negative
    // length.
    ABuffer = end > start ? AFile.read(end - start) : QByteArray();
    return true;
}

class InstallerCobrandingTest : public ::testing::Test {
protected:
    // Fixtures live in a subfolder, so that the temporary folder itself must stay empty.
    void SetUp() override { std::filesystem::create_directory(FTemp.Path() / "fixtures"); }

    QString Fixture(const QByteArray& AContent, const std::string& AName = "setup.exe") {
        const QString path = QString::fromStdString(FTemp.File("fixtures/" + AName));
        // Cases reuse the same name, so the file of the previous case goes first and its block
        // cannot linger.
        QFile::remove(path);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ProgramBody());
        file.close();
        QString error;
        // The block goes on through mi::AppendToFile, in a second step after the body is closed,
        // so appending and reading are tested against each other.
        EXPECT_TRUE(mi::AppendToFile(path, AContent, &error)) << error.toStdString();
        return path;
    }

    // The list must be exactly the one subfolder, so a single leftover file or folder fails the
    // test.
    void ExpectTempFolderClean() { EXPECT_EQ(FTemp.Entries(), std::vector<std::string>{"fixtures"}); }

    testsupport::TTempDir FTemp;
};

TEST_F(InstallerCobrandingTest, ReadsBlocksAsAppended) {
    const QByteArray logo = PngLogo();
    mi::TCobrandingInfo full{"Acme Software", "acme-42", "https://acme.example/?a=1&b=2", logo};
    mi::TCobrandingInfo wrapped = full;
    wrapped.Base64LineLength = 16;
    const QByteArray fullXml = mi::CobrandingXml(full);
    const TExpected fullRead{"Acme Software", "acme-42", "https://acme.example/?a=1&b=2", logo, true};
    const QString logo64 = QString::fromLatin1(logo.toBase64());
    const QString logo64Messy =
        QStringLiteral(" \r\n") + logo64.left(10) + QStringLiteral("\t ==\n ") + logo64.mid(10);
    const auto utf16 = [](const QString& AText) {
        QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        return QByteArray(encoder(AText));
    };

    const struct {
        const char* Name;
        QByteArray Appended;
        TExpected Expected;
    } cases[] = {
        {"no block", {}, {}},
        {"full block", mi::CobrandingBlock(fullXml), fullRead},
        {"Base64 over several lines", mi::CobrandingBlock(mi::CobrandingXml(wrapped)), fullRead},
        {"files first, then the texts",
         mi::CobrandingBlock(
             "<cobranding><files><about_logo>" + logo.toBase64() +
             "</about_logo></files><company_url>https://acme.example/?a=1&amp;b=2</company_url>"
             "<cobrand_id>acme-42</cobrand_id><company_name>Acme Software</company_name>"
             "</cobranding>"),
         fullRead},
        {"line breaks, blanks and padding inside the Base64",
         mi::CobrandingBlock("<cobranding><company_name>N</company_name><cobrand_id>I</cobrand_id><files>"
                             "<other>x</other><about_logo>" +
                             logo64Messy.toUtf8() +
                             "</about_logo></files>"
                             "</cobranding>"),
         {"N", "I", "", logo, true}},
        {"trailing bytes after the block", mi::CobrandingBlock(fullXml) + Noise(500, 7), fullRead},
        {"two blocks: the last one counts",
         mi::CobrandingBlock(mi::CobrandingXml({"Old", "old-1", "https://old.example", {}})) +
             mi::CobrandingBlock(fullXml),
         fullRead},
        {"empty company name",
         mi::CobrandingBlock("<cobranding><company_name/><cobrand_id>acme-42</cobrand_id></cobranding>"),
         {"", "acme-42", "", {}, false}},
        {"identifier missing",
         mi::CobrandingBlock("<cobranding><company_name>Acme</company_name></cobranding>"),
         {"Acme", "", "", {}, false}},
        {"CDATA, unknown elements, comments between elements",
         mi::CobrandingBlock("<?xml version=\"1.0\"?>\n<!-- reseller -->\n<cobranding>\n  <x><y/></x>\n"
                             "  <company_name><![CDATA[A & <B>]]></company_name>\n  <!-- id -->\n"
                             "  <cobrand_id>  id 7  </cobrand_id>\n</cobranding>\n"),
         {"A & <B>", "  id 7  ", "", {}, true}},
        {"UTF-16 document with a byte order mark",
         mi::CobrandingBlock(utf16(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><cobranding>"
                                                  "<company_name>Société Ærø</company_name><cobrand_id>ø1"
                                                  "</cobrand_id></cobranding>"))),
         {QStringLiteral("Société Ærø"), QStringLiteral("ø1"), "", {}, true}},
        {"element names are case-sensitive",
         mi::CobrandingBlock(
             "<cobranding><Company_Name>A</Company_Name><cobrand_id>I</cobrand_id></cobranding>"),
         {"", "I", "", {}, false}},
        {"element with child elements stops the reading, values before it stay",
         mi::CobrandingBlock("<cobranding><company_name>A</company_name><cobrand_id><b>I</b></cobrand_id>"
                             "<company_url>U</company_url></cobranding>"),
         {"A", "", "", {}, false}},
        {"element with two text parts stops the reading",
         mi::CobrandingBlock(
             "<cobranding><company_name>A</company_name><cobrand_id>I<![CDATA[J]]></cobrand_id>"
             "</cobranding>"),
         {"A", "", "", {}, false}},
        {"not well-formed XML stores nothing",
         mi::CobrandingBlock("<cobranding><company_name>A</company_name><cobrand_id>I</cobrand_id>"),
         {}},
        // Debian's Qt 6.4.2 lacks the fix of CVE-2023-38197 (entities of a later DTD expanding each other
        // without end): the reader takes no DTD at all.
        {"a DTD stores nothing",
         mi::CobrandingBlock("<!DOCTYPE cobranding [<!ENTITY n \"Acme\">]>"
                             "<cobranding><company_name>&n;</company_name><cobrand_id>I</cobrand_id></cobranding>"),
         {}},
        {"other document element",
         mi::CobrandingBlock("<branding><company_name>A</company_name></branding>"),
         {}},
        {"empty content", Marker + Marker, {}},
        {"markers sharing their @", Marker + Marker.mid(1), {}},
        {"lone appended marker pairs with the program's copy", Marker + fullXml, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TInstallerCobranding cobranding(Fixture(c.Appended));
        ExpectRead(cobranding, c.Expected);
    }
    ExpectTempFolderClean();
}

TEST_F(InstallerCobrandingTest, LogoLoadsAsPicture) {
    // A line length of 76 breaks the Base64, so the picture also shows that joined lines decode to
    // the exact bytes.
    const TInstallerCobranding cobranding(
        Fixture(mi::CobrandingBlock(mi::CobrandingXml({"Acme", "a1", {}, PngLogo(), 76}))));
    const QImage image = QImage::fromData(cobranding.AboutLogo());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(24, 16));
    EXPECT_EQ(image.pixelColor(3, 4), QColor(Qt::green));
}

// The closing marker's "@" at every offset around the 1024-byte grid (counted from the end of the file,
// where the chunks start) and around the reader's own block size: the block is found by the default
// reader and with small blocks that split the markers in every way.
TEST_F(InstallerCobrandingTest, FindsMarkersStraddlingChunks) {
    const QByteArray block = mi::CobrandingBlock(mi::CobrandingXml({"Grid", "g-1", "https://g.example", {}}));
    const TExpected expected{"Grid", "g-1", "https://g.example", {}, true};
    // A set, because the ranges and the extra value below may name the same length twice. Around 0
    // just 0 to 25 remain; every other grid point gives 51 lengths.
    std::set<qint64> trailing;
    for (qint64 grid : {qint64(0), qint64(1024), qint64(2048), TInstallerCobranding::DefaultBlockSize})
        for (qint64 t = grid - 25; t <= grid + 25; ++t)
            if (t >= 0)
                trailing.insert(t);
    // The opening marker straddling too: the block's own length moves it relative to the grid.
    trailing.insert(1024 - block.size() + 5);

    // What lies between the markers: one marker is cut from the front and one from the back.
    const QByteArray content = block.mid(Marker.size(), block.size() - 2 * Marker.size());
    for (qint64 t : trailing) {
        SCOPED_TRACE("trailing bytes: " + std::to_string(t));
        // The length also serves as the seed, so each tail has its own bytes and a failing length
        // can be reproduced alone.
        const QString path = Fixture(block + Noise(t, uint32_t(t)));
        ExpectRead(TInstallerCobranding(path), expected);

        QFile file(path);
        // Without Qt's buffer, the reads reach the file in the sizes the search asks for.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        // 22 is exactly one marker. With 5 and 1 no block can hold a whole marker, so the search
        // has to join the pieces across several reads.
        for (qint64 blockSize : {qint64(1024), qint64(64), qint64(22), qint64(5), qint64(1)}) {
            if (blockSize < 64 && t > 4096)
                continue; // byte-wise passes over 256 KiB of trailing bytes are slow and show nothing new
            SCOPED_TRACE("block size: " + std::to_string(blockSize));
            QByteArray found;
            ASSERT_TRUE(TInstallerCobranding::FindCobrandingBlock(file, found, blockSize));
            EXPECT_EQ(found, content);
        }
    }
    ExpectTempFolderClean();
}

// Random files crowded with markers, overlapping markers, lone "@" and partial markers: the buffered
// search reports exactly what the chunked search reports.
TEST_F(InstallerCobrandingTest, FindsTheSameMarkersAsTheChunkedSearch) {
    std::mt19937 random(20240601);
    // The pieces are chosen to form near misses: left(21) lacks the last byte, and mid(1) lacks
    // the leading "@", so directly after a marker it completes a second one that shares a byte
    // with the first.
    const QByteArray pieces[] = {Marker, Marker.left(21), Marker.mid(1), "@", "@@", "<cobranding/>", "x"};
    for (int round = 0; round < 150; ++round) {
        QByteArray data;
        // Zero pieces are possible, so an empty file is among the cases.
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            data += pieces[random() % std::size(pieces)];
            // One time in four the gap can reach 1499 bytes, enough to span a chunk of the
            // reference search; otherwise it stays below 30. A gap of 0 puts pieces side by side,
            // which is how markers come to overlap.
            data += Noise(random() % (random() % 4 == 0 ? 1500 : 30), random());
        }
        const QString path = QString::fromStdString(FTemp.File("fixtures/random.bin"));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(data);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Unbuffered));
        // Both buffers start with the same text, so the comparison below also holds when nothing
        // is found, provided neither search touches its buffer.
        QByteArray reference = "untouched", content = "untouched";
        const bool expected = ReferenceFind(file, reference);
        // 21 is one byte short of a marker, so even here no single block can contain one whole.
        for (qint64 blockSize :
             {TInstallerCobranding::DefaultBlockSize, qint64(1024), qint64(21), qint64(3)}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", block size " + std::to_string(blockSize));
            ASSERT_EQ(TInstallerCobranding::FindCobrandingBlock(file, content, blockSize), expected);
            ASSERT_EQ(content, reference);
        }
    }
}

// A tail of any size decides nothing: a block whose markers are not within the last MaxBlockSize bytes
// (plus the markers) is no block, and the program starts as without one.
TEST_F(InstallerCobrandingTest, ABlockLargerThanTheCapIsNoBlock) {
    constexpr qint64 cap = TInstallerCobranding::MaxBlockSize;
    // The limit applies to the content alone and is inclusive: cap bytes are found, one more is
    // not.
    const struct {
        qint64 ContentSize;
        bool Found;
    } cases[] = {{cap, true}, {cap + 1, false}, {4 * cap, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ContentSize);
        const QString path = QString::fromStdString(FTemp.File("fixtures/big.bin"));
        {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The body's own marker lies even further from the end, so it cannot stand in for an
            // opening marker that is out of reach.
            out.write(ProgramBody() + Marker + QByteArray(c.ContentSize, 'x') + Marker);
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray content = "untouched";
        EXPECT_EQ(TInstallerCobranding::FindCobrandingBlock(file, content), c.Found);
        // When nothing is found the buffer keeps "untouched", which is 9 characters long.
        EXPECT_EQ(content.size(), c.Found ? c.ContentSize : qsizetype(9));
    }
}

// A program file that cannot be opened (on Windows: held open by another process for writing) is read
// through a private copy in the temporary folder, which is removed afterwards.
TEST_F(InstallerCobrandingTest, ReadsATemporaryCopyWhenTheFileCannotBeOpened) {
    const QString path = Fixture(mi::CobrandingBlock(mi::CobrandingXml({"Copy", "c-1", "u", PngLogo()})));
    const QString tempFolder = QString::fromStdString(FTemp.Path().string());

    QStringList opened;
    // The opener notes each name it is asked for and refuses only the original, so the second
    // request has to be for the copy.
    const TInstallerCobranding cobranding(path, [&](const QString& AFileName) -> std::unique_ptr<QIODevice> {
        opened << AFileName;
        if (AFileName == path)
            return nullptr;
        return TInstallerCobranding::DefaultOpener(AFileName);
    });
    ExpectRead(cobranding, {"Copy", "c-1", "u", PngLogo(), true});
    // Exactly two attempts: the program file once, then its copy, with no further tries.
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[1].startsWith(tempFolder + '/')) << opened[1].toStdString();
    // The cobranding object is still alive here, so the copy was removed when reading ended and
    // not when the object is destroyed.
    EXPECT_FALSE(QFile::exists(opened[1]));
    ExpectTempFolderClean();

    // The copy cannot be opened either: no cobranding, no message, and still nothing left behind.
    const TInstallerCobranding none(path, [](const QString&) { return std::unique_ptr<QIODevice>(); });
    ExpectRead(none, {});
    ExpectTempFolderClean();

    // The file cannot be copied: the same.
    const TInstallerCobranding missing(path + ".missing",
                                       [](const QString&) { return std::unique_ptr<QIODevice>(); });
    // There is no file under this name, so making the copy already fails; the reader must end
    // empty here too.
    ExpectRead(missing, {});
    ExpectTempFolderClean();
}

TEST_F(InstallerCobrandingTest, ProcessWideObjectReadsTheRunningProgramOnce) {
    TInstallerCobranding* first = mi::InstallerCobranding();
    ASSERT_NE(first, nullptr);
    // The second call must return the same object, so the running program is not read again and
    // pointers handed out earlier stay usable.
    EXPECT_EQ(mi::InstallerCobranding(), first);
    // The test program carries no appended block.
    ExpectRead(*first, {});
}

} // namespace
