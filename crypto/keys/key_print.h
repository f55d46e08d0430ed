#pragma once

// Key-type method 7: a key as readable text (4096), as a C function that rebuilds it from
// its DER (4097), as a C array declaration of its DER (4099) or as the DER bytes alone in
// initialiser form (4100).

#include "dispatch/res_item.h"

#include <cstdint>

struct Z_BIO;
struct Z_PKEY;

enum : std::int32_t {
    ZI_PKEY_PRINT_TEXT = 4096,
    ZI_PKEY_PRINT_C_FUNCTION = 4097,
    ZI_PKEY_PRINT_C_ARRAY = 4099,
    ZI_PKEY_PRINT_C_BYTES = 4100,
};

// name: the C identifier of 4097 and 4099 (null: "get_pkey", "pkey_data").
[[nodiscard]] int zi_pkey_print(Z_BIO* stream, Z_PKEY* key, std::int32_t format, const char* name);
// The type's name ("RSA", "DH", "DSA", "ECC", "DSAPARAMS", "ECCPARAMS", else "UNKNOWN").
[[nodiscard]] int zi_pkey_type_name(std::int32_t type, std::uint32_t size, char* buffer);

const Z_RES_ITEM* zi_pkey_print_item();
