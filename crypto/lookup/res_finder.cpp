/*
 * Builds and runs the filter pipeline of a resource lookup. A finder holds a growable array of
 * filter and argument pairs; find has the list set fetch the items of a key into a buffer, then
 * passes that buffer through the array in order and after it through the criteria's extra pairs.
 * The first error or emptied list ends the run. An installed observer is told of the steps on the
 * way. Callers reach the operations through the method table that makeFinder sets.
 */
#include "lookup/res_finder.h"

#include "base/status.h"

namespace {

constexpr std::int32_t kStandardStages = 3;
constexpr std::int32_t kFirstCapacity = 8;

// Doubles the capacity until wanted fits, starting from 8, so a ninth stage moves the array to 16
// slots. The finder is updated after the reallocation succeeds, so a failure leaves its capacity
// as it was.
[[nodiscard]] int reserve(ZI_FINDER* finder, std::int32_t wanted) {
    if (wanted <= finder->capacity) return 0;
    std::int32_t capacity = finder->capacity == 0 ? kFirstCapacity : finder->capacity;
    while (capacity < wanted) capacity *= 2;
    void* block = finder->stages;
    int rc = zi_mem_realloc(finder->mem, static_cast<std::uint32_t>(finder->capacity * sizeof(Z_RES_FILTER_PAIR)),
                            static_cast<std::uint32_t>(capacity * sizeof(Z_RES_FILTER_PAIR)), &block);
    if (rc != 0) return rc;
    finder->stages = static_cast<Z_RES_FILTER_PAIR*>(block);
    finder->capacity = capacity;
    return 0;
}

void freeFinder(ZI_FINDER* finder) {
    if (finder == nullptr) return;
    zi_mem_free(finder->mem, finder->stages);
    zi_mem_free(finder->mem, finder);
}

// A front stage goes in at finder->front, which does not advance, so a later front stage runs
// before an earlier one: with front 3, adding P and then Q gives state, subid, data, Q, P.
[[nodiscard]] int addStage(ZI_FINDER* finder, const Z_RES_FILTER_PAIR* pair, std::int32_t front) {
    if (pair == nullptr) return Z_ERR_NULL_ARG;
    int rc = reserve(finder, finder->count + 1);
    if (rc != 0) return rc;
    std::int32_t at = front != 0 ? finder->front : finder->count;
    for (std::int32_t i = finder->count; i > at; --i) finder->stages[i] = finder->stages[i - 1];
    finder->stages[at] = *pair;
    ++finder->count;
    return 0;
}

// Calls one of the observer's operations when an observer is installed and has it.
template <auto Member, typename... Args>
void report(const ZI_FINDER* finder, Args... args) {
    if (finder->observer != nullptr && finder->observer->*Member != nullptr) {
        (finder->observer->*Member)(finder->observerContext, args...);
    }
}

[[nodiscard]] int runStage(const ZI_FINDER* finder, const Z_RES_FILTER_PAIR* stage, const Z_RES_CRITERIA* criteria,
                           Z_RES_CANDIDATES* list) {
    int rc = stage->filter->function(stage->filter, criteria, stage->argument, criteria->lookupData, list);
    if (rc != 0) {
        report<&Z_RES_OBSERVER_METHOD::stageFailed>(finder, stage, rc);
        return rc;
    }
    report<&Z_RES_OBSERVER_METHOD::stageDone>(finder, stage, static_cast<const Z_RES_CANDIDATES*>(list));
    // An emptied list counts as not found, which stops the loops in find before another filter is
    // handed zero candidates.
    return list->count == 0 ? Z_ERR_NOT_FOUND : 0;
}

[[nodiscard]] int find(ZI_FINDER* finder, ZI_LIST_SET* lists, Z_MEM* mem, const Z_RES_CRITERIA* criteria,
                       Z_RES_CANDIDATES** candidates) {
    if (criteria == nullptr || candidates == nullptr || *candidates == nullptr) return Z_ERR_NULL_ARG;
    report<&Z_RES_OBSERVER_METHOD::start>(finder, criteria);

    // The caller's buffer is remembered because fetch may put a larger block in list; comparing
    // the two later tells whose block it is.
    Z_RES_CANDIDATES* given = *candidates;
    Z_RES_CANDIDATES* list = given;
    int rc = lists->method->fetch(lists, mem, criteria->type, criteria->subtype, &list);
    if (rc != 0) {
        report<&Z_RES_OBSERVER_METHOD::fetchFailed>(finder, rc);
        return rc;
    }
    report<&Z_RES_OBSERVER_METHOD::fetched>(finder, static_cast<const Z_RES_CANDIDATES*>(list));

    for (std::int32_t i = 0; rc == 0 && i < finder->count; ++i) {
        rc = runStage(finder, &finder->stages[i], criteria, list);
    }
    for (std::int32_t i = 0; rc == 0 && i < criteria->extraCount; ++i) {
        rc = runStage(finder, &criteria->extra[i], criteria, list);
    }
    // A block that came from fetch is freed here. The caller's buffer stays with count 0, so it
    // reads as empty and needs its capacity written back into count before it serves another
    // lookup.
    if (rc != 0) {
        if (list != given) zi_mem_free(mem, list);
        given->count = 0;
        return rc;
    }
    *candidates = list;
    return 0;
}

// Declared early because the method table names it, while its body calls makeFinder, which needs
// the table.
[[nodiscard]] int copyFinder(const ZI_FINDER* finder, Z_MEM* mem, ZI_FINDER** out);

[[nodiscard]] int observe(ZI_FINDER* finder, const Z_RES_OBSERVER_METHOD* observer, void* context) {
    finder->observer = observer;
    finder->observerContext = observer != nullptr ? context : nullptr;
    return 0;
}

constexpr ZI_FINDER_METHOD kFinderMethod = {ZI_METHOD_HEADER_V1, freeFinder, copyFinder, addStage, find, observe};

[[nodiscard]] int makeFinder(Z_MEM* mem, std::int32_t capacity, ZI_FINDER** out) {
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(ZI_FINDER), &block);
    if (rc != 0) return rc;
    auto* finder = static_cast<ZI_FINDER*>(block);
    finder->method = &kFinderMethod;
    finder->mem = mem;
    finder->front = kStandardStages;
    rc = reserve(finder, capacity);
    if (rc != 0) {
        freeFinder(finder);
        return rc;
    }
    *out = finder;
    return 0;
}

// The observer is not carried over. Pairs are copied by value, so both finders point at the same
// filter arguments.
[[nodiscard]] int copyFinder(const ZI_FINDER* finder, Z_MEM* mem, ZI_FINDER** out) {
    if (finder == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    ZI_FINDER* copy = nullptr;
    int rc = makeFinder(mem != nullptr ? mem : finder->mem, finder->count, &copy);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < finder->count; ++i) copy->stages[i] = finder->stages[i];
    copy->count = finder->count;
    copy->front = finder->front;
    *out = copy;
    return 0;
}

}  // namespace

int zi_finder_new(Z_MEM* mem, ZI_FINDER** out) {
    if (mem == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    ZI_FINDER* finder = nullptr;
    int rc = makeFinder(mem, kFirstCapacity, &finder);
    if (rc != 0) return rc;
    // These writes rely on makeFinder having reserved 8 slots. Their number must equal
    // kStandardStages, which is also the front insertion point.
    finder->stages[0] = {&Zi_RES_FILTER_state, nullptr};
    finder->stages[1] = {&Zi_RES_FILTER_subid, nullptr};
    finder->stages[2] = {&Zi_RES_FILTER_data, nullptr};
    finder->count = kStandardStages;
    *out = finder;
    return 0;
}
