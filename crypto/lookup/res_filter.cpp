/*
 * Narrows lists of candidate items and combines filters into search criteria. Each filter function
 * edits the candidate list in place and keeps the order of what remains, so filters can run one
 * after another on the same list. The filter objects pair such a function with a name and, for the
 * modes, a mark to test. The remaining functions translate between mode levels and filters, and
 * join or extend arrays of filter pairs.
 */
#include "lookup/res_filter.h"

#include "base/mem.h"
#include "base/status.h"

#include <cstring>

namespace {

// One bit per mode, so an item can carry several marks. The bits do not follow the level numbers:
// level 2 uses bit value 4 and level 3 uses 2.
constexpr std::uint32_t kModeFips140 = 1;
constexpr std::uint32_t kModeJcmvp = 2;
constexpr std::uint32_t kModeFips140Ssl = 4;
constexpr std::uint32_t kModeJcmvpSsl = 8;

// An item's flags hold two fields: the low 32 bits are compared with the lookup mask, and bits 32
// to 35 are the mode marks. Flags of 0x500000010 give selection bits 0x10 and marks 5, which is
// FIPS 140 plus FIPS 140 for SSL.
std::uint32_t selectionBits(const Z_RES_ITEM* item) { return static_cast<std::uint32_t>(item->flags); }
std::uint32_t modeMarks(const Z_RES_ITEM* item) { return static_cast<std::uint32_t>(item->flags >> 32) & 0xF; }

// Keeps the candidates the predicate accepts, in their order.
template <typename Keep>
void narrow(Z_RES_CANDIDATES* candidates, Keep keep) {
    // The write position never passes the read position, so no unread item is overwritten. From A,
    // B, C with B rejected, the list becomes A, C with a count of 2.
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < candidates->count; ++i) {
        if (keep(candidates->items[i])) candidates->items[kept++] = candidates->items[i];
    }
    candidates->count = kept;
}

// Lengths are compared first, so memcmp reads no further than either name. A length of 0 matches a
// provider with an empty name and leaves the name pointer unread; an item without a provider
// matches nothing.
bool providerNamed(const Z_RES_ITEM* item, std::uint32_t length, const void* name) {
    const Z_PROVIDER* provider = item->provider;
    return provider != nullptr && provider->nameLength == length &&
           (length == 0 || std::memcmp(provider->name, name, length) == 0);
}

[[nodiscard]] int stateFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void*, const void*,
                              Z_RES_CANDIDATES* list) {
    narrow(list, [](const Z_RES_ITEM* item) {
        // A deprecated provider takes all its items out, whatever their own flags say. Items
        // without a provider are judged by their flags alone.
        bool deprecated = item->provider != nullptr && item->provider->deprecated != 0;
        return !(item->flags & ZI_RES_DISABLED) && !deprecated;
    });
    return 0;
}

[[nodiscard]] int subidFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA* criteria, const void*, const void*,
                              Z_RES_CANDIDATES* list) {
    std::uint32_t mask = criteria->mask;
    if (mask == 0 || list->count == 0) return 0;
    // The first item decides the rule for the whole list, which is why an empty list returns
    // earlier. With mask 5, the exact rule accepts only selection bits 5, while the other rule
    // also accepts 7 but not 4.
    if (list->items[0]->flags & ZI_RES_EXACT) {
        narrow(list, [mask](const Z_RES_ITEM* item) { return selectionBits(item) == mask; });
    } else {
        narrow(list, [mask](const Z_RES_ITEM* item) { return (selectionBits(item) & mask) == mask; });
    }
    return 0;
}

[[nodiscard]] int dataFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void*, const void* lookupData,
                             Z_RES_CANDIDATES* list) {
    narrow(list, [lookupData](const Z_RES_ITEM* item) {
        // A match function returns 0 for a match; an item that has none accepts whatever lookup
        // data is given.
        return item->match == nullptr || item->match(item, lookupData) == 0;
    });
    return 0;
}

