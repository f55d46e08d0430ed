// Sessions, errors and the library records of the public API: handles, the frame's checks,
// the last error and its texts, and the two library-information records.

#include "ApiTestFixture.h"

#include <cstring>
#include <functional>
#include <thread>

namespace {

using zel::test::ApiTest;

TEST(ApiLibraryInfo, TheExtendedRecordNeedsNoSessionAndNoLock) {
    tagDLLEXTENDEDINFO info;
    std::memset(&info, 0x5a, sizeof info);
    // The call runs on a new thread, with no session opened by this test. The join comes before
    // the checks, so the record is complete when they read it.
    std::thread([&] { EXPECT_EQ(GetDLLExtendedInfo(&info), 1); }).join();
    EXPECT_STREQ(info.version, "5.0.3.712");
    EXPECT_STREQ(info.description, "Zel Tavolix Software Token Library");
    EXPECT_EQ(info.majorVersion, 5);
    EXPECT_EQ(info.minorVersion, 0);
    // The record began as 0x5a throughout, so these zeros were written by the call.
    for (char c : info.reserved) EXPECT_EQ(c, 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&info)[559], 0x5a);  // padding not written
    EXPECT_EQ(GetDLLExtendedInfo(nullptr), 0);
}

TEST(ApiLibraryInfo, TheShortRecord) {
    // Zeroed at the start, so the 40 and the 1 below can only come from the call.
    tagDLLINFO info{};
    EXPECT_EQ(GetDLLInfo(&info), 1);
    EXPECT_EQ(info.first, 40);
    EXPECT_EQ(info.second, 1);
    EXPECT_EQ(GetDLLInfo(nullptr), 0);
}

TEST_F(ApiTest, OpeningWithANullPointerMakesNothing) {
    EXPECT_EQ(OpenTokenService(nullptr), 0);
    EXPECT_TRUE(a->calls.empty());  // no manager was made: no plug-in was asked
}

TEST_F(ApiTest, HandlesCountUpAndAreNeverReused) {
    const int first = open();
    EXPECT_EQ(CloseTokenService(first), 1);
    opened.clear();
    const int second = open();
    // The first session is closed by now, yet its number is not given out again: the next handle
    // is one higher. An old handle therefore fails instead of reaching another caller's session.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(CloseTokenService(first), 0);  // already closed
    EXPECT_EQ(CloseTokenService(0), 0);
    tagTOKENERRORINFO info{};
    EXPECT_EQ(GetTokenError(first, &info), 0);
}

TEST_F(ApiTest, AFreshSessionReportsNoError) {
    const int h = open();
    // Capture starts after the session is open, so the line looked for below comes from reading
    // the error. That read logs a line even when the code is 0.
    startLogCapture();
    tagTOKENERRORINFO info;
    std::memset(&info, 0x5a, sizeof info);
    ASSERT_EQ(GetTokenError(h, &info), 1);
    EXPECT_EQ(info.code, 0);
    EXPECT_STREQ(info.source, "No Error Reported");
    EXPECT_STREQ(info.text, "No Error Reported");
    EXPECT_NE(capturedLog().find("ERROR Software Token Library - 0 General Error"), std::string::npos);
}

