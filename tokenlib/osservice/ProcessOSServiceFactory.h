#pragma once

// The process's one factory of operating-system services. Provisioning asks it for the HTTP
// service of each exchange; a host replaces it to give the transport its own settings (trusted
// authorities, time-outs, a certificate prompt), and tests replace it with a scripted one.

#include "osservice/OSServiceFactory.h"

#include <memory>

namespace ZEL::Tavolix::OSService {

std::shared_ptr<OSServiceFactory> processOSServiceFactory();
// Null restores the platform's factory with its default settings.
void setProcessOSServiceFactory(std::shared_ptr<OSServiceFactory> factory);

}  // namespace ZEL::Tavolix::OSService
