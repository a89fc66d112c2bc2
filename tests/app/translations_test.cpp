// The program's language: chosen from the user's preferred list, loaded only from the catalogues inside
// the program.

#include <cstdlib>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/translations.h"
#include "platform/platform.h"

namespace {

// One row of the table. Name becomes the suffix of the generated test name, so it must be unique
// in the table and hold only letters, digits and underscores, or GoogleTest rejects it.
struct TChoiceCase {
    const char* Name;
    // Most preferred first; the order decides the result: {"pt-PT", "es-ES"} gives "es", while
    // {"en-GB", "de"} stops at English.
    std::vector<std::string> Preferred;
    const char* Expected; // "" for English
};

class ChooseLanguageTest : public ::testing::TestWithParam<TChoiceCase> {};

// QString compares null and empty as equal, so an expected "" matches either form of "no
// catalogue, stay English".
TEST_P(ChooseLanguageTest, FirstShippedLanguageWins) {
    EXPECT_EQ(app::ChooseLanguage(GetParam().Preferred), QString::fromLatin1(GetParam().Expected));
}

// Made of plain letters only, so the rule on characters cannot be what turns the name away in the
// TooLong row.
const std::string TooLong(200, 'd');

// The region matters only for some languages: "de-AT" falls back to "de", but "pt-PT" must not
// give "pt_BR", nor "zh-TW" give "zh_CN". In the last row sixteen unshipped names fill the quota,
// so "de" in seventeenth place is not considered and the result is English.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseLanguageTest,
    ::testing::Values(
        TChoiceCase{"Empty", {}, ""}, TChoiceCase{"German", {"de"}, "de"},
        TChoiceCase{"RegionFallsBackToLanguage", {"de-AT"}, "de"},
        TChoiceCase{"PosixSpelling", {"de_AT"}, "de"}, TChoiceCase{"CaseIgnored", {"FR-ca"}, "fr"},
        TChoiceCase{"EveryShippedLanguage", {"es-MX"}, "es"}, TChoiceCase{"Italian", {"it-CH"}, "it"},
        TChoiceCase{"Polish", {"pl-PL"}, "pl"}, TChoiceCase{"Russian", {"ru-UA"}, "ru"},
        TChoiceCase{"Japanese", {"ja-JP"}, "ja"}, TChoiceCase{"Brazil", {"pt-BR"}, "pt_BR"},
        TChoiceCase{"BrazilPosix", {"pt_BR"}, "pt_BR"}, TChoiceCase{"PortugalIsNotBrazil", {"pt-PT"}, ""},
        TChoiceCase{"PlainPortugueseIsNotBrazil", {"pt"}, ""},
        TChoiceCase{"PortugalThenALaterMatch", {"pt-PT", "es-ES"}, "es"},
        TChoiceCase{"SimplifiedChinese", {"zh-CN"}, "zh_CN"}, TChoiceCase{"Singapore", {"zh-SG"}, "zh_CN"},
        TChoiceCase{"HansScript", {"zh-Hans"}, "zh_CN"},
        TChoiceCase{"HansWithRegion", {"zh-Hans-CN"}, "zh_CN"},
        TChoiceCase{"ChinesePosix", {"zh_CN"}, "zh_CN"}, TChoiceCase{"TraditionalScript", {"zh-Hant-TW"}, ""},
        TChoiceCase{"Taiwan", {"zh-TW", "ja"}, "ja"}, TChoiceCase{"HongKong", {"zh-HK"}, ""},
        // Traditional regions have no catalogue: the next preferred language wins, not Simplified.
        TChoiceCase{"HongKongThenJapanese", {"zh-HK", "ja"}, "ja"},
        TChoiceCase{"MacauThenJapanese", {"zh-MO", "ja"}, "ja"}, TChoiceCase{"MacauPosix", {"zh_MO"}, ""},
        TChoiceCase{"SingaporeBeforeJapanese", {"zh-SG", "ja"}, "zh_CN"},
        TChoiceCase{"ChinaBeforeJapanese", {"zh-CN", "ja"}, "zh_CN"},
        TChoiceCase{"UnshippedThenShipped", {"sw", "nl-NL", "ru"}, "ru"},
        TChoiceCase{"UnshippedOnly", {"sw"}, ""}, TChoiceCase{"EnglishBeforeAMatchWins", {"en-GB", "de"}, ""},
        TChoiceCase{"EnglishAfterAMatch", {"de", "en"}, "de"},
        // The environment is anybody's: nothing but letters, digits and separators, and short.
        TChoiceCase{"PathInAName", {"../../de", "fr"}, "fr"}, TChoiceCase{"SlashInAName", {"de/x"}, ""},
        TChoiceCase{"TooLong", {TooLong}, ""}, TChoiceCase{"EmptyEntries", {"", "-", "_de"}, ""},
        TChoiceCase{"NonAsciiLetters", {"d\xc3\xa9"}, ""},
        TChoiceCase{"OnlyTheFirstSixteenCount",
                    {"sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw", "sw",
                     "sw", "de"},
                    ""}),
    [](const ::testing::TestParamInfo<TChoiceCase>& AInfo) { return std::string(AInfo.param.Name); });

