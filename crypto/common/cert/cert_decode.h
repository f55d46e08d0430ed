#pragma once

// The kinds' decoders (method 5's helpers) and the method-5 entry.

#include "common/cert/cert_internal.h"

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
struct ZiDerElement;
// Decodes SEQUENCE { to-be-signed SEQUENCE (field 64), signatureAlgorithm, signature } around the
// kind's body decoder, storing the encoding read as field 127; the encoded length is the count
// of bytes read.
using ZiCertBodyDecoder = int (*)(Z_CERT* object, const ZiDerElement& body);
[[nodiscard]] int zi_cert_decode_signed(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length,
                                        const std::uint8_t* data, std::uint32_t* consumed, ZiCertBodyDecoder body);
// Field 65 from field 13's DER and the signature (19, 16) as a BIT STRING.
[[nodiscard]] int zi_cert_build_signature_part(Z_CERT* object);
