#pragma once

// The kinds' decoders (method 5's helpers) and the method-5 entry.

#include "cert/cert_internal.h"

#include <cstdint>

// Data flags of the decoders: point into the caller's bytes, or keep a copy of them.
inline constexpr std::int32_t ZI_CERT_DATA_REFERENCE = 0;
inline constexpr std::int32_t ZI_CERT_DATA_COPY = 2;

[[nodiscard]] int zi_cert_decode_x509(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length,
                                      const std::uint8_t* data, std::uint32_t* consumed);
[[nodiscard]] int zi_cert_decode_request(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length,
                                         const std::uint8_t* data, std::uint32_t* consumed);
[[nodiscard]] int zi_cert_from_binary(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t share, std::int32_t type,
                                      std::uint32_t length, const std::uint8_t* data, std::uint32_t* consumed,
                                      Z_CERT** out);
// Decodes a signed structure with the kind's program wrapper (cert_programs.h), storing the
// encoding read as field 127 and building field 65; the encoded length is the count of bytes
// read.
using ZiCertProgramDecoder = int (*)(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                     std::uint32_t* consumed);
[[nodiscard]] int zi_cert_decode_signed(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length,
                                        const std::uint8_t* data, std::uint32_t* consumed,
                                        ZiCertProgramDecoder decode);
// Field 65 from field 13's DER and the signature (19, 16) as a BIT STRING (when signing).
[[nodiscard]] int zi_cert_build_signature_part(Z_CERT* object);