// The POSIX side of the system's list: LANGUAGE first, then the locale that decides messages.
struct TEnvironmentCase {
    const char* Name;
    // In this and the next three fields nullptr means that the variable is unset, which is not the
    // same as set to an empty string.
    const char* Language;
    const char* LcAll;
    const char* LcMessages;
    const char* Lang;
    // Entries keep the spelling of the environment, "de_AT" and not "de-AT"; only the codeset and
    // modifier are cut off.
    std::vector<std::string> Expected;
};

class PreferredUILanguagesTest : public ::testing::TestWithParam<TEnvironmentCase> {};

void SetOrUnset(const char* AName, const char* AValue) {
    if (AValue)
        setenv(AName, AValue, 1);
    else
        unsetenv(AName);
}

// The environment belongs to the whole process, so each case sets or clears all four variables
// first; otherwise the locale of the shell that runs the tests would leak into the result.
TEST_P(PreferredUILanguagesTest, ReadsTheEnvironmentInOrder) {
    const TEnvironmentCase& c = GetParam();
    SetOrUnset("LANGUAGE", c.Language);
    SetOrUnset("LC_ALL", c.LcAll);
    SetOrUnset("LC_MESSAGES", c.LcMessages);
    SetOrUnset("LANG", c.Lang);
    // EXPECT rather than ASSERT: a mismatch must not skip the clean-up below.
    EXPECT_EQ(platform::UserPreferredUILanguages(), c.Expected);
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
        unsetenv(name);
}

// "de_AT:fr::en" with LANG "C.UTF-8" gives three entries: the empty one between the colons and the
// C locale both drop out. LC_ALL "C" still decides over LANG, so "fr_FR" is not added and only
// "de" from LANGUAGE remains. The overlong entry has 42 letters. Of the eighteen entries "a" to
// "r" the first sixteen stay, which leaves no room for "de" from LANG.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferredUILanguagesTest,
    ::testing::Values(
        TEnvironmentCase{"Nothing", nullptr, nullptr, nullptr, nullptr, {}},
        TEnvironmentCase{"LanguageList", "de_AT:fr::en", nullptr, nullptr, "C.UTF-8", {"de_AT", "fr", "en"}},
        TEnvironmentCase{"CodesetAndModifierGo", nullptr, nullptr, nullptr, "de_AT.UTF-8@euro", {"de_AT"}},
        TEnvironmentCase{"LanguageThenLocale", "ja", nullptr, nullptr, "ru_RU.UTF-8", {"ja", "ru_RU"}},
        TEnvironmentCase{"LcAllDecides", nullptr, "pl_PL", "de_DE", "fr_FR", {"pl_PL"}},
        TEnvironmentCase{"LcMessagesBeforeLang", nullptr, nullptr, "it_IT.UTF-8", "fr_FR", {"it_IT"}},
        TEnvironmentCase{"CAndPosixAreNoLanguage", "C:POSIX", nullptr, nullptr, "POSIX", {}},
        TEnvironmentCase{"CLocaleKeepsLanguage", "de", "C", nullptr, "fr_FR", {"de"}},
        TEnvironmentCase{"OverlongEntryDropped",
                         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnop:es",
                         nullptr,
                         nullptr,
                         nullptr,
                         {"es"}},
        TEnvironmentCase{"AtMostSixteen",
                         "a:b:c:d:e:f:g:h:i:j:k:l:m:n:o:p:q:r",
                         nullptr,
                         nullptr,
                         "de",
                         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}}),
    [](const ::testing::TestParamInfo<TEnvironmentCase>& AInfo) { return std::string(AInfo.param.Name); });

// The installed catalogues are state of the whole application, so the steps build on each other:
// each call has to replace what the one before it left.
TEST(InstallTranslations, QtsOwnButtonsAndOnlyShippedLanguages) {
    ASSERT_TRUE(app::InstallTranslations(QStringLiteral("de")));
    // "QPlatformTheme" is the context of Qt's own standard buttons, so this text comes from Qt's
    // catalogue and not from the program's.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Ja");
    ASSERT_TRUE(app::InstallTranslations(QStringLiteral("ja")));
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
    // A name from outside the fixed list never becomes a path, and leaves English.
    EXPECT_FALSE(app::InstallTranslations(QStringLiteral("../de")));
    // translate returns the source text when no translator knows it, so "&Yes" here shows that the
    // refused call also removed the Japanese installed before.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
    EXPECT_FALSE(app::InstallTranslations(QStringLiteral("sw")));
    // An empty name asks for English and counts as success, unlike an unknown name.
    ASSERT_TRUE(app::InstallTranslations(QString()));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes");
}

TEST(InstallTranslations, EveryShippedLanguageHasBothCatalogues) {
    // EXPECT inside the loop lets one broken language be reported without hiding the ones after
    // it.
    for (const QString& language : app::ShippedLanguages()) {
        EXPECT_TRUE(app::InstallTranslations(language)) << language.toStdString();
        EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), "&Yes") << language.toStdString();
    }
    // Back to English, so that tests run later in this process see the source texts.
    app::InstallTranslations(QString());
}

} // namespace
