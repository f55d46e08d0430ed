/*
 * Allocates, keys, drives, saves and frees cipher contexts, leaving the cipher work itself to
 * function pointers in the method record bound to each context. Header, key schedule and mode
 * state share one block, so a context can be wiped, reused or copied aside whole. A context is
 * created for a method, then keyed through init, and from then on updates are accepted; the keyed
 * mark in the status word is what update checks. A key copy can be kept in a separate buffer,
 * which lets a context be keyed again without the caller's key and is needed to export a keyed
 * state. Control ids go either to fields of the context or to the method's control slot, and the
 * remaining ids become method queries.
 */
#include "kernel/cipher.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_data.h"
#include "kernel/info_answers.h"
#include "kernel/post_hook.h"
#include "kernel/state_fields.h"

#include <cstring>

namespace {

// Passed to a direction slot to read the stored direction instead of setting it. Init and the
// state import use it to key in the direction the feedback area already holds.
constexpr std::uint32_t kDirectionQuery = 0x8;
// Added to the reset flags by init only; restart passes 0 and zi_cipher_ctx_reset passes its
// caller's flags unchanged.
constexpr std::uint32_t kResetKeepKey = 0x10;


std::uint32_t areaAlignment(const Z_CIPHER_METHOD* m) {
    return m != nullptr && (m->flags & ZI_CIPHER_ALIGN16) ? 16 : 8;
}

// Rounds the header up to a multiple of 16, which suits both area alignments: a 76-byte header
// would give (76 + 15) & ~15 = 80.
constexpr std::uint32_t kHeaderSize = (sizeof(Z_CIPHER_CTX) + 15) & ~15u;

// Header, aligned state, aligned feedback area, and room to align the areas on whatever
// boundary the allocator's block starts.
std::uint32_t neededSize(const Z_CIPHER_METHOD* m) {
    if (m == nullptr) return kHeaderSize;
    std::uint32_t a = areaAlignment(m);
    // The extra a bytes cover the shift placeAreas makes when the block starts off the boundary.
    // With a = 16, a 20-byte state and a 36-byte feedback area, the size is kHeaderSize + 32 + 48
    // + 16. This sum and placeAreas must change together.
    return kHeaderSize + static_cast<std::uint32_t>(zi_align_up(m->stateSize, a) + zi_align_up(m->feedbackSize, a)) + a;
}

// Sets the area pointers from the block's real address. With an 80-byte header, a = 16 and a block
// at 0x1008, the first free byte 0x1058 moves up to 0x1060; a 20-byte state then ends at 0x1074
// and the feedback area starts at 0x1080. The feedback pointer is set even when the feedback size
// is 0, while an empty state gives null.
void placeAreas(Z_CIPHER_CTX* ctx, const Z_CIPHER_METHOD* m) {
    std::uint32_t a = areaAlignment(m);
    std::uintptr_t p = zi_align_up(reinterpret_cast<std::uintptr_t>(ctx) + kHeaderSize, a);
    ctx->state = m->stateSize != 0 ? reinterpret_cast<void*>(p) : nullptr;
    p = zi_align_up(p + m->stateSize, a);
    ctx->feedback = reinterpret_cast<void*>(p);
}

void releaseRuntimeMethod(const Z_CIPHER_METHOD* m) {
    // A record with its own memory object was built at run time and belongs to its one context, so
    // it is freed here. Constant records have a null mem and are left alone, which is why casting
    // away const is acceptable.
    if (m != nullptr && m->mem != nullptr) zi_mem_free(m->mem, const_cast<Z_CIPHER_METHOD*>(m));
}

void wipeKeyCopy(Z_CIPHER_CTX* ctx) {
    if (ctx->keyCopy != nullptr) zi_mem_free_wipe(ctx->mem, ctx->keyCopy, ctx->keyCopyLength);
    ctx->keyCopy = nullptr;
    ctx->keyCopyLength = 0;
}

// Frees everything the context holds, without running the method's cleanup.
void releaseContext(Z_CIPHER_CTX* ctx) {
    const Z_CIPHER_METHOD* m = ctx->method;
    Z_MEM* mem = ctx->mem;
    if (ctx->flags & ZI_CIPHER_CTX_FEEDBACK_ALLOCATED) {
        zi_mem_free_wipe(mem, ctx->feedback, m != nullptr ? m->feedbackSize : 0);
    }
    if (ctx->flags & ZI_CIPHER_CTX_STATE_ALLOCATED) {
        zi_mem_free_wipe(mem, ctx->state, m != nullptr ? m->stateSize : 0);
    }
    if (ctx->flags & ZI_CIPHER_CTX_SECONDARY_ALLOCATED) {
        zi_mem_free_wipe(mem, ctx->secondary, m != nullptr ? m->stateSize : 0);
    }
    wipeKeyCopy(ctx);
    // Ownership and size also have to be read before the wipe clears them. A context with block
    // size 0 has only its header wiped, and a block without the owned flag is wiped but not freed.
    bool owned = (ctx->flags & ZI_CIPHER_CTX_OWNED) != 0;
    std::uint32_t size = ctx->blockSize != 0 ? ctx->blockSize : sizeof(Z_CIPHER_CTX);
    zi_mem_wipe(ctx, size);
    if (owned) zi_mem_free(mem, ctx);
    // Comes last because the area sizes above are read from this record.
    releaseRuntimeMethod(m);
}

void runCleanup(Z_CIPHER_CTX* ctx) {
    // The cleanup's status does not reach the callers, so a failing cleanup does not stop a
    // release.
    if (ctx->method != nullptr && ctx->method->cleanup != nullptr) zi_release_done(ctx->method->cleanup(ctx));
}

// Callers test the result directly as a condition, which works because ZI_ST_OK is zero.
ZiStatus checkContext(const Z_CIPHER_CTX* ctx) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    return ZI_ST_OK;
}

