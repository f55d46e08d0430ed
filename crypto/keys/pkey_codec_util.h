#pragma once

// What every encoder and decoder of the standard key-type module does around its template
// program: run it over the key's items, throw the items away when a decode fails, compact
// and bind the key when one succeeds, and hand out the PKCS #8 DER a key holds.

#include "keys/key_internal.h"
#include "ZEL/Scoped.h"

#include <cstdint>

// Runs a decode program into the key's items; a failure leaves the key with an empty tree
// and answers the program's code.
[[nodiscard]] int zi_pkey_std_decode_program(Z_PKEY* key, const std::uint32_t* program, const std::uint8_t* data,
                                             std::uint32_t length, std::int32_t* consumed);
// Runs an encode program over the key's items: a null buffer asks the length alone. Answers
// the program's own code (0, a non-zero ending or an engine failure).
[[nodiscard]] int zi_pkey_std_encode_program(Z_PKEY* key, const std::uint32_t* program, std::uint32_t size,
                                             std::uint8_t* buffer, std::uint32_t* length);
// After a decode: the tree compacted, the key bound to the context with the type, the length
// used reported (when asked).
[[nodiscard]] int zi_pkey_std_finish_decode(Z_PKEY_CTX* ctx, Z_PKEY* key, std::int32_t type, std::int32_t used,
                                            std::uint32_t* consumed);
[[nodiscard]] bool zi_pkey_std_has(Z_PKEY* key, std::int32_t cls, std::int32_t id);

// The PKCS #8 DER the key holds (item 32/31): 0 with it copied (or only measured with a null
// buffer), 10008 when there is none, 10016 when the buffer is too small.
[[nodiscard]] int zi_pkey_held_pkcs8(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);

// Offers private-key DER to the PKCS #8 holder of the key context: 10028 when the key now
// holds it for later decoding, another code when the data are no PKCS #8.
[[nodiscard]] int zi_pkey_offer_pkcs8(Z_PKEY_CTX* ctx, std::int32_t type, std::uint32_t length, const std::uint8_t* data,
                                      std::uint32_t* consumed, Z_PKEY** key);

// Decode arguments every decoder checks: a context, a key and data for a non-zero length.
[[nodiscard]] int zi_pkey_check_decode_args(Z_PKEY_CTX* ctx, std::uint32_t length, const std::uint8_t* data,
                                            const void* key);

// A SubjectPublicKeyInfo of the algorithm (OID contents), its parameters (a complete encoding,
// or none) and the key bits (the BIT STRING's contents after its unused-bits octet).
[[nodiscard]] int zi_pkey_spki_encode(Z_PKEY* key, const std::uint8_t* oid, std::uint32_t oidLength,
                                      const std::uint8_t* parameters, std::uint32_t parametersLength,
                                      const std::uint8_t* bits, std::uint32_t bitsLength, std::uint32_t size,
                                      std::uint8_t* buffer, std::uint32_t* length);

// Key bytes in a block from the key's memory: `length` bytes at `data`, the block at least that long.
struct ZI_KEY_BYTES {
    Z_MEM* mem;
    std::uint8_t* data;
    std::uint32_t length;
};
// Wipes and frees the block, leaving the record empty; an empty record is accepted.
void zi_key_bytes_free(ZI_KEY_BYTES* bytes);
ZEL_VALUE_RELEASE(ZI_KEY_BYTES, zi_key_bytes_free);
// Key bytes owned by a scope, wiped and freed on every way out.
using ZiKeyBlock = ZEL::Scoped<ZI_KEY_BYTES>;

// Runs an encoder twice, measuring and then writing, into a block from the key's memory.
using ZI_PKEY_ENCODER = int (*)(Z_PKEY* key, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length);
[[nodiscard]] int zi_pkey_encode_to_block(Z_PKEY* key, ZI_PKEY_ENCODER encode, ZI_KEY_BYTES* block);

// A decode through one of the codec's decode wrappers (tree, data, length, consumed); a failure
// leaves the key with an empty tree.
using ZI_TREE_DECODER = int (*)(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed);
[[nodiscard]] int zi_pkey_std_decode_with(Z_PKEY* key, ZI_TREE_DECODER decode, const std::uint8_t* data,
                                          std::uint32_t length, std::int32_t* consumed);

// The same through one of the codec's encode wrappers (tree, buffer, length, capacity).
using ZI_TREE_ENCODER = int (*)(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity);
[[nodiscard]] int zi_pkey_std_encode_with(Z_PKEY* key, ZI_TREE_ENCODER encode, std::uint32_t size, std::uint8_t* buffer,
                                          std::uint32_t* length);
