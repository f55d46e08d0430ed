#pragma once

// RC5-32 (RFC 2040: 32-bit words, 64-bit blocks) in ECB, CBC, CFB64 and OFB64 ("k8 64"). The
// round count comes from the cipher context's auxiliary length (context id 9): 0 or above 255
// means 12; 1 to 20 are run as given; 21 to 255 are refused rather than silently cut to 20.

#include "kernel/cipher.h"

#include <cstdint>

inline constexpr std::uint32_t ZI_RC5_DEFAULT_ROUNDS = 12;
inline constexpr std::uint32_t ZI_RC5_MAX_ROUNDS = 20;

// The schedule, allocated by the key set-up (the records have no state of their own): the
// round count r, the round count the block was allocated for, then the expanded key table
// S[0 .. 2r+1]. A block of (rounds allocated for) x 8 + 16 bytes holds it; a later key with
// fewer rounds reuses the block, and the whole block is wiped when it goes.
struct ZI_RC5_SCHEDULE {
    std::int32_t rounds;
    std::int32_t capacity;
    std::uint32_t s[2 * ZI_RC5_MAX_ROUNDS + 2];  // only the first 2r + 2 words are allocated
};

inline constexpr std::uint32_t zi_rc5_schedule_size(std::uint32_t rounds) { return rounds * 8 + 16; }

// RFC 2040 expansion of a key of 0 to 256 bytes into S[0 .. 2r+1], r at most 20.
void zi_rc5_expand_key(ZI_RC5_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength,
                       std::uint32_t rounds);

// One 8-byte block in place: A the first four bytes little-endian, B the next four.
void zi_rc5_encrypt_block(std::uint8_t* block, const void* schedule);
void zi_rc5_decrypt_block(std::uint8_t* block, const void* schedule);

const Z_CIPHER_METHOD* zi_method_rc5_32_ecb_k8_64();
const Z_CIPHER_METHOD* zi_method_rc5_32_cbc_k8_64();
const Z_CIPHER_METHOD* zi_method_rc5_32_cfb64_k8_64();
const Z_CIPHER_METHOD* zi_method_rc5_32_ofb64_k8_64();
