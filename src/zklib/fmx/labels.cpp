/*
 * Lays out and draws label text with a small inline markup: bold, italic, underline, links,
 * coloured font and line breaks. A text change runs DoChanged, where UpdateFormat scans the markup
 * once into the shown text, attributed ranges and a list of links. TTextLayout turns these into
 * lines on demand: its setters mark the layout stale, and painting, hit tests and link rectangles
 * first copy the widget's box into it through SyncLayout. Mouse and keyboard handling share the
 * link list, whose positions count characters of the shown text, not of the source. The label owns
 * the fonts that the ranges point to, so both are replaced together.
 */
#include "zklib/fmx/labels.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLine>

#include "platform/platform.h"
#include "zklib/fmx/labels_accessible.h"
#include "zklib/sysutils.h"

namespace zk {

// ---- Font styles ----------------------------------------------------------------------------------------

void SetFontStyles(QFont& AFont, TFontStyles AStyles) {
    // Both on and off are written, so a style missing from AStyles is removed from AFont; family
    // and size stay as they were.
    AFont.setBold(AStyles.testFlag(TFontStyle::Bold));
    AFont.setItalic(AStyles.testFlag(TFontStyle::Italic));
    AFont.setUnderline(AStyles.testFlag(TFontStyle::Underline));
    AFont.setStrikeOut(AStyles.testFlag(TFontStyle::StrikeOut));
}

// QFont counts a weight above Medium as bold, so a DemiBold font reads back as Bold here.
TFontStyles FontStylesOf(const QFont& AFont) {
    TFontStyles result;
    result.setFlag(TFontStyle::Bold, AFont.bold());
    result.setFlag(TFontStyle::Italic, AFont.italic());
    result.setFlag(TFontStyle::Underline, AFont.underline());
    result.setFlag(TFontStyle::StrikeOut, AFont.strikeOut());
    return result;
}

// ---- TTextLayout ----------------------------------------------------------------------------------------

namespace {

// Wide enough for any text laid out without a box.
constexpr qreal UnboundedWidth = 1.0e6;

} // namespace

TTextLayout::TTextLayout() = default;

// Calls nest by count. A setter between BeginUpdate and EndUpdate still marks the layout stale at
// once, which costs little because lines are built only when something asks for them.
void TTextLayout::BeginUpdate() {
    ++FUpdating;
}

void TTextLayout::EndUpdate() {
    // The test for a positive count makes a surplus EndUpdate harmless: the counter cannot fall
    // below zero.
    if (FUpdating > 0 && --FUpdating == 0)
        Invalidate();
}

void TTextLayout::Invalidate() {
    FLaidOut = false;
}

void TTextLayout::SetText(const QString& AText) {
    if (FText == AText)
        return;
    FText = AText;
    Invalidate();
}

void TTextLayout::SetFont(const QFont& AFont) {
    // Two fonts can compare equal and still differ in their resolve mask, the record of which
    // properties were set explicitly, so both have to match before the change is skipped.
    if (FFont == AFont && FFont.resolveMask() == AFont.resolveMask())
        return;
    FFont = AFont;
    Invalidate();
}

void TTextLayout::SetColor(TAlphaColor AColor) {
    FColor = AColor; // drawn with the painter's pen: no new layout needed
}

void TTextLayout::ClearAttributes() {
    FAttributes.clear();
    Invalidate();
}

// Order matters: where ranges overlap, the one added later wins. The attribute holds a pointer to
// its font, so the font must outlive the entry, that is, until ClearAttributes.
void TTextLayout::AddAttribute(const TTextRange& ARange, const TTextAttribute& AAttribute) {
    FAttributes.append({ARange, AAttribute});
    Invalidate();
}

void TTextLayout::SetMaxSize(const QSizeF& ASize) {
    if (FMaxSize == ASize)
        return;
    FMaxSize = ASize;
    Invalidate();
}

void TTextLayout::SetWordWrap(bool AValue) {
    if (FWordWrap == AValue)
        return;
    FWordWrap = AValue;
    Invalidate();
}

void TTextLayout::SetAlignment(Qt::Alignment AAlignment) {
    if (FAlignment == AAlignment)
        return;
    FAlignment = AAlignment;
    Invalidate();
}

QList<QTextLayout::FormatRange> TTextLayout::FormatRanges() const {
    QList<QTextLayout::FormatRange> result;
    for (const TTextAttributedRange& range : FAttributes) {
        // Nothing to format: a paragraph or unknown tag yields an empty attribute, and "<b></b>"
        // yields a range of length 0.
        if (range.Attribute.IsEmpty() || range.Range.Length <= 0)
            continue;
        QTextLayout::FormatRange format;
        format.start = range.Range.Pos;
        format.length = range.Range.Length;
        if (range.Attribute.Font)
            format.format.setFont(*range.Attribute.Font);
        // Colour 0 stands for no colour of its own; such text takes the pen that RenderLayout
        // sets.
        if (range.Attribute.Color != 0)
            format.format.setForeground(QColor::fromRgba(range.Attribute.Color));
        result.append(format);
    }
    return result;
}

// Breaks FText into lines of ALineWidth stacked from y = 0. Both the cached layout and the
// throwaway one of MeasureText are filled here, so measured and drawn text break alike for the
// same width and wrapping.
void TTextLayout::Prepare(QTextLayout& ALayout, qreal ALineWidth, bool AWrap) const {
    // A line feed is no hard break for QTextLayout; the line separator is, and keeps the positions.
    QString shown = FText;
    // One character replaces one character, so range and link positions stay valid: in "a\r\nb"
    // the b is at index 3 before and after.
    shown.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
    ALayout.setText(shown);
    ALayout.setFont(FFont);
    QTextOption option;
    option.setWrapMode(AWrap ? QTextOption::WordWrap : QTextOption::NoWrap);
    option.setAlignment(FAlignment & Qt::AlignHorizontal_Mask);
    ALayout.setTextOption(option);
    // Formats go in before the lines are created, because bold or other fonts change the widths
    // that decide the breaks.
    ALayout.setFormats(FormatRanges());
    ALayout.beginLayout();
    qreal y = 0;
    for (;;) {
        QTextLine line = ALayout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(ALineWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    ALayout.endLayout();
}

// Rebuilds the lines if a setter has marked them stale. It is called first by the methods that
// read FLayout, so callers need no explicit layout step.
void TTextLayout::EnsureLayout() const {
    if (FLaidOut)
        return;
    // Without a box width the natural width is used rather than the unbounded one; centred or
    // right-aligned text would otherwise land far off to the right.
    const qreal width = FMaxSize.width() > 0 ? FMaxSize.width() : MeasureText().width();
    Prepare(FLayout, width, FWordWrap);
    qreal height = 0;
    for (int i = 0; i < FLayout.lineCount(); ++i)
        height += FLayout.lineAt(i).height();
    // The vertical alignment is kept as an offset outside the lines. Text 40 high in a box 100
    // high gets 30 when centred and 60 at the bottom; text 60 high in a box of 40 gets -10 when
    // centred and runs over on both sides.
    FOffsetY = 0;
    if (FAlignment & Qt::AlignVCenter)
        FOffsetY = (FMaxSize.height() - height) / 2;
    else if (FAlignment & Qt::AlignBottom)
        FOffsetY = FMaxSize.height() - height;
    FLaidOut = true;
}

// A negative width means no wrapping; zero or more wraps at that width whatever FWordWrap says.
// The work is done in a local layout, so the cached lines are not disturbed.
QSizeF TTextLayout::MeasureText(qreal AWidth) const {
    QTextLayout layout;
    const bool bounded = AWidth >= 0;
    Prepare(layout, bounded ? AWidth : UnboundedWidth, bounded);
    qreal width = 0;
    qreal height = 0;
    for (int i = 0; i < layout.lineCount(); ++i) {
        const QTextLine line = layout.lineAt(i);
        // The natural width leaves out the empty space of the line, so the result is the width of
        // the widest text, not of the box it was laid out in.
        width = std::max(width, line.naturalTextWidth());
        height += line.height();
    }
    return QSizeF(width, height);
}

int TTextLayout::LineCount() const {
    EnsureLayout();
    return FLayout.lineCount();
}

// Returns the index of the character under the point, or -1 when the point is above, below or
// beside the text. The point is relative to the top left of the box, before FOffsetY.
int TTextLayout::PositionAtPoint(const QPointF& APoint) const {
    EnsureLayout();
    for (int i = 0; i < FLayout.lineCount(); ++i) {
        const QTextLine line = FLayout.lineAt(i);
        const qreal top = line.y() + FOffsetY;
        // The bottom edge is exclusive, so a point on the border of two lines belongs to the lower
        // one.
        if (APoint.y() < top || APoint.y() >= top + line.height())
            continue;
        const QRectF text = line.naturalTextRect();
        if (line.textLength() == 0 || APoint.x() < text.left() || APoint.x() >= text.right())
            return -1;
        const int index = line.xToCursor(APoint.x(), QTextLine::CursorOnCharacter);
        // A cursor position may also lie behind the last character; clamping turns it into the
        // index of a character in this line.
        return std::clamp(index, line.textStart(), line.textStart() + line.textLength() - 1);
    }
    return -1;
}

// Gives one rectangle per line that the range touches, so a wrapped range has several. Characters
// 5 to 12 over lines that start at 0 and 8 give the pieces 5 to 8 and 8 to 12. An empty range
// gives none.
QList<QRectF> TTextLayout::RegionForRange(const TTextRange& ARange) const {
    EnsureLayout();
    QList<QRectF> result;
    const int first = ARange.Pos;
    const int last = ARange.Pos + ARange.Length;
    for (int i = 0; i < FLayout.lineCount(); ++i) {
        const QTextLine line = FLayout.lineAt(i);
        const int from = std::max(first, line.textStart());
        const int to = std::min(last, line.textStart() + line.textLength());
        if (from >= to)
            continue;
        const qreal x1 = line.cursorToX(from);
        const qreal x2 = line.cursorToX(to);
        // In right-to-left text the end of the piece lies left of its start, hence the minimum and
        // the absolute difference.
        result.append(QRectF(std::min(x1, x2), line.y() + FOffsetY, std::abs(x2 - x1), line.height()));
    }
    return result;
}

void TTextLayout::RenderLayout(QPainter* APainter, const QPointF& ATopLeft) const {
    EnsureLayout();
    APainter->save();
    // The pen colours the text that no range gives a colour; save and restore keep it from leaking
    // into the caller's later drawing.
    APainter->setPen(QColor::fromRgba(FColor));
    FLayout.draw(APainter, ATopLeft + QPointF(0, FOffsetY));
    APainter->restore();
}

// ---- Markup scan ----------------------------------------------------------------------------------------

namespace {

using TTagKind = TCustomFormatLabel::TTagKind;

// Expects a lower-case name. An unknown name is still a tag: it is cut from the shown text and has
// to be closed like the others, but formats nothing.
TTagKind KindOfName(const QString& AName) {
    if (AName == u"b" || AName == u"strong")
        return TTagKind::Bold;
    if (AName == u"i" || AName == u"em")
        return TTagKind::Italic;
    if (AName == u"u")
        return TTagKind::Underline;
    if (AName == u"a")
        return TTagKind::Link;
    if (AName == u"font")
        return TTagKind::Font;
    if (AName == u"br")
        return TTagKind::Break;
    if (AName == u"p")
        return TTagKind::Paragraph;
    return TTagKind::Unknown;
}

void SkipSpace(const QString& AText, qsizetype& APos) {
    while (APos < AText.size() && AText[APos].isSpace())
        ++APos;
}

QString ReadLetters(const QString& AText, qsizetype& APos) {
    const qsizetype start = APos;
    while (APos < AText.size() && AText[APos].isLetter())
        ++APos;
    return AText.mid(start, APos - start);
}

// The first attribute of that name wins when it is repeated. The pointer leads into ATag and is
// valid while its attribute list is unchanged.
const TCustomFormatLabel::TAttribute* FindAttribute(const TCustomFormatLabel::TTag& ATag, QStringView AName) {
    for (const TCustomFormatLabel::TAttribute& attribute : ATag.Attributes)
        if (attribute.Name == AName)
            return &attribute;
    return nullptr;
}

// "$" followed by hexadecimal digits, or decimal digits; 0 to FFFFFFFF.
bool ReadColorNumber(const QString& AText, TAlphaColor& AColor) {
    const bool hex = AText.startsWith(u'$');
    const QString digits = hex ? AText.mid(1) : AText;
    // Sixteen digits, hexadecimal or decimal, fit into the 64-bit value below, so the range check
    // there sees the real number.
    if (digits.isEmpty() || digits.size() > 16)
        return false;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        const bool decimal = u >= u'0' && u <= u'9';
        const bool letter = (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!(decimal || (hex && letter)))
            return false;
    }
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, hex ? 16 : 10);
    // Rejects values beyond 32 bits, for example "$1FFFFFFFF"; AColor is left untouched on
    // failure.
    if (!ok || value > 0xFFFFFFFFull)
        return false;
    AColor = static_cast<TAlphaColor>(value);
    return true;
}

void WriteDiagnostic(const QString& AFormat, TVarRecs AArgs) {
    OutputDebugString(SafeFormat(AFormat, AArgs));
}

} // namespace

// Cuts the first tag out of AText, so repeated calls strip one tag after another. "Hi <b>x</b>"
// becomes "Hi x</b>" with StartPos 3. AText is unchanged when the result is false.
bool TCustomFormatLabel::GetNextTag(QString& AText, TTag& ATag) {
    qsizetype pos = 0;
    QString shown;
    if (!GetNextTag(AText, pos, shown, ATag))
        return false;
    shown += QStringView(AText).mid(pos);
    AText = std::move(shown);
    return true;
}

// Reads the next tag from APos on. On success the text in front of it is appended to AShown and
// APos moves behind the ">". On failure neither is touched, so the caller can show the rest from
// APos as it stands; ATag may then be half filled.
bool TCustomFormatLabel::GetNextTag(const QString& ASource, qsizetype& APos, QString& AShown, TTag& ATag) {
    ATag = TTag();
    const qsizetype start = ASource.indexOf(u'<', APos);
    if (start < 0)
        return false;
    qsizetype pos = start + 1;
    ATag.IsStartTag = true;
    if (pos < ASource.size() && ASource[pos] == u'/') {
        ATag.IsStartTag = false;
        ++pos;
    }
    ATag.Name = ReadLetters(ASource, pos).toLower();
    // A "<" without a letter behind it, as in "a < b", ends the scan, and tags after it are shown
    // as text too.
    if (ATag.Name.isEmpty())
        return false;
    ATag.Kind = KindOfName(ATag.Name);
    SkipSpace(ASource, pos);

    if (ATag.IsStartTag) {
        // "<br/>" and "<br />"
        if (pos < ASource.size() && ASource[pos] == u'/')
            ++pos;
        // Each attribute must have the form name="value" with double quotes. The search for the
        // closing quote skips over a ">" inside the value, so that character does not end the tag.
        while (pos < ASource.size() && ASource[pos] != u'>') {
            TAttribute attribute;
            attribute.Name = ReadLetters(ASource, pos).toLower();
            SkipSpace(ASource, pos);
            if (pos >= ASource.size() || ASource[pos] != u'=')
                return false;
            ++pos;
            SkipSpace(ASource, pos);
            if (pos >= ASource.size() || ASource[pos] != u'"')
                return false;
            const qsizetype closing = ASource.indexOf(u'"', pos + 1);
            if (closing < 0)
                return false;
            attribute.Value = ASource.mid(pos + 1, closing - pos - 1);
            pos = closing + 1;
            SkipSpace(ASource, pos);
            ATag.Attributes.append(attribute);
        }
    }
    if (pos >= ASource.size() || ASource[pos] != u'>')
        return false;

    AShown += QStringView(ASource).mid(APos, start - APos);
    // The position is taken before a line break is added. A range that ends at "</p>" therefore
    // leaves out the break, and one that starts at "<p>" includes it.
    ATag.StartPos = static_cast<int32_t>(AShown.size());
    if (ATag.Kind == TTagKind::Break || ATag.Kind == TTagKind::Paragraph)
        AShown += QStringLiteral("\r\n");
    APos = pos + 1;
    return true;
}

// ---- TCustomFormatLabel ---------------------------------------------------------------------------------

TCustomFormatLabel::TCustomFormatLabel(QWidget* AOwner)
    : QLabel(AOwner), FTextLayout(std::make_unique<TTextLayout>()) {
    InstallFormatLabelAccessibility();
    // QLabel only stores the text; this class lays it out and draws it.
    QLabel::setTextFormat(Qt::PlainText);
    QLabel::setTextInteractionFlags(Qt::NoTextInteraction);
    // Horizontal alignment starts at the left, while the vertical part of QLabel's default is
    // kept.
    QLabel::setAlignment(Qt::AlignLeft | (alignment() & Qt::AlignVertical_Mask));
    // Until a link handler is set, mouse events pass through to the widget beneath the label.
    SetHitTest(false);
    FTextLayout->SetFont(font());
    FTextLayout->SetColor(palette().color(foregroundRole()).rgba());
}

TCustomFormatLabel::~TCustomFormatLabel() {
    FTextLayout.reset(); // drop the references to the fonts first
    FFonts.clear();
}

// AText is the markup source, and text() returns it unchanged; the shown text lives in the layout.
// QLabel::setText is not virtual, so a call through a QLabel pointer stores the text without
// running DoChanged.
void TCustomFormatLabel::setText(const QString& AText) {
    if (AText == text())
        return;
    QLabel::setText(AText);
    DoChanged();
}

void TCustomFormatLabel::setWordWrap(bool AOn) {
    if (AOn == wordWrap())
        return;
    QLabel::setWordWrap(AOn);
    DoChanged();
}

void TCustomFormatLabel::setAlignment(Qt::Alignment AAlignment) {
    if (AAlignment == alignment())
        return;
    QLabel::setAlignment(AAlignment);
    DoChanged();
}

void TCustomFormatLabel::SetLinkColor(TAlphaColor AValue) {
    if (AValue == FLinkColor)
        return;
    FLinkColor = AValue;
    // The colour is copied into the ranges when they are built, so they have to be built again.
    // The size does not depend on it, and no refit is needed.
    UpdateFormat();
    update();
}

// In high contrast the palette's link colour replaces the one set on the label. Callers treat a
// result of 0 as "use the text colour".
TAlphaColor TCustomFormatLabel::ShownLinkColor() const {
    return platform::IsHighContrast() ? palette().color(QPalette::Link).rgba() : FLinkColor;
}

void TCustomFormatLabel::SetLinkStyle(TFontStyles AValue) {
    if (AValue == FLinkStyle)
        return;
    FLinkStyle = AValue;
    UpdateFormat();
    update();
}

// The handler decides whether links are live: setting one switches on mouse input, and an empty
// one lets the mouse through again.
void TCustomFormatLabel::SetOnLinkClick(TFormatLabelLinkClickEvent AValue) {
    FOnLinkClick = std::move(AValue);
    SetHitTest(static_cast<bool>(FOnLinkClick));
    UpdateFocusPolicy();
}

void TCustomFormatLabel::UpdateFocusPolicy() {
    setFocusPolicy(HasActiveLinks() ? Qt::TabFocus : Qt::NoFocus);
    // Keeps the index within a list that may have shrunk: with index 2 and one link left it
    // becomes 0, with no links -1. FLinks must be up to date before this runs.
    if (FFocusedLink >= FLinks.size())
        FFocusedLink = static_cast<int>(FLinks.size()) - 1;
}

void TCustomFormatLabel::SetFocusedLink(int AIndex) {
    if (AIndex == FFocusedLink)
        return;
    FFocusedLink = AIndex;
    update();
    if (AIndex < 0 || !QAccessible::isActive())
        return;
    // Queued: the focus event that Qt sends for the label itself comes after focusInEvent, and a screen
    // reader is to hear the link.
    QMetaObject::invokeMethod(
        this,
        [this, AIndex] {
            // By the time the queued call runs, the focus may have moved on; an outdated
            // announcement is dropped. The label is the context object, so destroying it cancels
            // the call.
            if (!hasFocus() || FFocusedLink != AIndex)
                return;
            QAccessibleEvent event(this, QAccessible::Focus);
            event.setChild(AIndex);
            QAccessible::updateAccessibility(&event);
        },
        Qt::QueuedConnection);
}

void TCustomFormatLabel::OpenLink(int AIndex) {
    if (AIndex < 0 || AIndex >= FLinks.size() || !FOnLinkClick)
        return;
    FSelectedLink = FLinks[AIndex].HRef;
    FOnLinkClick(this, FSelectedLink);
}

// Focus is taken first because focusInEvent picks a link by itself; setting AIndex afterwards
// makes the requested link win.
void TCustomFormatLabel::FocusLink(int AIndex) {
    if (AIndex < 0 || AIndex >= FLinks.size() || !HasActiveLinks())
        return;
    setFocus(Qt::OtherFocusReason);
    SetFocusedLink(AIndex);
}

QString TCustomFormatLabel::LinkText(int AIndex) const {
    if (AIndex < 0 || AIndex >= FLinks.size())
        return {};
    const TLink& link = FLinks[AIndex];
    // "(Privacy Policy)" is named Privacy Policy.
    QString words = FTextLayout->Text().mid(link.StartPos, link.EndPos - link.StartPos);
    while (!words.isEmpty() && !words.front().isLetterOrNumber())
        words.remove(0, 1);
    while (!words.isEmpty() && !words.back().isLetterOrNumber())
        words.chop(1);
    // A link made of nothing but punctuation would end up without a name, so its full text is
    // used.
    return words.isEmpty() ? FTextLayout->Text().mid(link.StartPos, link.EndPos - link.StartPos) : words;
}

// Result in widget coordinates, rounded outwards to whole pixels. A link that wraps gives the one
// rectangle around its pieces on all lines. An index out of range gives an empty rectangle.
QRect TCustomFormatLabel::LinkRect(int AIndex) {
    if (AIndex < 0 || AIndex >= FLinks.size())
        return {};
    SyncLayout();
    const TLink& link = FLinks[AIndex];
    QRectF result;
    for (const QRectF& line : FTextLayout->RegionForRange({link.StartPos, link.EndPos - link.StartPos}))
        result |= line;
    return result.translated(TextElementRect().topLeft()).toAlignedRect();
}

bool TCustomFormatLabel::HitTest() const {
    return !testAttribute(Qt::WA_TransparentForMouseEvents);
}

void TCustomFormatLabel::SetHitTest(bool AValue) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !AValue);
    // Tracking delivers moves without a pressed button, which MouseMove needs to change the cursor
    // over a link.
    setMouseTracking(AValue);
}

