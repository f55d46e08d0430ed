#pragma once

// Library codes (z_err.h) with their names and texts. The text table is the data of the
// error-text resource item (ZI_RES_ERROR_TEXTS, ZI_RES_ERROR_TEXTS_SUBTYPE, request
// ZI_RES_REQ_EXTRA), through which callers turn a code into words with zi_id_table_find.

#include "base/id_table.h"
#include "z_err.h"

inline constexpr std::int32_t ZI_RES_ERROR_TEXTS = 4900;
inline constexpr std::int32_t ZI_RES_ERROR_TEXTS_SUBTYPE = 200;

