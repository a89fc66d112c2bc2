// The formatted label: markup scan, formatting pass, links under the pointer, clicks, auto-size.
#include "zklib/fmx/labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "zklib/sysutils.h"

using namespace zk;
using TLink = TCustomFormatLabel::TLink;
using TTag = TCustomFormatLabel::TTag;
using TTagKind = TCustomFormatLabel::TTagKind;

namespace {

// An opaque ARGB value. ConstructionDefaults checks the same bits as a signed 32-bit number:
// 0xFF1083EE reads as -15694866. The tables can rely on it because their labels keep the link
// colour they were constructed with.
constexpr TAlphaColor DefaultLinkColor = 0xFF1083EE;
// Stands for the layout's own text colour in the tables.
constexpr TAlphaColor TextColor = 1;

// The shown text has 41 characters before the link and 17 in it, so the link runs from 41 up to
// but not including 58. The pointer and picture tests use these numbers too, so a change of
// wording must be carried into them.
const QString LicenseText =
    QStringLiteral("I agree with the terms and conditions of <a href=\"LICENSE\">License Agreement</a>");

// Gives one letter per style, in the fixed order b, i, u, s, so a font that is bold and italic
// reads "bi" however it was built. A font with no style gives an empty string, which the range
// table keeps apart from a null Styles.
QString StylesOf(const QFont& AFont) {
    QString result;
    if (AFont.bold())
        result += u'b';
    if (AFont.italic())
        result += u'i';
    if (AFont.underline())
        result += u'u';
    if (AFont.strikeOut())
        result += u's';
    return result;
}

// Captures the debugger output while it lives.
class DebugCapture {
public:
    DebugCapture() {
        // The hook holds a pointer to this object, so a capture must stay where it was constructed
        // and must take the hook away before Lines is destroyed.
        SetDebugOutputHook([this](const QString& ALine) { Lines.append(ALine); });
    }
    // Puts in an empty hook, not the one that was there before, so captures are meant to be used
    // one at a time and not nested.
    ~DebugCapture() { SetDebugOutputHook({}); }
    QStringList Lines;
};

// Counts formatting passes.
class CountingLabel : public TFormatLabel {
public:
    using TFormatLabel::TFormatLabel;
    // A pass run from the base constructor would not be counted, because the override can't be
    // reached at that point. Tests therefore read a starting value after setText and compare
    // against that.
    int Passes = 0;

protected:
    // Must forward to the base: without the real pass the layout would keep its old text and
    // attributes, and the tests that count passes also look at those.
    void UpdateFormat() override {
        ++Passes;
        TFormatLabel::UpdateFormat();
    }
};

} // namespace

// ---- The scanner ----------------------------------------------------------------------------------------

