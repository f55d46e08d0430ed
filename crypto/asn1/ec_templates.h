#pragma once

// The table-driven templates of the EC encodings, shared by their encoders and decoders.
// On decoding, an entry without a decode callback gives its slot the element's whole
// encoding.

#include "asn1/der_table.h"

#include <cstdint>

// Value slots of the templates.
enum : std::int32_t {
    ZI_EC_SLOT_ALGORITHM,
    ZI_EC_SLOT_PARAMETERS,
    ZI_EC_SLOT_KEY,
    ZI_EC_SLOT_VERSION,
    ZI_EC_SLOT_EXTRA,
    ZI_EC_SLOT_FIELD_TYPE,
    ZI_EC_SLOT_PRIME,
    ZI_EC_SLOT_A,
    ZI_EC_SLOT_B,
    ZI_EC_SLOT_SEED,
    ZI_EC_SLOT_BASE,
    ZI_EC_SLOT_ORDER,
    ZI_EC_SLOT_COFACTOR,
    ZI_EC_SLOTS,
};

// SubjectPublicKeyInfo, the private-key structure, SpecifiedECDomain.
const ZI_DER_ENTRY* zi_ec_public_key_template();
const ZI_DER_ENTRY* zi_ec_private_key_template();
const ZI_DER_ENTRY* zi_ec_specified_domain_template();

// The prime-field type 1.2.840.10045.1.1, a complete encoding.
inline constexpr std::uint8_t ZI_EC_PRIME_FIELD_OID[] = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x01, 0x01};
