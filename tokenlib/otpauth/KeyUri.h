#pragma once

// One standard token from a link of the Key URI format: "otpauth://totp/LABEL?PARAMETERS" or
// "otpauth://hotp/LABEL?PARAMETERS".
//
// The label is "Issuer:account", percent-encoded ("%3A" is the colon too), the issuer optional.
// Parameters, names in any case, unknown ones ignored:
//   secret     base32, required, 1 to 128 bytes
//   issuer     wins over the label's issuer
//   algorithm  SHA1 (default), SHA256 or SHA512, in any case
//   digits     6 (default), 7 or 8
//   period     seconds, 10 to 86400, default 30 (TOTP only)
//   counter    0 to 2^64 - 1, required (HOTP only)
// A '+' in a parameter is a space, as forms and the query readers of URL libraries read it (a
// plus is "%2B"); in the label it is a plus, as in any URI path.

#include "otpauth/StandardTokenOffer.h"

#include <string_view>

namespace ZEL::Tavolix {

inline constexpr std::string_view kOtpauthScheme = "otpauth";

// The token of the link (which starts with "otpauth://"); throws OtpauthError naming what is
// wrong. The secret's text and bytes are wiped on every path.
[[nodiscard]] StandardTokenOffer readKeyUri(std::string_view link);

}  // namespace ZEL::Tavolix
