// tessaly-draw-pictures: draws the program's built-in pictures (the WELCOME logo and the promotion
// bands PROMO_1 .. PROMO_7), each at its size and at twice its size ("@2x"), into a folder:
//
//   tessaly-draw-pictures resources/pictures
//
// The pictures are committed; run this again only to change them. Everything is drawn here from
// shapes and the DejaVu fonts, so the pictures carry no outside artwork.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// The palette shared by the pictures: Ink and Deep are the ends of the bands' background gradient,
// Green is the accent, and Mist is for secondary text on the dark bands.
const QColor Ink(0x0C, 0x1A, 0x22);
const QColor Deep(0x0F, 0x2A, 0x36);
const QColor Green(0x00, 0xB4, 0x73);
const QColor Teal(0x2B, 0xC4, 0xB6);
const QColor Mist(0xB9, 0xD6, 0xDC);
const QString FontFamily = QStringLiteral("DejaVu Sans");

QFont MakeFont(qreal APixelSize, bool ABold) {
    QFont font(FontFamily);
    // Pixels rather than points keep the text's size independent of the screen's resolution.
    // Fractions are rounded to whole pixels.
    font.setPixelSize(qRound(APixelSize));
    font.setBold(ABold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The largest size up to AMaxSize at which AText fits AWidth.
QFont FittingFont(const QString& AText, qreal AMaxSize, bool ABold, qreal AWidth) {
    // Tries whole steps downwards and measures each: from 25 it goes 25, 24, 23 and so on to 9.
    for (qreal size = AMaxSize; size > 8; size -= 1) {
        const QFont font = MakeFont(size, ABold);
        if (QFontMetricsF(font).horizontalAdvance(AText) <= AWidth)
            return font;
    }
    // The floor is returned without measuring, so a very long text can still be wider than AWidth
    // at this size.
    return MakeFont(8, ABold);
}

// The product's mark: a hexagon of six triangles in greens and teals, like tiles of a mosaic.
void DrawMark(QPainter& APainter, QPointF ACenter, qreal ARadius) {
    // One shade per tile; the loop below indexes all six.
    const QColor shades[] = {Green,           Teal, Green.darker(125), Teal.lighter(120), Green.lighter(125),
                             Teal.darker(120)};
    APainter.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        // Each tile spans 60 degrees. Since y grows downwards, -90 degrees is the top corner and
        // the tiles run clockwise: the first covers -90 to -30. ARadius is the distance from the
        // centre to a corner.
        const qreal a1 = (60.0 * i - 90.0) * std::numbers::pi / 180.0;
        const qreal a2 = (60.0 * (i + 1) - 90.0) * std::numbers::pi / 180.0;
        QPainterPath tile;
        tile.moveTo(ACenter);
        tile.lineTo(ACenter + QPointF(std::cos(a1), std::sin(a1)) * ARadius);
        tile.lineTo(ACenter + QPointF(std::cos(a2), std::sin(a2)) * ARadius);
        tile.closeSubpath();
        APainter.setBrush(shades[i]);
        APainter.drawPath(tile);
    }
}

// A field of triangles on the band's right side, fading out towards the text.
void DrawTessellation(QPainter& APainter, const QRectF& ABand) {
    const qreal side = 34;
    // The height of an equilateral triangle: about 29.4 for a side of 34.
    const qreal height = side * std::sqrt(3.0) / 2;
    APainter.setPen(Qt::NoPen);
    int row = 0;
    // The rows start above the band and run past its bottom, and the columns past its right side;
    // the image's edge cuts off the surplus.
    for (qreal y = -height; y < ABand.bottom() + height; y += height, ++row) {
        const qreal shift = (row % 2) ? side / 2 : 0;
        int column = 0;
        // Tiles start half a side apart and alternate between pointing up and down, so neighbours
        // in a row interlock. The shift and the row's parity together let upward tiles start at
        // the same x in every row: on a 500-wide band, row 0 column 0 and row 1 column 1 both
        // start at 228.
        for (qreal x = ABand.right() - 8 * side - shift; x < ABand.right() + side; x += side / 2, ++column) {
            const bool up = (column + row) % 2 == 0;
            QPainterPath tile;
            if (up) {
                tile.moveTo(x, y + height);
                tile.lineTo(x + side / 2, y);
                tile.lineTo(x + side, y + height);
            } else {
                tile.moveTo(x, y);
                tile.lineTo(x + side, y);
                tile.lineTo(x + side / 2, y + height);
            }
            tile.closeSubpath();
            // Fade with distance from the right edge; a fixed pseudo-random shade per tile.
            const qreal fade = std::clamp((x - (ABand.right() - 8 * side)) / (8 * side), 0.0, 1.0);
            // Computed from the position instead of drawn at random, so each run gives the same
            // picture. Column 3, row 2 gives 47 % 5 = 2: teal.
            const int seed = (column * 7 + row * 13) % 5;
            QColor colour = (seed % 2) ? Green : Teal;
            // Opacity at full fade runs from 0.05 for seed 0 to 0.23 for seed 4. On a 500-wide
            // band the fade is 0 at x = 228, 0.5 at 364 and 1 from 500 on; the clamp is needed
            // because odd rows start left of 228 and the last tiles lie beyond 500.
            colour.setAlphaF(fade * (0.05 + 0.045 * seed));
            APainter.setBrush(colour);
            APainter.drawPath(tile);
        }
    }
}

// Each value needs its own case in DrawGlyph, which has no default: a value without one would get
// the empty disc.
enum class TGlyph { Grid, Bolt, Shield, Sliders, Refresh, Monitor, Chat };

// A simple line icon in a soft disc: what the benefit line is about.
void DrawGlyph(QPainter& APainter, TGlyph AGlyph, QPointF C) {
    QRadialGradient glow(C, 46);
    glow.setColorAt(0, QColor(255, 255, 255, 40));
    glow.setColorAt(1, QColor(255, 255, 255, 8));
    APainter.setPen(QPen(QColor(255, 255, 255, 60), 1.2));
    APainter.setBrush(glow);
    APainter.drawEllipse(C, 44, 44);

    // The starting state for all the cases below. They change pen and brush without restoring
    // them, so a caller that draws on afterwards must set its own.
    QPen pen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    APainter.setPen(pen);
    APainter.setBrush(Qt::NoBrush);
    switch (AGlyph) {
    case TGlyph::Grid:
        for (int i = 0; i < 4; ++i) {
            // Cells of 17 at a pitch of 21 leave a gap of 4 and reach from -19 to 19 around the
            // centre. i % 2 is the column and i / 2 the row, so the green cell, i == 1, is the top
            // right one.
            const QRectF cell(C.x() - 19 + (i % 2) * 21, C.y() - 19 + (i / 2) * 21, 17, 17);
            APainter.setBrush(i == 1 ? Green : QColor(Qt::transparent));
            APainter.drawRoundedRect(cell, 4, 4);
        }
        break;
    case TGlyph::Bolt: {
        QPainterPath bolt;
        bolt.moveTo(C + QPointF(4, -24));
        bolt.lineTo(C + QPointF(-13, 3));
        bolt.lineTo(C + QPointF(0, 3));
        bolt.lineTo(C + QPointF(-4, 24));
        bolt.lineTo(C + QPointF(13, -4));
        bolt.lineTo(C + QPointF(0, -4));
        bolt.closeSubpath();
        APainter.setBrush(Green);
        APainter.drawPath(bolt);
        break;
    }
    case TGlyph::Shield: {
        QPainterPath shield;
        // Runs clockwise from the top point. The left half mirrors the right with its control
        // points in reverse order, so moving a point means moving its twin as well.
        shield.moveTo(C + QPointF(0, -24));
        shield.cubicTo(C + QPointF(8, -18), C + QPointF(15, -17), C + QPointF(20, -17));
        shield.cubicTo(C + QPointF(20, 2), C + QPointF(14, 16), C + QPointF(0, 24));
        shield.cubicTo(C + QPointF(-14, 16), C + QPointF(-20, 2), C + QPointF(-20, -17));
        shield.cubicTo(C + QPointF(-15, -17), C + QPointF(-8, -18), C + QPointF(0, -24));
        APainter.drawPath(shield);
        APainter.setPen(QPen(Green, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        APainter.drawPolyline(QPolygonF({C + QPointF(-9, 0), C + QPointF(-2, 7), C + QPointF(10, -6)}));
        break;
    }
    case TGlyph::Sliders:
        for (int i = 0; i < 3; ++i) {
            const qreal y = C.y() - 14 + i * 14;
            const qreal knob = C.x() + (i == 0 ? 6 : i == 1 ? -9 : 2);
            APainter.setPen(pen);
            APainter.drawLine(QPointF(C.x() - 22, y), QPointF(C.x() + 22, y));
            // The knob is filled and drawn after its line, so that the line does not show through
            // it.
            APainter.setBrush(i == 1 ? Green : Ink);
            APainter.drawEllipse(QPointF(knob, y), 5, 5);
        }
        break;
    case TGlyph::Refresh: {
        const QRectF arc(C.x() - 20, C.y() - 20, 40, 40);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 30 to 300 degrees and leaves a quarter of the circle open.
        APainter.drawArc(arc, 30 * 16, 270 * 16);
        // A filled head at the arc's open end, pointing on clockwise along the circle.
        const qreal angle = 30 * std::numbers::pi / 180;
        // The sine is negated because y grows downwards: the end lies about 17.3 right of the
        // centre and 10 above it.
        const QPointF end = C + QPointF(20 * std::cos(angle), -20 * std::sin(angle));
        const QPointF along(std::sin(angle), std::cos(angle));
        const QPointF outward(std::cos(angle), -std::sin(angle));
        QPainterPath head;
        // The tip lies 9 ahead of the arc's end and the base 3 behind it, 8 to either side, so the
        // head covers the line's round cap.
        head.moveTo(end + along * 9);
        head.lineTo(end - along * 3 + outward * 8);
        head.lineTo(end - along * 3 - outward * 8);
        head.closeSubpath();
        APainter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        APainter.setBrush(Qt::white);
        APainter.drawPath(head);
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(Green);
        APainter.drawEllipse(C, 6, 6);
        break;
    }
    case TGlyph::Monitor:
        APainter.drawRoundedRect(QRectF(C.x() - 24, C.y() - 19, 48, 31), 4, 4);
        // The stand starts at 12, the screen's lower edge (-19 + 31).
        APainter.drawLine(C + QPointF(0, 12), C + QPointF(0, 20));
        APainter.drawLine(C + QPointF(-11, 21), C + QPointF(11, 21));
        APainter.setPen(QPen(Green, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        APainter.drawPolyline(QPolygonF({C + QPointF(-8, -3), C + QPointF(-2, 3), C + QPointF(9, -9)}));
        break;
    case TGlyph::Chat: {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(C.x() - 24, C.y() - 20, 48, 32), 9, 9);
        QPainterPath tail;
        tail.moveTo(C + QPointF(-12, 11));
        tail.lineTo(C + QPointF(-16, 23));
        tail.lineTo(C + QPointF(-2, 11));
        // The tail begins at y = 11, just inside the bubble's lower edge at 12. Because the shapes
        // overlap, uniting them gives one outline with no line across the tail's mouth.
        APainter.drawPath(bubble.united(tail).simplified());
        APainter.setPen(Qt::NoPen);
        APainter.setBrush(Green);
        // The dots sit at the bubble's middle height, -4, halfway between -20 and 12.
        for (int i = -1; i <= 1; ++i)
            APainter.drawEllipse(C + QPointF(i * 12, -4), 3.6, 3.6);
        break;
    }
    }
}

// The texts are UTF-8 and are converted when drawn; the pointers refer to string literals, so
// nothing has to be freed.
struct TPromo {
    const char* Headline;
    const char* Line;
    TGlyph Glyph;
};

// The position sets the file name and the lit dot: the first entry becomes PROMO_1. The count 7 is
// written out again in DrawPromo's row of dots and in main's loop, so all three must change
// together.
const TPromo Promos[] = {
    {"Your desktop, in order", "Projects, notes and files side by side.", TGlyph::Grid},
    {"Fast from the first click", "Starts in a blink and stays light on memory.", TGlyph::Bolt},
    {"Private by design", "Your work stays on your computer.", TGlyph::Shield},
    {"Works the way you do", "Layouts, shortcuts and themes you choose.", TGlyph::Sliders},
    {"Always up to date", "Free updates, installed for you.", TGlyph::Refresh},
    {"Ready without a network", "Everyday work needs no connection.", TGlyph::Monitor},
    {"Help when you need it", "Friendly support from the Vornhal team.", TGlyph::Chat},
};

void DrawPromo(QPainter& APainter, const TPromo& APromo, int ANumber) {
    // Must match the size that main passes to Save for the promotion pictures. Everything is
    // painted from back to front, and ANumber counts from 1.
    const QRectF band(0, 0, 500, 175);
    QLinearGradient background(band.topLeft(), band.bottomRight());
    background.setColorAt(0, Ink);
    background.setColorAt(1, Deep);
    APainter.fillRect(band, background);
    DrawTessellation(APainter, band);

    // Brand line: the mark, the product, its maker.
    DrawMark(APainter, QPointF(36, 34), 12);
    APainter.setPen(Qt::white);
    APainter.setFont(MakeFont(17, true));
    APainter.drawText(QPointF(56, 40), QStringLiteral("Tessaly"));
    // Measured in the same font as the name was drawn in, so that the maker's name follows 7
    // pixels behind it whatever its real width.
    const qreal nameWidth = QFontMetricsF(MakeFont(17, true)).horizontalAdvance(QStringLiteral("Tessaly"));
    APainter.setPen(Mist);
    APainter.setFont(MakeFont(11, false));
    APainter.drawText(QPointF(56 + nameWidth + 7, 40), QStringLiteral("by Vornhal"));

    // Text starting at x = 24 may reach 354, which keeps it clear of the glyph's disc, whose left
    // edge is at 420 - 44 = 376.
    const qreal textWidth = 330;
    APainter.setPen(Qt::white);
    APainter.setFont(FittingFont(QString::fromUtf8(APromo.Headline), 25, true, textWidth));
    APainter.drawText(QPointF(24, 96), QString::fromUtf8(APromo.Headline));
    APainter.setPen(Mist);
    APainter.setFont(FittingFont(QString::fromUtf8(APromo.Line), 14, false, textWidth));
    APainter.drawText(QPointF(24, 124), QString::fromUtf8(APromo.Line));

    // An accent under the text and the picture's place in the set.
    APainter.setPen(Qt::NoPen);
    APainter.setBrush(Green);
    APainter.drawRoundedRect(QRectF(24, 142, 36, 4), 2, 2);
    // The dots stand 11 apart from x = 78 to 144, level with the middle of the accent bar.
    for (int i = 1; i <= 7; ++i) {
        APainter.setBrush(i == ANumber ? QColor(Qt::white) : QColor(255, 255, 255, 70));
        APainter.drawEllipse(QPointF(78 + (i - 1) * 11, 144), 2.6, 2.6);
    }

    DrawGlyph(APainter, APromo.Glyph, QPointF(420, 96));
}

// The logo for the window's white top band: the mark, the product's name and its maker.
void DrawWelcome(QPainter& APainter) {
    // Laid out for a 172 x 50 picture. No background is painted, so the area around the logo stays
    // transparent and the dark text relies on a light surface behind it.
    DrawMark(APainter, QPointF(22, 25), 17);
    APainter.setPen(Ink);
    APainter.setFont(MakeFont(24, true));
    APainter.drawText(QPointF(48, 27), QStringLiteral("Tessaly"));
    APainter.setPen(QColor(0x5A, 0x6B, 0x73));
    APainter.setFont(MakeFont(11, false));
    APainter.drawText(QPointF(49, 43), QStringLiteral("by Vornhal"));
}

// ADraw is called once per scale and works in the coordinates of ASize both times. The first file
// that cannot be written ends the work; files written before it stay.
template <class Draw> bool Save(const QDir& AFolder, const QString& AName, QSize ASize, Draw ADraw) {
    for (int scale : {1, 2}) {
        QImage image(ASize * scale, QImage::Format_ARGB32_Premultiplied);
        // Makes the painter scale by itself: a 500 x 175 band at scale 2 has 1000 x 350 pixels,
        // and a point at x = 100 lands on pixel 200.
        image.setDevicePixelRatio(scale);
        // A new QImage holds undefined pixels, which would show wherever ADraw leaves the picture
        // empty.
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is changed and saved.
            QPainter painter(&image);
            painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                                   QPainter::SmoothPixmapTransform);
            ADraw(painter);
        }
        const QString file =
            AFolder.filePath(AName + (scale == 2 ? QStringLiteral("@2x.png") : QStringLiteral(".png")));
        // Stored without the ratio: the program sets it when it picks the @2x picture.
        image.setDevicePixelRatio(1);
        // PNG is lossless, so the 9 affects the file's size and not the picture.
        if (!image.save(file, "PNG", 9)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before the QGuiApplication, which loads the platform plugin when it is
    // constructed. Offscreen lets the tool run without a display; a value set by the caller is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application exists, because its constructor removes the options meant for
    // Qt from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath creates missing parent folders too and succeeds when the folder already exists.
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    bool ok = Save(folder, QStringLiteral("WELCOME"), QSize(172, 50), DrawWelcome);
    // Stops at the first picture that fails, which gives exit code 1; a wrong call gives 2.
    for (int i = 0; i < 7 && ok; ++i)
        ok = Save(folder, QStringLiteral("PROMO_%1").arg(i + 1), QSize(500, 175),
                  [i](QPainter& APainter) { DrawPromo(APainter, Promos[i], i + 1); });
    return ok ? 0 : 1;
}
