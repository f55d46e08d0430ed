#pragma once

// Makes the operating-system services the provisioning code needs: an HTTP service per
// exchange.

#include "osservice/HttpService.h"

#include <memory>
#include <string>

namespace ZEL::Tavolix::OSService {

class OSServiceFactory {
public:
    virtual ~OSServiceFactory() = default;
    virtual std::shared_ptr<HttpService> createHttpService(const std::string& url) = 0;
};

}  // namespace ZEL::Tavolix::OSService
