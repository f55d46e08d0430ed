// The code calculation for one token and one time: load refusals, the life check at its
// boundaries, the seconds remaining, the codes of the engine, and the key gone afterwards.

#include "otp/PluginCodeCalculator.h"

#include "OtpTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace ZEL::Tavolix;
using namespace otp_test;

namespace {

const std::vector<std::uint8_t> kSeed = {0x3a, 0x91, 0x5e, 0x07, 0xc2, 0x44, 0xd8, 0x1f,
                                          0x66, 0xb3, 0x20, 0xef, 0x8d, 0x75, 0x19, 0xa4};

// Copies exactly eight characters without a terminator, so a non-null argument must have at least
// eight. Null leaves the date as its constructor made it, which stands for a token without that
// date.
ZtpCompactDate compact(const char* yyyymmdd) {
    ZtpCompactDate d;
    if (yyyymmdd != nullptr) std::memcpy(d.text, yyyymmdd, 8);
    return d;
}

// The defaults describe a token that loads and calculates between 2020 and 2030; each test changes
// just the fields it is about.
struct TokenSetup {
    int algorithm = 1;
    int mode = 0;
    int digits = 8;
    int interval = 60;
    bool timeDerived = true;
    bool appDerived = false;
    int eventCount = 0;
    const char* birth = "20200101";
    const char* death = "20301231";
    std::vector<std::uint8_t> seed = kSeed;
};

// Builds new attributes and a new token on every call, so a test may alter one, for example by
// removing its attributes, without touching another.
std::shared_ptr<Token> makeToken(const TokenSetup& setup) {
    auto attributes = std::make_shared<TokenAttributes>();
    const char* serial = "000123456789";
    attributes->setSerialNumber(ZtpBytes(reinterpret_cast<const unsigned char*>(serial), 12));
    attributes->setAlgorithmType(setup.algorithm);
    attributes->setMode(setup.mode);
    attributes->setDigits(setup.digits);
    attributes->setInterval(setup.interval);
    attributes->setTimeDerivedSeed(setup.timeDerived);
    attributes->setAppDerivedSeed(setup.appDerived);
    attributes->setEventCount(setup.eventCount);
    attributes->setBirthDate(compact(setup.birth));
    attributes->setDeathDate(compact(setup.death));
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    token->setSeed(ZtpBytes(setup.seed.data(), static_cast<unsigned>(setup.seed.size())));
    return token;
}

// Carries the same setup over to the engine helpers, so that expected codes come from the engine
// directly and not from the calculator. The serial is not copied: the default in TokenSettings is
// the same twelve digits that makeToken sets, and the two must stay equal. A 16-byte seed gives 8
// * 16 = 128 key bits.
TokenSettings engineSettings(const TokenSetup& setup) {
    TokenSettings s;
    s.algorithm = setup.algorithm;
    s.mode = setup.mode;
    s.digits = setup.digits;
    s.interval = setup.interval;
    s.timeDerived = setup.timeDerived;
    s.appDerived = setup.appDerived;
    s.key = setup.seed;
    s.keyBits = static_cast<int>(8 * setup.seed.size());
    return s;
}

// Keeps both statuses apart, because some setups are refused by load and others only by calculate.
// The -1 start value shows a step that never ran.
struct Outcome {
    CalcStatus load{-1};  // -1: not run
    CalcStatus result{-1};
    std::shared_ptr<Passcode> passcode;
};

// Calls calculate even when load refused, and leaves the judgement of both statuses to the test.
// The passcode is held by shared pointer, so it stays usable after the calculator is gone.
Outcome run(const TokenSetup& setup, std::int64_t time) {
    Outcome o;
    PluginCodeCalculator calculator;
    o.load = calculator.load(makeToken(setup));
    // calculate takes an unsigned time. With 32 bits that reaches into 2106, so the latest time
    // used here, in 2105, still fits.
    unsigned t = static_cast<unsigned>(time);
    o.result = calculator.calculate(&t);
    o.passcode = calculator.passcode();
    return o;
}

}  // namespace

