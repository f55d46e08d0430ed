// Properties that hold whatever the reading of the algorithms: the next code is the current
// code one interval later, and a context reused across hour, day, month and year boundaries
// gives what a fresh one gives.

#include "otp/OtpEngine.h"

#include "OtpTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace otp_test;

namespace {

struct Combination {
    int algorithm;
    int mode;
    bool timeDerived;
    bool appDerived;
};

std::vector<Combination> timeCombinations() {
    std::vector<Combination> all;
    for (int algorithm : {kOtpLegacy64, kOtpAesTime}) {
        for (int mode = 0; mode <= 3; ++mode) {
            for (bool tds : {false, true}) {
                for (bool ads : {false, true}) all.push_back({algorithm, mode, tds, ads});
            }
        }
    }
    return all;
}

// Intervals that divide the hour and ones whose four-code blocks straddle hours and days.
const int kAesIntervals[] = {10, 30, 60, 70, 300, 3599, 7000, 86400};
const int kLegacyIntervals[] = {30, 60, 90, 300, 3600, 86400};

TokenSettings settingsFor(const Combination& c, int interval, int digits, std::mt19937_64& random) {
    TokenSettings s;
    s.algorithm = c.algorithm;
    s.mode = c.mode;
    s.timeDerived = c.timeDerived;
    s.appDerived = c.appDerived;
    s.interval = interval;
    s.digits = digits;
    for (auto& b : s.key) b = static_cast<std::uint8_t>(random());
    return s;
}

std::int64_t alignedTime(std::mt19937_64& random, int interval) {
    std::uniform_int_distribution<std::int64_t> pick(secondsOf(1986, 1, 1, 0, 0, 0), secondsOf(2199, 12, 1, 0, 0, 0));
    std::int64_t t = pick(random);
    return t - t % interval;
}

}  // namespace

TEST(OtpProperties, NextIsTheCurrentCodeOneIntervalLater) {
    std::mt19937_64 random(11);
    for (const Combination& c : timeCombinations()) {
        const int* intervals = c.algorithm == kOtpLegacy64 ? kLegacyIntervals : kAesIntervals;
        int count = c.algorithm == kOtpLegacy64 ? 6 : 8;
        for (int i = 0; i < count; ++i) {
            for (int trial = 0; trial < 12; ++trial) {
                TokenSettings s = settingsFor(c, intervals[i], 4 + trial % 5, random);
                std::int64_t t = alignedTime(random, s.interval);
                // Near boundaries as well: the last intervals of an hour and of a year.
                if (trial % 3 == 1) t = t - t % 3600 + 3600 - s.interval;
                if (trial % 3 == 2) t = secondsOf(2029 + trial, 1, 1, 0, 0, 0) - s.interval * (1 + trial % 4);
                auto now = freshCodes(s, t, {0, 1, 2});
                auto later = freshCodes(s, t + s.interval, {0, 1});
                auto twoLater = freshCodes(s, t + 2 * static_cast<std::int64_t>(s.interval), {0});
                ASSERT_EQ(now[1], later[0]) << "alg " << c.algorithm << " mode " << c.mode << " tds " << c.timeDerived
                                            << " ads " << c.appDerived << " interval " << s.interval << " t " << t;
                ASSERT_EQ(now[2], twoLater[0]) << "interval " << s.interval << " t " << t;
                ASSERT_EQ(later[1], twoLater[0]) << "interval " << s.interval << " t " << t;
                ASSERT_EQ(now[0].size(), static_cast<std::size_t>(s.digits));
            }
        }
    }
}

TEST(OtpProperties, EventNextIsTheNextCounter) {
    std::mt19937_64 random(12);
    for (int mode = 0; mode <= 3; ++mode) {
        for (int trial = 0; trial < 50; ++trial) {
            TokenSettings s;
            s.algorithm = kOtpAesEvent;
            s.mode = mode;
            for (auto& b : s.key) b = static_cast<std::uint8_t>(random());
            int counter = static_cast<int>(random() % 100000);
            auto codes = freshCodes(s, 0, {counter, counter + 1});
            EXPECT_EQ(codes[1], freshCodes(s, 0, {counter + 1})[0]);
            EXPECT_EQ(codes[0].size(), 8u);
        }
    }
}

// One context, its time set again and again as a calculation would, across hour, day, month
// and year boundaries: every code equals a fresh context's.
TEST(OtpProperties, ReusedContextEqualsFreshAcrossBoundaries) {
    const std::int64_t starts[] = {
        secondsOf(2024, 5, 7, 10, 55, 0),    // hour
        secondsOf(2024, 5, 7, 23, 50, 0),    // day
        secondsOf(2024, 2, 29, 23, 50, 0),   // month, leap day
        secondsOf(2024, 12, 31, 23, 50, 0),  // year
        secondsOf(2099, 12, 31, 23, 0, 0),   // century
    };
    std::mt19937_64 random(13);
    for (const Combination& c : timeCombinations()) {
        for (int interval : {30, 60, 90}) {
            TokenSettings s = settingsFor(c, interval, 6 + interval % 3, random);
            for (std::int64_t start : starts) {
                OtpContext reused;
                fill(&reused, s);
                for (std::int64_t t = start; t < start + 25 * 60 + 4 * 3600 * (start % 7 == 0); t += s.interval) {
                    setTime(&reused, t);
                    std::string now = code(&reused, 0);
                    std::string next = code(&reused, 1);
                    auto fresh = freshCodes(s, t, {0, 1});
                    ASSERT_EQ(now, fresh[0]) << "alg " << c.algorithm << " mode " << c.mode << " t " << t;
                    ASSERT_EQ(next, fresh[1]) << "alg " << c.algorithm << " mode " << c.mode << " t " << t;
                }
            }
        }
    }
}

// A context reused for another token (new key and serial) gives that token's codes.
TEST(OtpProperties, ReusedContextForAnotherTokenEqualsFresh) {
    std::mt19937_64 random(14);
    for (int algorithm : {kOtpAesTime, kOtpAesEvent}) {
        TokenSettings a;
        a.algorithm = algorithm;
        a.timeDerived = true;
        TokenSettings b = a;
        b.serial = "99887766";
        b.key.resize(10);
        b.keyBits = 80;
        std::int64_t t = secondsOf(2024, 5, 7, 10, 0, 0);
        OtpContext ctx;
        fill(&ctx, a);
        setTime(&ctx, t);
        ASSERT_EQ(code(&ctx, 3).size(), 8u);
        ASSERT_EQ(otp_set_serial(&ctx, b.serial.c_str()), kOtpOk);
        std::uint8_t key[16] = {};
        std::copy(b.key.begin(), b.key.end(), key);
        ASSERT_EQ(otp_set_key(&ctx, key, b.keyBits), kOtpOk);
        EXPECT_EQ(code(&ctx, 3), freshCodes(b, t, {3})[0]) << algorithm;
    }
}
