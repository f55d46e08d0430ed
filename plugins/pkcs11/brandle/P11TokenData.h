#pragma once

// One OTP key found on the device: where it is (slot and object) and the attributes the
// plug-in presents. The dates are the module's CK_DATE characters as they came, YYYYMMDD;
// an empty date attribute reads as eight zero bytes.

#include "brandle/Pkcs11Names.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ZEL::Brandle {

// The most bytes of an identifier the plug-in reads. What must fit the public API's record is
// the serial's spelling, counted in characters (two bytes of UTF-8 may be one, and the bytes
// past a zero byte are none); this only bounds what a module may make the plug-in hold.
inline constexpr std::size_t kMaxIdBytes = 256;

class P11TokenData {
public:
    P11TokenData(CK_SLOT_ID slot, CK_OBJECT_HANDLE object) : slot(slot), object(object) {}
    virtual ~P11TokenData() = default;
    P11TokenData(const P11TokenData&) = default;
    P11TokenData& operator=(const P11TokenData&) = default;

    // Reads the five fixed-size OTP attributes, then the ID and the label. False when the
    // module fails a call or answers a value the plug-in cannot hold: a fixed-size attribute
    // of another length, a number beyond int, an empty serial, a serial of more characters or
    // a label of more bytes than the public API's records keep, an ID beyond kMaxIdBytes.
    // Such a key is left out.
    [[nodiscard]] bool readAttributes(CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions);

    CK_SLOT_ID slot;
    CK_OBJECT_HANDLE object;
    std::string id;     // CKA_ID up to its first zero byte, spelt as a Latin-1 text, in UTF-8 as the engine reads it
    std::string label;  // CKA_LABEL, up to its first zero byte
    std::uint32_t interval = 0;
    std::uint32_t length = 0;
    char endDate[8] = {};
    char startDate[8] = {};
    std::uint32_t pinRequirement = 0;
};

}  // namespace ZEL::Brandle
