#pragma once

// Loading an object's extension list from the DER of its extensions (SEQUENCE OF Extension),
// or emptying it for none.

#include "cert/cert_internal.h"

#include <cstdint>

[[nodiscard]] int zi_cert_extensions_load(Z_CERT* object, const std::uint8_t* der, std::uint32_t length);
