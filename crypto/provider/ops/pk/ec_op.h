#pragma once

// The elliptic-curve operation objects of the software provider: ECAES and ECIES (kind 1), ECDSA
// signatures (kind 6)
// with their digest pairs, ECDH and ECDH with the cofactor (kind 5), EC key generation
// (kind 8) and EC parameter generation (kind 9), over the curve code of crypto/ecc. Each object keeps an EC key-data record and
// the parameter records it loaded from its key, and reaches the curve code only through the
// loaders and adapters declared here.

#include "dispatch/cr_impl.h"
#include "dispatch/res_item.h"
#include "ecc/ec_arith.h"
#include "keys/ec_curve_table.h"
#include "keys/ec_params.h"
#include "z_data.h"

#include <cstddef>
#include <cstdint>

struct Z_PKEY;
struct Z_CR_CTX;

// Settings of the objects (crypto-object info ids).
enum : std::int32_t {
    ZI_EC_OP_LENGTH = 30002,
    ZI_EC_OP_RANDOM_OBJECT = 30011,
    ZI_EC_OP_CHECK_PUBLIC = 30014,
    ZI_EC_OP_PRIVATE_FROM_KEY = 40003,
    ZI_EC_OP_SELF_TEST = 40006,
    ZI_EC_OP_PARAMETERS_KEY = 40204,
    ZI_EC_OP_BUILD_TABLE = 40209,
    ZI_EC_OP_USE_TABLES = 40210,
    ZI_EC_OP_PRIVATE_VALUE = 40303,
    ZI_EC_OP_RAW = 50001,
    ZI_EC_OP_SIGNATURE_LENGTH = 50002,
};

// Settings of EC parameter generation.
enum : std::int32_t {
    ZI_EC_PARAMGEN_FIELD_BITS = 40001,   // int, default 163
    ZI_EC_PARAMGEN_SELF_TEST = 40005,    // int: check a key pair and ECDH on the result
    ZI_EC_PARAMGEN_FIELD_TYPE = 40201,   // int: 0 prime, 1 normal basis (default), 2 polynomial basis
    ZI_EC_PARAMGEN_ORDER_BITS = 40202,   // int; 0 means the field bits - 7
    ZI_EC_PARAMGEN_UPPER_BOUND = 40203,  // int: bound of the cofactor's prime factors; 0 means 255
};

// Key items of EC keys (key info ids).
enum : std::int32_t {
    ZI_EC_KEY_BITS = 2007,
    ZI_EC_KEY_FIELD_TYPE = 2020,
    ZI_EC_KEY_PUBLIC = 2027,
    ZI_EC_KEY_PRIVATE = 2030,
    ZI_EC_KEY_NAMED_CURVE = 2031,
    ZI_EC_KEY_BASE_TABLE = 2033,    // one-table or two-table buffer of the base point
    ZI_EC_KEY_PUBLIC_TABLE = 2035,  // two-table buffer of the public point
    ZI_EC_KEY_ARITHMETIC = 2037,    // the arithmetic method table chosen for the key (a pointer)
    ZI_EC_KEY_MULTIPLIER = 2038,    // its point multiplier (a pointer)
};
// The class of the key items an object keeps in its item list.
inline constexpr std::int32_t ZI_EC_ITEM_CLASS = 24;

// Load-mask bits of the parameter loaders.
enum : std::uint32_t {
    ZI_EC_LOAD_FIELDS_DONE = 0x1,  // the curve fields are already in the record
    ZI_EC_LOAD_NO_TABLE = 0x2,
    ZI_EC_LOAD_BUILD_TABLE = 0x4,
};

// Key-data get-info ids.
enum : std::int32_t {
    ZI_EC_KD_FIELD_KIND = 1,
    ZI_EC_KD_ECAES_ELEMENT = 4096,
    ZI_EC_KD_ECDH_PRIVATE_LENGTH = 16384,
    ZI_EC_KD_ECDH_PRIVATE_COPY = 16385,
    ZI_EC_KD_ECDSA_R_WIDTH = 20480,
    ZI_EC_KD_ECDSA_S_WIDTH = 20481,
    ZI_EC_KD_ECDSA_DER_BOUND = 20482,
};

// What the key-data record holds: the kind of the curve context behind it.
enum class ZiEcContextKind : std::int32_t { None, Sign, Verify, Ecdh, Encrypt, Decrypt };

