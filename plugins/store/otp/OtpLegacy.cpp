// Algorithm 0: the legacy 64-bit hash over 30-second ticks since 1986. One hash gives 16
// decimal digits that hold 16 / digits consecutive codes.

#include "otp/OtpInternal.h"

#include "tokenfile/TknDate.h"

#include <ZEL/SecretMemory.h>

namespace {

constexpr int kHashDigits = 16;
constexpr int kRounds = 4;
constexpr int kStepsPerRound = 64;
constexpr std::uint8_t kLegacySubtrahend = 100;  // decimal: D[4] becomes (100 - old D[0]) mod 256

// D and W as 64-bit big-endian numbers: byte 0 is the most significant, nibble 0 is the high
// nibble of byte 0.
int nibble(std::uint64_t x, int k) { return static_cast<int>(x >> (60 - 4 * k) & 0xF); }
std::uint8_t byteAt(std::uint64_t x, int k) { return static_cast<std::uint8_t>(x >> (56 - 8 * k)); }
std::uint64_t withByte(std::uint64_t x, int k, std::uint8_t b) {
    int shift = 56 - 8 * k;
    return (x & ~(std::uint64_t{0xFF} << shift)) | static_cast<std::uint64_t>(b) << shift;
}
std::uint64_t rotl64(std::uint64_t x, int r) { return r == 0 ? x : (x << r | x >> (64 - r)); }
std::uint8_t ror8(std::uint8_t x) { return static_cast<std::uint8_t>(x >> 1 | x << 7); }

// For j = 0 .. 15: rotate left, by nibble j of W bits (modulo the width), the number formed
// by nibbles 0 .. 15 - j of D.
std::uint64_t permute(std::uint64_t d, std::uint64_t w) {
    for (int j = 0; j < kHashDigits; ++j) {
        int width = 4 * (kHashDigits - j);
        int r = nibble(w, j) % width;
        if (r == 0) continue;
        if (width == 64) {
            d = rotl64(d, r);
            continue;
        }
        std::uint64_t low = d & ((std::uint64_t{1} << (64 - width)) - 1);
        std::uint64_t top = d >> (64 - width);
        std::uint64_t mask = (std::uint64_t{1} << width) - 1;
        top = ((top << r) | (top >> (width - r))) & mask;
        d = top << (64 - width) | low;
    }
    return d;
}

}  // namespace

void otp_legacy_hash(const std::uint8_t key[8], std::uint32_t ticks, std::uint8_t digits[8]) {
    std::uint8_t t2 = static_cast<std::uint8_t>(ticks >> 16);
    std::uint8_t t1 = static_cast<std::uint8_t>(ticks >> 8);
    std::uint8_t t0 = static_cast<std::uint8_t>(ticks);
    const std::uint8_t start[8] = {t2, t1, t0, t0, t2, t1, t0, t0};
    std::uint64_t d = 0;
    std::uint64_t w = 0;
    for (int k = 0; k < 8; ++k) {
        d = d << 8 | start[k];
        w = w << 8 | key[k];
    }

    d = permute(d, w);
    for (int round = 0; round < kRounds; ++round) {
        for (int step = 0; step < kStepsPerRound; ++step) {
            std::uint8_t d0 = byteAt(d, 0);
            std::uint8_t d4 = byteAt(d, 4);
            if ((d0 & 0x80) == (byteAt(w, 0) & 0x80)) {
                std::uint8_t x = static_cast<std::uint8_t>(ror8(static_cast<std::uint8_t>(ror8(d0) - 1)) - 1);
                d = withByte(d, 0, static_cast<std::uint8_t>(x ^ d4));
            } else {
                d = withByte(d, 0, d4);
                d = withByte(d, 4, static_cast<std::uint8_t>(kLegacySubtrahend - d0));
            }
            d = rotl64(d, 1);
            w = rotl64(w, 1);
        }
        w ^= d;
    }
    d = permute(d, w);

    int a = (static_cast<int>(w) & 0xF) % 5;
    std::uint64_t decimal = 0;
    for (int k = 0; k < kHashDigits; ++k) {
        a = (a + nibble(w, k)) % 5;
        int n = nibble(d, k);
        if (n > 9) n = (n - (2 * a + 2)) % 10;
        decimal = decimal << 4 | static_cast<std::uint64_t>(n);
    }
    for (int k = 0; k < 8; ++k) digits[k] = byteAt(decimal, k);
    ZEL::secureWipe(&d, sizeof d);
    ZEL::secureWipe(&w, sizeof w);
    ZEL::secureWipe(&decimal, sizeof decimal);
}

namespace otp_internal {

namespace {

constexpr int kTickSeconds = 30;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

OtpStatus legacyCodes(OtpContext* ctx, const TknDateTime& time, CodeSet* codes) {
    // Codes are whole runs of ticks: an interval under 30 seconds or not a multiple of 30
    // would divide by zero or miss the asked tick.
    if (ctx->interval < kTickSeconds || ctx->interval % kTickSeconds != 0) return kOtpErrInterval;
    std::int32_t ticks = 0;
    if (TknDateToTicks(&time, &ticks) != 0) return kOtpErrCompute;
    int perHash = kHashDigits / ctx->digits;
    std::int64_t ticksPerCode = ctx->interval / kTickSeconds;
    std::int64_t ticksPerHash = perHash * ticksPerCode;
    // Floor division keeps the asked tick inside its computation before 1986 as well.
    std::int64_t first = ticksPerHash * floorDiv(ticks, ticksPerHash);
    int position = static_cast<int>((ticks - first) / ticksPerCode);

    ZEL::FixedSecret<std::uint8_t[8]> digits;
    otp_legacy_hash(ctx->key, static_cast<std::uint32_t>(first), digits.data());
    codes->count = perHash;
    for (int i = 0; i < perHash; ++i) {
        otp_nibbles_to_text(digits.data(), i * ctx->digits, ctx->digits, codes->text[i]);
        codes->relativeOffset[i] = i - position;
    }
    return kOtpOk;
}

}  // namespace otp_internal
