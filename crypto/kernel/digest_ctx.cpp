/*
 * Runs digests and MACs through a method record, which names a framing table and, for some
 * methods, a core table. A context is one block holding the header, the framing state and the core
 * state, sized from that record. Init, update and final check the context and then hand it to the
 * framing table, while queries and settings go to the method's own control before the general
 * answers here. Saved states hold the core's fields first and the framing's after them, and export
 * and import must agree on that order. Duplication is built from creation, export and import.
 */
#include "kernel/digest.h"

#include "base/ctx_new.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/info_answers.h"
#include "kernel/post_hook.h"
#include "kernel/state_fields.h"

#include <cstring>

namespace {

constexpr std::uint32_t align8(std::uint32_t n) { return static_cast<std::uint32_t>(zi_align_up(n, 8)); }

// Rounding the header up to 8 bytes lets the framing state begin on an 8-byte boundary within an
// aligned block.
constexpr std::uint32_t kHeaderSize = align8(sizeof(Z_DIGEST_CTX));

// Counts the padded size, so that the core state behind it is aligned too: a framing state of 100
// bytes takes 104, and the core starts at kHeaderSize + 104. The copies in importPlain use the
// unpadded stateSize instead.
std::uint32_t framingSize(const Z_DIGEST_METHOD* m) { return m->framing != nullptr ? align8(m->framing->stateSize) : 0; }
std::uint32_t coreSize(const Z_DIGEST_METHOD* m) { return m->core != nullptr ? align8(m->core->stateSize) : 0; }
std::uint32_t neededSize(const Z_DIGEST_METHOD* m) { return kHeaderSize + framingSize(m) + coreSize(m); }

// A missing core is no error here, since a method may do its whole work in the framing.
ZiStatus checkContext(const Z_DIGEST_CTX* ctx) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr || ctx->method->framing == nullptr) return ZI_ST_NO_METHOD;
    return ZI_ST_OK;
}

// The operation has already run when this is entered, because its status is an argument. The hook
// therefore follows failed operations as well, and the status passes through unchanged.
ZiStatus afterOperation(const Z_DIGEST_CTX* ctx, ZiStatus rc) {
    if (ctx->method->flags & ZI_DIGEST_POST_HOOK) zi_op_post_hook();
    return rc;
}

// Export and import both need a field descriptor for every state the method has; a method without
// a core needs the framing's alone.
bool hasDescriptors(const Z_DIGEST_METHOD* m) {
    if (m->framing == nullptr || m->framing->descriptor == nullptr) return false;
    return m->core == nullptr || m->core->descriptor != nullptr;
}

}  // namespace

// Lays a context out in a block supplied by the caller. blockSize goes in as the room available
// and comes back as the room needed, so a call with a null block is a size query. The holder is
// not needed for such a query and is checked after it.
ZiStatus zi_digest_ctx_construct(Z_DIGEST_CTX** holder, const Z_DIGEST_METHOD* method, void* block,
                                 std::int32_t* blockSize, Z_MEM* mem) {
    if (blockSize == nullptr) return ZI_ST_NULL_ARG;
    if (method == nullptr || method->framing == nullptr) return ZI_ST_NO_METHOD;
    std::uint32_t needed = neededSize(method);
    // The caller's size has to be read before the same variable is overwritten with the answer. A
    // caller whose block is too small thus still learns the right size along with
    // ZI_ST_BAD_LENGTH.
    std::int32_t given = *blockSize;
    *blockSize = static_cast<std::int32_t>(needed);
    if (block == nullptr) return ZI_ST_OK;
    if (given < 0 || static_cast<std::uint32_t>(given) < needed) return ZI_ST_BAD_LENGTH;
    if (holder == nullptr) return ZI_ST_NULL_ARG;

    // Clears the needed bytes and not the given ones: anything the caller has beyond them stays
    // untouched. Flags start at zero, so the context counts as not owned.
    std::memset(block, 0, needed);
    auto* ctx = static_cast<Z_DIGEST_CTX*>(block);
    auto* bytes = static_cast<std::uint8_t*>(block);
    ctx->mem = mem;
    ctx->method = method;
    ctx->blockSize = static_cast<std::int32_t>(needed);
    ctx->framing = bytes + kHeaderSize;
    // Must use the same padded framing size as neededSize, or the core state would run past the
    // end of the block.
    ctx->core = method->core != nullptr ? bytes + kHeaderSize + framingSize(method) : nullptr;
    *holder = ctx;
    // The holder is already set at this point, so it refers to the context even when this init
    // fails.
    ZiStatus rc = method->framing->init(ctx, 1);
    // A digest is started at once, so that a context is usable right after creation: its
    // chaining values are the algorithm's, never the zeroed block's. A later init restarts
    // it. The MAC records start once they have their inner algorithm and key.
    if (rc == ZI_ST_OK && method->core != nullptr) rc = method->framing->init(ctx, 0);
    return rc;
}