TEST(PluginCodeCalculator, CodesAreTheEnginesAtTheRoundedTime) {
    for (int algorithm : {0, 1}) {
        TokenSetup setup;
        setup.algorithm = algorithm;
        std::int64_t t = secondsOf(2024, 5, 7, 10, 3, 30);
        Outcome o = run(setup, t);
        ASSERT_EQ(o.load, kCalcOk);
        ASSERT_EQ(o.result, kCalcOk);
        // The helper sets the time without rounding, so the test rounds by hand: 10:03:30 with an
        // interval of 60 seconds belongs to 10:03:00. Offsets 0 and 1 are the current and the next
        // code.
        auto expected = freshCodes(engineSettings(setup), secondsOf(2024, 5, 7, 10, 3, 0), {0, 1});
        EXPECT_EQ(o.passcode->tokencode().toStdString(), expected[0]);
        EXPECT_EQ(o.passcode->nextTokencode().toStdString(), expected[1]);
        // Nothing but the time is handed to the calculation, so passcode and tokencode are
        // expected to be equal.
        EXPECT_EQ(o.passcode->passcode(), o.passcode->tokencode());
        EXPECT_EQ(o.passcode->nextPasscode(), o.passcode->nextTokencode());
    }
}

TEST(PluginCodeCalculator, EventTokensCountFromTheirStoredCount) {
    TokenSetup setup;
    setup.algorithm = 3;
    setup.eventCount = 41;
    Outcome o = run(setup, secondsOf(2024, 5, 7, 10, 0, 0));
    ASSERT_EQ(o.result, kCalcOk);
    // The stored count serves as the engine offset: 41 for the current code and 42 for the next.
    // The reference context runs at time 0 while the calculator ran in 2024, so a match also shows
    // that the time does not enter an event code.
    auto expected = freshCodes(engineSettings(setup), 0, {41, 42});
    EXPECT_EQ(o.passcode->tokencode().toStdString(), expected[0]);
    EXPECT_EQ(o.passcode->nextTokencode().toStdString(), expected[1]);
}

// The dates bound the life at their midnights in UTC, both included. The death day is therefore
// not a day of use: 2030-12-31 00:00:00 still gives a code, one second later does not.
TEST(PluginCodeCalculator, LifeCheckBoundaries) {
    struct Case {
        const char* name;
        std::int64_t time;
        CalcStatus result;
    };
    const Case cases[] = {
        {"a second before the birth day", secondsOf(2019, 12, 31, 23, 59, 59), kCalcOutsideLife},
        {"the birth day's midnight", secondsOf(2020, 1, 1, 0, 0, 0), kCalcOk},
        {"the death day's midnight", secondsOf(2030, 12, 31, 0, 0, 0), kCalcOk},
        {"a second into the death day", secondsOf(2030, 12, 31, 0, 0, 1), kCalcOutsideLife},
        {"the year after", secondsOf(2031, 6, 1, 0, 0, 0), kCalcOutsideLife},
    };
    for (const Case& c : cases) {
        Outcome o = run(TokenSetup{}, c.time);
        EXPECT_EQ(o.result, c.result) << c.name;
        ASSERT_NE(o.passcode, nullptr);
        // A refusal still leaves a passcode object, with both codes empty, so callers can read it
        // without a null check.
        if (c.result != kCalcOk) {
            EXPECT_TRUE(o.passcode->tokencode().isEmpty()) << c.name;
            EXPECT_TRUE(o.passcode->nextTokencode().isEmpty()) << c.name;
        }
    }
}

// A token without dates (eight zero bytes) has no limit on its life.
TEST(PluginCodeCalculator, MissingDatesSetNoLimit) {
    TokenSetup setup;
    setup.birth = nullptr;
    setup.death = nullptr;
    EXPECT_EQ(run(setup, secondsOf(1990, 1, 1, 0, 0, 0)).result, kCalcOk);
    // This time is 4260211200 seconds, above the signed 32-bit maximum, so it would turn negative
    // if it were handled as a signed int on the way.
    EXPECT_EQ(run(setup, secondsOf(2105, 1, 1, 0, 0, 0)).result, kCalcOk);
    // Each date works alone: with the birth still missing, the death date refuses the first second
    // after its midnight.
    setup.death = "20250101";
    EXPECT_EQ(run(setup, secondsOf(2025, 1, 1, 0, 0, 1)).result, kCalcOutsideLife);
}

