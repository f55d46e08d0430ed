#pragma once

// The factory of this platform: HTTP services over libcurl.

#include "osservice/HttpTransportSettings.h"
#include "osservice/OSServiceFactory.h"

namespace ZEL::Tavolix::OSService {

class Linux_OSServiceFactory : public OSServiceFactory {
public:
    explicit Linux_OSServiceFactory(HttpTransportSettings settings = {});
    std::shared_ptr<HttpService> createHttpService(const std::string& url) override;

private:
    HttpTransportSettings m_settings;
};

}  // namespace ZEL::Tavolix::OSService