void TCustomFormatLabel::SetAutoSize(bool AValue) {
    if (AValue == FAutoSize)
        return;
    FAutoSize = AValue;
    FitToText();
}

void TCustomFormatLabel::Loaded() {
    FitToText();
}

// Builds the attribute of a start tag and adds its style to FCurFontStyle, so nested tags add up:
// in "<b><i>" the inner font is bold and italic. An empty result means that the tag formats
// nothing.
TTextAttribute TCustomFormatLabel::StartTagAttribute(TTag& ATag) {
    TTextAttribute result;
    const auto styled = [&](TFontStyle AStyle) {
        FCurFontStyle |= AStyle;
        QFont* font = NewFont();
        SetFontStyles(*font, FCurFontStyle);
        result.Font = font;
        result.Color = FTextLayout->Color();
    };
    switch (ATag.Kind) {
    case TTagKind::Bold:
        styled(TFontStyle::Bold);
        break;
    case TTagKind::Italic:
        styled(TFontStyle::Italic);
        break;
    case TTagKind::Underline:
        styled(TFontStyle::Underline);
        break;
    case TTagKind::Link: {
        const TAttribute* href = FindAttribute(ATag, u"href");
        if (!href)
            break;
        // The link is only begun here; CloseTag knows its end and enters it into FLinks.
        ATag.Link.HRef = href->Value;
        ATag.Link.StartPos = ATag.StartPos;
        QFont* font = NewFont();
        if (FLinkStyle) {
            FCurFontStyle |= FLinkStyle;
            SetFontStyles(*font, FCurFontStyle);
        }
        result.Font = font;
        result.Color = ShownLinkColor() != 0 ? ShownLinkColor() : FTextLayout->Color();
        break;
    }
    case TTagKind::Font: {
        const TAttribute* color = FindAttribute(ATag, u"color");
        TAlphaColor value = 0;
        if (!color || !ReadColorNumber(QString(color->Value).replace(u'#', u'$'), value))
            break;
        result.Font = NewFont();
        // The alpha byte is forced to full: "#FF8000" is read as "$FF8000" and becomes FFFF8000. A
        // missing or unreadable colour leaves the attribute empty.
        result.Color = value | 0xFF000000u;
        break;
    }
    case TTagKind::Unknown:
    case TTagKind::Break:
    case TTagKind::Paragraph:
        break;
    }
    return result;
}

