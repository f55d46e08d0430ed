#pragma once

// What a CT-KIP exchange's transport may do: which server addresses it may use, and which
// certificate authorities it trusts.
//
// Over plain "http://" a man in the middle would learn the activation code and the server's
// token key, so plain HTTP is allowed only to this machine's loopback address (127.0.0.0/8,
// [::1] or the name "localhost"), where a local test or proxy server listens; "https://" goes
// anywhere.
//
// Servers' certificates are checked against the system's authorities, or against the bundle
// that the machine setting "ProvisioningCAFile" of the library names (a machine setting only:
// a user cannot make the exchange trust a server of their choosing). Neither the settings file
// nor the bundle is used when another user could change it (the platform's check of files that
// choose whom to trust); the refusal is logged. Plain HTTP to this machine allows the IPv6
// loopback address as well.

#include "osservice/HttpTransportSettings.h"

#include <string>

namespace ZEL::Tavolix {

bool provisioningAddressAllowed(const std::string& url);

// The host's transport settings, with the machine's authority bundle when the host named none.
OSService::HttpTransportSettings provisioningTransportSettings();

}  // namespace ZEL::Tavolix
