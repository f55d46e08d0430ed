#pragma once

// Crypto contexts and crypto objects. A crypto context, made from a library context, makes
// crypto objects of eleven kinds. An object is created unbound; its init finds an
// implementation (a type-601 resource item) and binds it, and the operations below then
// dispatch into the bound implementation. Every function returns 0 or a library code.

#include "objects/cr_types.h"

#include <cstdint>

// ---- crypto context ---------------------------------------------------------------------

int Z_CR_CTX_new(Z_LIB_CTX* lib, std::int32_t reserved, Z_CR_CTX** out);
int Z_CR_CTX_new_mem(Z_LIB_CTX* lib, Z_MEM* mem, Z_CR_CTX** out);
int Z_CR_CTX_free(Z_CR_CTX* ctx);  // null ignored; always 0
int Z_CR_CTX_get_info(Z_CR_CTX* ctx, std::int32_t id, void* out);
// *out = 2 when an implementation of that kind exists for the algorithm and flags.
int Z_CR_CTX_lookup(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t flags, std::int32_t* out);
// Combined signature algorithm <-> {digest, scheme}; 10011 when the table has no such row.
int Z_CR_CTX_alg_from_pair(Z_CR_CTX* ctx, std::int32_t first, std::int32_t second, std::int32_t* out);
int Z_CR_CTX_alg_to_pair(Z_CR_CTX* ctx, std::int32_t combined, std::int32_t* first, std::int32_t* second);
// The first item the context's find keeps for {type, subtype, flags, data, pairs}.
int Z_CR_CTX_get_resource(Z_CR_CTX* ctx, Z_MEM* mem, std::int32_t type, std::int32_t subtype, std::uint32_t flags,
                          const void* data, std::int32_t pairCount, const Z_RES_FILTER_PAIR* pairs,
                          const Z_RES_ITEM** out);

// ---- crypto objects -----------------------------------------------------------------------

// Algorithm 0 is the kind's null algorithm for ciphers (41001) and digests (50001) and
// 10018 for any other kind. Flag 0x8000 keeps the object's lookups to software items,
// 0x10000 to hardware items.
int Z_CR_new(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, std::int32_t flags, Z_CR** out);
int Z_CR_new_mem(Z_CR_CTX* ctx, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm, std::int32_t flags,
                 Z_CR** out);
int Z_CR_free(Z_CR* object);  // null ignored; always 0
int Z_CR_set_info(Z_CR* object, std::int32_t id, void* value);
int Z_CR_get_info(Z_CR* object, std::int32_t id, void* out);

int Z_CR_digest_init(Z_CR* object);
int Z_CR_digest_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
int Z_CR_digest_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);
int Z_CR_digest(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* out,
                std::uint32_t* outLength);

int Z_CR_cipher_encrypt_init(Z_CR* object, Z_SKEY* key, const Z_DATA* iv);
int Z_CR_cipher_decrypt_init(Z_CR* object, Z_SKEY* key, const Z_DATA* iv);
int Z_CR_cipher_update(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                       std::uint32_t* outLength);
int Z_CR_cipher_process(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                        std::uint32_t* outLength);
int Z_CR_cipher_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);

int Z_CR_asym_encrypt_init(Z_CR* object, Z_PKEY* key);
int Z_CR_asym_decrypt_init(Z_CR* object, Z_PKEY* key);
int Z_CR_asym_encrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                      std::uint32_t* outLength);
int Z_CR_asym_decrypt(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                      std::uint32_t* outLength);

int Z_CR_sign_init(Z_CR* object, Z_PKEY* key);
int Z_CR_verify_init(Z_CR* object, Z_PKEY* key);
int Z_CR_sign(Z_CR* object, const std::uint8_t* data, std::uint32_t length, std::uint8_t* signature,
              std::uint32_t* signatureLength);
int Z_CR_sign_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
int Z_CR_sign_final(Z_CR* object, std::uint8_t* signature, std::uint32_t* signatureLength);
int Z_CR_verify(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                std::uint32_t signatureLength, std::int32_t* result);
int Z_CR_verify_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
int Z_CR_verify_final(Z_CR* object, const std::uint8_t* signature, std::uint32_t signatureLength,
                      std::int32_t* result);

int Z_CR_mac_init(Z_CR* object, Z_SKEY* key);
int Z_CR_mac_verify_init(Z_CR* object, Z_SKEY* key);
int Z_CR_mac_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
int Z_CR_mac_verify_update(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
int Z_CR_mac_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);
int Z_CR_mac_verify_final(Z_CR* object, const std::uint8_t* mac, std::uint32_t macLength, std::int32_t* result);

int Z_CR_random_init(Z_CR* object);
int Z_CR_random_seed(Z_CR* object, const std::uint8_t* data, std::uint32_t length);
int Z_CR_random_generate(Z_CR* object, std::uint32_t length, std::uint8_t* buffer, std::uint32_t* written);

int Z_CR_wrap_init(Z_CR* object, Z_SKEY* key, std::uint64_t value);
int Z_CR_unwrap_init(Z_CR* object, const std::uint8_t* keyBytes, std::uint32_t length);
int Z_CR_wrap(Z_CR* object, Z_SKEY* key, std::uint8_t* out, std::uint32_t* outLength);
int Z_CR_unwrap(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, Z_SKEY** key);

int Z_CR_keygen_init(Z_CR* object);
int Z_CR_keygen(Z_CR* object, Z_PKEY* key);

// ---- helpers ------------------------------------------------------------------------------

// Whether a type-601 implementation of `kind` exists for the algorithm: *out 2 or 0.
int zi_cr_kind_available(std::int32_t kind, Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags,
                         std::int32_t* out);

// The AlgorithmIdentifier parameters of the CBC ciphers (IV, RC2 and RC5 parameters).
// From DER: `iv` receives the IV into its caller-owned buffer (room for the cipher's IV
// length, info 41005), its length set to that. To DER: an IV with a null buffer is made
// random from the context's default random object, allocated from `mem` and left in the
// record for the caller; the encoding is allocated from `mem` into *out.
int zi_cr_cipher_params_from_der(Z_CR* cipher, const Z_DATA* params, Z_DATA* iv);
int zi_cr_cipher_params_to_der(Z_CR* cipher, Z_MEM* mem, Z_DATA* iv, Z_DATA* out);

// Rows {key-encryption key length; minimum key length; key length multiple; algorithm},
// ending with a row of zeros.
struct ZI_KEK_WRAP_ROW {
    std::int32_t kekLength;
    std::int32_t minimum;
    std::int32_t multiple;
    std::int32_t algorithm;
};
const ZI_KEK_WRAP_ROW* zi_cms_kek_wrap_alg_table();
