// The code algorithms against cipher blocks laid out here from the algorithm's description
// and enciphered with OpenSSL's AES, the legacy computation's sharing of one hash, the event
// key chain, and the code window.

#include "otp/OtpCalendar.h"
#include "otp/OtpEngine.h"

#include "OtpTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace otp_test;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kSerialPacked = {0x23, 0x45, 0x67, 0x89};  // of the default serial 000123456789

std::uint8_t bcd(int v) { return static_cast<std::uint8_t>((v / 10 % 10) << 4 | v % 10); }

TknDateTime dateAt(std::int64_t seconds) {
    TknDateTime t{};
    TknDateFromTime64(&t, seconds);
    return t;
}

// The time block of mode 0 or 2..3: BCD date-time of the block start, 00, serial, tail.
Bytes timeBlock(std::int64_t start, const Bytes& tail) {
    TknDateTime t = dateAt(start);
    Bytes b = {bcd(t.year / 100), bcd(t.year % 100), bcd(t.month), bcd(t.day), bcd(t.hour), bcd(t.minute), bcd(t.second), 0};
    b.insert(b.end(), kSerialPacked.begin(), kSerialPacked.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

const Bytes kBB = {0xBB, 0xBB, 0xBB, 0xBB};
const Bytes kZero4 = {0, 0, 0, 0};

// The hour key of the time-derived cascade for the time, from the given start key.
Bytes hourKey(const Bytes& start, std::int64_t seconds) {
    TknDateTime t = dateAt(seconds);
    const int parts[] = {t.month, t.day, t.hour};
    Bytes key = start;
    for (int level = 0; level < 4; ++level) {
        Bytes block(8, 0xAA);
        block[0] = bcd(t.year / 100);
        block[1] = bcd(t.year % 100);
        for (int i = 0; i < level; ++i) block[2 + i] = bcd(parts[i]);
        block.insert(block.end(), kSerialPacked.begin(), kSerialPacked.end());
        block.insert(block.end(), kBB.begin(), kBB.end());
        key = opensslAes128(key, block);
    }
    return key;
}

Bytes applicationKey(const Bytes& key) {
    Bytes block(8, 0xBB);
    block.insert(block.end(), kSerialPacked.begin(), kSerialPacked.end());
    block.insert(block.end(), 4, 0xFF);
    return opensslAes128(key, block);
}

}  // namespace

TEST(OtpCodes, EngineAesIsFips197) {
    Bytes key(16);
    Bytes in(16);
    for (int i = 0; i < 16; ++i) {
        key[i] = static_cast<std::uint8_t>(i);
        in[i] = static_cast<std::uint8_t>(0x11 * i);
    }
    std::uint8_t out[16];
    ASSERT_EQ(otp_aes128_encrypt(key.data(), in.data(), out), kOtpOk);
    const Bytes expected = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    EXPECT_EQ(Bytes(out, out + 16), expected);
}

// Interval 60, mode 0: at 10:03:30 the current code is code 3 of the 10:00 block and the next
// one code 0 of the 10:04 block.
TEST(OtpCodes, AesTimeCurrentAndNextAcrossBlocks) {
    TokenSettings s;
    std::int64_t t = secondsOf(2024, 5, 7, 10, 3, 30);
    Bytes first = opensslAes128(s.key, timeBlock(secondsOf(2024, 5, 7, 10, 0, 0), kBB));
    Bytes second = opensslAes128(s.key, timeBlock(secondsOf(2024, 5, 7, 10, 4, 0), kBB));
    auto codes = freshCodes(s, t, {0, 1, -3, -1});
    EXPECT_EQ(codes[0], wordCode(first, 3, 8));
    EXPECT_EQ(codes[1], wordCode(second, 0, 8));
    EXPECT_EQ(codes[2], wordCode(first, 0, 8));
    EXPECT_EQ(codes[3], wordCode(first, 2, 8));
}

TEST(OtpCodes, AesTimeDigitsAreTheLastOfEight) {
    std::int64_t t = secondsOf(2031, 12, 31, 23, 58, 0);
    for (int digits = 4; digits <= 8; ++digits) {
        TokenSettings s;
        s.digits = digits;
        s.interval = 30;
        Bytes c = opensslAes128(s.key, timeBlock(secondsOf(2031, 12, 31, 23, 58, 0), kBB));
        EXPECT_EQ(freshCodes(s, t, {0})[0], wordCode(c, 0, digits)) << digits;
    }
}

// Modes 2 and 3 put the extension value (four zero bytes) where mode 0 has BB BB BB BB.
TEST(OtpCodes, AesTimeModesTwoAndThreeCarryTheExtension) {
    std::int64_t t = secondsOf(2024, 5, 7, 10, 1, 0);
    for (int mode : {2, 3}) {
        TokenSettings s;
        s.mode = mode;
        Bytes c = opensslAes128(s.key, timeBlock(secondsOf(2024, 5, 7, 10, 0, 0), kZero4));
        EXPECT_EQ(freshCodes(s, t, {0})[0], wordCode(c, 1, 8)) << mode;
    }
}

// Mode 1 without the time-derived seed: the block holds no time, so every time gives the
// same code, and the next code equals the current one.
TEST(OtpCodes, AesTimeModeOneIgnoresTheTime) {
    TokenSettings s;
    s.mode = 1;
    Bytes block(7, 0xAA);
    block.push_back(0);
    block.insert(block.end(), kSerialPacked.begin(), kSerialPacked.end());
    block.insert(block.end(), kZero4.begin(), kZero4.end());
    std::string expected = wordCode(opensslAes128(s.key, block), 0, 8);
    for (std::int64_t t : {secondsOf(2024, 5, 7, 10, 3, 30), secondsOf(1999, 1, 1, 0, 0, 0), secondsOf(2150, 6, 1, 12, 0, 0)}) {
        auto codes = freshCodes(s, t, {0, 1, 2});
        EXPECT_EQ(codes[0], expected);
        EXPECT_EQ(codes[1], expected);
        EXPECT_EQ(codes[2], expected);
    }
}

TEST(OtpCodes, AesTimeApplicationAndTimeDerivedKeys) {
    std::int64_t t = secondsOf(2024, 5, 7, 10, 2, 0);
    Bytes block = timeBlock(secondsOf(2024, 5, 7, 10, 0, 0), kBB);
    struct Case {
        bool app;
        bool time;
    };
    for (Case c : {Case{true, false}, Case{false, true}, Case{true, true}}) {
        TokenSettings s;
        s.appDerived = c.app;
        s.timeDerived = c.time;
        Bytes key = c.app ? applicationKey(s.key) : s.key;
        if (c.time) key = hourKey(key, t);
        EXPECT_EQ(freshCodes(s, t, {0})[0], wordCode(opensslAes128(key, block), 2, 8)) << c.app << c.time;
    }
}

// The derived keys are remade from the first date part that changed: an hour boundary keeps
// the year, month and day keys; midnight on 31 December remakes all four.
TEST(OtpCodes, TimeDerivedCascadeRemakesFromTheFirstChangedPart) {
    TokenSettings s;
    s.timeDerived = true;
    OtpContext ctx;
    fill(&ctx, s);
    setTime(&ctx, secondsOf(2024, 12, 31, 22, 59, 0));
    ASSERT_EQ(code(&ctx, 0).size(), 8u);
    OtpContext before = ctx;
    setTime(&ctx, secondsOf(2024, 12, 31, 23, 0, 0));
    ASSERT_EQ(code(&ctx, 0).size(), 8u);
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(std::memcmp(ctx.keySlots[slot], before.keySlots[slot], 16), 0) << slot;
    EXPECT_NE(std::memcmp(ctx.keySlots[3], before.keySlots[3], 16), 0);
    before = ctx;
    setTime(&ctx, secondsOf(2025, 1, 1, 0, 0, 0));
    ASSERT_EQ(code(&ctx, 0).size(), 8u);
    for (int slot = 0; slot < 4; ++slot) EXPECT_NE(std::memcmp(ctx.keySlots[slot], before.keySlots[slot], 16), 0) << slot;
    EXPECT_EQ(ctx.cachedYear, 2025);
    EXPECT_EQ(ctx.cachedMonth, 1);
    EXPECT_EQ(ctx.cachedDay, 1);
    EXPECT_EQ(ctx.cachedHour, 0);
}

// Legacy, 6 digits, interval 60: one hash covers 4 ticks; the first minute's code is digits 1-6,
// the second minute's digits 7-12, and the next code of the second minute is the next hash's.
TEST(OtpCodes, LegacySharesOneHashBetweenCodes) {
    TokenSettings s;
    s.algorithm = kOtpLegacy64;
    s.digits = 6;
    s.key.resize(8);
    s.keyBits = 64;
    std::int64_t start = secondsOf(2024, 5, 7, 10, 0, 0);  // a multiple of 120 seconds
    ASSERT_EQ(start % 120, 0);
    std::uint32_t ticks = static_cast<std::uint32_t>(start / 30 - 16830720);
    auto text = [](std::uint32_t t, const Bytes& key, int from, int n) {
        std::uint8_t digits[8];
        otp_legacy_hash(key.data(), t, digits);
        char out[17];
        otp_nibbles_to_text(digits, from, n, out);
        return std::string(out);
    };
    auto firstMinute = freshCodes(s, start, {0, 1});
    EXPECT_EQ(firstMinute[0], text(ticks, s.key, 0, 6));
    EXPECT_EQ(firstMinute[1], text(ticks, s.key, 6, 6));
    auto secondMinute = freshCodes(s, start + 60, {0, 1});
    EXPECT_EQ(secondMinute[0], text(ticks, s.key, 6, 6));
    EXPECT_EQ(secondMinute[1], text(ticks + 4, s.key, 0, 6));
    // Only the first 8 key bytes count: a 72-bit key gives the same codes.
    TokenSettings longer = s;
    longer.key.push_back(0x99);
    longer.keyBits = 72;
    EXPECT_EQ(freshCodes(longer, start, {0, 1}), firstMinute);
}

TEST(OtpCodes, LegacyFourDigitsGiveFourCodesPerHash) {
    TokenSettings s;
    s.algorithm = kOtpLegacy64;
    s.digits = 4;
    std::int64_t start = secondsOf(2024, 5, 7, 10, 0, 0);  // a multiple of 240 seconds
    ASSERT_EQ(start % 240, 0);
    std::uint32_t ticks = static_cast<std::uint32_t>(start / 30 - 16830720);
    std::uint8_t digits[8];
    otp_legacy_hash(s.key.data(), ticks, digits);
    for (int i = 0; i < 4; ++i) {
        char out[8];
        otp_nibbles_to_text(digits, 4 * i, 4, out);
        EXPECT_EQ(freshCodes(s, start + 60 * i, {0})[0], std::string(out)) << i;
    }
}

TEST(OtpCodes, LegacyDigitsAreDecimal) {
    std::uint8_t key[8] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88};
    for (std::uint32_t t = 0; t < 5000; t += 7) {
        std::uint8_t digits[8];
        otp_legacy_hash(key, t, digits);
        for (int k = 0; k < 8; ++k) {
            ASSERT_LE(digits[k] >> 4, 9);
            ASSERT_LE(digits[k] & 0xF, 9);
        }
    }
}