// Undoes what the start tag added to FCurFontStyle. The start tag's kind counts, not the end
// tag's, so "<b>x</i>" still ends the bold.
void TCustomFormatLabel::CloseTag(const TTag& AStartTag, const TTag& AEndTag) {
    switch (AStartTag.Kind) {
    case TTagKind::Bold:
        FCurFontStyle.setFlag(TFontStyle::Bold, false);
        break;
    case TTagKind::Italic:
        FCurFontStyle.setFlag(TFontStyle::Italic, false);
        break;
    case TTagKind::Underline:
        FCurFontStyle.setFlag(TFontStyle::Underline, false);
        break;
    case TTagKind::Link:
        // A link tag without href is no link (it got no font either).
        if (AStartTag.TextAttribute.Font) {
            // The end position is exclusive. Links are entered in the order in which they close.
            FLinks.append({AStartTag.Link.StartPos, AEndTag.StartPos, AStartTag.Link.HRef});
            FCurFontStyle &= ~FLinkStyle;
        }
        break;
    default:
        break;
    }
}

// Each font is a separate heap object, so pointers handed out earlier stay valid while the store
// grows.
QFont* TCustomFormatLabel::NewFont() {
    FFonts.push_back(std::make_unique<QFont>(FTextLayout->Font()));
    return FFonts.back().get();
}