TEST(FormatLabelScan, ReadsOneTagAtATime) {
    // In rows where Found is false only Rest is compared; the columns after it are fillers.
    struct Case {
        QString Text;
        bool Found;
        QString Rest; // the working text afterwards
        // A self-closing tag such as <br/> counts as a start tag.
        bool IsStartTag;
        TTagKind Kind;
        // The name as written but in lower case: "EM" gives "em". Synonyms are kept apart here and
        // meet only in Kind, where "em" is Italic and "strong" is Bold.
        QString Name;
        // Where the tag stood in the text once it has been cut out, and before any line break put
        // in its place. For "ab<br/>c" it is 2, while the working text becomes "ab", CR LF, "c".
        int StartPos;
        // Attribute names are in lower case, values are kept as written, and the order is that of
        // the markup, since the lists are compared element by element.
        QList<TCustomFormatLabel::TAttribute> Attributes;
    };
    // The rows below also fix how strict the scanner is. Values need double quotes, a ">" inside
    // quotes doesn't end the tag, and an end tag may have blanks after its name but no attributes.
    // Anything else ends the scan instead of being skipped.
    const std::vector<Case> cases = {
        {"x<A Href=\"1\" title = \"a b\">y",
         true,
         "xy",
         true,
         TTagKind::Link,
         "a",
         1,
         {{"href", "1"}, {"title", "a b"}}},
        {"</EM >z", true, "z", false, TTagKind::Italic, "em", 0, {}},
        {"<strong>", true, "", true, TTagKind::Bold, "strong", 0, {}},
        {"<u>", true, "", true, TTagKind::Underline, "u", 0, {}},
        {"<font color=\"#fff\">", true, "", true, TTagKind::Font, "font", 0, {{"color", "#fff"}}},
        {"ab<br/>c", true, "ab\r\nc", true, TTagKind::Break, "br", 2, {}},
        {"ab<br />c", true, "ab\r\nc", true, TTagKind::Break, "br", 2, {}},
        {"a</p>", true, "a\r\n", false, TTagKind::Paragraph, "p", 1, {}},
        {"<span id=\"\">", true, "", true, TTagKind::Unknown, "span", 0, {{"id", ""}}},
        {"<a =\"v\">", true, "", true, TTagKind::Link, "a", 0, {{"", "v"}}},
        {"<a href=\"x > y\">", true, "", true, TTagKind::Link, "a", 0, {{"href", "x > y"}}},
        // The scan ends: nothing changes.
        {"no tags", false, "no tags", true, TTagKind::Unknown, "", 0, {}},
        {"a < b", false, "a < b", true, TTagKind::Unknown, "", 0, {}},
        {"</ b>", false, "</ b>", true, TTagKind::Unknown, "", 0, {}},
        {"<1>", false, "<1>", true, TTagKind::Unknown, "", 0, {}},
        {"<a href='x'>", false, "<a href='x'>", true, TTagKind::Unknown, "", 0, {}},
        {"<a href>", false, "<a href>", true, TTagKind::Unknown, "", 0, {}},
        {"<a href=x>", false, "<a href=x>", true, TTagKind::Unknown, "", 0, {}},
        {"<a href=\"x>", false, "<a href=\"x>", true, TTagKind::Unknown, "", 0, {}},
        {"<b", false, "<b", true, TTagKind::Unknown, "", 0, {}},
        {"</b x=\"1\">", false, "</b x=\"1\">", true, TTagKind::Unknown, "", 0, {}},
        {"<br/ >", false, "<br/ >", true, TTagKind::Unknown, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // The scanner edits the string it is given, cutting out the tag it found, so each row
        // works on a copy.
        QString text = c.Text;
        TTag tag;
        // Stops the whole test on a mismatch, because the tag's fields mean nothing when the
        // result is not the expected one.
        ASSERT_EQ(TCustomFormatLabel::GetNextTag(text, tag), c.Found);
        // Checked for failed scans as well: there Rest equals Text, so a scanner that cuts first
        // and gives up later would be noticed.
        EXPECT_EQ(text, c.Rest);
        if (!c.Found)
            continue;
        EXPECT_EQ(tag.IsStartTag, c.IsStartTag);
        EXPECT_EQ(tag.Kind, c.Kind);
        EXPECT_EQ(tag.Name, c.Name);
        EXPECT_EQ(tag.StartPos, c.StartPos);
        EXPECT_EQ(tag.Attributes, c.Attributes);
    }
}

// ---- The formatting pass --------------------------------------------------------------------------------

TEST(FormatLabelFormat, MarkupGivesTextLinksRangesAndDiagnostics) {
    // Ranges hold a position and a length, whereas links hold a start and an exclusive end. The
    // same licence link is therefore {41, 17} here and {41, 58} in Links. Both count in the shown
    // text, not in the markup.
    struct Range {
        int Pos;
        int Length;
        const char* Styles; // null: an empty attribute (no font, colour 0)
        TAlphaColor Color;
    };
    struct Case {
        QString Markup;
        QString Shown;
        std::vector<TLink> Links;
        std::vector<Range> Ranges; // in the order they were added to the layout
        QStringList Diagnostics;
    };
    // Ranges come in the reverse order of the end tags: the element closed last is added first. In
    // "<b>x<i>y</i>z</b>" the outer {0, 3} therefore precedes the inner {1, 1}, and the inner font
    // carries both styles, "bi". Colours come out opaque (#80123456 becomes 0xFF123456), plain
    // numbers are read as decimal (255 becomes 0xFF0000FF), and values that are no number or
    // exceed 32 bits leave the attribute empty. A paragraph's range starts before its own line
    // break, hence {1, 3} for "a<p>b</p>c".
    const std::vector<Case> cases = {
        {"<a href=\"news\">Click here to see what's new</a>",
         "Click here to see what's new",
         {{0, 28, "news"}},
         {{0, 28, "u", DefaultLinkColor}},
         {}},
        {LicenseText,
         "I agree with the terms and conditions of License Agreement",
         {{41, 58, "LICENSE"}},
         {{41, 17, "u", DefaultLinkColor}},
         {}},
        {"<B>bold</b> text", "bold text", {}, {{0, 4, "b", TextColor}}, {}},
        {"<strong>a</strong><em>b</em><u>c</u>",
         "abc",
         {},
         {{2, 1, "u", TextColor}, {1, 1, "i", TextColor}, {0, 1, "b", TextColor}},
         {}},
        {"<b>x<i>y</i>z</b>", "xyz", {}, {{0, 3, "b", TextColor}, {1, 1, "bi", TextColor}}, {}},
        {"one<br>two", "one\r\ntwo", {}, {}, {}},
        {"one<br/>two", "one\r\ntwo", {}, {}, {}},
        {"one<br />two", "one\r\ntwo", {}, {}, {}},
        {"a<p>b</p>c", "a\r\nb\r\nc", {}, {{1, 3, nullptr, 0}}, {}},
        {"<font color=\"#FF0000\">red</font>", "red", {}, {{0, 3, "", 0xFFFF0000}}, {}},
        {"<font COLOR=\"#80123456\">x</font>", "x", {}, {{0, 1, "", 0xFF123456}}, {}},
        {"<font color=\"255\">x</font>", "x", {}, {{0, 1, "", 0xFF0000FF}}, {}},
        {"<font color=\"red\">x</font>", "x", {}, {{0, 1, nullptr, 0}}, {}},
        {"<font color=\"#1FFFFFFFF\">x</font>", "x", {}, {{0, 1, nullptr, 0}}, {}},
        {"<span>x</span>", "x", {}, {{0, 1, nullptr, 0}}, {}},
        {"<A HREF=\"X\">y</A>", "y", {{0, 1, "X"}}, {{0, 1, "u", DefaultLinkColor}}, {}},
        {"<a href=\"1\" href=\"2\">x</a>", "x", {{0, 1, "1"}}, {{0, 1, "u", DefaultLinkColor}}, {}},
        // Links come in the order of their end tags.
        {"<a href=\"1\">x<a href=\"2\">y</a></a>",
         "xy",
         {{1, 2, "2"}, {0, 2, "1"}},
         {{0, 2, "u", DefaultLinkColor}, {1, 1, "u", DefaultLinkColor}},
         {}},
        {"<a  href = \"t\" >x</a >", "x", {{0, 1, "t"}}, {{0, 1, "u", DefaultLinkColor}}, {}},
        // A link without href is no link.
        {"<a>no href</a>", "no href", {}, {{0, 7, nullptr, 0}}, {}},
        // Positions count UTF-16 code units.
        {QString::fromUtf8("\xF0\x9F\x98\x80<b>x</b>"),
         QString::fromUtf8("\xF0\x9F\x98\x80x"),
         {},
         {{2, 1, "b", TextColor}},
         {}},
        // The scan ends early: the rest stays as it is; earlier tags keep their effect.
        {"a < b <b>c</b>", "a < b <b>c</b>", {}, {}, {}},
        {"<b>x</b> < y <i>z</i>", "x < y <i>z</i>", {}, {{0, 1, "b", TextColor}}, {}},
        {"<a href='x'>y</a> <b>z</b>", "<a href='x'>y</a> <b>z</b>", {}, {}, {}},
        {"<a href=\"x>y</a>", "<a href=\"x>y</a>", {}, {}, {}},
        {"a<b", "a<b", {}, {}, {}},
        // Diagnostics.
        {"<b>never closed", "never closed", {}, {}, {"HTML start tag without end tag"}},
        {"<b><i>two open", "two open", {}, {}, {"HTML start tag without end tag"}},
        {"<b>x</b class=\"y\">", "x</b class=\"y\">", {}, {}, {"HTML start tag without end tag"}},
        {"<b>a<p>b", "a\r\nb", {}, {}, {}},
        {"<b>x</i>", "x", {}, {{0, 1, "b", TextColor}}, {"HTML end tag \"i\" doesn't match start tag \"b\""}},
        {"x</b>y", "xy", {}, {}, {"HTML end tag without start tag \"b\""}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Markup.toStdString());
        // Has to exist before setText, since the messages are written during the formatting pass
        // that setText starts.
        DebugCapture debug;
        TFormatLabel label;
        label.setText(c.Markup);
        const TTextLayout* layout = label.Layout();

        // The label keeps the markup it was given; only the layout holds the text without tags.
        EXPECT_EQ(label.text(), c.Markup);
        EXPECT_EQ(layout->Text(), c.Shown);
        EXPECT_EQ(std::vector<TLink>(label.Links().begin(), label.Links().end()), c.Links);
        // Compared for each row, so markup without an expected message must also stay silent.
        // Several open tags give a single message, as "<b><i>two open" shows.
        EXPECT_EQ(debug.Lines, c.Diagnostics);

        const QList<TTextAttributedRange>& ranges = layout->Attributes();
        // Must stop the test on a mismatch, as the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(ranges.size(), static_cast<qsizetype>(c.Ranges.size()));
        for (size_t i = 0; i < c.Ranges.size(); ++i) {
            SCOPED_TRACE(i);
            const Range& expected = c.Ranges[i];
            const TTextAttributedRange& actual = ranges[static_cast<qsizetype>(i)];
            EXPECT_EQ(actual.Range.Pos, expected.Pos);
            EXPECT_EQ(actual.Range.Length, expected.Length);
            // An unknown tag, a link without href or an unreadable colour still leaves a range
            // behind, but one without font or colour, so there is nothing more to compare.
            if (!expected.Styles) {
                EXPECT_TRUE(actual.Attribute.IsEmpty());
                continue;
            }
            ASSERT_NE(actual.Attribute.Font, nullptr);
            EXPECT_EQ(StylesOf(*actual.Attribute.Font), QString::fromLatin1(expected.Styles));
            // Tags change style and colour only; the family must still be that of the layout's
            // font.
            EXPECT_EQ(actual.Attribute.Font->family(), layout->Font().family());
            // TextColor is replaced here by the colour the layout has at run time, so the table
            // doesn't depend on the palette in use.
            EXPECT_EQ(actual.Attribute.Color, expected.Color == TextColor ? layout->Color() : expected.Color);
        }
    }
}

TEST(FormatLabelFormat, LinkColorAndStyleRunAPassOnlyWhenChanged) {
    CountingLabel label;
    label.setText(QStringLiteral("see <a href=\"x\">this</a>"));
    const int passes = label.Passes;

    // Both calls pass the values the label already has from construction, so neither may start a
    // pass.
    label.SetLinkColor(DefaultLinkColor);
    label.SetLinkStyle(TFontStyle::Underline);
    EXPECT_EQ(label.Passes, passes);

    label.SetLinkColor(0xFF00FF00);
    EXPECT_EQ(label.Passes, passes + 1);
    // The link is the only tag in the markup, so its range is at index 0 throughout this test.
    EXPECT_EQ(label.Layout()->Attributes().at(0).Attribute.Color, 0xFF00FF00u);

    // Colour 0 means the text's own colour.
    label.SetLinkColor(0);
    EXPECT_EQ(label.Layout()->Attributes().at(0).Attribute.Color, label.Layout()->Color());

    label.SetLinkStyle(TFontStyle::Bold | TFontStyle::Italic);
    // Three passes since the baseline: the green colour, colour 0, and the new style.
    EXPECT_EQ(label.Passes, passes + 3);
    EXPECT_EQ(StylesOf(*label.Layout()->Attributes().at(0).Attribute.Font), "bi");

    // No link style: the link keeps the layout font's style.
    label.SetLinkStyle({});
    // An empty string from StylesOf still means that a font is present: the range keeps its font
    // and merely adds no style to it.
    EXPECT_EQ(StylesOf(*label.Layout()->Attributes().at(0).Attribute.Font), "");
    ASSERT_EQ(label.Links().size(), 1);
    // Restyling must not move the link: "see " takes 4 characters and "this" another 4, which
    // gives 4 to 8.
    EXPECT_EQ(label.Links().at(0), (TLink{4, 8, "x"}));
}

TEST(FormatLabelFormat, FontsLiveForOnePassAndRangesAreDrawnAsFormats) {
    TFormatLabel label;
    label.setText(QStringLiteral("<b>a</b><i>b</i><font color=\"red\">c</font><p>d</p>"));
    // Only <b> and <i> need a font here. "red" is not a readable colour and <p> sets no style, so
    // neither adds one.
    EXPECT_EQ(label.FontCount(), 2);
    label.setText(QStringLiteral("plain"));
    // A new text must drop the fonts of the pass before it; otherwise the count would grow with
    // each setText.
    EXPECT_EQ(label.FontCount(), 0);
    EXPECT_TRUE(label.Layout()->Attributes().isEmpty());

    // Ranges are handed to QTextLayout in the order added; empty ones are left out.
    label.setText(QStringLiteral("<b>x<span>y</span><font color=\"#00FF00\">z</font></b>"));
    const QList<QTextLayout::FormatRange> formats = label.Layout()->FormatRanges();
    // Three elements but two formats, because <span> gives an empty range. <b> was closed last and
    // comes first, covering 0 to 3; the green "z" follows at 2.
    ASSERT_EQ(formats.size(), 2);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].length, 3);
    EXPECT_TRUE(formats[0].format.font().bold());
    EXPECT_EQ(formats[1].start, 2);
    EXPECT_EQ(formats[1].format.foreground().color().rgba(), 0xFF00FF00u);

    label.setText(QStringLiteral("one<br>two<p>three"));
    // Both <br> and an opening <p> break the line, the latter even without an end tag, so the text
    // has three lines.
    EXPECT_EQ(label.Layout()->LineCount(), 3);
}

