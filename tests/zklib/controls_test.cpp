// The balloon hint, shapes, control helpers, the styled control, the style book and the default look.
#include "zklib/fmx/controls.h"

#include <gtest/gtest.h>

#include <vector>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "zklib/classes.h"

using namespace zk;

namespace {

// Tests the balloon hint, shape recolouring, border removal, auto-sizing, opacity, name paths,
// style sheets and default look against real Qt widgets. The balloon tests share a fixture that
// shows a window with two target controls and points one balloon at them. Where looks matter,
// widgets are grabbed into images and single pixels are compared with expected ARGB values, either
// exactly or through a summed channel difference with a tolerance. Tests that depend on a visible
// window wait for it to be exposed first, since global positions, visibility and animation rely on
// it. The table-driven tests loop over cases and trace the current one, so a failure names its
// input.
int ColorDistance(QRgb A, QRgb B) {
    return std::abs(qRed(A) - qRed(B)) + std::abs(qGreen(A) - qGreen(B)) + std::abs(qBlue(A) - qBlue(B)) +
           std::abs(qAlpha(A) - qAlpha(B));
}

// Writes AImage to $TESSALY_SCREENSHOT_DIR/AName when that variable is set.
void SaveScreenshot(const QImage& AImage, const QString& AName) {
    // An unset variable reads as an empty string, so an ordinary run writes nothing. A failed save
    // is recorded as a test failure without stopping the test.
    const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(AImage.save(QDir(folder).filePath(AName)));
    }
}

// Gives pixel checks a known backdrop that does not depend on the desktop's theme. The palette is
// copied, changed and set back, because the widget hands out only a read-only reference.
void UseWhiteBackground(QWidget& AWidget) {
    AWidget.setAutoFillBackground(true);
    QPalette palette = AWidget.palette();
    palette.setColor(QPalette::Window, Qt::white);
    AWidget.setPalette(palette);
}

} // namespace

// ---- Balloon hint ---------------------------------------------------------------------------------------

class BalloonHintTest : public ::testing::Test {
protected:
    // Window owns both controls, so they need no deletion here. If the window is never exposed,
    // the fatal assertion keeps the test body from running with meaningless positions.
    void SetUp() override {
        UseWhiteBackground(Window);
        Window.setGeometry(100, 100, 420, 200);
        First = new QCheckBox(QStringLiteral("I agree with the terms and conditions"), &Window);
        First->setGeometry(20, 20, 300, 24);
        Second = new QPushButton(QStringLiteral("Proceed to Installation"), &Window);
        Second->setGeometry(20, 120, 200, 37);
        Window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
        Balloon.Delay = 150;
    }

    QWidget Window;
    QCheckBox* First = nullptr;
    QPushButton* Second = nullptr;
    // Declared after Window, so it is destroyed first, while the controls it may point at still
    // exist.
    TBalloonHint Balloon;
};

