#pragma once

// Core tables of MD2, MD4 and MD5 and their state layouts.

#include "base/status.h"
#include "kernel/digest.h"

#include <cstdint>

// MD4: the four chaining words.
struct ZI_MD4_STATE {
    std::uint32_t abcd[4];
};
static_assert(sizeof(ZI_MD4_STATE) == 16);

// MD5 (both records): the chaining words and the sine table the portable compression
// reads; the portable init stores the pointer, the x64 init leaves it alone.
struct ZI_MD5_STATE {
    std::uint32_t abcd[4];
    const std::uint32_t* t;
};
static_assert(sizeof(ZI_MD5_STATE) == 24);

// MD2: checksum and X, the first third of RFC 1319's 48-byte buffer. 128 bytes are
// reserved; only the first 32 are used.
struct ZI_MD2_STATE {
    std::uint8_t checksum[16];
    std::uint8_t x[16];
    std::uint8_t reserved[96];
};
static_assert(sizeof(ZI_MD2_STATE) == 128);

// MD2 framing state: the partial block and the bytes held.
struct ZI_MD2_FRAMING_STATE {
    std::uint8_t buffer[16];
    std::uint32_t position;
};
static_assert(sizeof(ZI_MD2_FRAMING_STATE) == 20);

extern const std::uint32_t zi_md4_core_descriptor[];
extern const std::uint32_t zi_md5_core_descriptor[];
extern const std::uint32_t zi_md2_core_descriptor[];
extern const std::uint32_t zi_md2_framing_descriptor[];

// Initial value of MD4 and MD5; with flags bit 0 set the chaining words stay.
ZiStatus zi_md4_md5_init(void* core, std::uint32_t flags);
// The four chaining words, little-endian.
ZiStatus zi_md4_md5_output(void* core, std::uint8_t* out);

extern const Z_DIGEST_CORE zi_core_md2_small;
extern const Z_DIGEST_CORE zi_core_md4_small;
extern const Z_DIGEST_CORE zi_core_md5_small;
extern const Z_DIGEST_CORE zi_core_md5_k8_64;
extern const Z_DIGEST_FRAMING zi_framing_md2;
