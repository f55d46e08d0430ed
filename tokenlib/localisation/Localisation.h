#pragma once

// Translations and help pages of the user interfaces. Translations are Qt message files
// "Tavolix_<locale>.qm" (then "Tavolix_<language>.qm") in "languages/" under the desktop
// install folder; help pages lie in "help/" there, or in a sibling named after the locale or
// the language ("help_de_DE/", "help_de/"), opened with the desktop's default handler.
// Diagnostics go to Qt's debug output.

#include <QObject>
#include <QString>

namespace ZEL::Tavolix {

inline constexpr const char* kTranslationPrefix = "Tavolix_";
inline constexpr const char* kTranslationFolder = "languages/";
inline constexpr const char* kHelpFolder = "help/";

QString systemLocaleName();    // "en_US"
QString systemLanguageCode();  // "en"
QString localizationResourcePath();

// Installs directory + base + ".qm" into the application when the file exists and loads;
// the translator is a child of parent.
bool loadTranslator(QObject* parent, const QString& base, const QString& directory);
// The locale's translation, else the language's, else none.
void installApplicationTranslator(QObject* parent);

// The desktop install folder; "./" becomes the current folder and a '/'.
QString applicationDirectory();
// The best localised form of helpDir (changed in place and returned).
QString localizedHelpPath(QString& helpDir);
// Opens fileName (in lower case) from the localised help folder, when it exists.
void showHelpFile(const QString& fileName);

// The steps above with their inputs given, shared with the store plug-in's own, silent
// builds of these functions.
namespace Localisation {

QString languageCodeOf(const QString& localeName);
// Tries "Tavolix_" + locale, then "Tavolix_" + language; answers whether one was installed.
bool installTranslatorFor(QObject* parent, const QString& localeName, const QString& languageCode,
                          const QString& directory);
// For the suffixes "_" + locale and "_" + language, inserted before the last '/' of helpDir,
// takes the first that exists under baseDir.
QString localizedPathUnder(QString& helpDir, const QString& baseDir, const QString& localeName,
                           const QString& languageCode, bool logSearch);
// Opens a local file with the desktop's default handler when it exists.
bool openLocalFileIfExists(const QString& path);

}  // namespace Localisation
}  // namespace ZEL::Tavolix
