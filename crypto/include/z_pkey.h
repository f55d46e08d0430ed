#pragma once

// Key objects. A key context (resource 1600/1) makes, encodes, decodes, copies and compares
// key objects by dispatching to the key-type modules of resource type 1600 (subtype = the
// operation, selection mask = the key type's bit | the operation's class bit). A secret key
// (resource 800/1) holds raw key bytes for symmetric algorithms and MACs.

#include "z_data.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_CR_CTX;
struct Z_PKEY;
struct Z_PKEY_CTX;
struct Z_SKEY;

// Key types with a selection bit.
enum : std::int32_t {
    Z_PKEY_ANY = -1,
    Z_PKEY_RSA = 6,
    Z_PKEY_DH = 28,
    Z_PKEY_DSA = 116,
    Z_PKEY_EC = 178,
    Z_PKEY_DSA_PARAMS = 1001,
    Z_PKEY_EC_PARAMS = 1002,
};

// Private-key decoding kept a partly filled key (it is handed back with this code).
inline constexpr std::int32_t Z_ERR_PARTIAL_KEY = 10028;

// Key-context info ids and controls.
enum : std::int32_t {
    Z_PKEY_CTX_INFO_LIB_CTX = 1,
    Z_PKEY_CTX_INFO_METHOD = 2,
    Z_PKEY_CTX_INFO_CR_CTX = 3,
    Z_PKEY_CTX_INFO_FLAGS = 4,
    Z_PKEY_CTX_INFO_DATA = 5,
    Z_PKEY_CTX_INFO_MEM = 6,
    Z_PKEY_CTX_INFO_OBJECT = 7,
    Z_PKEY_CTX_INFO_LOCKS = 10001,
    Z_PKEY_CTX_CTRL_REFERENCE = 10001,
    Z_PKEY_CTX_CTRL_FIND = 10002,
    Z_PKEY_CTX_CTRL_NEW_KEY = 10003,
    Z_PKEY_CTX_CTRL_ADD_PAIR = 10004,
};
// Info ids every key object answers.
enum : std::int32_t {
    Z_PKEY_INFO_CTX = 2001,
    Z_PKEY_INFO_TYPE = 2006,
    Z_PKEY_INFO_BITS = 2007,
    Z_PKEY_INFO_MEM = 2034,
    Z_PKEY_INFO_FILTER = 2042,
    Z_PKEY_INFO_FILTER_ARGUMENT = 2043,
    Z_PKEY_CTRL_REFERENCE = 10001,
};

// Secret-key info ids.
enum : std::int32_t {
    Z_SKEY_INFO_BYTES = 20014,
    Z_SKEY_INFO_LENGTH = 20015,
    Z_SKEY_INFO_MEM = 20016,
    Z_SKEY_INFO_LIB_CTX = 20017,
    Z_SKEY_INFO_FILTER = 20021,
    Z_SKEY_INFO_FILTER_ARGUMENT = 20022,
    Z_SKEY_INFO_ITEMS = 30001,
    Z_SKEY_INFO_COMPANION = 30002,
    Z_SKEY_SET_REMOVE = 18688,
};

// ---- key contexts -------------------------------------------------------------------------

[[nodiscard]] int Z_PKEY_CTX_new(Z_LIB_CTX* lib, std::int32_t flags, std::int32_t keyType, Z_PKEY_CTX** out);
[[nodiscard]] int Z_PKEY_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_PKEY_CTX** out);
int Z_PKEY_CTX_free(Z_PKEY_CTX* ctx);
ZEL_DELETER(Z_PKEY_CTX, Z_PKEY_CTX_free);
[[nodiscard]] int Z_PKEY_CTX_reference(Z_PKEY_CTX* ctx);
[[nodiscard]] int Z_PKEY_CTX_get_mem(Z_PKEY_CTX* ctx, Z_MEM** out);

// ---- key objects --------------------------------------------------------------------------

[[nodiscard]] int Z_PKEY_new(Z_PKEY_CTX* ctx, std::int32_t keyType, Z_PKEY** out);
[[nodiscard]] int Z_PKEY_new_mem(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t keyType, Z_PKEY** out);
[[nodiscard]] int Z_PKEY_from_binary(Z_PKEY_CTX* ctx, std::int32_t flags, std::int32_t keyType, std::uint32_t length,
                       const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key);
[[nodiscard]] int Z_PKEY_from_binary_mem(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::int32_t keyType,
                           std::uint32_t length, const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key);
[[nodiscard]] int Z_PKEY_from_private_binary(Z_PKEY_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::int32_t keyType,
                               std::uint32_t length, const std::uint8_t* data, std::uint32_t* consumed, Z_PKEY** key);
[[nodiscard]] int Z_PKEY_to_binary(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
[[nodiscard]] int Z_PKEY_to_public_binary(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
[[nodiscard]] int Z_PKEY_cmp(Z_PKEY* a, Z_PKEY* b, std::int32_t* result);
[[nodiscard]] int Z_PKEY_copy(Z_PKEY* key, Z_PKEY* target, std::int32_t flags);
[[nodiscard]] int Z_PKEY_dup(Z_PKEY* key, Z_MEM* mem, std::int32_t flags, Z_PKEY** out);
[[nodiscard]] int Z_PKEY_get_info(Z_PKEY* key, std::int32_t id, void* out);
[[nodiscard]] int Z_PKEY_set_info(Z_PKEY* key, std::int32_t id, void* value);
int Z_PKEY_free(Z_PKEY* key);
ZEL_DELETER(Z_PKEY, Z_PKEY_free);
[[nodiscard]] int Z_PKEY_reference(Z_PKEY* key);
[[nodiscard]] std::int32_t Z_PKEY_get_type(Z_PKEY* key);      // -1 when it cannot be read
[[nodiscard]] std::int32_t Z_PKEY_get_num_bits(Z_PKEY* key);  // 0 when it cannot be read
Z_PKEY_CTX* Z_PKEY_get_ctx(Z_PKEY* key);        // null when it cannot be read

// ---- secret keys --------------------------------------------------------------------------

[[nodiscard]] int Z_SKEY_new(Z_LIB_CTX* lib, std::uint32_t flags, const Z_DATA* bytes, Z_SKEY** out);
[[nodiscard]] int Z_SKEY_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, std::uint32_t flags, const Z_DATA* bytes, Z_SKEY** out);
int Z_SKEY_free(Z_SKEY* key);
ZEL_DELETER(Z_SKEY, Z_SKEY_free);
[[nodiscard]] int Z_SKEY_get_info(Z_SKEY* key, std::int32_t id, void* out);
[[nodiscard]] int Z_SKEY_dup(Z_SKEY* key, Z_SKEY** out);
[[nodiscard]] int Z_SKEY_dup_mem(Z_SKEY* key, Z_MEM* mem, Z_SKEY** out);