// The EC key-data record: memory, field kind (1 prime, 2 binary polynomial, 3 binary normal)
// and the curve context an operation created, with the function that releases it.
struct ZI_EC_KEY_DATA {
    Z_MEM* mem;
    std::int32_t fieldKind;
    ZiEcContextKind kind;
    void* context;
    void (*cleanup)(void* context);
};
[[nodiscard]] int zi_ec_key_data_init(ZI_EC_KEY_DATA* record, Z_MEM* mem, std::int32_t kind);
// Releases the context (null-safe) and zero-fills the record.
void zi_ec_key_data_clear(ZI_EC_KEY_DATA* record);
// The key-data get-info ids above; 15 for a null record or an id the context cannot answer.
[[nodiscard]] int zi_ec_key_data_get_info(const ZI_EC_KEY_DATA* record, std::int32_t id, void* out);
// The field kind of a parameter record's field type: 0 prime -> 1, 1 normal -> 3, 2 -> 2.
std::int32_t zi_ec_field_kind(std::int32_t fieldType);

// Parameter loading from a key (the record was made by zi_ec_params_init). 10017 null key;
// the named-curve id (2031, 0 when absent), the curve fields, then the private value (2030)
// or the public point (2027), then the arithmetic of the field type.
[[nodiscard]] int zi_ec_params_load_private(Z_CR* op, Z_PKEY* key, std::uint32_t flags, Z_EC_PARAMS* params);
[[nodiscard]] int zi_ec_params_load_public(Z_CR* op, Z_PKEY* key, Z_EC_PARAMS* params, std::uint32_t flags);
// The nested record: the arithmetic the key carries (2037 and 2038, taken only when they are
// this toolkit's own), else that of the field type (2 for a normal basis); then, unless the
// mask says no tables, the key's base table (2033), else the provider's table of its named
// curve, else one built for it when the mask asks.
// Tables are kept in the object's item list (class 24), which the records point into.
[[nodiscard]] int zi_ec_nested_setup(Z_CR* op, Z_PKEY* key, std::uint32_t flags, Z_EC_PARAMS* params);
// The base-point table of the record built, set on the key as 2033 and made the record's table.
[[nodiscard]] int zi_ec_base_table_build(Z_CR* op, Z_EC_PARAMS* params, Z_PKEY* key);
// The public point's two-table buffer built and set on the key as 2035; `out` views the copy.
[[nodiscard]] int zi_ec_public_table_build(Z_CR* op, const Z_EC_PARAMS* params, Z_PKEY* key, Z_DATA* out);
// The key's public table (2035), or one built when the mask asks; none is no error (empty out).
[[nodiscard]] int zi_ec_public_table_load(Z_CR* op, const Z_EC_PARAMS* params, Z_PKEY* key, std::uint32_t flags,
                                          Z_DATA* out);
// Forgets the curve items and tables the object keeps in its item list.
void zi_cr_ec_items_drop(Z_CR* op);
// 1 when the record's public point is a valid point of its curve (prime or polynomial-basis
// field), 0 otherwise, a normal basis included.
[[nodiscard]] int zi_ec_public_key_check(Z_MEM* mem, const Z_EC_PARAMS* params);

// The random object an EC operation draws from: the caller's (setting 30011), else the first
// HMAC generator that suits `bits` (SHA-1 up to 223 bits, SHA-224 to 255, SHA-256 to 383,
// SHA-384 to 511, SHA-512 above), made once and kept as the object's random setting.
[[nodiscard]] int zi_cr_ec_random_get(Z_CR* object, std::int32_t bits, Z_CR** out);
// The random function of the curve code over a random object (the argument).
[[nodiscard]] int zi_cr_ec_random_fill(void* random, std::uint8_t* out, std::uint32_t length);

// The EC parameter check of freshly generated domain parameters: a key pair can be made on
// them, and ECDH and ECDH with the cofactor agree between two parties.
[[nodiscard]] int zi_ec_key_agree_check(Z_CR_CTX* ctx, Z_PKEY* key);

// Curve codes of the adapters turned into toolkit codes: 0 stays, anything else is 10001.
[[nodiscard]] int zi_ec_op_code(int curveCode);