namespace {

// Gives the zi_ctx_new template the digest types, the owned flag and the calls that build and
// release a context.
struct DigestFamily {
    using Context = Z_DIGEST_CTX;
    using Method = Z_DIGEST_METHOD;
    using Size = std::int32_t;
    static constexpr std::uint32_t kOwned = ZI_DIGEST_CTX_OWNED;
    static ZiStatus construct(Context** out, const Method* method, void* block, Size* size, Z_MEM* mem) {
        return zi_digest_ctx_construct(out, method, block, size, mem);
    }
    static void release(Context* ctx) { zi_release_done(zi_digest_ctx_free(ctx)); }
    // A failed start leaves the framing's and core's state to clean; the record is not yet
    // marked owned, so its block stays for the caller to free.
    static void abandon(Context* ctx) { release(ctx); }
};

}  // namespace

ZiStatus zi_digest_ctx_new(Z_DIGEST_CTX** ctx, const Z_DIGEST_METHOD* method, Z_MEM* mem) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (method == nullptr || method->framing == nullptr) return ZI_ST_NO_METHOD;
    return zi_ctx_new<DigestFamily>(ctx, method, mem);
}

// Releases the states first, then wipes the block, and frees it just when the context is marked
// owned; a block the caller supplied is wiped and left to the caller. Null is accepted and does
// nothing.
ZiStatus zi_digest_ctx_free(Z_DIGEST_CTX* ctx) {
    if (ctx == nullptr) return ZI_ST_OK;
    const Z_DIGEST_METHOD* m = ctx->method;
    // A cleanup function takes precedence over the allocated flag, so a state is not released by
    // both. The framing's cleanup receives the whole context, the core's below just its own state.
    if (m != nullptr && m->framing != nullptr && m->framing->cleanup != nullptr) {
        zi_release_done(m->framing->cleanup(ctx));
    } else if (ctx->flags & ZI_DIGEST_CTX_FRAMING_ALLOCATED) {
        zi_mem_free_wipe(ctx->mem, ctx->framing, m != nullptr && m->framing != nullptr ? m->framing->stateSize : 0);
    }
    if (m != nullptr && m->core != nullptr && m->core->cleanup != nullptr) {
        zi_release_done(m->core->cleanup(ctx->core));
    } else if (ctx->flags & ZI_DIGEST_CTX_CORE_ALLOCATED) {
        zi_mem_free_wipe(ctx->mem, ctx->core, m != nullptr && m->core != nullptr ? m->core->stateSize : 0);
    }
    // The owned flag, the memory object and the size live in the header that the wipe erases, so
    // they are copied out first.
    bool owned = (ctx->flags & ZI_DIGEST_CTX_OWNED) != 0;
    Z_MEM* mem = ctx->mem;
    // A context without a recorded block size has at least its header wiped.
    std::uint32_t size = ctx->blockSize > 0 ? static_cast<std::uint32_t>(ctx->blockSize) : sizeof(Z_DIGEST_CTX);
    zi_mem_wipe(ctx, size);
    if (owned) zi_mem_free(mem, ctx);
    return ZI_ST_OK;
}

ZiStatus zi_digest_init(Z_DIGEST_CTX* ctx) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    return ctx->method->framing->init(ctx, 0);
}

