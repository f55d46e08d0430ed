/*
 * Opens the settings stores by scope, organisation and application through the platform's settings
 * locator. The policy file is the exception: it is opened by its own name, always as an ini file,
 * and has a separate ownership check for settings that choose code.
 */
#include "engine/policy/SettingsStores.h"

#include "platform/Files.h"
#include "platform/SettingsLocator.h"

#include <ZelLogger/Logger.h>

#include <QFileInfo>

namespace ZEL::Tavolix {
namespace {

using ZEL::Platform::SettingsScope;

std::shared_ptr<QSettings> open(SettingsScope scope, const char* organisation, const char* application) {
    return ZEL::Platform::settingsLocator()->open(scope, QString::fromLatin1(organisation),
                                                  QString::fromLatin1(application));
}

}  // namespace

// The default format belongs to the whole process, so changing it moves every later read to the
// other stores.
bool isIniMode() { return QSettings::defaultFormat() != QSettings::NativeFormat; }

std::shared_ptr<QSettings> libraryUserStore() { return open(SettingsScope::User, kOrganisation, kLibraryApplication); }
std::shared_ptr<QSettings> libraryMachineStore() {
    return open(SettingsScope::Machine, kOrganisation, kLibraryApplication);
}
std::shared_ptr<QSettings> desktopUserStore() { return open(SettingsScope::User, kOrganisation, kDesktopApplication); }
std::shared_ptr<QSettings> desktopMachineStore() {
    return open(SettingsScope::Machine, kOrganisation, kDesktopApplication);
}
std::shared_ptr<QSettings> policyStore() {
    return open(SettingsScope::Machine, kPolicyOrganisation, kPolicyApplication);
}
std::shared_ptr<QSettings> preferencesUserStore() { return open(SettingsScope::User, kPreferencesOrganisation, ""); }
std::shared_ptr<QSettings> preferencesMachineStore() {
    return open(SettingsScope::Machine, kPreferencesOrganisation, "");
}
std::shared_ptr<QSettings> policyFile() {
    // The name is relative, so the working directory at the time of the call decides which file is
    // opened.
    return std::make_shared<QSettings>(QString::fromLatin1(kPolicyFileName), QSettings::IniFormat);
}

bool policyFileMayChooseCode(const QString& setting) {
    const QString path = QString::fromLatin1(kPolicyFileName);
    // With no file there is nothing to distrust; the caller's read then finds no key and takes its
    // default.
    if (!QFileInfo::exists(path)) return true;
    QString why;
    if (ZEL::Platform::isOwnerSafe(path, &why)) return true;
    // The absolute path is logged because the bare name would not tell which directory's file was
    // refused.
    ZelLogger::Logger::logError(std::string(kLibraryCategory),
                                (QStringLiteral("Ignoring ") + setting + QStringLiteral(" in ") +
                                 QFileInfo(path).absoluteFilePath() + QStringLiteral(": ") + why)
                                    .toStdString());
    return false;
}

}  // namespace ZEL::Tavolix
