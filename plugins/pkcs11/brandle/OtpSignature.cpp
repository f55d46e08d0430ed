/*
 * Walks the parameter array of a signature record and copies out the first OTP value. Pointers
 * found in the record are compared as integers with the buffer's bounds, and reads then go through
 * offsets from the buffer's start.
 */
#include "brandle/OtpSignature.h"

#include "brandle/Pkcs11Names.h"

#include <cstdint>
#include <cstring>

namespace ZEL::Brandle {
namespace {

// True when `size` bytes at address `at` lie inside [begin, begin + length).
bool inside(std::uintptr_t begin, std::size_t length, std::uintptr_t at, std::size_t size) {
    if (at < begin) return false;
    const std::uintptr_t offset = at - begin;
    // Subtracting avoids a sum that could wrap: with length 100 and offset 90, size 10 passes and
    // 11 does not.
    return offset <= length && size <= length - offset;
}

}  // namespace

bool readOtpSignatureValue(const unsigned char* signature, std::size_t length, std::size_t maxLength,
                           ZEL::SecretString* value) {
    value->clear();
    if (signature == nullptr || length < sizeof(CK_OTP_SIGNATURE_INFO) || length > kMaxOtpSignatureBytes) return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(signature);

    // Copied out field by field: the module need not have aligned anything.
    CK_OTP_SIGNATURE_INFO info;
    std::memcpy(&info, signature, sizeof info);
    const auto params = reinterpret_cast<std::uintptr_t>(info.pParams);
    // Bounding the count by division first keeps the multiplication in the next check from
    // overflowing.
    if (info.ulCount == 0 || info.ulCount > length / sizeof(CK_OTP_PARAM)) return false;
    if (!inside(begin, length, params, info.ulCount * sizeof(CK_OTP_PARAM))) return false;

    for (CK_ULONG i = 0; i < info.ulCount; ++i) {
        CK_OTP_PARAM param;
        std::memcpy(&param, signature + (params - begin) + i * sizeof(CK_OTP_PARAM), sizeof param);
        if (param.type != CK_OTP_VALUE) continue;
        if (param.ulValueLen > maxLength) return false;
        // An empty value counts as success and leaves `value` empty; its pointer is not looked at.
        if (param.ulValueLen == 0) return true;
        const auto at = reinterpret_cast<std::uintptr_t>(param.pValue);
        if (!inside(begin, length, at, param.ulValueLen)) return false;
        *value = ZEL::SecretString(reinterpret_cast<const char*>(signature + (at - begin)), param.ulValueLen);
        return true;
    }
    return false;
}

}  // namespace ZEL::Brandle
