#pragma once

// The checks the link readers' tables share: the Python expressions of a table's rows, the
// token a row expects compared field by field, and the message a refused text gives.

#include "otpauth/OtpauthLinks.h"

#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ZEL::Tavolix {

// The `expression` of each row, in order.
template <typename Row>
std::vector<std::string> expressionsOf(const std::vector<Row>& rows) {
    std::vector<std::string> expressions;
    expressions.reserve(rows.size());
    for (const Row& row : rows) expressions.push_back(row.expression);
    return expressions;
}

// A token as a table row expects it.
struct ExpectedOffer {
    StandardOtpKind kind;
    StandardOtpHash hash;
    int digits;
    std::uint32_t period;
    std::uint64_t counter;
    const char* issuer;
    const char* account;
    std::string secretHex;
};

inline void expectOfferIs(const StandardTokenOffer& offer, const ExpectedOffer& expected) {
    const StandardOtpParameters& p = offer.parameters;
    EXPECT_EQ(p.kind, expected.kind);
    EXPECT_EQ(p.hash, expected.hash);
    EXPECT_EQ(p.digits, expected.digits);
    EXPECT_EQ(p.period, expected.period);
    EXPECT_EQ(p.counter, expected.counter);
    EXPECT_EQ(p.issuer, QString::fromUtf8(expected.issuer));
    EXPECT_EQ(p.account, QString::fromUtf8(expected.account));
    EXPECT_EQ(zel::test::toHex(offer.secret), expected.secretHex);
    EXPECT_TRUE(isValidStandardOtp(p));
}

// The message the text is refused with, its first letter lower-cased as in a sentence; nothing,
// and a failure, when the text is read.
inline std::optional<std::string> refusalMessage(const std::string& text) {
    try {
        const std::vector<StandardTokenOffer> offers = readOtpauthText(text);
        ADD_FAILURE() << "read " << offers.size() << " tokens";
        return std::nullopt;
    } catch (const OtpauthError& e) {
        std::string message = e.what();
        if (!message.empty()) message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
        return message;
    }
}

}  // namespace ZEL::Tavolix