ZiStatus zi_digest_update(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    return afterOperation(ctx, ctx->method->framing->update(ctx, data, length));
}

ZiStatus zi_digest_final(Z_DIGEST_CTX* ctx, std::uint8_t* out) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    return afterOperation(ctx, ctx->method->framing->final(ctx, out));
}

// Hashes one whole message. A core with its own digest function does it directly and the framing
// is bypassed; otherwise init, update and final run in turn and the first failure ends the
// sequence. Either way, a message already in progress on this context is not continued.
ZiStatus zi_digest_oneshot(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length,
                           std::uint8_t* out) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    const Z_DIGEST_METHOD* m = ctx->method;
    if (m->core != nullptr && m->core->digest != nullptr) return m->core->digest(ctx->core, data, length, out);
    ZiStatus rc = zi_digest_init(ctx);
    if (rc == ZI_ST_OK) rc = zi_digest_update(ctx, data, length);
    if (rc == ZI_ST_OK) rc = zi_digest_final(ctx, out);
    return rc;
}

// Answers a query about a method, with or without a context; a null method is taken from the
// context. An answer comes back through value or pointer, depending on the id.
ZiStatus zi_digest_method_info(const Z_DIGEST_METHOD* method, Z_DIGEST_CTX* ctx, std::int32_t id,
                               std::int32_t* value, void** pointer) {
    if (method == nullptr && ctx != nullptr) method = ctx->method;
    if (method == nullptr) return ZI_ST_NO_METHOD;
    if (method->control != nullptr) {
        // The method's control has the first say, and even an error from it is final. Only
        // ZI_ST_NOT_PROVIDED lets the general answers below take over.
        ZiStatus rc = method->control(method, ctx, id, value, pointer);
        if (rc != ZI_ST_NOT_PROVIDED) return rc;
    }
    auto number = [&](std::int64_t v) { return zi_answer_number(value, v); };
    auto address = [&](const void* p) { return zi_answer_pointer(pointer, p); };
    switch (id) {
    case ZI_DIGEST_INFO_CTX_SIZE: return number(neededSize(method));
    case ZI_DIGEST_INFO_FAMILY: return number(method->family);
    // The length and pointer fields lie together like a Z_DATA {length; data}.
    case ZI_DIGEST_INFO_OID: return address(&method->oidLength);
    case ZI_DIGEST_INFO_BLOCK_LENGTH: return number(method->blockLength);
    case ZI_DIGEST_INFO_DIGEST_LENGTH: return number(method->digestLength);
    case ZI_DIGEST_INFO_NAME: return address(method->name);
    case ZI_DIGEST_INFO_USABLE:
        // A method without a control has nothing that could object, so it counts as usable. If
        // there is a control, it was asked above and declined to answer, and that is what the
        // caller is told.
        if (method->control == nullptr) return number(1);
        return ZI_ST_NOT_PROVIDED;
    default: return ZI_ST_NOT_PROVIDED;
    }
}

ZiStatus zi_digest_ctx_ctrl(Z_DIGEST_CTX* ctx, std::int32_t id, std::int32_t* value, void** pointer) {
    if (ctx == nullptr || ctx->method == nullptr) return ZI_ST_NO_METHOD;
    return zi_digest_method_info(ctx->method, ctx, id, value, pointer);
}

ZiStatus zi_digest_ctx_method_info(Z_DIGEST_CTX* ctx, std::int32_t id, std::int32_t* value, void** pointer) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    return zi_digest_method_info(ctx->method, ctx, id, value, pointer);
}

// Setting a key is a control request: the length travels in the value slot and the key in the
// pointer slot. The const is cast away because that slot is a plain void pointer.
ZiStatus zi_digest_ctx_set_key(Z_DIGEST_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength) {
    std::int32_t value = static_cast<std::int32_t>(keyLength);
    void* pointer = const_cast<std::uint8_t*>(key);
    return zi_digest_ctx_ctrl(ctx, ZI_DIGEST_INFO_SET_KEY, &value, &pointer);
}

