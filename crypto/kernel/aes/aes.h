#pragma once

// AES (FIPS 197) in the kernel: the table-driven schedules shared by the "C tiny" and
// "core2 64" records, the records of every implementation, and the processor-dependent
// choices among them.

#include "base/status.h"
#include "kernel/cipher.h"

#include <cstdint>

// Schedule of the table implementations (the state of their records). Each round key word
// is the little-endian load of 4 key bytes; blocks are processed as four little-endian
// columns. A decryption schedule is the equivalent inverse cipher schedule (FIPS 197 5.3.5).
struct ZI_AES_SCHEDULE {
    std::int32_t rounds;    // 10, 12 or 14
    std::int32_t keyWords;  // 4, 6 or 8
    const void* roundTable;
    const void* lastTable;
    std::uint32_t roundKeys[60];
};
static_assert(sizeof(ZI_AES_SCHEDULE) == 264);

inline constexpr std::uint16_t ZI_AES_STATE_SIZE = 264;

// FIPS 197 key expansion over little-endian words (key of 16, 24 or 32 bytes); also sets
// rounds and key words. Returns ZI_ST_BAD_LENGTH for another length.
ZiStatus zi_aes_expand_key(ZI_AES_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength);
// Converts an encryption schedule into the equivalent inverse cipher schedule, in place.
void zi_aes_make_decrypt_schedule(ZI_AES_SCHEDULE* schedule);
// The inverse of zi_aes_make_decrypt_schedule.
void zi_aes_make_encrypt_schedule(ZI_AES_SCHEDULE* schedule);

// Block functions of the table implementations (block in place; many: whole blocks).
void zi_aes_tiny_encrypt(std::uint8_t* block, const void* schedule);
void zi_aes_tiny_decrypt(std::uint8_t* block, const void* schedule);
void zi_aes_core2_encrypt(std::uint8_t* block, const void* schedule);
void zi_aes_core2_decrypt(std::uint8_t* block, const void* schedule);

// Records of the portable ("C tiny") and x64 table ("core2 64") implementations.
const Z_CIPHER_METHOD* zi_method_aes_ecb_c_tiny();
const Z_CIPHER_METHOD* zi_method_aes_cbc_c_tiny();
const Z_CIPHER_METHOD* zi_method_aes_cfb128_c_tiny();
const Z_CIPHER_METHOD* zi_method_aes_ofb128_c_tiny();
const Z_CIPHER_METHOD* zi_method_aes_ctr_c_tiny();
const Z_CIPHER_METHOD* zi_method_aes_ecb_core2_64();
const Z_CIPHER_METHOD* zi_method_aes_cbc_core2_64();
const Z_CIPHER_METHOD* zi_method_aes_ctr_core2_64();

// Records on the processor's AES instructions. They answer ZI_CIPHER_INFO_USABLE with whether the
// processor has them; only a caller that checked may run them.
const Z_CIPHER_METHOD* zi_method_aes_ecb_x86_intel();
const Z_CIPHER_METHOD* zi_method_aes_cbc_x86_intel();
const Z_CIPHER_METHOD* zi_method_aes_ctr_x86_intel();
const Z_CIPHER_METHOD* zi_method_aes_ctr_x86_intel_len();

// Block table of "aes-ctr x86 intel len": the counter-run function. It encrypts `length`
// bytes (whole blocks) with the keystream of successive counter blocks whose bytes 12..15
// count as a big-endian number modulo 2^32 (no carry into byte 11), and writes the advanced
// counter block back.
struct ZI_AES_CTR_RUN_TABLE {
    void (*run)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* schedule,
                std::uint8_t* counter);
    const void* none;
};

// The update of "aes-ctr x86 intel len": CTR over the record's counter-run function, the
// carry out of bytes 12..15 propagated into at most width - 4 further bytes.
ZiStatus zi_aes_ctr_len_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in,
                               std::uint32_t length, void* feedback);

// XTS runs on the AES instructions (the bulk of "xts aes x86 intel len"): `length` bytes of
// whole blocks, each C = E(P xor T) xor T (decrypt: P = D(C xor T) xor T) under a schedule of
// the "x86 intel" records for that direction, T multiplied by alpha after every block (IEEE
// 1619: shift the little-endian 128-bit value left by one, 0x87 into byte 0 when the top bit
// falls out). The tweak block holds T on entry and the next tweak on return.
void zi_aesni_xts_encrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* schedule,
                          std::uint8_t* tweak);
void zi_aesni_xts_decrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* schedule,
                          std::uint8_t* tweak);

// Choices by processor: the first candidate that answers ZI_CIPHER_INFO_USABLE with non-zero, the
// last ("core2 64") without asking. The VIA PadLock records are not built on this platform.
const Z_CIPHER_METHOD* zi_aes_ecb_method_select();
const Z_CIPHER_METHOD* zi_aes_cbc_method_select();
const Z_CIPHER_METHOD* zi_gcm_ctr_method_select();
const Z_CIPHER_METHOD* zi_xts_ecb_method_select();
