// Algorithm 3: AES-128 over an event counter. A chain of level keys, each made from the one
// above it and the counter with its low hexadecimal digits cleared, ends in the level-1 key,
// which encrypts block 0; the block gives the codes of counters 4k .. 4k + 3.

#include "otp/OtpInternal.h"

#include "tokenfile/Aes128.h"

#include <ZEL/SecretMemory.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint8_t kBlockMarker = 0xCC;
constexpr std::uint8_t kBlockZeroMarker = 0xCD;  // block 0 when the mode is not 0
constexpr std::uint8_t kBlockConstant[3] = {0x60, 0x01, 0x01};
constexpr int kLevels = kOtpKeySlots;  // levels 1 .. 7
constexpr unsigned kAllLevels = (1u << kLevels) - 1;
constexpr std::uint32_t kCodeModulus = 100000000;

void eventBlock(const OtpContext* ctx, int level, std::uint32_t counter, std::uint8_t block[16]) {
    bool extended = level == 0 && ctx->mode != 0;
    block[0] = extended ? kBlockZeroMarker : kBlockMarker;
    std::memcpy(block + 1, kBlockConstant, 3);
    std::uint32_t value = level == 0 ? counter & ~std::uint32_t{3} : counter & (0xFFFFFFFFu << (4 * level));
    block[4] = static_cast<std::uint8_t>(value >> 24);
    block[5] = static_cast<std::uint8_t>(value >> 16);
    block[6] = static_cast<std::uint8_t>(value >> 8);
    block[7] = static_cast<std::uint8_t>(value);
    std::memcpy(block + 8, ctx->packedSerial, 4);
    if (extended) {
        std::memcpy(block + 12, ctx->extension, 4);
    } else {
        std::memset(block + 12, 0, 4);
    }
}

// Levels 1 .. h, h being the highest hexadecimal digit in which the counters differ: level b
// depends on digits b and above.
unsigned levelsBetween(std::uint32_t from, std::uint32_t to) {
    std::uint32_t differ = from ^ to;
    int highest = -1;
    for (int digit = 0; digit < 8; ++digit) {
        if (differ >> (4 * digit) & 0xF) highest = digit;
    }
    if (highest <= 0) return 0;
    int top = highest < kLevels ? highest : kLevels;
    return (1u << top) - 1;
}

}  // namespace

unsigned otp_changed_levels(std::uint32_t counter) {
    unsigned levels = 0;
    for (int digit = 0; digit < kLevels; ++digit) {
        if (counter >> (4 * digit) & 0xF) break;
        levels |= 1u << digit;
    }
    return levels;
}

OtpStatus otp_aes128_encrypt(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) {
    return otp_internal::aesBlock(key, in, out);
}

OtpStatus otp_set_event_counter(OtpContext* ctx, std::uint32_t counter) {
    if (ctx == nullptr) return kOtpErrNullContext;
    unsigned levels = 0;
    if (ctx->eventCounter == 0) {
        levels = kAllLevels;
    } else if (counter != ctx->eventCounter) {
        levels = levelsBetween(ctx->eventCounter, counter);
    }
    ctx->eventCounter = counter;
    otp_internal::emptyWindow(ctx);
    ZEL::FixedSecret<std::uint8_t[16]> block;
    for (int level = kLevels; level >= 1; --level) {
        if (!(levels & 1u << (level - 1))) continue;
        const std::uint8_t* above = level == kLevels ? ctx->key : ctx->keySlots[level];
        eventBlock(ctx, level, counter, block.data());
        if (otp_aes128_encrypt(above, block.data(), ctx->keySlots[level - 1]) != kOtpOk) {
            ctx->eventCounter = 0;  // make every level again next time
            return kOtpErrCompute;
        }
    }
    return kOtpOk;
}

namespace otp_internal {

OtpStatus eventCode(OtpContext* ctx, char* out, std::uint32_t counter) {
    OtpStatus rc = otp_set_event_counter(ctx, counter);
    if (rc != kOtpOk) return rc;
    ZEL::FixedSecret<std::uint8_t[16]> block;
    ZEL::FixedSecret<std::uint8_t[16]> cipher;
    eventBlock(ctx, 0, counter, block.data());
    rc = otp_aes128_encrypt(ctx->keySlots[0], block.data(), cipher.data());
    block.wipe();
    if (rc != kOtpOk) {
        ctx->eventCounter = 0;
        return kOtpErrCompute;
    }
    for (int i = 0; i < kOtpCodesPerBlock; ++i) {
        const std::uint8_t* w = cipher.data() + 4 * i;
        std::uint32_t word = static_cast<std::uint32_t>(w[0]) << 24 | static_cast<std::uint32_t>(w[1]) << 16 |
                             static_cast<std::uint32_t>(w[2]) << 8 | w[3];
        ZEL::FixedSecret<char[kOtpCodeBuffer + 8]> text;
        std::snprintf(text.data(), text.size(), "%08u", static_cast<unsigned>(word % kCodeModulus));
        std::memcpy(ctx->eventCodes[i], text.data(), kOtpCodeChars);
    }
    std::memcpy(out, ctx->eventCodes[counter % kOtpCodesPerBlock], kOtpCodeChars);
    out[kOtpCodeChars] = 0;
    return kOtpOk;
}

}  // namespace otp_internal
