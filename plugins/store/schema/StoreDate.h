#pragma once

// Token dates as the TOKENS table keeps them: the ten-character text MM/DD/YYYY, empty for
// no date. The token attributes hold YYYYMMDD, eight zero bytes for no date.

#include "plugin/TokenData.h"

#include <string>

namespace ZEL::Store {

// Empty when any of the eight bytes is zero.
std::string dateToStoreText(const ZEL::Tavolix::ZtpCompactDate& date);
// Exactly ten characters give year, month and day from characters 7-10, 1-2 and 4-5 (the
// separators are not examined); any other length gives no date.
ZEL::Tavolix::ZtpCompactDate dateFromStoreText(const std::string& text);

}  // namespace ZEL::Store
