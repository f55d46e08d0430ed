// The token provider through a host with a counting allocator: its table, tokens and their
// attributes, codes with PINs, the validity dates in local time on both sides of UTC, the
// next-code wait and its bound, and labels.

#include "PluginHost.h"

#include "brandle/P11ZTPTokenProvider.h"

#include "plugin/ZtpQString.h"

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <memory>

using namespace zel::test;
using ZEL::Tavolix::IZelTokenProvider;
using ZEL::Tavolix::ZelTokenData;

namespace {

struct CodeAnswer {
    int result;
    std::string code;
    int seconds;
};

CodeAnswer codeOf(IZelTokenProvider* provider, const std::string& serial, const std::string& pin, bool next) {
    // The 7 and the old text are marks: a test that finds them afterwards knows that the call left
    // its outputs alone.
    int seconds = 7;
    Bytes code = bytesOf("old content");
    const int result = provider->getTokenCode(bytesOf(serial), bytesOf(pin), &seconds, &code, next);
    return {result, textOf(code), seconds};
}

using P11Provider = PluginHostTest;

TEST_F(P11Provider, WithoutTokensOpenFailsAndTheListIsEmpty) {
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    // Starts at 99, so the zero below must have been written by the call.
    std::size_t count = 99;
    EXPECT_EQ(held.provider->tokenCount(&count), 0);
    EXPECT_EQ(count, 0u);
    // Without a token, open reports 10, although counting the tokens succeeds with zero.
    EXPECT_EQ(held.provider->open(1), 10);
    EXPECT_EQ(held.provider->first(), nullptr);
    EXPECT_TRUE(held.provider->isDone());
    EXPECT_EQ(held.provider->current(), nullptr);
}

TEST_F(P11Provider, TheProvidersFixedAnswers) {
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    IZelTokenProvider* p = held.provider;
    EXPECT_EQ(p->activate(), 0);
    EXPECT_EQ(p->deactivate(), 0);
    EXPECT_EQ(p->addToken(nullptr), 4);
    EXPECT_EQ(p->deleteToken(bytesOf("A")), 4);
    EXPECT_EQ(p->login(), 0);
    EXPECT_EQ(p->changeDeviceProtection(), 6);
    EXPECT_EQ(p->context(), nullptr);
    // Refused calls must leave the caller's buffers alone; the key here and the error record below
    // are filled first to show it.
    Bytes key = bytesOf("kept");
    EXPECT_EQ(p->seedTransportKey(&key), 6);
    EXPECT_EQ(textOf(key), "kept");
    ZEL::Tavolix::ZtpLastError error;
    error.code = 5;
    error.text = bytesOf("caller's text");
    p->lastErrorText(&error);
    EXPECT_EQ(error.code, 5);
    EXPECT_EQ(textOf(error.text), "caller's text");
}

TEST_F(P11Provider, TokensCarryTheirKeysAttributes) {
    addTokenWithCodes(1, "SERIAL0001", "1", 6, "20301231", "20240229");
    fake_otp_add_slot(2, FAKE_OTP_SLOT_PRESENT);
    // Differs from the first key in interval, digits and the last argument, which makes the key
    // ask for a PIN.
    fake_otp_add_key(2, kOtpKeyTypeNumber, "SERIAL0002", "second", 60, 8, kFarAhead, kLongAgo, 1);
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    IZelTokenProvider* p = held.provider;
    EXPECT_EQ(p->open(0), 0);
    std::size_t count = 0;
    EXPECT_EQ(p->tokenCount(&count), 0);
    EXPECT_EQ(count, 2u);

    ZelTokenData* t = p->first();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(textOf(t->serialNumber()), "SERIAL0001");
    EXPECT_EQ(t->interval(), 30);
    EXPECT_EQ(t->digits(), 6);
    EXPECT_FALSE(t->pinRequired());
    // The lengths are unsigned, so a sum of zero means that each of the four texts is empty.
    EXPECT_EQ(t->url().length() + t->userId().length() + t->firstName().length() + t->lastName().length(), 0u);
    EXPECT_EQ(textOf(t->label()), "label SERIAL0001");
    // From its lowest byte up, the characters of the date.
    EXPECT_EQ(std::string(t->deathDate().text, 8), "20301231");
    // A leap day, to show that the date passes through unchanged. The date text is read with an
    // explicit length of 8.
    EXPECT_EQ(std::string(t->birthDate().text, 8), "20240229");
    EXPECT_EQ(t->algorithm(), ZEL::Tavolix::OtpAlgorithmType(false, false, false, false));
    EXPECT_EQ(t->eventCount(), 0);
    EXPECT_TRUE(t->fobStyle());
    EXPECT_EQ(t->iconData().length(), 0u);
    EXPECT_EQ(t->iconType(), 0);
    EXPECT_EQ(t->extendedAttributes().length(), 0u);
    EXPECT_FALSE(p->isDone());

    ZelTokenData* second = p->next();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(textOf(second->serialNumber()), "SERIAL0002");
    EXPECT_EQ(second->interval(), 60);
    EXPECT_TRUE(second->pinRequired());
    EXPECT_EQ(p->current(), second);
    // Stepping past the last token returns null and also clears the current one.
    EXPECT_EQ(p->next(), nullptr);
    EXPECT_TRUE(p->isDone());
    EXPECT_EQ(p->current(), nullptr);
}

TEST_F(P11Provider, CodesAreTheDevicesWithThePinInFront) {
    addTokenWithCodes(1, "SERIAL0001", "24681357");
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    // Listing the tokens is enough for what follows: this test asks for codes without calling
    // open.
    ASSERT_NE(held.provider->first(), nullptr);
    struct Case {
        const char* serial;
        const char* pin;
        int result;
        const char* code;
    };
    // A serial has to match whole: "SERIAL000" is a prefix of the real one and is still unknown.
    // The PIN is put before the device's digits, so "1234" and "24681357" give twelve characters.
    const Case cases[] = {
        {"SERIAL0001", "", 0, "24681357"},
        {"SERIAL0001", "1234", 0, "123424681357"},
        {"SERIAL0002", "", 9, "old content"},
        {"", "", 9, "old content"},
        {"SERIAL000", "", 9, "old content"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " / " + c.pin);
        const CodeAnswer a = codeOf(held.provider, c.serial, c.pin, false);
        EXPECT_EQ(a.result, c.result);
        EXPECT_EQ(a.code, c.code);
        // Success reports -1 for the seconds, while an unknown serial leaves the mark 7 untouched.
        EXPECT_EQ(a.seconds, c.result == 0 ? -1 : 7);
    }

    fake_otp_fail(FAKE_OTP_SIGN, CKR_DEVICE_ERROR, 1);
    // A device failure gives 10, apart from the 9 of an unknown serial.
    EXPECT_EQ(codeOf(held.provider, "SERIAL0001", "", false).result, 10);
}

// The dates are judged in local time at the current time of day. Each zone puts the moment
// within half an hour of local midnight, on the other side of it from UTC's date.
TEST_F(P11Provider, ValidityDatesAreLocalDaysBothIncluded) {
    struct Zone {
        const char* tz;
        std::time_t now;
        const char* yesterday;
        const char* today;
        const char* tomorrow;
    };
    // POSIX zone texts count westwards, so "ZEA-10" is ten hours ahead of UTC and "ZWE+10" ten
    // behind. Judged by UTC's date the cases would come out wrong: in the first zone it is still
    // the 10th there, so a key starting on the 11th would be refused; in the second it is already
    // the 11th, so a key ending on the 10th would be.
    const Zone zones[] = {
        {"ZEA-10", 1773153000, "20260310", "20260311", "20260312"},  // 2026-03-11 00:30 local, 14:30 UTC the day before
        {"ZWE+10", 1773221400, "20260309", "20260310", "20260311"},  // 2026-03-10 23:30 local, 09:30 UTC the day after
    };
    for (const Zone& z : zones) {
        EnvironmentGuard environment;
        environment.set("TZ", z.tz);
        // Changing TZ alone need not reach the C library's local time conversions; tzset makes it
        // read the variable again.
        tzset();
        s_now = z.now;
        struct Case {
            const char* name;
            const char* start;
            const char* end;
            int result;
        };
        // A missing date counts as outside the validity, not as unlimited. "2026-3-1" has the
        // eight characters of a date but not eight digits, so it is refused too.
        const Case cases[] = {
            {"end yesterday", kLongAgo, z.yesterday, 10},
            {"end today", kLongAgo, z.today, 0},
            {"start today", z.today, kFarAhead, 0},
            {"start tomorrow", z.tomorrow, kFarAhead, 10},
            {"zero dates", nullptr, nullptr, 10},
            {"no digits", "2026-3-1", kFarAhead, 10},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(z.tz) + ": " + c.name);
            // The provider of the previous case went at the end of its scope, so the module is
            // reset only when nobody uses it any more.
            fake_otp_reset();
            fake_otp_add_slot(1, FAKE_OTP_SLOT_PRESENT);
            const unsigned long key =
                fake_otp_add_key(1, kOtpKeyTypeNumber, "DATED", "dated", 30, 6, c.end, c.start, 0);
            fake_otp_script_codes(key, "135790");
            HeldProvider held(&callback);
            ASSERT_NE(held.provider, nullptr);
            // Opening succeeds for expired keys and keys not yet valid as well; the dates are
            // judged when a code is asked for.
            ASSERT_EQ(held.provider->open(1), 0);
            const CodeAnswer a = codeOf(held.provider, "DATED", "", false);
            EXPECT_EQ(a.result, c.result);
            EXPECT_EQ(a.code, c.result == 0 ? "135790" : "old content");
        }
        environment.unset("TZ");
    }
    // The guards are gone here, so the C library takes up the zone that the environment now names.
    tzset();
}

