#pragma once
// Zk.FMX.Controls: the balloon hint, shapes with a fill and a stroke (the rectangle with a callout), the
// styled control, the style book, the default look chosen by the operating system's version, and the
// library's helpers on controls (H...).
//
// A control's "style elements" are its descendant widgets named "background", "border" or "content";
// the helpers that look for them change nothing when none is there. Nothing here raises. Window thread
// only, like every widget.

#include <cstdint>

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QRegion>
#include <QWidget>

#include "platform/platform.h"
#include "zklib/fmx/labels.h"

class QLabel;

namespace zk {

// Where a control sits in its parent. Only HApplyAutoSize reads it: Qt layouts do the placing.
enum class TAlignLayout {
    None,
    Top,
    Left,
    Right,
    Bottom,
    MostTop,
    MostBottom,
    MostLeft,
    MostRight,
    Client,
    Contents,
    Center,
    VertCenter,
    HorzCenter,
    Horizontal,
    Vertical,
    Scale,
    Fit,
    FitLeft,
    FitRight
};

// ---- Shapes ---------------------------------------------------------------------------------------------

// A filled rectangle with a 1 pixel stroke and optional rounded corners. Style sheets can set the
// colours (qproperty-FillColor, qproperty-StrokeColor) and qproperty-StrokeKind (None, Solid).
class TShape : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor FillColor READ FillQColor WRITE SetFillQColor)
    Q_PROPERTY(QColor StrokeColor READ StrokeQColor WRITE SetStrokeQColor)
    Q_PROPERTY(TBrushKind StrokeKind READ StrokeKind WRITE SetStrokeKind)

public:
    enum class TBrushKind { None, Solid };
    Q_ENUM(TBrushKind)

    explicit TShape(QWidget* AParent = nullptr);

    TAlphaColor FillColor() const { return FFillColor; }
    void SetFillColor(TAlphaColor AValue);
    TAlphaColor StrokeColor() const { return FStrokeColor; }
    void SetStrokeColor(TAlphaColor AValue);
    TBrushKind StrokeKind() const { return FStrokeKind; }
    void SetStrokeKind(TBrushKind AValue);
    qreal XRadius() const { return FXRadius; }
    qreal YRadius() const { return FYRadius; }
    void SetCornerRadii(qreal AXRadius, qreal AYRadius);
    // The pixels the shape covers, stroke included: the mask of a window made of this shape.
    QRegion OutlineRegion() const;

protected:
    // The outline in widget coordinates, inset by half a pixel so that the stroke is crisp.
    virtual QPainterPath ShapePath() const;
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QColor FillQColor() const { return QColor::fromRgba(FFillColor); }
    void SetFillQColor(const QColor& AValue) { SetFillColor(AValue.rgba()); }
    QColor StrokeQColor() const { return QColor::fromRgba(FStrokeColor); }
    void SetStrokeQColor(const QColor& AValue) { SetStrokeColor(AValue.rgba()); }

    TAlphaColor FFillColor = 0xFFE0E0E0;
    TAlphaColor FStrokeColor = 0xFF000000;
    TBrushKind FStrokeKind = TBrushKind::Solid;
    qreal FXRadius = 0;
    qreal FYRadius = 0;
};

// A rounded rectangle with a pointer (the callout) centred on its top edge. Content goes below the
// callout: the top contents margin is the callout's length.
class TCalloutRectangle : public TShape {
    Q_OBJECT
public:
    explicit TCalloutRectangle(QWidget* AParent = nullptr);
    qreal CalloutWidth() const { return 23; }
    qreal CalloutLength() const { return 11; }

protected:
    QPainterPath ShapePath() const override;
};

// ---- Helpers on controls --------------------------------------------------------------------------------

// Turns off the stroke of the first style element that is a control ("border", "background",
// "content"); true when one was found. Without one, a style sheet made of declarations only gets
// "border: none;" and the result is false.
bool HTryTurnOffBorder(QWidget* AControl);
// Sets the fill (AFill) or stroke colour of the first style element that is a shape ("background",
// "border", "content") and returns its previous colour; without one returns AColor unchanged.
TAlphaColor HTrySetBGColor(QWidget* AControl, TAlphaColor AColor, bool AFill);
// Resizes AControl to ANewSize as far as its alignment lets it; right-aligned controls keep their
// right edge.
void HApplyAutoSize(QWidget* AControl, TAlignLayout AAlign, const QSizeF& ANewSize);
// Animates the opacity to Value over 0.2 s (linear); sets it at once while the control is loading,
// being destroyed or designed, hidden or not updating. Windows use windowOpacity, other widgets an
// opacity effect.
void SetOpacityAnimated(QWidget* AControl, float Value);
// The opacity that SetOpacityAnimated works on.
float ControlOpacity(const QWidget* AControl);
// Gives AWidget the style AStyleLookup of the style sheet (its "StyleLookup" property) and restyles it.
void SetStyleLookup(QWidget* AWidget, const QString& AStyleLookup);

