#include "provisioning/ProvisioningTransport.h"

#include "engine/policy/SettingsStores.h"
#include "osservice/HttpUrl.h"
#include "osservice/ProcessOSServiceFactory.h"

#include <arpa/inet.h>

#include <QString>

namespace ZEL::Tavolix {

namespace {

constexpr unsigned char kLoopbackNetwork = 127;
constexpr const char* kCaFileSetting = "ProvisioningCAFile";

bool isLoopbackHost(const std::string& host) {
    if (QString::fromStdString(host).compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
    return reinterpret_cast<const unsigned char*>(&address.s_addr)[0] == kLoopbackNetwork;
}

}  // namespace

bool provisioningAddressAllowed(const std::string& url) {
    const OSService::HttpUrl parts = OSService::splitHttpUrl(url);
    return parts.secure || isLoopbackHost(parts.host);
}

OSService::HttpTransportSettings provisioningTransportSettings() {
    OSService::HttpTransportSettings settings = OSService::processHttpSettings();
    if (settings.caFile.empty()) {
        settings.caFile = libraryMachineStore()->value(QLatin1String(kCaFileSetting)).toString().toStdString();
    }
    return settings;
}

}  // namespace ZEL::Tavolix
