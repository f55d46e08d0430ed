/*
 * Describes a final treatment as a table of flags and two function pointers. A caller gets a table
 * from one of the three getters and passes it, with a cipher context, to the shared encrypt or
 * decrypt call, which runs the matching function.
 */
#pragma once

// Final treatments of ECB and CBC messages: "pkcs5" and "iso10126" padding, and "cts"
// (ciphertext stealing, CBC-CS3: the last two blocks always appear swapped).

#include "base/status.h"
#include <cstdint>

struct Z_CIPHER_CTX;
struct Z_RAND_CTX;

using Z_PAD_ENCRYPT_FINAL = ZiStatus (*)(Z_CIPHER_CTX* cipher, Z_RAND_CTX* random, std::uint8_t* out,
                                    std::uint32_t* outLength, std::uint32_t capacity,
                                    const std::uint8_t* in, std::uint32_t inLength,
                                    std::uint32_t flags);
using Z_PAD_DECRYPT_FINAL = ZiStatus (*)(Z_CIPHER_CTX* cipher, std::uint8_t* out,
                                    std::uint32_t* outLength, std::uint32_t capacity,
                                    const std::uint8_t* in, std::uint32_t inLength,
                                    std::uint32_t flags);

struct Z_CIPHER_PAD_METHOD {
    const char* name;
    std::uint32_t flags;  // flags below
    std::uint32_t secondWord;
    Z_PAD_ENCRYPT_FINAL encryptFinal;
    Z_PAD_DECRYPT_FINAL decryptFinal;
};

// These bits belong to the method's flags field. ZI_PAD_RAW has the same value 0x1 but goes in the
// flags argument of the final calls.
inline constexpr std::uint32_t ZI_PAD_NEEDS_RANDOM = 0x1;
inline constexpr std::uint32_t ZI_PAD_HOLDS_TWO_BLOCKS = 0x2;
inline constexpr std::uint32_t ZI_PAD_FLAG4 = 0x4;

// Flag bit 0 of the final calls: the last block is written or taken without the cipher.
inline constexpr std::uint32_t ZI_PAD_RAW = 0x1;

// The getters return constant tables with static lifetime, so there is nothing to free.
const Z_CIPHER_PAD_METHOD* zi_cipher_pad_pkcs5_method();
const Z_CIPHER_PAD_METHOD* zi_cipher_pad_iso10126_method();
const Z_CIPHER_PAD_METHOD* zi_cipher_cts_method();

ZiStatus zi_cipher_pad_info(const Z_CIPHER_PAD_METHOD* method, std::int32_t id, std::uint32_t* out);
// Padding needs capacity for the next multiple of the block size above inLength, so 32 bytes for
// 16 bytes of input with 16-byte blocks; cts needs just inLength.
ZiStatus zi_cipher_pad_encrypt_final(const Z_CIPHER_PAD_METHOD* method, Z_CIPHER_CTX* cipher,
                                     Z_RAND_CTX* random, std::uint8_t* out, std::uint32_t* outLength,
                                     std::uint32_t capacity, const std::uint8_t* in,
                                     std::uint32_t inLength, std::uint32_t flags);
ZiStatus zi_cipher_pad_decrypt_final(const Z_CIPHER_PAD_METHOD* method, Z_CIPHER_CTX* cipher,
                                     std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                                     const std::uint8_t* in, std::uint32_t inLength, std::uint32_t flags);