TEST_F(BalloonHintTest, OpensBelowItsTargetSizedToTheText) {
    EXPECT_FALSE(Balloon.isVisible());
    Balloon.Description = QStringLiteral("Please accept the License Agreement");
    Balloon.ShowHint(First);
    ASSERT_TRUE(Balloon.isVisible());
    EXPECT_EQ(Balloon.StyleLookup(), "popupstyle");
    EXPECT_EQ(Balloon.PlacementTarget(), First);
    // The balloon's top left corner meets the target's bottom left one: First is 24 high, so the
    // point is (0, 24) in its own coordinates, or (20, 44) in the window's.
    EXPECT_EQ(Balloon.pos(), First->mapToGlobal(QPoint(0, First->height())));

    QLabel* label = Balloon.TextLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), Balloon.Description);
    EXPECT_FALSE(label->wordWrap());
    // One line of text: the text plus 20 each way.
    const QFontMetrics metrics(label->font());
    const QSize text = label->sizeHint();
    // The label's size hint is compared with font metrics measured separately, and 2 pixels of
    // slack absorb rounding between the two.
    EXPECT_NEAR(text.width(), metrics.horizontalAdvance(Balloon.Description), 2);
    EXPECT_NEAR(text.height(), metrics.height(), 2);
    EXPECT_EQ(Balloon.width(), text.width() + 20);
    // The 20 added to the height splits unevenly: 11 for the pointer and 4 above the text, which
    // leaves 5 below it.
    EXPECT_EQ(Balloon.height(), text.height() + 20);
    // The text sits 10 in from the sides, 4 below the callout.
    EXPECT_EQ(label->mapTo(&Balloon, QPoint(0, 0)), QPoint(10, 11 + 4));

    TCalloutRectangle* callout = Balloon.Callout();
    ASSERT_NE(callout, nullptr);
    EXPECT_EQ(callout->geometry(), Balloon.rect());
    EXPECT_EQ(callout->FillColor(), 0xFFFFFAF0u);
    EXPECT_EQ(callout->StrokeColor(), 0xFF979796u);
    EXPECT_EQ(callout->XRadius(), 4);
    EXPECT_EQ(callout->YRadius(), 4);
    EXPECT_EQ(callout->CalloutWidth(), 23);
    EXPECT_EQ(callout->CalloutLength(), 11);
    // The top margin equals the callout length, which keeps the content out of the strip taken by
    // the pointer.
    EXPECT_EQ(callout->contentsMargins().top(), 11);

    Balloon.HideHint();
    EXPECT_FALSE(Balloon.isVisible());
    EXPECT_EQ(Balloon.Callout(), nullptr); // closing releases the content
}

// The text is taken from Description when the balloon opens. A second call while it is open
// changes the position but keeps the old label text; only hiding and showing again picks up the
// new Description.
TEST_F(BalloonHintTest, ShowingWhileOpenOnlyMoves) {
    Balloon.Description = QStringLiteral("first");
    Balloon.ShowHint(First);
    Balloon.Description = QStringLiteral("second text");
    Balloon.ShowHint(Second);
    EXPECT_EQ(Balloon.pos(), Second->mapToGlobal(QPoint(0, Second->height())));
    EXPECT_EQ(Balloon.TextLabel()->text(), "first");

    Balloon.HideHint();
    Balloon.ShowHint(Second);
    EXPECT_EQ(Balloon.TextLabel()->text(), "second text");
}

// On a desktop without a compositor the corners outside the callout would show black, and a balloon
// that takes clicks hides the check box beneath it.
TEST_F(BalloonHintTest, IsShapedToItsCalloutAndLetsClicksThrough) {
    Balloon.Description = QStringLiteral("Please accept License agreement");
    Balloon.ShowHint(First);
    const QRegion mask = Balloon.mask();
    // An unmasked widget returns an empty region, which contains no point. The two negative checks
    // below would then pass without proving anything, so this one is fatal.
    ASSERT_FALSE(mask.isEmpty());
    EXPECT_TRUE(mask.contains(QPoint(Balloon.width() / 2, Balloon.height() / 2)));
    EXPECT_FALSE(mask.contains(QPoint(0, 0))); // beside the callout's pointer
    EXPECT_FALSE(mask.contains(QPoint(Balloon.width() - 1, Balloon.height() - 1))); // a rounded corner
    EXPECT_TRUE(Balloon.windowFlags().testFlag(Qt::WindowTransparentForInput));
}

TEST_F(BalloonHintTest, ClosesWhenItsTargetIsHidden) {
    Balloon.Description = QStringLiteral("hint");
    Balloon.ShowHint(First);
    // Hiding a sibling that is not the target must leave the balloon open. No events are processed
    // between the hide and the check, so closing has to happen within the hide call itself.
    Second->hide();
    EXPECT_TRUE(Balloon.isVisible());
    First->hide();
    EXPECT_FALSE(Balloon.isVisible());

    // Hiding the target's parent hides the target too.
    First->show();
    // First must be shown again before this call, so that the following hide comes from the window
    // and not from the control.
    Balloon.ShowHint(First);
    Window.hide();
    EXPECT_FALSE(Balloon.isVisible());
}

