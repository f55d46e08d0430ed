#pragma once

// Entropy sources: small objects that each sample one part of the running system and say how
// many bits of entropy they credit for what they return. Sources are chained; ids a source
// does not own pass along the chain, whose end answers 0. The sources themselves live with
// the provider (provider/entropy/); the entropy random draws from a chain through
// zi_entropy_source_collect.

#include "base/status.h"
#include "ZEL/Scoped.h"
#include <cstdint>

struct Z_MEM;
struct Z_ENTROPY_SOURCE;

struct Z_ENTROPY_METHOD {
    ZiStatus (*init)(Z_ENTROPY_SOURCE* source);     // optional
    void (*cleanup)(Z_ENTROPY_SOURCE* source); // optional
    ZiStatus (*collect)(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer, std::uint32_t size,
                        std::uint32_t* bytesOut, std::uint32_t* bitsOut);
    const void* reserved;  // always null
    ZiStatus (*getInfo)(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer);
    ZiStatus (*setInfo)(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value);
    std::uint64_t stateSize;
};

struct Z_ENTROPY_SOURCE {
    const Z_ENTROPY_METHOD* method;
    Z_ENTROPY_SOURCE* next;
    Z_MEM* mem;
    void* state;
    std::uint32_t flags;  // bit 0: owned
};

// Info ids of the sources.
enum : std::int32_t {
    ZI_ENTROPY_SET_DIGEST = 1,        // argument 1: a digest method, for sources that hash
    ZI_ENTROPY_INFO_NAME = 2,
    ZI_ENTROPY_SET_FIXED = 3,         // the fixed-bytes source's bytes (Z_DATA)
    ZI_ENTROPY_WHITEN = 4,            // argument 1 derivation method, 2 digest method
    ZI_ENTROPY_TIME = 5,
    ZI_ENTROPY_CYCLE_COUNTER = 6,
    ZI_ENTROPY_URANDOM = 7,
    ZI_ENTROPY_MEMORY = 9,
    ZI_ENTROPY_PROCESS_STATS = 10,
    ZI_ENTROPY_PROCESS_TIMES = 11,
    ZI_ENTROPY_UI = 13,
    ZI_ENTROPY_FILE = 14,             // set_info argument 2: the entropy file name text
    ZI_ENTROPY_REGISTRY = 17,
    ZI_ENTROPY_CPU = 18,
    ZI_ENTROPY_USER_CALLBACK = 4097,  // argument 1: the user-callback record
};

inline constexpr std::int32_t ZI_ENTROPY_ARG_WHITEN_METHOD = 1;
inline constexpr std::int32_t ZI_ENTROPY_ARG_WHITEN_DIGEST = 2;
inline constexpr std::int32_t ZI_ENTROPY_ARG_FILE_NAME = 2;

ZiStatus zi_entropy_source_new(Z_ENTROPY_SOURCE** slot, const Z_ENTROPY_METHOD* method, Z_MEM* mem);
ZiStatus zi_entropy_source_construct(Z_ENTROPY_SOURCE** out, const Z_ENTROPY_METHOD* method, void* buffer,
                                     std::uint32_t* size, Z_MEM* mem);
// Frees the rest of the chain first, then this source. Null accepted.
void zi_entropy_source_free(Z_ENTROPY_SOURCE* source);
ZEL_DELETER(Z_ENTROPY_SOURCE, zi_entropy_source_free);
// Inserts `source` directly after `head`.
ZiStatus zi_entropy_source_add(Z_ENTROPY_SOURCE* head, Z_ENTROPY_SOURCE* source);
ZiStatus zi_entropy_source_set_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value);
ZiStatus zi_entropy_source_get_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer);
ZiStatus zi_entropy_source_collect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer,
                                   std::uint32_t size, std::uint32_t* bytesOut, std::uint32_t* bitsOut);

// What a source does with an id it does not own: hands it to the next source; the end of
// the chain answers 0.
ZiStatus zi_entropy_pass_get_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer);
ZiStatus zi_entropy_pass_set_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value);
