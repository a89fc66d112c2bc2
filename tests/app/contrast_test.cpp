// Colours that every reader can read: each text of the window against what it is drawn on has a WCAG 2.1
// contrast of at least 4.5:1, computed from the style book's own colours, the balloon's and the logo's;
// and under the system's high-contrast colours the style book gives way: the window draws in the
// system's palette only.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include "app/main.h"
#include "miniinstaller/fmx/base_main_form.h"
#include "platform/platform.h"
#include "zklib/environment.h"
#include "zklib/fmx/controls.h"
#include "zklib/fmx/labels.h"

namespace {

// WCAG 2.1: relative luminance of an sRGB colour, and the contrast ratio of two.
double Luminance(const QColor& AColor) {
    const auto channel = [](double AValue) {
        return AValue <= 0.04045 ? AValue / 12.92 : std::pow((AValue + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(AColor.redF()) + 0.7152 * channel(AColor.greenF()) + 0.0722 * channel(AColor.blueF());
}

double Contrast(const QColor& A, const QColor& B) {
    const double a = Luminance(A);
    const double b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The style book's rules: each selector (as written, one of a comma list) with its declarations.
using TRules = std::map<QString, std::map<QString, QString>>;

TRules ReadStyleBook() {
    QFile file(zk::MainStyleBookPath());
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QString style = QString::fromUtf8(file.readAll());
    style.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
    TRules rules;
    static const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^}]*)\\}"));
    for (auto match = rule.globalMatch(style); match.hasNext();) {
        const auto found = match.next();
        for (const QString& selector : found.captured(1).split(u',')) {
            for (const QString& declaration : found.captured(2).split(u';')) {
                const qsizetype colon = declaration.indexOf(u':');
                if (colon > 0)
                    rules[selector.simplified()][declaration.left(colon).trimmed()] = declaration.mid(colon + 1).trimmed();
            }
        }
    }
    return rules;
}

// The properties that give a text its colour.
const std::set<QString> TextColourProperties{"color", "qproperty-LinkColor"};

struct TPair {
    const char* What;
    const char* Text;       // selector whose colour (or link colour) the text has
    const char* Property;   // "color" or "qproperty-LinkColor"
    const char* Background; // selector whose background-color is under it
};

// Every text colour of the style book on what it is drawn on.
const TPair Pairs[] = {
    {"header", "QLabel#lbHeader", "color", "mi--TfmBaseMainForm"},
    {"header of the request page", "QLabel#lblHeaderProgress", "color", "mi--TfmBaseMainForm"},
    {"update headline", "QLabel#lUpdateMainLabel", "color", "mi--TfmBaseMainForm"},
    {"top band texts", "QStackedWidget#pcTop QLabel", "color", "mi--TfmBaseMainForm"},
    {"consents and progress texts", "QFrame#pnlBottom QLabel", "color", "QFrame#pnlBottom"},
    {"check boxes", "QFrame#pnlBottom QCheckBox", "color", "QFrame#pnlBottom"},
    {"consent links", "zk--TFormatLabel", "qproperty-LinkColor", "QFrame#pnlBottom"},
    {"release-notes link", "zk--TFormatLabel", "qproperty-LinkColor", "mi--TfmBaseMainForm"},
    {"progress bar text", "QProgressBar", "color", "QProgressBar"},
};

TEST(Contrast, EveryTextOfTheStyleBookHasAtLeastFourAndAHalfToOne) {
    const TRules rules = ReadStyleBook();
    std::set<QString> checked;
    for (const TPair& pair : Pairs) {
        SCOPED_TRACE(pair.What);
        const auto text = rules.find(QString::fromLatin1(pair.Text));
        const auto background = rules.find(QString::fromLatin1(pair.Background));
        ASSERT_NE(text, rules.end()) << pair.Text;
        ASSERT_NE(background, rules.end()) << pair.Background;
        const QColor ink(text->second.at(QString::fromLatin1(pair.Property)));
        const QColor paper(background->second.at(QStringLiteral("background-color")));
        ASSERT_TRUE(ink.isValid() && paper.isValid());
        EXPECT_GE(Contrast(ink, paper), 4.5) << ink.name().toStdString() << " on " << paper.name().toStdString();
        checked.insert(QString::fromLatin1(pair.Text));
    }
    // A text colour that the table does not know is a text nobody checked.
    for (const auto& [selector, declarations] : rules)
        for (const auto& [property, value] : declarations)
            if (TextColourProperties.count(property))
                EXPECT_TRUE(checked.count(selector)) << "unchecked text colour: " << selector.toStdString();
}

TEST(Contrast, TheFormulaGivesWcagsFigures) {
    EXPECT_NEAR(Contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(QColor("#777777"), Qt::white), 4.48, 0.01);
    // The formatted label's own link colour fails on the panel: the style book sets a darker one.
    EXPECT_LT(Contrast(QColor::fromRgba(0xFF1083EE), QColor("#F3F3F3")), 4.5);
}

TEST(Contrast, TheLogosGreyByLineReadsOnTheWhiteBand) {
    // "by Vornhal" under the product's name, in the picture twice its size (whole strokes there).
    QImage logo(QStringLiteral(":/pictures/WELCOME@2x.png"));
    ASSERT_FALSE(logo.isNull());
    logo = logo.convertToFormat(QImage::Format_ARGB32);
    double darkest = 1;
    QColor ink;
    for (int y = 68; y < 96 && y < logo.height(); ++y)
        for (int x = 96; x < logo.width(); ++x) {
            const QColor pixel = logo.pixelColor(x, y);
            // Over the white band.
            const QColor shown = QColor::fromRgbF(pixel.redF() * pixel.alphaF() + 1 - pixel.alphaF(),
                                                  pixel.greenF() * pixel.alphaF() + 1 - pixel.alphaF(),
                                                  pixel.blueF() * pixel.alphaF() + 1 - pixel.alphaF());
            if (Luminance(shown) < darkest) {
                darkest = Luminance(shown);
                ink = shown;
            }
        }
    EXPECT_GE(Contrast(ink, Qt::white), 4.5) << ink.name().toStdString();
}

class LookTest : public ::testing::Test {
protected:
    void SetUp() override {
        zk::ResetAppEnvironmentForTesting();
        zk::RegisterAppEnvironmentClass<app::TMIEnvironment>();
        FPalette = QApplication::palette();
    }
    void TearDown() override {
        platform::SetHighContrastForTesting(std::nullopt);
        QApplication::setPalette(FPalette);
        zk::ResetAppEnvironmentForTesting();
    }
    static std::unique_ptr<app::TfmMain> MakeWindow() {
        auto form = app::TfmMain::Create<app::TfmMain>(QStringList{QStringLiteral("tessaly-mini-installer")},
                                                       mi::TFormTimings{1, 3600000, 3600000, 10000});
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }
    QPalette FPalette;
};

TEST_F(LookTest, TheWindowDrawsItsTextsInTheStyleBooksColours) {
    auto form = MakeWindow();
    const QColor ink("#0C1A22");
    for (QWidget* text : std::initializer_list<QWidget*>{form->lbHeader, form->FrameAgreements1->lblLicenseAgreement,
                                                         form->FrameAgreements1->cbSubscribeToNews, form->lbProgress})
        EXPECT_EQ(text->palette().color(text->foregroundRole()), ink) << text->objectName().toStdString();
    EXPECT_EQ(form->FrameAgreements1->lblLicenseAgreement->ShownLinkColor(), QColor("#0C6DC8").rgba());
    EXPECT_EQ(form->llOpenReleaseNotes->ShownLinkColor(), QColor("#0C6DC8").rgba());

    // The balloon's text on its fill.
    QTest::mouseClick(form->btDownload, Qt::LeftButton);
    zk::TBalloonHint* balloon = form->BalloonHint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return balloon->isVisible() && balloon->Callout(); }, 5000));
    const QLabel* label = balloon->TextLabel();
    EXPECT_GE(Contrast(label->palette().color(label->foregroundRole()), QColor::fromRgba(balloon->Callout()->FillColor())), 4.5);
}