TEST_F(BalloonHintTest, PictureShowsCalloutColoursAndStroke) {
    Balloon.Description = QStringLiteral("Please accept the License Agreement");
    Balloon.ShowHint(First);
    const QImage balloon = Balloon.grab().toImage().convertToFormat(QImage::Format_ARGB32);

    const int middle = balloon.width() / 2;
    const int bottom = balloon.height() - 1;
    // Fill inside the body, stroke along its bottom edge, nothing outside the corners and beside the
    // pointer, the pointer itself opaque up to its tip.
    EXPECT_LT(ColorDistance(balloon.pixel(5, bottom - 3), 0xFFFFFAF0), 8);
    // The tolerance is a sum over four channels, so 24 allows for blending along the outline. It
    // still tells stroke from fill, which differ by 104 + 99 + 90 = 293.
    EXPECT_LT(ColorDistance(balloon.pixel(middle, bottom), 0xFF979796), 24);
    EXPECT_LT(ColorDistance(balloon.pixel(0, 20), 0xFF979796), 24);
    EXPECT_EQ(qAlpha(balloon.pixel(0, bottom)), qAlpha(0)) << "corner is not rounded";
    EXPECT_EQ(qAlpha(balloon.pixel(2, 2)), 0);
    // The pointer is 23 wide and centred, reaching about 11.5 to each side, so 15 left of the
    // middle is outside it at any height.
    EXPECT_EQ(qAlpha(balloon.pixel(middle - 15, 5)), 0);
    EXPECT_GT(qAlpha(balloon.pixel(middle, 2)), 128);
    EXPECT_LT(ColorDistance(balloon.pixel(middle, 8), 0xFFFFFAF0), 8);
    // Dark text inside.
    int dark = 0;
    // The scan starts below the pointer and its gap (11 + 4) and stays 10 in from the sides. Fully
    // transparent pixels have a grey value of 0 and would count as dark text, so the scan must
    // stay inside the filled body.
    for (int y = 15; y < bottom - 4; ++y)
        for (int x = 10; x < balloon.width() - 10; ++x)
            dark += qGray(balloon.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(dark, 50);

    // The balloon over its window, as the user sees it.
    QImage scene = Window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&scene);
        // Both positions are global, so their difference is the balloon's place within the
        // window's client area, which is where the grabbed image starts.
        painter.drawImage(Balloon.pos() - Window.mapToGlobal(QPoint(0, 0)), balloon);
    }
    SaveScreenshot(scene, QStringLiteral("balloon.png"));
}

// ---- Helpers on controls --------------------------------------------------------------------------------

TEST(ControlHelpers, SetBGColorUsesTheFirstShapeElement) {
    // With no style element to recolour, the call returns the colour it was given, so a caller
    // cannot tell this from an element that already had that colour.
    QWidget plain;
    EXPECT_EQ(HTrySetBGColor(&plain, 0xFF112233, true), 0xFF112233u);

    QWidget control;
    // This shape is created first and sits higher in the tree, yet "background" below is the one
    // recoloured: the name decides, not the position.
    auto* content = new TShape(&control);
    content->setObjectName("content");
    auto* inner = new QWidget(&control);
    auto* background = new TShape(inner); // style elements may sit deeper
    background->setObjectName("background");
    background->SetFillColor(0xFF010101);
    background->SetStrokeColor(0xFF020202);

    // The result is the previous colour, which lets a caller restore it later. The last argument
    // selects the fill when true and the stroke when false.
    EXPECT_EQ(HTrySetBGColor(&control, 0xFFAA0000, true), 0xFF010101u);
    EXPECT_EQ(background->FillColor(), 0xFFAA0000u);
    EXPECT_EQ(HTrySetBGColor(&control, 0xFF00AA00, false), 0xFF020202u);
    EXPECT_EQ(background->StrokeColor(), 0xFF00AA00u);
    EXPECT_EQ(content->FillColor(), TShape().FillColor());

    // A "background" that is no shape is passed over.
    QWidget other;
    (new QWidget(&other))->setObjectName("background");
    auto* border = new TShape(&other);
    border->setObjectName("border");
    EXPECT_EQ(HTrySetBGColor(&other, 0xFF0000AA, true), TShape().FillColor());
    EXPECT_EQ(border->FillColor(), 0xFF0000AAu);
}

