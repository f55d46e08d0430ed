#pragma once

// What a resource lookup is asked and answers: criteria, candidate lists and the filter
// record that narrows them. Contexts and objects keep filter pairs in their records.

#include "base/mem.h"
#include "dispatch/res_item.h"

#include <cstddef>
#include <cstdint>

struct Z_RES_FILTER;

struct Z_RES_FILTER_PAIR {
    const Z_RES_FILTER* filter;
    const void* argument;
};

struct Z_RES_CRITERIA {
    std::int32_t type;
    std::int32_t subtype;
    std::uint32_t mask;          // selection bits
    const void* lookupData;      // given to match functions and filters
    std::int32_t extraCount;
    const Z_RES_FILTER_PAIR* extra;
};

// A counted list of item pointers. On input to a lookup, count holds the capacity.
struct Z_RES_CANDIDATES {
    std::int32_t count;
    const Z_RES_ITEM* items[];
};

// A candidate buffer with room for N items, usable wherever a Z_RES_CANDIDATES is.
template <int N>
struct ZI_CANDIDATE_BUFFER {
    std::int32_t count = N;
    const Z_RES_ITEM* items[N] = {};
    Z_RES_CANDIDATES* list() { return reinterpret_cast<Z_RES_CANDIDATES*>(this); }
};
static_assert(offsetof(ZI_CANDIDATE_BUFFER<1>, items) == offsetof(Z_RES_CANDIDATES, items),
              "a candidate buffer is laid out as a candidate list");

// The candidates of one search, owned by scope. A search fills the buffer of N; one that finds
// more answers a list of its own, allocated from mem, which goes with the holder on every way out.
template <int N>
class ZiCandidates {
public:
    explicit ZiCandidates(Z_MEM* mem) : mem_(mem) {}
    ~ZiCandidates() {
        if (list_ != buffer_.list()) zi_mem_free(mem_, list_);
    }
    ZiCandidates(const ZiCandidates&) = delete;
    ZiCandidates& operator=(const ZiCandidates&) = delete;

    // Where a search writes the list it answers.
    Z_RES_CANDIDATES** slot() { return &list_; }
    Z_RES_CANDIDATES* operator->() const { return list_; }

private:
    Z_MEM* mem_;
    ZI_CANDIDATE_BUFFER<N> buffer_;
    Z_RES_CANDIDATES* list_ = buffer_.list();
};

using ZI_RES_FILTER_FN = int (*)(const Z_RES_FILTER* filter, const Z_RES_CRITERIA* criteria, const void* argument,
                                 const void* lookupData, Z_RES_CANDIDATES* candidates);

struct Z_RES_FILTER {
    std::int32_t version;  // 1
    const char* name;
    ZI_RES_FILTER_FN function;
    const std::uint32_t* mode;  // mode filters only: the mode mark they require
};

// A provider name held by a crypto object's settings.
struct ZI_PROVIDER_NAME {
    std::uint32_t length;
    const char* name;
};