// Rebuilds shown text, ranges and links from the markup. Fonts and text colour are copied from the
// layout, so those must be set before the call.
void TCustomFormatLabel::UpdateFormat() {
    FLinks.clear();
    FSelectedLink.clear();
    TTextLayout* layout = FTextLayout.get();
    if (!layout)
        return;

    // One pass: the shown text grows behind the scan, the markup is never searched again.
    const QString source = this->text();
    QString text;
    text.reserve(source.size());
    qsizetype scanned = 0;
    QList<TTag> openTags;
    QList<TTextAttributedRange> ranges;
    // From here until ClearAttributes below, the layout's old attributes point to fonts that are
    // gone. Nothing in between may measure or lay out text.
    FFonts.clear();
    FCurFontStyle = {};

    TTag tag;
    while (GetNextTag(source, scanned, text, tag)) {
        // GetNextTag has already written the line break, so a break has nothing to close and is
        // not put on the stack; "</br>" counts as a break too.
        if (tag.IsStartTag || tag.Kind == TTagKind::Break) {
            tag.TextAttribute = StartTagAttribute(tag);
            if (tag.Kind != TTagKind::Break)
                openTags.append(tag);
            continue;
        }
        if (openTags.isEmpty()) {
            // Nothing to close: the end tag is reported and otherwise ignored.
            WriteDiagnostic(QStringLiteral("HTML end tag without start tag \"%s\""), {tag.Name});
            continue;
        }
        // An end tag closes the innermost open tag, whatever its name. A mismatch is reported, and
        // the range is formed all the same.
        const TTag startTag = openTags.takeLast();
        if (startTag.Kind != tag.Kind)
            WriteDiagnostic(QStringLiteral("HTML end tag \"%s\" doesn't match start tag \"%s\""),
                            {tag.Name, startTag.Name});
        ranges.append({{startTag.StartPos, tag.StartPos - startTag.StartPos}, startTag.TextAttribute});
        CloseTag(startTag, tag);
    }
    // A start tag that is never closed gets no range and, for a link, no entry: "<b>Hi" shows Hi
    // in the normal font.
    if (!openTags.isEmpty() && openTags.last().Kind != TTagKind::Break &&
        openTags.last().Kind != TTagKind::Paragraph)
        WriteDiagnostic(QStringLiteral("HTML start tag without end tag"), {});
    // Behind the last tag read, or from a tag that could not be read on: shown as it stands.
    text += QStringView(source).mid(scanned);

    // Ends the update when the function is left, by whatever path.
    struct TUpdateScope {
        TTextLayout* Layout;
        ~TUpdateScope() { Layout->EndUpdate(); }
    };
    layout->BeginUpdate();
    const TUpdateScope scope{layout};
    layout->ClearAttributes();
    layout->SetText(text);
    // The range closed last goes in first, so inner ranges win where they overlap.
    while (!ranges.isEmpty()) {
        // For "<b>x<i>y</i></b>" the list holds italic at 1, length 1, then bold at 0, length 2.
        // Bold is added first and italic last, so y keeps the font that is both.
        const TTextAttributedRange range = ranges.takeLast();
        layout->AddAttribute(range.Range, range.Attribute);
    }
}