// The result tells whether a style element was found. Without one the call returns false, but it
// may still have changed the widget's own style sheet.
TEST(ControlHelpers, TurnOffBorder) {
    QWidget shaped;
    auto* border = new TShape(&shaped);
    border->setObjectName("border");
    EXPECT_TRUE(HTryTurnOffBorder(&shaped));
    EXPECT_EQ(border->StrokeKind(), TShape::TBrushKind::None);

    // An element that is no shape still counts as found.
    QWidget unshaped;
    (new QWidget(&unshaped))->setObjectName("content");
    EXPECT_TRUE(HTryTurnOffBorder(&unshaped));
    EXPECT_TRUE(unshaped.styleSheet().isEmpty());

    QWidget declared;
    declared.setStyleSheet("color: red");
    // A sheet made of bare declarations gets the border declaration appended, even though the
    // result is false.
    EXPECT_FALSE(HTryTurnOffBorder(&declared));
    EXPECT_EQ(declared.styleSheet(), "color: red; border: none;");

    QWidget ruled;
    // A sheet with selector blocks is left as it is, since a bare declaration after a closing
    // brace would not be valid there.
    ruled.setStyleSheet("QLabel { color: red; }");
    EXPECT_FALSE(HTryTurnOffBorder(&ruled));
    EXPECT_EQ(ruled.styleSheet(), "QLabel { color: red; }");

    TBalloonHint balloon;
    EXPECT_FALSE(balloon.HTryTurnOffBorder());
    EXPECT_EQ(balloon.HTrySetBGColor(0xFF123456, true), 0xFF123456u);
}

// The alignment decides which dimensions may change: top and bottom kinds keep the width, left and
// right kinds keep the height, and Client and Fit keep both. Right kinds also hold the right edge
// still, so shrinking the width from 100 to 60 moves x from 10 to 10 + 100 - 60 = 50.
TEST(ControlHelpers, ApplyAutoSizeByAlignment) {
    struct Case {
        TAlignLayout Align;
        QRect Expected;
    };
    const QRect start(10, 20, 100, 50);
    const std::vector<Case> cases = {
        {TAlignLayout::None, {10, 20, 60, 30}},
        {TAlignLayout::Center, {10, 20, 60, 30}},
        {TAlignLayout::Top, {10, 20, 100, 30}},
        {TAlignLayout::MostBottom, {10, 20, 100, 30}},
        {TAlignLayout::Horizontal, {10, 20, 100, 30}},
        {TAlignLayout::Left, {10, 20, 60, 50}},
        {TAlignLayout::Vertical, {10, 20, 60, 50}},
        {TAlignLayout::FitLeft, {10, 20, 60, 50}},
        {TAlignLayout::Right, {50, 20, 60, 50}},
        {TAlignLayout::FitRight, {50, 20, 60, 50}},
        {TAlignLayout::Client, start},
        {TAlignLayout::Fit, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Align));
        QWidget parent;
        auto* control = new QWidget(&parent);
        control->setGeometry(start);
        HApplyAutoSize(control, c.Align, QSizeF(60, 30));
        EXPECT_EQ(control->geometry(), c.Expected);
    }

    // The balloon uses its own alignment.
    TBalloonHint balloon;
    balloon.setGeometry(start);
    balloon.SetAlign(TAlignLayout::MostRight);
    balloon.HApplyAutoSize(QSizeF(40, 10));
    // Here x becomes 10 + 100 - 40 = 70, and the height stays 50 because the requested 10 is
    // ignored for a right-hand alignment.
    EXPECT_EQ(balloon.geometry(), QRect(70, 20, 40, 50));
}

