#include "brandle/ModuleLocation.h"

#include "platform/SettingsLocator.h"

namespace ZEL::Brandle {

QString configuredModulePath() {
    const auto settings = ZEL::Platform::settingsLocator()->open(
        ZEL::Platform::SettingsScope::Machine, QString::fromLatin1(kModuleOrganisation),
        QString::fromLatin1(kModuleApplication));
    return settings->value(QString::fromLatin1(kModuleFolderValue)).toString() + QString::fromLatin1(kModuleFileName);
}

}  // namespace ZEL::Brandle
