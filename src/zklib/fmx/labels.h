#pragma once
// Zk.FMX.Labels: a label whose text carries a small HTML-like markup (b/strong, i/em, u, font color,
// a href, br, p), drawn through a text layout with attributed ranges, with clickable links.
//
// Malformed markup never fails: the scan stops at the first tag it cannot read and the rest is shown as
// plain text; mismatched or unclosed tags are reported on the debugger output only. Positions count
// UTF-16 code units. Window thread only, like every widget.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QFlags>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTextLayout>

namespace zk {

// 32-bit ARGB, as QRgb.
using TAlphaColor = uint32_t;

enum class TFontStyle : uint8_t { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)

// Applies exactly AStyles to AFont (bold, italic, underline, strike-out).
void SetFontStyles(QFont& AFont, TFontStyles AStyles);
TFontStyles FontStylesOf(const QFont& AFont);

// A font and a colour for a range of text. The font is not owned. Empty (no font, colour 0) draws as
// the text around it.
struct TTextAttribute {
    const QFont* Font = nullptr;
    TAlphaColor Color = 0;
    bool IsEmpty() const { return Font == nullptr && Color == 0; }
};

struct TTextRange {
    int32_t Pos = 0;
    int32_t Length = 0;
};

struct TTextAttributedRange {
    TTextRange Range;
    TTextAttribute Attribute;
};

// The text element's layout: text, font, colour and attributed ranges laid out in a box. Coordinates
// are the box's own (top left 0, 0). Ranges added later take precedence where they overlap.
class TTextLayout {
public:
    TTextLayout();

    // Between BeginUpdate and the matching EndUpdate nothing is laid out.
    void BeginUpdate();
    void EndUpdate();

    const QString& Text() const { return FText; }
    void SetText(const QString& AText);
    const QFont& Font() const { return FFont; }
    void SetFont(const QFont& AFont);
    TAlphaColor Color() const { return FColor; }
    void SetColor(TAlphaColor AColor);

    void ClearAttributes();
    void AddAttribute(const TTextRange& ARange, const TTextAttribute& AAttribute);
    const QList<TTextAttributedRange>& Attributes() const { return FAttributes; }

    QSizeF MaxSize() const { return FMaxSize; }
    void SetMaxSize(const QSizeF& ASize);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool AValue);
    // Horizontal and vertical alignment flags of the text inside the box.
    void SetAlignment(Qt::Alignment AAlignment);

    // Size of the text laid out without a box (AWidth < 0) or wrapped at AWidth.
    QSizeF MeasureText(qreal AWidth = -1) const;
    int LineCount() const;
    // Index of the character under APoint, or -1 when no character is there.
    int PositionAtPoint(const QPointF& APoint) const;
    // Rectangles covering the characters of ARange, one per line.
    QList<QRectF> RegionForRange(const TTextRange& ARange) const;
    // The Qt format ranges drawn for the attributes, in drawing precedence order.
    QList<QTextLayout::FormatRange> FormatRanges() const;
    // Draws with the box's top left at ATopLeft; text outside a range uses Color().
    void RenderLayout(QPainter* APainter, const QPointF& ATopLeft) const;

private:
    void Invalidate();
    void Prepare(QTextLayout& ALayout, qreal ALineWidth, bool AWrap) const;
    void EnsureLayout() const;

    QString FText;
    QFont FFont;
    TAlphaColor FColor = 0xFF000000;
    QList<TTextAttributedRange> FAttributes;
    QSizeF FMaxSize;
    bool FWordWrap = false;
    Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignTop;
    int FUpdating = 0;

    mutable QTextLayout FLayout;
    mutable bool FLaidOut = false;
    mutable qreal FOffsetY = 0;
};

class TCustomFormatLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    // A colour, so that a style book can set it (qproperty-LinkColor: #0C6DC8).
    Q_PROPERTY(QColor LinkColor READ LinkQColor WRITE SetLinkQColor)
    Q_PROPERTY(int LinkStyle READ LinkStyleBits WRITE SetLinkStyleBits)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool HitTest READ HitTest WRITE SetHitTest)
    Q_PROPERTY(QString SelectedLink READ SelectedLink)

