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

// The curve byte strings of an EC parameter record (the keys module's record starts with
// them): field prime, A, B, base point, order and cofactor, and the record that adds a
// seventh string (the curve seed).
struct ZI_EC_CURVE_FIELDS {
    Z_MEM* mem;
    std::int32_t fieldType;  // 0 prime field, 1 and 2 the binary-field forms
    ZI_DER_VALUE field;
    ZI_DER_VALUE a;
    ZI_DER_VALUE b;
    ZI_DER_VALUE base;
    ZI_DER_VALUE order;
    ZI_DER_VALUE cofactor;
};
struct ZI_EC_CURVE_FIELDS7 {
    ZI_EC_CURVE_FIELDS six;
    ZI_DER_VALUE seventh;
};

// Copies the record into `target` with its own copies of the curve strings from mem; when a
// copy fails what was made is freed and the answer is 16. Strings are freed by the owner
// with zi_mem_free_wipe.
[[nodiscard]] int zi_ec_params_dup_six(Z_MEM* mem, ZI_EC_CURVE_FIELDS* target, const ZI_EC_CURVE_FIELDS* source);
[[nodiscard]] int zi_ec_params_dup_six(Z_MEM* mem, ZI_EC_CURVE_FIELDS7* target, const ZI_EC_CURVE_FIELDS7* source);
// Wipes and frees the curve strings a duplicate holds (every string of the record).
void zi_ec_params_free_six(ZI_EC_CURVE_FIELDS* fields);
void zi_ec_params_free_six(ZI_EC_CURVE_FIELDS7* fields);

// Explicit EC domain parameters (SpecifiedECDomain, version 1, of a prime field): the curve
// fields (big-endian numbers for the prime, order and cofactor, octet strings for A, B and
// the base point) and an optional seed (BIT STRING content: unused-bit count, then the bits),
// written into the curve before the base point. A cofactor of no bytes is left out. Binary
// fields give 520.
[[nodiscard]] int zi_ec_params_encode(Z_MEM* mem, const ZI_EC_CURVE_FIELDS* curve, const ZI_DER_VALUE* seed,
                                      ZI_DER_VALUE* out);

// Decoders over the keys module's table decoder. Results point into the data; data left
// after the structure gives 524.
// SubjectPublicKeyInfo: the algorithm OID and parameters as complete encodings (parameters
// empty when absent) and the key octets (the BIT STRING must have no unused bits).
[[nodiscard]] int zi_ec_pubkey_decode(const std::uint8_t* data, std::uint32_t length, ZI_DER_VALUE* algorithm,
                                      ZI_DER_VALUE* parameters, ZI_DER_VALUE* key);
// ECParameters: a named curve (its OID as a complete encoding in `named`, the fields left
// empty) or explicit parameters of a prime field (fields and seed, `named` empty).
[[nodiscard]] int zi_ec_params_decode(const std::uint8_t* data, std::uint32_t length, ZI_DER_VALUE* named,
                                      ZI_EC_CURVE_FIELDS* curve, ZI_DER_VALUE* seed);
// The private-key structure: version, algorithm OID and parameters (complete encodings), the
// key octets and the explicit [0] part's content (empty when absent).
[[nodiscard]] int zi_ec_privkey_decode(const std::uint8_t* data, std::uint32_t length, std::uint16_t* version,
                                       ZI_DER_VALUE* algorithm, ZI_DER_VALUE* parameters, ZI_DER_VALUE* key,
                                       ZI_DER_VALUE* extra);

// An object that holds an inner component for one type identity.
struct ZI_KEY_INNER_HOLDER {
    const void* identity;
    void* inner;
};
// The inner component when asked with the holder's identity; 15 otherwise.
[[nodiscard]] int zi_key_obj_get_inner1(const ZI_KEY_INNER_HOLDER* object, void** out, const void* identity);