ZiStatus keepKeyCopy(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength) {
    // The recorded length decides whether the buffer is reused. After a 32-byte key, a 16-byte key
    // reuses the buffer and records 16; another 32-byte key then finds 16 < 32 and gets a new
    // buffer.
    if (ctx->keyCopy != nullptr && ctx->keyCopyLength < keyLength) wipeKeyCopy(ctx);
    if (ctx->keyCopy == nullptr) {
        void* copy = nullptr;
        if (ctx->mem == nullptr) return ZI_ST_NO_ALLOCATOR;
        ZiStatus rc = zi_mem_call_alloc(&copy, keyLength, ctx->mem, ZI_MEM_ZERO);
        if (rc != ZI_ST_OK) return rc;
        ctx->keyCopy = static_cast<std::uint8_t*>(copy);
    } else {
        // Wiping the whole old length before the copy leaves no tail of a longer earlier key
        // behind the new one.
        zi_mem_wipe(ctx->keyCopy, ctx->keyCopyLength);
    }
    if (keyLength != 0) std::memcpy(ctx->keyCopy, key, keyLength);
    // The copy's recorded length is the key's, so that re-keying from the copy uses exactly
    // the key (a longer reused buffer is zero beyond it).
    ctx->keyCopyLength = keyLength;
    ctx->flags |= ZI_CIPHER_CTX_KEEP_KEY;
    ctx->keyLength = keyLength;
    return ZI_ST_OK;
}

}  // namespace