// ---- Balloon hint ---------------------------------------------------------------------------------------

// A one-line balloon below a control, pointing at it. Close it before showing a new text: showing an
// open balloon at another control only moves it. It closes when its target is hidden.
class TBalloonHint : public QWidget {
    Q_OBJECT
public:
    explicit TBalloonHint(QWidget* AOwner = nullptr);
    ~TBalloonHint() override;

    int32_t Delay = 0;
    // The text, read each time the balloon opens.
    QString Description;

    void ShowHint(QWidget* AControl);
    void HideHint();

    QWidget* PlacementTarget() const { return FPlacementTarget; }
    const QString& StyleLookup() const { return FStyleLookup; }
    TAlignLayout Align() const { return FAlign; }
    void SetAlign(TAlignLayout AValue) { FAlign = AValue; }
    // The content of the open balloon; null while closed.
    TCalloutRectangle* Callout() const { return FCallout; }
    QLabel* TextLabel() const { return FLabel; }

    // The library's helpers, acting on the balloon itself.
    void HCapture();
    bool HTryTurnOffBorder();
    TAlphaColor HTrySetBGColor(TAlphaColor AColor, bool AFill);
    void HApplyAutoSize(const QSizeF& ANewSize);
    void SetOpacityAnimated(float Value);
    QString HGetFullNameByParents() const;
    QString HGetFullNamePath() const;
    bool HIsDesigningState() const;
    bool HIsLoadingState() const;
    bool HIsDestroyingState() const;

protected:
    // Builds the content for one opening: the callout rectangle and the label, sized to the text.
    virtual void CreatePopupForm();
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
    void hideEvent(QHideEvent* AEvent) override;

private:
    void SetPlacementTarget(QWidget* AControl);
    void PlaceAtTarget();
    void ReleaseContent();

    QPointer<QWidget> FPlacementTarget;
    QPointer<TCalloutRectangle> FCallout;
    QPointer<QLabel> FLabel;
    QString FStyleLookup;
    TAlignLayout FAlign = TAlignLayout::None;
};

// ---- Styled control and style book ----------------------------------------------------------------------

// A plain control that shows the style sheet's rule for its StyleLookup, e.g.
// zk--TZkStyledControl[StyleLookup="icon_error"] { image: url(...); }
class TZkStyledControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString StyleLookup READ StyleLookup WRITE SetStyleLookup)

public:
    explicit TZkStyledControl(QWidget* AParent = nullptr);
    const QString& StyleLookup() const { return FStyleLookup; }
    void SetStyleLookup(const QString& AValue);
    TAlignLayout Align() const { return FAlign; }
    void SetAlign(TAlignLayout AValue) { FAlign = AValue; }

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QString FStyleLookup;
    TAlignLayout FAlign = TAlignLayout::None;
};

// Styles as one Qt style sheet; forms keep it as a list of lines.
class TZkStyleBook : public QObject {
    Q_OBJECT
public:
    explicit TZkStyleBook(QObject* AOwner = nullptr);

    const QString& Style() const { return FStyle; }
    void SetStyle(const QString& AStyle) { FStyle = AStyle; }
    bool IsEmpty() const { return FStyle.trimmed().isEmpty(); }
    // The style as lines; none when the book holds no style.
    QStringList ResourceStrings() const;
    // The lines joined, each followed by a line break.
    void SetResourceStrings(const QStringList& ALines);
    // Loads a style sheet file or resource; false (style unchanged) when it cannot be read.
    bool LoadFromFile(const QString& AFileName);
    // Under the system's high-contrast colours only the style book's sizes, margins and fonts apply: the
    // system's colours win over its own.
    void ApplyTo(QWidget* AWidget) const;
    // AStyle without the declarations that paint (text, background, border and link colours).
    static QString WithoutColours(const QString& AStyle);

private:
    QString FStyle;
};

// The wizard window's style book (StyleBook1) inside the program's resources.
QString MainStyleBookPath();

// ---- Default look ---------------------------------------------------------------------------------------

// "WIN11STYLE", "WIN10STYLE", "WIN8STYLE" or "WIN7STYLE" on Windows, by version; empty elsewhere,
// where the desktop's own look stays.
QString DefaultStyleResourceName(const platform::TOSVersion& AVersion);
// The Qt style that stands for a default style name when this Qt has it; empty keeps Qt's choice.
QString QtStyleForResource(const QString& AResourceName);
// Chooses the application's look from platform::OSVersion(). Call after QApplication exists.
void ApplyDefaultStyle();

} // namespace zk
