#pragma once

// Block framing shared by the Merkle-Damgard digests of the kernel: buffering of partial
// blocks, padding and length encoding. SHA-1 and SHA-224/256 use the 64-byte framing with
// a big-endian length, MD4 and MD5 the same with a little-endian length, SHA-384/512 the
// 128-byte framing. The x64 records use the word-wise variants, which move data into the
// buffer 32 bits at a time and leave the same byte image.

#include "kernel/digest.h"

#include <cstdint>
#include <cstring>

// Framing state of the 64-byte framings: the message length counts bytes.
struct ZI_BLOCK64_STATE {
    std::uint8_t buffer[64];
    std::uint32_t position;   // bytes held in the buffer, 0..63
    std::uint32_t countLow;   // message length in bytes, low word
    std::uint32_t countHigh;  // and high word
};
static_assert(sizeof(ZI_BLOCK64_STATE) == 76);

// Framing state of the 128-byte framing: the message length counts bits.
struct ZI_BLOCK128_STATE {
    std::uint8_t buffer[128];
    std::uint32_t position;  // 0..127
    std::uint32_t bitsLow;
    std::uint32_t bitsHigh;
};
static_assert(sizeof(ZI_BLOCK128_STATE) == 140);

extern const Z_DIGEST_FRAMING zi_framing_block64_be;        // SHA "C small" records
extern const Z_DIGEST_FRAMING zi_framing_block64_be_words;  // SHA x64 records
extern const Z_DIGEST_FRAMING zi_framing_block64_le;        // MD4, MD5 "C small"
extern const Z_DIGEST_FRAMING zi_framing_block64_le_words;  // MD5 x64
extern const Z_DIGEST_FRAMING zi_framing_block128;          // SHA-384, SHA-512

// The buffering of the framings for 16-byte blocks (MD2): tops up the partial block in
// `buffer`, compresses whole blocks straight from `data` with the method's core, keeps the rest.
ZiStatus zi_framing_absorb16(Z_DIGEST_CTX* ctx, std::uint8_t* buffer, std::uint32_t* position,
                             const std::uint8_t* data, std::uint32_t length);

// The end of every framing's final: the padded last block through the method's core, the
// digest out, and the buffer wiped (it held message bytes).
inline ZiStatus zi_framing_finish(Z_DIGEST_CTX* ctx, std::uint8_t* buffer, std::uint32_t blockSize,
                                  std::uint8_t* out) {
    const Z_DIGEST_CORE* core = ctx->method->core;
    ZiStatus rc = core->compress(ctx->core, buffer, blockSize);
    if (rc == ZI_ST_OK) rc = core->output(ctx->core, out);
    std::memset(buffer, 0, blockSize);
    return rc;
}

// State descriptors of the two framing states: the block, the buffered count (one byte),
// the two length words.
extern const std::uint32_t zi_framing_block64_descriptor[];
extern const std::uint32_t zi_framing_block128_descriptor[];
