#pragma once

#include <cstdint>

// Library status codes: every toolkit function returns 0 or one of these.
enum : std::int32_t {
    Z_OK = 0,
    Z_ERR_BAD_PARAMETER = 32,
    Z_ERR_FAILED = 10001,
    Z_ERR_IO = 10002,
    Z_ERR_PROTOCOL = 10003,
    Z_ERR_EOF = 10004,
    Z_ERR_ALLOC_FAILURE = 10005,
    Z_ERR_NOT_FOUND = 10008,
    Z_ERR_NOT_AVAILABLE = 10009,
    Z_ERR_NOT_IMPLEMENTED = 10010,
    Z_ERR_NOT_SUPPORTED = 10011,
    Z_ERR_INVALID_STATE = 10012,
    Z_ERR_INIT_NOT_CALLED = 10013,
    Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED = 10014,
    Z_ERR_METHOD_UNDEFINED = 10015,
    Z_ERR_BUFFER_TOO_SMALL = 10016,
    Z_ERR_NULL_ARG = 10017,
    Z_ERR_BAD_VALUE = 10018,
    Z_ERR_BAD_RANGE = 10019,
    Z_ERR_BAD_FORMAT = 10020,
    Z_ERR_BAD_TYPE = 10021,
    Z_ERR_BAD_DATA = 10022,
    Z_ERR_BAD_LENGTH = 10023,
    Z_ERR_ZCOM_LIBRARY_NOT_SUPPORTED = 10024,
    Z_ERR_DENIED = 10025,
    Z_ERR_AUTHENTICATION_REQUIRED = 10026,
    Z_ERR_MODULE_LOAD_FAILED = 10027,
    Z_ERR_PASSWORD_REQUIRED = 10031,
    Z_ERR_INTERNAL_ERROR = 10037,
    Z_ERR_NO_MEMORY_ALLOCATOR = 10038,
};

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