// Makes an independent context with the same method and memory object, then carries the running
// state over as an exported byte string. The source must be an owned context, since export refuses
// others. On a failure after creation the copy is freed and *copy is null.
ZiStatus zi_digest_ctx_dup(Z_DIGEST_CTX** copy, Z_DIGEST_CTX* source) {
    if (copy == nullptr) return ZI_ST_NULL_ARG;
    if (source == nullptr || source->method == nullptr) return ZI_ST_NO_METHOD;
    ZiStatus rc = zi_digest_ctx_new(copy, source->method, source->mem);
    if (rc != ZI_ST_OK) return rc;

    std::uint32_t length = 0;
    std::uint8_t* buffer = nullptr;
    // The first export has no buffer and just measures; the second fills a buffer of exactly that
    // length.
    rc = zi_digest_ctx_export_state(source, nullptr, &length, 0);
    if (rc == ZI_ST_OK) rc = zi_mem_call_alloc(reinterpret_cast<void**>(&buffer), length, source->mem, 0);
    if (rc == ZI_ST_OK) rc = zi_digest_ctx_export_state(source, buffer, &length, length);

    std::uint32_t flags = source->method->flags;
    // The inner algorithm and cipher have to be in place before the import below, because a nested
    // state can be restored only into a context that has somewhere to put it. What the source
    // answers to id 10 is given to the copy as id 11, and likewise 14 to 13.
    if (rc == ZI_ST_OK && (flags & ZI_DIGEST_DUP_INNER_ALG)) {
        std::int32_t value = 0;
        void* pointer = nullptr;
        rc = zi_digest_ctx_ctrl(source, 10, &value, &pointer);
        if (rc == ZI_ST_OK) rc = zi_digest_ctx_ctrl(*copy, 11, &value, &pointer);
    }
    if (rc == ZI_ST_OK && (flags & ZI_DIGEST_DUP_INNER_CIPHER)) {
        std::int32_t value = 0;
        void* pointer = nullptr;
        rc = zi_digest_ctx_ctrl(source, 14, &value, &pointer);
        if (rc == ZI_ST_OK) rc = zi_digest_ctx_ctrl(*copy, 13, &value, &pointer);
    }
    if (rc == ZI_ST_OK) {
        std::uint32_t used = 0;
        rc = zi_digest_ctx_import_state(*copy, buffer, &used, length);
    }
    // The buffer holds the running state of the message, so it is wiped as it is freed, on success
    // and on failure.
    if (buffer != nullptr) zi_mem_free_wipe(source->mem, buffer, length);
    if (rc != ZI_ST_OK) {
        zi_release_done(zi_digest_ctx_free(*copy));
        *copy = nullptr;
    }
    return rc;
}

ZiStatus zi_digest_ctx_export_state(Z_DIGEST_CTX* ctx, std::uint8_t* out, std::uint32_t* length,
                                    std::uint32_t capacity) {
    if (ctx == nullptr || length == nullptr) return ZI_ST_NULL_ARG;
    const Z_DIGEST_METHOD* m = ctx->method;
    if (m == nullptr) return ZI_ST_NO_METHOD;
    if (!hasDescriptors(m)) return ZI_ST_NOT_PROVIDED;
    if (!(ctx->flags & ZI_DIGEST_CTX_OWNED)) return ZI_ST_NOT_READY;

    std::uint32_t coreLength = 0;
    bool overflow = false;
    if (m->core != nullptr) {
        ZiStatus rc = zi_state_copy_fields(m->core->descriptor, ctx->core, out, capacity, &coreLength);
        // Too little room does not end the call: the framing is still measured, so that *length
        // can report the total.
        if (rc == ZI_ST_BUFFER_TOO_SMALL) {
            overflow = true;
        } else if (rc != ZI_ST_OK) {
            return rc;
        }
    }
    // With a capacity of 50, a core of 40 bytes leaves the framing 10 bytes at out + 40. If the
    // core did not fit, the framing gets no buffer and a capacity of 0.
    std::uint8_t* rest = out != nullptr && !overflow ? out + coreLength : nullptr;
    std::uint32_t framingLength = 0;
    ZiStatus rc = zi_state_copy_fields(m->framing->descriptor, ctx->framing, rest,
                                  rest != nullptr ? capacity - coreLength : 0, &framingLength);
    // The second condition covers a core that did not fit: measuring the framing without a buffer
    // succeeds, yet the export as a whole has failed.
    if (rc == ZI_ST_BUFFER_TOO_SMALL || (rc == ZI_ST_OK && out != nullptr && rest == nullptr)) {
        overflow = true;
    } else if (rc != ZI_ST_OK) {
        return rc;
    }
    *length = coreLength + framingLength;
    return overflow ? ZI_ST_BUFFER_TOO_SMALL : ZI_ST_OK;
}

