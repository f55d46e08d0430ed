#pragma once

// Elliptic-curve encodings over the table-driven DER encoder: named-curve identifiers and
// their object identifiers, point coordinates, and public- and private-key structures.

#include "asn1/der_table.h"

#include <cstdint>

// Named-curve identifiers.
enum : std::int32_t {
    ZI_EC_CURVE_FIRST = 4096,  // X9.62 characteristic-two curves 1.2.840.10045.3.0.1 to .20
    ZI_EC_CURVE_PRIME_FIRST = 4116,  // X9.62 prime curves 1.2.840.10045.3.1.1 to .7
    ZI_EC_CURVE_P256 = 4122,
    ZI_EC_CURVE_LAST = 4157,
    ZI_EC_CURVE_UNKNOWN = 12203,
};

// The curve's OBJECT IDENTIFIER, tag and length octets included, in a block from mem
// (freed with zi_mem_free): 0, or 1 for an id without OID or when memory runs out.
int zi_ec_curve_oid_from_id(Z_MEM* mem, ZI_DER_VALUE* oid, std::int32_t curve);

struct ZI_EC_POINT {
    const std::uint8_t* data;  // the encoded point: 04 X Y (uncompressed) or 06/07 X Y (hybrid)
    std::uint32_t length;
    std::uint32_t fieldSize;   // octets of one coordinate
};

// A coordinate of an uncompressed or hybrid point: 9 for another form, 2 when the point is
// too short, 6 when the buffer is smaller than the field size; a null buffer reports the size.
int zi_ec_point_x(const ZI_EC_POINT* point, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* length);
int zi_ec_point_y(const ZI_EC_POINT* point, std::uint8_t* buffer, std::uint32_t capacity, std::uint32_t* length);

// SubjectPublicKeyInfo: SEQUENCE { SEQUENCE { algorithm OID, parameters (a complete
// encoding, optional) }, BIT STRING of the key octets }. OIDs and parameters are complete
// encodings. The result goes through zi_asn1_map_status.
int zi_ec_pubkey_encode(Z_MEM* mem, const ZI_DER_VALUE* algorithm, const ZI_DER_VALUE* parameters,
                        const ZI_DER_VALUE* key, ZI_DER_VALUE* out);
// The private-key structure: SEQUENCE { version INTEGER, algorithm identifier, OCTET STRING
// key, optional explicit [0] part (a complete encoding) }; version holds two octets.
int zi_ec_privkey_encode(Z_MEM* mem, const ZI_DER_VALUE* version, const ZI_DER_VALUE* algorithm,
                         const ZI_DER_VALUE* parameters, const ZI_DER_VALUE* key, const ZI_DER_VALUE* extra,
                         ZI_DER_VALUE* out);
