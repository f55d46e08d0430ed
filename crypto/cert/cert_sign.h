#pragma once

// Methods 2 (verify), 3 (sign) and 6 (public key) of the certificate module.

#include "cert_internal.h"

#include <cstdint>

[[nodiscard]] int zi_cert_sign(Z_CERT* object, Z_PKEY* key, std::int32_t algorithm);
[[nodiscard]] int zi_cert_verify(Z_CERT* object, Z_PKEY* key, std::int32_t* valid);
[[nodiscard]] int zi_cert_public_key(Z_CERT* object, Z_MEM* mem, std::int32_t copy, Z_PKEY** out);

// The subject-public-key-info decoders the module hands to the key-type modules (resource 1600,
// subtype 5, the format bit 0x100000 with the key type's bit).
const Z_RES_ITEM* zi_cert_spki_decoder_item(int index);  // null past the last
