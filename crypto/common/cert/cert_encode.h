#pragma once

// Writing objects out (method 4) and re-encoding modified ones (method 17).

#include "common/cert/cert_internal.h"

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
// The AttributeCertificateInfo of the work tree, its field 16 first written from the attribute
// list, in a new block of `mem`.
[[nodiscard]] int zi_cert_encode_attribute_body(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out,
                                                std::uint32_t* length);
