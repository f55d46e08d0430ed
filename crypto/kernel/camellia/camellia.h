#pragma once

// Camellia (RFC 3713: 128-bit block; 128-, 192- and 256-bit keys; 18 rounds for 128-bit keys,
// 24 otherwise) in ECB, CBC, CFB128 and OFB128 ("C tiny").

#include "base/status.h"
#include "kernel/cipher.h"

#include <cstdint>

// The schedule (the records' state). Every 64-bit subkey is stored as its high then its low
// 32-bit half. The same schedule serves both directions: decryption runs it backwards.
struct ZI_CAMELLIA_SCHEDULE {
    std::int32_t rounds;     // 18 for a 16-byte key, 24 for 24- and 32-byte keys; 0 before keying
    std::int32_t keyLength;  // 16, 24 or 32
    std::uint32_t k[24][2];  // k1 .. k24 (k19 .. k24 unused with 18 rounds)
    std::uint32_t ke[6][2];  // ke1 .. ke6 (ke5, ke6 unused with 18 rounds)
    std::uint32_t kw[4][2];  // kw1 .. kw4
};
static_assert(sizeof(ZI_CAMELLIA_SCHEDULE) == 280);

// RFC 3713 key schedule; ZI_ST_BAD_LENGTH for a key that is not 16, 24 or 32 bytes long.
ZiStatus zi_camellia_expand_key(ZI_CAMELLIA_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength);

// One 16-byte block in place (the four big-endian words of RFC 3713).
void zi_camellia_encrypt_block(std::uint8_t* block, const void* schedule);
void zi_camellia_decrypt_block(std::uint8_t* block, const void* schedule);

const Z_CIPHER_METHOD* zi_method_cam_ecb_c_tiny();
const Z_CIPHER_METHOD* zi_method_cam_cbc_c_tiny();
const Z_CIPHER_METHOD* zi_method_cam_cfb128_c_tiny();
const Z_CIPHER_METHOD* zi_method_cam_ofb128_c_tiny();
