#pragma once

// Typed fields of a CRL distribution-points extension value (the extension-type module of kind
// 16398, resource 5200 subtype 1): how many points there are, a point's name as a full name or
// relative to the CRL issuer, its reason flags and its CRL issuer, read and written one field at
// a time, and the value encoded back from what was written. The module's record also carries
// the revocation-list checks, which the revocation-list module reaches through it.

#include "cert/extensions/cert_ext.h"
#include "pkix/conform/crl_chk.h"
#include "dispatch/res_item.h"

#include <cstdint>

inline constexpr std::int32_t ZI_RES_EXT_KIND_MODULE = 5200;
inline constexpr std::int32_t ZI_RES_CRL_DP_MODULE = 1;

// Extension info ids the module answers.
enum : std::int32_t {
    ZI_CRL_DP_INFO_COUNT = 32781,          // get: the number of points, into `index`
    ZI_CRL_DP_INFO_FULL_NAME = 32782,      // point `index`'s distributionPoint [0] fullName
    ZI_CRL_DP_INFO_RELATIVE_NAME = 32783,  // the same for nameRelativeToCRLIssuer [1]
    ZI_CRL_DP_INFO_REASONS = 32784,        // its reason flags as a mask in `reasons`
    ZI_CRL_DP_INFO_CRL_ISSUER = 32785,     // its cRLIssuer content
};

// The reason bits: content byte k of the BIT STRING (after the unused-bits byte) shifted left
// by 8(k - 1), so 0x80 is the first named bit and 0x8000 aACompromise.
inline constexpr std::int32_t ZI_CRL_DP_REASONS_ALL = 0x80FF;

// The argument of get and set.
struct Z_CRL_DP_FIELD {
    std::int32_t index;
    std::uint8_t* bytes;
    std::uint32_t length;
    std::int32_t reasons;
};

// What the module's item hands out: the kind methods, then the revocation-list checks.
struct ZI_CRL_DP_RECORD {
    ZI_EXT_KIND_METHODS methods;
    ZI_CRL_CHECKS checks;
};

[[nodiscard]] int zi_crl_dp_get_info(Z_EXT* extension, std::int32_t id, void* out);
[[nodiscard]] int zi_crl_dp_set_info(Z_EXT* extension, std::int32_t id, void* value);
// Request 1 encodes the points into the extension's value; others answer 10011.
[[nodiscard]] int zi_crl_dp_build_value(Z_EXT* extension, std::int32_t request, std::int32_t, std::int32_t);

// The module's items for the built-in list, ended by a null entry.
Z_RES_LIST zi_crl_dp_items();