// Mode marks matter only for the software provider's algorithm items (types 601-603).
[[nodiscard]] int modeFilter(const Z_RES_FILTER* filter, const Z_RES_CRITERIA*, const void*, const void*,
                             Z_RES_CANDIDATES* list) {
    if (list->count == 0) return 0;
    // The first item's type stands for the whole list, so the empty case has to be handled before
    // this read.
    std::int32_t type = list->items[0]->type;
    if (type < 601 || type > 603) return 0;
    // The four mode filters share this function and differ in the word read here; filters using
    // other functions leave that pointer null.
    std::uint32_t mode = *filter->mode;
    narrow(list, [mode](const Z_RES_ITEM* item) { return (modeMarks(item) & mode) == mode; });
    return 0;
}

[[nodiscard]] int providerFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void* argument, const void*,
                                 Z_RES_CANDIDATES* list) {
    const auto* name = static_cast<const ZI_BYTES*>(argument);
    // No name means no restriction, which differs from a name of length 0: that one keeps only
    // items whose provider has an empty name.
    if (name == nullptr) return 0;
    narrow(list, [name](const Z_RES_ITEM* item) { return providerNamed(item, name->length, name->bytes); });
    return 0;
}

[[nodiscard]] int crProviderFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void* argument, const void*,
                                   Z_RES_CANDIDATES* list) {
    // The same test as providerFilter on a different argument struct. The cast is unchecked, so a
    // pair must carry the argument type its filter expects.
    const auto* name = static_cast<const ZI_PROVIDER_NAME*>(argument);
    if (name == nullptr) return 0;
    narrow(list, [name](const Z_RES_ITEM* item) { return providerNamed(item, name->length, name->name); });
    return 0;
}

[[nodiscard]] int hardwareFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void*, const void*,
                                 Z_RES_CANDIDATES* list) {
    // The exact opposite of softwareFilter: an item passes one of the two, so using both empties
    // the list.
    narrow(list, [](const Z_RES_ITEM* item) { return (item->flags & ZI_RES_HARDWARE) != 0; });
    return 0;
}

[[nodiscard]] int softwareFilter(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void*, const void*,
                                 Z_RES_CANDIDATES* list) {
    narrow(list, [](const Z_RES_ITEM* item) { return (item->flags & ZI_RES_HARDWARE) == 0; });
    return 0;
}

}  // namespace

const Z_RES_FILTER Zi_RES_FILTER_state = {1, "Zi_RES_FILTER_state", stateFilter, nullptr};
const Z_RES_FILTER Zi_RES_FILTER_subid = {1, "Zi_RES_FILTER_subid", subidFilter, nullptr};
const Z_RES_FILTER Zi_RES_FILTER_data = {1, "Zi_RES_FILTER_data", dataFilter, nullptr};
// zi_mode_level_of recognises these four by address, so a copy of one would still filter but would
// report level 0.
const Z_RES_FILTER Z_MODE_FILTER_FIPS140 = {1, "Z_MODE_FILTER_FIPS140", modeFilter, &kModeFips140};
const Z_RES_FILTER Z_MODE_FILTER_FIPS140_SSL = {1, "Z_MODE_FILTER_FIPS140_SSL", modeFilter, &kModeFips140Ssl};
const Z_RES_FILTER Z_MODE_FILTER_JCMVP = {1, "Z_MODE_FILTER_JCMVP", modeFilter, &kModeJcmvp};
const Z_RES_FILTER Z_MODE_FILTER_JCMVP_SSL = {1, "Z_MODE_FILTER_JCMVP_SSL", modeFilter, &kModeJcmvpSsl};
const Z_RES_FILTER Z_RES_FILTER_provider = {1, "Z_RES_FILTER_provider", providerFilter, nullptr};
const Z_RES_FILTER zi_cr_provider_filter = {1, "zi_cr_provider_filter", crProviderFilter, nullptr};
const Z_RES_FILTER Zi_MODE_FILTER_HARDWARE = {1, "Zi_MODE_FILTER_HARDWARE", hardwareFilter, nullptr};
const Z_RES_FILTER Zi_MODE_FILTER_SOFTWARE = {1, "Zi_MODE_FILTER_SOFTWARE", softwareFilter, nullptr};

