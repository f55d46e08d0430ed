// The PIN rule that the web dialogs, the engine and the broker share: which characters pass,
// and which lengths, by whether letters are allowed and whether a PIN is required at all.

#include "engine/policy/PinRules.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

using ZEL::Tavolix::isValidPin;
using ZEL::Tavolix::isValidPinText;

TEST(PinText, CharactersByLettersAllowed) {
    const struct {
        const char* what;
        QString text;
        bool digitsOnly;
        bool lettersAllowed;
    } cases[] = {
        {"empty", QString(), true, true},
        {"digits", QStringLiteral("0123456789"), true, true},
        {"a letter", QStringLiteral("12a4"), false, true},
        {"a hyphen", QStringLiteral("12-4"), false, false},
        {"a non-ASCII letter", QStringLiteral("12\u00e94"), false, true},
        {"a space", QStringLiteral("12 4"), false, false},
        {"twelve digits (no length rule here)", QStringLiteral("123456789012"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isValidPinText(c.text, false), c.digitsOnly);
        EXPECT_EQ(isValidPinText(c.text, true), c.lettersAllowed);
    }
}

TEST(PinRule, LengthsByLettersAllowedAndPinNotRequired) {
    const struct {
        QString text;
        bool withDigitsOnly;   // PIN required, letters not allowed
        bool withLetters;      // PIN required, letters allowed
    } cases[] = {
        {QString(), true, true},
        {QStringLiteral("123"), false, false},
        {QStringLiteral("1234"), true, true},
        {QStringLiteral("12345678"), true, true},
        {QStringLiteral("123456789"), false, false},
        {QStringLiteral("abc"), false, false},
        {QStringLiteral("ab12"), false, true},
        {QStringLiteral("abcd1234"), false, true},
        {QStringLiteral("abcd12345"), false, false},
        {QStringLiteral("12-4"), false, false},
        {QStringLiteral("\u00e9\u00e9\u00e9\u00e9"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(isValidPin(c.text, false, false), c.withDigitsOnly);
        EXPECT_EQ(isValidPin(c.text, false, true), c.withLetters);
        // A token that needs no PIN takes anything.
        EXPECT_TRUE(isValidPin(c.text, true, false));
        EXPECT_TRUE(isValidPin(c.text, true, true));
    }
}

}  // namespace
