// An HOTP token's counter as one session lists it: each code request moves the stored counter
// on by one, and the token's extended information and the session's list of tokens show the
// counter after it at once, in the same session that asked for the codes, as a new session
// reading the store does.

#include "SettableTimeStoreFixture.h"

#include "kelbin32/Kelbin32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace zel::test {
namespace {

// The link's counter: the first code handed out is HOTP(kLinkCounter).
constexpr std::uint64_t kLinkCounter = 41;
const std::string kLink =
    "otpauth://hotp/Counter%20Co:dana?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Counter%20Co&counter=41";
// The link's counter after `codes` requests, as the link tells it.
std::uint64_t counterAfter(std::uint64_t codes) { return kLinkCounter + codes; }

// The counter the standard-token element of an extended-attributes text holds, or -1.
long long counterIn(const char* extendedAttributes) {
    static const std::regex counter("<StandardOtp>.*<Counter>([0-9]+)</Counter>.*</StandardOtp>",
                                    std::regex::icase);
    std::cmatch match;
    if (!std::regex_search(extendedAttributes, match, counter)) return -1;
    return std::stoll(match[1].str());
}

class StandardCounter : public SettableTimeStoreTest {
protected:
    void SetUp() override {
        SettableTimeStoreTest::SetUp();
        handle = openSession();
    }

    INT openSession() {
        INT opened = 0;
        EXPECT_TRUE(OpenTokenService(&opened));
        EXPECT_TRUE(SetTimeProvider(opened, SETTABLE_TIME_GUID));
        return opened;
    }

    std::string importedSerial() {
        tagDEVICEINFO devices[4] = {};
        INT count = 0;
        UINT size = sizeof devices;
        EXPECT_TRUE(EnumTokenDevices(handle, &count, devices, &size));
        EXPECT_EQ(count, 1);
        EXPECT_TRUE(ImportTokensToDevice(handle, kLink.c_str(), nullptr, &devices[0], nullptr));
        tagTOKENBASICINFO tokens[4] = {};
        INT selected = 0;
        size = sizeof tokens;
        EXPECT_TRUE(EnumToken(handle, &count, &selected, tokens, &size));
        EXPECT_EQ(count, 1);
        return count == 1 ? tokens[0].serialNumber : std::string();
    }

    void askCode(const std::string& serial, bool next) {
        char passcode[KELBIN32_CODE_BUFFER] = {};
        char tokencode[KELBIN32_CODE_BUFFER] = {};
        INT remaining = 0;
        const BOOL ok = next ? GetNextCode(handle, serial.c_str(), "", &remaining, passcode, tokencode)
                             : GetCurrentCode(handle, serial.c_str(), "", &remaining, passcode, tokencode);
        ASSERT_TRUE(ok) << serial;
    }

    // The counter as GetTokenExtendedInfo and EnumTokenExtendedInfo of the session show it.
    static long long shownCounter(INT session, const std::string& serial) {
        tagTOKENEXTENDEDINFO one = {};
        EXPECT_TRUE(GetTokenExtendedInfo(session, serial.c_str(), &one));
        std::vector<tagTOKENEXTENDEDINFO> all(4);
        INT count = 0;
        UINT size = static_cast<UINT>(all.size() * sizeof(tagTOKENEXTENDEDINFO));
        EXPECT_TRUE(EnumTokenExtendedInfo(session, &count, all.data(), &size));
        EXPECT_EQ(count, 1);
        const long long listed = count == 1 ? counterIn(all[0].extendedAttributes) : -2;
        EXPECT_EQ(counterIn(one.extendedAttributes), listed) << "one token's information and the list agree";
        return listed;
    }
};

TEST_F(StandardCounter, TheSessionThatAskedForCodesShowsTheCounterAfterThem) {
    const std::string serial = importedSerial();
    ASSERT_FALSE(serial.empty());
    EXPECT_EQ(shownCounter(handle, serial), static_cast<long long>(counterAfter(0)));

    // Requests of either kind each hand out one counter value.
    const std::vector<bool> requests = {false, true, false};
    for (std::size_t asked = 0; asked < requests.size(); ++asked) {
        SCOPED_TRACE(asked + 1);
        askCode(serial, requests[asked]);
        EXPECT_EQ(shownCounter(handle, serial), static_cast<long long>(counterAfter(asked + 1)));
    }

    // A session opened afterwards reads the same counter from the store.
    const INT fresh = openSession();
    EXPECT_EQ(shownCounter(fresh, serial), static_cast<long long>(counterAfter(requests.size())));
    EXPECT_TRUE(CloseTokenService(fresh));
}

}  // namespace
}  // namespace zel::test