public:
    enum class TTagKind { Unknown, Bold, Italic, Underline, Font, Link, Break, Paragraph };

    struct TLink {
        int32_t StartPos = 0;
        int32_t EndPos = 0;
        QString HRef;
        friend bool operator==(const TLink&, const TLink&) = default;
    };

    struct TAttribute {
        QString Name;
        QString Value;
        friend bool operator==(const TAttribute&, const TAttribute&) = default;
    };

    struct TTag {
        bool IsStartTag = false;
        TTagKind Kind = TTagKind::Unknown;
        QString Name;
        TLink Link;
        int32_t StartPos = 0;
        QList<TAttribute> Attributes;
        TTextAttribute TextAttribute;
    };

    using TFormatLabelLinkClickEvent = std::function<void(TCustomFormatLabel* ASender, const QString& AHRef)>;

    explicit TCustomFormatLabel(QWidget* AOwner = nullptr);
    ~TCustomFormatLabel() override;

    // The text with its markup; the layout shows it processed. Hides QLabel's (non-virtual) setters so
    // that every change runs a formatting pass.
    void setText(const QString& AText);
    void setWordWrap(bool AOn);
    void setAlignment(Qt::Alignment AAlignment);

    const QString& SelectedLink() const { return FSelectedLink; }
    TAlphaColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(TAlphaColor AValue);
    QColor LinkQColor() const { return QColor::fromRgba(FLinkColor); }
    void SetLinkQColor(const QColor& AValue) { SetLinkColor(AValue.rgba()); }
    // The colour links are drawn in: LinkColor, or under the system's high-contrast colours its colour
    // of links.
    TAlphaColor ShownLinkColor() const;
    TFontStyles LinkStyle() const { return FLinkStyle; }
    void SetLinkStyle(TFontStyles AValue);
    const TFormatLabelLinkClickEvent& OnLinkClick() const { return FOnLinkClick; }
    // A handler switches HitTest on, clearing it switches HitTest off.
    void SetOnLinkClick(TFormatLabelLinkClickEvent AValue);

    // Receives pointer events only when on (otherwise they go to the widget beneath).
    bool HitTest() const;
    void SetHitTest(bool AValue);
    // Resizes the label to its text after every change (only the height when word wrap is on).
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool AValue);
    // After a form has set the properties: fits the label to its text when AutoSize is on.
    virtual void Loaded();

    // Links of the displayed text, in the order of their end tags.
    const QList<TLink>& Links() const { return FLinks; }
    // Links that a click opens: there is a handler and a link. Then each link is a Tab stop of its own,
    // in text order, shows a focus frame while it has the keyboard, and Enter or Space opens it.
    bool HasActiveLinks() const { return FOnLinkClick && !FLinks.isEmpty(); }
    // The link with the keyboard focus (an index into Links()), or -1.
    int FocusedLink() const { return FFocusedLink; }
    // Raises OnLinkClick for link AIndex, as a click on it does.
    void OpenLink(int AIndex);
    // Gives link AIndex the keyboard focus.
    void FocusLink(int AIndex);
    // The shown words of link AIndex, and their rectangle in the label's coordinates.
    QString LinkText(int AIndex) const;
    QRect LinkRect(int AIndex);
    // The text element's layout (never null once constructed).
    const TTextLayout* Layout() const { return FTextLayout.get(); }
    float TextOffsetX() const { return FTextOffsetX; }
    // Fonts created by the last formatting pass.
    int FontCount() const { return static_cast<int>(FFonts.size()); }

    // Scans the first tag of AText: removes it (putting CR LF in its place for br and p) and fills ATag.
    // False when there is no further tag or the tag cannot be read; AText is then unchanged.
    static bool GetNextTag(QString& AText, TTag& ATag);
    // The same in one pass over ASource: scans the first tag from APos, appends the text before it (and
    // CR LF for br and p) to AShown, sets ATag.StartPos to the tag's place in AShown and moves APos
    // behind the tag. False when there is no further tag or it cannot be read; nothing then changes,
    // and the rest of ASource from APos is plain text.
    static bool GetNextTag(const QString& ASource, qsizetype& APos, QString& AShown, TTag& ATag);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int AWidth) const override;

Q_SIGNALS:
    // The ordinary click (left button pressed and released over the label). SelectedLink tells whether
    // it hit a link.
    void clicked();

protected:
    // The formatting pass.
    virtual void UpdateFormat();
    // Text or text settings changed, or the style was applied.
    virtual void DoChanged();
    virtual void ApplyStyle();
    virtual void MouseMove(Qt::KeyboardModifiers AShift, float X, float Y);
    virtual void MouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, float X, float Y);
    virtual void MouseClick(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, float X, float Y);
    bool UpdateSelectedLink(float X, float Y);
    bool FindLinkAt(float X, float Y, TLink& ALink);

    bool event(QEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    // Tab moves through the label's links before it leaves the label.
    bool focusNextPrevChild(bool ANext) override;

private:
    int LinkStyleBits() const { return static_cast<int>(FLinkStyle.toInt()); }
    void SetLinkStyleBits(int AValue) { SetLinkStyle(TFontStyles::fromInt(AValue)); }
    TTextAttribute StartTagAttribute(TTag& ATag);
    void CloseTag(const TTag& AStartTag, const TTag& AEndTag);
    QFont* NewFont();
    // The text element's box inside the label.
    QRectF TextElementRect() const;
    void SyncLayout();
    void UpdateFocusPolicy();
    void SetFocusedLink(int AIndex);
    void FitToText();
    QSize SizeForText(qreal AWidth) const;

    float FTextOffsetX = 0;
    std::vector<std::unique_ptr<QFont>> FFonts;
    QList<TLink> FLinks;
    TFontStyles FCurFontStyle;
    TFontStyles FLinkStyle = TFontStyle::Underline;
    TAlphaColor FLinkColor = 0xFF1083EE;
    TFormatLabelLinkClickEvent FOnLinkClick;
    QString FSelectedLink;

    std::unique_ptr<TTextLayout> FTextLayout;
    bool FAutoSize = false;
    Qt::MouseButtons FPressed;
    int FFocusedLink = -1;
};

// The formatted label for forms: vertically centred text.
class TFormatLabel : public TCustomFormatLabel {
    Q_OBJECT
public:
    explicit TFormatLabel(QWidget* AOwner = nullptr);
};

// The formatted label with its text at the top.
class TInfoHint : public TCustomFormatLabel {
    Q_OBJECT
public:
    explicit TInfoHint(QWidget* AOwner = nullptr);
};

} // namespace zk

Q_DECLARE_OPERATORS_FOR_FLAGS(zk::TFontStyles)