// Creates a context, or rebinds the one already in *holder to another method. A reused block keeps
// its header, including a kept key copy, while state and feedback start from zero. A null method
// is allowed and gives a context without areas, which most calls then refuse with ZI_ST_NO_METHOD.
ZiStatus zi_cipher_ctx_new(Z_CIPHER_CTX** holder, const Z_CIPHER_METHOD* method, Z_MEM* mem) {
    if (holder == nullptr) return ZI_ST_NULL_ARG;
    std::uint32_t needed = neededSize(method);
    Z_CIPHER_CTX* ctx = *holder;
    // The old method's cleanup must see its own state, so it runs before the block is zeroed or
    // replaced.
    if (ctx != nullptr) runCleanup(ctx);

    // The block is reused only under the memory object it came from (or when the caller names
    // none): a block goes back to the allocator that made it, and the key copies allocated
    // later come from the memory object the caller asked for.
    if (ctx != nullptr && ctx->blockSize >= needed && (mem == nullptr || mem == ctx->mem)) {
        // Reuse the block: everything after the header goes back to zero.
        std::memset(reinterpret_cast<std::uint8_t*>(ctx) + kHeaderSize, 0, ctx->blockSize - kHeaderSize);
        if (ctx->method != method) releaseRuntimeMethod(ctx->method);
    } else {
        // The caller's memory object wins; without one, a block that is too small is replaced from
        // the allocator it came from.
        Z_MEM* use = mem != nullptr ? mem : ctx != nullptr ? ctx->mem : nullptr;
        if (use == nullptr) return ZI_ST_NO_ALLOCATOR;
        void* block = nullptr;
        // The new block is obtained before the old one is released, so on failure *holder still
        // points to an existing context.
        ZiStatus rc = zi_mem_call_alloc(&block, needed, use, ZI_MEM_ZERO);
        if (rc != ZI_ST_OK) return rc;
        if (ctx != nullptr) releaseContext(ctx);
        ctx = static_cast<Z_CIPHER_CTX*>(block);
        ctx->mem = use;
        ctx->flags = ZI_CIPHER_CTX_OWNED;
        ctx->blockSize = needed;
        *holder = ctx;
    }

    if (ctx->flags & ZI_CIPHER_CTX_SECONDARY_ALLOCATED) {
        zi_mem_free_wipe(ctx->mem, ctx->secondary, ctx->method != nullptr ? ctx->method->stateSize : 0);
        ctx->flags &= ~ZI_CIPHER_CTX_SECONDARY_ALLOCATED;
    }
    ctx->secondary = nullptr;
    ctx->method = method;
    ctx->keyLength = 0;
    if (method != nullptr) {
        placeAreas(ctx, method);
    } else {
        ctx->state = nullptr;
        ctx->feedback = nullptr;
    }
    // The zeroed state holds no key schedule, so updates are refused until init runs again.
    ctx->status &= ~ZI_CIPHER_KEYED;
    return ZI_ST_OK;
}

ZiStatus zi_cipher_ctx_free(Z_CIPHER_CTX* ctx) {
    if (ctx == nullptr) return ZI_ST_OK;
    runCleanup(ctx);
    releaseContext(ctx);
    return ZI_ST_OK;
}

// Keys the context in one of three ways: with the key given, with no key when the context is
// already keyed or the method needs none, or from the kept copy. The order is then key set-up,
// direction, reset. A null feedback selects the context's own area.
ZiStatus zi_cipher_ctx_init(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t* key,
                            std::uint32_t keyLength, std::uint32_t direction, std::uint32_t flags) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    const Z_CIPHER_METHOD* m = ctx->method;
    if (feedback == nullptr) feedback = ctx->feedback;

    const std::uint8_t* setupKey = key;
    std::uint32_t setupLength = keyLength;
    std::uint32_t setupDirection = direction;
    bool fromCopy = false;

    if (key != nullptr) {
        // The range is checked before anything changes, so a key of the wrong length leaves the
        // earlier key usable.
        if (keyLength < m->minKeyLength || keyLength > m->maxKeyLength) return ZI_ST_BAD_LENGTH;
        if (flags & ZI_CIPHER_INIT_KEEP_KEY) {
            if (ZiStatus rc = keepKeyCopy(ctx, key, keyLength)) return rc;
        }
        ctx->status |= ZI_CIPHER_KEYED;
    } else if (keyLength == 0 && m->minKeyLength == 0) {
        ctx->status |= ZI_CIPHER_KEYED;
    }

    // Reached only without a key on an unkeyed context, for example after zi_cipher_ctx_new reused
    // the block. When the method has a direction slot, the stored direction replaces the caller's
    // argument.
    if (!(ctx->status & ZI_CIPHER_KEYED)) {
        if (ctx->keyCopy == nullptr) return ZI_ST_NOT_READY;
        if (m->direction != nullptr) {
            setupDirection = static_cast<std::uint32_t>(m->direction(ctx, feedback, nullptr, 0, 0, kDirectionQuery));
        }
        ctx->status |= ZI_CIPHER_KEYED;
        setupKey = ctx->keyCopy;
        // A rebound context has keyLength 0 but may still hold its copy, so the copy's length
        // stands in: with a 16-byte copy, the set-up gets 16.
        setupLength = ctx->keyLength != 0 ? ctx->keyLength : ctx->keyCopyLength;
        fromCopy = true;
    }

    if (m->keySetup != nullptr) {
        ZiStatus rc = m->keySetup(ctx, setupKey, setupLength, setupDirection, flags);
        if (rc != ZI_ST_OK) {
            // No schedule may be trusted after a failed set-up: the context must be keyed again.
            ctx->status &= ~ZI_CIPHER_KEYED;
            return rc;
        }
    }
    // Skipped when keying from the copy, since the direction used was just read from this same
    // feedback area.
    if (!fromCopy && m->direction != nullptr) m->direction(ctx, feedback, key, keyLength, direction, flags);
    if (m->reset != nullptr) return m->reset(ctx, feedback, flags | kResetKeepKey);
    return ZI_ST_OK;
}

