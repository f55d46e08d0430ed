#pragma once

// Crypto contexts and crypto objects. A crypto context, made from a library context, makes
// crypto objects of eleven kinds. An object is created unbound; its init finds an
// implementation (a type-601 resource item) and binds it, and the operations below then
// dispatch into the bound implementation. Every function returns 0 or a library code.

#include "z_alg.h"
#include "z_data.h"
#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_MEM;
struct Z_CR;
struct Z_CR_CTX;
struct Z_PKEY;
struct Z_SKEY;
struct Z_RES_ITEM;
struct Z_RES_FILTER_PAIR;

// Crypto-object kinds: the kind word of an object's method table.
enum : std::int32_t {
    Z_CR_KIND_ASYM = 1,
    Z_CR_KIND_CIPHER = 2,
    Z_CR_KIND_DIGEST = 3,
    Z_CR_KIND_RANDOM = 4,
    Z_CR_KIND_KAGREE = 5,
    Z_CR_KIND_SIGNATURE = 6,
    Z_CR_KIND_MAC = 7,
    Z_CR_KIND_KEYGEN = 8,
    Z_CR_KIND_PARAMGEN = 9,
    Z_CR_KIND_KDF = 10,
    Z_CR_KIND_KEYWRAP = 11,
};

// Info ids answered by every crypto object.
enum : std::int32_t {
    Z_CR_INFO_CONTEXT_INFO2 = 30006,
    Z_CR_INFO_KIND = 30007,
    Z_CR_INFO_ALGORITHM = 30008,
    Z_CR_INFO_FLAGS = 30009,
    Z_CR_INFO_COPY_WORD = 30010,
    Z_CR_INFO_PLAIN_INT = 30020,
    Z_CR_INFO_CONTEXT_INFO6 = 30024,
    Z_CR_INFO_MEM = 30120,
    Z_CR_INFO_CONTEXT = 30124,
    Z_CR_INFO_PROVIDER_VERSION = 30202,
    Z_CR_INFO_PROVIDER_NAME = 30203,
    Z_CR_INFO_ERRORS = 35001,
    Z_CR_INFO_IV = 35002,
};

// Crypto-object controls (slot 6).
enum : std::int32_t {
    Z_CR_CTRL_REFERENCE = 1001,
    Z_CR_CTRL_ADD_PAIR = 1002,
    Z_CR_CTRL_CLEAR_ERRORS = 1003,
    Z_CR_CTRL_COPY_ERROR = 1004,
};

// Crypto-context info ids and controls.
enum : std::int32_t {
    Z_CR_CTX_INFO_RANDOM = 0,
    Z_CR_CTX_INFO_ENTROPY = 1,
    Z_CR_CTX_INFO_VALUE2 = 2,
    Z_CR_CTX_INFO_LIB_CTX = 4,
    Z_CR_CTX_INFO_MEM = 5,
    Z_CR_CTX_INFO_VALUE6 = 6,
    Z_CR_CTX_INFO_LOCKS = 40001,
    Z_CR_CTX_CTRL_REFERENCE = 10001,
    Z_CR_CTX_CTRL_ADD_PAIR = 10003,
    Z_CR_CTX_CTRL_NEW_OBJECT = 10004,
    Z_CR_CTX_CTRL_QUERY = 10005,
};

// ---- crypto context ---------------------------------------------------------------------

[[nodiscard]] int Z_CR_CTX_new(Z_LIB_CTX* lib, std::int32_t reserved, Z_CR_CTX** out);
[[nodiscard]] int Z_CR_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_CR_CTX** out);
int Z_CR_CTX_free(Z_CR_CTX* ctx);  // null ignored; always 0
ZEL_DELETER(Z_CR_CTX, Z_CR_CTX_free);
[[nodiscard]] int Z_CR_CTX_get_info(Z_CR_CTX* ctx, std::int32_t id, void* out);
// *out = 2 when an implementation of that kind exists for the algorithm and flags.
[[nodiscard]] int Z_CR_CTX_lookup(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t flags, std::int32_t* out);
// Combined signature algorithm <-> {digest, scheme}; Z_ERR_NOT_SUPPORTED when the table has no such
// row.
[[nodiscard]] int Z_CR_CTX_alg_from_pair(Z_CR_CTX* ctx, std::int32_t first, std::int32_t second, std::int32_t* out);
[[nodiscard]] int Z_CR_CTX_alg_to_pair(Z_CR_CTX* ctx, std::int32_t combined, std::int32_t* first, std::int32_t* second);
// The first item the context's find keeps for {type, subtype, flags, data, pairs}.
[[nodiscard]] int Z_CR_CTX_get_resource(Z_CR_CTX* ctx, Z_MEM* mem, std::int32_t type, std::int32_t subtype, std::uint32_t flags,
                          const void* data, std::int32_t pairCount, const Z_RES_FILTER_PAIR* pairs,
                          const Z_RES_ITEM** out);

// ---- crypto objects -----------------------------------------------------------------------

