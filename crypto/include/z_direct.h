#pragma once

// Direct primitives: one digest, HMAC or AES context run straight on the kernel's records,
// without a library context or a provider. They serve the modules below the token library's
// engine (data protection, the token-file helpers) that need a single primitive and nothing
// of the lookup. The record is the one the kernel itself chooses for the processor (the AES
// instructions when present), so there is one choice in the whole tree. Each context owns
// its memory; freeing it wipes the key schedule or keyed state. Every function returns 0 or a
// library code (z_err.h).

#include "ZEL/Scoped.h"

#include <cstdint>

struct Z_DIRECT_DIGEST;
struct Z_DIRECT_CIPHER;

// A digest or HMAC context for `algorithm`: Z_ALG_MD5, Z_ALG_SHA256, Z_ALG_HMAC_SHA1,
// Z_ALG_HMAC_SHA256 or Z_ALG_HMAC_SHA512. Z_ERR_NOT_SUPPORTED for any other. An HMAC context
// needs its key before init.
[[nodiscard]] int Z_DIRECT_DIGEST_new(std::int32_t algorithm, Z_DIRECT_DIGEST** out);
[[nodiscard]] int Z_DIRECT_DIGEST_set_key(Z_DIRECT_DIGEST* ctx, const std::uint8_t* key, std::uint32_t length);
[[nodiscard]] int Z_DIRECT_DIGEST_init(Z_DIRECT_DIGEST* ctx);
[[nodiscard]] int Z_DIRECT_DIGEST_update(Z_DIRECT_DIGEST* ctx, const std::uint8_t* data, std::uint32_t length);
// Writes the digest's whole output (16 bytes for MD5, 20 for HMAC-SHA-1, 32 for SHA-256 and
// its HMAC, 64 for HMAC-SHA-512).
[[nodiscard]] int Z_DIRECT_DIGEST_final(Z_DIRECT_DIGEST* ctx, std::uint8_t* out);
void Z_DIRECT_DIGEST_free(Z_DIRECT_DIGEST* ctx);  // null is accepted
ZEL_DELETER(Z_DIRECT_DIGEST, Z_DIRECT_DIGEST_free);

// An AES context without padding for `algorithm`: Z_ALG_AES_128_ECB .. Z_ALG_AES_256_ECB or
// Z_ALG_AES_128_CBC .. Z_ALG_AES_256_CBC. Z_ERR_NOT_SUPPORTED for any other; a key whose
// length is not the one the id names is refused with Z_ERR_BAD_LENGTH.
[[nodiscard]] int Z_DIRECT_CIPHER_new(std::int32_t algorithm, Z_DIRECT_CIPHER** out);
// `encrypt` is 1 to encrypt, 0 to decrypt.
[[nodiscard]] int Z_DIRECT_CIPHER_set_key(Z_DIRECT_CIPHER* ctx, const std::uint8_t* key, std::uint32_t length,
                                          int encrypt);
[[nodiscard]] int Z_DIRECT_CIPHER_set_iv(Z_DIRECT_CIPHER* ctx, const std::uint8_t* iv, std::uint32_t length);
// Whole blocks only.
[[nodiscard]] int Z_DIRECT_CIPHER_update(Z_DIRECT_CIPHER* ctx, std::uint8_t* out, const std::uint8_t* in,
                                         std::uint32_t length);
void Z_DIRECT_CIPHER_free(Z_DIRECT_CIPHER* ctx);  // null is accepted
ZEL_DELETER(Z_DIRECT_CIPHER, Z_DIRECT_CIPHER_free);

// AES on a key schedule the caller holds: for the block-cipher layers that may not allocate
// (they live on the stack of one computation and wipe themselves when they go). The schedule is
// the kernel's table schedule and the block functions its x64 table code; wiping the holder
// forgets the key.
struct Z_DIRECT_AES_SCHEDULE {
    alignas(8) std::uint8_t bytes[264];
};

// Expands a 16-, 24- or 32-byte key into an encryption schedule; Z_ERR_BAD_LENGTH for another
// length, Z_ERR_NULL_ARG for a null argument.
[[nodiscard]] int Z_DIRECT_AES_set_encrypt_key(Z_DIRECT_AES_SCHEDULE* schedule, const std::uint8_t* key,
                                               std::uint32_t length);
// Makes the decryption schedule (the equivalent inverse cipher) from an encryption schedule.
void Z_DIRECT_AES_make_decrypt_key(Z_DIRECT_AES_SCHEDULE* decrypt, const Z_DIRECT_AES_SCHEDULE* encrypt);
// One 16-byte block in place, on a schedule of that direction.
void Z_DIRECT_AES_encrypt_block(const Z_DIRECT_AES_SCHEDULE* schedule, std::uint8_t* block);
void Z_DIRECT_AES_decrypt_block(const Z_DIRECT_AES_SCHEDULE* schedule, std::uint8_t* block);