ZiStatus zi_cipher_ctx_set_key(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength,
                               std::uint32_t direction, std::uint32_t flags) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    return zi_cipher_ctx_init(ctx, ctx->feedback, key, keyLength, direction, flags);
}

// Starts over in the given direction with the key already in place: the set-up gets a null key and
// ZI_CIPHER_SETUP_NO_KEY, and the direction is stored before the reset runs.
ZiStatus zi_cipher_ctx_restart(Z_CIPHER_CTX* ctx, std::uint32_t direction) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    const Z_CIPHER_METHOD* m = ctx->method;
    if (m->keySetup != nullptr) {
        ZiStatus rc = m->keySetup(ctx, nullptr, ctx->keyLength, direction, ZI_CIPHER_SETUP_NO_KEY);
        if (rc != ZI_ST_OK) return rc;
    }
    if (m->direction != nullptr) m->direction(ctx, ctx->feedback, nullptr, 0, direction, 0);
    if (m->reset != nullptr) return m->reset(ctx, ctx->feedback, 0);
    return ZI_ST_OK;
}

ZiStatus zi_cipher_ctx_reset(Z_CIPHER_CTX* ctx, std::uint32_t flags) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    // A method without a reset slot has nothing to rewind, so the call succeeds.
    if (ctx->method->reset == nullptr) return ZI_ST_OK;
    return ctx->method->reset(ctx, ctx->feedback, flags);
}

ZiStatus zi_cipher_ctx_set_iv(Z_CIPHER_CTX* ctx, const std::uint8_t* iv, std::uint32_t ivLength,
                              std::uint32_t /*flags*/) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    // A method that takes no IV accepts the call and ignores its arguments, so callers need not
    // tell such modes apart.
    if (ctx->method->setIv == nullptr) return ZI_ST_OK;
    return ctx->method->setIv(ctx, ctx->feedback, iv, ivLength);
}

ZiStatus zi_cipher_ctx_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in,
                              std::uint32_t length) {
    if (ZiStatus rc = checkContext(ctx)) return rc;
    if (!(ctx->status & ZI_CIPHER_KEYED)) return ZI_ST_NOT_READY;
    if (ctx->method->update == nullptr) return ZI_ST_NOT_PROVIDED;
    ZiStatus rc = ctx->method->update(ctx, out, in, length, ctx->feedback);
    // The hook runs whether or not the update succeeded, and the update's status is what the
    // caller gets.
    if (ctx->method->flags & ZI_CIPHER_POST_HOOK) zi_op_post_hook();
    return rc;
}