namespace {

// Restores a saved state into ctx as it stands (framing init with flag 1, the core state,
// the framing state) and has the framing and the method's control check what was restored.
ZiStatus importInPlace(Z_DIGEST_CTX* ctx, const std::uint8_t* in, std::uint32_t* consumed, std::uint32_t length) {
    const Z_DIGEST_METHOD* m = ctx->method;
    ZiStatus rc = m->framing->init(ctx, 1);
    if (rc != ZI_ST_OK) return rc;
    std::uint32_t used = 0;
    std::uint32_t coreUsed = 0;
    if (m->core != nullptr) {
        rc = zi_state_load_fields(m->core->descriptor, ctx->core, in, length, &coreUsed, ctx->mem);
        used = coreUsed;
    }
    if (rc == ZI_ST_OK) {
        std::uint32_t framingUsed = 0;
        // The framing's fields begin where the core's ended: if the core used 104 of 200 bytes,
        // the framing may read 96. Without a core, coreUsed is 0 and the framing reads from the
        // start.
        rc = zi_state_load_fields(m->framing->descriptor, ctx->framing, in + coreUsed, length - coreUsed,
                                  &framingUsed, ctx->mem);
        used += framingUsed;
    }
    // Written before the checks below, so a caller may see a count even for a state that is then
    // refused.
    if (consumed != nullptr) *consumed = used;
    if (rc == ZI_ST_OK && m->framing->checkImported != nullptr) rc = m->framing->checkImported(ctx);
    if (rc == ZI_ST_OK && m->control != nullptr) {
        std::int32_t value = 0;
        void* pointer = nullptr;
        rc = m->control(m, ctx, ZI_DIGEST_INFO_IMPORTED, &value, &pointer);
        // A control that does not know this request has no objection to the restored state.
        if (rc == ZI_ST_NOT_PROVIDED) rc = ZI_ST_OK;
    }
    return rc;
}

// Exchanges the contents of two states while the contexts' framing and core pointers stay as they
// are. Pointers to buffers inside the states change sides with the bytes.
void swapBytes(void* a, void* b, std::uint32_t n) {
    auto* x = static_cast<std::uint8_t*>(a);
    auto* y = static_cast<std::uint8_t*>(b);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint8_t t = x[i];
        x[i] = y[i];
        y[i] = t;
    }
}

// A plain digest keeps its whole state in the context's block: the block's states are kept
// aside and put back when the saved state is refused.
ZiStatus importPlain(Z_DIGEST_CTX* ctx, const std::uint8_t* in, std::uint32_t* consumed, std::uint32_t length) {
    const Z_DIGEST_METHOD* m = ctx->method;
    const std::uint32_t framingBytes = m->framing->stateSize;
    const std::uint32_t coreBytes = m->core != nullptr ? m->core->stateSize : 0;
    alignas(16) std::uint8_t local[512];
    std::uint8_t* kept = local;
    // States of 300 and 200 bytes fit the local buffer; 300 and 300 do not, and need the context's
    // memory object.
    if (framingBytes + coreBytes > sizeof local) {
        if (ctx->mem == nullptr) return ZI_ST_NO_ALLOCATOR;
        void* block = nullptr;
        if (ZiStatus rc = zi_mem_call_alloc(&block, framingBytes + coreBytes, ctx->mem, 0)) return rc;
        kept = static_cast<std::uint8_t*>(block);
    }
    std::memcpy(kept, ctx->framing, framingBytes);
    if (coreBytes != 0) std::memcpy(kept + framingBytes, ctx->core, coreBytes);
    ZiStatus rc = importInPlace(ctx, in, consumed, length);
    if (rc != ZI_ST_OK) {
        std::memcpy(ctx->framing, kept, framingBytes);
        if (coreBytes != 0) std::memcpy(ctx->core, kept + framingBytes, coreBytes);
    }
    // The kept copy is a full digest state, so it is wiped whether it was put back or not.
    zi_mem_wipe(kept, framingBytes + coreBytes);
    if (kept != local) zi_mem_free(ctx->mem, kept);
    return rc;
}