// Level 0 and values outside 1 to 4 give null, meaning no mode filter.
const Z_RES_FILTER* zi_mode_filter_for_level(std::int32_t level) {
    switch (level) {
    case 1: return &Z_MODE_FILTER_FIPS140;
    case 2: return &Z_MODE_FILTER_FIPS140_SSL;
    case 3: return &Z_MODE_FILTER_JCMVP;
    case 4: return &Z_MODE_FILTER_JCMVP_SSL;
    default: return nullptr;
    }
}

// Searches the levels through zi_mode_filter_for_level, so the mapping is kept in one place. Null
// matches none of the four and gives 0, as does a filter of another kind.
std::int32_t zi_mode_level_of(const Z_RES_FILTER* filter) {
    for (std::int32_t level = 1; level <= 4; ++level) {
        if (zi_mode_filter_for_level(level) == filter) return level;
    }
    return 0;
}

// Builds a copy of the query whose extra pairs are the leading ones followed by the query's own:
// one leading and two own pairs give a count of 3. The copy is shallow, so lookup data and filter
// arguments must stay valid while it is used. When the pairs fit in place, the criteria point into
// the joined object itself, so it must not be copied or moved.
int zi_joined_criteria_init(ZI_JOINED_CRITERIA* joined, const Z_RES_FILTER_PAIR* leading, std::int32_t leadingCount,
                            const Z_RES_CRITERIA* query, Z_MEM* mem) {
    constexpr auto kInPlace = static_cast<std::int32_t>(sizeof joined->inPlace / sizeof joined->inPlace[0]);
    Z_RES_FILTER_PAIR* pairs = joined->inPlace;
    std::int32_t count = leadingCount + query->extraCount;
    if (count > kInPlace) {
        void* block = nullptr;
        int rc = zi_mem_alloc(mem, static_cast<std::uint32_t>(count * sizeof(Z_RES_FILTER_PAIR)), &block);
        // Nothing has been stored yet at this point, so after a failure the caller must not call
        // the release function.
        if (rc != 0) return rc;
        pairs = static_cast<Z_RES_FILTER_PAIR*>(block);
    }
    for (std::int32_t i = 0; i < leadingCount; ++i) pairs[i] = leading[i];
    for (std::int32_t i = 0; i < query->extraCount; ++i) pairs[leadingCount + i] = query->extra[i];
    joined->criteria = *query;
    joined->criteria.extraCount = count;
    joined->criteria.extra = pairs;
    joined->mem = mem;
    return 0;
}

void zi_joined_criteria_release(ZI_JOINED_CRITERIA* joined) {
    // The address tells the two cases apart: pairs held inside the object need no freeing, others
    // came from the stored memory object.
    if (joined->criteria.extra != joined->inPlace) {
        zi_mem_free(joined->mem, const_cast<Z_RES_FILTER_PAIR*>(joined->criteria.extra));
    }
}

// Grows the array by one pair per call, from a null pointer and a count of 0 at the start. The
// caller's pointer and count change only after the allocation has succeeded. The pair is copied,
// but the filter and argument it points to are not.
int zi_filter_pairs_append(Z_MEM* mem, Z_RES_FILTER_PAIR** pairs, std::int32_t* count, const Z_RES_FILTER_PAIR* pair) {
    if (pair == nullptr) return Z_ERR_NULL_ARG;
    void* block = *pairs;
    auto have = static_cast<std::uint32_t>(*count);
    int rc = zi_mem_realloc(mem, have * sizeof(Z_RES_FILTER_PAIR), (have + 1) * sizeof(Z_RES_FILTER_PAIR), &block);
    if (rc != 0) return rc;
    *pairs = static_cast<Z_RES_FILTER_PAIR*>(block);
    (*pairs)[(*count)++] = *pair;
    return 0;
}
