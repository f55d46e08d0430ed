/*
 * Dispatches calls on untyped objects through the numbered slots of their method tables. The usual
 * path is to check the object and its table, fetch the slot as a function pointer, then call it or
 * report it empty. Nothing here checks an object's family, and one slot number has different
 * meanings across families, so the caller must pick the dispatcher that fits the object.
 */
#include "base/object_model.h"

#include "base/status.h"

namespace {

// Needs hasTable(object) to hold, since the table is read without a check. Fn must be the slot's
// real type, because calling through another type is undefined.
template <typename Fn>
Fn slotOf(const void* object, int n) {
    return reinterpret_cast<Fn>(zi_method_slot(zi_obj_method(object), n));
}

bool hasTable(const void* object) { return object != nullptr && zi_obj_method(object) != nullptr; }

// Missing parts sort first: a null object before any other, then an object without a table before
// one with. So (null, x) gives -1 and (x, null) gives 1, while two distinct objects without tables
// compare equal.
int compareThrough(const void* a, const void* b, int slot) {
    if (a == b) return 0;
    if (a == nullptr) return -1;
    if (b == nullptr) return 1;
    const void* ta = zi_obj_method(a);
    const void* tb = zi_obj_method(b);
    if (ta == nullptr && tb == nullptr) return 0;
    if (ta == nullptr) return -1;
    if (tb == nullptr) return 1;
    if (auto fn = reinterpret_cast<ZI_COMPARE_FN>(zi_method_slot(ta, slot))) return fn(a, b);
    // Only the second table has a comparer: objects of one family share tables, so
    // this does not arise in practice; using it keeps the order antisymmetric.
    if (auto fn = reinterpret_cast<ZI_COMPARE_FN>(zi_method_slot(tb, slot))) return fn(a, b);
    return 0;
}

}  // namespace

int zi_method_free(void* object) {
    if (!hasTable(object)) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_FREE_FN>(object, 2);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The slot's own result is not passed on; Z_OK says only that it was called.
    fn(object);
    return Z_OK;
}

int zi_method_compare(const void* a, const void* b) { return compareThrough(a, b, 8); }
int zi_method_compare_alt(const void* a, const void* b) { return compareThrough(a, b, 9); }

void zi_obj_release(void* object) {
    if (!hasTable(object)) return;
    if (auto fn = slotOf<ZI_FREE_FN>(object, 2)) fn(object);
}

int zi_obj_up_ref(void* object) {
    if (!hasTable(object)) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_CONTROL_FN>(object, 5);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    return fn(object, 10001, nullptr);
}

int zi_ctx_up_ref(void* object) {
    if (!hasTable(object)) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_CONTROL3_FN>(object, 3);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    // Same command as in zi_obj_up_ref, but this slot type takes a flag before the argument.
    return fn(object, 10001, 0, nullptr);
}

int zi_obj_query(void* object, std::uint32_t argument, void* out) {
    if (!hasTable(object) || out == nullptr) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_QUERY_FN>(object, 2);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    return fn(object, argument, out);
}

int zi_iterator_next(void* iterator, void** out) {
    if (!hasTable(iterator) || out == nullptr) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_NEXT_FN>(iterator, 3);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    return fn(iterator, out);
}

int zi_module_obj_new(void* module, Z_MEM* mem, std::uint32_t flags, void** out) {
    if (!hasTable(module) || out == nullptr) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_MODULE_NEW_FN>(module, 2);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    return fn(module, mem, flags, out);
}

int zi_cms_ctx_new_part(void* ctx, std::int32_t value, const Z_RES_ITEM* item, Z_MEM* mem, void** out) {
    if (!hasTable(ctx) || out == nullptr) return Z_ERR_NULL_ARG;
    // The context's control slot takes (operation, argument, data): the record is the data.
    auto fn = slotOf<ZI_CONTROL3_FN>(ctx, 5);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    // Lives in this stack frame, so its address is valid only until the slot returns.
    ZI_NEW_PART_RECORD record{1, value, item, mem, out};
    return fn(ctx, 10004, 0, &record);
}

int zi_cms_part_set_info(void* part, std::int32_t id, std::int32_t flags, void* value) {
    if (!hasTable(part)) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_SET_INFO3_FN>(part, 4);
    if (fn == nullptr) return Z_ERR_NOT_SUPPORTED;
    return fn(part, id, flags, value);
}

int zi_cb_obj_release(void* object) {
    if (!hasTable(object)) return Z_ERR_NULL_ARG;
    // Callback tables release through slot 1; zi_obj_release would instead call their slot 2, the
    // reference operation, with too few arguments.
    auto fn = slotOf<ZI_FREE_FN>(object, 1);
    if (fn == nullptr) return Z_ERR_NULL_ARG;
    return fn(object);
}

int zi_cb_obj_reference(void* object) {
    if (!hasTable(object)) return Z_ERR_NULL_ARG;
    auto fn = slotOf<ZI_CB_REFERENCE_FN>(object, 2);
    if (fn == nullptr) return Z_ERR_NULL_ARG;
    // Command 1 adds the reference here, not 10001.
    return fn(object, 1, 0, nullptr);
}
