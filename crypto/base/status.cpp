#include "base/status.h"

#include <cstddef>
#include <iterator>

namespace {

// Every status number of the lower layers with the library code it becomes. Numbers the
// kernel does not name belong to the memory layer and the provider internals.
struct StatusMapping {
    std::int32_t status;
    std::int32_t code;
};

constexpr StatusMapping kMappings[] = {
    {ZI_ST_FAILED, Z_ERR_FAILED},
    {10002, Z_ERR_EOF},
    {ZI_ST_NO_MEMORY, Z_ERR_ALLOC_FAILURE},
    {10004, Z_ERR_FAILED},
    {10005, Z_ERR_IO},
    {10006, Z_ERR_NOT_FOUND},
    {10007, Z_ERR_INTERNAL_ERROR},
    {10008, Z_ERR_NOT_IMPLEMENTED},
    {ZI_ST_BAD_DATA, Z_ERR_BAD_DATA},
    {ZI_ST_NOT_READY, Z_ERR_INIT_NOT_CALLED},
    {ZI_ST_BUFFER_TOO_SMALL, Z_ERR_BUFFER_TOO_SMALL},
    {ZI_ST_NULL_ARG, Z_ERR_NULL_ARG},
    {ZI_ST_BAD_LENGTH, Z_ERR_BAD_LENGTH},
    {ZI_ST_NO_ALLOCATOR, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_NO_METHOD, Z_ERR_NOT_AVAILABLE},
    {10016, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_BAD_PARAMETER, Z_ERR_BAD_VALUE},
    {ZI_ST_UNKNOWN_ID, Z_ERR_BAD_DATA},
    {ZI_ST_NOT_PROVIDED, Z_ERR_NOT_IMPLEMENTED},
    {10020, Z_ERR_INTERNAL_ERROR},
    {10021, Z_ERR_INTERNAL_ERROR},
    {10022, Z_ERR_FAILED},
    {10023, Z_ERR_FAILED},
    {10024, Z_ERR_FAILED},
    {10025, Z_ERR_FAILED},
    {10026, Z_ERR_FAILED},
    {10027, Z_ERR_FAILED},
    {10028, Z_ERR_FAILED},
    {10029, Z_ERR_FAILED},
    {10030, Z_ERR_FAILED},
    {10031, Z_ERR_FAILED},
    {10032, Z_ERR_BAD_DATA},
    {10033, Z_ERR_BAD_DATA},
    {ZI_ST_TAG_TOO_EARLY, Z_ERR_BAD_DATA},
    {10035, Z_ERR_FAILED},
    {10036, Z_ERR_INTERNAL_ERROR},
    {10037, Z_ERR_INTERNAL_ERROR},
    {10038, Z_ERR_NOT_SUPPORTED},
    {10039, Z_ERR_BAD_TYPE},
    {ZI_ST_WRONG_INNER_CIPHER, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_WRONG_MODE, Z_ERR_INTERNAL_ERROR},
    {ZI_ST_KEY_MISSING, Z_ERR_BAD_DATA},
};

constexpr std::int32_t kFirstStatus = 10001;
constexpr std::size_t kStatusCount = std::size(kMappings);

// The table is dense and in order, so a status finds its row by position.
constexpr bool denseAndOrdered() {
    for (std::size_t i = 0; i < kStatusCount; ++i) {
        if (kMappings[i].status != kFirstStatus + static_cast<std::int32_t>(i)) return false;
    }
    return true;
}
static_assert(denseAndOrdered(), "one row per status number, in order");

}  // namespace

std::int32_t zi_err_map_status(std::int32_t status) {
    if (status == 0) return 0;
    if (status < kFirstStatus || status >= kFirstStatus + static_cast<std::int32_t>(kStatusCount)) return Z_ERR_FAILED;
    return kMappings[status - kFirstStatus].code;
}
