#pragma once

// Random contexts: a record bound to a random method, linked into stacks where each context
// may draw from the one below it. Generators, entropy and the generic layers are methods.

#include <cstdint>

struct Z_MEM;
struct Z_RAND_CTX;

struct Z_RAND_METHOD {
    int (*init)(Z_RAND_CTX* ctx);     // optional
    void (*cleanup)(Z_RAND_CTX* ctx); // optional
    int (*generate)(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                    std::uint32_t wanted);
    int (*seed)(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length);
    int (*ctrl)(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer);
    int (*getInfo)(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer);
    int (*setInfo)(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value);
    const void* data;        // constant parameters of the method, or null
    std::uint64_t stateSize;
};

struct Z_RAND_CTX {
    const Z_RAND_METHOD* method;
    Z_MEM* mem;
    Z_RAND_CTX* next;
    void* state;
    std::uint32_t flags;  // bit 0: the record is owned; the other bits belong to the method
};

int zi_rand_ctx_generate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength,
                         std::uint32_t wanted);
int zi_rand_ctx_seed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length);