TEST_F(LookTest, UnderHighContrastTheSystemsColoursWin) {
    // A high-contrast theme as Windows gives it: yellow on black, links in cyan.
    QPalette system(QColor(Qt::black));
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
        system.setColor(role, Qt::black);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        system.setColor(role, Qt::yellow);
    system.setColor(QPalette::Link, Qt::cyan);
    QApplication::setPalette(system);
    platform::SetHighContrastForTesting(true);

    auto form = MakeWindow();
    // Nothing of the style book paints any more; its sizes stay.
    const QString sheet = form->styleSheet();
    for (const char* property : {"color", "background", "border", "qproperty-LinkColor"})
        EXPECT_FALSE(sheet.contains(QRegularExpression(QStringLiteral("[{;]\\s*%1").arg(QLatin1String(property)))))
            << property;
    EXPECT_TRUE(sheet.contains(QStringLiteral("font-size: 20px")));
    for (QWidget* text : std::initializer_list<QWidget*>{form->lbHeader, form->FrameAgreements1->lblLicenseAgreement,
                                                         form->FrameAgreements1->cbSubscribeToNews, form->lbProgress})
        EXPECT_EQ(text->palette().color(text->foregroundRole()), QColor(Qt::yellow)) << text->objectName().toStdString();
    EXPECT_EQ(form->FrameAgreements1->lblLicenseAgreement->ShownLinkColor(), QColor(Qt::cyan).rgba());
    // Nothing dark on dark: the window's own picture of itself has no text in the style book's ink.
    const QImage shot = form->grab().toImage();
    const QColor bandWhite("#FFFFFF");
    const QColor panel("#F3F3F3");
    EXPECT_NE(shot.pixelColor(600, 300), panel);
    EXPECT_NE(shot.pixelColor(600, 100), bandWhite);

    QTest::mouseClick(form->btDownload, Qt::LeftButton);
    zk::TBalloonHint* balloon = form->BalloonHint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return balloon->isVisible() && balloon->Callout(); }, 5000));
    EXPECT_EQ(QColor::fromRgba(balloon->Callout()->FillColor()), QColor(Qt::black));
    const QLabel* label = balloon->TextLabel();
    EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(Qt::yellow));
}

TEST(StyleBook, WithoutColoursKeepsSizesAndDropsWhatPaints) {
    EXPECT_EQ(zk::TZkStyleBook::WithoutColours(
                  "QLabel#a { min-width: 241px; color: #0C1A22; font-size: 20px; }\n"
                  "QFrame { background-color: #F3F3F3;border: 1px solid #BCBCBC; }\n"
                  "zk--TFormatLabel { qproperty-LinkColor: #0C6DC8; }"),
              "QLabel#a { min-width: 241px; font-size: 20px; }\n"
              "QFrame { }\n"
              "zk--TFormatLabel { }");
}

} // namespace
