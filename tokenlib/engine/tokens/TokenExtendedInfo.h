#pragma once

// The public C API's extended token record and its filling from a token's attributes. The
// record is laid out as the 64-bit Windows build lays it out; texts are 8-bit,
// NUL-terminated and cut to their field size minus one.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ZEL::Tavolix {

class TokenAttributes;

inline constexpr std::size_t kExtendedInfoSerialBytes = 33;
inline constexpr std::size_t kExtendedInfoDateBytes = 8;
inline constexpr std::size_t kExtendedInfoUrlBytes = 1024;
inline constexpr std::size_t kExtendedInfoNameBytes = 256;
inline constexpr std::size_t kExtendedInfoAttributesBytes = 2048;
inline constexpr std::size_t kExtendedInfoDeviceSerialBytes = 39;

struct tagTOKENEXTENDEDINFO {
    char serialNumber[kExtendedInfoSerialBytes];
    void* reserved;  // always null
    std::int32_t reservedNumber;  // always 0
    std::int32_t iconType;
    char birthDate[kExtendedInfoDateBytes];  // YYYYMMDD, no terminator; zeros for no date
    char deathDate[kExtendedInfoDateBytes];
    std::int32_t interval;
    std::int32_t digits;
    std::uint8_t pinRequired;
    char url[kExtendedInfoUrlBytes];
    char userId[kExtendedInfoNameBytes];
    char firstName[kExtendedInfoNameBytes];
    char lastName[kExtendedInfoNameBytes];
    char label[kExtendedInfoNameBytes];
    char extendedAttributes[kExtendedInfoAttributesBytes];
    char deviceSerialNumber[kExtendedInfoDeviceSerialBytes];
    std::int32_t algorithmType;
    std::int32_t eventCount;
    std::uint8_t fobStyle;
};

static_assert(sizeof(void*) == 8, "the record is laid out as in 64-bit builds");
static_assert(sizeof(tagTOKENEXTENDEDINFO) == 4232);
static_assert(offsetof(tagTOKENEXTENDEDINFO, serialNumber) == 0);
static_assert(offsetof(tagTOKENEXTENDEDINFO, reserved) == 40);
static_assert(offsetof(tagTOKENEXTENDEDINFO, reservedNumber) == 48);
static_assert(offsetof(tagTOKENEXTENDEDINFO, iconType) == 52);
static_assert(offsetof(tagTOKENEXTENDEDINFO, birthDate) == 56);
static_assert(offsetof(tagTOKENEXTENDEDINFO, deathDate) == 64);
static_assert(offsetof(tagTOKENEXTENDEDINFO, interval) == 72);
static_assert(offsetof(tagTOKENEXTENDEDINFO, digits) == 76);
static_assert(offsetof(tagTOKENEXTENDEDINFO, pinRequired) == 80);
static_assert(offsetof(tagTOKENEXTENDEDINFO, url) == 81);
static_assert(offsetof(tagTOKENEXTENDEDINFO, userId) == 1105);
static_assert(offsetof(tagTOKENEXTENDEDINFO, firstName) == 1361);
static_assert(offsetof(tagTOKENEXTENDEDINFO, lastName) == 1617);
static_assert(offsetof(tagTOKENEXTENDEDINFO, label) == 1873);
static_assert(offsetof(tagTOKENEXTENDEDINFO, extendedAttributes) == 2129);
static_assert(offsetof(tagTOKENEXTENDEDINFO, deviceSerialNumber) == 4177);
static_assert(offsetof(tagTOKENEXTENDEDINFO, algorithmType) == 4216);
static_assert(offsetof(tagTOKENEXTENDEDINFO, eventCount) == 4220);
static_assert(offsetof(tagTOKENEXTENDEDINFO, fobStyle) == 4224);

// Does nothing when either is null.
void fillTokenExtendedInfo(const std::shared_ptr<TokenAttributes>& token, tagTOKENEXTENDEDINFO* record);

}  // namespace ZEL::Tavolix
