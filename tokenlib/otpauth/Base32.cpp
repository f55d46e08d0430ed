#include "otpauth/Base32.h"

#include "otpauth/BitGroupDecoding.h"

namespace ZEL::Tavolix {
namespace {

constexpr BitGroupShape kBase32Shape{.groupChars = 8, .bitsPerChar = 5};  // 8 characters carry 5 bytes

int base32Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return kNotInAlphabet;
}

// Whether a last group of this many characters ends a byte string: 2, 4, 5 or 7 characters
// carry 1 to 4 bytes; 1, 3 and 6 leave a partial byte only.
bool isWholeTail(std::size_t tailChars) {
    return tailChars == 0 || tailChars == 2 || tailChars == 4 || tailChars == 5 || tailChars == 7;
}

}  // namespace

bool isBase32Alphabet(std::string_view text) {
    for (const char c : text)
        if (c != '=' && base32Value(c) == kNotInAlphabet) return false;
    return true;
}

std::optional<ZEL::SecretBytes> decodeBase32(std::string_view text) {
    return decodeBitGroups(text, kBase32Shape, base32Value, isWholeTail);
}

}  // namespace ZEL::Tavolix