// The order counts: the focus policy reads the links and FitToText measures the text, and
// UpdateFormat produces both. updateGeometry then tells a surrounding layout to ask for the size
// hints again.
void TCustomFormatLabel::DoChanged() {
    UpdateFormat();
    UpdateFocusPolicy();
    FitToText();
    updateGeometry();
    update();
}

void TCustomFormatLabel::ApplyStyle() {
    // Font and colour go in before DoChanged, because the ranges built there copy them.
    FTextLayout->SetFont(font());
    FTextLayout->SetColor(palette().color(foregroundRole()).rgba());
    FTextOffsetX = static_cast<float>(TextElementRect().left());
    DoChanged();
}

QRectF TCustomFormatLabel::TextElementRect() const {
    const int inset = margin();
    return QRectF(contentsRect()).adjusted(inset, inset, -inset, -inset);
}

// Copies the widget's current box, wrapping and alignment into the layout. Unchanged values return
// early in the setters, so calling it for every paint and mouse move keeps the existing lines.
void TCustomFormatLabel::SyncLayout() {
    const QRectF box = TextElementRect();
    FTextOffsetX = static_cast<float>(box.left());
    FTextLayout->SetWordWrap(wordWrap());
    FTextLayout->SetAlignment(alignment());
    FTextLayout->SetMaxSize(box.size());
}

