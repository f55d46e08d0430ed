#include "otpauth/Base32.h"

#include <cstdint>

namespace ZEL::Tavolix {
namespace {

constexpr std::size_t kGroupChars = 8;  // 8 characters carry 5 bytes
constexpr unsigned kBitsPerChar = 5;
constexpr unsigned kBitsPerByte = 8;
constexpr int kNotBase32 = -1;

int base32Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '2' && c <= '7') return c - '2' + 26;
    return kNotBase32;
}

// Whether a last group of this many characters ends a byte string: 2, 4, 5 or 7 characters
// carry 1 to 4 bytes; 1, 3 and 6 leave a partial byte only.
bool isWholeTail(std::size_t tailChars) {
    return tailChars == 0 || tailChars == 2 || tailChars == 4 || tailChars == 5 || tailChars == 7;
}

}  // namespace

bool isBase32Alphabet(std::string_view text) {
    for (const char c : text)
        if (c != '=' && base32Value(c) == kNotBase32) return false;
    return true;
}

std::optional<ZEL::SecretBytes> decodeBase32(std::string_view text) {
    std::size_t chars = text.size();
    while (chars > 0 && text[chars - 1] == '=') --chars;
    const std::size_t padding = text.size() - chars;
    const std::size_t tail = chars % kGroupChars;
    if (!isWholeTail(tail)) return std::nullopt;
    if (padding != 0 && (tail == 0 || chars + padding != chars - tail + kGroupChars)) return std::nullopt;

    ZEL::SecretBytes out;
    out.reserve(chars * kBitsPerChar / kBitsPerByte);
    ZEL::FixedSecret<std::uint32_t> buffer;  // at most 12 bits waiting, wiped on every path
    unsigned bits = 0;
    for (std::size_t i = 0; i < chars; ++i) {
        const int value = base32Value(text[i]);
        if (value == kNotBase32) return std::nullopt;
        *buffer = (*buffer << kBitsPerChar | static_cast<std::uint32_t>(value)) & 0xFFFu;
        bits += kBitsPerChar;
        if (bits >= kBitsPerByte) {
            bits -= kBitsPerByte;
            out.push_back(static_cast<std::uint8_t>(*buffer >> bits));
        }
    }
    return out;
}

}  // namespace ZEL::Tavolix