TEST(FormatLabelFormat, ConstructionDefaults) {
    TFormatLabel label;
    EXPECT_EQ(label.LinkColor(), DefaultLinkColor);
    EXPECT_EQ(static_cast<int32_t>(label.LinkColor()), -15694866);
    EXPECT_EQ(label.LinkStyle(), TFontStyles(TFontStyle::Underline));
    EXPECT_FALSE(label.HitTest());
    EXPECT_FALSE(label.AutoSize());
    EXPECT_EQ(label.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_TRUE(label.SelectedLink().isEmpty());

    TInfoHint hint;
    // Unlike the plain label, which centres its text vertically, the hint starts at the top.
    // InfoHintFindsLinksOnItsLines depends on this when it looks for the second line.
    EXPECT_EQ(hint.alignment(), Qt::AlignLeft | Qt::AlignTop);

    // A handler switches pointer events on, clearing it switches them off.
    label.SetOnLinkClick([](TCustomFormatLabel*, const QString&) {});
    // HitTest and the widget attribute are opposites: a label that takes pointer events must not
    // be transparent to the mouse. Both have to change together when the handler is set or
    // cleared.
    EXPECT_TRUE(label.HitTest());
    EXPECT_FALSE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
    label.SetOnLinkClick(nullptr);
    EXPECT_FALSE(label.HitTest());
    EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// ---- Pointer and clicks ---------------------------------------------------------------------------------

class FormatLabelPointer : public ::testing::Test {
protected:
    // The label is wide enough to keep the text on one line, which PointAt requires, and to leave
    // empty space to its right for the test past the end of the text. The window must be exposed
    // before the tests send pointer events.
    void SetUp() override {
        Host.resize(520, 60);
        Label = new TFormatLabel(&Host);
        Label->setGeometry(10, 10, 500, 30);
        Label->setText(LicenseText);
        Host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Host));
    }

    // The middle of the characters in ARange, in the label's coordinates.
    QPoint PointAt(int APos, int ALength) const {
        // The layout answers with rectangles, and one is expected here because the range is on a
        // single line. If the list is empty, value(0) below gives an empty rectangle, so the test
        // fails without reading past the end.
        const QList<QRectF> region = Label->Layout()->RegionForRange({APos, ALength});
        EXPECT_EQ(region.size(), 1);
        // The region is in layout coordinates; the horizontal text offset turns it into label
        // coordinates, while the vertical position is used as it comes.
        return (region.value(0).center() + QPointF(Label->TextOffsetX(), 0)).toPoint();
    }
    QPoint LinkPoint() const { return PointAt(41, 17); }
    // Characters 2 to 6 are the word "agree", well before the link.
    QPoint PlainPoint() const { return PointAt(2, 5); }

    // Call it before moving or clicking: without a link handler the label doesn't look for links
    // at all. The two lists tell a link click from an ordinary click, and the second also shows
    // what SelectedLink held at the moment of the signal.
    void Watch() {
        Label->SetOnLinkClick([this](TCustomFormatLabel* ASender, const QString& AHRef) {
            EXPECT_EQ(ASender, Label);
            LinkClicks.append(AHRef);
        });
        QObject::connect(Label, &TCustomFormatLabel::clicked,
                         [this] { Clicks.append(Label->SelectedLink()); });
    }

    QWidget Host;
    // Belongs to Host, which deletes it at the end of each test.
    TFormatLabel* Label = nullptr;
    QStringList LinkClicks;
    QStringList Clicks; // SelectedLink as each click handler saw it
};

