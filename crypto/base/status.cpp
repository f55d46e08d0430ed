#include "base/status.h"

#include <cstddef>
#include <iterator>
#include <ostream>
#include <type_traits>

namespace {

// Every status number of the lower layers with the library code it becomes. Numbers the
// kernel does not name belong to the memory layer and the provider internals.
struct StatusMapping {
    ZiStatus status;
    std::int32_t code;
};

constexpr StatusMapping kMappings[] = {
    {ZI_ST_FAILED, Z_ERR_FAILED},
    {ZI_ST_END_OF_INPUT, Z_ERR_EOF},
    {ZI_ST_NO_MEMORY, Z_ERR_ALLOC_FAILURE},
    {ZI_ST_REFUSED, Z_ERR_FAILED},
    {ZI_ST_IO, Z_ERR_IO},
    {ZI_ST_NOT_FOUND, Z_ERR_NOT_FOUND},
    {ZI_ST_INTERNAL, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_NOT_IMPLEMENTED, Z_ERR_NOT_IMPLEMENTED},
    {ZI_ST_BAD_DATA, Z_ERR_BAD_DATA},
    {ZI_ST_NOT_READY, Z_ERR_INIT_NOT_CALLED},
    {ZI_ST_BUFFER_TOO_SMALL, Z_ERR_BUFFER_TOO_SMALL},
    {ZI_ST_NULL_ARG, Z_ERR_NULL_ARG},
    {ZI_ST_BAD_LENGTH, Z_ERR_BAD_LENGTH},
    {ZI_ST_NO_ALLOCATOR, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_NO_METHOD, Z_ERR_NOT_AVAILABLE},
    {ZI_ST_BAD_STATE, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_BAD_PARAMETER, Z_ERR_BAD_VALUE},
    {ZI_ST_UNKNOWN_ID, Z_ERR_BAD_DATA},
    {ZI_ST_NOT_PROVIDED, Z_ERR_NOT_IMPLEMENTED},
    {ZI_ST_BAD_FORMAT, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_NOTHING_NEW, Z_ERR_INTERNAL_ERROR},
    // ZI_ST_PROVIDER_FAILED_FIRST to ZI_ST_PROVIDER_FAILED_LAST: the provider's own failures.
    {ZI_ST_PROVIDER_FAILED_FIRST, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 1}, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 2}, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 3}, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 4}, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 5}, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 6}, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 7}, Z_ERR_FAILED},
    {ZiStatus{ZI_ST_PROVIDER_FAILED_FIRST.number() + 8}, Z_ERR_FAILED},
    {ZI_ST_PROVIDER_FAILED_LAST, Z_ERR_FAILED},
    {ZI_ST_TAG_MISMATCH, Z_ERR_BAD_DATA},
    {ZI_ST_TAG_MALFORMED, Z_ERR_BAD_DATA},
    {ZI_ST_TAG_TOO_EARLY, Z_ERR_BAD_DATA},
    {ZI_ST_PROVIDER_FAILED, Z_ERR_FAILED},
    {ZI_ST_MISSING_PART, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_INTERNAL_ERROR, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_NOT_SUPPORTED, Z_ERR_NOT_SUPPORTED},
    {ZI_ST_BAD_TYPE, Z_ERR_BAD_TYPE},
    {ZI_ST_WRONG_INNER_CIPHER, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_WRONG_MODE, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_KEY_MISSING, Z_ERR_BAD_DATA},
};

constexpr std::int32_t kFirstStatus = ZI_ST_FAILED.number();
constexpr std::size_t kStatusCount = std::size(kMappings);

// The table is dense and in order, so a status finds its row by position.
constexpr bool denseAndOrdered() {
    for (std::size_t i = 0; i < kStatusCount; ++i) {
        if (kMappings[i].status.number() != kFirstStatus + static_cast<std::int32_t>(i)) return false;
    }
    return true;
}
static_assert(denseAndOrdered(), "one row per status number, in order");

static_assert(kMappings[kStatusCount - 1].status == ZI_ST_KEY_MISSING, "the last status has its row");

// The types keep the two families apart: a status reaches a library return only through
// zi_err_map_status, and a library code is never taken for a status.
static_assert(!std::is_convertible_v<ZiStatus, std::int32_t>);
static_assert(!std::is_convertible_v<std::int32_t, ZiStatus>);
static_assert(!std::is_convertible_v<ZiStatus, int>);
static_assert(!std::is_convertible_v<int, ZiStatus>);

}  // namespace

std::int32_t zi_err_map_status(ZiStatus status) {
    const std::int32_t number = status.number();
    if (number == 0) return Z_OK;
    if (number < kFirstStatus || number >= kFirstStatus + static_cast<std::int32_t>(kStatusCount)) return Z_ERR_FAILED;
    return kMappings[number - kFirstStatus].code;
}

void PrintTo(ZiStatus status, std::ostream* out) { *out << "status " << status.number(); }
