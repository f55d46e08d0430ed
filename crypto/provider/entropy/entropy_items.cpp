/*
 * Publishes the ten entropy-source methods as provider resource items. Each item's data points at
 * a small static record holding a method getter, and a request for data hands that getter out
 * instead of the method itself. The list of pointers has the same order as the item array, and
 * both have static storage, so callers own nothing.
 */
#include "provider/entropy/entropy_items.h"

#include "dispatch/providers.h"
#include "base/status.h"
#include "provider/entropy/entropy_sources.h"

namespace {

struct SourceData {
    ZI_ENTROPY_METHOD_FN method;
};

[[nodiscard]] int getSource(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (request != ZI_RES_REQ_DATA) return Z_ERR_NOT_SUPPORTED;
    // out is written as a ZI_ENTROPY_METHOD_FN, so it must point at one.
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<ZI_ENTROPY_METHOD_FN*>(out) = static_cast<const SourceData*>(item->data)->method;
    return 0;
}

// The source number sits from bit 16 up and the class below it: source 2 in the slow class gives
// (2 << 16) | 2 = 0x20002.
constexpr Z_RES_ITEM sourceItem(std::uint64_t number, std::uint64_t cls, const SourceData* data) {
    return {ZI_RES_ENTROPY_SOURCE, ZI_RES_ENTROPY_SOURCE_SUBTYPE, (number << 16) | cls, &ZI_PROVIDER_SOFTWARE, getSource,
            nullptr, data};
}

const SourceData kFile = {zi_entropy_file_method};
const SourceData kUi = {zi_entropy_ui_method};
const SourceData kMemory = {zi_entropy_memory_method};
const SourceData kCpu = {zi_entropy_cpu_method};
const SourceData kProcessStats = {zi_entropy_process_stats_method};
const SourceData kProcessTimes = {zi_entropy_process_times_method};
const SourceData kUrandom = {zi_entropy_urandom_method};
const SourceData kRegistry = {zi_entropy_registry_method};
const SourceData kTime = {zi_entropy_time_method};
const SourceData kCycle = {zi_entropy_cycle_counter_method};

}  // namespace

extern const Z_RES_ITEM zi_prov_entropy_item_list[ZI_ENTROPY_SOURCE_COUNT] = {
    sourceItem(1, ZI_ENTROPY_CLASS_FAST, &kFile),         sourceItem(2, ZI_ENTROPY_CLASS_SLOW, &kUi),
    sourceItem(3, ZI_ENTROPY_CLASS_SLOW, &kMemory),       sourceItem(4, ZI_ENTROPY_CLASS_SLOW, &kCpu),
    sourceItem(5, ZI_ENTROPY_CLASS_SLOW, &kProcessStats), sourceItem(6, ZI_ENTROPY_CLASS_SLOW, &kProcessTimes),
    sourceItem(7, ZI_ENTROPY_CLASS_FAST, &kUrandom),      sourceItem(8, ZI_ENTROPY_CLASS_SLOW, &kRegistry),
    sourceItem(9, ZI_ENTROPY_CLASS_FAST, &kTime),         sourceItem(10, ZI_ENTROPY_CLASS_FAST, &kCycle),
};

namespace {

// Must grow with the item array: with fewer initializers than ZI_ENTROPY_SOURCE_COUNT the code
// still compiles and leaves null pointers at the end.
const Z_RES_ITEM* const kList[ZI_ENTROPY_SOURCE_COUNT] = {
    &zi_prov_entropy_item_list[0], &zi_prov_entropy_item_list[1], &zi_prov_entropy_item_list[2],
    &zi_prov_entropy_item_list[3], &zi_prov_entropy_item_list[4], &zi_prov_entropy_item_list[5],
    &zi_prov_entropy_item_list[6], &zi_prov_entropy_item_list[7], &zi_prov_entropy_item_list[8],
    &zi_prov_entropy_item_list[9],
};

}  // namespace

const Z_RES_ITEM* const* zi_prov_entropy_items() { return kList; }