TEST_F(FormatLabelPointer, HandOverLinkDefaultElsewhere) {
    Watch();
    QTest::mouseMove(Label, LinkPoint());
    EXPECT_EQ(Label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Label->SelectedLink(), "LICENSE");

    QTest::mouseMove(Label, PlainPoint());
    // The label must give up its own cursor, not set an arrow: with the attribute cleared it takes
    // the parent's cursor again. The shape alone couldn't tell the two apart.
    EXPECT_FALSE(Label->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(Label->cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(Label->SelectedLink().isEmpty());

    // Past the end of the text.
    QTest::mouseMove(Label, LinkPoint());
    // The pointer was put back on the link first, so this checks that leaving the text clears a
    // selected link and not merely that none was set.
    QTest::mouseMove(Label, QPoint(Label->width() - 2, LinkPoint().y()));
    EXPECT_TRUE(Label->SelectedLink().isEmpty());
    EXPECT_EQ(Label->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FormatLabelPointer, WithoutHandlerNoLinkIsFound) {
    EXPECT_TRUE(Label->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Even with pointer events switched on by hand.
    Label->SetHitTest(true);
    QTest::mouseMove(Label, LinkPoint());
    EXPECT_TRUE(Label->SelectedLink().isEmpty());
    EXPECT_EQ(Label->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FormatLabelPointer, LeftReleaseOverLinkRaisesLinkClick) {
    Watch();
    QTest::mouseClick(Label, Qt::LeftButton, {}, LinkPoint());
    EXPECT_EQ(LinkClicks, QStringList{"LICENSE"});
    // The ordinary click handler can tell that the click hit a link.
    EXPECT_EQ(Clicks, QStringList{"LICENSE"});

    // Only the left button counts: the right one raises neither the link handler nor the ordinary
    // click, so both lists stay at one entry.
    QTest::mouseClick(Label, Qt::RightButton, {}, LinkPoint());
    EXPECT_EQ(LinkClicks.size(), 1);
    EXPECT_EQ(Clicks.size(), 1);

    QTest::mouseClick(Label, Qt::LeftButton, {}, PlainPoint());
    EXPECT_EQ(LinkClicks.size(), 1);
    // A click on plain text is still an ordinary click, and its handler sees an empty
    // SelectedLink, not the link from the click before.
    EXPECT_EQ(Clicks, (QStringList{"LICENSE", ""}));

    // Pressed on the link, released elsewhere: no click, no link.
    QTest::mousePress(Label, Qt::LeftButton, {}, LinkPoint());
    QTest::mouseRelease(Label, Qt::LeftButton, {}, PlainPoint());
    EXPECT_EQ(LinkClicks.size(), 1);
}

TEST_F(FormatLabelPointer, InfoHintFindsLinksOnItsLines) {
    auto* hint = new TInfoHint(&Host);
    hint->setGeometry(10, 0, 300, 60);
    hint->setText(QStringLiteral("first line<br><a href=\"second\">second</a> line"));
    hint->show();
    QStringList clicks;
    hint->SetOnLinkClick([&](TCustomFormatLabel*, const QString& AHRef) { clicks.append(AHRef); });

    // "first line" has 10 characters and <br> becomes two, CR and LF, so "second" starts at 12.
    const QRectF link = hint->Layout()->RegionForRange({12, 6}).value(0);
    EXPECT_GT(link.top(), 0); // second line, text at the top
    QTest::mouseClick(hint, Qt::LeftButton, {}, (link.center() + QPointF(hint->TextOffsetX(), 0)).toPoint());
    EXPECT_EQ(clicks, QStringList{"second"});
}

// ---- Size -----------------------------------------------------------------------------------------------

TEST(FormatLabelSize, AutoSizeFitsTheShownText) {
    TFormatLabel label;
    label.resize(400, 100);
    label.setText(QStringLiteral("<b>short</b>"));
    // With auto-size off, setting a text leaves the given size alone.
    EXPECT_EQ(label.size(), QSize(400, 100));

    label.SetAutoSize(true);
    const QSizeF text = label.Layout()->MeasureText();
    // Rounded up, because a size cut to whole pixels could clip the last part of the text.
    EXPECT_EQ(label.width(), static_cast<int>(std::ceil(text.width())));
    EXPECT_EQ(label.height(), static_cast<int>(std::ceil(text.height())));
    const int oneLine = label.height();

    label.setText(QStringLiteral("<b>a much longer text</b><br>on two lines"));
    // Here "text" still holds the measurement of the short text, so the comparison shows that the
    // label grew.
    EXPECT_GT(label.width(), static_cast<int>(std::ceil(text.width())));
    EXPECT_GT(label.height(), oneLine);

    // With word wrap only the height follows the text.
    label.resize(60, 10);
    // At 60 pixels the longer text needs more than two lines. The width must stay at 60, or
    // wrapping would have no limit to wrap at.
    label.setWordWrap(true);
    EXPECT_EQ(label.width(), 60);
    EXPECT_GT(label.height(), 2 * oneLine);

    label.SetAutoSize(false);
    label.setText(QStringLiteral("x"));
    // The much shorter text would shrink the label if auto-size were still on.
    EXPECT_EQ(label.width(), 60);
}

// ---- Picture --------------------------------------------------------------------------------------------

namespace {

// Adds up the differences of the three colour channels and ignores alpha, so the result runs from
// 0 to 765. The link colour is 239 + 124 + 17 = 380 away from white and 385 from black, far beyond
// the limit of 60 used below, so neither background nor plain text passes for link blue.
int ColorDistance(QRgb A, QRgb B) {
    return std::abs(qRed(A) - qRed(B)) + std::abs(qGreen(A) - qGreen(B)) + std::abs(qBlue(A) - qBlue(B));
}

// Writes AImage to $TESSALY_SCREENSHOT_DIR/AName when that variable is set.
void SaveScreenshot(const QImage& AImage, const QString& AName) {
    const QString folder = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        EXPECT_TRUE(AImage.save(QDir(folder).filePath(AName)));
    }
}

} // namespace

TEST(FormatLabelPicture, DrawsColoursAndUnderline) {
    QWidget host;
    host.setAutoFillBackground(true);
    // Fixed black on white, so that the pixel counts don't depend on the colours of the desktop
    // theme.
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    host.setPalette(palette);
    host.resize(560, 170);
    auto* layout = new QVBoxLayout(&host);
    const QStringList texts = {
        LicenseText,
        QStringLiteral("<a href=\"news\">Click here to see what's new</a>"),
        QStringLiteral("<b>bold</b>, <i>italic</i>, <b>bold <i>and italic</i></b>, <u>underline</u>, "
                       "<font color=\"#FF0000\">red</font>"),
        QStringLiteral("line one<br/>line two"),
    };
    QList<TFormatLabel*> labels;
    for (const QString& text : texts) {
        auto* label = new TFormatLabel(&host);
        label->setText(text);
        layout->addWidget(label);
        labels.append(label);
    }
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const QImage image = host.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    SaveScreenshot(image, QStringLiteral("format_label.png"));

    const auto regionInHost = [&](TFormatLabel* ALabel, int APos, int ALength) {
        // Moves the layout's rectangle by the label's position and text offset, rounds it outwards
        // to whole pixels and cuts it to the image, so that pixel() is not asked for points
        // outside. Widget coordinates serve as image pixels here, which holds at a device pixel
        // ratio of 1.
        const QRectF r = ALabel->Layout()->RegionForRange({APos, ALength}).value(0);
        return r.translated(ALabel->pos() + QPointF(ALabel->TextOffsetX(), 0)).toAlignedRect() & image.rect();
    };
    // A negative ARow counts over the whole rectangle, any other value in that row only. Pixels
    // blended by antialiasing may fall outside the limit, so the checks ask for minimum counts,
    // not exact ones.
    const auto countNear = [&](const QRect& ARect, QRgb AColor, int ARow = -1) {
        int count = 0;
        for (int y = ARect.top(); y <= ARect.bottom(); ++y)
            for (int x = ARect.left(); x <= ARect.right(); ++x)
                if ((ARow < 0 || y == ARow) && ColorDistance(image.pixel(x, y), AColor) < 60)
                    ++count;
        return count;
    };

    // The link: blue text with a blue underline across its whole width.
    const QRect link = regionInHost(labels[0], 41, 17);
    int underlineRow = -1;
    // Keeps the lowest row that is at least nine tenths blue, for example 90 of 100 pixels.
    // Letters have gaps and don't fill a row like that. If no row qualifies, -1 remains and the
    // check below fails.
    for (int y = link.top(); y <= link.bottom(); ++y)
        if (countNear(link, DefaultLinkColor, y) >= link.width() * 9 / 10)
            underlineRow = y;
    EXPECT_GE(underlineRow, link.top() + link.height() / 2) << "no underline under the link";
    // An underline one pixel thick gives at most one width of blue pixels, so asking for more than
    // two shows that the letters are blue too.
    EXPECT_GT(countNear(link, DefaultLinkColor), link.width() * 2);
    // The plain text before it is not blue, and has no underline.
    const QRect plain = regionInHost(labels[0], 0, 40);
    EXPECT_EQ(countNear(plain, DefaultLinkColor), 0);
    EXPECT_GT(countNear(plain, 0xFF000000), 20);

    // In the shown text "bold, italic, bold and italic, underline, red" the last word starts at
    // 42.
    const QRect red = regionInHost(labels[2], 42, 3);
    EXPECT_GT(countNear(red, 0xFFFF0000), 5);
    EXPECT_EQ(countNear(regionInHost(labels[2], 0, 4), 0xFFFF0000), 0);
}

// ---- Keyboard and accessibility clients ----

namespace {

// A window with a box before and after the label, so that Tab has somewhere to come from and go to.
struct TLinkRow {
    // Must be declared first: the widgets below take its address as their parent when they are
    // constructed. It owns and deletes them, and the order in which they are created is also the
    // Tab order.
    QWidget Window;
    QCheckBox* Before = new QCheckBox(QStringLiteral("before"), &Window);
    TFormatLabel* Label = new TFormatLabel(&Window);
    QCheckBox* After = new QCheckBox(QStringLiteral("after"), &Window);
    QStringList Clicked;

    explicit TLinkRow(const QString& AText, bool AHandler = true) {
        auto* layout = new QVBoxLayout(&Window);
        // The casts give the list one element type; without them the compiler couldn't deduce it
        // from two different pointer types.
        for (QWidget* widget : {static_cast<QWidget*>(Before), static_cast<QWidget*>(Label),
                                static_cast<QWidget*>(After)})
            layout->addWidget(widget);
        Label->setText(AText);
        if (AHandler)
            Label->SetOnLinkClick([this](TCustomFormatLabel*, const QString& AHRef) { Clicked << AHRef; });
        Window.show();
        // Being visible is not enough here: keyboard focus is given only in the active window, and
        // Focused() would otherwise return null.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&Window));
        Before->setFocus();
    }
    // Keys go to whichever widget has the focus at that moment, as they would from a real
    // keyboard, so it is asked again for each key.
    QWidget* Focused() const { return QApplication::focusWidget(); }
};

const QString TwoLinks =
    QStringLiteral("Read the <a href=\"LICENSE\">License Agreement</a> and <a href=\"POLICY\">(Privacy Policy)</a>.");

} // namespace

TEST(FormatLabelKeyboard, EachLinkIsATabStopThatEnterAndSpaceOpen) {
    TLinkRow row(TwoLinks);
    // Tab: into the first link, on to the second, then out of the label.
    QTest::keyClick(row.Focused(), Qt::Key_Tab);
    EXPECT_EQ(row.Focused(), row.Label);
    // Index into the links in text order, counted from 0.
    EXPECT_EQ(row.Label->FocusedLink(), 0);
    QTest::keyClick(row.Focused(), Qt::Key_Return);
    QTest::keyClick(row.Focused(), Qt::Key_Tab);
    EXPECT_EQ(row.Label->FocusedLink(), 1);
    QTest::keyClick(row.Focused(), Qt::Key_Space);
    QTest::keyClick(row.Focused(), Qt::Key_Enter);
    // Return opened the first link; Space and Enter both opened the second. Opening a link leaves
    // the focus on it, otherwise Enter would not have hit the same link again.
    EXPECT_EQ(row.Clicked, (QStringList{"LICENSE", "POLICY", "POLICY"}));
    QTest::keyClick(row.Focused(), Qt::Key_Tab);
    EXPECT_EQ(row.Focused(), row.After);
    // Back: into the last link, then the first, then out.
    QTest::keyClick(row.Focused(), Qt::Key_Backtab);
    // The direction decides where the focus enters: coming backwards from the box after the label,
    // it lands on the last link.
    EXPECT_EQ(row.Label->FocusedLink(), 1);
    QTest::keyClick(row.Focused(), Qt::Key_Backtab);
    EXPECT_EQ(row.Label->FocusedLink(), 0);
    QTest::keyClick(row.Focused(), Qt::Key_Backtab);
    EXPECT_EQ(row.Focused(), row.Before);
    // Tab into it again starts at its first link.
    QTest::keyClick(row.Focused(), Qt::Key_Tab);
    // The label was left backwards from its first link; coming in forwards must choose link 0
    // again and not step on to link 1.
    EXPECT_EQ(row.Label->FocusedLink(), 0);
}

TEST(FormatLabelKeyboard, TheFocusedLinkIsFramed) {
    TLinkRow row(TwoLinks);
    // Taken while the box before the label has the focus, so it shows the label without a frame.
    const QImage unfocused = row.Label->grab().toImage();
    QTest::keyClick(row.Focused(), Qt::Key_Tab);
    const QImage first = row.Label->grab().toImage();
    QTest::keyClick(row.Focused(), Qt::Key_Tab);
    const QImage second = row.Label->grab().toImage();
    // The frame stands around the focused link only: the pictures differ there and nowhere else.
    const auto differsIn = [](const QImage& A, const QImage& B, const QRect& ARect) {
        bool inside = false;
        bool outside = false;
        for (int y = 0; y < A.height(); ++y)
            for (int x = 0; x < A.width(); ++x)
                if (A.pixel(x, y) != B.pixel(x, y))
                    (ARect.adjusted(-2, -2, 2, 2).contains(x, y) ? inside : outside) = true;
        return inside && !outside;
    };
    const qreal ratio = unfocused.devicePixelRatio();
    // The pictures are in device pixels, LinkRect in widget coordinates. At a ratio of 2, a 40 by
    // 12 rectangle at (10, 5) becomes 80 by 24 at (20, 10).
    const auto scaled = [ratio](const QRect& ARect) {
        return QRect((QRectF(ARect).topLeft() * ratio).toPoint(), (QSizeF(ARect.size()) * ratio).toSize());
    };
    EXPECT_TRUE(differsIn(unfocused, first, scaled(row.Label->LinkRect(0))));
    // Compared with the unfocused picture, not with the first one: a frame left behind on link 0
    // would lie outside this rectangle and fail the check.
    EXPECT_TRUE(differsIn(unfocused, second, scaled(row.Label->LinkRect(1))));
}

TEST(FormatLabelKeyboard, WithoutAHandlerTheLabelTakesNoFocusAndHasNoLinks) {
    TLinkRow row(TwoLinks, false);
    QTest::keyClick(row.Focused(), Qt::Key_Tab);
    // Tab passes straight from the first box to the last, although the text contains two links.
    EXPECT_EQ(row.Focused(), row.After);
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(row.Label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->childCount(), 0);
}

TEST(FormatLabelAccessibility, TheLinksAreNamedChildrenWithAPressAction) {
    TLinkRow row(TwoLinks);
    row.Label->setAccessibleName(QStringLiteral("Read the License Agreement and (Privacy Policy)."));
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(row.Label);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->role(), QAccessible::StaticText);
    EXPECT_EQ(label->text(QAccessible::Name), "Read the License Agreement and (Privacy Policy).");
    ASSERT_EQ(label->childCount(), 2);
    // The second link's name lacks the parentheses that are part of its shown text, so names are
    // not a plain copy of the words between the tags.
    const struct {
        QString Name;
        QString Target;
    } links[] = {{"License Agreement", "LICENSE"}, {"Privacy Policy", "POLICY"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* link = label->child(i);
        ASSERT_NE(link, nullptr);
        // Asking twice must give the same pointer; the comparisons with childAt, indexOfChild and
        // focusChild also rely on that identity.
        EXPECT_EQ(link, label->child(i)) << "one interface per link";
        EXPECT_EQ(label->indexOfChild(link), i);
        EXPECT_EQ(link->parent(), label);
        EXPECT_EQ(link->role(), QAccessible::Link);
        EXPECT_EQ(link->text(QAccessible::Name), links[i].Name);
        EXPECT_TRUE(link->state().focusable);
        // In the second round the label already has the focus, on its first link, so this also
        // checks that the state belongs to the single link and not to the label.
        EXPECT_FALSE(link->state().focused);
        // Where the link's words stand on the screen.
        const QRect onScreen = link->rect();
        EXPECT_FALSE(onScreen.isEmpty());
        // Both rect() and childAt() work in screen coordinates, so the centre of the link must
        // lead back to the same child.
        EXPECT_EQ(label->childAt(onScreen.center().x(), onScreen.center().y()), link);
        QAccessibleHyperlinkInterface* hyperlink = link->hyperlinkInterface();
        ASSERT_NE(hyperlink, nullptr);
        EXPECT_EQ(hyperlink->anchorTarget(), links[i].Target);
        QAccessibleActionInterface* actions = link->actionInterface();
        ASSERT_NE(actions, nullptr);
        ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Pressing comes before focusing, which shows that a link can be opened without having the
        // focus.
        actions->doAction(QAccessibleActionInterface::pressAction());
        actions->doAction(QAccessibleActionInterface::setFocusAction());
        EXPECT_EQ(row.Focused(), row.Label);
        EXPECT_TRUE(link->state().focused);
        EXPECT_EQ(label->focusChild(), link);
    }
    // One entry per link: the press action reached the handler, and moving the focus didn't count
    // as a click.
    EXPECT_EQ(row.Clicked, (QStringList{"LICENSE", "POLICY"}));

    // A new text with fewer links: the second child is gone, and its old interface says it is invalid.
    QAccessibleInterface* second = label->child(1);
    row.Label->setText(QStringLiteral("Only <a href=\"LICENSE\">one link</a>"));
    EXPECT_EQ(label->childCount(), 1);
    EXPECT_FALSE(second->isValid());
    // The first child must now give the new link's words, not a name remembered from the old text.
    EXPECT_EQ(label->child(0)->text(QAccessible::Name), "one link");
}