TEST(ControlHelpers, OpacityIsAnimatedOnlyWhenShown) {
    QWidget window;
    auto* child = new QWidget(&window);

    // Hidden: at once.
    SetOpacityAnimated(child, 0.25f);
    EXPECT_FLOAT_EQ(ControlOpacity(child), 0.25f);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    SetOpacityAnimated(child, 0.75f);
    // Read before the event loop runs again, so the animation cannot have advanced yet.
    EXPECT_FLOAT_EQ(ControlOpacity(child), 0.25f); // starts where it was
    // Waiting runs the event loop that drives the animation. Exact comparison works because 0.75
    // has an exact float value and the animation must end precisely on its target.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ControlOpacity(child) == 0.75f; }, 2000));

    // A new animation replaces a running one.
    SetOpacityAnimated(child, 0.0f);
    SetOpacityAnimated(child, 1.0f);
    // Counted straight after the second call, so the replaced animation must already be gone from
    // the child; one merely queued for deletion would still be found.
    EXPECT_EQ(child->findChildren<QObject*>("HOpacityAnimation").size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ControlOpacity(child) == 1.0f; }, 2000));

    // While loading: at once, even when shown. Windows use their window opacity.
    HSetComponentState(&window, TComponentStateBit::csLoading, true);
    SetOpacityAnimated(&window, 0.5f);
    // Qt keeps window opacity in steps of 1/255, about 0.004, so the value read back may differ
    // slightly from the one set.
    EXPECT_NEAR(window.windowOpacity(), 0.5, 0.01);
    HSetComponentState(&window, TComponentStateBit::csLoading, false);
    // The loading state is cleared first, which leaves disabled updates as the only reason for the
    // immediate change.
    window.setUpdatesEnabled(false);
    SetOpacityAnimated(&window, 0.8f);
    EXPECT_NEAR(window.windowOpacity(), 0.8, 0.01);
}

TEST(ControlHelpers, NamesAlongParentsAndOwners) {
    QWidget form;
    form.setObjectName("fmMain");
    auto* balloon = new TBalloonHint(&form);
    balloon->setObjectName("FBalloonHint");
    EXPECT_EQ(balloon->HGetFullNamePath(), "fmMain.FBalloonHint");
    // The balloon's parent is also its owner, so both ways of building the path give the same
    // text.
    EXPECT_EQ(balloon->HGetFullNameByParents(), "fmMain.FBalloonHint");
    EXPECT_FALSE(balloon->HIsLoadingState());
    HSetComponentState(balloon, TComponentStateBit::csLoading, true);
    // Setting one state bit must not make the others read as set, which the next two checks
    // confirm.
    EXPECT_TRUE(balloon->HIsLoadingState());
    EXPECT_FALSE(balloon->HIsDesigningState());
    EXPECT_FALSE(balloon->HIsDestroyingState());
}

// ---- Styled control, style book, default look -----------------------------------------------------------

TEST(StyledControl, ShowsTheStyleSheetRuleOfItsStyleLookup) {
    QWidget window;
    window.resize(100, 40);
    // In a Qt selector the namespace separator is written as two hyphens, and the bracketed part
    // matches the value of the widget's property.
    window.setStyleSheet("zk--TZkStyledControl[StyleLookup=\"icon_error\"] { background-color: #FF0000; }"
                         "zk--TZkStyledControl[StyleLookup=\"icon_ok\"] { background-color: #00FF00; }");
    auto* control = new TZkStyledControl(&window);
    control->setGeometry(10, 10, 16, 16);
    control->SetStyleLookup("icon_error");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(control->grab().toImage().pixel(8, 8), 0xFFFF0000u);
    // Qt does not re-evaluate property selectors when a property changes, so the setter has to
    // refresh the widget's style itself for the green rule to show.
    control->SetStyleLookup("icon_ok");
    EXPECT_EQ(control->grab().toImage().pixel(8, 8), 0xFF00FF00u);
}

TEST(StyleBook, ResourceStringsRoundTrip) {
    TZkStyleBook book;
    EXPECT_TRUE(book.ResourceStrings().isEmpty());
    book.SetStyle("QLabel { color: red; }\r\nQPushButton { color: blue; }\n");
    EXPECT_EQ(book.ResourceStrings(),
              (QStringList{"QLabel { color: red; }", "QPushButton { color: blue; }"}));

    TZkStyleBook copy;
    copy.SetResourceStrings(book.ResourceStrings());
    EXPECT_EQ(copy.Style(), "QLabel { color: red; }\nQPushButton { color: blue; }\n");
    // Old Mac line ends and empty lines count as well.
    copy.SetStyle("a\rb\r\n\nc");
    EXPECT_EQ(copy.ResourceStrings(), (QStringList{"a", "b", "", "c"}));
    copy.SetResourceStrings(book.ResourceStrings());
    EXPECT_FALSE(copy.LoadFromFile("/no/such/file.qss"));
    EXPECT_EQ(copy.Style(), "QLabel { color: red; }\nQPushButton { color: blue; }\n");
}

