#pragma once

// The plug-in's own, silent builds of the translation and help functions: the system locale
// name (language_COUNTRY), its language code, the translation folder ("languages/" under the
// desktop install folder), and the localised help folder and help link of its dialogs.

#include <QString>

class QObject;

namespace ZEL::Store {

inline constexpr const char* kChangePasswordHelpTopic = "change_device_password.htm";

QString pluginLocaleName();
QString pluginLanguageCode();
QString pluginTranslationFolder();
// The locale's translation, else the language's, else none; translators are children of parent.
void installPluginTranslator(QObject* parent);

// path with "_" + locale, else "_" + language, inserted before its last '/', when that exists
// under the desktop install folder; unchanged otherwise (changed in place and returned).
QString pluginLocalizedHelpPath(QString& path);
// Opens the topic (in lower case) from the localised "help/" folder with the desktop's default
// handler; nothing happens when the file does not exist.
void openPluginHelp(const QString& topic);

}  // namespace ZEL::Store
