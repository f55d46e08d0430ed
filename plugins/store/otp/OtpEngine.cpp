// The engine's context: reset, setters, the code window and the code for an offset.

#include "otp/OtpEngine.h"

#include "otp/OtpCalendar.h"
#include "otp/OtpInternal.h"

#include <ZEL/SecretMemory.h>

#include <climits>
#include <cstring>

using namespace otp_internal;

namespace {

// Each setter validates its argument, stores it and empties the code window; those that touch key
// material also forget the derived keys. otp_get_code answers from the window when it can,
// otherwise it moves the set time by offset intervals, computes a group of neighbouring codes and
// stores them for later calls. The event algorithm takes its own path and bypasses the window.
// otp_init has to run first, because the setters already read fields such as windowCount.
bool validInterval(std::int64_t seconds) { return seconds >= kOtpMinInterval && seconds <= kOtpMaxInterval; }
bool validDigits(std::int64_t digits) { return digits >= kOtpMinDigits && digits <= kOtpMaxDigits; }

// Same year, month, day and hour: codes of these two times come from one hour key.
bool sameHourKey(const TknDateTime& a, const TknDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

// An entry's 8 characters and a terminator, even when the caller's context memory lacks one.
void copyEntry(char* out, const char* entry) {
    std::memcpy(out, entry, kOtpCodeChars);
    out[kOtpCodeChars] = 0;
}

}  // namespace

namespace otp_internal {

void emptyWindow(OtpContext* ctx) {
    // A count of 0 means every entry is already blank, so there is nothing to clear. windowBase
    // stays as it is: windowStore moves an empty window like a full one.
    if (ctx->windowCount == 0) return;
    std::memset(ctx->window, 0, sizeof ctx->window);
    ctx->windowCount = 0;
}

void windowStore(OtpContext* ctx, std::int64_t offset, const char* code) {
    // The window covers offsets windowBase - 142 to windowBase + 141; with base 0, offset 0 lands
    // on index 142.
    std::int64_t index = offset - ctx->windowBase + kOtpWindowMiddle;
    if (index < 0 || index >= kOtpWindowEntries) {
        // Move by whole steps of 142 entries toward the offset; a move of 284 or more
        // empties the window.
        std::int64_t steps = index < 0 ? (-index - 1) / kOtpWindowMiddle + 1
                                       : -((index - kOtpWindowEntries) / kOtpWindowMiddle + 1);
        // With base 0, offset 142 gives index 284, one past the end: steps is -1, shift is -142,
        // the base becomes 142 and the new index is 142. Offset -143 gives index -1, shift 142,
        // base -142 and index 141.
        std::int64_t shift = steps * kOtpWindowMiddle;  // entries move this far (positive: up)
        if (shift >= kOtpWindowEntries || -shift >= kOtpWindowEntries) {
            std::memset(ctx->window, 0, sizeof ctx->window);
            ctx->windowCount = 0;
        } else {
            // Building the result in a zeroed copy leaves vacated places empty and keeps a move
            // from overwriting entries not yet read.
            char moved[kOtpWindowEntries][kOtpCodeBuffer] = {};
            int kept = 0;
            for (int i = 0; i < kOtpWindowEntries; ++i) {
                std::int64_t to = i + shift;
                if (ctx->window[i][0] == 0 || to < 0 || to >= kOtpWindowEntries) continue;
                copyEntry(moved[to], ctx->window[i]);
                ++kept;
            }
            std::memcpy(ctx->window, moved, sizeof moved);
            // Entries pushed past either end are lost, so the count is taken anew.
            ctx->windowCount = kept;
        }
        // The base moves against the entries, so each kept code still answers for the same offset.
        ctx->windowBase = static_cast<int>(ctx->windowBase - shift);
        index = offset - ctx->windowBase + kOtpWindowMiddle;
    }
    char* entry = ctx->window[index];
    // Counted before the write: replacing an existing code must not raise the count.
    if (entry[0] == 0) ++ctx->windowCount;
    // strncpy writes no terminator after a full 8 characters, so the ninth byte must be cleared
    // beforehand.
    std::memset(entry, 0, kOtpCodeBuffer);
    std::strncpy(entry, code, kOtpCodeChars);
}

void forgetDerivedKeys(OtpContext* ctx) {
    ctx->cachedYear = ctx->cachedMonth = ctx->cachedDay = ctx->cachedHour = -1;
    // The level keys are wiped below, and a counter of 0 is what makes otp_set_event_counter
    // remake all seven of them.
    ctx->eventCounter = 0;
    ZEL::secureWipe(ctx->appKey, sizeof ctx->appKey);
    ZEL::secureWipe(ctx->keySlots, sizeof ctx->keySlots);
}

}  // namespace otp_internal

OtpStatus otp_init(OtpContext* ctx) {
    if (ctx == nullptr) return kOtpErrNullContext;
    // Besides the defaults set below, this leaves mode 0, both seed flags off and an empty window
    // around offset 0.
    ZEL::secureWipe(ctx, sizeof *ctx);
    ctx->digits = kOtpDefaultDigits;
    ctx->interval = kOtpDefaultInterval;
    ctx->algorithm = kOtpLegacy64;
    return kOtpOk;
}

OtpStatus otp_set_serial(OtpContext* ctx, const char* text) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (text == nullptr) return kOtpErrNullSerial;
    std::size_t length = std::strlen(text);
    char last[kOtpSerialChars + 1];
    // Short serials are padded on the left and long ones lose their beginning: "12345" becomes
    // "00012345", "1234567890" becomes "34567890".
    std::memset(last, '0', kOtpSerialChars);
    last[kOtpSerialChars] = 0;
    if (length >= kOtpSerialChars) {
        std::memcpy(last, text + length - kOtpSerialChars, kOtpSerialChars);
    } else {
        std::memcpy(last + kOtpSerialChars - length, text, length);
    }
    std::memcpy(ctx->serialText, last, sizeof last);
    otp_hex_to_nibbles(last, ctx->packedSerial, sizeof ctx->packedSerial, 0);
    // The serial is part of the key derivation blocks, so keys made with the old one no longer
    // apply.
    forgetDerivedKeys(ctx);
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_algorithm(OtpContext* ctx, int algorithm) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (algorithm != kOtpLegacy64 && algorithm != kOtpAesTime && algorithm != kOtpAesEvent) return kOtpErrAlgorithm;
    ctx->algorithm = algorithm;
    forgetDerivedKeys(ctx);  // the two algorithms share the key slots
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_mode(OtpContext* ctx, int mode) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (mode < 0 || mode > kOtpMaxMode) return kOtpErrMode;
    // The mode only affects the final code block, not the derivation blocks, so the derived keys
    // stay valid.
    ctx->mode = mode;
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_time_derived_seed(OtpContext* ctx, int flag) {
    if (ctx == nullptr) return kOtpErrNullContext;
    ctx->timeDerivedSeed = flag != 0 ? 1 : 0;
    // With the flag off, slot 4 receives the undated key while the cached date stays; without this
    // reset, switching back on could take that slot for the hour key.
    forgetDerivedKeys(ctx);
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_app_derived_seed(OtpContext* ctx, int flag) {
    if (ctx == nullptr) return kOtpErrNullContext;
    ctx->appDerivedSeed = flag != 0 ? 1 : 0;
    // The year key is made under appKey, but prepareWorkingKey compares only dates and would keep
    // a cascade built on the old one.
    forgetDerivedKeys(ctx);
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_key(OtpContext* ctx, const std::uint8_t* key, int bits) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (key == nullptr) return kOtpErrNullKey;
    if (bits < kOtpMinKeyBits || bits > kOtpMaxKeyBits) return kOtpErrKeyLength;
    // Only whole bytes are copied: 100 bits take 12 bytes, while keyBits still records 100.
    int bytes = bits / 8;
    ctx->keyBits = bits;
    std::memcpy(ctx->key, key, static_cast<std::size_t>(bytes));
    // A shorter key leaves zeros behind it, never a byte of a key set before.
    ZEL::secureWipe(ctx->key + bytes, static_cast<std::size_t>(kOtpKeyBytes - bytes));
    forgetDerivedKeys(ctx);
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_interval(OtpContext* ctx, unsigned seconds) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (!validInterval(seconds)) return kOtpErrInterval;
    ctx->interval = static_cast<int>(seconds);
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_digits(OtpContext* ctx, unsigned digits) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (!validDigits(digits)) return kOtpErrDigits;
    ctx->digits = static_cast<int>(digits);
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_set_time(OtpContext* ctx, const TknDateTime* time) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (time == nullptr) return kOtpErrNullDate;
    ctx->time = *time;
    // Year, month and day keys may be reused, since prepareWorkingKey compares those fields with
    // the new time; the hour key is always remade.
    ctx->cachedHour = -1;
    emptyWindow(ctx);
    return kOtpOk;
}

OtpStatus otp_get_code(OtpContext* ctx, char* out, int offset) {
    if (ctx == nullptr) return kOtpErrNullContext;
    if (out == nullptr) return kOtpErrNullOut;
    // The offset's bits are the counter here, so -1 means 4294967295. Digits and interval are not
    // consulted, and the code has 8 digits.
    if (ctx->algorithm == kOtpAesEvent) return eventCode(ctx, out, static_cast<std::uint32_t>(offset));
    if (ctx->algorithm != kOtpLegacy64 && ctx->algorithm != kOtpAesTime) return kOtpErrAlgorithm;
    // The context is the caller's memory: values its setters would refuse are refused here too.
    if (!validDigits(ctx->digits)) return kOtpErrDigits;
    if (!validInterval(ctx->interval)) return kOtpErrInterval;
    if (ctx->mode < 0 || ctx->mode > kOtpMaxMode) return kOtpErrMode;

    std::int64_t index = static_cast<std::int64_t>(offset) - ctx->windowBase + kOtpWindowMiddle;
    if (ctx->windowCount > 0 && index >= 0 && index < kOtpWindowEntries && ctx->window[index][0] != 0 &&
        ctx->mode != kOtpTimeOnlyMode) {
        copyEntry(out, ctx->window[index]);
        return kOtpOk;
    }

    // Computed in 64 bits because offset 100000 at 86400 seconds is 8640000000, beyond an int.
    std::int64_t shift = static_cast<std::int64_t>(offset) * ctx->interval;
    if (shift > INT_MAX || shift < INT_MIN) return kOtpErrCompute;
    // A copy is moved, since offsets are counted from the unchanged ctx->time.
    TknDateTime time = ctx->time;
    if (otp_date_add(&time, static_cast<int>(shift)) != 0) return kOtpErrCompute;

    // aesTimeCodes reads slot 4, so the key for the moved time has to be in place first; the
    // legacy hash uses the stored key directly.
    if (ctx->algorithm == kOtpAesTime && prepareWorkingKey(ctx, time) != kOtpOk) return kOtpErrWorkingKey;
    ZEL::FixedSecret<CodeSet> codes;
    OtpStatus rc = ctx->algorithm == kOtpLegacy64 ? legacyCodes(ctx, time, &*codes) : aesTimeCodes(ctx, time, &*codes);
    int current = -1;
    for (int i = 0; rc == kOtpOk && i < codes->count; ++i) {
        // Relative offset 0 marks the asked code; its place in the set depends on where the time
        // falls in the period.
        if (codes->relativeOffset[i] == 0) current = i;
    }
    if (rc == kOtpOk && current < 0) rc = kOtpErrCompute;
    if (rc != kOtpOk) return rc;

    // Written only after every failure exit, so a failed call leaves out untouched.
    copyEntry(out, codes->text[current]);
    for (int i = 0; i < codes->count; ++i) {
        int relative = codes->relativeOffset[i];
        if (ctx->algorithm == kOtpAesTime && ctx->timeDerivedSeed && relative != 0) {
            // A code is made with the hour key of its own time: a neighbour from another hour
            // would come from the wrong key, so it is left to be computed afresh.
            TknDateTime neighbour = time;
            // With 600-second intervals at 10:55, relative -1 (10:45) is stored and +1 (11:05) is
            // skipped.
            if (otp_date_add(&neighbour, relative * ctx->interval) != 0 || !sameHourKey(neighbour, time)) continue;
        }
        windowStore(ctx, static_cast<std::int64_t>(offset) + relative, codes->text[i]);
    }
    return kOtpOk;
}