TEST_F(P11Provider, TheNextCodeWaitsForTheDevicesNextValue) {
    // The first call takes the first value. The second call sees 111111, pauses, sees it again,
    // pauses, and then gets 222222: two pauses of 1000 ms each.
    addTokenWithCodes(1, "SERIAL0001", "111111,111111,111111,222222");
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    ASSERT_EQ(held.provider->open(1), 0);
    // With no earlier code to compare with, even a next-code request answers with the current
    // value and does not pause.
    EXPECT_EQ(codeOf(held.provider, "SERIAL0001", "", true).code, "111111") << "the first call returns at once";
    EXPECT_EQ(s_sleeps.load(), 0);
    EXPECT_EQ(codeOf(held.provider, "SERIAL0001", "", true).code, "222222");
    EXPECT_EQ(s_sleeps.load(), 2);
    EXPECT_EQ(s_slept.load(), 2000);
}

TEST_F(P11Provider, TheCodeKeptForTheWaitIsTheDevicesValueWithoutThePin) {
    addTokenWithCodes(1, "SERIAL0001", "444444,444444,555555");
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    ASSERT_EQ(held.provider->open(1), 0);
    // Were "99444444" kept for the comparison, the device's next 444444 would look like a change
    // and be returned without a pause. The single pause counted below shows that the bare value is
    // kept.
    EXPECT_EQ(codeOf(held.provider, "SERIAL0001", "99", false).code, "99444444");
    EXPECT_EQ(codeOf(held.provider, "SERIAL0001", "", true).code, "555555");
    EXPECT_EQ(s_sleeps.load(), 1);
}

