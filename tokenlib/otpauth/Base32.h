#pragma once

// Base32 text (RFC 4648, section 6) as the secrets of standard tokens are written: the letters
// A to Z in either case and the digits 2 to 7, '=' padding optional.

#include "ZEL/SecretMemory.h"

#include <optional>
#include <string_view>

namespace ZEL::Tavolix {

// The bytes of the text, or nothing when it holds a character outside the alphabet, padding
// other than none or exactly what its length asks for, or a length no byte string encodes to
// (1, 3 or 6 characters past a whole group of 8). Bits past the last whole byte are ignored,
// as common decoders do. The bytes live in a self-wiping holder.
[[nodiscard]] std::optional<ZEL::SecretBytes> decodeBase32(std::string_view text);

// Whether every character of the text is of the alphabet (either case) or '=': when decodeBase32
// refuses such a text, its length or padding is at fault.
[[nodiscard]] bool isBase32Alphabet(std::string_view text);

}  // namespace ZEL::Tavolix
