/*
 * Paints simple shapes and a balloon hint, adjusts Qt widgets from outside (border, colour, size,
 * opacity, style) and supplies style sheets and the default Qt style. The helpers find a control's
 * parts by object name and work on TShape elements. ShowHint turns the balloon's Description into
 * a callout with a label, and hiding the balloon deletes them again. A style book keeps its sheet
 * as text until ApplyTo hands it to a widget, without the painting declarations under high
 * contrast. The default look goes from system version to resource name to a Qt style key. As
 * widget code, it belongs on the GUI thread.
 */
#include "zklib/fmx/controls.h"

#include <array>
#include <cmath>
#include <mutex>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "zklib/classes.h"

// Resources of a static library must be registered by hand; Q_INIT_RESOURCE lives outside namespaces.
static void InitZkStyleResources() {
    // The flag is shared by all calls, so the registration runs once and a concurrent caller waits
    // until it is done.
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(zklib_styles); });
}

namespace zk {

// ---- Shapes ---------------------------------------------------------------------------------------------

TShape::TShape(QWidget* AParent) : QWidget(AParent) {}

// update() only queues a repaint, so several setters in a row normally end in a single paintEvent.
void TShape::SetFillColor(TAlphaColor AValue) {
    FFillColor = AValue;
    update();
}

void TShape::SetStrokeColor(TAlphaColor AValue) {
    FStrokeColor = AValue;
    update();
}

void TShape::SetStrokeKind(TBrushKind AValue) {
    FStrokeKind = AValue;
    update();
}

// Both radii must be above zero for round corners; with either at zero ShapePath draws a plain
// rectangle.
void TShape::SetCornerRadii(qreal AXRadius, qreal AYRadius) {
    FXRadius = AXRadius;
    FYRadius = AYRadius;
    update();
}

QPainterPath TShape::ShapePath() const {
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    if (FXRadius > 0 && FYRadius > 0)
        path.addRoundedRect(box, FXRadius, FYRadius);
    else
        path.addRect(box);
    return path;
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = ShapePath();
    // The fill comes first, because the stroke is centred on the same path and the fill would
    // otherwise cover its inner half.
    painter.fillPath(path, QColor::fromRgba(FFillColor));
    if (FStrokeKind == TBrushKind::Solid) {
        painter.setPen(QPen(QColor::fromRgba(FStrokeColor), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

// The top margin reserves the pointer's height, so contentsRect() covers only the body.
// TBalloonHint relies on this when it places its label.
TCalloutRectangle::TCalloutRectangle(QWidget* AParent) : TShape(AParent) {
    setContentsMargins(0, static_cast<int>(CalloutLength()), 0, 0);
}

// The stroker's width of 2 reaches one pixel to each side of the path, so a region used as a mask
// does not cut into the 1-pixel outline.
QRegion TShape::OutlineRegion() const {
    QPainterPathStroker stroker;
    stroker.setWidth(2);
    const QPainterPath path = ShapePath();
    return QRegion(path.united(stroker.createStroke(path)).toFillPolygon().toPolygon());
}

// The body starts CalloutLength() below the top and the pointer fills that strip at the middle.
// The tip always lands on a half pixel: a width of 100 has its centre at 50 and the tip at 50.5, a
// width of 101 has both at 50.5.
QPainterPath TCalloutRectangle::ShapePath() const {
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QRectF body = box.adjusted(0, CalloutLength(), 0, 0);
    QPainterPath path;
    path.addRoundedRect(body, XRadius(), YRadius());
    // Centred on a pixel so that both sides of the pointer look alike.
    const qreal tip = std::floor(box.center().x()) + 0.5;
    QPainterPath pointer;
    // The base lies one pixel inside the body, so the two paths overlap and united() yields one
    // outline with no line between pointer and body.
    pointer.moveTo(tip - CalloutWidth() / 2, body.top() + 1);
    pointer.lineTo(tip, box.top());
    pointer.lineTo(tip + CalloutWidth() / 2, body.top() + 1);
    pointer.closeSubpath();
    return path.united(pointer);
}

// ---- Helpers on controls --------------------------------------------------------------------------------

namespace {

// Searches all descendants, not just direct children. A null control gives null, which lets the
// callers pass theirs on unchecked.
QWidget* FindStyleElement(QWidget* AControl, const char* AName) {
    return AControl ? AControl->findChild<QWidget*>(QString::fromLatin1(AName)) : nullptr;
}

constexpr const char* OpacityAnimationName = "HOpacityAnimation";

} // namespace

// The first name that matches ends the search. True means that a named element was found; its
// stroke is removed only when it is a TShape. The style sheet fallback returns false even though
// it edits the sheet.
bool HTryTurnOffBorder(QWidget* AControl) {
    for (const char* name : {"border", "background", "content"}) {
        if (QWidget* element = FindStyleElement(AControl, name)) {
            if (auto* shape = qobject_cast<TShape*>(element))
                shape->SetStrokeKind(TShape::TBrushKind::None);
            return true;
        }
    }
    // No element: the nearest thing to the style data is the control's own style sheet. One made of rules
    // cannot take a bare declaration and is left alone.
    if (AControl && !AControl->styleSheet().contains(u'{')) {
        // The separator keeps the old text and the new declaration apart: "color: red" becomes
        // "color: red; border: none;". Without it both would be read as one broken declaration.
        QString sheet = AControl->styleSheet().trimmed();
        if (!sheet.isEmpty() && !sheet.endsWith(u';'))
            sheet += u';';
        AControl->setStyleSheet(sheet + QStringLiteral(" border: none;"));
    }
    return false;
}

// Unlike HTryTurnOffBorder, this tries the background first and passes over elements that are not
// a TShape. The previous colour is returned so that a caller can put it back; when no shape is
// found, nothing changes and AColor itself comes back.
TAlphaColor HTrySetBGColor(QWidget* AControl, TAlphaColor AColor, bool AFill) {
    for (const char* name : {"background", "border", "content"}) {
        auto* shape = qobject_cast<TShape*>(FindStyleElement(AControl, name));
        if (!shape)
            continue;
        const TAlphaColor previous = AFill ? shape->FillColor() : shape->StrokeColor();
        if (AFill)
            shape->SetFillColor(AColor);
        else
            shape->SetStrokeColor(AColor);
        return previous;
    }
    return AColor;
}

// The alignment decides which dimension may change, since the layout dictates the other one. The
// size is compared before rounding, with a tolerance of 0.001, and the widget then gets the
// nearest whole pixels.
void HApplyAutoSize(QWidget* AControl, TAlignLayout AAlign, const QSizeF& ANewSize) {
    if (!AControl)
        return;
    const int newWidth = qRound(ANewSize.width());
    const int newHeight = qRound(ANewSize.height());
    const bool widthDiffers = std::abs(AControl->width() - ANewSize.width()) > 0.001;
    const bool heightDiffers = std::abs(AControl->height() - ANewSize.height()) > 0.001;
    switch (AAlign) {
    case TAlignLayout::None:
    case TAlignLayout::Center:
        if (widthDiffers || heightDiffers)
            AControl->resize(newWidth, newHeight);
        break;
    case TAlignLayout::Top:
    case TAlignLayout::Bottom:
    case TAlignLayout::MostTop:
    case TAlignLayout::MostBottom:
    case TAlignLayout::VertCenter:
    case TAlignLayout::Horizontal:
        if (heightDiffers)
            AControl->resize(AControl->width(), newHeight);
        break;
    case TAlignLayout::Left:
    case TAlignLayout::MostLeft:
    case TAlignLayout::HorzCenter:
    case TAlignLayout::Vertical:
    case TAlignLayout::FitLeft:
        if (widthDiffers)
            AControl->resize(newWidth, AControl->height());
        break;
    case TAlignLayout::Right:
    case TAlignLayout::MostRight:
    case TAlignLayout::FitRight:
        if (widthDiffers) {
            const QRect old = AControl->geometry();
            // Keeps the right edge in place: at x 200 and width 50, a new width of 80 moves x to
            // 170, and the edge stays at 250.
            AControl->setGeometry(old.x() + old.width() - newWidth, old.y(), newWidth, old.height());
        }
        break;
    // Here the container determines both dimensions, so the requested size is ignored.
    case TAlignLayout::Client:
    case TAlignLayout::Contents:
    case TAlignLayout::Scale:
    case TAlignLayout::Fit:
        break;
    }
}

// Windows carry their own opacity, while child widgets have it in a QGraphicsOpacityEffect. A null
// control, or a child without such an effect, counts as fully opaque.
float ControlOpacity(const QWidget* AControl) {
    if (!AControl)
        return 1;
    if (AControl->isWindow())
        return static_cast<float>(AControl->windowOpacity());
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(AControl->graphicsEffect());
    return effect ? static_cast<float>(effect->opacity()) : 1.0f;
}

void SetOpacityAnimated(QWidget* AControl, float Value) {
    if (!AControl)
        return;
    // Only direct children are searched, so a fade running on a nested control is not disturbed.
    if (auto* running = AControl->findChild<QPropertyAnimation*>(QString::fromLatin1(OpacityAnimationName),
                                                                 Qt::FindDirectChildrenOnly)) {
        // Stopping leaves the opacity at the value reached, which the new fade then starts from.
        // Deleting at once means that two animations never compete for the same property.
        running->stop();
        delete running;
    }
    QObject* target = AControl;
    QByteArray property = "windowOpacity";
    if (!AControl->isWindow()) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(AControl->graphicsEffect());
        if (!effect) {
            // A widget holds a single graphics effect, so setGraphicsEffect deletes one of another
            // kind and takes ownership of this one.
            effect = new QGraphicsOpacityEffect(AControl);
            AControl->setGraphicsEffect(effect);
        }
        target = effect;
        property = "opacity";
    }
    // A fade makes sense only for a control that is on screen and painting; in the other states
    // the final value is set before the function returns.
    const bool atOnce = zk::HIsLoadingState(AControl) || zk::HIsDestroyingState(AControl) ||
                        zk::HIsDesigningState(AControl) || !AControl->isVisible() ||
                        !AControl->updatesEnabled();
    if (atOnce) {
        target->setProperty(property.constData(), static_cast<qreal>(Value));
        return;
    }
    auto* animation = new QPropertyAnimation(target, property, AControl);
    // The name is how the next call finds and stops this animation.
    animation->setObjectName(QString::fromLatin1(OpacityAnimationName));
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::Linear);
    // Starting from the current opacity avoids a jump: a fade-out interrupted at 0.4 and turned
    // back to 1 runs from 0.4 to 1.
    animation->setStartValue(static_cast<qreal>(ControlOpacity(AControl)));
    animation->setEndValue(static_cast<qreal>(Value));
    // The animation deletes itself at its end; as a child of the control it also goes when the
    // control is destroyed earlier.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SetStyleLookup(QWidget* AWidget, const QString& AStyleLookup) {
    if (!AWidget)
        return;
    AWidget->setProperty("StyleLookup", AStyleLookup);
    // Property selectors are matched when a widget is polished.
    AWidget->style()->unpolish(AWidget);
    AWidget->style()->polish(AWidget);
    AWidget->update();
}

// ---- TBalloonHint ---------------------------------------------------------------------------------------

namespace {

constexpr TAlphaColor BalloonFillColor = 0xFFFFFAF0;
constexpr TAlphaColor BalloonStrokeColor = 0xFF979796;
constexpr qreal BalloonRadius = 4;
// In Qt's order of left, top, right, bottom.
const QMargins BalloonTextMargins(10, 4, 10, 4);
// Callout length plus one: the balloon is 12 taller than its text and margins.
constexpr int BalloonExtraHeight = 12;

// Accessibility clients see the open balloon as an alert that speaks its text.
class TBalloonHintAccessible : public QAccessibleWidget {
public:
    explicit TBalloonHintAccessible(TBalloonHint* ABalloon) : QAccessibleWidget(ABalloon, QAccessible::AlertMessage) {}
    // Description is read at each request, so a client gets the current text; other kinds of text
    // are left to the base class.
    QString text(QAccessible::Text AText) const override {
        if (AText == QAccessible::Name || AText == QAccessible::Description)
            return static_cast<TBalloonHint*>(widget())->Description;
        return QAccessibleWidget::text(AText);
    }
};

// Qt calls this with class names, so the key must match the meta-object's name including the
// namespace. Null lets Qt go on to other factories.
QAccessibleInterface* BalloonHintFactory(const QString& AKey, QObject* AObject) {
    if (AKey == QLatin1String("zk::TBalloonHint"))
        if (auto* balloon = qobject_cast<TBalloonHint*>(AObject))
            return new TBalloonHintAccessible(balloon);
    return nullptr;
}

} // namespace

// Clicks go through the balloon to the control under it (often the next check box); the page's own
// click handler closes it.
TBalloonHint::TBalloonHint(QWidget* AOwner)
    : QWidget(AOwner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Keeps the focus in the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Initialising the static installs the factory with the first balloon and not again for later
    // ones.
    static const bool accessible = [] {
        QAccessible::installFactory(BalloonHintFactory);
        return true;
    }();
    (void)accessible;
    hide();
}

TBalloonHint::~TBalloonHint() {
    if (FPlacementTarget)
        FPlacementTarget->removeEventFilter(this);
}

// Description is read only when the content is built, so it must be set before this call, and new
// text for an open balloon takes a HideHint first.
void TBalloonHint::ShowHint(QWidget* AControl) {
    FStyleLookup = QStringLiteral("popupstyle");
    SetPlacementTarget(AControl);
    if (isVisible()) {
        // Already open: it only moves, keeping its text.
        PlaceAtTarget();
        return;
    }
    // The content has to exist before show(), which shows the children along with the window;
    // children added to a visible window stay hidden until shown themselves.
    CreatePopupForm();
    PlaceAtTarget();
    show();
    // It does not take the keyboard: a screen reader speaks it as an alert that shows (AT-SPI: its
    // "showing" state, which Qt does not send for a window of its own; UI Automation: the alert event).
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

// Hiding a visible balloon leads to hideEvent, which frees the content. The target is kept and
// stays watched.
void TBalloonHint::HideHint() {
    hide();
}

// At most one target is watched: the old one loses the event filter before the new one gets it.
// Null ends the watching, and PlaceAtTarget then leaves the balloon where it is.
void TBalloonHint::SetPlacementTarget(QWidget* AControl) {
    if (FPlacementTarget == AControl)
        return;
    if (FPlacementTarget)
        FPlacementTarget->removeEventFilter(this);
    FPlacementTarget = AControl;
    if (AControl)
        AControl->installEventFilter(this);
}

// The position is computed once per call and does not follow a target that moves later. A target
// 24 high at global (300, 200) puts the balloon at (300, 224).
void TBalloonHint::PlaceAtTarget() {
    // Below the target, left edges aligned.
    if (FPlacementTarget)
        move(FPlacementTarget->mapToGlobal(QPoint(0, FPlacementTarget->height())));
}

void TBalloonHint::CreatePopupForm() {
    ReleaseContent();
    // The balloon owns the callout and the callout owns the label, so deleting the callout removes
    // both.
    auto* callout = new TCalloutRectangle(this);
    callout->setObjectName(QStringLiteral("callout"));
    callout->SetCornerRadii(BalloonRadius, BalloonRadius);
    auto* label = new QLabel(callout);
    if (platform::IsHighContrast()) {
        // The system's colours of a tip, nothing of ours.
        callout->SetFillColor(palette().color(QPalette::ToolTipBase).rgba());
        callout->SetStrokeColor(palette().color(QPalette::ToolTipText).rgba());
        label->setForegroundRole(QPalette::ToolTipText);
    } else {
        callout->SetFillColor(BalloonFillColor);
        callout->SetStrokeColor(BalloonStrokeColor);
    }
    label->setText(Description);
    label->setWordWrap(false);
    // The label needs its final size here, as the balloon's size is derived from it.
    label->adjustSize();

    // A label of 100 by 16 gives 100 + 10 + 10 = 120 wide and 16 + 4 + 4 + 12 = 36 high.
    resize(label->width() + BalloonTextMargins.left() + BalloonTextMargins.right(),
           label->height() + BalloonTextMargins.top() + BalloonTextMargins.bottom() + BalloonExtraHeight);
    // The callout must be sized before the label, whose place comes from the callout's
    // contentsRect().
    callout->setGeometry(rect());
    label->setGeometry(callout->contentsRect().marginsRemoved(BalloonTextMargins));
    // Without a compositor the transparent corners would show black; the mask cuts them away.
    setMask(callout->OutlineRegion());
    FCallout = callout;
    FLabel = label;
}

void TBalloonHint::ReleaseContent() {
    delete FCallout.data();
}

// Qt also sends Hide to a visible target when one of its parents is hidden, so leaving a page
// closes the balloon too. The event is only observed and still reaches the target.
bool TBalloonHint::eventFilter(QObject* AWatched, QEvent* AEvent) {
    if (AWatched == FPlacementTarget && AEvent->type() == QEvent::Hide)
        HideHint();
    return QWidget::eventFilter(AWatched, AEvent);
}

// Freeing the content here covers every way of hiding, not just HideHint; the next ShowHint builds
// it afresh.
void TBalloonHint::hideEvent(QHideEvent* AEvent) {
    QWidget::hideEvent(AEvent);
    ReleaseContent();
}

void TBalloonHint::HCapture() {
    grabMouse();
}
bool TBalloonHint::HTryTurnOffBorder() {
    // The qualifier matters in this and the following forwarders: without it, name lookup would
    // stop at the member of the same name.
    return zk::HTryTurnOffBorder(this);
}
TAlphaColor TBalloonHint::HTrySetBGColor(TAlphaColor AColor, bool AFill) {
    return zk::HTrySetBGColor(this, AColor, AFill);
}
void TBalloonHint::HApplyAutoSize(const QSizeF& ANewSize) {
    zk::HApplyAutoSize(this, FAlign, ANewSize);
}
// The balloon is a window of its own, so the fade works on windowOpacity and needs no graphics
// effect.
void TBalloonHint::SetOpacityAnimated(float Value) {
    zk::SetOpacityAnimated(this, Value);
}
QString TBalloonHint::HGetFullNameByParents() const {
    return zk::HGetFullNameByParents(this);
}
QString TBalloonHint::HGetFullNamePath() const {
    return zk::HGetFullNamePath(this);
}
bool TBalloonHint::HIsDesigningState() const {
    return zk::HIsDesigningState(this);
}
bool TBalloonHint::HIsLoadingState() const {
    return zk::HIsLoadingState(this);
}
bool TBalloonHint::HIsDestroyingState() const {
    return zk::HIsDestroyingState(this);
}

// ---- TZkStyledControl, TZkStyleBook ---------------------------------------------------------------------

TZkStyledControl::TZkStyledControl(QWidget* AParent) : QWidget(AParent) {
    // Needed for a QWidget subclass to get its background from the style sheet.
    setAttribute(Qt::WA_StyledBackground);
}

// The value is stored first, so whatever reads it while the widget is polished again gets the new
// one.
void TZkStyledControl::SetStyleLookup(const QString& AValue) {
    if (AValue == FStyleLookup)
        return;
    FStyleLookup = AValue;
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void TZkStyledControl::paintEvent(QPaintEvent*) {
    // Lets the style sheet's rule for this control draw it.
    QStyleOption option;
    // Supplies the rectangle, palette and state, such as enabled or focused, on which the drawing
    // depends.
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

TZkStyleBook::TZkStyleBook(QObject* AOwner) : QObject(AOwner) {}

QStringList TZkStyleBook::ResourceStrings() const {
    if (IsEmpty())
        return {};
    // Lines end with CR LF, LF or CR.
    QString text = FStyle;
    // CR LF must be replaced first, or each would turn into two breaks. "a\r\nb\r" becomes
    // "a\nb\n" and yields the lines a and b; empty lines in between are kept.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the break after the last line starts no line of its own
    return lines;
}

// Each line gets an LF, whatever break the text had before. Widgets styled earlier keep their old
// sheet until ApplyTo is called again.
void TZkStyleBook::SetResourceStrings(const QStringList& ALines) {
    QString style;
    for (const QString& line : ALines)
        style += line + u'\n';
    FStyle = style;
}

// A file that cannot be opened leaves the current style untouched. Resource paths such as the one
// from MainStyleBookPath work as well.
bool TZkStyleBook::LoadFromFile(const QString& AFileName) {
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    FStyle = QString::fromUtf8(file.readAll());
    return true;
}

// High contrast is checked at the time of the call, so a later switch takes effect only with
// another ApplyTo. The widget's previous sheet is replaced.
void TZkStyleBook::ApplyTo(QWidget* AWidget) const {
    if (AWidget)
        AWidget->setStyleSheet(platform::IsHighContrast() ? WithoutColours(FStyle) : FStyle);
}

// Copies the text block by block and leaves out the painting declarations: "QLabel { color: red;
// margin: 2px; }" becomes "QLabel { margin: 2px; }". Selectors and braces stay, even when a block
// ends up empty.
QString TZkStyleBook::WithoutColours(const QString& AStyle) {
    // Every declaration that paints: text, backgrounds, borders, outlines, selections, the links' colour.
    // Sizes, margins and fonts stay. (The Windows build of Qt has no regular expressions.)
    const auto paints = [](QStringView AProperty) {
        static const QLatin1String exact[] = {QLatin1String("color"), QLatin1String("background"),
                                              QLatin1String("background-color"),
                                              QLatin1String("alternate-background-color"),
                                              QLatin1String("gridline-color"), QLatin1String("qproperty-LinkColor")};
        for (const QLatin1String& name : exact)
            if (AProperty == name)
                return true;
        // The prefixes take whole families, so border-radius and border-width go along with
        // border-color.
        return AProperty.startsWith(QLatin1String("border")) || AProperty.startsWith(QLatin1String("outline")) ||
               AProperty.startsWith(QLatin1String("selection-"));
    };
    QString result;
    result.reserve(AStyle.size());
    qsizetype pos = 0;
    while (pos < AStyle.size()) {
        const qsizetype open = AStyle.indexOf(u'{', pos);
        // No further block: the remaining text is copied as it is.
        if (open < 0) {
            result += QStringView(AStyle).mid(pos);
            break;
        }
        result += QStringView(AStyle).mid(pos, open + 1 - pos);
        qsizetype close = AStyle.indexOf(u'}', open);
        // An unclosed block runs to the end of the text; no brace is added for it below.
        if (close < 0)
            close = AStyle.size();
        // The block's declarations, each up to its ";" (the last may have none).
        for (qsizetype at = open + 1; at < close;) {
            qsizetype end = AStyle.indexOf(u';', at);
            // The semicolon found may belong to a later block: in "a { color: red } b { margin: 0;
            // }" the search from "color" finds the one after "margin: 0", so the end is pulled
            // back to the brace.
            if (end < 0 || end > close)
                end = close;
            const QStringView declaration = QStringView(AStyle).mid(at, end - at);
            const qsizetype colon = declaration.indexOf(u':');
            // A piece without a colon, such as the white space before the closing brace, is kept.
            // Trimming is needed because a declaration starts with the indentation before its
            // name.
            const bool keep = colon < 0 || !paints(declaration.left(colon).trimmed());
            if (keep)
                result += declaration;
            // A dropped declaration takes its semicolon with it.
            if (end < close && keep)
                result += u';';
            at = end < close ? end + 1 : close;
        }
        if (close < AStyle.size())
            result += u'}';
        pos = close + 1;
    }
    return result;
}

// Registers the resources before handing out their path, so the file can be opened even in a
// static build.
QString MainStyleBookPath() {
    InitZkStyleResources();
    return QStringLiteral(":/zklib/styles/stylebook1.qss");
}

// ---- Default look ---------------------------------------------------------------------------------------

QString DefaultStyleResourceName(const platform::TOSVersion& AVersion) {
    if (AVersion.Name != "Windows")
        return {};
    // Windows 11 still reports major version 10, so only the build number tells them apart: 10
    // with build 19045 falls through to WIN10STYLE. The tests run from newest to oldest, and each
    // relies on the ones before it.
    if (AVersion.Major >= 10 && AVersion.Build >= 22000)
        return QStringLiteral("WIN11STYLE");
    if (AVersion.Major >= 10)
        return QStringLiteral("WIN10STYLE");
    // Windows 8 is version 6.2 and Windows 7 is 6.1, so 6.1 and anything older end at WIN7STYLE.
    if (AVersion.Major >= 7 || (AVersion.Major == 6 && AVersion.Minor >= 2))
        return QStringLiteral("WIN8STYLE");
    return QStringLiteral("WIN7STYLE");
}

// Candidates are tried in order of preference, so a Qt without the windows11 style falls back to
// windowsvista. An unknown or empty resource name gives an empty key.
QString QtStyleForResource(const QString& AResourceName) {
    QStringList candidates;
    if (AResourceName == u"WIN11STYLE")
        candidates = {QStringLiteral("windows11"), QStringLiteral("windowsvista")};
    else if (AResourceName == u"WIN10STYLE" || AResourceName == u"WIN8STYLE" || AResourceName == u"WIN7STYLE")
        candidates = {QStringLiteral("windowsvista")};
    const QStringList available = QStyleFactory::keys();
    for (const QString& candidate : candidates)
        if (available.contains(candidate, Qt::CaseInsensitive))
            return candidate;
    return {};
}

void ApplyDefaultStyle() {
    const QString key = QtStyleForResource(DefaultStyleResourceName(platform::OSVersion()));
    // An empty key leaves the style Qt has chosen, as on systems other than Windows.
    if (!key.isEmpty())
        QApplication::setStyle(key);
}

} // namespace zk
