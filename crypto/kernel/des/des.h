#pragma once

// DES (FIPS 46-3) and triple DES in its encrypt-decrypt-encrypt form (SP 800-67): the
// schedules, the block functions and the records of the four modes. One portable
// implementation ("C small") serves every record.

#include "base/status.h"
#include "kernel/cipher.h"

#include <cstdint>

struct Z_DATA;

// One DES key schedule (the state of the DES records). Each round key holds the 48 bits of
// the FIPS 46-3 subkey Ki as eight 6-bit groups: word 0 the groups of S-boxes 1, 3, 5, 7 in
// bits 24..29, 16..21, 8..13, 0..5; word 1 those of S-boxes 2, 4, 6, 8 in the same places. A
// decryption schedule holds the 16 round keys in reverse order.
struct ZI_DES_SCHEDULE {
    const void* tables;  // the combined S-box and permutation tables; null until keyed
    std::uint32_t roundKeys[16][2];
};
static_assert(sizeof(ZI_DES_SCHEDULE) == 136);

// Three schedules run in their stored order: [K1 encryption, K2 decryption, K3 encryption]
// for encryption, [K3 decryption, K2 encryption, K1 decryption] for decryption.
struct ZI_DES3_SCHEDULE {
    ZI_DES_SCHEDULE pass[3];
};
static_assert(sizeof(ZI_DES3_SCHEDULE) == 408);

inline constexpr std::uint16_t ZI_DES_STATE_SIZE = sizeof(ZI_DES_SCHEDULE);
inline constexpr std::uint16_t ZI_DES3_STATE_SIZE = sizeof(ZI_DES3_SCHEDULE);

// The encryption schedule of an 8-byte key (parity bits ignored). The two expansions give the
// same schedule; they differ in the size of their PC-2 lookup tables.
void zi_des_expand_key(ZI_DES_SCHEDULE* schedule, const std::uint8_t key[8]);
void zi_des_expand_key_small_tables(ZI_DES_SCHEDULE* schedule, const std::uint8_t key[8]);
// Reverses the order of the 16 round keys (its own inverse).
void zi_des_reverse_schedule(ZI_DES_SCHEDULE* schedule);

// Triple DES: the encryption form from a 16- or 24-byte key (K3 = K1 for 16 bytes); ZI_ST_BAD_LENGTH for
// another length. The conversion turns the encryption form into the decryption form and back.
ZiStatus zi_des3_expand_key(ZI_DES3_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength);
void zi_des3_convert_schedule(ZI_DES3_SCHEDULE* schedule);

// One 8-byte block in place; the direction lies in the schedule.
void zi_des_block(std::uint8_t* block, const void* schedule);
void zi_des3_block(std::uint8_t* block, const void* schedule);

// The records.
const Z_CIPHER_METHOD* zi_method_des_ecb_c_small();
const Z_CIPHER_METHOD* zi_method_des_cbc_c_small();
const Z_CIPHER_METHOD* zi_method_des_cfb64_c_small();
const Z_CIPHER_METHOD* zi_method_des_ofb64_c_small();
const Z_CIPHER_METHOD* zi_method_des3_ecb_c_small();
const Z_CIPHER_METHOD* zi_method_des3_cbc_c_small();
const Z_CIPHER_METHOD* zi_method_des3_cfb64_c_small();
const Z_CIPHER_METHOD* zi_method_des3_ofb64_c_small();

// A library code, not a kernel status: Z_ERR_BAD_DATA when any whole 8-byte block of the key,
// parity bits ignored, is one of the 64 DES weak, semi-weak and possibly weak keys; otherwise
// Z_OK. A key shorter than 8 bytes passes. Null item: Z_ERR_NULL_ARG.
[[nodiscard]] int zi_des_weak_key_check(const Z_DATA* key);
