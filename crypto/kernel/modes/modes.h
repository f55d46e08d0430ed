#pragma once

// The confidentiality modes (ECB, CBC, CFB, OFB, CTR) shared by every block-cipher record:
// feedback areas, their state descriptors, and the slots other than key set-up. A record of a
// mode names its core's key set-up and block table and these slots.

#include "base/status.h"
#include "kernel/cipher.h"

#include <cstdint>

// Direction bit 0: 1 encrypt, 0 decrypt.
struct ZI_ECB_FEEDBACK {
    std::uint16_t direction;
};

template <unsigned B>
struct ZI_CBC_FEEDBACK {
    std::uint8_t chain[B];
    std::uint8_t iv[B];
    std::uint16_t direction;
};

// CFB and OFB: the register is the last ciphertext block (CFB) or keystream block (OFB).
template <unsigned B>
struct ZI_STREAM_FEEDBACK {
    std::uint8_t reg[B];
    std::uint8_t iv[B];
    std::uint16_t direction;
    std::uint16_t position;  // bytes of the register already used
};

struct ZI_CTR_FEEDBACK {
    std::uint8_t counter[16];  // names the next unused block
    std::uint8_t iv[16];
    std::uint8_t keystream[16];
    std::uint16_t position;  // bytes of the keystream block already used
    std::uint8_t direction;
    std::uint8_t reserved;
    std::uint16_t width;  // counter bytes at the end of the block; 0 means 4
};

static_assert(sizeof(ZI_ECB_FEEDBACK) == 2);
static_assert(sizeof(ZI_CBC_FEEDBACK<16>) == 34 && sizeof(ZI_CBC_FEEDBACK<8>) == 18);
static_assert(sizeof(ZI_STREAM_FEEDBACK<16>) == 36 && sizeof(ZI_STREAM_FEEDBACK<8>) == 20);
static_assert(sizeof(ZI_CTR_FEEDBACK) == 54);

inline constexpr std::uint32_t ZI_CTR_DEFAULT_WIDTH = 4;

// State descriptors of the mode records: key length, kept key copy, auxiliary length and
// status word of the context, then the feedback area.
extern const std::uint32_t zi_ecb_descriptor[];
extern const std::uint32_t zi_cbc16_descriptor[];
extern const std::uint32_t zi_cbc8_descriptor[];
extern const std::uint32_t zi_stream16_descriptor[];
extern const std::uint32_t zi_stream8_descriptor[];
extern const std::uint32_t zi_ctr_descriptor[];

// Slots. Update slots take the record's block table (Z_BLOCK_TABLE).
[[nodiscard]] int zi_ecb_direction(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t);
ZiStatus zi_ecb_update(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t, void*);
ZiStatus zi_ecb_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t, std::int32_t*, void**);

template <unsigned B>
[[nodiscard]] int zi_cbc_direction(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t);
template <unsigned B>
ZiStatus zi_cbc_set_iv(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t);
template <unsigned B>
ZiStatus zi_cbc_reset(Z_CIPHER_CTX*, void*, std::uint32_t);
template <unsigned B>
ZiStatus zi_cbc_update(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t, void*);
template <unsigned B>
ZiStatus zi_cbc_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t, std::int32_t*, void**);

template <unsigned B>
[[nodiscard]] int zi_stream_direction(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t);
template <unsigned B>
ZiStatus zi_stream_set_iv(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t);
template <unsigned B>
ZiStatus zi_stream_reset(Z_CIPHER_CTX*, void*, std::uint32_t);
template <unsigned B>
ZiStatus zi_cfb_update(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t, void*);
template <unsigned B>
ZiStatus zi_ofb_update(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t, void*);
template <unsigned B>
ZiStatus zi_stream_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t, std::int32_t*, void**);

[[nodiscard]] int zi_ctr_direction(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t, std::uint32_t, std::uint32_t);
ZiStatus zi_ctr_set_iv(Z_CIPHER_CTX*, void*, const std::uint8_t*, std::uint32_t);
ZiStatus zi_ctr_reset(Z_CIPHER_CTX*, void*, std::uint32_t);
ZiStatus zi_ctr_update(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t, void*);
ZiStatus zi_ctr_control(const Z_CIPHER_METHOD*, Z_CIPHER_CTX*, void*, std::int32_t, std::int32_t*, void**);

// CTR with a whole-block runner: run(schedule, in, out, blocks, counter, width) xors the
// keystream of `blocks` successive counter blocks into the data and advances the counter.
// The update handles the partial blocks around it, exactly as zi_ctr_update does.
using ZI_CTR_RUN = void (*)(const void* schedule, const std::uint8_t* in, std::uint8_t* out,
                            std::uint32_t blocks, std::uint8_t* counter, std::uint32_t width);
ZiStatus zi_ctr_update_with(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in,
                            std::uint32_t length, void* feedback, ZI_CTR_RUN run);

// Adds one to the last `width` bytes of the counter block (big-endian, modulo 2^(8*width)).
inline void zi_ctr_increment(std::uint8_t* counter, std::uint32_t width) {
    for (std::uint32_t i = 16; i-- > 16 - width;) {
        if (++counter[i] != 0) break;
    }
}

// The width stored in a CTR feedback area, 0 read as the default. Widths are set only from
// 4 to 16 and imported states with others are refused; the bound keeps the counter inside
// its block all the same.
inline std::uint32_t zi_ctr_width(const ZI_CTR_FEEDBACK* fb) {
    return fb->width == 0 ? ZI_CTR_DEFAULT_WIDTH : fb->width > 16 ? 16 : fb->width;
}

// The schedules the block functions take: the state for encryption, the secondary schedule
// (when the core keeps one) for decryption.
inline const void* zi_encrypt_schedule(const Z_CIPHER_CTX* ctx) { return ctx->state; }
inline const void* zi_decrypt_schedule(const Z_CIPHER_CTX* ctx) {
    return ctx->secondary != nullptr ? ctx->secondary : ctx->state;
}
