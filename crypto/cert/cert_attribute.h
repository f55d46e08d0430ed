#pragma once

// The attribute certificate's decoder (method 5's helper for kind 4).

#include "cert_internal.h"

#include <cstdint>

[[nodiscard]] int zi_cert_decode_attribute(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length,
                                           const std::uint8_t* data, std::uint32_t* consumed);
