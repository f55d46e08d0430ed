/*
 * Makes the handler list on first use and registers it with its clean-up under a fixed index. The
 * registry's answer decides which list stands, so threads that race here end up with the same one.
 */
#include "bio_handlers.h"

#include "asn1/stack.h"
#include "base/global.h"
#include "base/mem.h"

namespace {

constexpr int kHandlerListIndex = 8;

// Registry clean-up: the handler records came from the list's memory object.
void freeHandlerList(void* object) {
    auto* list = static_cast<Z_STACK*>(object);
    // Taken out of the list first, since the records go back to this object before the list itself
    // is freed.
    Z_MEM* mem = list->mem;
    for (std::int32_t i = 0; i < list->count; ++i) zi_mem_free(mem, list->data[i]);
    zi_stack_free(list);
}

}  // namespace

Z_STACK* zi_bio_method_list_get() {
    if (auto* list = static_cast<Z_STACK*>(zi_global_get(kHandlerListIndex))) return list;
    Z_MEM* mem = nullptr;
    if (zi_mem_get_default(&mem) != 0 || mem == nullptr) return nullptr;
    Z_STACK* fresh = zi_stack_new(mem, nullptr);
    if (fresh == nullptr) return nullptr;
    auto* standing = static_cast<Z_STACK*>(zi_global_put(kHandlerListIndex, fresh, freeHandlerList));
    if (standing != fresh) zi_stack_free(fresh);  // another thread registered one first
    return standing;
}
