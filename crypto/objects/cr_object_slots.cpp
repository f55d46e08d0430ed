// The kind-independent slots of crypto objects: new, duplicate, free, set info, get info,
// control and error note.

#include "lookup/res_filter.h"
#include "objects/cr_internal.h"
#include "base/status.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace {

// zi_cr_obj_set_info and zi_cr_obj_get_info test for these ids first, so they are kept in the
// object's own tree and reach neither the kind's settings table nor a bound implementation.
bool isByteStringInfo(std::int32_t id) {
    switch (id) {
    case 18183: case 18186: case 18187: case 18434: case 30204: case 30205:
        return true;
    default:
        return false;
    }
}

// The range includes both ends. 18186 and 18187, just below it, are byte strings, so the range
// cannot be widened downwards.
bool isIntegerInfo(std::int32_t id) { return (id >= 18188 && id <= 18193) || id == 18432 || id == 18433 || id == 18436; }

void addReference(Z_CR* object) {
    // Only an object with a lock set counts under ZI_LOCK_CR_REFS. The plain increment has no
    // protection, so references to such an object must not be taken and dropped by several threads
    // at once. zi_cr_obj_free makes the same choice for the decrement.
    if (object->sync != nullptr) zi_lockset_add(object->sync, ZI_LOCK_CR_REFS, &object->references, 1);
    else ++object->references;
}

[[nodiscard]] int putInt(Z_CR* object, std::int32_t cls, std::int32_t id, const void* value) {
    // Null is an error for integers, unlike for byte strings, where zi_cr_obj_set_info takes null
    // as a request to remove the value.
    if (value == nullptr) return Z_ERR_NULL_ARG;
    return zi_cr_store_int(object, cls, id, *static_cast<const std::int32_t*>(value));
}

[[nodiscard]] int getInt(Z_CR* object, std::int32_t cls, std::int32_t id, void* out) {
    // Nothing may be stored under this id; the lookup result is passed on unchecked and the absent
    // case is left to zi_cr_item_int.
    return zi_cr_item_int(zi_cr_stored(object, cls, id), static_cast<std::int32_t*>(out));
}

[[nodiscard]] int getBytes(Z_CR* object, std::int32_t cls, std::int32_t id, void* out) {
    return zi_cr_item_bytes(zi_cr_stored(object, cls, id), static_cast<Z_DATA*>(out));
}

// Points the object's provider filter pair at `argument`, registering the pair when the
// object has none yet.
[[nodiscard]] int pointProviderFilter(Z_CR* object, const void* argument) {
    // The pair is recognised by the address of its filter. Changing the argument in place means
    // that setting the name twice still leaves one provider pair rather than two that contradict
    // each other.
    for (std::int32_t i = 0; i < object->pairCount; ++i) {
        if (object->pairs[i].filter == &zi_cr_provider_filter) {
            object->pairs[i].argument = argument;
            return 0;
        }
    }
    return zi_cr_add_pair(object, &zi_cr_provider_filter, argument);
}

// The provider filter reads a {length; name} record. The tree keeps one (in the object's
// own class) beside the stored name, and the pair points at it; the record is filled in
// place, so the pair never points at a freed one. A null value (or a null name) removes the
// name; the pair then carries no argument and filters nothing.
[[nodiscard]] int setProviderName(Z_CR* object, const Z_DATA* name) {
    if (name == nullptr || name->data == nullptr) {
        // The pair lets go of the record before the record is removed, so it never refers to
        // removed memory. This call can fail only while adding a first pair, when no pair refers
        // to the record, so the removals go ahead whatever it returns.
        int rc = pointProviderFilter(object, nullptr);
        zi_cr_store_remove(object, ZI_CR_CLASS_SETTING, Z_CR_INFO_PROVIDER_NAME);
        zi_cr_store_remove(object, ZI_CR_CLASS_OWN, Z_CR_INFO_PROVIDER_NAME);
        return rc;
    }
    // The record is made, still empty, before the name is stored. If there is no memory for it,
    // the function returns with any earlier name untouched.
    Z_ITEM* view = zi_cr_stored(object, ZI_CR_CLASS_OWN, Z_CR_INFO_PROVIDER_NAME);
    if (view == nullptr) {
        const ZI_PROVIDER_NAME none{0, nullptr};
        int rc = zi_cr_store_bytes(object, ZI_CR_CLASS_OWN, Z_CR_INFO_PROVIDER_NAME, &none, sizeof none);
        if (rc != 0) return rc;
        view = zi_cr_stored(object, ZI_CR_CLASS_OWN, Z_CR_INFO_PROVIDER_NAME);
    }
    int rc = zi_cr_store_bytes(object, ZI_CR_CLASS_SETTING, Z_CR_INFO_PROVIDER_NAME, name->data, name->length);
    if (rc != 0) return rc;
    // The name is read back because the record has to refer to the tree's bytes; the caller's
    // buffer may be gone by the time a lookup runs the filter. A three-byte name gives a record of
    // length 3 and the address of the stored copy.
    Z_DATA stored{};
    rc = getBytes(object, ZI_CR_CLASS_SETTING, Z_CR_INFO_PROVIDER_NAME, &stored);
    if (rc != 0) return rc;
    const ZI_PROVIDER_NAME record{stored.length, reinterpret_cast<const char*>(stored.data)};
    std::memcpy(view->data, &record, sizeof record);
    return pointProviderFilter(object, view->data);
}