TEST_F(P11Provider, ANextCodeThatNeverComesFailsAfterTheIntervalAndTwoSeconds) {
    // The script holds one value, which the device goes on showing, so the wait can end only at
    // its bound.
    addTokenWithCodes(1, "SERIAL0001", "333333");  // interval 30
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    ASSERT_EQ(held.provider->open(1), 0);
    EXPECT_EQ(codeOf(held.provider, "SERIAL0001", "", false).result, 0);
    const CodeAnswer a = codeOf(held.provider, "SERIAL0001", "", true);
    EXPECT_EQ(a.result, 10);
    // A wait that runs out empties the output, whereas an unknown serial leaves the old content in
    // place.
    EXPECT_EQ(a.code, "");
    // 30 + 2 seconds. The test's clock stands still during the pauses, so the bound has to come
    // from the pauses themselves.
    EXPECT_EQ(s_slept.load(), 32000);
}

// A key claiming the longest interval an int holds, whose code never changes: the wait ends
// after the longest interval a token may have (a day) and the margin, not after 68 years.
TEST_F(P11Provider, TheNextCodeWaitIsBoundedForHugeIntervals) {
    fake_otp_add_slot(1, FAKE_OTP_SLOT_PRESENT);
    const unsigned long key =
        fake_otp_add_key(1, kOtpKeyTypeNumber, "SLOW", "slow", 2147483647ul, 6, kFarAhead, kLongAgo, 0);
    fake_otp_script_codes(key, "777777");
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    ASSERT_EQ(held.provider->open(1), 0);
    EXPECT_EQ(codeOf(held.provider, "SLOW", "", false).result, 0);
    EXPECT_EQ(codeOf(held.provider, "SLOW", "", true).result, 10);
    // 86402 seconds of pauses, 86,402,000 ms in all; the recorded sleeps return at once, so the
    // test does not take that long.
    EXPECT_EQ(s_slept.load(), (86400 + 2) * 1000LL);
}

