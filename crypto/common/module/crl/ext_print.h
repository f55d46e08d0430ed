#pragma once

// Extensions as text: one extension's header line and the body of its kind, and every
// extension of a list.

#include "common/bio/z_bio.h"
#include "common/cert/cert_ext.h"

#include <cstdint>

inline constexpr std::int32_t ZI_PRINT_TEXT = 4096;

// A null prefix writes the value as an offset, hex and character dump under the header.
[[nodiscard]] int zi_ext_print(Z_EXT* extension, Z_BIO* stream, std::int32_t format, const char* prefix);
[[nodiscard]] int zi_ext_list_print(Z_NODE_TREE* list, Z_BIO* stream, std::int32_t format, const char* prefix);
