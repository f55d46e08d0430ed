#pragma once

// The finder runs a lookup: it fetches the candidates of (type, subtype) from a list set
// and narrows them through its stages, then through the criteria's extra filters.

#include "base/object_model.h"
#include "lookup/res_filter.h"
#include "lookup/res_index.h"

#include <cstdint>

// What a finder reports while it works, when an observer is installed.
struct Z_RES_OBSERVER_METHOD {
    void (*start)(void* context, const Z_RES_CRITERIA* criteria);
    void (*fetchFailed)(void* context, int code);
    void (*fetched)(void* context, const Z_RES_CANDIDATES* candidates);
    void (*stageDone)(void* context, const Z_RES_FILTER_PAIR* stage, const Z_RES_CANDIDATES* candidates);
    void (*stageFailed)(void* context, const Z_RES_FILTER_PAIR* stage, int code);
};

struct ZI_FINDER;

struct ZI_FINDER_METHOD {
    Z_METHOD_HEADER header;
    void (*free)(ZI_FINDER* finder);
    int (*copy)(const ZI_FINDER* finder, Z_MEM* mem, ZI_FINDER** out);
    // Adds a stage at the front insertion point (front non-zero) or at the end.
    int (*add)(ZI_FINDER* finder, const Z_RES_FILTER_PAIR* pair, std::int32_t front);
    // Narrows *candidates (on input: a buffer whose count is its capacity). A buffer the
    // finder had to allocate replaces *candidates on success and is the caller's to free.
    int (*find)(ZI_FINDER* finder, ZI_LIST_SET* lists, Z_MEM* mem, const Z_RES_CRITERIA* criteria,
                Z_RES_CANDIDATES** candidates);
    // Installs (or with null operations removes) the observer.
    int (*observe)(ZI_FINDER* finder, const Z_RES_OBSERVER_METHOD* observer, void* context);
};

struct ZI_FINDER {
    const ZI_FINDER_METHOD* method;
    Z_MEM* mem;
    std::int32_t front;  // where front stages go in: 3, after the standard stages
    std::int32_t count;
    std::int32_t capacity;
    Z_RES_FILTER_PAIR* stages;
    const Z_RES_OBSERVER_METHOD* observer;
    void* observerContext;
};

// A finder with the three standard stages: state, subid, data.
[[nodiscard]] int zi_finder_new(Z_MEM* mem, ZI_FINDER** out);
