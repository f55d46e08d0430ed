/*
 * Carries the work the operation objects have in common, mostly as thin layers over the memory,
 * digest and settings-tree calls. An object's state is allocated onto implState and later wiped
 * and freed from there. Kernel statuses are mapped to library codes before they reach a caller.
 * Functions that replace a held context or random object acquire the new one first and release the
 * old one last, so a failure leaves the holder unchanged.
 */
#include "provider/ops/op_common.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "z_cr.h"

#include <climits>
#include <cstring>

void zi_op_note(Z_CR* object, std::int32_t reason, std::int32_t place) {
    // Noting is optional: without an object, a method table or a hook, the failure is still
    // reported through the return code alone.
    if (object != nullptr && object->method != nullptr && object->method->errorNote != nullptr) {
        object->method->errorNote(object, ZI_OP_LIBRARY, reason, place);
    }
}

int zi_op_fail(Z_CR* object, std::int32_t reason, std::int32_t place, int code) {
    zi_op_note(object, reason, place);
    return code;
}

int zi_op_state_new(Z_CR* object, std::uint32_t size, void** out) {
    void* state = nullptr;
    int rc = zi_mem_alloc_zero(object->mem, size, &state);
    if (rc != 0) return rc;
    // Stored on the object at once, so a detach after a later failure finds the block.
    object->implState = state;
    *out = state;
    return 0;
}

void zi_op_state_free(Z_CR* object, std::uint32_t size) {
    // The size must be the one given to zi_op_state_new, since it tells the wipe how much to
    // clear.
    if (object->implState != nullptr) zi_mem_free_wipe(object->mem, object->implState, size);
    object->implState = nullptr;
}

int zi_op_item_extra(const Z_RES_ITEM* item, const void** out) {
    *out = nullptr;
    int rc = Z_RES_ITEM_get_extra(item, out);
    // Success with a null element becomes an error, so callers may dereference the result after a
    // 0.
    if (rc == 0 && *out == nullptr) rc = Z_ERR_NOT_FOUND;
    return rc;
}

int zi_op_read_int(const void* value, std::int32_t* out) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    std::memcpy(out, value, sizeof *out);
    return 0;
}

// The cast is unchecked, so the value has to fit: 2147483647 is the largest that survives.
int zi_op_give_int(void* out, std::int64_t value) {
    *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(value);
    return 0;
}

int zi_op_give_digest_number(Z_DIGEST_CTX* digest, std::int32_t id, void* out) {
    std::int32_t value = 0;
    ZiStatus rc = zi_digest_ctx_method_info(digest, id, &value, nullptr);
    if (rc != ZI_ST_OK) return zi_err_map_status(rc);
    *static_cast<std::int32_t*>(out) = value;
    return 0;
}

int zi_op_give_digest_name(Z_DIGEST_CTX* digest, void* out) {
    void* name = nullptr;
    // Method info has two outputs: numbers arrive through the third argument, pointers such as the
    // name through the fourth.
    ZiStatus rc = zi_digest_ctx_method_info(digest, ZI_DIGEST_INFO_NAME, nullptr, &name);
    if (rc != ZI_ST_OK) return zi_err_map_status(rc);
    *static_cast<const char**>(out) = static_cast<const char*>(name);
    return 0;
}

bool zi_op_length_only(const void* out, std::uint32_t* outLength, std::uint32_t needed, int* rc) {
    // With 32 bytes needed, a capacity of 32 returns false and leaves *outLength and *rc alone; a
    // capacity of 20 sets 32 and the error.
    if (out != nullptr && *outLength >= needed) return false;
    *rc = out != nullptr ? Z_ERR_BUFFER_TOO_SMALL : 0;
    *outLength = needed;
    return true;
}

void zi_op_put32(std::uint8_t* p, std::uint32_t value) {
    // The value 30023 (0x7547) is written as 00 00 75 47.
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t zi_op_get32(const std::uint8_t* p) {
    // Each high byte is widened to unsigned before its shift; as a promoted int, a byte of 0x80 or
    // more shifted by 24 would not fit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

int zi_op_random_object(Z_CR* object, Z_CR* own, Z_CR** out) {
    // The object's own generator is lent out without gaining a reference.
    if (own != nullptr) {
        *out = own;
        return 0;
    }
    *out = nullptr;
    return Z_CR_CTX_get_info(object->ctx, Z_CR_CTX_INFO_RANDOM, out);
}

int zi_op_hold_random(Z_CR** slot, Z_CR* object) {
    if (object != nullptr) {
        // The reference is taken before the old object is released, so storing the object already
        // held cannot destroy it. A null object just empties the slot.
        int rc = object->method->control(object, Z_CR_CTRL_REFERENCE, 0, nullptr);
        if (rc != 0) return rc;
    }
    Z_CR* old = *slot;
    *slot = object;
    Z_CR_free(old);
    return 0;
}

namespace {

// Copies the caller's bytes, marks them for wiping and replaces an item of the same ids.
constexpr std::int32_t kStoreFlags = ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE | ZI_ITEM_REPLACE;

}  // namespace

Z_ITEM* zi_op_stored(const Z_CR* object, std::int32_t cls, std::int32_t id) {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(object->settings, cls, id, nullptr, &item, 0) != 0) return nullptr;  // not stored
    return item;
}

int zi_op_store_bytes(Z_CR* object, std::int32_t cls, std::int32_t id, const void* data, std::uint32_t length) {
    if (data == nullptr && length != 0) return Z_ERR_NULL_ARG;
    // The tree takes a signed length, so 2147483648 bytes and above are refused before the cast.
    // An empty value is stored with a null pointer.
    if (length > INT32_MAX) return Z_ERR_BAD_LENGTH;
    return zi_node_tree_add(object->settings, cls, id, ZI_CR_TAG_BYTES, length != 0 ? data : nullptr,
                            static_cast<std::int32_t>(length), kStoreFlags);
}

int zi_op_store_int(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t tag, std::int32_t value) {
    // The integer travels in the argument that holds the length for byte values.
    return zi_node_tree_add(object->settings, cls, id, tag, nullptr, value, kStoreFlags);
}

int zi_op_store_pointer(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t tag, void* pointer) {
    return zi_node_tree_add(object->settings, cls, id, tag, pointer, 0, kStoreFlags);
}

void zi_op_store_remove(Z_CR* object, std::int32_t cls, std::int32_t id) {
    // Absent already is as good as removed.
    static_cast<void>(zi_node_tree_remove(object->settings, cls, id));
}

int zi_op_copy_digest_ctx(Z_DIGEST_CTX** target, Z_DIGEST_CTX* source) {
    Z_DIGEST_CTX* copy = nullptr;
    ZiStatus rc = zi_digest_ctx_dup(&copy, source);
    if (rc != ZI_ST_OK) {
        // Released on failure too, in case the duplication left a partly built context.
        zi_release_done(zi_digest_ctx_free(copy));
        return zi_err_map_status(rc);
    }
    zi_release_done(zi_digest_ctx_free(*target));
    *target = copy;
    return 0;
}