// Intervals under 30 seconds or not a multiple of 30 cannot be cut into whole ticks.
TEST(OtpCodes, LegacyRefusesIntervalsThatAreNotWholeTicks) {
    for (int interval : {10, 29, 45, 100}) {
        TokenSettings s;
        s.algorithm = kOtpLegacy64;
        s.interval = interval;
        EXPECT_EQ(freshCodes(s, secondsOf(2024, 5, 7, 10, 0, 0), {0})[0], "!" + std::to_string(static_cast<int>(kOtpErrInterval)))
            << interval;
    }
}

TEST(OtpCodes, AlgorithmTwoIsRefusedAtCodeTime) {
    OtpContext ctx;
    fill(&ctx, TokenSettings{});
    setTime(&ctx, secondsOf(2024, 5, 7, 10, 0, 0));
    ctx.algorithm = 2;
    char out[kOtpCodeBuffer] = "unchangd";
    EXPECT_EQ(otp_get_code(&ctx, out, 0), kOtpErrAlgorithm);
    EXPECT_STREQ(out, "unchangd");
}

TEST(OtpCodes, ChangedLevels) {
    struct Case {
        std::uint32_t counter;
        unsigned levels;
    };
    const Case cases[] = {{0x1, 0x0}, {0x10, 0x1}, {0x16, 0x0}, {0x100, 0x3}, {0x1000000, 0x3F}, {0x0, 0x7F},
                          {0x10000000, 0x7F}, {0x12300, 0x3}};
    for (const Case& c : cases) EXPECT_EQ(otp_changed_levels(c.counter), c.levels) << std::hex << c.counter;
}

