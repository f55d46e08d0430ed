#pragma once

// Percent-decoding (RFC 3986, section 2.1) of the pieces of a link.

#include "ZEL/SecretMemory.h"

#include <optional>
#include <string_view>

namespace ZEL::Tavolix {

// What a '+' stands for: itself (a path, or base64 data where '+' is a digit), or a space (a
// query value written as a form writes it).
enum class PlusSign { Plus, Space };

// The bytes the text stands for, or nothing when a '%' is not followed by two hexadecimal
// digits. The result may be a secret's text, so it lives in a self-wiping holder.
[[nodiscard]] std::optional<ZEL::SecretString> percentDecoded(std::string_view text, PlusSign plus);

}  // namespace ZEL::Tavolix
