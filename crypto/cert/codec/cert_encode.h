#pragma once

// Writing objects out (method 4) and the pieces re-encoding modified ones (method 17) uses.

#include "cert/cert_internal.h"

#include <cstdint>

// Method 4's entry: a null buffer asks the length; a short buffer is Z_ERR_BUFFER_TOO_SMALL.
[[nodiscard]] int zi_cert_to_binary(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
// The kinds' encoder: SEQUENCE { field 64, field 65 }.
[[nodiscard]] int zi_cert_encode_signed(Z_CERT* object, std::uint32_t size, std::uint8_t* buffer,
                                        std::uint32_t* length);

// The steps re-encoding takes from the extension list, the cached names and the attribute
// certificate's own layout.
[[nodiscard]] int zi_cert_write_extensions(Z_CERT* object);
[[nodiscard]] int zi_cert_write_names(Z_CERT* object, Z_NODE_TREE* work);
void zi_cert_names_written(Z_CERT* object);
// The kinds' to-be-signed parts from the fields of a tree, each in a new block of `mem`; the
// attribute certificate's field 16 is first written from its attribute list.
using ZiCertBodyEncoder = int (*)(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out, std::uint32_t* length);
[[nodiscard]] int zi_cert_encode_x509_body(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out, std::uint32_t* length);
[[nodiscard]] int zi_cert_encode_request_body(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out,
                                              std::uint32_t* length);
[[nodiscard]] int zi_cert_encode_attribute_body(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out,
                                                std::uint32_t* length);
