#pragma once

// Extensions as text: one extension's header line and the body of its kind, and every
// extension of a list or of a certificate or request.

#include "streams/z_bio.h"
#include "cert/extensions/cert_ext.h"
#include "z_cert.h"

#include <cstdint>

inline constexpr std::int32_t ZI_PRINT_TEXT = 4096;

// A null prefix writes the value as an offset, hex and character dump under the header.
[[nodiscard]] int zi_ext_print(Z_EXT* extension, Z_BIO* stream, std::int32_t format, const char* prefix);
[[nodiscard]] int zi_ext_list_print(Z_NODE_TREE* list, Z_BIO* stream, std::int32_t format, const char* prefix);
// Every extension of a certificate or request, in the object's library context and memory; an
// object without extensions prints nothing and answers 0.
[[nodiscard]] int zi_cert_print_extensions(Z_CERT* object, std::int32_t format, const char* prefix, Z_BIO* stream);
