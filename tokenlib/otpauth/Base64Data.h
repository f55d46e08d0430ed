#pragma once

// Base64 text (RFC 4648, sections 4 and 5) as migration links carry their data: the standard or
// the URL-safe alphabet, '=' padding optional.

#include "ZEL/SecretMemory.h"

#include <optional>
#include <string_view>

namespace ZEL::Tavolix {

// The bytes of the text, or nothing when it holds a character outside both alphabets, padding
// other than none or exactly what its length asks for, or a length no byte string encodes to
// (1 character past a whole group of 4). Bits past the last whole byte are ignored. The bytes
// live in a self-wiping holder: the data holds secrets.
[[nodiscard]] std::optional<ZEL::SecretBytes> decodeBase64Data(std::string_view text);

}  // namespace ZEL::Tavolix