// While the next-code wait pauses, the plug-in lock is free: another caller's listing and
// codes go on, and the waiting call still ends with the device's next value.
TEST_F(P11Provider, TheNextCodeWaitLeavesThePluginToOtherCallers) {
    addTokenWithCodes(1, "WAITING", "111111,111111,222222");
    addTokenWithCodes(2, "OTHER", "333333");
    std::mutex gate;
    std::condition_variable changed;
    bool paused = false;
    bool resume = false;
    // Replaces the recording sleep of SetUp with one that blocks until the test sets resume; once
    // it is set, later pauses pass straight through.
    ZEL::Brandle::setPluginClock({[] { return s_now.load(); },
                                  [&](std::chrono::milliseconds) {
                                      std::unique_lock<std::mutex> lock(gate);
                                      paused = true;
                                      changed.notify_all();
                                      changed.wait(lock, [&] { return resume; });
                                  }});
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    ASSERT_EQ(held.provider->open(1), 0);
    // This has to run before the wait: it gives the key a code to compare with. Having none yet,
    // it does not pause, which would block this thread with nobody left to set resume.
    EXPECT_EQ(codeOf(held.provider, "WAITING", "", true).code, "111111");
    auto waiting = std::async(std::launch::async, [&] { return codeOf(held.provider, "WAITING", "", true); });
    {
        std::unique_lock<std::mutex> lock(gate);
        // The other caller may start only when the wait is really inside its pause; otherwise it
        // could simply run first and prove nothing.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return paused; }));
    }
    // Runs on a thread of its own, so that a plug-in lock held through the pause shows as a
    // timeout below and not as a hanging test.
    auto other = std::async(std::launch::async, [&] {
        const bool listed = held.provider->current() != nullptr;
        return std::make_pair(listed, codeOf(held.provider, "OTHER", "", false).code);
    });
    const bool answered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    {
        // The pause is let go before the result is asserted. The destructor of a future from
        // std::async waits for its task, so leaving the test with the pause still held would never
        // end.
        std::lock_guard<std::mutex> lock(gate);
        resume = true;
        changed.notify_all();
    }
    ASSERT_TRUE(answered) << "another caller waited for the pause";
    EXPECT_EQ(other.get(), std::make_pair(true, std::string("333333")));
    // The wait's first look reads the second 111111, and the look after the pause reads 222222.
    EXPECT_EQ(waiting.get().code, "222222");
}

