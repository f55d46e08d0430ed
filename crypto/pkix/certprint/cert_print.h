#pragma once

// Method 9 of the certificate module: a certificate, attribute certificate or request written
// to a stream as a text listing (4096), a C function that rebuilds it from its DER (4097), C
// arrays of its subject name, public key and encoding (4098), a declared C array of its DER
// (4099) or the DER alone as C array elements (4100).

#include "dispatch/res_item.h"
#include "z_cert.h"

#include <cstdint>

struct Z_BIO;

inline constexpr std::int32_t ZI_CERT_M_PRINT = 9;

enum : std::int32_t {
    ZI_CERT_PRINT_TEXT = 4096,
    ZI_CERT_PRINT_C_FUNCTION = 4097,
    ZI_CERT_PRINT_C_ARRAYS = 4098,
    ZI_CERT_PRINT_C_DECLARATION = 4099,
    ZI_CERT_PRINT_C_ELEMENTS = 4100,
};

// text: the listing's line prefix (null: four spaces), the function name of 4097 (null:
// "get_certificate") or the array name prefix of 4098 (null: "cert").
[[nodiscard]] int zi_cert_print(Z_BIO* stream, Z_CERT* object, std::int32_t format, const char* text);
// The same for requests (null names: "get_cert_req", "req"); the listing takes text only as the
// prefix of its extension lines.
[[nodiscard]] int zi_cert_req_print(Z_BIO* stream, Z_CERT* object, std::int32_t format, const char* text);

// The two items of method 9 (certificates and attribute certificates; requests), ended by a
// null entry.
Z_RES_LIST zi_cert_print_items();
