#pragma once

// The statuses of curve generation by complex multiplication and from the stored table, named
// once: the searches, the class polynomial and both curve builders answer with them, and the
// drivers above tell "try the next D" from "draw again" by them.

#include "base/status.h"

inline constexpr ZiStatus ZI_CM_ST_NO_FOURTH_ROOT{101};   // a / -3 has no fourth root: next D
inline constexpr ZiStatus ZI_CM_ST_NO_DISCRIMINANT{200};  // the discriminant bound was passed
inline constexpr ZiStatus ZI_CM_ST_RULE{201};             // no discriminant rule for this D or p
inline constexpr ZiStatus ZI_CM_ST_NOT_PRINCIPAL{203};
inline constexpr ZiStatus ZI_CM_ST_NOT_NEAR_PRIME{204};
inline constexpr ZiStatus ZI_CM_ST_NO_ORDER{205};
inline constexpr ZiStatus ZI_CM_ST_NOT_INTEGRAL{208};  // a coefficient is not near an integer
inline constexpr ZiStatus ZI_CM_ST_WRONG_ORDER{209};   // the curve or twist has another order
inline constexpr ZiStatus ZI_CM_ST_MOV{210};
inline constexpr ZiStatus ZI_CM_ST_PRECISION{212};  // more than the largest precision needed
