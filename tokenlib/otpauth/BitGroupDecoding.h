#pragma once

// The decoding both base32 and base64 share: text in groups of characters that each carry a
// fixed number of bits, '=' padding a last short group out to a whole one, the bits collected
// into bytes in a self-wiping buffer.

#include "ZEL/SecretMemory.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ZEL::Tavolix {

// How one alphabet is laid out: characters per group and bits per character.
struct BitGroupShape {
    std::size_t groupChars;
    unsigned bitsPerChar;
};

inline constexpr int kNotInAlphabet = -1;

// The bytes of the text, or nothing when a character's value is kNotInAlphabet, the length past
// the last whole group is one isWholeTail refuses, or there is padding other than none or exactly
// what fills the last group. valueOf maps a character to its value; bits past the last whole byte
// are ignored.
template <typename ValueOf, typename IsWholeTail>
[[nodiscard]] std::optional<ZEL::SecretBytes> decodeBitGroups(std::string_view text, BitGroupShape shape,
                                                              ValueOf valueOf, IsWholeTail isWholeTail) {
    constexpr unsigned kBitsPerByte = 8;
    std::size_t chars = text.size();
    while (chars > 0 && text[chars - 1] == '=') --chars;
    const std::size_t padding = text.size() - chars;
    const std::size_t tail = chars % shape.groupChars;
    if (!isWholeTail(tail)) return std::nullopt;
    if (padding != 0 && (tail == 0 || chars + padding != chars - tail + shape.groupChars)) return std::nullopt;

    // Fewer than 8 bits wait between bytes, so one character more never needs more than this.
    const std::uint32_t waitingMask = (std::uint32_t{1} << (shape.bitsPerChar + kBitsPerByte)) - 1;
    ZEL::SecretBytes out;
    out.reserve(chars * shape.bitsPerChar / kBitsPerByte);
    ZEL::FixedSecret<std::uint32_t> buffer;  // wiped on every path
    unsigned bits = 0;
    for (std::size_t i = 0; i < chars; ++i) {
        const int value = valueOf(text[i]);
        if (value == kNotInAlphabet) return std::nullopt;
        *buffer = (*buffer << shape.bitsPerChar | static_cast<std::uint32_t>(value)) & waitingMask;
        bits += shape.bitsPerChar;
        if (bits >= kBitsPerByte) {
            bits -= kBitsPerByte;
            out.push_back(static_cast<std::uint8_t>(*buffer >> bits));
        }
    }
    return out;
}

}  // namespace ZEL::Tavolix
