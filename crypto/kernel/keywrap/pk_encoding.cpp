/*
 * Holds the object that a key-wrap method works on: its key, optional value, inner cipher and
 * method state, with calls passed on through the method table. The record and the state share one
 * block, while key and value are private copies allocated from the object's memory object.
 * Creating an object runs the method's init; freeing it runs the method's cleanup before the
 * buffers go. The setters only record what they are given, and the method picks it up at the next
 * encode or decode.
 */
#include "kernel/keywrap/pk_encoding.h"

#include "base/mem.h"
#include "base/status.h"

#include <cstring>

namespace {

// Replaces an owned secret buffer with a copy of the given bytes.
ZiStatus replaceCopy(Z_PK_ENCODING* object, std::uint8_t** slot, std::uint32_t* slotLength,
                     const std::uint8_t* bytes, std::uint32_t length) {
    // The old copy goes first, so if the new allocation fails the slot is empty rather than
    // holding the earlier secret.
    zi_mem_wipe_free(*slot, *slotLength, object->mem);
    *slot = nullptr;
    *slotLength = 0;
    // A null pointer or zero length thus clears the slot. For the value this brings back the key
    // wrap's default initial value; for the key it makes the next wrap report a missing key.
    if (bytes == nullptr || length == 0) return ZI_ST_OK;
    ZiStatus rc = zi_kmem_dup(slot, bytes, length, object->mem);
    if (rc == ZI_ST_OK) *slotLength = length;
    return rc;
}

}  // namespace

void zi_mem_wipe_free(void* buffer, std::uint32_t length, Z_MEM* mem) {
    zi_mem_free_wipe(mem, buffer, length);
}

// The output pointer is written only on success. The caller owns the copy and gives it back to the
// same memory object.
ZiStatus zi_kmem_dup(std::uint8_t** out, const std::uint8_t* bytes, std::uint32_t length, Z_MEM* mem) {
    void* p = nullptr;
    ZiStatus rc = zi_mem_call_alloc(&p, length, mem, 0);
    if (rc != ZI_ST_OK) return rc;
    std::memcpy(p, bytes, length);
    *out = static_cast<std::uint8_t*>(p);
    return ZI_ST_OK;
}

// The method must not be null, as its state size is read at once. A null memory object falls back
// to that of the object in the slot.
ZiStatus zi_pk_encoding_new(Z_PK_ENCODING** object, const Z_KEYWRAP_METHOD* method, Z_MEM* mem) {
    if (object == nullptr) return ZI_ST_NULL_ARG;
    Z_PK_ENCODING* old = *object;
    if (mem == nullptr && old != nullptr) mem = old->mem;
    std::uint32_t size = static_cast<std::uint32_t>(zi_align_up(sizeof(Z_PK_ENCODING), 8)) + method->stateSize;
    Z_PK_ENCODING* fresh = old;
    // The block is reused only under the memory object it came from: a block is given back
    // to the allocator that made it, and what the object allocates later comes from the
    // memory object it records.
    if (old != nullptr && old->blockSize >= size && (old->flags & ZI_PK_ENCODING_OWNED) && old->mem == mem) {
        // Reuse the block: release what the old method held, keep the allocation.
        if (old->method != nullptr && old->method->cleanup != nullptr) zi_release_done(old->method->cleanup(old));
        // Cleanup has already run, as it may still need the state; the key and value are separate
        // allocations, so they must be freed before the record that points to them is zeroed.
        zi_mem_wipe_free(old->key, old->keyLength, old->mem);
        zi_mem_wipe_free(old->value, old->valueLength, old->mem);
        // The zeroing below clears the size field too, so the real block size is carried across.
        // It may exceed what the new method needs, and a later call can use that room.
        std::uint32_t blockSize = old->blockSize;
        std::memset(old, 0, blockSize);
        fresh->blockSize = blockSize;
    } else {
        if (mem == nullptr) return ZI_ST_NO_ALLOCATOR;
        void* block = nullptr;
        ZiStatus rc = zi_mem_call_alloc(&block, size, mem, ZI_MEM_ZERO);
        if (rc != ZI_ST_OK) return rc;
        // Freed only after the new block is there, so a failed allocation leaves the caller's
        // object untouched.
        zi_release_done(zi_pk_encoding_free(old));
        fresh = static_cast<Z_PK_ENCODING*>(block);
        fresh->blockSize = size;
    }
    fresh->flags = ZI_PK_ENCODING_OWNED;
    fresh->mem = mem;
    fresh->method = method;
    // The state begins at the record size rounded up to 8, the same offset used for the block size
    // above. A method without state gets null.
    fresh->state = method->stateSize ? reinterpret_cast<std::uint8_t*>(fresh) +
                                           static_cast<std::uint32_t>(zi_align_up(sizeof(Z_PK_ENCODING), 8))
                                     : nullptr;
    *object = fresh;
    // The slot is already filled at this point, so if init fails the caller still holds the object
    // and has to free it.
    return method->init != nullptr ? method->init(fresh) : ZI_ST_OK;
}

