#pragma once

// The readers of the links that carry standard tokens: "otpauth://totp/..." and
// "otpauth://hotp/..." (one token each, the Key URI format services publish in their QR codes)
// and "otpauth-migration://offline?data=..." (the batch export of phone authenticators).

#include "otpauth/StandardTokenOffer.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace ZEL::Tavolix {

// The largest text readOtpauthText reads, the most links in it and the most tokens they hold
// together (a migration link holds many).
inline constexpr std::size_t kMostOtpauthTextBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMostOtpauthLinks = 1000;
inline constexpr std::size_t kMostOtpauthTokens = 1000;

// True when the text, after any spaces, tabs, line ends and a UTF-8 byte-order mark, starts with
// "otpauth://" or "otpauth-migration://" (the scheme in any case): the text is meant as links,
// not as a file name or an address.
[[nodiscard]] bool isOtpauthLink(std::string_view text);

// The tokens of one link or of a text of links one a line (blank lines, spaces and tabs around a
// link, a line's CR and a leading byte-order mark ignored), in order. All or nothing: the first
// link that cannot be read throws OtpauthError, naming its line ("line 3: ...") when the text
// holds several links. Every secret read is wiped on every path.
[[nodiscard]] std::vector<StandardTokenOffer> readOtpauthText(std::string_view text);

}  // namespace ZEL::Tavolix