TEST(PluginCodeCalculator, SecondsRemaining) {
    struct Case {
        int interval;
        std::int64_t time;
        int remaining;
    };
    // The remainder is the interval minus the time modulo the interval. At 10:03:59 with 30
    // seconds, 59 mod 30 is 29, which leaves 1. Exactly on a boundary the whole interval remains,
    // 60 and not 0. The day interval runs to midnight UTC, so 18:00 leaves six hours.
    const Case cases[] = {
        {60, secondsOf(2024, 5, 7, 10, 3, 30), 30},
        {60, secondsOf(2024, 5, 7, 10, 3, 0), 60},
        {30, secondsOf(2024, 5, 7, 10, 3, 59), 1},
        {86400, secondsOf(2024, 5, 7, 18, 0, 0), 6 * 3600},
    };
    for (const Case& c : cases) {
        TokenSetup setup;
        setup.interval = c.interval;
        Outcome o = run(setup, c.time);
        EXPECT_EQ(o.result, kCalcOk);
        EXPECT_EQ(o.passcode->secondsRemaining(), c.remaining) << c.interval << " " << c.time;
    }
}

// Two kinds of refusal are told apart: a token with settings that cannot be used gives
// kCalcFailed, while an absent token or absent attributes give kCalcNotReady. After either,
// calculate must answer kCalcNotReady.
TEST(PluginCodeCalculator, LoadRefusals) {
    TokenSetup setup;
    setup.algorithm = 2;
    PluginCodeCalculator refused;
    EXPECT_EQ(refused.load(makeToken(setup)), kCalcFailed);
    unsigned t = static_cast<unsigned>(secondsOf(2024, 5, 7, 10, 0, 0));
    EXPECT_EQ(refused.calculate(&t), kCalcNotReady);
    ASSERT_NE(refused.passcode(), nullptr);
    EXPECT_TRUE(refused.passcode()->tokencode().isEmpty());

    auto bare = makeToken(TokenSetup{});
    bare->setAttributes(nullptr);
    PluginCodeCalculator noAttributes;
    EXPECT_EQ(noAttributes.load(bare), kCalcNotReady);
    EXPECT_EQ(noAttributes.load(nullptr), kCalcNotReady);

    // Without any load, passcode() must still return an object, here with zero seconds remaining.
    PluginCodeCalculator neverLoaded;
    EXPECT_EQ(neverLoaded.calculate(&t), kCalcNotReady);
    EXPECT_EQ(neverLoaded.passcode()->secondsRemaining(), 0);

    TokenSetup digits;
    digits.digits = 9;
    PluginCodeCalculator badDigits;
    EXPECT_EQ(badDigits.load(makeToken(digits)), kCalcFailed);
}

// A second load that fails leaves the calculator not ready: no code of the first token.
TEST(PluginCodeCalculator, AFailedSecondLoadForgetsTheFirstToken) {
    unsigned t = static_cast<unsigned>(secondsOf(2024, 5, 7, 10, 0, 0));
    TokenSetup refusedAlgorithm;
    refusedAlgorithm.algorithm = 2;
    auto bare = makeToken(TokenSetup{});
    bare->setAttributes(nullptr);
    // One failing token for each way load can refuse in these tests: no attributes, no token, and
    // an algorithm that is not accepted. A fresh calculator per round keeps one failure from
    // hiding another.
    for (const std::shared_ptr<Token>& second : {bare, std::shared_ptr<Token>(), makeToken(refusedAlgorithm)}) {
        PluginCodeCalculator calculator;
        ASSERT_EQ(calculator.load(makeToken(TokenSetup{})), kCalcOk);
        EXPECT_NE(calculator.load(second), kCalcOk);
        EXPECT_EQ(calculator.calculate(&t), kCalcNotReady);
        EXPECT_TRUE(calculator.passcode()->tokencode().isEmpty());
        EXPECT_TRUE(calculator.passcode()->nextTokencode().isEmpty());
    }
}

