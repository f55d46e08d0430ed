/*
 * Computes one-time codes as zero-terminated decimal text. A time-based request is reduced to a
 * step number and then follows the counter path, where the secret and digit count are checked, the
 * counter is hashed under the secret, and four bytes of the result become the digits. Nothing is
 * kept between calls. A refused request leaves the output wiped, so the status has to be read
 * before the text.
 */
#include "otp/StandardCodes.h"

#include "z_alg.h"
#include "z_direct.h"
#include "z_err.h"

namespace ZEL::Store {
namespace {

using ZEL::Tavolix::StandardOtpHash;

constexpr std::size_t kCounterBytes = 8;
constexpr std::size_t kLargestMacBytes = 64;  // HMAC-SHA-512
constexpr std::uint8_t kOffsetMask = 0x0f;    // RFC 4226 5.3: the low four bits of the last byte
constexpr std::uint8_t kTopBitClear = 0x7f;   // the 31-bit dynamic binary code
// Indexed by the digit count, so a digit maximum above 8 would need more entries here.
constexpr std::uint32_t kPowersOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

struct HmacChoice {
    std::int32_t algorithm;
    std::uint32_t length;
};

HmacChoice hmacOf(StandardOtpHash hash) {
    switch (hash) {
    case StandardOtpHash::Sha1: return {Z_ALG_HMAC_SHA1, 20};
    case StandardOtpHash::Sha256: return {Z_ALG_HMAC_SHA256, 32};
    case StandardOtpHash::Sha512: return {Z_ALG_HMAC_SHA512, 64};
    }
    // Reached only by a value outside the enumerators; hotpCode takes length 0 as the sign to
    // refuse.
    return {0, 0};
}

// HMAC(secret, counter as 8 bytes, most significant first) into `mac`.
[[nodiscard]] bool hmacOfCounter(const HmacChoice& choice, const std::uint8_t* secret, std::size_t secretLength,
                                 std::uint64_t counter, std::uint8_t* mac) {
    ZEL::FixedSecret<std::uint8_t[kCounterBytes]> message;
    for (std::size_t i = 0; i < kCounterBytes; ++i) {
        // Counter 258 (0x0102) puts 2 in message[7] and 1 in message[6]; the other bytes are 0.
        message[kCounterBytes - 1 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    }
    ZEL::UniquePtr<Z_DIRECT_DIGEST> context;  // wipes the keyed state when it goes
    // The first failing step ends the chain. `mac` must have room for choice.length bytes.
    return Z_DIRECT_DIGEST_new(choice.algorithm, context.out()) == Z_OK &&
           Z_DIRECT_DIGEST_set_key(context.get(), secret, static_cast<std::uint32_t>(secretLength)) == Z_OK &&
           Z_DIRECT_DIGEST_init(context.get()) == Z_OK &&
           Z_DIRECT_DIGEST_update(context.get(), message.data(), kCounterBytes) == Z_OK &&
           Z_DIRECT_DIGEST_final(context.get(), mac) == Z_OK;
}

}  // namespace

StandardCodeStatus hotpCode(StandardOtpHash hash, const std::uint8_t* secret, std::size_t secretLength,
                            std::uint64_t counter, int digits, StandardCodeText& out) {
    out.wipe();
    if (secret == nullptr || secretLength < static_cast<std::size_t>(ZEL::Tavolix::kStandardOtpMinSecretBytes) ||
        secretLength > static_cast<std::size_t>(ZEL::Tavolix::kStandardOtpMaxSecretBytes)) {
        return StandardCodeStatus::BadSecret;
    }
    // Must come before `digits` indexes the power table and places the closing zero in `out`.
    if (digits < ZEL::Tavolix::kStandardOtpMinDigits || digits > ZEL::Tavolix::kStandardOtpMaxDigits) {
        return StandardCodeStatus::BadDigits;
    }
    const HmacChoice choice = hmacOf(hash);
    if (choice.length == 0) return StandardCodeStatus::CryptoFailure;

    ZEL::FixedSecret<std::uint8_t[kLargestMacBytes]> mac;
    if (!hmacOfCounter(choice, secret, secretLength, counter, mac.data())) return StandardCodeStatus::CryptoFailure;
    // The last byte is found from the chosen hash's length, since a shorter MAC leaves the
    // buffer's end unused. Offset 15 reads bytes 15 to 18, still within the 20 of SHA-1.
    const std::size_t offset = mac[choice.length - 1] & kOffsetMask;  // at most 15: inside every MAC
    ZEL::FixedSecret<std::uint32_t> binary;
    *binary = (static_cast<std::uint32_t>(mac[offset] & kTopBitClear) << 24) |
              (static_cast<std::uint32_t>(mac[offset + 1]) << 16) | (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
              static_cast<std::uint32_t>(mac[offset + 3]);
    *binary %= kPowersOfTen[digits];
    // Filled from the right so that leading zeros appear: a remainder of 1234 with 6 digits gives
    // "001234".
    for (int i = digits - 1; i >= 0; --i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>('0' + *binary % 10);
        *binary /= 10;
    }
    out[static_cast<std::size_t>(digits)] = '\0';
    return StandardCodeStatus::Ok;
}

StandardCodeStatus hotpCode(StandardOtpHash hash, const ZEL::SecretBytes& secret, std::uint64_t counter, int digits,
                            StandardCodeText& out) {
    return hotpCode(hash, secret.data(), secret.size(), counter, digits, out);
}

StandardCodeStatus totpCode(StandardOtpHash hash, const ZEL::SecretBytes& secret, std::uint64_t unixTime,
                            std::uint32_t period, int digits, StandardCodeText& out) {
    // The period check can return before hotpCode does its own wipe.
    out.wipe();
    if (period < ZEL::Tavolix::kStandardOtpMinPeriod || period > ZEL::Tavolix::kStandardOtpMaxPeriod) {
        return StandardCodeStatus::BadPeriod;
    }
    // With a period of 30, time 59 gives step 1 and time 60 gives step 2.
    return hotpCode(hash, secret, totpStep(unixTime, period), digits, out);
}

}  // namespace ZEL::Store
