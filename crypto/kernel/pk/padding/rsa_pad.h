#pragma once

// RSA encoding blocks at the byte level: PKCS #1 v1.5 block types 1 and 2 (with the SSL
// variant), OAEP, PSS and X9.31. The padding nodes of the RSA chains build and check their
// blocks here and leave the numbers to the nodes below them; the functions know nothing of
// keys or chains, so the fuzz targets and tests reach them directly.
//
// Blocks are always k bytes, k being the modulus length in bytes: a recovered number is first
// written into k bytes with leading zeros, so no check depends on how many leading zero bytes
// it had. The decoders of blocks that carry secrets (type 2 and OAEP) run over every byte of
// the block, whatever its content, and answer every padding failure with ZI_ST_BAD_DATA.

#include "base/status.h"

#include <cstdint>

struct Z_DIGEST_CTX;

// Fills `length` bytes with random bytes; a non-zero status stops the encoding.
struct ZI_RSA_PAD_RANDOM {
    ZiStatus (*fill)(void* argument, std::uint8_t* out, std::uint32_t length);
    void* argument;
};

// Where a decoder writes its message: `capacity` bytes at `out`, the length into `*length`.
struct ZI_RSA_PAD_OUTPUT {
    std::uint8_t* out;
    std::uint32_t capacity;
    std::uint32_t* length;
};

inline constexpr std::uint8_t ZI_RSA_PKCS1_TYPE_SIGN = 1;
inline constexpr std::uint8_t ZI_RSA_PKCS1_TYPE_CRYPT = 2;
// Bytes of a PKCS #1 v1.5 block besides the message: 00, type, at least 8 padding, 00.
inline constexpr std::uint32_t ZI_RSA_PKCS1_OVERHEAD = 11;
// Padding bytes of the SSL variant just before the separator.
inline constexpr std::uint32_t ZI_RSA_SSL_MARK_LENGTH = 8;
inline constexpr std::uint8_t ZI_RSA_SSL_MARK = 0x03;

// ---- PKCS #1 v1.5 -------------------------------------------------------------------------------

// block = 00 || type || padding || 00 || message, k bytes. Type 1 pads with 0xFF; type 2 with
// random bytes whose zero bytes become 0xFF, the last 8 being 0x03 with `ssl`.
// k < length + 11: ZI_ST_BAD_LENGTH; type 2 without random: ZI_ST_BAD_STATE.
[[nodiscard]] ZiStatus zi_rsa_pkcs1_encode(std::uint8_t* block, std::uint32_t k, std::uint8_t type,
                                           const std::uint8_t* message, std::uint32_t length,
                                           const ZI_RSA_PAD_RANDOM* random, bool ssl);

// Checks a k-byte block of the type and writes its message. Every padding failure (first byte
// not 00, wrong type, a padding byte that does not carry the type's mask, fewer than 8 padding
// bytes, no separator; with `ssl` a padding that ends in eight 0x03 bytes) is ZI_ST_BAD_DATA;
// with `ssl`, `*rollback` is 1 exactly when the SSL mark was found, else 0. The walk over the
// block and the copy of the message take the same steps whatever the block holds; the only
// branch on the outcome comes once the verdict is known. A message longer than the capacity:
// ZI_ST_BUFFER_TOO_SMALL.
[[nodiscard]] ZiStatus zi_rsa_pkcs1_decode(const std::uint8_t* block, std::uint32_t k, std::uint8_t type, bool ssl,
                                           const ZI_RSA_PAD_OUTPUT& output, std::uint32_t* rollback);

// ---- OAEP ---------------------------------------------------------------------------------------

// EM = 00 || maskedSeed || maskedDB (k bytes) with DB = Hash(label) || zeros || 01 || message.
// `seed` holds the hash length of bytes. k < length + 2h + 2: ZI_ST_BAD_LENGTH.
[[nodiscard]] ZiStatus zi_rsa_oaep_encode(std::uint8_t* em, std::uint32_t k, const std::uint8_t* message,
                                          std::uint32_t length, const std::uint8_t* label, std::uint32_t labelLength,
                                          Z_DIGEST_CTX* hash, Z_DIGEST_CTX* mgf, const std::uint8_t* seed);

// Checks a k-byte EM and writes its message; every failure of the block is ZI_ST_BAD_DATA and
// the walk does not depend on where it failed. k < 2h + 2: ZI_ST_BAD_LENGTH.
[[nodiscard]] ZiStatus zi_rsa_oaep_decode(const std::uint8_t* em, std::uint32_t k, const std::uint8_t* label,
                                          std::uint32_t labelLength, Z_DIGEST_CTX* hash, Z_DIGEST_CTX* mgf,
                                          const ZI_RSA_PAD_OUTPUT& output);

// ---- PSS ----------------------------------------------------------------------------------------

// The length of EM for a modulus of k bytes whose top byte has `topBits` significant bits:
// k - 1 when only one bit is significant, else k.
[[nodiscard]] std::uint32_t zi_rsa_pss_em_length(std::uint32_t k, std::uint32_t topBits);

// Writes EM, left-padded with zeros to k bytes: maskedDB || H || BC with H over
// (8 zero bytes, mHash, salt); the bits of EM's first byte above the modulus's length minus one
// are cleared. emLen < h + saltLength + 2: ZI_ST_BAD_LENGTH.
[[nodiscard]] ZiStatus zi_rsa_pss_encode(std::uint8_t* block, std::uint32_t k, std::uint32_t topBits,
                                         const std::uint8_t* mHash, std::uint32_t hashLength,
                                         const std::uint8_t* salt, std::uint32_t saltLength, Z_DIGEST_CTX* hash);

// Checks a k-byte block against mHash: a malformed block (no 0xBC trailer, bits set above the
// modulus's length, no 01 after the zero bytes of DB) is ZI_ST_BAD_DATA; otherwise *valid tells
// whether H matches. The salt is whatever follows the 01.
[[nodiscard]] ZiStatus zi_rsa_pss_verify(const std::uint8_t* block, std::uint32_t k, std::uint32_t topBits,
                                         const std::uint8_t* mHash, std::uint32_t hashLength, Z_DIGEST_CTX* hash,
                                         bool* valid);

// ---- X9.31 --------------------------------------------------------------------------------------

// The hash identifiers of X9.31's trailer (0x30 + identifier, then 0xCC).
enum : std::uint8_t {
    ZI_X931_HASH_SHA1 = 3,
    ZI_X931_HASH_SHA256 = 4,
    ZI_X931_HASH_SHA512 = 5,
    ZI_X931_HASH_SHA384 = 6,
};

// The hash identifier of a digest given by its complete DER object identifier; 0 for a digest
// X9.31 does not name.
[[nodiscard]] std::uint8_t zi_rsa_x931_hash_id(const std::uint8_t* oid, std::uint32_t oidLength);

// block (k bytes) = 6A || hash || trailer when k = h + 3, else 6B || BB.. || BA || hash || trailer.
// k < 128 or k < h + 3: ZI_ST_BAD_LENGTH.
[[nodiscard]] ZiStatus zi_rsa_x931_encode(std::uint8_t* block, std::uint32_t k, std::uint8_t hashId,
                                          const std::uint8_t* hash, std::uint32_t hashLength);

// Checks a k-byte block: ZI_ST_BAD_DATA for any other form or a hash of another length than
// `hashLength`; *valid tells whether the hash bytes equal `hash`.
[[nodiscard]] ZiStatus zi_rsa_x931_verify(const std::uint8_t* block, std::uint32_t k, std::uint8_t hashId,
                                          const std::uint8_t* hash, std::uint32_t hashLength, bool* valid);