TEST(StyleBook, WindowStylesGiveSizesFontsAndColours) {
    TZkStyleBook book;
    ASSERT_TRUE(book.LoadFromFile(MainStyleBookPath()));
    QWidget window;
    UseWhiteBackground(window);
    window.resize(640, 300);
    book.ApplyTo(&window);

    auto* caption = new QLabel("Tessaly Setup Wizard", &window);
    SetStyleLookup(caption, "LabelWizardCaptionstyle");
    auto* progress = new QProgressBar(&window);
    progress->setGeometry(0, 40, 640, 8);
    progress->setTextVisible(false);
    progress->setRange(0, 100);
    progress->setValue(50);
    auto* tabs = new QTabWidget(&window);
    tabs->tabBar()->hide();
    tabs->addTab(new QWidget, "page");
    tabs->setGeometry(0, 60, 640, 200);
    SetStyleLookup(tabs, "TabControlTransparentstyle");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(caption->font().pixelSize(), 20);
    EXPECT_TRUE(caption->font().bold());
    EXPECT_EQ(caption->minimumSize(), QSize(241, 26));

    const QImage bar = progress->grab().toImage();
    // The bar is 640 wide at 50 of 100, so the indicator ends near x = 320. Column 100 lies inside
    // it, 600 beyond it, and 0 on the left border; row 4 is the middle of the 8 pixel height.
    EXPECT_EQ(bar.pixel(0, 4), 0xFFBCBCBCu);   // stroke
    EXPECT_EQ(bar.pixel(100, 4), 0xFF00B473u); // indicator
    EXPECT_EQ(bar.pixel(600, 4), 0xFFE6E6E6u); // track

    // The tab control lets the window's background through.
    const QImage page = window.grab().toImage();
    // The tab control starts at (0, 60), so this samples just inside its corner, and the next
    // check samples its centre at 320 across and 100 down.
    EXPECT_EQ(page.pixel(5, 65), 0xFFFFFFFFu);
    EXPECT_EQ(page.pixel(320, 160), 0xFFFFFFFFu);
}

// The cases sit on both sides of each boundary: build 22000 against 21999, and version 6.2 against
// 6.1. Version 7.0 shows that major and minor are compared as a pair, since its minor number alone
// would be too low. A system not named Windows gets an empty name whatever its numbers are.
TEST(DefaultLook, ChosenByWindowsVersion) {
    struct Case {
        platform::TOSVersion Version;
        QString Expected;
    };
    const std::vector<Case> cases = {
        {{10, 0, 22621, true, "Windows"}, "WIN11STYLE"}, {{10, 0, 22000, true, "Windows"}, "WIN11STYLE"},
        {{10, 0, 21999, true, "Windows"}, "WIN10STYLE"}, {{10, 0, 19045, true, "Windows"}, "WIN10STYLE"},
        {{6, 3, 9600, true, "Windows"}, "WIN8STYLE"},    {{6, 2, 9200, true, "Windows"}, "WIN8STYLE"},
        {{7, 0, 0, true, "Windows"}, "WIN8STYLE"},       {{6, 1, 7601, true, "Windows"}, "WIN7STYLE"},
        {{5, 1, 2600, false, "Windows"}, "WIN7STYLE"},   {{6, 1, 0, true, "Linux"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Version.Name + " " + std::to_string(c.Version.Major) + "." +
                     std::to_string(c.Version.Minor) + "." + std::to_string(c.Version.Build));
        EXPECT_EQ(DefaultStyleResourceName(c.Version), c.Expected);
    }
    // Elsewhere the desktop's own look stays.
    EXPECT_TRUE(QtStyleForResource("").isEmpty());
}