[[nodiscard]] int storeIv(Z_CR* object, Z_DATA* record) {
    // The record works both ways: it supplies the bytes to store and on success comes back
    // pointing at the stored copy.
    if (record == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_cr_store_bytes(object, ZI_CR_CLASS_IV, Z_CR_INFO_IV, record->data, record->length);
    if (rc != 0) return rc;
    Z_DATA stored{};
    if (getBytes(object, ZI_CR_CLASS_IV, Z_CR_INFO_IV, &stored) != 0) return Z_ERR_FAILED;
    // The caller's own buffer address is overwritten here, so a caller that has to free that
    // buffer must keep the address elsewhere. The length is left as it was.
    record->data = stored.data;
    return 0;
}

[[nodiscard]] int copyFirstError(Z_CR* object, Z_CR* other) {
    if (other == nullptr) return Z_ERR_NULL_ARG;
    Zi_ERR_LIST* list = nullptr;
    // Nothing to copy counts as success: a failed query, a missing list or an empty list leaves
    // this object's errors as they are.
    if (Z_CR_get_info(other, Z_CR_INFO_ERRORS, &list) != 0 || list == nullptr || list->count == 0) return 0;
    // One word packs the library in the top 8 bits, the function in the next 12 and the reason in
    // the low 12. 0x0201A064 gives library 2, function 26 and reason 100. Note that the call below
    // takes the reason before the function.
    std::uint32_t code = list->entries[0]->code;
    return zi_cr_obj_error_note(object, static_cast<std::int32_t>(code >> 24), static_cast<std::int32_t>(code & 0xFFF),
                                static_cast<std::int32_t>((code >> 12) & 0xFFF));
}

// Every stored setting's release handler, then the tree itself.
void releaseSettings(Z_CR* object) {
    // The tree is null when zi_cr_obj_new could not create it and frees the half-built object.
    if (object->settings == nullptr) return;
    std::int32_t position = 0;
    while (Z_ITEM* item = zi_cr_stored_next(object, ZI_CR_CLASS_SETTING, &position)) {
        // Stored ids that are not in the kind's table, such as the common byte strings, have no
        // entry and need nothing beyond the freeing of the tree. The handlers must run first
        // because they receive the stored item.
        const ZI_CR_SETTING_ENTRY* entry = zi_cr_find_setting(object, item->id);
        if (entry != nullptr && entry->release != nullptr) entry->release(object, entry, item);
    }
    zi_node_tree_free(object->settings);
    object->settings = nullptr;
}

}  // namespace

void zi_cr_note(Z_CR* object, std::int32_t reason, std::int32_t function) {
    // A null object or a missing slot is passed over silently, so callers can note an error
    // without checking first. The library number given is 0.
    if (object != nullptr && object->method != nullptr && object->method->errorNote != nullptr) {
        object->method->errorNote(object, 0, reason, function);
    }
}

void zi_cr_clear_errors(Z_CR* object) {
    // The list is emptied but stays with the object for later notes; zi_cr_obj_free releases it.
    if (object->errors != nullptr) static_cast<void>(zi_err_list_clear(object->errors));  // fails only on null
}

