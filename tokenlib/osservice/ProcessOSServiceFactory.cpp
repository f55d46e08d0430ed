/*
 * Keeps one process-wide record of HTTP settings and an optional replacement factory, both guarded
 * by the same mutex. The factory getter does not consult the stored settings: it uses those its
 * caller passes in. Settings are returned as a copy, so a later change does not reach them.
 */
#include "osservice/ProcessOSServiceFactory.h"

#include "osservice/LinuxOSServiceFactory.h"

#include <mutex>

namespace ZEL::Tavolix::OSService {

namespace {

struct ProcessServices {
    std::mutex mutex;
    HttpTransportSettings settings;
    std::shared_ptr<OSServiceFactory> replacement;
};

ProcessServices& processServices() {
    // Constructed on first use, which C++ guarantees happens once even with concurrent callers.
    static ProcessServices services;
    return services;
}

}  // namespace

HttpTransportSettings processHttpSettings() {
    ProcessServices& services = processServices();
    std::lock_guard<std::mutex> lock(services.mutex);
    return services.settings;
}

void setProcessHttpSettings(HttpTransportSettings settings) {
    ProcessServices& services = processServices();
    std::lock_guard<std::mutex> lock(services.mutex);
    services.settings = std::move(settings);
}

std::shared_ptr<OSServiceFactory> processOSServiceFactory(const HttpTransportSettings& settings) {
    ProcessServices& services = processServices();
    std::lock_guard<std::mutex> lock(services.mutex);
    // A replacement wins and the passed settings are ignored; storing a null factory restores the
    // Linux one.
    if (services.replacement) return services.replacement;
    return std::make_shared<Linux_OSServiceFactory>(settings);
}

void setProcessOSServiceFactory(std::shared_ptr<OSServiceFactory> factory) {
    ProcessServices& services = processServices();
    std::lock_guard<std::mutex> lock(services.mutex);
    services.replacement = std::move(factory);
}

}  // namespace ZEL::Tavolix::OSService
