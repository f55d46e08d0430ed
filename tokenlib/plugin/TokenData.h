#pragma once

// Token records of the plug-in interface: the algorithm descriptor, a token's attributes as a
// plug-in iterates them (ZelTokenData) and a token to add, with its seed (ZelTokenImportData).
// Every string result is a fresh copy that the caller owns.

#include "plugin/ZtpString.h"

#include <cstdint>

namespace ZEL::Tavolix {

// Algorithm type numbers of the token-code engine.
inline constexpr int kOtpAlgorithmLegacy64 = 0;
inline constexpr int kOtpAlgorithmAesTime = 1;
inline constexpr int kOtpAlgorithmAesEvent = 3;

// Four one-byte flags, passed by value.
class OtpAlgorithmType {
public:
    OtpAlgorithmType() = default;
    OtpAlgorithmType(bool aesTime, bool legacy, bool aesEvent, bool fourth)
        : aesTimeBased(aesTime), legacy64(legacy), aesEventBased(aesEvent), flag4(fourth) {}
    OtpAlgorithmType(const OtpAlgorithmType&) = default;
    OtpAlgorithmType& operator=(const OtpAlgorithmType&) = default;
    virtual ~OtpAlgorithmType() = default;

    bool operator==(const OtpAlgorithmType& o) const {
        return aesTimeBased == o.aesTimeBased && legacy64 == o.legacy64 && aesEventBased == o.aesEventBased &&
               flag4 == o.flag4;
    }

    bool aesTimeBased = false;   // flag 1: AES time-based (type 1)
    bool legacy64 = false;       // flag 2: legacy 64-bit (type 0)
    bool aesEventBased = false;  // flag 3: AES event-based (type 3)
    bool flag4 = false;          // flag 4: no meaning in the engine
};

// A birth or death date: eight characters YYYYMMDD without terminator, eight zero bytes when
// the token has none.
struct ZtpCompactDate {
    char text[8] = {};

    bool isEmpty() const {
        for (char c : text) {
            if (c != 0) return false;
        }
        return true;
    }
    bool operator==(const ZtpCompactDate&) const = default;
};
static_assert(sizeof(ZtpCompactDate) == 8);

class ZelTokenData {
public:
    virtual ~ZelTokenData() {}
    virtual ZtpString<unsigned char> serialNumber() const = 0;
    virtual int interval() const = 0;
    virtual int digits() const = 0;
    virtual bool pinRequired() const = 0;
    virtual ZtpString<unsigned char> url() const = 0;
    virtual ZtpString<unsigned char> userId() const = 0;
    virtual ZtpString<unsigned char> firstName() const = 0;
    virtual ZtpString<unsigned char> lastName() const = 0;
    virtual ZtpString<unsigned char> label() const = 0;
    virtual ZtpCompactDate deathDate() const = 0;
    virtual OtpAlgorithmType algorithm() const = 0;
    virtual std::int32_t eventCount() const = 0;
    virtual bool fobStyle() const = 0;
    virtual ZtpString<unsigned char> iconData() const = 0;
    virtual int iconType() const = 0;
    virtual ZtpCompactDate birthDate() const = 0;
    virtual ZtpString<unsigned char> extendedAttributes() const = 0;  // XML text
};

class ZelTokenImportData : public ZelTokenData {
public:
    ~ZelTokenImportData() override {}
    virtual ZtpString<unsigned char> seed() const = 0;  // the token's secret
};

}  // namespace ZEL::Tavolix
