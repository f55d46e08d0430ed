/*
 * Reads one stack element per call and advances the caller's cursor only on success, so a failed
 * call can be repeated.
 */
#include "asn1/array_iter.h"

#include "asn1/stack.h"
#include "base/status.h"

int zi_array_iter_next(const Z_STACK* list, std::int32_t* cursor, void** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    if (list == nullptr) return Z_ERR_NULL_ARG;
    if (cursor == nullptr || *cursor < 0 || *cursor >= list->count) return Z_ERR_BAD_RANGE;
    *out = list->data[*cursor];
    ++*cursor;
    return 0;
}
