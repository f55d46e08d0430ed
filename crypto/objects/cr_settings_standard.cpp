// The standard settings handlers: integers, bytes, byte strings, crypto objects (held with
// a reference) and plain pointers, stored in class 129 of the object's settings and handed
// to an implementation when one is bound.

#include "objects/cr_internal.h"
#include "base/status.h"

namespace {

// Null when nothing is stored; the zi_cr_item_* readers turn that into Z_ERR_NOT_FOUND.
Z_ITEM* stored(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry) {
    return zi_cr_stored(object, ZI_CR_CLASS_SETTING, entry->id);
}

// Shared end of the apply handlers. Most pass the address of a local, so the implementation must
// take what it needs before returning.
[[nodiscard]] int handToImplementation(Z_CR* object, std::int32_t id, void* value) {
    if (object->impl == nullptr) return Z_ERR_INIT_NOT_CALLED;
    return zi_cr_impl_set_info(object, id, value);
}

}  // namespace

int zi_cr_set_int(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    return zi_cr_store_int(object, ZI_CR_CLASS_SETTING, entry->id, *static_cast<const std::int32_t*>(value));
}

int zi_cr_get_int(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    return zi_cr_item_int(stored(object, entry), static_cast<std::int32_t*>(out));
}

// A byte is kept as an integer item; its entry's handlers read and hand it on as one byte.
int zi_cr_set_byte(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    return zi_cr_store_int(object, ZI_CR_CLASS_SETTING, entry->id, *static_cast<const std::uint8_t*>(value));
}

int zi_cr_get_byte(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    // The reader writes a full 32-bit integer, while out has room for one byte, so the value goes
    // through a local.
    std::int32_t value = 0;
    int rc = zi_cr_item_int(stored(object, entry), &value);
    if (rc == 0) *static_cast<std::uint8_t*>(out) = static_cast<std::uint8_t>(value);
    return rc;
}

// The bytes are copied into the settings, so the caller may release its own afterwards. Null data
// is accepted when the length is 0.
int zi_cr_set_bytes(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    const auto* bytes = static_cast<const Z_DATA*>(value);
    return zi_cr_store_bytes(object, ZI_CR_CLASS_SETTING, entry->id, bytes->data, bytes->length);
}

// Yields a pointer to the stored bytes, not a copy; it is good only while that setting stays in
// place.
int zi_cr_get_bytes(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out) {
    return zi_cr_item_bytes(stored(object, entry), static_cast<Z_DATA*>(out));
}

int zi_cr_set_object(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value) {
    auto* held = static_cast<Z_CR*>(value);
    if (held == nullptr || held->method == nullptr) return Z_ERR_NULL_ARG;
    // The new reference is taken before the old one is dropped. Setting the same object again then
    // goes from one reference to two and back to one, rather than to none in between.
    int rc = held->method->control(held, Z_CR_CTRL_REFERENCE, 0, nullptr);
    if (rc != 0) return rc;
    if (Z_ITEM* old = stored(object, entry)) zi_cr_release_object(object, entry, old);
    rc = zi_cr_store_pointer(object, ZI_CR_CLASS_SETTING, entry->id, ZI_CR_TAG_OBJECT, held);
    // Gives back the reference taken above, since no setting holds it.
    if (rc != 0) Z_CR_free(held);
    return rc;
}

// Takes no reference and no copy, so the caller must keep the target alive while the setting
// exists. Null can be stored.
int zi_cr_set_pointer(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value) {
    return zi_cr_store_pointer(object, ZI_CR_CLASS_SETTING, entry->id, ZI_CR_TAG_POINTER, value);
}

int zi_cr_apply_int(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* item) {
    std::int32_t value = 0;
    int rc = zi_cr_item_int(item, &value);
    return rc != 0 ? rc : handToImplementation(object, entry->id, &value);
}

int zi_cr_apply_byte(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* item) {
    std::int32_t value = 0;
    int rc = zi_cr_item_int(item, &value);
    // The implementation gets the address of a single byte, as zi_cr_set_byte did. The address of
    // the integer would show the wrong byte on a big-endian machine.
    auto byte = static_cast<std::uint8_t>(value);
    return rc != 0 ? rc : handToImplementation(object, entry->id, &byte);
}

int zi_cr_apply_bytes(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* item) {
    Z_DATA value{};
    int rc = zi_cr_item_bytes(item, &value);
    return rc != 0 ? rc : handToImplementation(object, entry->id, &value);
}

int zi_cr_apply_pointer(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* item) {
    // The tag is not looked at, so this serves held objects and plain pointers alike, and an item
    // without a pointer hands on null.
    return handToImplementation(object, entry->id, zi_cr_item_pointer(item));
}

void zi_cr_release_object(Z_CR*, const ZI_CR_SETTING_ENTRY*, Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_OBJECT) return;
    auto* held = static_cast<Z_CR*>(zi_cr_item_pointer(item));
    // Cleared before the free so the item never points to an object that may be gone. A second
    // release then finds null, which Z_CR_free accepts.
    item->data = nullptr;
    Z_CR_free(held);
}