// AWidth is the outer width including margins; a negative one asks for the unwrapped size. With 14
// pixels of margins, a width of 200 measures the text at 186. Fractions are rounded up so that the
// last pixel is not cut off.
QSize TCustomFormatLabel::SizeForText(qreal AWidth) const {
    const QMargins frame = contentsMargins();
    const int horizontal = frame.left() + frame.right() + 2 * margin();
    const int vertical = frame.top() + frame.bottom() + 2 * margin();
    // A label narrower than its margins is measured at 0; a negative remainder would be taken as
    // "unbounded".
    const QSizeF text = FTextLayout->MeasureText(AWidth < 0 ? -1 : std::max<qreal>(0, AWidth - horizontal));
    return QSize(static_cast<int>(std::ceil(text.width())) + horizontal,
                 static_cast<int>(std::ceil(text.height())) + vertical);
}

void TCustomFormatLabel::FitToText() {
    if (!FAutoSize)
        return;
    // Wrapped text keeps the width it was given and adapts the height; unwrapped text sets both.
    if (wordWrap())
        resize(width(), SizeForText(width()).height());
    else
        resize(SizeForText(-1));
}

QSize TCustomFormatLabel::sizeHint() const {
    return SizeForText(-1);
}

QSize TCustomFormatLabel::minimumSizeHint() const {
    const QSize natural = SizeForText(-1);
    // Wrapped text may be squeezed to any width, so the minimum width is 0; heightForWidth
    // supplies the height that goes with it.
    return wordWrap() ? QSize(0, natural.height()) : natural;
}