// A serial that is not UTF-8 reaches the engine as the text of its bytes, each its Latin-1
// character, in UTF-8; asked with the serial as the engine hands it back, the key gives its
// code.
TEST_F(P11Provider, ASerialThatIsNotUtf8GivesItsCodeUnderTheListedSpelling) {
    fake_otp_add_slot(1, FAKE_OTP_SLOT_PRESENT);
    const unsigned long key = fake_otp_add_key(1, kOtpKeyTypeNumber, "x", "latin", 30, 6, kFarAhead, kLongAgo, 0);
    const unsigned char rawId[] = {'S', 0xE9, 'R'};
    // Replaces the serial "x" with raw bytes. E9 would begin a three-byte UTF-8 sequence, but 'R'
    // cannot continue one, so the bytes are not valid UTF-8.
    fake_otp_set_attribute(key, CKA_ID, rawId, sizeof rawId);
    fake_otp_script_codes(key, "864200");
    // A key with an empty serial and a code of its own: it must neither be listed nor answer a
    // request for the empty serial.
    addTokenWithCodes(2, "", "999999");
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    ZelTokenData* token = held.provider->first();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(held.provider->next(), nullptr) << "the key without a serial is not listed";
    // The engine's round: the listed bytes decoded as UTF-8, then encoded again.
    const Bytes listed = token->serialNumber();
    // Asking with the raw bytes would not show the problem; this trip through QString yields the
    // spelling with which the engine really asks.
    const Bytes asked = Bytes::fromQString(ZEL::Tavolix::ztpToQString(listed));
    EXPECT_EQ(textOf(asked), "S\xC3\xA9R");  // U+00E9 for the byte E9
    // The request now carries four bytes where the device stores three, so the key has to be found
    // by the listed spelling.
    EXPECT_EQ(codeOf(held.provider, textOf(asked), "", false).code, "864200");
    // The code 999999 must not come out here: an empty serial counts as unknown.
    EXPECT_EQ(codeOf(held.provider, "", "", false).result, 9);
}

TEST_F(P11Provider, ALabelReachesTheDeviceAndTheToken) {
    const unsigned long key = addTokenWithCodes(1, "SERIAL0001", "1");
    HeldProvider held(&callback);
    ASSERT_NE(held.provider, nullptr);
    ZelTokenData* token = held.provider->first();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(held.provider->setTokenLabel(bytesOf("SERIAL0001"), bytesOf("new name")), 0);
    // Zero-filled and larger than the label, so the bytes copied in form a terminated string.
    char stored[32] = {};
    // The call returns the attribute's length, 8 for "new name".
    ASSERT_EQ(fake_otp_get_attribute(key, CKA_LABEL, stored, sizeof stored), 8);
    EXPECT_EQ(std::string(stored), "new name");
    // The token already listed shows the new label without another first() or open().
    EXPECT_EQ(textOf(held.provider->current()->label()), "new name");
    // An unknown serial gives 10 here, not the 9 that a code request gives.
    EXPECT_EQ(held.provider->setTokenLabel(bytesOf("UNKNOWN"), bytesOf("x")), 10);
    fake_otp_fail(FAKE_OTP_SET_ATTRIBUTE_VALUE, CKR_DEVICE_ERROR, 1);
    EXPECT_EQ(held.provider->setTokenLabel(bytesOf("SERIAL0001"), bytesOf("other")), 10);
    // The token's label changes only when the device took it, so after the refusal both still say
    // "new name".
    EXPECT_EQ(textOf(held.provider->current()->label()), "new name");
}

// The host is to keep the information object while it uses a provider; one that does not
// meets a provider without a device, not a released engine.
TEST_F(P11Provider, AProviderThatOutlivesTheInformationHasNoTokens) {
    addTokenWithCodes(1, "SERIAL0001", "1");
    ZEL::Tavolix::DllInfo* info = ZEL_ZTP_GetDllInfo(&callback);
    ASSERT_NE(info, nullptr);
    IZelTokenProvider* provider = ZEL_ZTP_CreateProviderInstance("device", &callback, nullptr);
    ASSERT_NE(provider, nullptr);
    // The token is there while the information is held, so the empty answers below come from the
    // release and not from the setup.
    ASSERT_NE(provider->first(), nullptr);
    ZEL_ZTP_ReleaseDllInfoInstance(info);
    // The serial was valid a moment ago; without a device the answer is 10, a failure, and not 9
    // for an unknown serial.
    EXPECT_EQ(codeOf(provider, "SERIAL0001", "", false).result, 10);
    EXPECT_EQ(provider->setTokenLabel(bytesOf("SERIAL0001"), bytesOf("x")), 10);
    EXPECT_EQ(provider->first(), nullptr);
    EXPECT_EQ(provider->open(1), 10);
    // The provider can still be released after the information is gone, which brings its use count
    // back to the zero that TearDown expects.
    ZEL_ZTP_ReleaseProviderInstance(provider);
}

}  // namespace
