#include "core/array_iter.h"

#include "core/status.h"

namespace {

// The leading fields of a pointer stack: its count and its pointer array.
struct StackHead {
    std::int32_t count;
    void** data;
};

}  // namespace

int zi_array_iter_next(const Z_STACK* list, std::int32_t* cursor, void** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (list == nullptr) return Z_ERR_NULL_ARG;
    const auto* head = reinterpret_cast<const StackHead*>(list);
    if (cursor == nullptr || *cursor < 0 || *cursor >= head->count) return Z_ERR_BAD_RANGE;
    *out = head->data[*cursor];
    ++*cursor;
    return 0;
}
