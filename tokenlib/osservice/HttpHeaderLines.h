#pragma once

// Header lines a caller hands to an HTTP exchange, checked as HTTP field lines before any of
// them is sent: a name made of token characters directly followed by a colon, and a value
// without control characters (tab excepted). Anything else could start a line of its own, fold
// into the line before it, or end the header early, so the whole call is refused.

#include "ZEL/SecretMemory.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ZEL::Tavolix::OSService {

// Splits a text of one or more lines, each ended by CR LF (a last line may omit it), and checks
// each. Empty lines are skipped. No line at all, or one bad line, gives nothing. The lines may
// carry secrets, so they come in self-wiping text.
std::optional<std::vector<ZEL::SecretString>> checkedHeaderLines(std::string_view text);

// Whether a text may stand as one header's value: no CR, LF or NUL, which would end the line
// (and start a header of the sender's choosing) or cut it.
bool isSingleLineValue(std::string_view value);

// The field name of a checked line, as written.
std::string_view headerName(std::string_view line);

// Whether two texts are equal when ASCII letters are compared without case (field names and
// host names are).
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ZEL::Tavolix::OSService
