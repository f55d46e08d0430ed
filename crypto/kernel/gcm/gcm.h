#pragma once

// GCM (SP 800-38D) as cipher records: "gcm 8k aes small" (GHASH over 8 KB of tables per key, AES
// counter mode on the best record the processor runs) and "gcm x86 intel" (GHASH with the
// carry-less multiply and counter mode on the AES instructions). Per message: set IV (id 10),
// additional data through update, id 17, data through update, id 19 for the 16-byte tag.

#include "kernel/cipher.h"

#include <cstdint>

// A GHASH engine. absorb folds ceil(length / 16) blocks (the last zero-padded) into the
// accumulator x: x = (x xor block) times H in GF(2^128), SP 800-38D bit order.
struct ZI_GHASH_METHOD {
    const char* name;
    void (*precompute)(void* table, const std::uint8_t h[16]);
    void (*absorb)(std::uint8_t x[16], const std::uint8_t* data, std::uint32_t length, const void* table);
    std::uint32_t tableSize;
};

// "gf2 8k": for each of the 32 nibble positions of a block, the 16 multiples of H.
const ZI_GHASH_METHOD* zi_ghash_gf2_8k();
// "gf2 pclmulqdq": the powers H to H^8 with their Karatsuba halves (16-byte aligned inside the
// table), eight blocks per reduction. Only for processors with the carry-less multiply.
const ZI_GHASH_METHOD* zi_ghash_gf2_pclmulqdq();

// The block table of the GCM records: the inner counter-mode record and the GHASH engine.
struct ZI_GCM_BLOCK_TABLE {
    const Z_CIPHER_METHOD* (*inner)();
    const ZI_GHASH_METHOD* ghash;
};

const Z_CIPHER_METHOD* zi_method_gcm_8k_aes_small();
const Z_CIPHER_METHOD* zi_method_gcm_x86_intel();

// "gcm x86 intel" when the processor has the AES instructions and the carry-less multiply,
// else "gcm 8k aes small".
const Z_CIPHER_METHOD* zi_gcm_method_select();
