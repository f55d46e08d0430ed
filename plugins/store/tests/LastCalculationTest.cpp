// The codes of a provider's last calculation are handed out again once, and only for the same
// token object, second and database key: anything else calculates afresh.

#include "database/LastCalculation.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ZEL::Store::LastCalculation;
using ZEL::Tavolix::Passcode;
using ZEL::Tavolix::Token;

constexpr std::uint32_t kTime = 1'765'432'109;
constexpr std::uint64_t kEpoch = 7;

std::shared_ptr<Passcode> codes() {
    return std::make_shared<Passcode>(QStringLiteral("11111111"), QStringLiteral("22222222"),
                                      QStringLiteral("11111111"), QStringLiteral("22222222"), 30);
}

TEST(LastCalculation, AnswersOnceOnlyForTheSameTokenObjectSecondAndKey) {
    const auto token = std::make_shared<Token>();
    const auto twin = std::make_shared<Token>();  // same contents, another object
    LastCalculation last;
    EXPECT_EQ(last.take(token, kTime, kEpoch), nullptr);  // nothing calculated yet
    const struct {
        const char* what;
        std::shared_ptr<Token> token;
        std::uint32_t time;
        std::uint64_t epoch;
        bool found;
    } cases[] = {
        {"the same", token, kTime, kEpoch, true},
        {"another token object", twin, kTime, kEpoch, false},
        {"no token", nullptr, kTime, kEpoch, false},
        {"the next second", token, kTime + 1, kEpoch, false},
        {"the key unlocked again", token, kTime, kEpoch + 1, false},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<Passcode> kept = codes();
        last.keep(token, kTime, kEpoch, kept);
        EXPECT_EQ(last.take(c.token, c.time, c.epoch), c.found ? kept : nullptr) << c.what;
        // Taken or not, the calculation answered its one request.
        EXPECT_EQ(last.take(token, kTime, kEpoch), nullptr) << c.what;
    }
    last.keep(token, kTime, kEpoch, codes());
    last.forget();
    EXPECT_EQ(last.take(token, kTime, kEpoch), nullptr);
}

// A token read again from the store is a new object, even where it lands where the old one was.
TEST(LastCalculation, ATokenThatWentNeverMatchesAgain) {
    auto token = std::make_shared<Token>();
    LastCalculation last;
    last.keep(token, kTime, kEpoch, codes());
    token.reset();
    const auto reread = std::make_shared<Token>();
    EXPECT_EQ(last.take(reread, kTime, kEpoch), nullptr);
}

}  // namespace
