#pragma once

// Conformance checks of X.509 certificates that can be judged from the certificate alone: the
// version-dependent fields, the extension list as a whole, and the run of field and extension
// checks. A violation is recorded on the certificate's error list and answered with 10022;
// the caller decides what it means.

#include "cert/cert_internal.h"
#include "dispatch/res_item.h"

#include <cstddef>
#include <cstdint>

// Method 29 of the certificate module: version fields, extension list, conformance run.
inline constexpr std::int32_t ZI_CERT_M_CONFORMANCE = 29;

// Flag bits of the selector.
inline constexpr std::int32_t ZI_CERT_CHECK_EXTENSIONS = 0x1000000;
inline constexpr std::int32_t ZI_CERT_CHECK_VERSION = 0x2000000;
inline constexpr std::int32_t ZI_CERT_CHECK_ALL = 0x4000000;

// The library and the function and reason codes of the findings.
inline constexpr std::uint32_t ZI_CHK_LIBRARY = 35;
inline constexpr std::uint32_t ZI_CHK_F_VERSION = 102;
inline constexpr std::uint32_t ZI_CHK_R_EXTENSIONS_BEFORE_V3 = 133;
inline constexpr std::uint32_t ZI_CHK_R_UNIQUE_ID_IN_V1 = 134;
inline constexpr std::uint32_t ZI_CHK_F_EXTENSION_LIST = 106;
inline constexpr std::uint32_t ZI_CHK_R_UNKNOWN_CRITICAL = 130;
inline constexpr std::uint32_t ZI_CHK_R_REPEATED = 105;

using ZiCertCheckFn = int (*)(Z_CERT* certificate);

[[nodiscard]] int zi_cert_check_version_fields(Z_CERT* certificate);
[[nodiscard]] int zi_cert_check_extension_list(Z_CERT* certificate);
// Calls the checks in order: 10022 is remembered and the run goes on; another code ends it
// (10022 instead when one was remembered).
[[nodiscard]] int zi_cert_conformance_run(Z_CERT* certificate, const ZiCertCheckFn* checks, std::size_t count);
// Runs the operations of method 29 the flag word selects.
[[nodiscard]] int zi_cert_check_by_flags(Z_CERT* certificate, std::int32_t flags);
// The same over a given method record (the selection rules alone).
[[nodiscard]] int zi_cert_check_with_record(Z_CERT* certificate, const ZI_CERT_METHOD* record, std::int32_t flags);

// The module's items for the built-in list, ended by a null entry.
Z_RES_LIST zi_conform_items();
