#include "otpauth/Base64Data.h"

#include <cstdint>

namespace ZEL::Tavolix {
namespace {

constexpr std::size_t kGroupChars = 4;  // 4 characters carry 3 bytes
constexpr unsigned kBitsPerChar = 6;
constexpr unsigned kBitsPerByte = 8;
constexpr int kNotBase64 = -1;

// Both alphabets: '+' and '/' (standard), '-' and '_' (URL-safe) for 62 and 63.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return kNotBase64;
}

}  // namespace

std::optional<ZEL::SecretBytes> decodeBase64Data(std::string_view text) {
    std::size_t chars = text.size();
    while (chars > 0 && text[chars - 1] == '=') --chars;
    const std::size_t padding = text.size() - chars;
    const std::size_t tail = chars % kGroupChars;
    if (tail == 1) return std::nullopt;
    if (padding != 0 && (tail == 0 || chars + padding != chars - tail + kGroupChars)) return std::nullopt;

    ZEL::SecretBytes out;
    out.reserve(chars * kBitsPerChar / kBitsPerByte);
    ZEL::FixedSecret<std::uint32_t> buffer;  // at most 14 bits waiting, wiped on every path
    unsigned bits = 0;
    for (std::size_t i = 0; i < chars; ++i) {
        const int value = base64Value(text[i]);
        if (value == kNotBase64) return std::nullopt;
        *buffer = (*buffer << kBitsPerChar | static_cast<std::uint32_t>(value)) & 0x3FFFu;
        bits += kBitsPerChar;
        if (bits >= kBitsPerByte) {
            bits -= kBitsPerByte;
            out.push_back(static_cast<std::uint8_t>(*buffer >> bits));
        }
    }
    return out;
}

}  // namespace ZEL::Tavolix
