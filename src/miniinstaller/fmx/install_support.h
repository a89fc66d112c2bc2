#pragma once
// uInstallSupport (pictures): the pictures built into the program, the rotation of the promotion
// pictures and the bounded decoder of online-ad pictures.
//
// Built-in pictures are PNG resources ":/pictures/<NAME>.png" (WELCOME 172x50, PROMO_1 .. PROMO_7
// 500x175), each with a twice-as-large "<NAME>@2x.png" for screens with a device pixel ratio above 1.
// A missing picture raises EResNotFound. Window thread only (pixmaps).

#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>
#include <QPixmap>
#include <QString>

#include "zklib/logs.h"
#include "zklib/sysutils.h"

class QByteArray;
class QLabel;

namespace mi {

class TAdd;

// A picture resource that the program does not carry.
class EResNotFound : public zk::Exception {
    using zk::Exception::Exception;
};

// The built-in picture ANAME ("WELCOME", "PROMO_3") for a screen of ADevicePixelRatio: the @2x picture
// (with its ratio set to 2, so it keeps its logical size) above 1, else the plain one. Raises
// EResNotFound "Resource ANAME not found" when the program has no such picture.
QPixmap LoadPictureResource(const QString& AName, qreal ADevicePixelRatio = 1.0);

// One built-in promotion picture, "PROMO_<Index>".
class TPromoInfoItem : public zk::TLogHelpers<TPromoInfoItem> {
public:
    // Loads the picture at once; a missing one raises EResNotFound out of the constructor.
    explicit TPromoInfoItem(int32_t APromoIndex);

    int32_t Index() const { return FIndex; }
    const QPixmap& ImageGraphic() const { return FImageGraphic; }
    // Shows the picture in AImage, in the resolution that fits AImage's screen.
    void AssignPromo(QLabel* AImage) const;

private:
    int32_t FIndex;
    QPixmap FImageGraphic;
    QPixmap FImageGraphic2x;
};

// The built-in promotion pictures in order and the rotation position.
class TPromoInfo : public zk::TLogHelpers<TPromoInfo> {
public:
    TPromoInfo() = default;

    // Appends ACount pictures; each takes the number Count + 1 at its turn (5 then 5 more: 1..10).
    // Raises EResNotFound for a picture the program lacks; the ones loaded before it stay.
    void AddItems(int32_t ACount);
    // Moves on by one, wrapping after the last; null for an empty list (LastPromoIndex is then 0).
    TPromoInfoItem* GetNextPromo();
    // The item at AIndex, or null outside 0 .. PromotionCount - 1.
    TPromoInfoItem* GetPromoItem(int32_t AIndex) const;
    int32_t PromotionCount() const { return static_cast<int32_t>(FList.size()); }

    // The list position of the picture shown last; -1 before the first. The window sets it to 0 when a
    // later download restarts the rotation, so that it begins with the second picture.
    int32_t LastPromoIndex = -1;

private:
    std::vector<std::unique_ptr<TPromoInfoItem>> FList;
};

// Bounds of an ad picture: the server decides its bytes, so it must not decide our memory either.
constexpr int MaxAddPictureSide = 4096;

// A progressive JPEG's decoding time grows with its scans: thousands fit in a few KiB of data.
constexpr int MaxAddPictureScans = 64;

// The most work a picture from outside may ask of the decoder: its pixels times the passes over them (a
// JPEG's scans; a GIF, decoded to its first frame only, by the pixels its codes walk, see
// GifDecodingCost). 16 scans of the largest picture take about a tenth of a second.
constexpr qint64 MaxAddPictureCost = qint64(MaxAddPictureSide) * MaxAddPictureSide * 16;

// Decodes a picture from outside into AImage. False (AImage null) for no data, data that is not a
// picture in a format Qt reads, a picture wider or taller than MaxAddPictureSide (checked from the
// header, before any pixel is decoded), a JPEG of more than MaxAddPictureScans scans, a picture whose
// decoding would cost more than MaxAddPictureCost (counted before decoding), or one that fails to
// decode.
bool LoadAddPicture(const QByteArray& AData, QImage& AImage);
// An ad's picture as its worker decoded it (see InstallAddPictureDecoder); decoded here only when no
// decoder was installed. False (AImage null) for no ad or a refused picture. The window clears the ads
// cache on false.
bool LoadAddPicture(const TAdd* AAdd, QImage& AImage);
// Makes the ad workers decode each picture once, with LoadAddPicture's bounds, off the window thread.
void InstallAddPictureDecoder();
// The number of scans in JPEG data: its start-of-scan markers, found by walking the markers as the
// decoder reads them (segments by their lengths; markers without one; fill bytes, stuffed bytes and
// restart markers in entropy-coded data), up to the end of image. Never fewer than the decoder reads
// (fuzz/jpeg_scan_count_fuzzer.cpp holds it to that); 0 for data that is not JPEG.
int JpegScanCount(const QByteArray& AData);
// The work of decoding GIF data's first frame (the only one decoded), as the decoder does it: its
// screen's pixels, allocated and cleared, and every pixel its codes' strings walk. Counting stops past
// ALimit; a screen wider or taller than MaxAddPictureSide, or codes walking more than twice the screen
// (and 64 Ki pixels), count as past it. 0 for data that is not GIF.
qint64 GifDecodingCost(const QByteArray& AData, qint64 ALimit);

} // namespace mi
