/*
 * Decodes percent-escapes in one pass, byte by byte, and gives up at the first broken one. The
 * output is not decoded again: "%253A" gives "%3A".
 */
#include "otpauth/PercentDecoding.h"

namespace ZEL::Tavolix {
namespace {

constexpr int kNotHex = -1;
constexpr std::size_t kEscapeChars = 3;  // '%' and two hexadecimal digits

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return kNotHex;
}

}  // namespace

std::optional<ZEL::SecretString> percentDecoded(std::string_view text, PlusSign plus) {
    ZEL::SecretString out;
    // Decoding never lengthens the text, so this room is enough for the whole result.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plus == PlusSign::Space) {
            out.push_back(' ');
        } else if (c != '%') {
            out.push_back(c);
        } else {
            // Keeps the two reads below inside the text: "%4" at the end leaves 2 characters and
            // is refused.
            if (text.size() - i < kEscapeChars) return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high == kNotHex || low == kNotHex) return std::nullopt;
            // "%3A" gives 3 << 4 | 10 = 58, a colon.
            out.push_back(static_cast<char>(high << 4 | low));
            i += kEscapeChars - 1;
        }
    }
    return out;
}

}  // namespace ZEL::Tavolix