// Algorithm 0 is the kind's null algorithm for ciphers (41001) and digests (50001) and
// Z_ERR_BAD_VALUE for any other kind. Flag 0x8000 keeps the object's lookups to software items,
// 0x10000 to hardware items.
[[nodiscard]] int Z_CR_new(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t flags, Z_CR** out);
[[nodiscard]] int Z_CR_new_mem(Z_CR_CTX* ctx, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm, std::int32_t flags,
                 Z_CR** out);
int Z_CR_free(Z_CR* object);  // null ignored; always 0
ZEL_DELETER(Z_CR, Z_CR_free);
[[nodiscard]] int Z_CR_set_info(Z_CR* object, std::int32_t id, void* value);
[[nodiscard]] int Z_CR_get_info(Z_CR* object, std::int32_t id, void* out);

[[nodiscard]] int Z_CR_digest_init(Z_CR* object);
[[nodiscard]] int Z_CR_digest_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int Z_CR_digest_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);
[[nodiscard]] int Z_CR_digest(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                std::uint32_t* outLength);

[[nodiscard]] int Z_CR_cipher_encrypt_init(Z_CR* object, Z_SKEY* key, const Z_DATA* iv);
[[nodiscard]] int Z_CR_cipher_decrypt_init(Z_CR* object, Z_SKEY* key, const Z_DATA* iv);
[[nodiscard]] int Z_CR_cipher_update(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                       std::uint32_t* outLength);
[[nodiscard]] int Z_CR_cipher_process(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                        std::uint32_t* outLength);
[[nodiscard]] int Z_CR_cipher_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);

[[nodiscard]] int Z_CR_asym_encrypt_init(Z_CR* object, Z_PKEY* key);
[[nodiscard]] int Z_CR_asym_decrypt_init(Z_CR* object, Z_PKEY* key);
[[nodiscard]] int Z_CR_asym_encrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                      std::uint32_t* outLength);
[[nodiscard]] int Z_CR_asym_decrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                      std::uint32_t* outLength);

[[nodiscard]] int Z_CR_sign_init(Z_CR* object, Z_PKEY* key);
[[nodiscard]] int Z_CR_verify_init(Z_CR* object, Z_PKEY* key);
[[nodiscard]] int Z_CR_sign(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* signature,
              std::uint32_t* signatureLength);
[[nodiscard]] int Z_CR_sign_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int Z_CR_sign_final(Z_CR* object, std::uint8_t* signature, std::uint32_t* signatureLength);
[[nodiscard]] int Z_CR_verify(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                std::uint32_t signatureLength, std::int32_t* result);
[[nodiscard]] int Z_CR_verify_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int Z_CR_verify_final(Z_CR* object, const std::uint8_t* signature, std::uint32_t signatureLength,
                      std::int32_t* result);

[[nodiscard]] int Z_CR_mac_init(Z_CR* object, Z_SKEY* key);
[[nodiscard]] int Z_CR_mac_verify_init(Z_CR* object, Z_SKEY* key);
[[nodiscard]] int Z_CR_mac_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int Z_CR_mac_verify_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int Z_CR_mac_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);
[[nodiscard]] int Z_CR_mac_verify_final(Z_CR* object, const std::uint8_t* mac, std::uint32_t macLength, std::int32_t* result);

[[nodiscard]] int Z_CR_random_init(Z_CR* object);
[[nodiscard]] int Z_CR_random_seed(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
[[nodiscard]] int Z_CR_random_generate(Z_CR* object, std::uint32_t length, std::uint8_t* buffer, std::uint32_t* written);

[[nodiscard]] int Z_CR_wrap_init(Z_CR* object, Z_SKEY* key, std::uint64_t value);
[[nodiscard]] int Z_CR_unwrap_init(Z_CR* object, const std::uint8_t* keyBytes, std::uint32_t length);
[[nodiscard]] int Z_CR_wrap(Z_CR* object, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength);
[[nodiscard]] int Z_CR_unwrap(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, Z_SKEY** key);

// Key agreement (kind 5): phase 1 writes this side's public value, phase 2 the secret shared
// with the peer's public value. A null output asks for the length; the length is the
// capacity on the way in and the count written on the way out.
[[nodiscard]] int Z_CR_key_agree_init(Z_CR* object, Z_PKEY* key);
[[nodiscard]] int Z_CR_key_agree_phase_1(Z_CR* object, std::uint8_t* out, std::uint32_t* length);
[[nodiscard]] int Z_CR_key_agree_phase_2(Z_CR* object, const std::uint8_t* peer, std::uint32_t peerLength,
                                         std::uint8_t* out, std::uint32_t* length);

[[nodiscard]] int Z_CR_keygen_init(Z_CR* object);
[[nodiscard]] int Z_CR_keygen(Z_CR* object, Z_PKEY* key);

// Key derivation (kind 10): the key length set on the object (setting 45002) is derived into
// `out`, which must hold that many bytes; the _len form sets the length first.
[[nodiscard]] int Z_CR_derive_key(Z_CR* object, std::uint8_t* out);
[[nodiscard]] int Z_CR_derive_key_len(Z_CR* object, std::uint32_t length, std::uint8_t* out);
