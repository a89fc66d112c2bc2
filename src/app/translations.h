#pragma once
// The program's language: the first of the user's preferred UI languages that the program ships,
// English (the source texts) otherwise. Only the catalogues carried in the executable are loaded
// (":/i18n/tessaly_<lang>.qm" and Qt's own "qtbase_<lang>.qm" for the standard dialog buttons), and
// only for a name of the fixed list below: nothing from the environment reaches a path unchecked.
// No setting, no file, no option: the system's list alone decides. Window thread.

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

namespace app {

// The languages shipped besides English, as the catalogues are named.
QStringList ShippedLanguages();

// The shipped language that APreferred (most wanted first, "de-AT", "de_AT", "pt-BR", "zh-Hans-CN"...)
// asks for first; empty for English. A region falls back to its language (de-AT -> de); Portuguese is
// shipped only as Brazil's (pt-BR), so pt and pt-PT do not match it; Simplified Chinese is zh_CN (zh,
// zh-CN, zh-SG, zh-Hans...), Traditional does not match. English anywhere before a match wins.
QString ChooseLanguage(const std::vector<std::string>& APreferred);

// Installs the translators of ALanguage (one of ShippedLanguages) in the application, replacing those
// of an earlier call; empty: English (none). False when ALanguage is not shipped or a catalogue did not
// load: then no translator is installed.
bool InstallTranslations(const QString& ALanguage);

// Chooses from the system's list and installs; returns the language (empty: English). Call once the
// application object exists, before any window.
QString InstallSystemTranslations();

} // namespace app
