#pragma once

// The filters that narrow resource lookups, and joined criteria.

#include "dispatch/res_query.h"

#include <cstdint>

struct Z_MEM;

// Criteria whose extra filter pairs are `leading` followed by a query's own: how a context
// narrows every lookup it passes on. The joined pairs sit in the record itself unless there
// are more than it holds, then in a block from mem that zi_joined_criteria_release frees.
// `criteria` points into the record, so the record stays where it was set up.
struct ZI_JOINED_CRITERIA {
    Z_RES_CRITERIA criteria;
    Z_MEM* mem;
    Z_RES_FILTER_PAIR inPlace[8];
};
[[nodiscard]] int zi_joined_criteria_init(ZI_JOINED_CRITERIA* joined, const Z_RES_FILTER_PAIR* leading, std::int32_t leadingCount,
                            const Z_RES_CRITERIA* query, Z_MEM* mem);
void zi_joined_criteria_release(ZI_JOINED_CRITERIA* joined);

// Appends a copy of `pair` to a context's own pair list, which grows one pair at a time in
// a block from mem. A null pair is Z_ERR_NULL_ARG and changes nothing.
[[nodiscard]] int zi_filter_pairs_append(Z_MEM* mem, Z_RES_FILTER_PAIR** pairs, std::int32_t* count, const Z_RES_FILTER_PAIR* pair);

// The filters of the toolkit.
extern const Z_RES_FILTER Zi_RES_FILTER_state;     // drops disabled items and deprecated providers
extern const Z_RES_FILTER Zi_RES_FILTER_subid;     // selection mask
extern const Z_RES_FILTER Zi_RES_FILTER_data;      // the items' match functions
extern const Z_RES_FILTER Z_MODE_FILTER_FIPS140;
extern const Z_RES_FILTER Z_MODE_FILTER_FIPS140_SSL;
extern const Z_RES_FILTER Z_MODE_FILTER_JCMVP;
extern const Z_RES_FILTER Z_MODE_FILTER_JCMVP_SSL;
extern const Z_RES_FILTER Z_RES_FILTER_provider;   // argument: const ZI_BYTES* provider name
extern const Z_RES_FILTER zi_cr_provider_filter;   // argument: const ZI_PROVIDER_NAME*
extern const Z_RES_FILTER Zi_MODE_FILTER_HARDWARE;
extern const Z_RES_FILTER Zi_MODE_FILTER_SOFTWARE;

// The mode filter of a mode level 1-4 (FIPS 140, FIPS 140 for SSL, JCMVP, JCMVP for
// SSL); null for 0 or any other level.
const Z_RES_FILTER* zi_mode_filter_for_level(std::int32_t level);
// The level of a mode filter, 0 when it is none of the four.
[[nodiscard]] std::int32_t zi_mode_level_of(const Z_RES_FILTER* filter);
