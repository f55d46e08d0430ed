/*
 * Finds the translation and the help pages for the system's locale, trying the full locale name
 * before the language alone. The outer functions gather the locale and the install folder, log
 * them and hand them to the functions in the inner namespace, which take such inputs as
 * parameters. For help, the folder is chosen first and the file is looked up in it afterwards, so
 * a file absent from the chosen folder is not searched for in another.
 */
#include "localisation/Localisation.h"

#include "engine/policy/Settings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>

namespace ZEL::Tavolix {
namespace {

// The underscore and the country at the end of a locale name such as "en_US".
constexpr int kCountrySuffixLength = 3;
constexpr const char* kCurrentFolderMarker = "./";

}  // namespace

namespace Localisation {

// Cuts three characters without looking for an underscore: "zh_Hans_CN" gives "zh_Hans", while
// "de" and "C" are too short and give an empty text.
QString languageCodeOf(const QString& localeName) {
    return localeName.size() < kCountrySuffixLength ? QString() : localeName.chopped(kCountrySuffixLength);
}

bool installTranslatorFor(QObject* parent, const QString& localeName, const QString& languageCode,
                          const QString& directory) {
    const QString prefix = QLatin1String(kTranslationPrefix);
    // A file that exists but does not load also answers false, so the language's file is tried
    // then too.
    if (loadTranslator(parent, prefix + localeName, directory)) return true;
    return loadTranslator(parent, prefix + languageCode, directory);
}

QString localizedPathUnder(QString& helpDir, const QString& baseDir, const QString& localeName,
                           const QString& languageCode, bool logSearch) {
    for (const QString& suffix : {QLatin1Char('_') + localeName, QLatin1Char('_') + languageCode}) {
        // Each round starts from the unchanged helpDir, so the suffixes do not pile up and helpDir
        // keeps its value when neither folder exists. For "help/" the last slash is at index 4,
        // and "_de_DE" inserted there gives "help_de_DE/".
        QString candidate = helpDir;
        const qsizetype slash = candidate.lastIndexOf(QLatin1Char('/'));
        if (slash < 0) break;  // no folder to localise
        candidate.insert(slash, suffix);
        const QString path = baseDir + candidate;
        if (logSearch) qDebug("Searching for localized help path: %s", qUtf8Printable(path));
        if (QFileInfo::exists(path)) {
            helpDir = candidate;
            break;
        }
    }
    return helpDir;
}

bool openLocalFileIfExists(const QString& path) {
    if (!QFileInfo::exists(path)) return false;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}

}  // namespace Localisation

QString systemLocaleName() {
    const QString name = QLocale::system().name();
    qDebug("Locale code is: %s", qUtf8Printable(name));
    return name;
}

QString systemLanguageCode() {
    const QString code = Localisation::languageCodeOf(QLocale::system().name());
    qDebug("Language code is: %s", qUtf8Printable(code));
    return code;
}

QString localizationResourcePath() {
    const QString path = desktopInstallDir() + QLatin1String(kTranslationFolder);
    qDebug("Localization resource path is: %s", qUtf8Printable(path));
    return path;
}

bool loadTranslator(QObject* parent, const QString& base, const QString& directory) {
    // QTranslator::load tries shorter names by itself, cutting at '_' and '.'; this check keeps it
    // from answering for a file that was not asked for.
    if (!QFileInfo::exists(directory + base + QStringLiteral(".qm"))) return false;
    auto* translator = new QTranslator(parent);
    if (!translator->load(base, directory)) return false;  // stays with its parent
    // The application does not take ownership. A translator removes itself when destroyed, so the
    // translation lasts as long as parent does.
    QCoreApplication::installTranslator(translator);
    return true;
}

void installApplicationTranslator(QObject* parent) {
    const QString locale = systemLocaleName();
    const QString language = systemLanguageCode();
    Localisation::installTranslatorFor(parent, locale, language, localizationResourcePath());
}

QString applicationDirectory() {
    const QString dir = desktopInstallDir();
    if (dir == QLatin1String(kCurrentFolderMarker)) return QDir::currentPath() + QLatin1Char('/');
    return dir;
}

QString localizedHelpPath(QString& helpDir) {
    return Localisation::localizedPathUnder(helpDir, applicationDirectory(), systemLocaleName(), systemLanguageCode(),
                                            true);
}

void showHelpFile(const QString& fileName) {
    QString helpDir = QLatin1String(kHelpFolder);
    // The return value is not needed, since the call changes helpDir in place.
    localizedHelpPath(helpDir);
    const QString path = applicationDirectory() + helpDir;
    qDebug("Setting Help path to: %s", qUtf8Printable(path));
    // Only the file name is lowered; the folder keeps its case, as in "help_de_DE/". On a
    // case-sensitive file system the help files therefore need lower-case names.
    const QString file = path + fileName.toLower();
    qDebug("Setting Help file to: %s", qUtf8Printable(file));
    if (!QFileInfo::exists(file)) return;
    qDebug("Current Path + helpDirPath: %s", qUtf8Printable(file));
    Localisation::openLocalFileIfExists(file);
}

}  // namespace ZEL::Tavolix