ZiStatus zi_pk_encoding_free(Z_PK_ENCODING* object) {
    if (object == nullptr) return ZI_ST_OK;
    // Cleanup comes first because it reaches its resources through the state, such as the key
    // wrap's inner cipher context.
    if (object->method != nullptr && object->method->cleanup != nullptr) zi_release_done(object->method->cleanup(object));
    // Applies only to a state in an allocation of its own; otherwise it lies inside the object's
    // block and goes with it.
    if (object->flags & ZI_PK_ENCODING_STATE_ALLOCATED) zi_mem_free(object->mem, object->state);
    zi_mem_wipe_free(object->key, object->keyLength, object->mem);
    zi_mem_wipe_free(object->value, object->valueLength, object->mem);
    // An object without the owned flag loses its contents here, but its memory stays with the
    // caller.
    if (object->flags & ZI_PK_ENCODING_OWNED) {
        Z_MEM* mem = object->mem;
        zi_mem_wipe_free(object, object->blockSize, mem);
    }
    return ZI_ST_OK;
}

ZiStatus zi_pk_encoding_set_key(Z_PK_ENCODING* object, const std::uint8_t* key, std::uint32_t length) {
    if (object == nullptr) return ZI_ST_NULL_ARG;
    return replaceCopy(object, &object->key, &object->keyLength, key, length);
}

ZiStatus zi_pk_encoding_set_value(Z_PK_ENCODING* object, const std::uint8_t* value, std::uint32_t length) {
    if (object == nullptr) return ZI_ST_NULL_ARG;
    return replaceCopy(object, &object->value, &object->valueLength, value, length);
}

// Keeps the pointer without copying the method, so the cipher method has to outlive its use here.
// The recreate mark makes the key wrap build a new inner context before its next operation.
ZiStatus zi_pk_encoding_set_cipher(Z_PK_ENCODING* object, const Z_CIPHER_METHOD* cipher) {
    if (object == nullptr) return ZI_ST_NULL_ARG;
    object->innerCipher = cipher;
    object->recreate = 1;
    return ZI_ST_OK;
}

ZiStatus zi_pk_encoding_set_second(Z_PK_ENCODING* object, void* second) {
    if (object == nullptr) return ZI_ST_NULL_ARG;
    object->second = second;
    object->recreate = 1;
    return ZI_ST_OK;
}

std::uint32_t zi_pk_encoding_method_flags(const Z_KEYWRAP_METHOD* method) { return method->flags; }

ZiStatus zi_pk_encoding_query(Z_PK_ENCODING* object, std::int32_t id, void* argument, void** output) {
    if (object == nullptr) return ZI_ST_NULL_ARG;
    if (object->method == nullptr) return ZI_ST_NO_METHOD;
    // The name is answered here for every method, so a method's control function never sees id 16.
    if (id == 16) {
        if (output != nullptr) *output = const_cast<char*>(object->method->name);
        return ZI_ST_OK;
    }
    if (object->method->control == nullptr) return ZI_ST_NOT_PROVIDED;
    return object->method->control(object->method, object, id, argument, output);
}

// Object and method must both be set, as neither is checked here. Length queries and capacity
// checks are left to the method.
ZiStatus zi_pk_encoding_encode(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                               std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength) {
    return object->method->encode(object, out, outLength, capacity, in, inLength);
}

ZiStatus zi_pk_encoding_decode(Z_PK_ENCODING* object, std::uint8_t* out, std::uint32_t* outLength,
                               std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength,
                               int* integrity) {
    return object->method->decode(object, out, outLength, capacity, in, inLength, integrity);
}
