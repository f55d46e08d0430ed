#pragma once

// The body layouts of the extension kinds whose values hold names, policies and nested
// records, and the small pieces they share. Each answers 0 or a code; what it wrote before a
// failure stays written.

#include "streams/z_bio.h"
#include "asn1/der_cursor.h"
#include "z_cert.h"
#include "z_data.h"

#include <cstdint>

namespace zi_ext_text {

inline constexpr const char* kIndent8 = "        ";
inline constexpr std::int32_t kLineBytes = 16;
inline constexpr std::int32_t kInline = 1000;       // bytes a line that keep a dump on one line
inline constexpr std::int32_t kLongInline = 10000;  // the same for the longer inline dumps
inline constexpr std::int32_t kBodyIndent = 8;
inline constexpr std::int32_t kNestedIndent = 12;
inline constexpr std::int32_t kDeepIndent = 16;

// The element at the start of `value` when it is complete and carries `identifier`, else
// Z_ERR_BAD_DATA.
[[nodiscard]] int whole(const Z_DATA& value, std::uint8_t identifier, ZiDerElement* out);

// A constructed element, a universal SEQUENCE or of context-specific class, printed as the
// general names its content holds, `indent` spaces before each.
[[nodiscard]] int printGeneralNames(Z_EXT* extension, const ZiDerElement& names, Z_BIO* stream, std::int32_t indent);

// A Name in DER: as one line of text when the extension has a library context (a walk of its
// first attributes when that fails), as a hex dump when it has none.
[[nodiscard]] int printName(Z_EXT* extension, const std::uint8_t* der, std::uint32_t length, Z_BIO* stream,
                            std::int32_t indent);

[[nodiscard]] int printAlternativeNames(Z_EXT* extension, const Z_DATA& value, Z_BIO* stream);
[[nodiscard]] int printDistributionPoints(Z_EXT* extension, const Z_DATA& value, Z_BIO* stream);
[[nodiscard]] int printAuthorityKeyId(Z_EXT* extension, const Z_DATA& value, Z_BIO* stream);
[[nodiscard]] int printAuthorityInfoAccess(Z_EXT* extension, Z_BIO* stream);
[[nodiscard]] int printPrivateKeyUsagePeriod(const Z_DATA& value, Z_BIO* stream);
[[nodiscard]] int printCertificatePolicies(const Z_DATA& value, Z_BIO* stream);
[[nodiscard]] int printOcspCrl(const Z_DATA& value, Z_BIO* stream);

}  // namespace zi_ext_text
