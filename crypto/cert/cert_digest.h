#pragma once

// The digest of a certificate-world object's DER (MD2, MD5 or SHA-1): certificate stores compare
// certificates by it. A null buffer asks the digest's length.

#include "z_cert.h"

#include <cstdint>

[[nodiscard]] int zi_obj_digest(Z_CERT* object, std::int32_t info, std::int32_t digest, std::uint32_t size,
                                std::uint8_t* buffer, std::uint32_t* length);
[[nodiscard]] int zi_cert_digest(Z_CERT* object, std::int32_t digest, std::uint32_t size, std::uint8_t* buffer,
                                 std::uint32_t* length);
