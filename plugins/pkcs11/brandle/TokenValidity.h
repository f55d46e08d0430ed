#pragma once

// Whether a token may give codes now: its start and end dates (YYYYMMDD characters) are
// turned into times at the current local time of day, so a token is valid from its start
// date through its end date, both days included. Local calendar fields come from the C
// library (localtime_r, mktime with daylight saving left to it).

#include "plugin/TokenData.h"

#include <ctime>

namespace ZEL::Brandle {

// True when the token is not valid at `now`: a date that is not eight digits or cannot be
// converted, a start after now, or an end before now.
[[nodiscard]] bool tokenNotValidAt(const ZEL::Tavolix::ZtpCompactDate& start, const ZEL::Tavolix::ZtpCompactDate& end,
                                   std::time_t now);

}  // namespace ZEL::Brandle