int zi_cr_add_pair(Z_CR* object, const Z_RES_FILTER* filter, const void* argument) {
    // Growth starts one pair early, so at least one slot past the last pair stays unused. From
    // count 0 and capacity 0 the first call grows to 2 and stores one pair; the second finds 1 + 1
    // >= 2 and grows to 3.
    if (object->pairCount + 1 >= object->pairCapacity) {
        std::int32_t capacity = object->pairCount + 2;
        void* block = object->pairs;
        int rc = zi_mem_realloc_zero(object->mem, static_cast<std::uint32_t>(object->pairCapacity * sizeof(Z_RES_FILTER_PAIR)),
                                     static_cast<std::uint32_t>(capacity * sizeof(Z_RES_FILTER_PAIR)), &block);
        // The object's fields change only after the allocation has succeeded, so a failure leaves
        // count and capacity as they were.
        if (rc != 0) return rc;
        object->pairs = static_cast<Z_RES_FILTER_PAIR*>(block);
        object->pairCapacity = capacity;
    }
    // The filter and argument pointers are stored as they are, so whatever they refer to must stay
    // valid as long as the object can use the pair.
    object->pairs[object->pairCount++] = {filter, argument};
    return 0;
}

const ZI_CR_SETTING_ENTRY* zi_cr_find_setting(const Z_CR* object, std::int32_t id) {
    const ZI_CR_SETTING_TABLE* table = object->handlers;
    // The table is null when the kind item gave no settings answer; each id then counts as
    // unknown.
    if (table == nullptr) return nullptr;
    for (std::int32_t i = 0; i < table->count; ++i) {
        if (table->entries[i].id == id) return &table->entries[i];
    }
    return nullptr;
}

int zi_cr_obj_new(Z_CR_CTX* ctx, const Z_RES_ITEM* kindItem, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm,
                  std::int32_t flags, const Z_RES_ITEM* implItem, Z_CR** out) {
    (void)kind;  // the method table taken from the kind item carries it
    if (ctx == nullptr || kindItem == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // The object may end up in the context's memory object, which is why zi_cr_obj_free gives up
    // the context only after freeing the block.
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_CR), &block);
    if (rc != 0) return rc;
    // The object is built in place in the allocated block, so zi_cr_obj_free must call the
    // destructor itself before it returns the block.
    auto* object = new (block) Z_CR{};
    object->references = 1;
    object->mem = mem;
    object->kindItem = kindItem;
    // The method table comes first because the common failure path below frees through it. Until
    // it is there, the bare block is all there is to give back.
    rc = Z_RES_ITEM_get_data(kindItem, &object->method);
    if (rc != 0 || object->method == nullptr) {
        zi_mem_free(mem, object);
        return rc != 0 ? rc : Z_ERR_NOT_SUPPORTED;
    }
    object->algorithm = algorithm;
    // The two mode bits are not kept in the object; they are turned into a filter pair further
    // down, from the caller's `flags`.
    object->flags = flags & ~static_cast<std::int32_t>(ZI_CR_SOFTWARE_ONLY | ZI_CR_HARDWARE_ONLY);
    object->settings = zi_node_tree_new(mem);
    if (object->settings == nullptr) rc = Z_ERR_ALLOC_FAILURE;

    if (rc == 0) {
        // The context is stored in the object only once the reference is held, so a failure here
        // cannot lead zi_cr_obj_free to give back a reference that was never taken.
        rc = zi_cr_ctx_add_reference(ctx);
    }
    if (rc == 0) {
        object->ctx = ctx;
        // Neither answer is checked: an item that refuses these requests leaves a null table and
        // zero flags. Both have to be fetched before the steps below, which depend on them.
        kindItem->getData(kindItem, ZI_CR_REQ_SETTINGS, &object->handlers);
        kindItem->getData(kindItem, ZI_CR_REQ_MODULE_FLAGS, &object->kindFlags);
        // A context without locks or without the value leaves the object unlocked, or without it.
        if ((object->kindFlags & ZI_CR_MODULE_TAKES_LOCKS) &&
            Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_LOCKS, &object->sync) != 0) {
            object->sync = nullptr;
        }
        if (Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_VALUE2, &object->contextInfo2) != 0) object->contextInfo2 = nullptr;
        void* value6 = nullptr;
        if (Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_VALUE6, &value6) == 0) {
            // No implementation is bound yet, so the value goes to the kind's own handlers. The
            // result is dropped because a kind whose table lacks this id refuses it, and that must
            // not stop creation.
            object->method->setInfo(object, Z_CR_INFO_CONTEXT_INFO6, value6);
        }
        // If both bits are set, the software filter wins and the hardware one is not added.
        if (flags & ZI_CR_SOFTWARE_ONLY) rc = zi_cr_add_pair(object, &Zi_MODE_FILTER_SOFTWARE, nullptr);
        else if (flags & ZI_CR_HARDWARE_ONLY) rc = zi_cr_add_pair(object, &Zi_MODE_FILTER_HARDWARE, nullptr);
    }
    if (rc == 0) {
        // An object that binds at creation runs init even when implItem is null. Any other kind
        // only asks whether an implementation exists, and only when none was named; it stays
        // unbound, and here nothing but an answer of 2 lets creation succeed.
        if (object->kindFlags & ZI_CR_MODULE_BIND_AT_CREATION) {
            rc = object->method->init(object, implItem, nullptr);
        } else if (implItem == nullptr) {
            std::int32_t answer = 0;
            rc = object->method->query(ctx, algorithm, flags, &answer);
            if (rc == 0 && answer != 2) rc = Z_ERR_NOT_AVAILABLE;
        }
    }
    if (rc == 0 && Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_VALUE6, &object->contextInfo6) != 0) object->contextInfo6 = nullptr;
    if (rc != 0) {
        // With the reference count at 1, this call tears down whatever has been built so far,
        // including the context reference if it was taken.
        object->method->free(object);
        return rc;
    }
    *out = object;
    return 0;
}