bool TCustomFormatLabel::hasHeightForWidth() const {
    return wordWrap();
}

int TCustomFormatLabel::heightForWidth(int AWidth) const {
    return wordWrap() ? SizeForText(AWidth).height() : QLabel::heightForWidth(AWidth);
}

bool TCustomFormatLabel::UpdateSelectedLink(float X, float Y) {
    TLink link;
    const bool found = FindLinkAt(X, Y, link);
    FSelectedLink = found ? link.HRef : QString();
    return found;
}

// Finds the link under a point in widget coordinates; without links or a handler it finds none. An
// inner link closes first and so comes before its outer one in the list.
bool TCustomFormatLabel::FindLinkAt(float X, float Y, TLink& ALink) {
    if (!FTextLayout || FLinks.isEmpty() || !FOnLinkClick)
        return false;
    SyncLayout();
    const qreal x = std::max(0.0f, X - FTextOffsetX);
    const int index = FTextLayout->PositionAtPoint(QPointF(x, Y - TextElementRect().top()));
    for (const TLink& link : FLinks) {
        // Outside the text the index is -1, which is below any start position and matches no link.
        if (link.StartPos <= index && link.EndPos > index) {
            ALink = link;
            return true;
        }
    }
    return false;
}

void TCustomFormatLabel::MouseMove(Qt::KeyboardModifiers, float X, float Y) {
    if (UpdateSelectedLink(X, Y))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void TCustomFormatLabel::MouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers, float X, float Y) {
    if (AButton == Qt::LeftButton && UpdateSelectedLink(X, Y) && FOnLinkClick)
        FOnLinkClick(this, FSelectedLink);
}

// clicked() is emitted for a left click anywhere in the label, on a link or not; opening the link
// is left to MouseUp.
void TCustomFormatLabel::MouseClick(Qt::MouseButton AButton, Qt::KeyboardModifiers, float X, float Y) {
    UpdateSelectedLink(X, Y);
    if (AButton == Qt::LeftButton)
        Q_EMIT clicked();
}

bool TCustomFormatLabel::event(QEvent* AEvent) {
    // QLabel handles the polish first, so ApplyStyle reads the font and palette that the style has
    // settled on.
    const bool result = QLabel::event(AEvent);
    if (AEvent->type() == QEvent::Polish)
        ApplyStyle();
    return result;
}

