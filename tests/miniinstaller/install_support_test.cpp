// The built-in pictures, the promotion rotation and the bounded decoder of ad pictures.
#include "miniinstaller/fmx/install_support.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include <QImageWriter>
#include <QBuffer>
#include <QImage>
#include <QLabel>

#include "miniinstaller/adds_downloader.h"

using mi::TPromoInfo;

namespace {

QByteArray Encoded(const QImage& AImage, const char* AFormat) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, AFormat);
    return data;
}

QImage Filled(int AWidth, int AHeight) {
    QImage image(AWidth, AHeight, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

uint32_t Crc32(const QByteArray& AData) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : AData) {
        crc ^= static_cast<uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(QByteArray& AData, int AOffset, uint32_t AValue) {
    for (int i = 0; i < 4; ++i)
        AData[AOffset + i] = static_cast<char>(AValue >> (24 - 8 * i));
}

// A real 1x1 PNG whose header (with a valid checksum) claims AWidth x AHeight.
QByteArray PngClaiming(uint32_t AWidth, uint32_t AHeight) {
    QByteArray data = Encoded(Filled(1, 1), "PNG");
    // Signature (8), IHDR length (4), "IHDR" at 12, width at 16, height at 20, its CRC at 29.
    PutBigEndian(data, 16, AWidth);
    PutBigEndian(data, 20, AHeight);
    PutBigEndian(data, 29, Crc32(data.mid(12, 17)));
    return data;
}

TEST(PicturesTest, TheProgramCarriesItsPicturesInBothResolutions) {
    const struct {
        QString Name;
        QSize Size;
    } pictures[] = {
        {QStringLiteral("WELCOME"), {172, 50}},  {QStringLiteral("PROMO_1"), {500, 175}},
        {QStringLiteral("PROMO_2"), {500, 175}}, {QStringLiteral("PROMO_3"), {500, 175}},
        {QStringLiteral("PROMO_4"), {500, 175}}, {QStringLiteral("PROMO_5"), {500, 175}},
        {QStringLiteral("PROMO_6"), {500, 175}}, {QStringLiteral("PROMO_7"), {500, 175}},
    };
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.Name.toStdString());
        const QPixmap plain = mi::LoadPictureResource(picture.Name);
        EXPECT_EQ(plain.size(), picture.Size);
        EXPECT_EQ(plain.devicePixelRatio(), 1.0);
        // The sharp one has twice the pixels and the same size on screen.
        const QPixmap sharp = mi::LoadPictureResource(picture.Name, 2.0);
        EXPECT_EQ(sharp.size(), picture.Size * 2);
        EXPECT_EQ(sharp.deviceIndependentSize().toSize(), picture.Size);
    }
    try {
        mi::LoadPictureResource(QStringLiteral("PROMO_8"));
        FAIL() << "no error";
    } catch (const mi::EResNotFound& E) {
        EXPECT_EQ(E.Message(), QStringLiteral("Resource PROMO_8 not found"));
    }
}