int zi_cr_obj_duplicate(void* source, std::uint32_t argument, void* out) {
    auto* object = static_cast<Z_CR*>(source);
    auto** result = static_cast<Z_CR**>(out);
    if (object == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    // A 32-bit argument cannot name a memory object; 0 asks for the object's own.
    if (argument != 0) return Z_ERR_BAD_VALUE;
    zi_cr_clear_errors(object);
    // The check comes before anything is created. An unbound object passes it, and its copy then
    // consists of settings and plain fields.
    if (object->impl != nullptr && object->impl->duplicate == nullptr) {
        zi_cr_note(object, ZI_CR_REASON_NO_COPY, ZI_CR_ROUTINE_OBJECT);
        return Z_ERR_NOT_SUPPORTED;
    }
    Z_CR* copy = nullptr;
    // Passing the source's item matters in two ways: a kind that binds at creation binds the copy
    // to the same implementation, and for the others a non-null item spares the availability query
    // in zi_cr_obj_new.
    int rc = object->method->create(object->ctx, object->kindItem, object->mem, object->method->header.kind,
                                    object->algorithm, object->flags, object->implItem, &copy);
    if (rc != 0) return rc;
    copy->copyWord = object->copyWord;
    copy->contextInfo2 = object->contextInfo2;
    copy->contextInfo6 = object->contextInfo6;
    // The lock set is shared between both objects, not duplicated.
    copy->sync = object->sync;
    rc = zi_cr_store_copy_settings(object, copy);
    // A copied provider name keeps restricting the copy's lookups, as it did the original's.
    Z_DATA name{};
    // The filter pairs are not carried over, and the pair has to point at a record in the copy's
    // own tree, so setProviderName builds both afresh from the copied name.
    if (rc == 0 && getBytes(copy, ZI_CR_CLASS_SETTING, Z_CR_INFO_PROVIDER_NAME, &name) == 0) {
        // An empty name is stored without data; it still names a provider.
        if (name.data == nullptr) name.data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(""));
        rc = setProviderName(copy, &name);
    }
    if (rc == 0 && object->impl != nullptr) {
        // An object that binds at creation is bound already; it is not attached twice.
        if (copy->impl == nullptr) {
            copy->impl = object->impl;
            copy->implItem = object->implItem;
            if (copy->impl->attach != nullptr) rc = copy->impl->attach(copy, copy->implItem);
            // The fields are cleared on failure so that the free below does not treat the copy as
            // bound to an implementation whose attach failed.
            if (rc != 0) copy->impl = nullptr, copy->implItem = nullptr;
        }
        // The order is attach, then settings, then the implementation's own state: the settings
        // need an attached implementation to receive them, and the duplicate slot then works on a
        // configured copy.
        if (rc == 0) rc = zi_cr_apply_settings(copy);
        if (rc == 0) rc = object->impl->duplicate(object, copy);
    }
    if (rc != 0) {
        // The caller's `out` is written only on success, so a failed copy leaves it unchanged.
        copy->method->free(copy);
        return rc;
    }
    *result = copy;
    return 0;
}

