#pragma once

// Pairs of keys whose identifiers the public API spells alike, for the roads that ask a hardware
// token's codes through a surface above the plug-in (the broker, the web control). Each key is on
// a slot of its own, each pair's first key before its later one: the byte E9 and the UTF-8 of
// U+00E9; the UTF-8 of U+20AC and the UTF-8 of its three bytes read as Latin-1; two identifiers
// alike up to a zero byte; one identifier on two devices. Only the first key of a pair may be
// listed, and its serial must find it, not the later key.
//
// The two keys of a pair differ in everything a surface could show or act on: their codes (of
// their own lengths), labels, intervals, and the later key asks for a PIN where the first asks
// for none. A request with a PIN that is answered by the later key's record beside the first
// key's value thus shows: the PIN comes back in front of the code, where the first key's record
// leaves it out.

#include "FakeOtpLoader.h"

#include <string_view>

namespace zel::test {

struct SpeltAlikeKey {
    std::string_view id;  // CKA_ID, every byte of it
    const char* label;
    const char* code;  // the one code the key signs, of kFirstDigits or kLaterDigits
};

struct SpeltAlikePair {
    SpeltAlikeKey first;
    SpeltAlikeKey later;
    // The serial the API lists the first key by: the identifier up to a zero byte, each
    // character one byte (Latin-1), as the surfaces hand it back.
    std::string_view listed;
};

inline constexpr SpeltAlikePair kSpeltAlikePairs[] = {
    {{"\xe9", "first e-acute", "100001"}, {"\xc3\xa9", "later e-acute", "20000002"}, "\xe9"},
    {{"\xe2\x82\xac", "first euro", "100003"}, {"\xc3\xa2\xc2\x82\xc2\xac", "later euro", "20000004"}, "\xe2\x82\xac"},
    // Spelt with their lengths: the zero byte is part of each identifier.
    {{std::string_view("AB\0\x01", 4), "first AB", "100005"},
     {std::string_view("AB\0\x02", 4), "later AB", "20000006"},
     "AB"},
    {{"HW-TWIN", "first twin", "100007"}, {"HW-TWIN", "later twin", "20000008"}, "HW-TWIN"},
};

namespace spelt_alike {
inline constexpr unsigned long kOtpKeyType = 0x22;    // the OTP key type the plug-in lists
inline constexpr unsigned long kAttributeId = 0x102;  // CKA_ID
inline constexpr int kSlotPresent = 0;
inline constexpr unsigned long kFirstInterval = 30, kFirstDigits = 6;
inline constexpr unsigned long kLaterInterval = 60, kLaterDigits = 8;
inline constexpr unsigned long kNoPin = 0;         // CK_OTP_PARAM_IGNORED
inline constexpr unsigned long kPinMandatory = 2;  // CK_OTP_PARAM_MANDATORY
}  // namespace spelt_alike

// Resets the module at `modulePath` (the path the plug-in loads) and puts every pair on it, slot
// by slot; false when the module or one of its control functions is missing.
[[nodiscard]] inline bool arrangeSpeltAlikePairs(const char* modulePath) {
    using namespace spelt_alike;
    FakeOtpFunctions fake;
    if (!loadFakeOtp(modulePath, &fake)) return false;
    fake.reset();
    unsigned long slot = 1;
    const auto add = [&fake, &slot](const SpeltAlikeKey& key, unsigned long interval, unsigned long digits,
                                    unsigned long pin) {
        fake.addSlot(slot, kSlotPresent);
        const unsigned long object =
            fake.addKey(slot, kOtpKeyType, "x", key.label, interval, digits, "20991231", "20240101", pin);
        fake.setAttribute(object, kAttributeId, key.id.data(), static_cast<unsigned long>(key.id.size()));
        fake.scriptCodes(object, key.code);
        ++slot;
    };
    for (const SpeltAlikePair& pair : kSpeltAlikePairs) {
        add(pair.first, kFirstInterval, kFirstDigits, kNoPin);
        add(pair.later, kLaterInterval, kLaterDigits, kPinMandatory);
    }
    return true;
}

}  // namespace zel::test
