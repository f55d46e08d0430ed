#pragma once

// Pieces of the token-code engine shared between its source files.

#include "otp/OtpEngine.h"

#include <cstdint>

namespace otp_internal {

inline constexpr std::uint8_t kFillerAA = 0xAA;
inline constexpr std::uint8_t kFillerBB = 0xBB;
inline constexpr std::uint8_t kFillerFF = 0xFF;
inline constexpr int kBlockBytes = 16;

// Up to four codes of one computation, each with its offset relative to the asked one.
struct CodeSet {
    int count = 0;
    int relativeOffset[kOtpCodesPerBlock] = {};
    char text[kOtpCodesPerBlock][kOtpCodeBuffer] = {};
};

// AES-128 of one block through the token files' AES-128 layer; 0 or -6.
[[nodiscard]] OtpStatus aesBlock(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]);

// Algorithm 1: makes the working key (slot 4) for the time L; 0 or -2.
[[nodiscard]] OtpStatus prepareWorkingKey(OtpContext* ctx, const TknDateTime& time);
// Algorithm 1: the four codes of the AES block that holds L.
[[nodiscard]] OtpStatus aesTimeCodes(OtpContext* ctx, const TknDateTime& time, CodeSet* codes);
// Algorithm 0: the codes of the legacy computation that holds L.
[[nodiscard]] OtpStatus legacyCodes(OtpContext* ctx, const TknDateTime& time, CodeSet* codes);
// Algorithm 3: the code for the counter.
[[nodiscard]] OtpStatus eventCode(OtpContext* ctx, char* out, std::uint32_t counter);

// Empties the window (count 0, every entry empty) when it holds any code.
void emptyWindow(OtpContext* ctx);
// Stores a code at an offset, moving the window toward it first when it lies outside.
void windowStore(OtpContext* ctx, std::int64_t offset, const char* code);

// Forgets (and wipes) the derived and level keys, so that the next code makes them afresh.
void forgetDerivedKeys(OtpContext* ctx);

}  // namespace otp_internal
