#pragma once

// Helpers for the engine's tests: a token's settings, a context made from them, and AES-128
// from OpenSSL's libcrypto as the outside reference for cipher blocks.

#include "otp/OtpEngine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace otp_test {

struct TokenSettings {
    int algorithm = kOtpAesTime;
    int mode = 0;
    int digits = 8;
    int interval = 60;
    std::string serial = "000123456789";
    std::vector<std::uint8_t> key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    int keyBits = 128;
    bool timeDerived = false;
    bool appDerived = false;
};

// A context filled from the settings in the order the plug-in loads a token; throws when a
// setter refuses.
void fill(OtpContext* ctx, const TokenSettings& s);

// Sets the time (seconds since 1970) without rounding.
void setTime(OtpContext* ctx, std::int64_t seconds);

// The code at an offset, or "!<status>" when the engine refuses.
std::string code(OtpContext* ctx, int offset);

// Codes at the offsets on a fresh context at the time.
std::vector<std::string> freshCodes(const TokenSettings& s, std::int64_t seconds, const std::vector<int>& offsets);

std::vector<std::uint8_t> opensslAes128(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& block);

// The last `digits` of (big-endian word i of the block) mod 10^8, written with 8 digits.
std::string wordCode(const std::vector<std::uint8_t>& block, int i, int digits);

std::int64_t secondsOf(int year, int month, int day, int hour, int minute, int second);

}  // namespace otp_test