TEST_F(ApiTest, AnErrorStaysAfterLaterSuccesses) {
    const int h = open();
    // The null serial number is what records the error; the valid selection after it succeeds but
    // leaves the code in place.
    EXPECT_EQ(SelectToken(h, nullptr, 0, 0), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(SelectToken(h, "1000", 0, 0), 1);
    tagTOKENERRORINFO info{};
    ASSERT_EQ(GetTokenError(h, &info), 1);
    EXPECT_EQ(info.code, 12);
    // For this code both texts are built from the number alone, unlike code 0, which has wording
    // of its own.
    EXPECT_STREQ(info.source, "Error #12");
    EXPECT_STREQ(info.text, "Error #12");
    EXPECT_EQ(lastError(h), 12);  // reading does not clear it
}

TEST_F(ApiTest, UnknownHandlesFailWithoutTouchingOutputs) {
    // A real session is open, so the failures below come from the handle's value and not from
    // there being no session at all.
    open();
    const int unknown = 999999;
    tagTOKENERRORINFO info;
    std::memset(&info, 0x5a, sizeof info);
    EXPECT_EQ(GetTokenError(unknown, &info), 0);
    EXPECT_EQ(GetTokenError(0, &info), 0);
    // Four untouched fill bytes of 0x5a read as one integer.
    EXPECT_EQ(info.code, 0x5a5a5a5a);
    // No real count or index would be -7, so finding it afterwards shows that the call wrote
    // nothing there.
    INT count = -7;
    INT selected = -7;
    UINT size = 0;
    EXPECT_EQ(EnumToken(unknown, &count, &selected, nullptr, &size), 0);
    EXPECT_EQ(count, -7);
    char pass[17] = "untouched";
    char code[17] = "untouched";
    INT seconds = -7;
    EXPECT_EQ(GetCurrentCode(unknown, "1000", "", &seconds, pass, code), 0);
    // Handle 0 is refused in the same way as a number that was never given out.
    EXPECT_EQ(GetCurrentCode(0, "1000", "", &seconds, pass, code), 0);
    EXPECT_STREQ(pass, "untouched");
    EXPECT_EQ(seconds, -7);
}

TEST_F(ApiTest, NullArgumentsRecordError12) {
    // Each case on a session of its own, so the 12 comes from that call alone.
    INT count = 0;
    INT selected = 0;
    UINT size = 0;
    char buffer[17];
    tagTOKENEXTENDEDINFO record;
    struct Case {
        const char* name;
        // The exports take different arguments; wrapping each call leaves the handle as the one
        // thing the loop has to supply.
        std::function<BOOL(int)> call;
    };
    // The cases share the output variables above, since only the return value and the recorded
    // error are checked. Some pass a null for the seconds or the token buffer as well as the
    // argument they are named after.
    const Case cases[] = {
        {"EnumToken count", [&](int h) { return EnumToken(h, nullptr, &selected, nullptr, &size); }},
        {"EnumToken index", [&](int h) { return EnumToken(h, &count, nullptr, nullptr, &size); }},
        {"EnumToken size", [&](int h) { return EnumToken(h, &count, &selected, nullptr, nullptr); }},
        {"EnumTokenExtendedInfo", [&](int h) { return EnumTokenExtendedInfo(h, &count, nullptr, nullptr); }},
        {"GetTokenExtendedInfo serial", [&](int h) { return GetTokenExtendedInfo(h, nullptr, &record); }},
        {"GetTokenExtendedInfo record", [&](int h) { return GetTokenExtendedInfo(h, "1000", nullptr); }},
        {"GetTokenExpirationDate", [&](int h) { return GetTokenExpirationDate(h, "1000", nullptr); }},
        {"SelectToken", [](int h) { return SelectToken(h, nullptr, 0, 0); }},
        {"SetTokenLabel", [](int h) { return SetTokenLabel(h, "1000", nullptr); }},
        {"DeleteToken", [](int h) { return DeleteToken(h, nullptr); }},
        {"RefreshTokens", [](int h) { return RefreshTokens(h, 0, nullptr); }},
        {"GetCurrentCode serial", [&](int h) { return GetCurrentCode(h, nullptr, "", nullptr, buffer, buffer); }},
        {"GetCurrentCode passcode", [&](int h) { return GetCurrentCode(h, "1000", "", nullptr, nullptr, buffer); }},
        {"GetNextCode tokencode", [&](int h) { return GetNextCode(h, "1000", "", nullptr, buffer, nullptr); }},
        {"GetPasscode", [&](int h) { return GetPasscode(h, "", buffer, buffer, nullptr, buffer); }},
        {"CanTokenGetNextCode serial", [&](int h) { return CanTokenGetNextCode(h, nullptr, &count); }},
        {"CanTokenGetNextCode flag", [](int h) { return CanTokenGetNextCode(h, "1000", nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int h = open();
        // The error must be 0 beforehand: an error outlasts later calls, so an earlier 12 would
        // make the check below pass by itself.
        ASSERT_EQ(lastError(h), 0);
        EXPECT_EQ(c.call(h), 0);
        // A return of 0 does not say why a call failed; the recorded code shows that the argument
        // was the reason.
        EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
    }
}

}  // namespace
