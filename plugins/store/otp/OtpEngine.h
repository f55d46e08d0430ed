#pragma once

// The store plug-in's token-code engine: free functions over one plain context that the
// caller owns. Fill the context from a token (otp_init, then the setters in any order), set
// the time, and ask for the code at an offset from it: 0 the current code, 1 the next.
// Algorithms: 0 the legacy 64-bit hash over 30-second ticks, 1 AES-128 over the time, 3
// AES-128 over an event counter. Every function returns 0 or a negative status below.

#include "tokenfile/TknDate.h"

#include <cstdint>

// Status codes of the engine's functions: kOtpOk or a negative code (the numbers are the
// engine's published results, so they keep their values).
enum class OtpStatus : int {
    kOtpOk = 0,
    kOtpErrAlgorithm = -2,    // not 0, 1 or 3; an AES or date failure in key derivation
    kOtpErrCompute = -6,      // tick conversion (0) or the AES-128 block functions (1, 3) failed
    kOtpErrNullContext = -8,
    kOtpErrWorkingKey = -9,   // the working key could not be prepared
    kOtpErrDigits = -10,      // not in 4..8
    kOtpErrInterval = -11,    // not in 10..86400 (legacy: not a multiple of 30)
    kOtpErrKeyLength = -12,   // not in 64..128 bits
    kOtpErrMode = -13,        // not in 0..3
    kOtpErrNullKey = -15,
    kOtpErrNullSerial = -16,
    kOtpErrNullOut = -17,
    kOtpErrNullDate = -20,
};
using enum OtpStatus;

// Algorithm numbers.
inline constexpr int kOtpLegacy64 = 0;
inline constexpr int kOtpAesTime = 1;
inline constexpr int kOtpAesEvent = 3;

// Limits and defaults.
inline constexpr int kOtpMinDigits = 4;
inline constexpr int kOtpMaxDigits = 8;
inline constexpr int kOtpDefaultDigits = 8;
inline constexpr int kOtpMinInterval = 10;
inline constexpr int kOtpMaxInterval = 86400;
inline constexpr int kOtpDefaultInterval = 60;
inline constexpr int kOtpMinKeyBits = 64;
inline constexpr int kOtpMaxKeyBits = 128;
inline constexpr int kOtpMaxMode = 3;
inline constexpr int kOtpTimeOnlyMode = 1;  // mode 1: the AES block does not hold the time

inline constexpr int kOtpKeyBytes = 16;
inline constexpr int kOtpSerialChars = 8;
inline constexpr int kOtpCodeChars = 8;
inline constexpr int kOtpCodeBuffer = kOtpCodeChars + 1;  // the smallest output buffer
inline constexpr int kOtpCodesPerBlock = 4;
inline constexpr int kOtpKeySlots = 7;
inline constexpr int kOtpWindowEntries = 284;
inline constexpr int kOtpWindowMiddle = 142;

struct OtpContext {
    int keyBits;                         // 64..128
    std::uint8_t key[kOtpKeyBytes];      // the stored key (seed); a shorter key fills the first bytes
    char serialText[kOtpSerialChars + 1];  // the last 8 characters, left-padded with '0'
    std::uint8_t packedSerial[4];        // the serial text as 8 hexadecimal nibbles
    int digits;
    int interval;                        // seconds per code
    std::uint8_t extension[4];           // modes 1..3 put it into the cipher blocks; zero
    int appDerivedSeed;
    std::uint8_t appKey[kOtpKeyBytes];   // the key after the application step
    int timeDerivedSeed;
    int cachedYear, cachedMonth, cachedDay, cachedHour;  // -1: not valid
    // Algorithm 1: slots 1..4 hold the year, month, day and hour keys (slot 4 the working key);
    // algorithm 3: slot b holds the level-b key. Slot b is keySlots[b - 1].
    std::uint8_t keySlots[kOtpKeySlots][kOtpKeyBytes];
    TknDateTime time;
    int mode;
    int algorithm;
    char eventCodes[kOtpCodesPerBlock][kOtpCodeChars];
    std::uint32_t eventCounter;          // 0: the level keys are still to be made
    int windowCount;
    int windowBase;                      // offset of the window's middle
    char window[kOtpWindowEntries][kOtpCodeBuffer];  // codes by offset; first byte 0 = empty
};

[[nodiscard]] OtpStatus otp_init(OtpContext* ctx);
[[nodiscard]] OtpStatus otp_set_serial(OtpContext* ctx, const char* text);
[[nodiscard]] OtpStatus otp_set_algorithm(OtpContext* ctx, int algorithm);
[[nodiscard]] OtpStatus otp_set_mode(OtpContext* ctx, int mode);
[[nodiscard]] OtpStatus otp_set_time_derived_seed(OtpContext* ctx, int flag);
[[nodiscard]] OtpStatus otp_set_app_derived_seed(OtpContext* ctx, int flag);
[[nodiscard]] OtpStatus otp_set_key(OtpContext* ctx, const std::uint8_t* key, int bits);
[[nodiscard]] OtpStatus otp_set_interval(OtpContext* ctx, unsigned seconds);
[[nodiscard]] OtpStatus otp_set_digits(OtpContext* ctx, unsigned digits);
[[nodiscard]] OtpStatus otp_set_time(OtpContext* ctx, const TknDateTime* time);
[[nodiscard]] OtpStatus otp_set_event_counter(OtpContext* ctx, std::uint32_t counter);

// The code for the offset (for algorithm 3 the offset is the event counter) as text with a
// terminator, into at least kOtpCodeBuffer bytes. A failure leaves out unchanged.
[[nodiscard]] OtpStatus otp_get_code(OtpContext* ctx, char* out, int offset);

// Building blocks, exposed for their tests.

// The legacy hash: 16 decimal digits, as nibbles of 8 bytes (nibble 0 is the high nibble of
// byte 0), from the first 8 key bytes and a tick count.
void otp_legacy_hash(const std::uint8_t key[8], std::uint32_t ticks, std::uint8_t digits[8]);

// AES-128 encryption of one block (FIPS 197), the event algorithm's own; kOtpOk or kOtpErrCompute.
[[nodiscard]] OtpStatus otp_aes128_encrypt(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]);

// Bit b - 1 set: level b is remade when the counter changes to `counter` from counter - 1.
unsigned otp_changed_levels(std::uint32_t counter);

// w mod 100000000 as four packed-BCD bytes, most significant digit first.
void otp_bcd8(std::uint32_t word, std::uint8_t out[4]);

// Nibbles start .. start + n - 1 as '0'-'9', 'A'-'F' and a terminator.
void otp_nibbles_to_text(const std::uint8_t* bytes, int start, int n, char* out);

// Packs a hexadecimal text into n bytes: a longer text gives its last 2n characters, a
// shorter one is right-aligned after fill nibbles; characters that are no hexadecimal digit
// count as 0.
void otp_hex_to_nibbles(const char* text, std::uint8_t* out, int n, std::uint8_t fill);
