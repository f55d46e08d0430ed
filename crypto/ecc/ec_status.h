#pragma once

// The curve codes of the elliptic-curve operations; the software provider folds them into
// toolkit codes at its boundary. 10, 15 and 16 are the EC records' own (keys/ec_params.h),
// which this header leaves out so that code over the curve kernels can name these codes too.

inline constexpr int ZI_EC_ST_WRONG_FIELD = 2;      // record not usable by the arithmetic; order with a zero first byte
inline constexpr int ZI_EC_ST_INVALID = 5;          // a signature or tag that does not verify
inline constexpr int ZI_EC_ST_BAD_SIZE = 7;         // curve sizes out of range
inline constexpr int ZI_EC_ST_DEGENERATE = 8;       // a random draw gave no usable value: draw again
inline constexpr int ZI_EC_ST_WRONG_STATE = 11;
inline constexpr int ZI_EC_ST_FIELD_RANGE = 12;     // field size outside the arithmetic's range
inline constexpr int ZI_EC_ST_NO_PRIVATE = 13;
inline constexpr int ZI_EC_ST_NOT_READY = 14;       // context not set up; phase 2 before phase 1
inline constexpr int ZI_EC_ST_POINT_AT_INFINITY = 501;
inline constexpr int ZI_EC_ST_INVALID_POINT = 502;
inline constexpr int ZI_EC_ST_TAG_MISMATCH = 507;

// Rounds of random drawing before a source that never gives a usable value is given up.
inline constexpr int ZI_EC_MAX_DRAW_ROUNDS = 64;
