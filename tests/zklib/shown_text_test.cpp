// Text from outside as widgets show it: no base carries more than 30 combining marks (counted by code
// point, also outside the Basic Multilingual Plane), and text of real scripts is shown as written.
#include "zklib/fmx/shown_text.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using zk::MaxShownMarks;
using zk::ShownText;

QString Repeat(const QString& APart, int ACount) {
    QString result;
    result.reserve(APart.size() * ACount);
    for (int i = 0; i < ACount; ++i)
        result += APart;
    return result;
}

// Every mark of the Combining Diacritical Marks block in turn, ACount of them.
QString MixedMarks(int ACount) {
    QString result;
    for (int i = 0; i < ACount; ++i)
        result += QChar(char16_t(0x0300 + i % 0x70));
    return result;
}

TEST(ShownTextTest, RunsOfMarksAreCutTo30AndScriptsStayAsWritten) {
    const QString acute = QStringLiteral("\u0301");
    const QString tremolo = QString::fromUcs4(U"\U0001D167"); // a combining mark outside the BMP
    const QString boldA = QString::fromUcs4(U"\U0001D400");
    const QString lone = QString(QChar(char16_t(0xD800)));
    const struct {
        const char* Name;
        QString Text, Shown;
    } cases[] = {
        {"empty", {}, {}},
        {"plain", QStringLiteral("error|Unable to download installer."), {}},
        {"decomposed accents", QStringLiteral("Cafe\u0301 r\u00E9sume\u0301 \u1EC7\u0323"), {}},
        {"30 marks", "a" + Repeat(acute, 30), {}},
        {"31 marks", "a" + Repeat(acute, 31), "a" + Repeat(acute, 30)},
        {"a million marks", "a" + Repeat(acute, 1000000) + "b", "a" + Repeat(acute, 30) + "b"},
        {"mixed marks", "x" + MixedMarks(112) + "y", "x" + MixedMarks(30) + "y"},
        {"every base its own 30", "a" + Repeat(acute, 40) + "b" + MixedMarks(31) + " c" + Repeat(acute, 30),
         "a" + Repeat(acute, 30) + "b" + MixedMarks(30) + " c" + Repeat(acute, 30)},
        {"marks with no base", Repeat(acute, 50) + "a", Repeat(acute, 30) + "a"},
        {"enclosing and spacing marks", "1" + Repeat(QStringLiteral("\u20DD\u0903"), 20),
         "1" + Repeat(QStringLiteral("\u20DD\u0903"), 15)},
        {"Devanagari", QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947 \u0915\u094D\u0937\u093F"), {}},
        {"Devanagari marks", QStringLiteral("\u0915") + Repeat(QStringLiteral("\u093C\u0941\u094D"), 40),
         QStringLiteral("\u0915") + Repeat(QStringLiteral("\u093C\u0941\u094D"), 10)},
        {"Thai",
         QStringLiteral("\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A \u0E19\u0E49\u0E33"),
         {}},
        {"Hangul syllables and jamo",
         QStringLiteral("\uD55C\uAD6D\uC5B4 \u1100\u1161\u11A8 \u1112\u1161\u11AB"),
         {}},
        {"Arabic and Hebrew points",
         QStringLiteral("\u0645\u064E\u0631\u0652\u062D\u064E\u0628\u0627\u064B "
                        "\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD"),
         {}},
        {"emoji", QString::fromUcs4(U"\U0001F469\U0001F3FD\u200D\U0001F4BB \u2764\uFE0F"), {}},
        {"base outside the BMP", boldA + Repeat(acute, 31) + boldA, boldA + Repeat(acute, 30) + boldA},
        {"marks outside the BMP", "a" + Repeat(tremolo, 31) + "b", "a" + Repeat(tremolo, 30) + "b"},
        {"pairs and single marks", "a" + Repeat(tremolo + acute, 20), "a" + Repeat(tremolo + acute, 15)},
        {"a lone surrogate is a base", "a" + Repeat(acute, 20) + lone + Repeat(acute, 20) + lone, {}},
        {"a lone surrogate at the end", "a" + Repeat(acute, 31) + lone, "a" + Repeat(acute, 30) + lone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString expected = c.Shown.isNull() ? c.Text : c.Shown;
        const QString shown = ShownText(c.Text);
        EXPECT_EQ(shown.size(), expected.size());
        EXPECT_TRUE(shown == expected);
        // Text that needs no cut is shown as it is, not copied.
        if (c.Shown.isNull()) {
            EXPECT_EQ(shown.constData(), c.Text.constData());
        }
    }
    EXPECT_EQ(MaxShownMarks, 30);
}

} // namespace
