/*
 * Builds, links, queries and frees entropy-source records, each a method table plus optional
 * private state. Construction works on a block the caller provides, or reports the size needed;
 * zi_entropy_source_new goes through the shared context template with EntropyFamily as its
 * adapter. Later calls check the method table and dispatch to it. Records form a singly linked
 * list through `next`, which the pass functions follow one step at a time and which freeing
 * unwinds from the tail.
 */
#include "kernel/rand/entropy_source.h"

#include "base/ctx_new.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/rand/rand_ids.h"

#include <cstring>

namespace {

constexpr std::uint32_t kRecordSize = sizeof(Z_ENTROPY_SOURCE);
constexpr std::uint32_t kOwned = 0x1;

// The method's cleanup runs first because it may still need the state, which is wiped before its
// memory goes back. A record without the owned flag stays with the caller; only its state is
// released.
void freeOne(Z_ENTROPY_SOURCE* source) {
    if (source->method != nullptr && source->method->cleanup != nullptr) source->method->cleanup(source);
    if (source->state != nullptr) {
        zi_mem_wipe(source->state, static_cast<std::size_t>(source->method->stateSize));
        zi_release_done(zi_mem_call_free(source->state, source->mem));
        source->state = nullptr;
    }
    if (source->flags & kOwned) {
        // Taken out before the wipe, which clears the record's own copy of the pointer.
        Z_MEM* mem = source->mem;
        zi_mem_wipe(source, kRecordSize);
        zi_release_done(zi_mem_call_free(source, mem));
    }
}

}  // namespace

ZiStatus zi_entropy_source_construct(Z_ENTROPY_SOURCE** out, const Z_ENTROPY_METHOD* method, void* buffer,
                                     std::uint32_t* size, Z_MEM* mem) {
    if (size == nullptr) return ZI_ST_NULL_ARG;
    // A null buffer is a size query: it succeeds before the method is even looked at.
    if (buffer == nullptr) {
        *size = kRecordSize;
        return ZI_ST_OK;
    }
    if (*size < kRecordSize) {
        *size = kRecordSize;
        return ZI_RAND_ST_SMALL_BUFFER;
    }
    *size = kRecordSize;
    if (method == nullptr) return ZI_ST_NO_METHOD;
    if (method->stateSize != 0 && mem == nullptr) return ZI_ST_NO_ALLOCATOR;
    // The allocation takes a 32-bit size, so a larger state would be cut: 2^32 + 16 would become
    // 16.
    if (method->stateSize > UINT32_MAX) return ZI_ST_BAD_LENGTH;
    auto* source = static_cast<Z_ENTROPY_SOURCE*>(buffer);
    // Zeroing leaves the owned flag clear, so a failure below does not free the caller's block.
    std::memset(source, 0, kRecordSize);
    source->method = method;
    source->mem = mem;
    ZiStatus rc = ZI_ST_OK;
    if (method->stateSize != 0) {
        rc = zi_mem_call_alloc(&source->state, static_cast<std::uint32_t>(method->stateSize), mem, ZI_MEM_ZERO);
        if (rc != ZI_ST_OK) source->state = nullptr;
    }
    if (rc == ZI_ST_OK && method->init != nullptr) rc = method->init(source);
    if (rc != ZI_ST_OK) {
        // The method's cleanup also runs when the allocation or init failed, so it must cope with
        // a null or half-prepared state.
        freeOne(source);
        return rc;
    }
    if (out != nullptr) *out = source;
    return ZI_ST_OK;
}

namespace {

struct EntropyFamily {
    using Context = Z_ENTROPY_SOURCE;
    using Method = Z_ENTROPY_METHOD;
    using Size = std::uint32_t;
    // The qualified name is needed: a plain kOwned here would name this member itself.
    static constexpr std::uint32_t kOwned = ::kOwned;
    static ZiStatus construct(Context** out, const Method* method, void* block, Size* size, Z_MEM* mem) {
        return zi_entropy_source_construct(out, method, block, size, mem);
    }
    static void release(Context* source) { zi_entropy_source_free(source); }
    static void abandon(Context*) {}  // a failed construct cleans up its own record
};

}  // namespace

ZiStatus zi_entropy_source_new(Z_ENTROPY_SOURCE** slot, const Z_ENTROPY_METHOD* method, Z_MEM* mem) {
    return zi_ctx_new<EntropyFamily>(slot, method, mem);
}

void zi_entropy_source_free(Z_ENTROPY_SOURCE* source) {
    if (source == nullptr) return;
    // The rest of the chain goes first (chains are a dozen sources at most).
    Z_ENTROPY_SOURCE* rest = source->next;
    // Unlinked first, so that this source's cleanup cannot reach records already freed. For A, B,
    // C the order is C, B, A.
    source->next = nullptr;
    zi_entropy_source_free(rest);
    freeOne(source);
}

ZiStatus zi_entropy_source_add(Z_ENTROPY_SOURCE* head, Z_ENTROPY_SOURCE* source) {
    if (head == nullptr || source == nullptr) return ZI_ST_NULL_ARG;
    // The source's own `next` is overwritten, so add single sources, not chains. Adding B and then
    // C to A gives A, C, B.
    source->next = head->next;
    head->next = source;
    return ZI_ST_OK;
}

ZiStatus zi_entropy_source_set_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value) {
    if (source == nullptr) return ZI_ST_NULL_ARG;
    if (source->method == nullptr || source->method->setInfo == nullptr) return ZI_ST_NO_METHOD;
    return source->method->setInfo(source, id, argument, value);
}

ZiStatus zi_entropy_source_get_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer) {
    if (source == nullptr) return ZI_ST_NULL_ARG;
    if (source->method == nullptr || source->method->getInfo == nullptr) return ZI_ST_NO_METHOD;
    return source->method->getInfo(source, id, argument, answer);
}

ZiStatus zi_entropy_source_collect(Z_ENTROPY_SOURCE* source, std::uint32_t bitsWanted, std::uint8_t* buffer,
                                   std::uint32_t size, std::uint32_t* bytesOut, std::uint32_t* bitsOut) {
    if (source == nullptr) return ZI_ST_NULL_ARG;
    if (source->method == nullptr || source->method->collect == nullptr) return ZI_ST_NO_METHOD;
    // Starting from 0 gives the caller defined counts even when the method fails before setting
    // them.
    std::uint32_t bytes = 0, bits = 0;
    ZiStatus rc = source->method->collect(source, bitsWanted, buffer, size, &bytes, &bits);
    if (bytesOut != nullptr) *bytesOut = bytes;
    if (bitsOut != nullptr) *bitsOut = bits;
    return rc;
}

ZiStatus zi_entropy_pass_get_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* answer) {
    Z_ENTROPY_SOURCE* next = source->next;
    // A neighbour without getInfo also ends the walk, with ZI_ST_OK and the answer untouched.
    // `source` itself must not be null.
    if (next == nullptr || next->method == nullptr || next->method->getInfo == nullptr) return ZI_ST_OK;
    return next->method->getInfo(next, id, argument, answer);
}

ZiStatus zi_entropy_pass_set_info(Z_ENTROPY_SOURCE* source, std::int32_t id, std::int32_t argument, void* value) {
    Z_ENTROPY_SOURCE* next = source->next;
    if (next == nullptr || next->method == nullptr || next->method->setInfo == nullptr) return ZI_ST_OK;
    return next->method->setInfo(next, id, argument, value);
}
