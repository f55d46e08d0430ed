#pragma once

// The parts of an otpauth link, read as a URI (RFC 3986): "scheme://host/path?query#fragment".
// The host is the token's type ("totp", "hotp") or "offline", the path the label; a fragment
// is ignored, as a URI reader ignores it.

#include "otpauth/PercentDecoding.h"

#include "ZEL/SecretMemory.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZEL::Tavolix {

struct LinkParts {
    std::string_view host;   // up to the first '/', '?' or '#' after "://"
    std::string_view path;   // after the '/' that ends the host, up to '?' or '#'; empty without one
    std::string_view query;  // after the '?', up to '#'
};

// Whether the text starts with "<scheme>://", the scheme in any case.
[[nodiscard]] bool startsWithScheme(std::string_view text, std::string_view scheme);

// The parts of a link that starts with "<scheme>://" (startsWithScheme); views into `link`.
[[nodiscard]] LinkParts splitLink(std::string_view link, std::string_view scheme);

// Whether two ASCII texts are equal, letters in any case.
[[nodiscard]] bool equalsIgnoringCase(std::string_view a, std::string_view b);

// The query's parameters that the reader knows, percent-decoded; the others are left out
// unread. A name is matched in any case. Empty pieces ("&&") are skipped; a piece without '='
// has an empty value.
class LinkParameters {
public:
    // Throws OtpauthError on broken percent-encoding in any piece, and when a known parameter is
    // given twice with different values (the same value twice is one value).
    LinkParameters(std::string_view query, std::initializer_list<std::string_view> known, PlusSign plus);

    // The value of a known parameter; null when the query does not give it.
    [[nodiscard]] const ZEL::SecretString* find(std::string_view name) const;

private:
    std::vector<std::pair<std::string, ZEL::SecretString>> values_;
};

}  // namespace ZEL::Tavolix