int zi_cr_obj_free(Z_CR* object) {
    if (object == nullptr) return 0;
    // Both branches yield the count after the decrement, so 0 means that this call dropped the
    // last reference and must destroy the object.
    std::int32_t left = object->sync != nullptr
                            ? zi_lockset_add(object->sync, ZI_LOCK_CR_REFS, &object->references, -1)
                            : --object->references;
    if (left > 0) return 0;
    zi_cr_clear_errors(object);
    // The implementation is detached while the settings still exist; their release handlers
    // follow, and the object's remaining memory goes last.
    zi_cr_unbind(object);
    releaseSettings(object);
    // Both pointers are copied out because the object is gone by the time they are needed. The
    // context reference is dropped last since the memory object may be the context's.
    Z_MEM* mem = object->mem;
    Z_CR_CTX* ctx = object->ctx;
    zi_mem_free(mem, object->pairs);
    zi_err_list_free(object->errors);
    object->~Z_CR();
    zi_mem_free(mem, object);
    Z_CR_CTX_free(ctx);
    return 0;
}

int zi_cr_impl_set_info(Z_CR* object, std::int32_t id, void* value) {
    // The caller must already know that an implementation is bound; only the slot is checked here.
    // A missing slot is noted in the object's error list as well as returned.
    if (object->impl->setInfo == nullptr) {
        zi_cr_note(object, ZI_CR_REASON_NO_HANDLER, ZI_CR_ROUTINE_SET_INFO);
        return Z_ERR_BAD_TYPE;
    }
    return object->impl->setInfo(object, id, value);
}

int zi_cr_impl_get_info(Z_CR* object, std::int32_t id, void* out) {
    if (object->impl->getInfo == nullptr) {
        zi_cr_note(object, ZI_CR_REASON_NO_HANDLER, ZI_CR_ROUTINE_GET_INFO);
        return Z_ERR_BAD_TYPE;
    }
    return object->impl->getInfo(object, id, out);
}

int zi_cr_obj_set_info(Z_CR* object, std::int32_t id, void* value) {
    if (isByteStringInfo(id)) {
        // Null removes the value and reports success even if nothing was stored.
        if (value == nullptr) {
            zi_cr_store_remove(object, ZI_CR_CLASS_SETTING, id);
            return 0;
        }
        const auto* bytes = static_cast<const Z_DATA*>(value);
        return zi_cr_store_bytes(object, ZI_CR_CLASS_SETTING, id, bytes->data, bytes->length);
    }
    if (isIntegerInfo(id)) return putInt(object, ZI_CR_CLASS_SETTING, id, value);
    switch (id) {
    case Z_CR_INFO_CONTEXT_INFO2:
        // The pointer is kept as given, and zi_cr_obj_duplicate hands the same pointer to the
        // copy, so the object never owns what it refers to.
        object->contextInfo2 = value;
        return 0;
    case Z_CR_INFO_PLAIN_INT:
        return putInt(object, ZI_CR_CLASS_PLAIN, id, value);
    case Z_CR_INFO_PROVIDER_NAME:
        return setProviderName(object, static_cast<const Z_DATA*>(value));
    case Z_CR_INFO_IV:
        return storeIv(object, static_cast<Z_DATA*>(value));
    default:
        break;
    }
    const ZI_CR_SETTING_ENTRY* entry = zi_cr_find_setting(object, id);
    // Glue settings stay with the kind's own handler even when an implementation is bound. The
    // entry can be null here for an id the table lacks, so the test has to accept null.
    if (object->impl != nullptr && !zi_cr_setting_is_glue(entry)) {
        int rc = zi_cr_impl_set_info(object, id, value);
        // The kind's own record of the setting follows only what the implementation took,
        // so a later rebinding does not replay a value it refused.
        if (rc == 0 && entry != nullptr && entry->set != nullptr) entry->set(object, entry, value);
        // Only the implementation's answer is returned. If recording the value afterwards fails,
        // the caller is not told, since the value is already in effect.
        return rc;
    }
    if (entry == nullptr || entry->set == nullptr) return Z_ERR_BAD_TYPE;
    return entry->set(object, entry, value);
}

