/*
 * Builds a new libcurl-backed HTTP service on each call, handing it a copy of the settings the
 * factory was constructed with.
 */
#include "osservice/LinuxOSServiceFactory.h"

#include "osservice/LinuxHttpService.h"

namespace ZEL::Tavolix::OSService {

Linux_OSServiceFactory::Linux_OSServiceFactory(HttpTransportSettings settings) : m_settings(std::move(settings)) {}

std::shared_ptr<HttpService> Linux_OSServiceFactory::createHttpService(const std::string& url) {
    return std::make_shared<Linux_HttpService>(url, m_settings);
}

}  // namespace ZEL::Tavolix::OSService
