#include "miniinstaller/fmx/install_support.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QLabel>

#include "miniinstaller/adds_downloader.h"

// Resources of a static library must be registered by hand; Q_INIT_RESOURCE lives outside namespaces.
static void InitPictureResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(pictures); });
}

namespace mi {

namespace {

QString PicturePath(const QString& AName, bool ADouble) {
    return QStringLiteral(":/pictures/") + AName +
           (ADouble ? QStringLiteral("@2x.png") : QStringLiteral(".png"));
}

// Raster formats only: a vector or container format would let the server decide how much we render.
bool IsAcceptedAddPictureFormat(const QByteArray& AFormat) {
    static const QByteArray accepted[] = {"png", "jpeg", "jpg", "gif", "bmp", "webp"};
    for (const QByteArray& format : accepted)
        if (AFormat == format)
            return true;
    return false;
}

} // namespace

QPixmap LoadPictureResource(const QString& AName, qreal ADevicePixelRatio) {
    InitPictureResources();
    QPixmap result;
    // A missing @2x picture is no error: the load fails and the plain picture is tried below.
    if (ADevicePixelRatio > 1.0 && result.load(PicturePath(AName, true), "PNG")) {
        // The ratio describes the picture, not the screen: even at a screen ratio of 1.5 it is 2,
        // so 1000x350 pixels count as 500x175.
        result.setDevicePixelRatio(2.0);
        return result;
    }
    if (!result.load(PicturePath(AName, false), "PNG"))
        throw EResNotFound(zk::SafeFormat(QStringLiteral("Resource %s not found"), {AName}));
    return result;
}

// ---- TPromoInfoItem -----------------------------------------------------------------------------------

TPromoInfoItem::TPromoInfoItem(int32_t APromoIndex) : FIndex(APromoIndex) {
    const QString name = zk::SafeFormat(QStringLiteral("PROMO_%d"), {APromoIndex});
    FImageGraphic = LoadPictureResource(name);
    // This falls back to the plain picture when there is no @2x one, so it is not null after
    // construction.
    FImageGraphic2x = LoadPictureResource(name, 2.0);
}

void TPromoInfoItem::AssignPromo(QLabel* AImage) const {
    if (!AImage)
        return;
    AImage->setPixmap(AImage->devicePixelRatioF() > 1.0 ? FImageGraphic2x : FImageGraphic);
}

// ---- TPromoInfo ---------------------------------------------------------------------------------------

void TPromoInfo::AddItems(int32_t ACount) {
    for (int32_t i = 0; i < ACount; ++i)
        FList.push_back(std::make_unique<TPromoInfoItem>(PromotionCount() + 1));
}

TPromoInfoItem* TPromoInfo::GetNextPromo() {
    ++LastPromoIndex;
    // With 7 items, position 6 becomes 7, exceeds 6 and wraps to 0. For an empty list the signed
    // bound is -1, so the position also becomes 0.
    if (LastPromoIndex > PromotionCount() - 1)
        LastPromoIndex = 0;
    return GetPromoItem(LastPromoIndex);
}

TPromoInfoItem* TPromoInfo::GetPromoItem(int32_t AIndex) const {
    if (AIndex < 0 || AIndex >= PromotionCount())
        return nullptr;
    // The list keeps ownership. Items are held by pointer, so their addresses survive when
    // AddItems grows the list.
    return FList[static_cast<size_t>(AIndex)].get();
}

// ---- Ad pictures --------------------------------------------------------------------------------------

bool LoadAddPicture(const QByteArray& AData, QImage& AImage) {
    AImage = QImage();
    if (AData.isEmpty())
        return false;
    QBuffer buffer;
    buffer.setData(AData);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer);
    if (!reader.canRead() || !IsAcceptedAddPictureFormat(reader.format()))
        return false;
    const int scans = JpegScanCount(AData);
    if (scans > MaxAddPictureScans)
        return false;
    // The header's size, before any pixel is decoded: the bound on what decoding may allocate.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > MaxAddPictureSide || size.height() > MaxAddPictureSide)
        return false;
    if (qint64(size.width()) * size.height() * std::max(scans, 1) > MaxAddPictureCost ||
        GifDecodingCost(AData, MaxAddPictureCost) > MaxAddPictureCost)
        return false;
    QImage image;
    if (!reader.read(&image) || image.isNull() || image.width() > MaxAddPictureSide ||
        image.height() > MaxAddPictureSide)
        return false;
    AImage = std::move(image);
    return true;
}

bool LoadAddPicture(const TAdd* AAdd, QImage& AImage) {
    AImage = QImage();
    if (!AAdd)
        return false;
    // A valid variant decides the result alone: if it yields no image, PictureData is not tried.
    if (AAdd->Picture().isValid()) {
        AImage = AAdd->Picture().value<QImage>();
        return !AImage.isNull();
    }
    return LoadAddPicture(AAdd->PictureData(), AImage);
}

void InstallAddPictureDecoder() {
    SetAddPictureDecoder([](const QByteArray& AData) {
        QImage image;
        return LoadAddPicture(AData, image) ? QVariant::fromValue(image) : QVariant();
    });
}