void TCustomFormatLabel::changeEvent(QEvent* AEvent) {
    QLabel::changeEvent(AEvent);
    switch (AEvent->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        ApplyStyle();
        break;
    default:
        break;
    }
}

void TCustomFormatLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    SyncLayout();
    // Text larger than the label must not paint over the frame drawn before it.
    painter.setClipRect(contentsRect());
    FTextLayout->RenderLayout(&painter, TextElementRect().topLeft());
    if (hasFocus() && FFocusedLink >= 0) {
        // The keyboard's place: a frame around the link, in the link's colour.
        painter.setClipping(false);
        painter.setPen(QPen(QColor::fromRgba(ShownLinkColor() != 0 ? ShownLinkColor() : FTextLayout->Color()), 1));
        painter.setBrush(Qt::NoBrush);
        // A one-pixel pen covers one column and row more than the rectangle's size. A link at 10,
        // 4 of 30 by 16 gives 9, 4 of 31 by 15, drawn over columns 9 to 40 and rows 4 to 19. The
        // intersection keeps the frame visible at the label's edges.
        painter.drawRect(LinkRect(FFocusedLink).adjusted(-1, 0, 0, -1).intersected(rect().adjusted(0, 0, -1, -1)));
    }
}

void TCustomFormatLabel::focusInEvent(QFocusEvent* AEvent) {
    QLabel::focusInEvent(AEvent);
    if (FLinks.isEmpty())
        return;
    const bool backwards = AEvent->reason() == Qt::BacktabFocusReason;
    // Shift+Tab enters at the last link; other ways in return to the remembered link, or to the
    // first if there is none.
    SetFocusedLink(backwards ? static_cast<int>(FLinks.size()) - 1 : std::max(0, FFocusedLink));
    // SetFocusedLink does nothing when the index is unchanged, but the focus frame has to appear
    // all the same.
    update();
}

void TCustomFormatLabel::focusOutEvent(QFocusEvent* AEvent) {
    QLabel::focusOutEvent(AEvent);
    // The next Tab into the label starts at its first link again (a dialog's focus comes back as it was).
    if (AEvent->reason() == Qt::TabFocusReason || AEvent->reason() == Qt::BacktabFocusReason)
        FFocusedLink = -1;
    update();
}

void TCustomFormatLabel::keyPressEvent(QKeyEvent* AEvent) {
    const int key = AEvent->key();
    if (FFocusedLink >= 0 && AEvent->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        OpenLink(FFocusedLink);
        // An accepted key goes no further, so Return on a link does not also press a dialog's
        // default button.
        AEvent->accept();
        return;
    }
    QLabel::keyPressEvent(AEvent);
}

// Tab walks through the links before it leaves the label: with three links, 0 leads to 1, then 2,
// then on to the next widget. Returning true keeps the focus here.
bool TCustomFormatLabel::focusNextPrevChild(bool ANext) {
    if (hasFocus() && FFocusedLink >= 0) {
        const int next = FFocusedLink + (ANext ? 1 : -1);
        if (next >= 0 && next < FLinks.size()) {
            SetFocusedLink(next);
            return true;
        }
    }
    return QLabel::focusNextPrevChild(ANext);
}

void TCustomFormatLabel::mouseMoveEvent(QMouseEvent* AEvent) {
    const QPointF pos = AEvent->position();
    MouseMove(AEvent->modifiers(), static_cast<float>(pos.x()), static_cast<float>(pos.y()));
    AEvent->accept();
}

void TCustomFormatLabel::mousePressEvent(QMouseEvent* AEvent) {
    FPressed |= AEvent->button();
    AEvent->accept();
}

void TCustomFormatLabel::mouseReleaseEvent(QMouseEvent* AEvent) {
    const Qt::MouseButton button = AEvent->button();
    const QPointF pos = AEvent->position();
    const float x = static_cast<float>(pos.x());
    const float y = static_cast<float>(pos.y());
    // A click needs the press to have begun in this label and the release to lie inside it.
    // FPressed remembers the buttons separately, so releasing one does not forget another.
    const bool click = FPressed.testFlag(button) && rect().contains(pos.toPoint());
    FPressed &= ~Qt::MouseButtons(button);
    // The order is visible to users of the label: clicked() is emitted before the link handler
    // runs.
    if (click)
        MouseClick(button, AEvent->modifiers(), x, y);
    MouseUp(button, AEvent->modifiers(), x, y);
    AEvent->accept();
}

// ---- TFormatLabel, TInfoHint ----------------------------------------------------------------------------

TFormatLabel::TFormatLabel(QWidget* AOwner) : TCustomFormatLabel(AOwner) {}

TInfoHint::TInfoHint(QWidget* AOwner) : TCustomFormatLabel(AOwner) {
    // Hints start at the top of their box; only the vertical part of the alignment is replaced.
    setAlignment((alignment() & ~Qt::AlignVertical_Mask) | Qt::AlignTop);
}

} // namespace zk
