/*
 * Ties the shared localisation functions to the system locale and the desktop install folder, so
 * that the dialogs find their translations and help pages.
 */
#include "ui/PluginLocalisation.h"

#include "engine/policy/Settings.h"
#include "localisation/Localisation.h"

#include <QDir>
#include <QLocale>

namespace ZEL::Store {
namespace {

namespace L = ZEL::Tavolix::Localisation;

constexpr const char* kCurrentFolderMarker = "./";

// The desktop install folder, the current folder when the settings say "./".
QString installPath() {
    // Callers append folder names directly, so the result must end in a slash; currentPath()
    // normally has none, hence the one added.
    const QString dir = ZEL::Tavolix::desktopInstallDir();
    if (dir == QLatin1String(kCurrentFolderMarker)) return QDir::currentPath() + QLatin1Char('/');
    return dir;
}

}  // namespace

QString pluginLocaleName() { return QLocale::system().name(); }
QString pluginLanguageCode() { return L::languageCodeOf(pluginLocaleName()); }
QString pluginTranslationFolder() { return installPath() + QLatin1String(ZEL::Tavolix::kTranslationFolder); }

void installPluginTranslator(QObject* parent) {
    L::installTranslatorFor(parent, pluginLocaleName(), pluginLanguageCode(), pluginTranslationFolder());
}

QString pluginLocalizedHelpPath(QString& path) {
    return L::localizedPathUnder(path, installPath(), pluginLocaleName(), pluginLanguageCode(), false);
}

void openPluginHelp(const QString& topic) {
    QString helpDir = QLatin1String(ZEL::Tavolix::kHelpFolder);
    // Changes helpDir in place, so the return value is not needed. For de_DE, "help/" becomes
    // "help_de_DE/" or else "help_de/" if such a folder exists.
    pluginLocalizedHelpPath(helpDir);
    L::openLocalFileIfExists(installPath() + helpDir + topic.toLower());
}

}  // namespace ZEL::Store