qint64 GifDecodingCost(const QByteArray& AData, qint64 ALimit) {
    const auto byte = [&AData](qsizetype AAt) { return static_cast<uint8_t>(AData[AAt]); };
    const auto word = [&](qsizetype AAt) { return int(byte(AAt)) | int(byte(AAt + 1)) << 8; };
    const qsizetype size = AData.size();
    if (size < 13 || !AData.startsWith("GIF8"))
        return 0;
    int screenWidth = word(6), screenHeight = word(8);
    qsizetype at = 13;
    if (byte(10) & 0x80)
        at += 3 * (qsizetype(2) << (byte(10) & 7));
    // Up to the first image: extensions are skipped block by block.
    while (at < size && byte(at) == '!') {
        at += 2;
        while (at < size && byte(at) != 0)
            at += 1 + byte(at);
        ++at;
    }
    if (at + 10 >= size || byte(at) != ',')
        return 0;
    const int left = word(at + 1), top = word(at + 3), width = word(at + 5), height = word(at + 7);
    const uint8_t flags = byte(at + 9);
    at += 10;
    if (flags & 0x80)
        at += 3 * (qsizetype(2) << (flags & 7));
    // The decoder's own reading of the screen: a far larger screen than the frame is taken for a fault.
    if (screenWidth / 10 > std::max(width, 16384))
        screenWidth = -1;
    if (screenHeight / 10 > std::max(height, 16384))
        screenHeight = -1;
    if (screenWidth <= 0)
        screenWidth = left + width;
    if (screenHeight <= 0)
        screenHeight = top + height;
    // The screen is allocated and cleared whole.
    qint64 cost = qint64(screenWidth) * screenHeight;
    if (screenWidth > MaxAddPictureSide || screenHeight > MaxAddPictureSide || cost > ALimit || at >= size)
        return std::max(cost, ALimit + 1);

    // The frame's codes as the decoder takes them, each string walked: a few bytes may make it walk
    // thousands of pixels per code, whether they land in the frame or not. A picture's codes walk its
    // pixels once; walking twice the screen (and 64 Ki more) is no picture, only work.
    const qint64 walkLimit = std::min(ALimit, 3 * cost + 65536);
    constexpr int MaxBits = 12;
    const int lzwSize = byte(at++);
    if (lzwSize > MaxBits)
        return cost;
    const int clearCode = 1 << lzwSize, endCode = clearCode + 1;
    std::vector<int> prefix(1 << MaxBits, 0);
    int codeSize = lzwSize + 1, maxCode = clearCode + 2, maxCodeSize = 2 * clearCode;
    int oldCode = 0;
    bool needFirst = true;
    uint32_t accumulator = 0;
    int bits = 0;
    while (at < size) {
        const int blockSize = byte(at++);
        if (blockSize == 0)
            break;
        for (const qsizetype blockEnd = std::min(size, at + blockSize); at < blockEnd; ++at) {
            accumulator |= uint32_t(byte(at)) << bits;
            bits += 8;
            while (bits >= codeSize) {
                int code = int(accumulator & ((1u << codeSize) - 1));
                accumulator >>= codeSize;
                bits -= codeSize;
                if (code == clearCode) {
                    if (!needFirst) {
                        codeSize = lzwSize + 1;
                        maxCodeSize = 2 * clearCode;
                        maxCode = clearCode + 2;
                    }
                    needFirst = true;
                    continue;
                }
                if (code == endCode)
                    return cost; // the decoder takes no more codes of this frame
                if (needFirst) {
                    oldCode = code;
                    needFirst = false;
                    ++cost;
                    continue;
                }
                const int inCode = code;
                int pushed = 0;
                if (code >= maxCode) {
                    ++pushed;
                    code = oldCode;
                }
                while (code >= clearCode + 2) {
                    // Where the decoder stops with an error.
                    if (code >= maxCode || code == prefix[code] || ++pushed >= 2 << MaxBits)
                        return cost + pushed;
                    code = prefix[code];
                }
                ++pushed;
                if (maxCode < 1 << MaxBits) {
                    prefix[maxCode++] = oldCode;
                    if (maxCode >= maxCodeSize && maxCodeSize < 1 << MaxBits) {
                        maxCodeSize *= 2;
                        ++codeSize;
                    }
                }
                oldCode = inCode;
                cost += pushed;
                if (cost > walkLimit)
                    return ALimit + 1;
            }
        }
    }
    return cost;
}

int JpegScanCount(const QByteArray& AData) {
    const auto byte = [&AData](qsizetype AAt) { return static_cast<uint8_t>(AData[AAt]); };
    const qsizetype size = AData.size();
    if (size < 4 || byte(0) != 0xFF || byte(1) != 0xD8)
        return 0;
    int scans = 0;
    qsizetype at = 2;
    for (;;) {
        // The next marker, found as the decoder finds it between segments and in entropy-coded data: any
        // byte but 0xFF is skipped, 0xFF fill bytes run into the marker, and 0xFF 0x00 is a stuffed data byte.
        while (at < size && byte(at) != 0xFF)
            ++at;
        while (at < size && byte(at) == 0xFF)
            ++at;
        if (at >= size)
            break;
        const uint8_t marker = byte(at++);
        if (marker == 0x00)
            continue;
        if (marker == 0xD9) // EOI: the decoder reads nothing after it
            break;
        // No length follows SOI, TEM and RST0-RST7; nor the reserved 0x02-0xBF, which the decoder either
        // refuses or, looking for a restart marker, passes over as it does a restart marker.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker < 0xC0)
            continue;
        if (at + 1 >= size)
            break;
        const qsizetype length = (qsizetype(byte(at)) << 8) | byte(at + 1);
        if (marker == 0xDA)
            ++scans;
        // A length below 2 (its own two bytes) is read by the decoder as a segment with nothing in it.
        at += std::max<qsizetype>(length, 2);
    }
    return scans;
}

} // namespace mi