// Answers queries about a method, which may be asked without a context; the feedback pointer
// handed to the slots can then be null.
ZiStatus zi_cipher_method_info(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, std::int32_t id,
                               std::int32_t* value, void** pointer, void* feedback) {
    if (method == nullptr) {
        if (ctx == nullptr) return ZI_ST_NULL_ARG;
        method = ctx->method;
        if (method == nullptr) return ZI_ST_NO_METHOD;
    }
    if (feedback == nullptr && ctx != nullptr) feedback = ctx->feedback;
    auto number = [&](std::int64_t v) { return zi_answer_number(value, v); };
    auto address = [&](const void* p) { return zi_answer_pointer(pointer, p); };
    switch (id) {
    case ZI_CIPHER_INFO_BLOCK_SIZE: return number(method->blockSize);
    case ZI_CIPHER_INFO_MIN_KEY: return number(method->minKeyLength);
    case ZI_CIPHER_INFO_MAX_KEY: return number(method->maxKeyLength);
    case ZI_CIPHER_INFO_DEFAULT_KEY: return number(method->defaultKeyLength);
    case ZI_CIPHER_INFO_IV_LENGTH: return number(method->ivLength);
    // The bare sum of both areas, without header, alignment or spare room, so it is smaller than
    // the block zi_cipher_ctx_new allocates.
    case ZI_CIPHER_INFO_CTX_SIZE: return number(method->stateSize + method->feedbackSize);
    // The length and pointer fields lie together like a Z_DATA {length; data}.
    case ZI_CIPHER_INFO_OID: return address(&method->oidLength);
    case ZI_CIPHER_INFO_WORD14: return number(method->word14);
    case ZI_CIPHER_INFO_NAME:
        if ((method->flags & ZI_CIPHER_NAME_FROM_CONTROL) && method->control != nullptr) {
            return method->control(method, ctx, feedback, id, value, pointer);
        }
        return address(method->name);
    case ZI_CIPHER_INFO_CONTROL: return address(reinterpret_cast<const void*>(method->control));
    case ZI_CIPHER_INFO_USABLE:
        // Without a fallback slot there is no processor condition to test, so the method reports
        // itself usable.
        if (method->infoFallback == nullptr) return number(1);
        return method->infoFallback(method, ctx, feedback, id, value, pointer);
    case 31:
    case 32:
        if (method->control != nullptr) return method->control(method, ctx, feedback, id, value, pointer);
        return zi_answer_nothing(value, pointer);
    default:
        if (method->infoFallback != nullptr) return method->infoFallback(method, ctx, feedback, id, value, pointer);
        return ZI_ST_NOT_PROVIDED;
    }
}

// Sends an id to a context field, to the method's control slot or on to the method query. The same
// number can mean something else here than in zi_cipher_method_info: 4 is the current key length
// here and the default key length there, and 17 goes to the control slot here but returns its
// address there.
ZiStatus zi_cipher_ctrl(Z_CIPHER_CTX* ctx, std::int32_t id, Z_DATA* item, void** pointer, void* feedback) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    if (feedback == nullptr) feedback = ctx->feedback;
    // The item's length is the value of the call; its data is the pointer unless the caller
    // gave a pointer slot of its own.
    std::int32_t* value = item != nullptr ? reinterpret_cast<std::int32_t*>(&item->length) : nullptr;
    void** slot = pointer != nullptr ? pointer : item != nullptr ? reinterpret_cast<void**>(&item->data) : nullptr;
    auto toControl = [&]() -> ZiStatus {
        const Z_CIPHER_METHOD* m = ctx->method;
        if (m == nullptr) return ZI_ST_NO_METHOD;
        if (m->control == nullptr) return ZI_ST_NOT_PROVIDED;
        return m->control(m, ctx, feedback, id, value, slot);
    };

    // Ids with a bit in 0xF0000 belong to the method, whatever their low part: 0x10001 & 0xF0000
    // is 0x10000, so it goes to the control slot and cannot be mistaken for id 1.
    if (id & 0xF0000) return toControl();
    switch (id) {
    case ZI_CIPHER_CTRL_KEY_LENGTH:
        if (item == nullptr) return ZI_ST_NULL_ARG;
        item->length = ctx->keyLength;
        return ZI_ST_OK;
    case ZI_CIPHER_CTRL_GET_AUX:
        if (item == nullptr) return ZI_ST_NULL_ARG;
        item->length = ctx->auxLength;
        return ZI_ST_OK;
    case ZI_CIPHER_CTRL_SET_AUX:
        if (item == nullptr) return ZI_ST_NULL_ARG;
        ctx->auxLength = item->length;
        return ZI_ST_OK;
    case 10:
    case ZI_CIPHER_CTRL_CHAIN_BLOCK:
    case ZI_CIPHER_CTRL_SAVED_IV:
    case 17:
    case 18:
    case 19:
    case ZI_CIPHER_CTRL_DIRECTION:
    case ZI_CIPHER_CTRL_COUNTER_WIDTH:
    case ZI_CIPHER_CTRL_POSITION:
    case ZI_CIPHER_CTRL_SET_POSITION:
        return toControl();
    // Hands out the context's own buffer, not a duplicate. The context keeps ownership, and the
    // pointer goes stale once the copy is replaced or the context freed.
    case ZI_CIPHER_CTRL_KEY_COPY:
        if (slot == nullptr) return ZI_ST_NULL_ARG;
        *slot = ctx->keyCopy;
        if (item != nullptr) item->length = ctx->keyCopyLength;
        return ZI_ST_OK;
    case ZI_CIPHER_CTRL_REFUSED: return ZI_ST_BAD_PARAMETER;
    default: return zi_cipher_method_info(nullptr, ctx, id, value, slot, feedback);
    }
}