// A MAC's state owns buffers and an inner context: the saved state goes into a twin context
// with the same inner algorithm, and only a state the twin accepts trades places with the
// context's own, which the twin then takes away and frees.
ZiStatus importIntoTwin(Z_DIGEST_CTX* ctx, const std::uint8_t* in, std::uint32_t* consumed, std::uint32_t length) {
    const Z_DIGEST_METHOD* m = ctx->method;
    Z_DIGEST_CTX* twin = nullptr;
    if (ZiStatus rc = zi_digest_ctx_new(&twin, m, ctx->mem)) return rc;
    std::int32_t value = 0;
    void* inner = nullptr;
    // Without an inner algorithm of its own the context has nowhere to place a nested state;
    // the restore below says so.
    if ((m->flags & ZI_DIGEST_DUP_INNER_ALG) && zi_digest_ctx_ctrl(ctx, 10, &value, &inner) == ZI_ST_OK) {
        if (ZiStatus rc = zi_digest_ctx_ctrl(twin, 11, &value, &inner)) {
            zi_release_done(zi_digest_ctx_free(twin));
            return rc;
        }
    }
    // Cleared so that the cipher query does not start with the inner algorithm's pointer.
    inner = nullptr;
    if ((m->flags & ZI_DIGEST_DUP_INNER_CIPHER) && zi_digest_ctx_ctrl(ctx, 14, &value, &inner) == ZI_ST_OK) {
        if (ZiStatus rc = zi_digest_ctx_ctrl(twin, 13, &value, &inner)) {
            zi_release_done(zi_digest_ctx_free(twin));
            return rc;
        }
    }
    // The twin's own buffers go first, so that every buffer it holds after the restore was
    // made by the restore, as long as the count it was made with.
    zi_state_release_owned(m->framing->descriptor, twin->framing, twin->mem);
    if (m->core != nullptr) zi_state_release_owned(m->core->descriptor, twin->core, twin->mem);

    ZiStatus rc = importInPlace(twin, in, consumed, length);
    if (rc == ZI_ST_OK) {
        // Both contexts share method and memory object, so the states have equal sizes and either
        // context can free the other's buffers.
        swapBytes(ctx->framing, twin->framing, m->framing->stateSize);
        if (m->core != nullptr) swapBytes(ctx->core, twin->core, m->core->stateSize);
    }
    // After a swap this frees the context's former state; after a refusal it frees the rejected
    // one, and the context was never touched.
    zi_release_done(zi_digest_ctx_free(twin));
    return rc;
}

}  // namespace

ZiStatus zi_digest_ctx_import_state(Z_DIGEST_CTX* ctx, const std::uint8_t* in, std::uint32_t* consumed,
                                    std::uint32_t length) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    const Z_DIGEST_METHOD* m = ctx->method;
    if (m == nullptr || m->framing == nullptr) return ZI_ST_NO_METHOD;
    if (!hasDescriptors(m)) return ZI_ST_NOT_PROVIDED;
    // A saved state is outside input: it is checked before it replaces the context's own.
    if (m->flags & ZI_DIGEST_MAC) return importIntoTwin(ctx, in, consumed, length);
    return importPlain(ctx, in, consumed, length);
}

// Zero stands for no flags as well as for a null context or one without a method.
std::uint32_t zi_digest_ctx_method_flags(const Z_DIGEST_CTX* ctx) {
    return ctx != nullptr && ctx->method != nullptr ? ctx->method->flags : 0;
}
