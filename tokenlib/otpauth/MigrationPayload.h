#pragma once

// The tokens of a migration link, "otpauth-migration://offline?data=BASE64": the batch export of
// phone authenticators. The data (percent-encoded, base64 in the standard or the URL-safe
// alphabet, padding optional) is a protobuf message of this published layout:
//   MigrationPayload { repeated OtpParameters otp_parameters = 1; int32 version = 2;
//                      int32 batch_size = 3; int32 batch_index = 4; int32 batch_id = 5; }
//   OtpParameters { bytes secret = 1; string name = 2; string issuer = 3;
//                   Algorithm algorithm = 4;   0 unspecified (SHA1), 1 SHA1, 2 SHA256, 3 SHA512, 4 MD5
//                   DigitCount digits = 5;     0 unspecified (6), 1 six, 2 eight
//                   OtpType type = 6;          0 unspecified, 1 HOTP, 2 TOTP
//                   int64 counter = 7; }
// A name may hold "Issuer:account" like a Key URI's label; the period is always 30 seconds.
// Unknown fields of known wire types are skipped; a known field given twice is refused.

#include "otpauth/StandardTokenOffer.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ZEL::Tavolix {

inline constexpr std::string_view kMigrationScheme = "otpauth-migration";

// Every token of a MigrationPayload message, in order; throws OtpauthError naming what is wrong
// (and which token, "token 2 of the migration link: ...") when one cannot be read, or when the
// message holds no token or more than `mostTokens`.
[[nodiscard]] std::vector<StandardTokenOffer> readMigrationPayload(std::span<const std::uint8_t> payload,
                                                                   std::size_t mostTokens);

// Every token of the link (which starts with "otpauth-migration://"); throws OtpauthError as
// readMigrationPayload does, and when the link's host is not "offline" or its data is missing or
// not base64. The decoded data is wiped on every path.
[[nodiscard]] std::vector<StandardTokenOffer> readMigrationLink(std::string_view link, std::size_t mostTokens);

}  // namespace ZEL::Tavolix
