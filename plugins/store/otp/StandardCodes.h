#pragma once

// The codes of standard tokens: HOTP (RFC 4226: HMAC over the 8-byte big-endian counter,
// dynamic truncation, the low decimal digits, zero-padded) and TOTP (RFC 6238: HOTP of the
// number of whole periods since the Unix epoch), with HMAC-SHA-1, -SHA-256 or -SHA-512 from
// the toolkit's direct primitives. Secrets, keyed states and the HMAC output are wiped on every
// path; the functions never throw.

#include "engine/tokens/StandardOtp.h"

#include <ZEL/SecretMemory.h>

#include <cstddef>
#include <cstdint>

namespace ZEL::Store {

enum class StandardCodeStatus : int {
    Ok = 0,
    BadSecret = 1,      // empty, or longer than kStandardOtpMaxSecretBytes
    BadDigits = 2,      // outside kStandardOtpMinDigits..kStandardOtpMaxDigits
    BadPeriod = 3,      // outside kStandardOtpMinPeriod..kStandardOtpMaxPeriod
    CryptoFailure = 4,  // the toolkit refused the HMAC
};

// A code's decimal digits and a terminating zero; wiped when it goes.
using StandardCodeText = ZEL::FixedSecret<char[ZEL::Tavolix::kStandardOtpMaxDigits + 1]>;

// The HOTP code of `counter`: `digits` characters in `out`, then a zero.
[[nodiscard]] StandardCodeStatus hotpCode(ZEL::Tavolix::StandardOtpHash hash, const std::uint8_t* secret,
                                          std::size_t secretLength, std::uint64_t counter, int digits,
                                          StandardCodeText& out);
[[nodiscard]] StandardCodeStatus hotpCode(ZEL::Tavolix::StandardOtpHash hash, const ZEL::SecretBytes& secret,
                                          std::uint64_t counter, int digits, StandardCodeText& out);

// The TOTP time step of a time (seconds since 1970-01-01 UTC): whole periods since T0 = 0.
// The period must not be 0.
[[nodiscard]] constexpr std::uint64_t totpStep(std::uint64_t unixTime, std::uint32_t period) {
    return unixTime / period;
}

// The TOTP code at a time.
[[nodiscard]] StandardCodeStatus totpCode(ZEL::Tavolix::StandardOtpHash hash, const ZEL::SecretBytes& secret,
                                          std::uint64_t unixTime, std::uint32_t period, int digits,
                                          StandardCodeText& out);

}  // namespace ZEL::Store