ZiStatus zi_cipher_ctx_ctrl(Z_CIPHER_CTX* ctx, std::int32_t id, Z_DATA* item, void** pointer) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    return zi_cipher_ctrl(ctx, id, item, pointer, ctx->feedback);
}

ZiStatus zi_cipher_ctx_ctrl_data(Z_CIPHER_CTX* ctx, std::int32_t id, std::uint32_t length, std::uint8_t* data) {
    // The item is local, so a length or pointer the control slot writes into it is lost; results
    // reach the caller only as bytes written through data.
    Z_DATA item{length, data};
    return zi_cipher_ctx_ctrl(ctx, id, &item, nullptr);
}

ZiStatus zi_cipher_ctx_export_state(Z_CIPHER_CTX* ctx, std::uint8_t* out, std::uint32_t* length,
                                    std::uint32_t capacity) {
    if (ctx == nullptr || length == nullptr) return ZI_ST_NULL_ARG;
    const Z_CIPHER_METHOD* m = ctx->method;
    if (m == nullptr || m->descriptor == nullptr || !(m->flags & ZI_CIPHER_EXPORTABLE)) return ZI_ST_NOT_PROVIDED;
    // The import keys the context again from the key copy, so a keyed state without one is not
    // exported.
    if (ctx->keyLength != 0 && ctx->keyCopy == nullptr) return ZI_ST_NOT_READY;
    return zi_state_copy_fields(m->descriptor, ctx, out, capacity, length);
}

ZiStatus zi_cipher_ctx_import_state(Z_CIPHER_CTX* ctx, const std::uint8_t* in, std::uint32_t* consumed,
                                    std::uint32_t length) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    const Z_CIPHER_METHOD* m = ctx->method;
    if (m == nullptr || m->descriptor == nullptr || !(m->flags & ZI_CIPHER_EXPORTABLE)) return ZI_ST_NOT_PROVIDED;
    if (ctx->mem == nullptr) return ZI_ST_NO_ALLOCATOR;

    // A saved state is outside input. It is restored over a copy of the whole context kept
    // aside, checked, and keyed; a state that fails any step leaves the context as it was.
    const std::uint32_t size = ctx->blockSize;
    // Holds the header, the schedule and the feedback area as they were, which is everything in
    // the block that the load may overwrite.
    void* kept = nullptr;
    if (ZiStatus rc = zi_mem_call_alloc(&kept, size, ctx->mem, 0)) return rc;
    std::memcpy(kept, ctx, size);
    std::uint8_t* oldCopy = ctx->keyCopy;
    const std::uint32_t oldCopyLength = ctx->keyCopyLength;
    // Kept because the load can overwrite the status word; the test below needs to know whether a
    // schedule was in place beforehand.
    const std::uint32_t oldStatus = ctx->status;
    ctx->keyCopy = nullptr;  // a key copy in the state is restored into a buffer of its own

    ZiStatus rc = zi_state_load_fields(m->descriptor, ctx, in, length, consumed, ctx->mem);
    // A key copy in the state has the key length read just before it as its length.
    std::uint8_t* newCopy = ctx->keyCopy;
    const std::uint32_t newCopyLength = newCopy != nullptr ? ctx->keyLength : 0;
    if (rc == ZI_ST_OK) {
        if (newCopy != nullptr) {
            ctx->keyCopyLength = newCopyLength;
        } else {
            ctx->keyCopy = oldCopy;  // the state carries none: the context keeps its own
        }
        ctx->flags |= ZI_CIPHER_CTX_KEEP_KEY;
        if (ctx->keyCopyLength == 0) ctx->keyCopyLength = ctx->keyLength;
        rc = zi_cipher_check_imported(ctx);
    }
    // The schedule is built again from the key rather than taken from the saved state, in the
    // direction the restored feedback area reports. Any set-up failure is reported as bad data,
    // since the key and its length have just been restored.
    if (rc == ZI_ST_OK && ctx->keyLength != 0 && m->direction != nullptr && m->keySetup != nullptr) {
        std::uint32_t direction =
            static_cast<std::uint32_t>(m->direction(ctx, ctx->feedback, nullptr, 0, 0, kDirectionQuery));
        if (m->keySetup(ctx, ctx->keyCopy, ctx->keyLength, direction, ZI_CIPHER_SETUP_NO_KEY) != ZI_ST_OK) {
            rc = ZI_ST_BAD_DATA;
        }
    } else if (rc == ZI_ST_OK && ctx->keyLength == 0 && m->minKeyLength != 0 && !(oldStatus & ZI_CIPHER_KEYED)) {
        // A state saved without its key cannot key a context that has no schedule: the
        // restored "keyed" mark would let updates run on an empty schedule.
        ctx->status &= ~ZI_CIPHER_KEYED;
    }

    // One key buffer survives. On failure the new one is dropped and the header copied back points
    // to the old one again; on success a new one replaces the old, and with no new one the old
    // simply stays.
    if (rc != ZI_ST_OK) {
        zi_mem_free_wipe(ctx->mem, newCopy, newCopyLength);
        std::memcpy(ctx, kept, size);
    } else if (newCopy != nullptr) {
        zi_mem_free_wipe(ctx->mem, oldCopy, oldCopyLength);
    }
    // The kept block contains the earlier key schedule, so it is wiped on both paths.
    zi_mem_free_wipe(ctx->mem, kept, size);
    return rc;
}

