/*
 * Picks a user interface language from the system's preference list and keeps its translators
 * installed. Each preferred name is cut into checked lower-case subtags and matched in turn, and
 * the first answer becomes part of a resource path. Both catalogues are loaded before either is
 * installed, and two file-level pointers hold them until the next call replaces them.
 */
#include "app/translations.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <QCoreApplication>
#include <QTranslator>

#include "platform/platform.h"

namespace app {

namespace {

// The application object does not own installed translators, so these pointers must keep them
// alive while installed. Both are null while the source texts are shown.
std::unique_ptr<QTranslator> GProgramTranslator;
std::unique_ptr<QTranslator> GQtTranslator;

void RemoveTranslators() {
    for (std::unique_ptr<QTranslator>* translator : {&GProgramTranslator, &GQtTranslator}) {
        if (*translator)
            QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
}

std::unique_ptr<QTranslator> LoadCatalogue(const QString& AName) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/i18n/") + AName + QStringLiteral(".qm")))
        return nullptr;
    return translator;
}

// "zh-Hans-CN" -> {"zh", "hans", "cn"}; empty when the name is not a plain language tag.
QStringList Subtags(const std::string& AName) {
    if (AName.empty() || AName.size() > platform::MaxUILanguageNameLength)
        return {};
    // Latin-1 maps each byte to one character, so a non-ASCII byte survives to be refused below.
    const QString name = QString::fromLatin1(AName.data(), static_cast<qsizetype>(AName.size())).toLower();
    // "de_AT.UTF-8" becomes "de", "at.utf" and "8"; the dot then refuses the whole name.
    QStringList parts = QString(name).replace(u'_', u'-').split(u'-');
    for (const QString& part : parts)
        if (part.isEmpty() || part.size() > 8 || !std::all_of(part.begin(), part.end(), [](QChar c) {
                return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
            }))
            return {};
    return parts;
}

// The catalogue for one preferred language: "" for English, a shipped name, or null when not shipped.
std::optional<QString> Match(const std::string& AName) {
    const QStringList tags = Subtags(AName);
    if (tags.isEmpty())
        return std::nullopt;
    const QString& language = tags.front();
    const QStringList rest = tags.mid(1);
    // An empty string is still a match and ends the search, while nullopt lets the next preference
    // be tried.
    if (language == u"en")
        return QString();
    if (language == u"pt")
        return rest.contains(QStringLiteral("br")) ? std::optional<QString>(QStringLiteral("pt_BR"))
                                                   : std::nullopt;
    if (language == u"zh") {
        // Simplified unless the script or a region says Traditional.
        for (const char* traditional : {"hant", "tw", "hk", "mo"})
            if (rest.contains(QLatin1String(traditional)))
                return std::nullopt;
        return QStringLiteral("zh_CN");
    }
    if (ShippedLanguages().contains(language))
        return language;
    return std::nullopt;
}

} // namespace

QStringList ShippedLanguages() {
    // cmake/Translations.cmake's list, with which the catalogues were built.
    static const QStringList languages = QStringLiteral(TESSALY_LANGUAGES).split(QLatin1Char(','));
    return languages;
}

QString ChooseLanguage(const std::vector<std::string>& APreferred) {
    const size_t count = std::min(APreferred.size(), platform::MaxPreferredUILanguages);
    // Tests presence, not text: for "pt-PT", "en-GB", "de" the first gives nullopt, the second an
    // empty string, and "de" is not looked at.
    for (size_t i = 0; i < count; ++i)
        if (const std::optional<QString> match = Match(APreferred[i]))
            return *match;
    return {};
}

bool InstallTranslations(const QString& ALanguage) {
    RemoveTranslators();
    if (ALanguage.isEmpty())
        return true;
    if (!ShippedLanguages().contains(ALanguage))
        return false;
    auto program = LoadCatalogue(QStringLiteral("tessaly_") + ALanguage);
    auto qt = LoadCatalogue(QStringLiteral("qtbase_") + ALanguage);
    if (!program || !qt)
        return false;
    // Qt asks the translator installed last first, so the program's own texts win over Qt's for
    // the same key.
    QCoreApplication::installTranslator(qt.get());
    QCoreApplication::installTranslator(program.get());
    GQtTranslator = std::move(qt);
    GProgramTranslator = std::move(program);
    return true;
}

QString InstallSystemTranslations() {
    const QString language = ChooseLanguage(platform::UserPreferredUILanguages());
    // After a failed installation the result is empty too, matching the English texts that are
    // then shown.
    return InstallTranslations(language) ? language : QString();
}

} // namespace app
