#include "provisioning/ProvisioningTransport.h"

#include "engine/policy/SettingsStores.h"
#include "osservice/HttpUrl.h"
#include "osservice/ProcessOSServiceFactory.h"

#include "platform/SettingsLocator.h"
#include "platform/TrustedFile.h"

#include <ZelLogger/Logger.h>

#include <QFileInfo>
#include <QString>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kCaFileSetting = "ProvisioningCAFile";
// A bundle of authorities is text of a few hundred kilobytes at most.
constexpr qint64 kMaxCaBundleBytes = 8 << 20;

void logRefusal(const QString& text) {
    ZelLogger::Logger::logError(kLibraryCategory, ("ProvisioningCAFile ignored: " + text).toUtf8().toStdString());
}

// The authorities the machine setting names, read from the file as it was checked; empty when
// there is no setting, or when the settings file or the bundle could be changed by another
// user (then logged): such a file must not choose whom the exchange trusts.
std::string machineAuthorityBundle() {
    const QString storeFile = ZEL::Platform::settingsLocator()->filePath(
        ZEL::Platform::SettingsScope::Machine, QLatin1String(kOrganisation), QLatin1String(kLibraryApplication));
    if (!QFileInfo::exists(storeFile)) return {};
    QString why;
    if (!ZEL::Platform::TrustedFile::open(storeFile, &why)) {
        logRefusal(QStringLiteral("the settings file %1 may not be used: %2").arg(storeFile, why));
        return {};
    }
    const QString caFile = libraryMachineStore()->value(QLatin1String(kCaFileSetting)).toString();
    if (caFile.isEmpty()) return {};
    const std::unique_ptr<ZEL::Platform::TrustedFile> bundle = ZEL::Platform::TrustedFile::open(caFile, &why);
    QByteArray content;
    if (!bundle) {
        logRefusal(QStringLiteral("the authority file %1 may not be used: %2").arg(caFile, why));
        return {};
    }
    if (!bundle->readAll(&content, kMaxCaBundleBytes) || content.isEmpty()) {
        logRefusal(QStringLiteral("the authority file %1 cannot be read").arg(caFile));
        return {};
    }
    return content.toStdString();
}

}  // namespace

bool provisioningAddressAllowed(const std::string& url) {
    const OSService::HttpUrl parts = OSService::splitHttpUrl(url);
    return parts.secure || OSService::isLoopbackHost(parts.host);
}

OSService::HttpTransportSettings provisioningTransportSettings() {
    OSService::HttpTransportSettings settings = OSService::processHttpSettings();
    if (settings.caFile.empty() && settings.caBundle.empty()) settings.caBundle = machineAuthorityBundle();
    return settings;
}

}  // namespace ZEL::Tavolix