int zi_cr_obj_get_info(Z_CR* object, std::int32_t id, void* out) {
    // The id decides the type `out` must point to, from a 32-bit integer to a Z_DATA or a pointer;
    // nothing here can check it.
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (isByteStringInfo(id)) return getBytes(object, ZI_CR_CLASS_SETTING, id, out);
    if (isIntegerInfo(id)) return getInt(object, ZI_CR_CLASS_SETTING, id, out);
    switch (id) {
    case Z_CR_INFO_CONTEXT_INFO2:
        *static_cast<void**>(out) = object->contextInfo2;
        return 0;
    case Z_CR_INFO_KIND:
        *static_cast<std::int32_t*>(out) = object->method->header.kind;
        return 0;
    case Z_CR_INFO_ALGORITHM:
        *static_cast<std::int32_t*>(out) = object->algorithm;
        return 0;
    case Z_CR_INFO_FLAGS:
        *static_cast<std::int32_t*>(out) = object->flags;
        return 0;
    case Z_CR_INFO_COPY_WORD:
        *static_cast<std::int32_t*>(out) = object->copyWord;
        return 0;
    case Z_CR_INFO_PLAIN_INT:
        return getInt(object, ZI_CR_CLASS_PLAIN, id, out);
    case Z_CR_INFO_MEM:
        *static_cast<Z_MEM**>(out) = object->mem;
        return 0;
    case Z_CR_INFO_CONTEXT:
        *static_cast<Z_CR_CTX**>(out) = object->ctx;
        return 0;
    case Z_CR_INFO_PROVIDER_VERSION:
        if (object->impl == nullptr) return Z_ERR_INIT_NOT_CALLED;
        *static_cast<std::int32_t*>(out) = object->implItem->provider->version;
        return 0;
    case Z_CR_INFO_PROVIDER_NAME: {
        // The answer changes with binding: a bound object reports the provider it really uses, an
        // unbound one the name it was asked to look for. The provider's name is constant and the
        // cast only fits it into Z_DATA, so the receiver must not write through it.
        if (object->impl != nullptr) {
            const Z_PROVIDER* provider = object->implItem->provider;
            *static_cast<Z_DATA*>(out) = {provider->nameLength,
                                          reinterpret_cast<std::uint8_t*>(const_cast<char*>(provider->name))};
            return 0;
        }
        return getBytes(object, ZI_CR_CLASS_SETTING, id, out);
    }
    case Z_CR_INFO_ERRORS:
        *static_cast<Zi_ERR_LIST**>(out) = object->errors;
        return 0;
    default:
        break;
    }
    // A bound implementation answers alone, even if the kind's table has a get handler for the id.
    // Unlike setting, reading makes no exception for glue entries.
    if (object->impl != nullptr) {
        return zi_cr_impl_get_info(object, id, out);
    }
    const ZI_CR_SETTING_ENTRY* entry = zi_cr_find_setting(object, id);
    if (entry == nullptr || entry->get == nullptr) return Z_ERR_BAD_TYPE;
    return entry->get(object, entry, out);
}

int zi_cr_obj_control(Z_CR* object, std::int32_t command, std::int32_t, void* argument) {
    switch (command) {
    case Z_CR_CTRL_REFERENCE:
        // Each reference taken here has to be given back with one call to zi_cr_obj_free.
        addReference(object);
        return 0;
    case Z_CR_CTRL_ADD_PAIR: {
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        const auto* pair = static_cast<const Z_RES_FILTER_PAIR*>(argument);
        // The two pointers are copied out of the caller's pair, so the pair itself may be
        // temporary while its argument may not.
        return zi_cr_add_pair(object, pair->filter, pair->argument);
    }
    case Z_CR_CTRL_CLEAR_ERRORS:
        zi_cr_clear_errors(object);
        return 0;
    case Z_CR_CTRL_COPY_ERROR:
        return copyFirstError(object, static_cast<Z_CR*>(argument));
    default:
        return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cr_obj_error_note(Z_CR* object, std::int32_t library, std::int32_t reason, std::int32_t function) {
    // The list is created on the first note. The function returns 0 even when memory runs out, so
    // a lost note does not replace the error that the caller is about to report.
    if (object->errors == nullptr && zi_err_list_new(object->mem, &object->errors) != 0) return 0;
    Zi_ERR_ENTRY* entry = zi_err_entry_new(object->mem, static_cast<std::uint32_t>(library),
                                           static_cast<std::uint32_t>(function), static_cast<std::uint32_t>(reason),
                                           nullptr, 0);
    // The list takes over the entry only if the push succeeds; otherwise the entry is still owned
    // here and has to be freed.
    if (entry != nullptr && zi_err_list_push(object->errors, entry) != 0) zi_err_entry_free(entry);
    return 0;
}
