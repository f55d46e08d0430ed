#pragma once

// Running a template program over the certificate module's DER: decoding keeps every stored
// field pointing into the bytes decoded (the caller's bytes, or the object's copy of them),
// and refuses input that is BER but not DER, so that whatever decodes can be written back
// byte for byte. Encoding is the engine's own.

#include "asn1/node_tree.h"
#include "asn1/tmpl_engine.h"

#include <cstdint>

// Decodes one element of [data, data + length) with `program` into `tree`; `consumed` (may be
// null) receives the element's size. Z_ERR_BAD_DATA for a header that is not in its shortest
// definite form, Z_ERR_FAILED for input the parser or the program refuses, else the program's
// result.
[[nodiscard]] int zi_cert_run_decode(const std::uint32_t* program, Z_NODE_TREE* tree, const std::uint8_t* data,
                                      std::uint32_t length, std::uint32_t* consumed);

// Encodes `tree` with `program`: a null buffer asks the length; Z_ERR_BUFFER_TOO_SMALL when
// `capacity` is below it.
[[nodiscard]] int zi_cert_run_encode(const std::uint32_t* program, Z_NODE_TREE* tree, std::uint8_t* buffer,
                                      std::uint32_t* length, std::uint32_t capacity);

// Encodes `tree` with `program` into a new block of `mem` (freed by the caller with
// zi_mem_free).
[[nodiscard]] int zi_cert_run_encode_alloc(const std::uint32_t* program, Z_NODE_TREE* tree, Z_MEM* mem,
                                            std::uint8_t** out, std::uint32_t* length);

// The same runs with the caller's accessor in place of the stored-reference one (decoding) or
// the engine's node accessor (encoding), for structures whose items need their own handling;
// the accessor's user data is the tree. The encoding run also reports the length needed when
// the buffer is too small.
[[nodiscard]] int zi_cert_run_decode_with(const std::uint32_t* program, ZiTmplAccessor accessor, Z_NODE_TREE* tree,
                                          const std::uint8_t* data, std::uint32_t length, std::uint32_t* consumed);
[[nodiscard]] int zi_cert_run_encode_with(const std::uint32_t* program, ZiTmplAccessor accessor, Z_NODE_TREE* tree,
                                          std::uint8_t* buffer, std::uint32_t* length, std::uint32_t capacity);