// The state every EC operation object keeps (zero-filled from the object's memory): the
// key-data record with the curve context, the parameter records its key was loaded into, the
// contexts themselves, a private value taken from a key, and the state flags.
struct ZI_EC_OP_STATE {
    ZI_EC_KEY_DATA keyData;
    std::uint32_t flags;
    Z_EC_PARAMS publicParams;
    Z_EC_PARAMS privateParams;
    ZI_EC_BYTES givenPrivate;  // setting 40003, from the object's memory
    void* context;             // the curve context the key-data record holds
};

// State flags.
enum : std::uint32_t {
    ZI_EC_OP_PUBLIC_LOADED = 0x1,
    ZI_EC_OP_PRIVATE_LOADED = 0x2,
    ZI_EC_OP_RAW_FORM = 0x4,
    ZI_EC_OP_CHECK_KEY = 0x8,
    ZI_EC_OP_BUILD_SET_1 = 0x10,
    ZI_EC_OP_BUILD_SET_0 = 0x20,
    ZI_EC_OP_TABLES_SET_1 = 0x40,
    ZI_EC_OP_TABLES_SET_0 = 0x80,
    ZI_EC_OP_SELF_TEST_ON = 0x100,
};

[[nodiscard]] int zi_ec_op_attach(Z_CR* object);
// Releases the contexts, the parameter records, the given private value, the random setting
// and the state.
int zi_ec_op_detach(Z_CR* object);
ZI_EC_OP_STATE* zi_ec_op_state(const Z_CR* object);
// Drops what a previous init loaded and clears the loaded flags of both directions.
void zi_ec_op_reset(Z_CR* object);
// A fresh parameter record of the state (the previous one released).
[[nodiscard]] int zi_ec_op_params_new(Z_CR* object, Z_EC_PARAMS* params);
// The load mask of the table switches (the key's info 2003 and settings 40209, 40210).
std::uint32_t zi_ec_op_load_mask(const ZI_EC_OP_STATE* state, Z_PKEY* key);
// Settings shared by the EC objects: 30011 random, 40209, 40210. 10011 for another id.
[[nodiscard]] int zi_ec_op_set_common(Z_CR* object, std::int32_t id, void* value);
[[nodiscard]] int zi_ec_op_get_common(Z_CR* object, std::int32_t id, void* out);
// Setting 40003: a copy of the key's private value (2030) as the state's given private value,
// replacing (and wiping) an earlier one; 10017 for a null key, the key's code when it has none.
[[nodiscard]] int zi_ec_op_take_private(Z_CR* object, Z_PKEY* key);
// The curve context into the key-data record, with its clean-up.
void zi_ec_op_hold_context(ZI_EC_OP_STATE* state, ZiEcContextKind kind, void* context, void (*cleanup)(void*));

// The implementation records behind the items.
extern const ZI_CR_SIGNATURE_IMPL zi_ecdsa_signature_impl;
extern const ZI_CR_KAGREE_IMPL zi_ecdh_kagree_impl;
extern const ZI_CR_KAGREE_IMPL zi_ecdhc_kagree_impl;
extern const ZI_CR_KEYGEN_IMPL zi_ec_keygen_impl;
extern const ZI_CR_PARAMGEN_IMPL zi_ec_paramgen_impl;
extern const ZI_CR_ASYM_IMPL zi_ecaes_impl;
extern const ZI_CR_ASYM_IMPL zi_ecies_impl;

// The items of each file, null past the last.
const Z_RES_ITEM* zi_prov_ecdsa_item(int index);
const Z_RES_ITEM* zi_prov_ecdh_item(int index);
const Z_RES_ITEM* zi_prov_ec_keygen_item();
const Z_RES_ITEM* zi_prov_ec_paramgen_item();
const Z_RES_ITEM* zi_prov_ecaes_item(int index);
const Z_RES_ITEM* zi_prov_ecies_item(int index);
// All EC items in list order, ended by a null entry.
const Z_RES_ITEM* const* zi_prov_ec_items();
inline constexpr std::size_t ZI_PROV_EC_ITEM_COUNT = 23;
// The named curves' precomputed data: one curve-table item (type 603) with flag 2 for every
// curve record, in the records' order, whose extra data is the curve's base-point table
// ({bytes, length}, built at the first request).
const Z_RES_ITEM* zi_prov_ec_curve_table_item(int index);
inline constexpr std::size_t ZI_PROV_EC_CURVE_TABLE_COUNT = ZI_EC_CURVE_COUNT;
