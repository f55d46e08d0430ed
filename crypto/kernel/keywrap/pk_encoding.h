#pragma once

// Encoding objects: a method record with encode and decode operations and an object that
// carries its key, an optional initial value and an inner cipher. The AES key wrap of
// RFC 3394 ("rfc3394 aeskw") is such a method.

#include "base/status.h"
#include <cstdint>

struct Z_MEM;
struct Z_CIPHER_METHOD;
struct Z_PK_ENCODING;

struct Z_KEYWRAP_METHOD {
    const char* name;
    std::uint32_t oidLength;
    const std::uint8_t* oid;
    ZiStatus (*init)(Z_PK_ENCODING* object);
    ZiStatus (*encode)(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                       std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength);
    ZiStatus (*decode)(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                       std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                       int* integrity);
    ZiStatus (*control)(const Z_KEYWRAP_METHOD* method, Z_PK_ENCODING* object, std::int32_t id,
                        void* argument, void** output);
    ZiStatus (*cleanup)(Z_PK_ENCODING* object);
    std::uint32_t blockLength;
    std::uint32_t stateSize;
    std::uint32_t flags;
    const Z_CIPHER_METHOD* (*innerAlgorithm)();  // null: the caller supplies the inner cipher
};

struct Z_PK_ENCODING {
    const Z_KEYWRAP_METHOD* method;
    Z_MEM* mem;
    std::uint32_t recreate;  // 1: the next operation builds a fresh inner cipher context
    const Z_CIPHER_METHOD* innerCipher;
    void* second;  // recorded for methods that use a second algorithm object
    std::uint8_t* key;
    std::uint32_t keyLength;
    std::uint8_t* value;  // alternative initial value
    std::uint32_t valueLength;
    void* state;
    std::uint32_t blockSize;
    std::uint32_t flags;  // object flags below
};

inline constexpr std::uint32_t ZI_PK_ENCODING_OWNED = 0x1;
inline constexpr std::uint32_t ZI_PK_ENCODING_STATE_ALLOCATED = 0x10000;

ZiStatus zi_pk_encoding_new(Z_PK_ENCODING** object, const Z_KEYWRAP_METHOD* method, Z_MEM* mem);
ZiStatus zi_pk_encoding_free(Z_PK_ENCODING* object);
ZiStatus zi_pk_encoding_set_key(Z_PK_ENCODING* object, const std::uint8_t* key, std::uint32_t length);
ZiStatus zi_pk_encoding_set_value(Z_PK_ENCODING* object, const std::uint8_t* value, std::uint32_t length);
ZiStatus zi_pk_encoding_set_cipher(Z_PK_ENCODING* object, const Z_CIPHER_METHOD* cipher);
ZiStatus zi_pk_encoding_set_second(Z_PK_ENCODING* object, void* second);
std::uint32_t zi_pk_encoding_method_flags(const Z_KEYWRAP_METHOD* method);
ZiStatus zi_pk_encoding_query(Z_PK_ENCODING* object, std::int32_t id, void* argument, void** output);

ZiStatus zi_pk_encoding_encode(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                               std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength);
ZiStatus zi_pk_encoding_decode(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                               std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                               int* integrity);

// Helpers of the encoding objects.
void zi_mem_wipe_free(void* buffer, std::uint32_t length, Z_MEM* mem);
ZiStatus zi_kmem_dup(std::uint8_t** out, const std::uint8_t* bytes, std::uint32_t length, Z_MEM* mem);