TEST(PromoInfoTest, ItemsAreNumberedOnFromTheListsCount) {
    TPromoInfo promotions;
    EXPECT_EQ(promotions.PromotionCount(), 0);
    EXPECT_EQ(promotions.LastPromoIndex, -1);
    promotions.AddItems(5);
    promotions.AddItems(2);
    ASSERT_EQ(promotions.PromotionCount(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(promotions.GetPromoItem(i)->Index(), i + 1);
    EXPECT_EQ(promotions.GetPromoItem(-1), nullptr);
    EXPECT_EQ(promotions.GetPromoItem(7), nullptr);

    // There is no eighth picture: the error leaves the constructor, the pictures loaded stay.
    EXPECT_THROW(promotions.AddItems(1), mi::EResNotFound);
    EXPECT_EQ(promotions.PromotionCount(), 7);
}

// The window's order: 1..5 and round again; a later download restarts with LastPromoIndex 0, so it
// begins with the second picture.
TEST(PromoInfoTest, RotationWrapsAfterTheFifthAndARestartBeginsWithTheSecond) {
    TPromoInfo promotions;
    EXPECT_EQ(promotions.GetNextPromo(), nullptr);
    EXPECT_EQ(promotions.LastPromoIndex, 0);

    promotions.LastPromoIndex = -1;
    promotions.AddItems(5);
    const int firstDownload[] = {1, 2, 3, 4, 5, 1, 2};
    for (const int expected : firstDownload)
        EXPECT_EQ(promotions.GetNextPromo()->Index(), expected);

    promotions.LastPromoIndex = 0;
    const int secondDownload[] = {2, 3, 4, 5, 1};
    for (const int expected : secondDownload)
        EXPECT_EQ(promotions.GetNextPromo()->Index(), expected);
}

TEST(PromoInfoTest, AssignPromoShowsThePictureInTheImage) {
    TPromoInfo promotions;
    promotions.AddItems(3);
    QLabel image;
    promotions.GetPromoItem(2)->AssignPromo(&image);
    EXPECT_EQ(image.pixmap().toImage(), mi::LoadPictureResource(QStringLiteral("PROMO_3")).toImage());
    promotions.GetPromoItem(0)->AssignPromo(nullptr);
}

// Only a picture that decodes within the bounds is shown; the rest makes the window drop the ads.
TEST(AddPictureTest, LoaderAcceptsOnlyPicturesWithinTheBounds) {
    const QByteArray png = Encoded(Filled(500, 175), "PNG");
    const struct {
        const char* Name;
        QByteArray Data;
        QSize Expected; // invalid: rejected
    } cases[] = {
        {"png", png, {500, 175}},
        {"jpeg", Encoded(Filled(64, 32), "JPEG"), {64, 32}},
        {"largest side", Encoded(Filled(mi::MaxAddPictureSide, 2), "PNG"), {mi::MaxAddPictureSide, 2}},
        {"empty", QByteArray(), {}},
        {"not an image", QByteArray("<html><body>Server error</body></html>"), {}},
        {"cut off", png.left(png.size() / 2), {}},
        {"claims huge dimensions", PngClaiming(100000, 100000), {}},
        {"one side too long", Encoded(Filled(mi::MaxAddPictureSide + 1, 1), "PNG"), {}},
        {"vector picture",
         QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QImage image = Filled(1, 1);
        const bool loaded = mi::LoadAddPicture(c.Data, image);
        EXPECT_EQ(loaded, c.Expected.isValid());
        if (loaded)
            EXPECT_EQ(image.size(), c.Expected);
        else
            EXPECT_TRUE(image.isNull());
    }

    QImage image;
    EXPECT_FALSE(mi::LoadAddPicture(static_cast<const mi::TAdd*>(nullptr), image));
    mi::TAdd add;
    EXPECT_FALSE(mi::LoadAddPicture(&add, image));
}

// A JPEG whose scans are ASOSCount copies of one tiny scan, after a real picture's headers: decoding
// time grows with the scans, which a few bytes each make cheap to send.
QByteArray JpegWithScans(int ASOSCount) {
    const QByteArray jpeg = Encoded(Filled(16, 16), "JPEG");
    const qsizetype sos = jpeg.indexOf("\xFF\xDA");
    const qsizetype eoi = jpeg.lastIndexOf("\xFF\xD9");
    QByteArray result = jpeg.left(sos);
    for (int i = 0; i < ASOSCount; ++i)
        result += jpeg.mid(sos, eoi - sos);
    return result + "\xFF\xD9";
}

TEST(AddPictureTest, AJpegOfTooManyScansIsRefusedBeforeDecoding) {
    EXPECT_EQ(mi::JpegScanCount(Encoded(Filled(8, 8), "JPEG")), 1);
    EXPECT_EQ(mi::JpegScanCount(JpegWithScans(mi::MaxAddPictureScans)), mi::MaxAddPictureScans);
    EXPECT_EQ(mi::JpegScanCount(Encoded(Filled(8, 8), "PNG")), 0);
    EXPECT_EQ(mi::JpegScanCount(QByteArray("\xFF\xD8\xFF\xDA", 4)), 0); // cut inside the header
    // A segment's own bytes are not markers: an application segment full of start-of-scan pairs.
    QByteArray app = Encoded(Filled(8, 8), "JPEG");
    app.insert(2, QByteArray("\xFF\xE1\x00\x0A" "\xFF\xDA\xFF\xDA\xFF\xDA\x00\x00", 12));
    EXPECT_EQ(mi::JpegScanCount(app), 1);

    // A real progressive picture, a handful of scans, loads; too many scans are refused unread.
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(Filled(64, 32)));
    }
    EXPECT_GT(mi::JpegScanCount(progressive), 1);
    QImage image;
    EXPECT_TRUE(mi::LoadAddPicture(progressive, image));
    EXPECT_EQ(image.size(), QSize(64, 32));
    EXPECT_FALSE(mi::LoadAddPicture(JpegWithScans(mi::MaxAddPictureScans + 1), image));
    EXPECT_TRUE(image.isNull());
}

// Bits into entropy-coded data: most significant first, a 0x00 after each 0xFF, one-bits to the end.
class TEntropyWriter {
public:
    void Put(uint32_t AValue, int ABits) {
        for (int bit = ABits - 1; bit >= 0; --bit) {
            FByte = static_cast<uint8_t>(FByte << 1 | ((AValue >> bit) & 1));
            if (++FFilled == 8)
                Flush();
        }
    }
    QByteArray Finish() {
        while (FFilled != 0)
            Put(1, 1);
        return FData;
    }

private:
    void Flush() {
        FData += char(FByte);
        if (FByte == 0xFF)
            FData += '\0';
        FByte = 0;
        FFilled = 0;
    }
    QByteArray FData;
    uint8_t FByte = 0;
    int FFilled = 0;
};

// A grey progressive JPEG of AWidth x AHeight that decodes: one DC scan, then AScans - 1 scans of all
// the AC coefficients that code an end of band for every block (a few bytes each, a pass over every
// block for the decoder). With ATem, a TEM marker (which has no length) goes before each scan.
QByteArray ProgressiveJpeg(int AWidth, int AHeight, int AScans, bool ATem) {
    const auto word = [](int AValue) { return QByteArray(1, char(AValue >> 8)) + char(AValue & 0xFF); };
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += QByteArray("\xFF\xDB\x00\x43\x00", 5) + QByteArray(64, '\x01');
    jpeg += QByteArray("\xFF\xC2\x00\x0B\x08", 5) + word(AHeight) + word(AWidth) +
            QByteArray("\x01\x01\x11\x00", 4);
    // DC table: difference 0 is the code 0. AC table: EOB0 .. EOB14 (runs of 2^r blocks and r bits
    // more), the 4-bit codes r.
    jpeg += QByteArray("\xFF\xC4\x00\x14\x00\x01", 6) + QByteArray(15, '\0') + '\0';
    QByteArray ac("\xFF\xC4\x00\x22\x10\x00\x00\x00\x0F", 9);
    ac += QByteArray(12, '\0');
    for (int r = 0; r < 15; ++r)
        ac += char(r << 4);
    jpeg += ac;
    const int blocks = ((AWidth + 7) / 8) * ((AHeight + 7) / 8);
    const QByteArray tem = ATem ? QByteArray("\xFF\x01", 2) : QByteArray();
    {
        TEntropyWriter dc;
        for (int i = 0; i < blocks; ++i)
            dc.Put(0, 1);
        jpeg += tem + QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x00\x00", 10) + dc.Finish();
    }
    TEntropyWriter eob;
    for (int left = blocks; left > 0;) {
        const int run = std::min(left, 32767);
        int r = 0;
        while ((2 << r) <= run)
            ++r;
        eob.Put(uint32_t(r), 4);
        eob.Put(uint32_t(run - (1 << r)), r);
        left -= run;
    }
    const QByteArray acScan =
        tem + QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x01\x3F\x00", 10) + eob.Finish();
    for (int i = 1; i < AScans; ++i)
        jpeg += acScan;
    return jpeg + QByteArray("\xFF\xD9", 2);
}

// A GIF of ASide x ASide whose frame's codes first grow one string to the table's longest (each code the one
// being defined), then name that string ARepeats times: a few bytes per 4,091 pixels the decoder walks.
QByteArray GifOfLongStrings(int ASide, int ARepeats) {
    QByteArray codes;
    uint32_t accumulator = 0;
    int bits = 0;
    const auto put = [&](int ACode, int ASize) {
        accumulator |= uint32_t(ACode) << bits;
        for (bits += ASize; bits >= 8; bits -= 8, accumulator >>= 8)
            codes += char(accumulator & 0xFF);
    };
    // Two-bit pixels: clear code 4, end code 5, the table from 6 on, codes of 3 bits growing to 12.
    int maxCode = 6, codeSize = 3;
    put(4, codeSize);
    put(0, codeSize);
    while (maxCode < 4096) {
        put(maxCode, codeSize);
        if (++maxCode >= (1 << codeSize) && codeSize < 12)
            ++codeSize;
    }
    for (int i = 0; i < ARepeats; ++i)
        put(4095, 12);
    put(5, 12);
    if (bits > 0)
        codes += char(accumulator & 0xFF);
    const auto word = [](int AValue) { return QByteArray(1, char(AValue & 0xFF)) + char(AValue >> 8); };
    QByteArray gif = "GIF89a" + word(ASide) + word(ASide) + QByteArray("\x81\x00\x00", 3);
    gif += QByteArray("\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF", 12);
    gif += QByteArray("\x2C\x00\x00\x00\x00", 5) + word(ASide) + word(ASide) + QByteArray("\x00\x02", 2);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif += char(block.size()) + block;
    }
    return gif + QByteArray("\x00\x3B", 2);
}

