// The engine's context: reset values, serial packing, key copying, and setters that refuse
// without changing anything and otherwise empty the code window.

#include "otp/OtpEngine.h"

#include "OtpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace otp_test;

namespace {

// Drives the OTP context through its setters and inspects the fields directly, to pin down what
// each call may change. contextWithCodes supplies a context with a filled code window, which the
// refusal and window tests need as their starting point. Refused calls are checked by comparing
// whole contexts with sameContext, while accepted calls are checked for an empty window. The last
// two tests cover the cached date parts and derived keys, which have their own rules for when they
// stop being valid.
bool sameContext(const OtpContext& a, const OtpContext& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A context whose window holds codes.
OtpContext contextWithCodes() {
    OtpContext ctx;
    fill(&ctx, TokenSettings{});
    setTime(&ctx, secondsOf(2024, 5, 7, 10, 0, 0));
    char out[kOtpCodeBuffer];
    EXPECT_EQ(otp_get_code(&ctx, out, 0), kOtpOk);
    // Without codes in the window, the tests that expect it emptied would pass without proving
    // anything. EXPECT is used because gtest's ASSERT macros cannot return from a function that
    // has a result.
    EXPECT_GT(ctx.windowCount, 0);
    return ctx;
}

}  // namespace

TEST(OtpSetters, InitResetsEveryField) {
    OtpContext ctx;
    // The fill makes the fields nonzero beforehand, so one that otp_init skipped would show up as
    // 0x5A bytes and not pass as zero by luck.
    std::memset(&ctx, 0x5A, sizeof ctx);
    ASSERT_EQ(otp_init(&ctx), kOtpOk);
    EXPECT_EQ(ctx.keyBits, 0);
    EXPECT_EQ(ctx.digits, 8);
    EXPECT_EQ(ctx.interval, 60);
    EXPECT_EQ(ctx.algorithm, 0);
    EXPECT_EQ(ctx.mode, 0);
    EXPECT_EQ(ctx.timeDerivedSeed, 0);
    EXPECT_EQ(ctx.appDerivedSeed, 0);
    EXPECT_EQ(ctx.cachedYear, 0);
    EXPECT_EQ(ctx.cachedHour, 0);
    EXPECT_EQ(ctx.eventCounter, 0u);
    EXPECT_EQ(ctx.windowCount, 0);
    EXPECT_EQ(ctx.windowBase, 0);
    EXPECT_EQ(ctx.serialText[0], 0);
    const std::uint8_t zeros[kOtpKeyBytes] = {};
    EXPECT_EQ(std::memcmp(ctx.key, zeros, sizeof zeros), 0);
    EXPECT_EQ(std::memcmp(ctx.extension, zeros, sizeof ctx.extension), 0);
    EXPECT_EQ(std::memcmp(ctx.packedSerial, zeros, sizeof ctx.packedSerial), 0);
    for (const auto& entry : ctx.window) EXPECT_EQ(entry[0], 0);
    EXPECT_EQ(otp_init(nullptr), kOtpErrNullContext);
}

// The text keeps the last eight characters, padded on the left with '0', and its letter case is
// untouched. Packing then puts two characters in each byte, and a character that is not a hex
// digit counts as 0: in "12-3Z5x7" the pair "-3" becomes 0x03 and "Z5" becomes 0x05.
TEST(OtpSetters, SerialPacking) {
    struct Case {
        const char* serial;
        const char* text;
        std::uint8_t packed[4];
    };
    const Case cases[] = {
        {"123", "00000123", {0x00, 0x00, 0x01, 0x23}},
        {"ABCDEF1234", "CDEF1234", {0xCD, 0xEF, 0x12, 0x34}},
        {"000123456789", "23456789", {0x23, 0x45, 0x67, 0x89}},
        {"abcdef12", "abcdef12", {0xAB, 0xCD, 0xEF, 0x12}},
        {"12-3Z5x7", "12-3Z5x7", {0x12, 0x03, 0x05, 0x07}},
        {"", "00000000", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        OtpContext ctx;
        ASSERT_EQ(otp_init(&ctx), kOtpOk);
        ASSERT_EQ(otp_set_serial(&ctx, c.serial), kOtpOk);
        EXPECT_STREQ(ctx.serialText, c.text) << c.serial;
        EXPECT_EQ(std::memcmp(ctx.packedSerial, c.packed, 4), 0) << c.serial;
    }
}

TEST(OtpSetters, KeyCopiesBitsOverEightBytes) {
    std::uint8_t key[kOtpKeyBytes];
    for (int i = 0; i < kOtpKeyBytes; ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
    OtpContext ctx;
    ASSERT_EQ(otp_init(&ctx), kOtpOk);
    // The full key goes in first so that bytes 9 to 15 hold nonzero values; 72 bits then cover
    // only the first 9 bytes, and the other 7 have to be cleared.
    ASSERT_EQ(otp_set_key(&ctx, key, 128), kOtpOk);
    ASSERT_EQ(otp_set_key(&ctx, key, 72), kOtpOk);
    EXPECT_EQ(ctx.keyBits, 72);
    EXPECT_EQ(std::memcmp(ctx.key, key, 9), 0);
    // The bytes behind a shorter key are zero, not what an earlier key left there.
    const std::uint8_t zeros[7] = {};
    EXPECT_EQ(std::memcmp(ctx.key + 9, zeros, 7), 0);
}

// Every refused setter: its status, and the context byte for byte as it was (window and all).
TEST(OtpSetters, RefusalsLeaveTheContextUnchanged) {
    const std::uint8_t key[kOtpKeyBytes] = {};
    struct Case {
        const char* name;
        // std::function is needed because some of the calls capture the key buffer, which a plain
        // function pointer could not carry.
        std::function<OtpStatus(OtpContext*)> call;
        OtpStatus status;
    };
    // Most values sit one step outside a limit, but algorithm 2 is refused although 1 and 3 belong
    // to the accepted range around it. The huge values turn negative if read as signed, so a
    // signed check of the upper limit alone would let them through.
    const Case cases[] = {
        {"algorithm 2", [](OtpContext* c) { return otp_set_algorithm(c, 2); }, kOtpErrAlgorithm},
        {"algorithm -1", [](OtpContext* c) { return otp_set_algorithm(c, -1); }, kOtpErrAlgorithm},
        {"algorithm 4", [](OtpContext* c) { return otp_set_algorithm(c, 4); }, kOtpErrAlgorithm},
        {"mode 4", [](OtpContext* c) { return otp_set_mode(c, 4); }, kOtpErrMode},
        {"mode -1", [](OtpContext* c) { return otp_set_mode(c, -1); }, kOtpErrMode},
        {"digits 3", [](OtpContext* c) { return otp_set_digits(c, 3); }, kOtpErrDigits},
        {"digits 9", [](OtpContext* c) { return otp_set_digits(c, 9); }, kOtpErrDigits},
        {"digits huge", [](OtpContext* c) { return otp_set_digits(c, 0x80000004u); }, kOtpErrDigits},
        {"interval 9", [](OtpContext* c) { return otp_set_interval(c, 9); }, kOtpErrInterval},
        {"interval 86401", [](OtpContext* c) { return otp_set_interval(c, 86401); }, kOtpErrInterval},
        {"interval huge", [](OtpContext* c) { return otp_set_interval(c, 0xFFFFFFFFu); }, kOtpErrInterval},
        {"key bits 63", [&](OtpContext* c) { return otp_set_key(c, key, 63); }, kOtpErrKeyLength},
        {"key bits 129", [&](OtpContext* c) { return otp_set_key(c, key, 129); }, kOtpErrKeyLength},
        {"null key", [](OtpContext* c) { return otp_set_key(c, nullptr, 128); }, kOtpErrNullKey},
        {"null serial", [](OtpContext* c) { return otp_set_serial(c, nullptr); }, kOtpErrNullSerial},
        {"null time", [](OtpContext* c) { return otp_set_time(c, nullptr); }, kOtpErrNullDate},
        {"null code output", [](OtpContext* c) { return otp_get_code(c, nullptr, 0); }, kOtpErrNullOut},
    };
    for (const Case& c : cases) {
        // Each case gets its own context, so a change made by one call cannot hide or cause a
        // failure in the next.
        OtpContext ctx = contextWithCodes();
        OtpContext before = ctx;
        EXPECT_EQ(c.call(&ctx), c.status) << c.name;
        EXPECT_TRUE(sameContext(ctx, before)) << c.name;
    }
}

// The other pointers are valid, so the status can only come from the missing context.
TEST(OtpSetters, NullContextIsRefused) {
    const std::uint8_t key[kOtpKeyBytes] = {};
    TknDateTime t{};
    char out[kOtpCodeBuffer];
    EXPECT_EQ(otp_set_serial(nullptr, "1"), kOtpErrNullContext);
    EXPECT_EQ(otp_set_algorithm(nullptr, 1), kOtpErrNullContext);
    EXPECT_EQ(otp_set_mode(nullptr, 1), kOtpErrNullContext);
    EXPECT_EQ(otp_set_time_derived_seed(nullptr, 1), kOtpErrNullContext);
    EXPECT_EQ(otp_set_app_derived_seed(nullptr, 1), kOtpErrNullContext);
    EXPECT_EQ(otp_set_key(nullptr, key, 128), kOtpErrNullContext);
    EXPECT_EQ(otp_set_interval(nullptr, 60), kOtpErrNullContext);
    EXPECT_EQ(otp_set_digits(nullptr, 6), kOtpErrNullContext);
    EXPECT_EQ(otp_set_time(nullptr, &t), kOtpErrNullContext);
    EXPECT_EQ(otp_set_event_counter(nullptr, 1), kOtpErrNullContext);
    EXPECT_EQ(otp_get_code(nullptr, out, 0), kOtpErrNullContext);
}

TEST(OtpSetters, AcceptedSettersEmptyTheWindow) {
    const std::uint8_t key[kOtpKeyBytes] = {1};
    TknDateTime t{};
    TknDateFromTime64(&t, secondsOf(2024, 5, 7, 10, 0, 0));
    // Mode 0 and interval 60 are what the context already holds, so writing an unchanged value
    // must empty the window too.
    const std::function<OtpStatus(OtpContext*)> setters[] = {
        [](OtpContext* c) { return otp_set_serial(c, "42"); },
        [](OtpContext* c) { return otp_set_algorithm(c, 1); },
        [](OtpContext* c) { return otp_set_mode(c, 0); },
        [](OtpContext* c) { return otp_set_time_derived_seed(c, 0); },
        [](OtpContext* c) { return otp_set_app_derived_seed(c, 0); },
        [&](OtpContext* c) { return otp_set_key(c, key, 128); },
        [](OtpContext* c) { return otp_set_interval(c, 60); },
        [](OtpContext* c) { return otp_set_digits(c, 8); },
        [&](OtpContext* c) { return otp_set_time(c, &t); },
        [](OtpContext* c) { return otp_set_event_counter(c, 5); },
    };
    int index = 0;
    for (const auto& setter : setters) {
        OtpContext ctx = contextWithCodes();
        // The setters have no names here, so a failure prints the position in the list, counted
        // from 0: 5 is otp_set_key.
        EXPECT_EQ(setter(&ctx), kOtpOk) << index;
        EXPECT_EQ(ctx.windowCount, 0) << index;
        // A count of zero alone would not show that the old codes are gone; each entry must also
        // read as an empty string.
        for (const auto& entry : ctx.window) ASSERT_EQ(entry[0], 0) << index;
        ++index;
    }
}

TEST(OtpSetters, SetTimeMarksOnlyTheHourNotValid) {
    OtpContext ctx = contextWithCodes();
    // The cached parts are set by hand to the same day as the new time, one hour earlier, so any
    // of them that otp_set_time touches can be seen.
    ctx.cachedYear = 2024;
    ctx.cachedMonth = 5;
    ctx.cachedDay = 7;
    ctx.cachedHour = 10;
    TknDateTime t{};
    TknDateFromTime64(&t, secondsOf(2024, 5, 7, 11, 0, 0));
    ASSERT_EQ(otp_set_time(&ctx, &t), kOtpOk);
    EXPECT_EQ(ctx.cachedYear, 2024);
    EXPECT_EQ(ctx.cachedMonth, 5);
    EXPECT_EQ(ctx.cachedDay, 7);
    // -1 equals no real hour, so the hour can never pass as unchanged. The year, month and day
    // stay for comparison with the new time, which lets the keys above the hour be kept when the
    // date is the same.
    EXPECT_EQ(ctx.cachedHour, -1);
    EXPECT_EQ(std::memcmp(&ctx.time, &t, sizeof t), 0);
}

// A new key, serial, algorithm or seed flag wipes every key made from the old settings, so
// that none is used again and none outlives the key it came from.
TEST(OtpSetters, NewInputsForgetTheDerivedKeys) {
    const std::uint8_t key[kOtpKeyBytes] = {9};
    const std::function<OtpStatus(OtpContext*)> setters[] = {
        [&](OtpContext* c) { return otp_set_key(c, key, 128); },
        [](OtpContext* c) { return otp_set_serial(c, "42"); },
        [](OtpContext* c) { return otp_set_algorithm(c, 1); },
        [](OtpContext* c) { return otp_set_time_derived_seed(c, 1); },
        [](OtpContext* c) { return otp_set_app_derived_seed(c, 1); },
    };
    TokenSettings s;
    // Both seeds are on so that computing a code fills keySlots as well as appKey; otherwise the
    // zero checks below would hold from the start.
    s.timeDerived = true;
    s.appDerived = true;
    int index = 0;
    for (const auto& setter : setters) {
        OtpContext ctx;
        fill(&ctx, s);
        setTime(&ctx, secondsOf(2024, 5, 7, 10, 0, 0));
        ASSERT_EQ(code(&ctx, 0).size(), 8u);
        // A cached hour of 10 shows that the time-derived keys were really made before the setter
        // runs.
        ASSERT_EQ(ctx.cachedHour, 10);
        ASSERT_EQ(setter(&ctx), kOtpOk);
        const std::uint8_t zeros[sizeof ctx.keySlots] = {};
        EXPECT_EQ(std::memcmp(ctx.keySlots, zeros, sizeof ctx.keySlots), 0) << index;
        EXPECT_EQ(std::memcmp(ctx.appKey, zeros, sizeof ctx.appKey), 0) << index;
        // Here the year is marked with -1, whereas otp_init leaves it at 0; code that tests for a
        // valid cache has to allow for both.
        EXPECT_EQ(ctx.cachedYear, -1) << index;
        EXPECT_EQ(ctx.eventCounter, 0u) << index;
        ++index;
    }
}
