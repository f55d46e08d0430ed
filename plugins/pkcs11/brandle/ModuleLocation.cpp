/*
 * Reads the module's folder from the machine-wide settings and appends the file name to it, or
 * returns the built-in path when the folder is empty.
 */
#include "brandle/ModuleLocation.h"

#include "platform/SettingsLocator.h"

namespace ZEL::Brandle {

QString configuredModulePath() {
    const auto settings = ZEL::Platform::settingsLocator()->open(
        ZEL::Platform::SettingsScope::Machine, QString::fromLatin1(kModuleOrganisation),
        QString::fromLatin1(kModuleApplication));
    const QString folder = settings->value(QString::fromLatin1(kModuleFolderValue)).toString();
    if (folder.isEmpty()) return QString::fromUtf8(kDefaultModulePath);
    return folder + QString::fromLatin1(kModuleFileName);
}

}  // namespace ZEL::Brandle
