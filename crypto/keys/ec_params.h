#pragma once

// The records the elliptic-curve algorithms and encodings fill from a key and store back: the
// EC parameter record (the curve part, the key value, the named curve and a nested curve
// record) and the EC domain record of the parameter codec (a curve record, the public point,
// the public-point table and a table of precomputed points), with their copy, clear and
// release operations, and ECParameters written from and read into a domain record by the EC
// module's own codec. Codes are the EC engine's: 15 a null argument, 16 no memory, 10 a buffer
// too small, 513 parameters that do not decode or have no encoding.

#include "keys/ec_curve_table.h"

#include <cstdint>

struct Z_MEM;

inline constexpr int ZI_EC_ST_NULL = 15;
inline constexpr int ZI_EC_ST_NO_MEMORY = 16;
inline constexpr int ZI_EC_ST_TOO_SMALL = 10;
inline constexpr int ZI_EC_ST_BAD_PARAMETERS = 513;

struct Z_EC_PARAMS {
    Z_EC_CURVE_PART curve;
    ZI_EC_BYTES key;                // the public point or the private value, from the curve's memory
    std::int32_t namedCurve;
    Z_EC_CURVE_RECORD* nested;      // allocated zero-filled by zi_ec_params_init
};

struct Z_EC_DOMAIN {
    Z_EC_CURVE_RECORD curve;
    ZI_EC_BYTES publicPoint;
    ZI_EC_BYTES publicTable;
    std::uint8_t** points;          // table of precomputed points: one inner block, then the outer
    std::int32_t namedCurve;
};

// Zero-fills and clears the record and allocates its nested curve record zero-filled.
[[nodiscard]] int zi_ec_params_init(Z_MEM* mem, Z_EC_PARAMS* record);
// Binds the memory object and zeroes the curve part (the strings are forgotten, not freed).
[[nodiscard]] int zi_ec_params_clear(Z_MEM* mem, Z_EC_CURVE_PART* curve);
// A copy of {bytes, length} from mem; an empty source gives an empty destination.
[[nodiscard]] int zi_mem_item_dup(Z_MEM* mem, const ZI_EC_BYTES* source, ZI_EC_BYTES* destination);
// The numbers of the curve part, then the six strings in order, bound to mem; strings copied
// before a failure stay in the destination.
[[nodiscard]] int zi_ec_params_copy(Z_MEM* mem, const Z_EC_CURVE_PART* source, Z_EC_CURVE_PART* destination);
// Zero-fills and frees each of the six strings and clears it.
void zi_ec_params_wipe_fields(Z_EC_CURVE_PART* curve);
// The six strings, the nested record's strings and the nested record, and the key value.
void zi_ec_params_release(Z_EC_PARAMS* record);
void zi_ec_params_cleanup(Z_EC_PARAMS* record);  // null does nothing
// The table of precomputed points, the arithmetic callback and method, and the six strings.
void zi_ec_curve_record_cleanup(Z_EC_DOMAIN* domain);

// The four identities of the EC codecs an encoding or decoding object may be bound under.
extern const char zi_ec_codec_public_encode;
extern const char zi_ec_codec_public_decode;
extern const char zi_ec_codec_params_encode;
extern const char zi_ec_codec_params_decode;
struct ZI_KEY_INNER_HOLDER;
// The domain record bound to a codec object asked for with its identity; 15 for another one.
[[nodiscard]] int zi_key_obj_get_inner(const ZI_KEY_INNER_HOLDER* object, const void* identity, Z_EC_DOMAIN** out);

// ECParameters of the record: the named curve's OID when its id has one, else the specified
// domain (no seed). A null buffer reports the length; a smaller size answers 10. The strings
// it writes are taken from the record's memory object (mem when the record has none).
[[nodiscard]] int zi_ec_params_der_encode(Z_MEM* mem, const Z_EC_DOMAIN* domain, std::uint8_t* buffer,
                                          std::uint32_t size, std::uint32_t* length);
// ECParameters into a zero-filled domain record: a known curve's OID sets the named-curve id,
// a specified domain the curve part (strings from mem; domain form 1); the length of the outer
// element is reported. Free the strings with zi_ec_curve_record_cleanup.
[[nodiscard]] int zi_ec_params_der_decode(Z_MEM* mem, Z_EC_DOMAIN* domain, const std::uint8_t* data,
                                          std::uint32_t length, std::uint32_t* used);