// The scans counted as the decoder reads the markers: a TEM before each scan hid them all from a
// counter that read a length after every marker.
TEST(AddPictureTest, ScansAreCountedAsTheDecoderReadsTheMarkers) {
    const struct {
        const char* Name;
        QByteArray Data;
        int Scans;
    } cases[] = {
        {"TEM before each scan", ProgressiveJpeg(64, 64, 100, true), 100},
        {"the same without", ProgressiveJpeg(64, 64, 100, false), 100},
        {"fill bytes before a marker", QByteArray("\xFF\xD8\xFF\xFF\xFF\xDA\x00\x02\xFF\xD9", 10), 1},
        {"stuffed byte and restart marker in the data",
         QByteArray("\xFF\xD8\xFF\xDA\x00\x02\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xDA\x00\x02\xFF\xD9", 19), 2},
        {"reserved marker, no length", QByteArray("\xFF\xD8\xFF\x02\xFF\xDA\x00\x02\xFF\xD9", 10), 1},
        {"segment length below 2", QByteArray("\xFF\xD8\xFF\xE1\x00\x00\xFF\xDA\x00\x02\xFF\xD9", 12), 1},
        {"stray bytes between segments", QByteArray("\xFF\xD8\x00\x11\xFF\xDA\x00\x02", 8), 1},
        {"nothing read after the end of image", QByteArray("\xFF\xD8\xFF\xD9\xFF\xDA\x00\x02", 8), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(mi::JpegScanCount(c.Data), c.Scans);
    }
}

// Decoding costs pixels times scans: too many scans, or too many for the picture's size, are refused
// before a pixel is decoded; the same pictures within the bound decode (the fixtures are real pictures).
TEST(AddPictureTest, APictureCostingMoreThanTheBoundIsRefused) {
    const struct {
        const char* Name;
        QByteArray Data;
        bool Loads;
    } cases[] = {
        {"TEM before each of 100 scans", ProgressiveJpeg(64, 64, 100, true), false},
        {"TEM before each of 10 scans", ProgressiveJpeg(64, 64, 10, true), true},
        {"largest picture, 16 scans", ProgressiveJpeg(mi::MaxAddPictureSide, mi::MaxAddPictureSide, 16, false), true},
        {"largest picture, 17 scans", ProgressiveJpeg(mi::MaxAddPictureSide, mi::MaxAddPictureSide, 17, false), false},
        // Growing the string walks 8.4 M pixels: less than the 9 M of a 3000 x 3000 picture.
        {"GIF whose codes walk its pixels", GifOfLongStrings(3000, 100), true},
        {"GIF whose codes walk far more", GifOfLongStrings(3000, 70000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QImage image;
        EXPECT_EQ(mi::LoadAddPicture(c.Data, image), c.Loads);
        EXPECT_EQ(image.isNull(), !c.Loads);
    }
}

// The ad worker decodes a picture once; the window takes what it made and decodes nothing itself.
TEST(AddPictureTest, TheInstalledDecoderRefusesWhatTheLoaderRefuses) {
    mi::InstallAddPictureDecoder();
    const mi::TAddPictureDecoder decoder = mi::AddPictureDecoder();
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder(Encoded(Filled(20, 10), "PNG")).value<QImage>().size(), QSize(20, 10));
    EXPECT_FALSE(decoder(JpegWithScans(mi::MaxAddPictureScans + 1)).isValid());
    EXPECT_FALSE(decoder(QByteArray("not a picture")).isValid());
    mi::SetAddPictureDecoder({});
}

} // namespace
