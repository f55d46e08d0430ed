#pragma once

// The process's operating-system services. A host gives the process's HTTP exchanges its own
// settings (time-outs, a certificate prompt, trusted authorities); provisioning asks the
// factory for the HTTP service of each exchange with the settings it needs. Tests put a
// scripted factory in the platform's place.

#include "osservice/HttpTransportSettings.h"
#include "osservice/OSServiceFactory.h"

#include <memory>

namespace ZEL::Tavolix::OSService {

// The host's settings; the defaults until a host sets them (the system's authorities, no
// prompt: an unknown authority is refused).
HttpTransportSettings processHttpSettings();
void setProcessHttpSettings(HttpTransportSettings settings);

// The platform's factory over `settings`, or the factory put in its place.
std::shared_ptr<OSServiceFactory> processOSServiceFactory(const HttpTransportSettings& settings);
// Null restores the platform's factory.
void setProcessOSServiceFactory(std::shared_ptr<OSServiceFactory> factory);

}  // namespace ZEL::Tavolix::OSService
