#pragma once

// OCSP responses made by the OCSP module (resource 4600): the entry point that sets one of a
// response's information ids through the module's table. Every call returns 0 or a library
// code.

#include <cstdint>

struct Z_OCSP_RESP;

// The response's set-info operation with (response, id, value): 10017 for a null response or
// value, 10011 when the module's table has no such operation.
[[nodiscard]] int Z_OCSP_RESP_set_info(Z_OCSP_RESP* response, std::int32_t id, void* value);
