// Codes and passcodes through the public API, over the scripted plug-in's fixed codes.

#include "ApiTestFixture.h"

#include <cstring>
#include <string>

namespace {

using zel::test::ApiTest;

TEST_F(ApiTest, CurrentAndNextCodesOfANamedToken) {
    const int h = open();
    char pass[17];
    char code[17];
    INT seconds = -1;
    ASSERT_EQ(GetCurrentCode(h, "2000", nullptr, &seconds, pass, code), 1);
    EXPECT_STREQ(code, "123456");
    EXPECT_STREQ(pass, "123456");
    EXPECT_EQ(seconds, 17);
    // Asking for a code by serial also selects that token and stores it as the default.
    EXPECT_EQ(defaultToken(), "2000");  // left selected

    ASSERT_EQ(GetNextCode(h, "2000", "", &seconds, pass, code), 1);
    EXPECT_STREQ(code, "654321");
    EXPECT_STREQ(pass, "654321");

    // Overwriting the earlier passcode makes the check below prove that this call wrote its own.
    std::memset(pass, 'p', sizeof pass);
    ASSERT_EQ(GetCurrentCode(h, "1000", nullptr, nullptr, pass, code), 1);  // no seconds wanted
    EXPECT_STREQ(pass, "123456");
}

TEST_F(ApiTest, ALongCodeIsCutTo16Bytes) {
    a->currentCode = "12345678901234567890";
    a->nextCode = "09876543210987654321";
    const int h = open();
    char pass[17];
    char code[17];
    // Without a NUL in the filling, the comparisons below hold only if the call ends its text
    // itself: 16 bytes of code and the NUL fill all 17.
    std::memset(pass, 'x', sizeof pass);
    std::memset(code, 'x', sizeof code);
    ASSERT_EQ(GetCurrentCode(h, "1000", "", nullptr, pass, code), 1);
    EXPECT_EQ(std::string(code), "1234567890123456");
    EXPECT_EQ(std::string(pass), "1234567890123456");
    ASSERT_EQ(GetNextCode(h, "1000", "", nullptr, pass, code), 1);
    EXPECT_EQ(std::string(code), "0987654321098765");
}

TEST_F(ApiTest, PinRulesAndFailuresLeaveTheBuffersAsTheyWere) {
    const int h = open();
    char pass[17] = "before";
    char code[17] = "before";
    EXPECT_EQ(GetCurrentCode(h, "3000", "12", nullptr, pass, code), 0);  // too short
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
    EXPECT_STREQ(pass, "before");
    EXPECT_EQ(GetCurrentCode(h, "4000", "", nullptr, pass, code), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NO_SUCH_TOKEN);

    // Token 3000 lives on device b, so the failure is set there. The PIN is a valid one this time,
    // which leaves the provider as the only cause.
    b->code = 9;  // the provider fails
    EXPECT_EQ(GetCurrentCode(h, "3000", "ab12", nullptr, pass, code), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_ENGINE);
    EXPECT_STREQ(code, "before");
    b->code = 0;
    ASSERT_EQ(GetCurrentCode(h, "3000", "ab12", nullptr, pass, code), 1);  // fob style: PIN first
    EXPECT_STREQ(pass, "ab12111111");
    EXPECT_STREQ(code, "111111");
}

TEST_F(ApiTest, PasscodeOfTheSelectedToken) {
    a->tokens[1].pinRequired = true;  // 1000: the PIN's digits are mixed into the code
    const int h = open();
    ASSERT_EQ(SelectToken(h, "1000", 0, 0), 1);
    char pass[17], nextPass[17], code[17], nextCode[17];
    ASSERT_EQ(GetPasscode(h, "1111", pass, nextPass, code, nextCode), 1);
    // The PIN 1111 is added to the last four digits: 3456 becomes 4567 and the leading 12 stays.
    // In the next code, 4321 becomes 5432 behind 65.
    EXPECT_STREQ(pass, "124567");
    EXPECT_STREQ(nextPass, "655432");
    EXPECT_STREQ(code, "123456");
    EXPECT_STREQ(nextCode, "654321");
    ASSERT_EQ(GetPasscode(h, nullptr, pass, nextPass, code, nextCode), 1);  // empty PIN accepted
    // With no PIN to mix in, the passcode is the bare code, although the token is marked as
    // requiring one.
    EXPECT_STREQ(pass, "123456");
    EXPECT_EQ(GetPasscode(h, "12", pass, nextPass, code, nextCode), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
}

TEST_F(ApiTest, PasscodeWithoutASelectionRecords1) {
    // GetPasscode takes no serial and works on the selected token, so having none gives the
    // general error rather than the one for an unknown token.
    const int h = openWithNoTokenSelected();
    char pass[17], nextPass[17], code[17], nextCode[17];
    EXPECT_EQ(GetPasscode(h, "", pass, nextPass, code, nextCode), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_GENERAL);
}

TEST_F(ApiTest, WhetherATokenCanGiveItsNextCode) {
    const int h = open();
    INT can = -1;
    ASSERT_EQ(CanTokenGetNextCode(h, "1000", &can), 1);
    EXPECT_EQ(can, 1);
    ASSERT_EQ(CanTokenGetNextCode(h, "3000", &can), 1);
    // The answer is in the output value; the call itself succeeds for a token that cannot give its
    // next code.
    EXPECT_EQ(can, 0);
    EXPECT_EQ(defaultToken(), "3000");
    EXPECT_EQ(CanTokenGetNextCode(h, "4000", &can), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NO_SUCH_TOKEN);
}

TEST(ApiAddPin, MixesDigitsWithoutALegacySession) {
    // Six digits of code, up to eight PIN characters and the NUL.
    char out[6 + 9];
    // Each digit of the PIN is added to the code's, modulo 10, from the right.
    ASSERT_EQ(AddPINToPRN("123456", "9999", out), 1);
    // From the right, 6+9, 5+9, 4+9 and 3+9 keep only their last digits 5, 4, 3 and 2. Nothing is
    // carried, so the leading 12 is unchanged.
    EXPECT_STREQ(out, "122345");
    ASSERT_EQ(AddPINToPRN("123456", "", out), 1);
    EXPECT_STREQ(out, "123456");
    // The marker shows that the refused calls below write nothing. They cover a letter, a PIN of
    // three characters and one of nine; lengths of four and eight are accepted in these tests, as
    // is an empty PIN.
    std::strcpy(out, "before");
    EXPECT_EQ(AddPINToPRN("123456", "12a4", out), 0);  // letters only for fob-style tokens
    EXPECT_EQ(AddPINToPRN("123456", "123", out), 0);
    EXPECT_EQ(AddPINToPRN("123456", "123456789", out), 0);
    EXPECT_STREQ(out, "before");
    EXPECT_EQ(AddPINToPRN(nullptr, "1234", out), 0);
    EXPECT_EQ(AddPINToPRN("123456", nullptr, out), 0);
    EXPECT_EQ(AddPINToPRN("123456", "1234", nullptr), 0);
}

TEST(ApiAddPin, NeverWritesPastTheTokencodeAndAPin) {
    // The buffer holds the code, eight PIN characters and the NUL; the byte after it stays.
    char out[8 + 9 + 1];
    // The filling gives the last byte a known value, so a write one past the 17 bytes allowed
    // would show.
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(AddPINToPRN("12345678", "12345678", out), 1);
    // Each digit is doubled and loses its tens: 5+5 gives 0, 6+6 gives 2, 7+7 gives 4 and 8+8
    // gives 6.
    EXPECT_STREQ(out, "24680246");
    EXPECT_EQ(out[sizeof out - 1], 'x');
}

}  // namespace
