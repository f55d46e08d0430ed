#pragma once

// The curve items of a key (class 24) into an EC parameter record and back: 2007 field bits,
// 2020 field type, 2021 field information, 2022 and 2023 the coefficients, 2024 the base point,
// 2025 the order, 2026 the cofactor, 2030 the private value.

#include "keys/ec_params.h"

struct Z_PKEY;

// Fills the curve part from the key; an absent item is skipped. Another failure frees what
// was loaded and is returned. The strings come from the record's memory object (the key's when
// the record has none, which then binds the record to it).
[[nodiscard]] int zi_ec_params_load_fields(Z_PKEY* key, Z_EC_PARAMS* params);
// The same, then the private value (2030) into the record's key value.
[[nodiscard]] int zi_ec_params_load_private_fields(Z_PKEY* key, Z_EC_PARAMS* params);
// The reverse: 2007, 2020 and 2021 to 2026 from the record onto the key; the first failure.
[[nodiscard]] int zi_ec_params_store_fields(const Z_EC_PARAMS* params, Z_PKEY* key);
