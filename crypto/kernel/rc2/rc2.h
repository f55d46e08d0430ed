#pragma once

// RC2 (RFC 2268) in ECB, CBC, CFB64 and OFB64 ("C small"). The effective key bits come from the
// cipher context's auxiliary length (context id 9), 0 meaning 1024.

#include "kernel/cipher.h"

#include <cstdint>

// The expanded key words K[0..63], then a word the set-up sets to 0. One schedule serves both
// directions.
struct ZI_RC2_SCHEDULE {
    std::uint16_t k[64];
    std::uint16_t zero;
};
static_assert(sizeof(ZI_RC2_SCHEDULE) == 130);

// RFC 2268 key expansion of a key of 1 to 128 bytes with 1 to 1024 effective bits.
void zi_rc2_expand_key(ZI_RC2_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength,
                       std::uint32_t effectiveBits);

// One 8-byte block in place (R0..R3 the little-endian 16-bit words of the block).
void zi_rc2_encrypt_block(std::uint8_t* block, const void* schedule);
void zi_rc2_decrypt_block(std::uint8_t* block, const void* schedule);

const Z_CIPHER_METHOD* zi_method_rc2_ecb_c_small();
const Z_CIPHER_METHOD* zi_method_rc2_cbc_c_small();
const Z_CIPHER_METHOD* zi_method_rc2_cfb64_c_small();
const Z_CIPHER_METHOD* zi_method_rc2_ofb64_c_small();