ZiStatus zi_cipher_check_imported(const Z_CIPHER_CTX* ctx) {
    const Z_CIPHER_METHOD* m = ctx->method;
    // The key set-up reads key-length bytes from the kept copy.
    if (ctx->keyLength != 0) {
        // With limits of 16 and 32, a restored length of 40 is refused here, before any set-up
        // reads that many bytes.
        if (ctx->keyLength < m->minKeyLength || ctx->keyLength > m->maxKeyLength) return ZI_ST_BAD_DATA;
        if (ctx->keyCopy == nullptr || ctx->keyCopyLength < ctx->keyLength) return ZI_ST_BAD_DATA;
    }
    if (m->control == nullptr) return ZI_ST_OK;
    auto* self = const_cast<Z_CIPHER_CTX*>(ctx);
    // Null value and pointer accompany the id, as there is nothing to return but the status. A
    // control slot that does not know the id answers ZI_ST_NOT_PROVIDED, which counts as
    // acceptance.
    ZiStatus rc = m->control(m, self, ctx->feedback, ZI_CIPHER_CTRL_IMPORTED, nullptr, nullptr);
    return rc == ZI_ST_NOT_PROVIDED ? ZI_ST_OK : rc;
}

std::uint32_t zi_cipher_ctx_method_flags(const Z_CIPHER_CTX* ctx) {
    return ctx != nullptr && ctx->method != nullptr ? ctx->method->flags : 0;
}

std::uint32_t zi_cipher_method_flags(const Z_CIPHER_METHOD* method) {
    return method != nullptr ? method->flags : 0;
}

std::int32_t zi_cipher_method_query_len(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, std::int32_t id) {
    std::int32_t value = 0;
    void* pointer = nullptr;
    // A failed query and a true answer of 0 look the same to the caller, which suits yes-or-no
    // queries such as ZI_CIPHER_INFO_USABLE.
    if (zi_cipher_method_info(method, ctx, id, &value, &pointer, nullptr) != ZI_ST_OK) return 0;
    return value;
}

ZiStatus zi_cipher_ctx_method_info(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, std::int32_t id,
                                   std::int32_t* value, void** pointer) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    // The method may differ from the one the context is bound to, or be null for the context's
    // own; the feedback area is the context's in either case.
    return zi_cipher_method_info(method, ctx, id, value, pointer, ctx->feedback);
}

// Does nothing, so ZI_CIPHER_POST_HOOK currently costs a call and changes no result.
void zi_op_post_hook() {}
