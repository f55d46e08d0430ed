#pragma once

// The resource lists of a library context: an index of item pointers keyed by
// (type, subtype), each key keeping its items in the order they were added. The index is
// shared between a context and its copies and copied before a shared one is changed.

#include "base/lock.h"
#include "base/object_model.h"
#include "lookup/res_filter.h"

#include <cstdint>

struct ZI_RES_KEY {
    std::int32_t type;
    std::int32_t subtype;
    std::int32_t count;
    std::int32_t capacity;
    const Z_RES_ITEM** items;
};

struct ZI_RES_INDEX {
    std::int32_t share;  // list sets (and running lookups) holding this index
    Z_MEM* mem;
    std::int32_t keyCount;
    std::int32_t keyCapacity;
    ZI_RES_KEY* keys;  // sorted by type, then subtype
};

struct ZI_LIST_SET;

struct ZI_LIST_SET_METHOD {
    Z_METHOD_HEADER header;
    int (*add)(ZI_LIST_SET* set, Z_RES_LIST list);
    // The items of a key in the order added, into *candidates; a buffer too small is
    // replaced by one from mem, which the caller frees. No key → Z_ERR_NOT_FOUND.
    int (*fetch)(ZI_LIST_SET* set, Z_MEM* mem, std::int32_t type, std::int32_t subtype,
                 Z_RES_CANDIDATES** candidates);
    // Makes `to` share the index and the lock of `from`.
    void (*copy)(ZI_LIST_SET* from, ZI_LIST_SET* to);
    void (*release)(ZI_LIST_SET* set);
};

struct ZI_LIST_SET {
    const ZI_LIST_SET_METHOD* method;
    Z_LOCK* lock;  // may be null: locking off
    ZI_RES_INDEX* index;
};

// Starts an empty list set whose index lives in mem; the set takes over the lock.
[[nodiscard]] int zi_list_set_init(ZI_LIST_SET* set, Z_MEM* mem, Z_LOCK* lock);