// A birth or death date that names no day cannot bound the token's life: no code, never a
// date read as year 0 (which would put the birth at the start of time).
TEST(PluginCodeCalculator, ImpossibleLifeDatesGiveNoCode) {
    struct Case {
        const char* birth;
        const char* death;
    };
    // The bad dates are a 30 February as birth and as death, a month 13, a letter among the
    // digits, and the year 0. A birth of 20240230 rolled over to 1 March 2024 would let 7 May
    // pass, so the refusal shows that no such rollover happens.
    for (const Case& c : {Case{"20240230", "20301231"}, Case{"20200101", "20240230"}, Case{"20201301", nullptr},
                          Case{nullptr, "2030123x"}, Case{"00000101", nullptr}}) {
        TokenSetup setup;
        setup.birth = c.birth;
        setup.death = c.death;
        Outcome o = run(setup, secondsOf(2024, 5, 7, 10, 0, 0));
        // A null date is printed as "-", because a null char pointer must not be streamed.
        EXPECT_EQ(o.result, kCalcOutsideLife) << (c.birth ? c.birth : "-") << " " << (c.death ? c.death : "-");
        EXPECT_TRUE(o.passcode->tokencode().isEmpty());
    }
}

TEST(PluginCodeCalculator, SeedsOfTheWrongLengthAreRefused) {
    // Judged before the zero-extension to 16 bytes: 1 to 7 bytes are as refused as 17.
    for (std::size_t length : {0u, 1u, 4u, 7u, 17u, 20u, 32u}) {
        TokenSetup setup;
        setup.seed.assign(length, 0x42);
        Outcome o = run(setup, secondsOf(2024, 5, 7, 10, 0, 30));
        // load accepts the token whatever the seed's length; the length is judged by calculate.
        // The seconds remaining are still filled in, 60 - 30 = 30, although the code is refused.
        EXPECT_EQ(o.load, kCalcOk);
        EXPECT_EQ(o.result, kCalcFailed) << length;
        EXPECT_TRUE(o.passcode->tokencode().isEmpty());
        EXPECT_EQ(o.passcode->secondsRemaining(), 30);
    }
}

// After a calculation no copy of the seed is left in the calculator's memory.
TEST(PluginCodeCalculator, TheKeyDoesNotStayInTheContext) {
    // Covers the path that gives a code and the one that stops at the life check: the year 2040
    // lies after the default death date. Both have to leave the object without the key.
    for (CalcStatus result : {kCalcOk, kCalcOutsideLife}) {
        PluginCodeCalculator calculator;
        ASSERT_EQ(calculator.load(makeToken(TokenSetup{})), kCalcOk);
        unsigned t = static_cast<unsigned>(result == kCalcOk ? secondsOf(2024, 5, 7, 10, 0, 0) : secondsOf(2040, 1, 1, 0, 0, 0));
        ASSERT_EQ(calculator.calculate(&t), result);
        const auto* memory = reinterpret_cast<const std::uint8_t*>(&calculator);
        const auto* end = memory + sizeof calculator;
        // std::search returns end when nothing matches. Looking for the first 8 bytes of the seed
        // also finds a copy that was only partly overwritten.
        EXPECT_EQ(std::search(memory, end, kSeed.begin(), kSeed.begin() + 8), end) << static_cast<int>(result);
    }
}

// A null time is answered like a time outside the token's life, not as kCalcNotReady, since the
// token itself was loaded.
TEST(PluginCodeCalculator, NullTimeGivesNoCode) {
    PluginCodeCalculator calculator;
    ASSERT_EQ(calculator.load(makeToken(TokenSetup{})), kCalcOk);
    EXPECT_EQ(calculator.calculate(nullptr), kCalcOutsideLife);
    EXPECT_TRUE(calculator.passcode()->tokencode().isEmpty());
}
