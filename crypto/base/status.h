#pragma once

#include "z_err.h"

#include <cstdint>

// Status numbers of the lower layers (memory objects, the crypto kernel, provider
// internals). They share the numeric range of the library codes but not their meanings;
// zi_err_map_status turns them into library codes at the boundary.
enum : std::int32_t {
    ZI_ST_FAILED = 10001,          // a called component failed
    ZI_ST_NO_MEMORY = 10003,       // the allocator failed
    ZI_ST_BAD_DATA = 10009,        // padding or length field inconsistent
    ZI_ST_NOT_READY = 10010,       // no key, operation out of order
    ZI_ST_BUFFER_TOO_SMALL = 10011,
    ZI_ST_NULL_ARG = 10012,
    ZI_ST_BAD_LENGTH = 10013,
    ZI_ST_NO_ALLOCATOR = 10014,
    ZI_ST_NO_METHOD = 10015,
    ZI_ST_BAD_PARAMETER = 10017,
    ZI_ST_UNKNOWN_ID = 10018,
    ZI_ST_NOT_PROVIDED = 10019,
    ZI_ST_TAG_TOO_EARLY = 10034,
    ZI_ST_WRONG_INNER_CIPHER = 10040,
    ZI_ST_WRONG_MODE = 10041,
    ZI_ST_KEY_MISSING = 10042,
};

// Lower-layer status → library code (0 stays 0; anything unknown becomes FAILED).
std::int32_t zi_err_map_status(std::int32_t status);
