#pragma once

// The toolkit's object model: every object is a record whose first word points at a
// static, read-only method table. Word 0 of a table is the header {version 1; kind};
// words 1..n are operation slots, any of which may be empty. The generic dispatchers
// below reach slots by number, so they work for any family whose table follows that
// layout; each family's own header gives the slots their real types.

#include "base/mem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct Z_RES_ITEM;

struct Z_METHOD_HEADER {
    std::int32_t version;  // always 1
    std::int32_t kind;     // 0, or the crypto-object kind for crypto-object tables
};
static_assert(sizeof(Z_METHOD_HEADER) == sizeof(void*), "the header is one machine word");

inline constexpr Z_METHOD_HEADER ZI_METHOD_HEADER_V1 = {1, 0};

// Generic form of a slot; callers convert it back to the slot's real type before calling.
using ZI_SLOT = void (*)();

// Any record that begins with its method table.
struct ZI_OBJECT {
    const void* method;
};

// Slot n (n >= 1) of a table, or null. Read through memcpy so a typed table can be
// viewed as the array of words it is without type punning.
inline ZI_SLOT zi_method_slot(const void* table, int n) {
    ZI_SLOT slot = nullptr;
    std::memcpy(&slot, static_cast<const char*>(table) + static_cast<std::size_t>(n) * sizeof(void*),
                sizeof slot);
    return slot;
}

inline const void* zi_obj_method(const void* object) {
    return static_cast<const ZI_OBJECT*>(object)->method;
}

// Checks at compile time that a typed table puts a slot at the word the model fixes.
#define ZI_SLOT_AT(Table, member, n) \
    static_assert(offsetof(Table, member) == (n) * sizeof(void*), #Table "." #member " is not slot " #n)

// Slot signatures the generic dispatchers call. Families whose objects are reached
// through these dispatchers declare those slots with exactly these types, and their
// tables are at least as long as the slots a dispatcher reads.
using ZI_FREE_FN = int (*)(void* object);
using ZI_CONTROL3_FN = int (*)(void* object, std::int32_t command, std::int32_t flag, void* argument);
using ZI_CONTROL_FN = int (*)(void* object, std::int32_t command, void* argument);
using ZI_SET_INFO3_FN = int (*)(void* object, std::int32_t id, std::int32_t flags, void* value);
using ZI_QUERY_FN = int (*)(void* object, std::uint32_t argument, void* out);
using ZI_NEXT_FN = int (*)(void* object, void** out);
using ZI_MODULE_NEW_FN = int (*)(void* module, Z_MEM* mem, std::uint32_t flags, void** out);
using ZI_COMPARE_FN = int (*)(const void* a, const void* b);
using ZI_CB_REFERENCE_FN = int (*)(void* object, std::int32_t command, std::int32_t flag, void* argument);

// Strict free through slot 2: null object or table → Z_ERR_NULL_ARG, empty slot →
// Z_ERR_NOT_SUPPORTED.
int zi_method_free(void* object);

// Orders two objects of one family through slot 8 of the first object's table
// (zi_method_compare_alt uses slot 9); see the toolkit's sorted lists.
int zi_method_compare(const void* a, const void* b);
int zi_method_compare_alt(const void* a, const void* b);

// Releases an object through slot 2; a null object, table or slot is ignored.
void zi_obj_release(void* object);

// Adds a reference through control 10001: zi_obj_up_ref on slot 5, zi_ctx_up_ref on
// slot 3 (the families whose control sits there; an empty slot → Z_ERR_NOT_SUPPORTED).
[[nodiscard]] int zi_obj_up_ref(void* object);
[[nodiscard]] int zi_ctx_up_ref(void* object);

// Slot 2 with (argument, out): null object or out → Z_ERR_NULL_ARG, no slot 2 →
// Z_ERR_NOT_SUPPORTED. Families reached this way declare slot 2 with exactly ZI_QUERY_FN's type:
// name entries and OCSP objects read the argument as an info id; crypto objects duplicate
// themselves, argument 0 meaning into their own memory.
[[nodiscard]] int zi_obj_query(void* object, std::uint32_t argument, void* out);

// Slot 3 gives the next element or Z_ERR_NOT_FOUND when exhausted.
[[nodiscard]] int zi_iterator_next(void* iterator, void** out);

// A module object's slot 2 makes a new object with (memory, flags, out).
[[nodiscard]] int zi_module_obj_new(void* module, Z_MEM* mem, std::uint32_t flags, void** out);

// Record of control 10004 ("create a part"), shared with the CMS context.
struct ZI_NEW_PART_RECORD {
    std::int32_t version;  // 1
    std::int32_t value;
    const Z_RES_ITEM* item;
    Z_MEM* mem;
    void** out;
};
// Control 10004 of a CMS context: its slot 5 takes (operation, argument, data), the record the data.
[[nodiscard]] int zi_cms_ctx_new_part(void* ctx, std::int32_t value, const Z_RES_ITEM* item, Z_MEM* mem, void** out);

// Set info with (id, flags, value) on slot 4.
[[nodiscard]] int zi_cms_part_set_info(void* part, std::int32_t id, std::int32_t flags, void* value);

// Callback objects: release through slot 1, add a reference through slot 2 with
// (object, 1, 0, 0). A null object, table or slot → Z_ERR_NULL_ARG.
int zi_cb_obj_release(void* object);
[[nodiscard]] int zi_cb_obj_reference(void* object);
