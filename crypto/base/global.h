#pragma once

// The process registry: 22 slots {object, clean-up} filled first-writer-wins and cleaned
// in reverse registration order when the last reference goes.

#include "base/lock.h"
#include "base/object_model.h"

#include <atomic>
#include <cstdint>

inline constexpr int ZI_GLOBAL_SLOTS = 22;

// Registry indices used by the toolkit.
enum : int {
    ZI_GLOBAL_DEFAULT_MEM = 0,
    ZI_GLOBAL_LOCKS = 1,
    ZI_GLOBAL_LOCK_FACTORY = 2,
    ZI_GLOBAL_ERR_TABLE = 7,
    ZI_GLOBAL_BIO_METHODS = 8,
};

// Registry controls.
enum : std::int32_t {
    ZI_GLOBAL_CTRL_LOCK_FACTORY = 1,
    ZI_GLOBAL_CTRL_ADD_REF = 2,
};

using ZI_GLOBAL_CLEANUP = void (*)(void* object);

struct Z_GLOBAL_STATE;

struct Z_GLOBAL_METHOD {
    Z_METHOD_HEADER header;
    std::int32_t (*release)(Z_GLOBAL_STATE* state);
    void* (*put)(Z_GLOBAL_STATE* state, std::int32_t index, void* object, ZI_GLOBAL_CLEANUP cleanup);
    void* (*get)(Z_GLOBAL_STATE* state, std::int32_t index);
    int (*control)(Z_GLOBAL_STATE* state, std::int32_t command, const void* argument);
};
ZI_SLOT_AT(Z_GLOBAL_METHOD, release, 1);
ZI_SLOT_AT(Z_GLOBAL_METHOD, control, 4);

struct ZI_GLOBAL_SLOT {
    // Read without the registry lock by zi_global_get, hence atomic.
    std::atomic<void*> object;
    ZI_GLOBAL_CLEANUP cleanup;
};

struct Z_GLOBAL_STATE {
    const Z_GLOBAL_METHOD* method;
    std::int32_t references;
    std::int32_t registered;
    Z_LOCK* lock;
    Z_MEM* lockMem;
    ZI_GLOBAL_SLOT slots[ZI_GLOBAL_SLOTS];
    ZI_GLOBAL_SLOT* order[ZI_GLOBAL_SLOTS];
};

// The registry that stands, or null before the first Z_GLOBAL_init and after the last
// Z_GLOBAL_cleanup.
Z_GLOBAL_STATE* zi_global_state();

// First writer wins: returns the object standing at the index afterwards (null for an
// index outside 0..21 or when no registry stands).
void* zi_global_put(std::int32_t index, void* object, ZI_GLOBAL_CLEANUP cleanup);
void* zi_global_get(std::int32_t index);
[[nodiscard]] int zi_global_control(std::int32_t command, const void* argument);
Z_LOCKSET* zi_global_get_locks();
