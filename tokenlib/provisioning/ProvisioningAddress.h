#pragma once

// Which server addresses a CT-KIP exchange may use. Over plain "http://" a man in the middle
// would learn the activation code and the server's token key, so plain HTTP is allowed only
// to this machine's loopback address (127.0.0.0/8 or the name "localhost"), where a local test
// or proxy server listens; "https://" goes anywhere.

#include <string>

namespace ZEL::Tavolix {

bool provisioningAddressAllowed(const std::string& url);

}  // namespace ZEL::Tavolix
