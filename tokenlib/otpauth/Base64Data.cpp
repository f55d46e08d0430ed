#include "otpauth/Base64Data.h"

#include "otpauth/BitGroupDecoding.h"

namespace ZEL::Tavolix {
namespace {

constexpr BitGroupShape kBase64Shape{.groupChars = 4, .bitsPerChar = 6};  // 4 characters carry 3 bytes

// Both alphabets: '+' and '/' (standard), '-' and '_' (URL-safe) for 62 and 63.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return kNotInAlphabet;
}

// A last group of 1 character leaves a partial byte only; 2 or 3 carry 1 or 2 bytes.
bool isWholeTail(std::size_t tailChars) { return tailChars != 1; }

}  // namespace

std::optional<ZEL::SecretBytes> decodeBase64Data(std::string_view text) {
    return decodeBitGroups(text, kBase64Shape, base64Value, isWholeTail);
}

}  // namespace ZEL::Tavolix
