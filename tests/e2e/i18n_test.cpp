// The real program speaks the system's language: with LANGUAGE=de its window, its questions and Qt's own
// buttons are German, as the catalogue inside the program has them; with a language it does not ship
// (sw) it is English. Driven under Xvfb against the demo vendor, like the road.

#include <QImage>

#include "app/translations.h"
#include "support/road_fixture.h"

namespace {

using e2etest::TRoadFixture;

// The catalogue of a language as this test process reads it from the same resources (empty: English).
struct TTexts {
    QString Title, Confirm, ExitQuestion, CancelQuestion, YesKey;
};

TTexts TextsOf(const QString& ACatalogue) {
    EXPECT_TRUE(app::InstallTranslations(ACatalogue));
    const char* form = "mi::TfmBaseMainForm";
    TTexts texts{
        QCoreApplication::translate("TInstallerCommandLine", "%1 Installation")
            .arg(QStringLiteral("Tessaly")),
        QCoreApplication::translate("zk::TDialogService", "Confirm"),
        QCoreApplication::translate(form, "Are you sure you want to exit setup?"),
        QCoreApplication::translate(form, "Are you sure you want to cancel progress and exit setup?"),
        // The letter after the access-key mark of Qt's own Yes button ("&Ja": j).
        QCoreApplication::translate("QPlatformTheme", "&Yes").section(QLatin1Char('&'), 1).left(1).toLower()};
    app::InstallTranslations(QString());
    return texts;
}

class LanguageRoadTest : public TRoadFixture {};

TEST_F(LanguageRoadTest, GermanForLanguageDeAndEnglishForAnUnshippedLanguage) {
    const TTexts english = TextsOf(QString());
    struct TCase {
        const char* Language; // LANGUAGE
        const char* Catalogue;
    };
    const TCase cases[] = {{"de", "de"}, {"sw", ""}};
    std::map<QString, QImage> buttons;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Language);
        const TTexts expected = TextsOf(QString::fromLatin1(c.Catalogue));
        if (*c.Catalogue) {
            for (const auto& [own, source] : {std::pair{expected.Title, english.Title},
                                              {expected.Confirm, english.Confirm},
                                              {expected.ExitQuestion, english.ExitQuestion},
                                              {expected.CancelQuestion, english.CancelQuestion}})
                EXPECT_NE(own, source);
        }

        StartServer({"--fault", "stall-request"});
        QProcessEnvironment language;
        language.insert("LANGUAGE", QString::fromLatin1(c.Language));
        // Found by its title in the language: the input page's own.
        const uint64_t window = StartProgram({}, expected.Title, language);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(WaitForHeight(window, e2etest::InputHeight));
        const QString shot = Path("input.png");
        ASSERT_TRUE(Desktop->Screenshot(shot, window));
        // "Proceed to Installation", 200 x 37 at (216, 383) in the window.
        buttons[QString::fromLatin1(c.Language)] = QImage(shot).copy(216, 383, 200, 37);

        // The exit question on the input page; Escape answers No.
        ASSERT_TRUE(CloseWindow(window));
        EXPECT_EQ(AnswerDialog(expected.Confirm, "Escape"), expected.ExitQuestion);

        // The cancel question while the request hangs; Qt's Yes button answers to its own letter.
        Proceed(window);
        ASSERT_TRUE(WaitForHeight(window, e2etest::RequestHeight));
        Desktop->Keys(window, {"Escape"});
        EXPECT_EQ(AnswerDialog(expected.Confirm, expected.YesKey), expected.CancelQuestion);
        EXPECT_EQ(WaitForExit(), 0);
        EXPECT_EQ(ProductStarts(), 0);
        Server.reset();
    }
    // The button's text is drawn in the language too.
    ASSERT_FALSE(buttons["de"].isNull());
    EXPECT_NE(buttons["de"], buttons["sw"]);
}

} // namespace