// The key chain and block 0 laid out from the description, enciphered by OpenSSL.
std::string eventCodeByOpenssl(const TokenSettings& s, std::uint32_t counter) {
    Bytes key = s.key;
    key.resize(16, 0);
    auto block = [&](int level) {
        bool extended = level == 0 && s.mode != 0;
        std::uint32_t value = level == 0 ? counter & ~3u : counter & (0xFFFFFFFFu << (4 * level));
        Bytes b = {static_cast<std::uint8_t>(extended ? 0xCD : 0xCC), 0x60, 0x01, 0x01,
                   static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
        b.insert(b.end(), kSerialPacked.begin(), kSerialPacked.end());
        b.insert(b.end(), kZero4.begin(), kZero4.end());
        return b;
    };
    for (int level = 7; level >= 1; --level) key = opensslAes128(key, block(level));
    return wordCode(opensslAes128(key, block(0)), static_cast<int>(counter % 4), 8);
}

TEST(OtpCodes, EventCodesFollowTheKeyChain) {
    for (int mode : {0, 1, 3}) {
        TokenSettings s;
        s.algorithm = kOtpAesEvent;
        s.mode = mode;
        s.digits = 6;  // event codes always have 8 digits
        auto codes = freshCodes(s, secondsOf(2024, 5, 7, 10, 0, 0), {0, 1, 5, 15, 16, 0x12345678});
        const std::uint32_t counters[] = {0, 1, 5, 15, 16, 0x12345678};
        for (std::size_t i = 0; i < codes.size(); ++i) {
            EXPECT_EQ(codes[i], eventCodeByOpenssl(s, counters[i])) << "mode " << mode << " counter " << counters[i];
        }
    }
}

TEST(OtpCodes, EventCounterSixteenAfterFifteenRemakesLevelOneOnly) {
    TokenSettings s;
    s.algorithm = kOtpAesEvent;
    OtpContext ctx;
    fill(&ctx, s);
    ASSERT_EQ(code(&ctx, 15).size(), 8u);
    OtpContext before = ctx;
    ASSERT_EQ(code(&ctx, 16), eventCodeByOpenssl(s, 16));
    EXPECT_NE(std::memcmp(ctx.keySlots[0], before.keySlots[0], 16), 0);
    for (int slot = 1; slot < kOtpKeySlots; ++slot) {
        EXPECT_EQ(std::memcmp(ctx.keySlots[slot], before.keySlots[slot], 16), 0) << slot;
    }
}

// A jump of the counter remakes every level that the changed digits reach.
TEST(OtpCodes, EventCounterJumpsGiveFreshCodes) {
    TokenSettings s;
    s.algorithm = kOtpAesEvent;
    OtpContext ctx;
    fill(&ctx, s);
    const std::uint32_t counters[] = {0x123, 0x456, 0x457, 0x10456, 0x10456, 0xFFFFFFFF, 1, 0x80000000};
    for (std::uint32_t counter : counters) {
        EXPECT_EQ(code(&ctx, static_cast<int>(counter)), eventCodeByOpenssl(s, counter)) << std::hex << counter;
    }
}

// Codes computed together are kept in the window, and the window moves toward far offsets.
TEST(OtpCodes, WindowKeepsCodesAndMovesTowardFarOffsets) {
    TokenSettings s;
    std::int64_t t = secondsOf(2024, 5, 7, 10, 0, 0);
    OtpContext ctx;
    fill(&ctx, s);
    setTime(&ctx, t);
    std::string current = code(&ctx, 0);
    EXPECT_EQ(ctx.windowCount, 4);
    EXPECT_EQ(code(&ctx, 200), freshCodes(s, t, {200})[0]);
    EXPECT_EQ(ctx.windowBase, 142);
    EXPECT_EQ(ctx.windowCount, 8);  // offsets 0..3 moved along, 200..203 added
    EXPECT_EQ(code(&ctx, 1), freshCodes(s, t, {1})[0]);
    EXPECT_EQ(code(&ctx, 0), current);
    EXPECT_EQ(code(&ctx, -1000), freshCodes(s, t, {-1000})[0]);
    EXPECT_EQ(ctx.windowCount, 4);  // a move of 284 or more empties the window first
    EXPECT_EQ(code(&ctx, 2), freshCodes(s, t, {2})[0]);
}

TEST(OtpCodes, TimesBeforeTheEpochGiveNoCode) {
    TokenSettings s;
    OtpContext ctx;
    fill(&ctx, s);
    setTime(&ctx, 60);
    char out[kOtpCodeBuffer] = "unchangd";
    EXPECT_EQ(otp_get_code(&ctx, out, -2), kOtpErrCompute);
    EXPECT_STREQ(out, "unchangd");
    EXPECT_EQ(otp_get_code(&ctx, out, 0x7FFFFFFF), kOtpErrCompute);
}

// The context is the caller's memory: whatever it holds, a code request reads and writes
// only inside it (run under AddressSanitizer and UndefinedBehaviorSanitizer).
TEST(OtpCodes, ContextsOfRandomBytesAreHandledSafely) {
    std::mt19937_64 random(15);
    int answered = 0;
    for (int i = 0; i < 20000; ++i) {
        OtpContext ctx;
        auto* raw = reinterpret_cast<std::uint8_t*>(&ctx);
        for (std::size_t k = 0; k < sizeof ctx; ++k) raw[k] = static_cast<std::uint8_t>(random());
        // Mostly values the setters would accept, so the computations run; sometimes any.
        if (i % 8 != 0) {
            const int algorithms[] = {0, 1, 3};
            ctx.algorithm = algorithms[random() % 3];
            ctx.digits = 4 + static_cast<int>(random() % 5);
            ctx.interval = 30 * (1 + static_cast<int>(random() % 2880));
            ctx.mode = static_cast<int>(random() % 4);
            if (i % 3 == 0) ctx.windowCount = static_cast<int>(random() % 5);
            if (i % 2 == 0) ctx.windowBase = static_cast<int>(random() % 600) - 300;
        }
        char out[kOtpCodeBuffer];
        int offset = static_cast<int>(random() % 2000) - 1000;
        if (i % 5 == 0) offset = static_cast<int>(random());
        if (otp_get_code(&ctx, out, offset) == kOtpOk) {
            ++answered;
            ASSERT_LE(std::strlen(out), static_cast<std::size_t>(kOtpCodeChars));
        }
        static_cast<void>(otp_get_code(&ctx, out, offset + 1));  // any answer: it must only not crash
    }
    EXPECT_GT(answered, 1000);
}
