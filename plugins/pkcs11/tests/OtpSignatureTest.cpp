// The signature reader over hand-made layouts: where the parameter array and the value may lie.

#include "brandle/OtpSignature.h"
#include "brandle/Pkcs11Names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using ZEL::Brandle::readOtpSignatureValue;

namespace {

// An output of `size` bytes: the info record, `count` parameters right after it, then the
// value's characters; `paramsAt` and `valueAt` move the pointers (offsets from the output).
struct Layout {
    // The record and the parameters written here hold absolute addresses into this buffer, so a
    // copied Layout would still point into the bytes of the first one.
    std::vector<unsigned char> bytes;
    Layout(std::size_t size, const char* value, CK_ULONG valueType, long paramsAt, long valueAt, CK_ULONG count,
           CK_ULONG valueLength) {
        // Zeros first, so a piece that does not fit below reads as zeros instead of leftovers.
        bytes.assign(size, 0);
        unsigned char* base = bytes.data();
        // The value is the second parameter, behind a flags entry with no data: a count of 1 hides
        // it from the reader, while a count of 2 shows it.
        CK_OTP_PARAM params[2] = {{CK_OTP_FLAGS, nullptr, 0}, {valueType, base + valueAt, valueLength}};
        const std::size_t paramsOffset = sizeof(CK_OTP_SIGNATURE_INFO);
        // The array and the characters keep their usual places whatever paramsAt and valueAt say;
        // only the pointers move. Each piece is copied only when it fits whole, so an output
        // shorter than the record stays all zeros.
        if (paramsOffset + sizeof params <= size) std::memcpy(base + paramsOffset, params, sizeof params);
        const std::size_t valueOffset = paramsOffset + sizeof params;
        if (valueOffset + std::strlen(value) <= size) std::memcpy(base + valueOffset, value, std::strlen(value));
        CK_OTP_SIGNATURE_INFO info{reinterpret_cast<CK_OTP_PARAM*>(base + paramsAt), count};
        if (sizeof info <= size) std::memcpy(base, &info, sizeof info);
    }
};

constexpr long kParams = sizeof(CK_OTP_SIGNATURE_INFO);
constexpr long kValue = kParams + 2 * sizeof(CK_OTP_PARAM);
// With 8-byte pointers and CK_ULONG the record takes 16 bytes and a parameter 24, so the value
// starts at 16 + 48 = 64 and the output ends at 72.
constexpr std::size_t kWhole = kValue + 8;

TEST(P11OtpSignature, TheValueIsReadOnlyWhenEverythingLiesInsideTheOutput) {
    struct Case {
        const char* name;
        std::size_t size;
        CK_ULONG type;
        long paramsAt;
        long valueAt;
        CK_ULONG count;
        CK_ULONG valueLength;
        std::size_t maxLength;
        bool ok;
    };
    // In a 72-byte output, three parameters would end at 16 + 72 = 88, and a value moved by one
    // would end at 73. The wrapping length also has the largest maxLength, so only the bounds
    // check can refuse it: 64 plus that length wraps round to 63, which looks as if it were
    // inside.
    const Case cases[] = {
        {"inside", kWhole, CK_OTP_VALUE, kParams, kValue, 2, 8, 8, true},
        {"shorter than allowed", kWhole, CK_OTP_VALUE, kParams, kValue, 2, 6, 8, true},
        {"longer than the length", kWhole, CK_OTP_VALUE, kParams, kValue, 2, 8, 7, false},
        {"no value parameter", kWhole, CK_OTP_TIME, kParams, kValue, 2, 8, 8, false},
        {"only the flags counted", kWhole, CK_OTP_VALUE, kParams, kValue, 1, 8, 8, false},
        {"no parameters", kWhole, CK_OTP_VALUE, kParams, kValue, 0, 8, 8, false},
        {"count past the output", kWhole, CK_OTP_VALUE, kParams, kValue, 3, 8, 8, false},
        {"huge count", kWhole, CK_OTP_VALUE, kParams, kValue, ~CK_ULONG(0), 8, 8, false},
        {"parameters before the output", kWhole, CK_OTP_VALUE, -16, kValue, 2, 8, 8, false},
        {"parameters past the end", kWhole, CK_OTP_VALUE, kWhole, kValue, 2, 8, 8, false},
        {"value one past the end", kWhole, CK_OTP_VALUE, kParams, kValue + 1, 2, 8, 8, false},
        {"value before the output", kWhole, CK_OTP_VALUE, kParams, -8, 2, 8, 8, false},
        {"value length wraps", kWhole, CK_OTP_VALUE, kParams, kValue, 2, ~CK_ULONG(0), ~std::size_t(0), false},
        {"shorter than the record", sizeof(CK_OTP_SIGNATURE_INFO) - 1, CK_OTP_VALUE, kParams, kValue, 2, 8, 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout(c.size, "12345678", c.type, c.paramsAt, c.valueAt, c.count, c.valueLength);
        // The old content shows that a refused read empties the value and does not leave it as it
        // was.
        ZEL::SecretString value("stale");
        EXPECT_EQ(readOtpSignatureValue(layout.bytes.data(), layout.bytes.size(), c.maxLength, &value), c.ok);
        // The expected text follows the parameter's own length: a length of 6 gives "123456" out
        // of the eight characters present.
        EXPECT_EQ(value.view(), c.ok ? std::string("12345678").substr(0, c.valueLength) : std::string());
    }
}

}  // namespace
