// Algorithm 1: AES-128 over the time. The working key is the stored key, optionally run
// through the application step and a cascade of year, month, day and hour keys; one block
// holds the start of a period of four intervals and gives its four codes.

#include "otp/OtpCalendar.h"
#include "otp/OtpInternal.h"

#include "tokenfile/Aes128.h"

#include <ZEL/SecretMemory.h>

#include <cstring>

namespace otp_internal {

namespace {

constexpr int kSlotYear = 1;
constexpr int kSlotHour = 4;  // the working key
constexpr int kBcdDateTimeBytes = 7;

std::uint8_t* slot(OtpContext* ctx, int number) { return ctx->keySlots[number - 1]; }

// Bytes 8-15 of every derivation block: the packed serial and BB BB BB BB.
void serialTail(const OtpContext* ctx, std::uint8_t block[16]) {
    std::memcpy(block + 8, ctx->packedSerial, 4);
    std::memset(block + 12, kFillerBB, 4);
}

// The application step: the stored key, or AES-128 under it of BB x 8, serial, FF x 4.
OtpStatus applicationKey(OtpContext* ctx) {
    if (!ctx->appDerivedSeed) {
        std::memcpy(ctx->appKey, ctx->key, kOtpKeyBytes);
        return kOtpOk;
    }
    std::uint8_t block[kBlockBytes];
    std::memset(block, kFillerBB, 8);
    std::memcpy(block + 8, ctx->packedSerial, 4);
    std::memset(block + 12, kFillerFF, 4);
    OtpStatus rc = aesBlock(ctx->key, block, ctx->appKey);
    ZEL::secureWipe(block, sizeof block);
    return rc == kOtpOk ? kOtpOk : kOtpErrAlgorithm;
}

// Level 0 to 3 (year, month, day, hour): the key of that level from the one above it.
OtpStatus deriveLevel(OtpContext* ctx, int level, const TknDateTime& time) {
    const int parts[] = {time.month, time.day, time.hour};
    std::uint8_t block[kBlockBytes];
    std::memset(block, kFillerAA, 8);
    block[0] = otp_bcd_byte(static_cast<unsigned>(time.year / 100));
    block[1] = otp_bcd_byte(static_cast<unsigned>(time.year % 100));
    for (int i = 0; i < level; ++i) block[2 + i] = otp_bcd_byte(static_cast<unsigned>(parts[i]));
    serialTail(ctx, block);
    const std::uint8_t* cipherKey = level == 0 ? ctx->appKey : slot(ctx, kSlotYear + level - 1);
    OtpStatus rc = aesBlock(cipherKey, block, slot(ctx, kSlotYear + level));
    ZEL::secureWipe(block, sizeof block);
    return rc;
}

}  // namespace

OtpStatus aesBlock(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) {
    Aes128Context aes;
    std::uint8_t block[kBlockBytes];
    std::memcpy(block, in, kBlockBytes);
    int rc = Aes128Init(&aes);
    if (rc == 0) rc = Aes128SetKey(&aes, key);
    if (rc == 0) rc = Aes128EncryptBlock(&aes, block);
    Aes128Free(&aes);
    if (rc == 0) std::memcpy(out, block, kBlockBytes);
    ZEL::secureWipe(block, sizeof block);
    return rc == 0 ? kOtpOk : kOtpErrCompute;
}

OtpStatus prepareWorkingKey(OtpContext* ctx, const TknDateTime& time) {
    if (applicationKey(ctx) != kOtpOk) return kOtpErrAlgorithm;
    if (!ctx->timeDerivedSeed) {
        std::memcpy(slot(ctx, kSlotHour), ctx->appKey, kOtpKeyBytes);
        return kOtpOk;
    }
    int first = 4;
    if (time.year != ctx->cachedYear) {
        first = 0;
    } else if (time.month != ctx->cachedMonth) {
        first = 1;
    } else if (time.day != ctx->cachedDay) {
        first = 2;
    } else if (time.hour != ctx->cachedHour) {
        first = 3;
    }
    int* cached[] = {&ctx->cachedYear, &ctx->cachedMonth, &ctx->cachedDay, &ctx->cachedHour};
    const int values[] = {time.year, time.month, time.day, time.hour};
    for (int level = first; level < 4; ++level) {
        if (deriveLevel(ctx, level, time) != kOtpOk) {
            ctx->cachedYear = -1;  // remake the whole cascade next time
            return kOtpErrAlgorithm;
        }
        *cached[level] = values[level];
        if (level < 3) *cached[level + 1] = -1;
    }
    return kOtpOk;
}

OtpStatus aesTimeCodes(OtpContext* ctx, const TknDateTime& time, CodeSet* codes) {
    int period = ctx->mode == kOtpTimeOnlyMode ? ctx->interval : kOtpCodesPerBlock * ctx->interval;
    TknDateTime start = time;
    std::int32_t into = 0;
    if (otp_date_round_down(&start, period) != 0 || otp_date_diff(&time, &start, &into) != 0) return kOtpErrCompute;
    int position = into / ctx->interval;

    std::uint8_t block[kBlockBytes];
    if (ctx->mode == kOtpTimeOnlyMode) {
        std::memset(block, kFillerAA, kBcdDateTimeBytes);
    } else {
        if (otp_date_to_bcd(&start, block, kBcdDateTimeBytes) != 0) return kOtpErrCompute;
    }
    block[7] = 0;
    std::memcpy(block + 8, ctx->packedSerial, 4);
    if (ctx->mode == 0) {
        std::memset(block + 12, kFillerBB, 4);
    } else {
        std::memcpy(block + 12, ctx->extension, 4);
    }
    std::uint8_t cipher[kBlockBytes];
    OtpStatus rc = aesBlock(slot(ctx, kSlotHour), block, cipher);
    ZEL::secureWipe(block, sizeof block);
    if (rc != kOtpOk) return kOtpErrCompute;

    codes->count = kOtpCodesPerBlock;
    for (int i = 0; i < kOtpCodesPerBlock; ++i) {
        const std::uint8_t* w = cipher + 4 * i;
        std::uint32_t word = static_cast<std::uint32_t>(w[0]) << 24 | static_cast<std::uint32_t>(w[1]) << 16 |
                             static_cast<std::uint32_t>(w[2]) << 8 | w[3];
        std::uint8_t bcd[4];
        otp_bcd8(word, bcd);
        otp_nibbles_to_text(bcd, kOtpCodeChars - ctx->digits, ctx->digits, codes->text[i]);
        codes->relativeOffset[i] = i - position;
        ZEL::secureWipe(bcd, sizeof bcd);
    }
    ZEL::secureWipe(cipher, sizeof cipher);
    return kOtpOk;
}

}  // namespace otp_internal
