// HMAC (RFC 2104) over any digest record. The inner digest's state after the inner and the
// outer pad is saved once per key, so each message costs one state restore per pad.

#include "kernel/mac/mac.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/info_answers.h"
#include "kernel/state_fields.h"

#include <cstddef>
#include <cstring>

namespace {

struct HmacState {
    std::uint8_t* keyBlock;  // B bytes: the key (or its digest), zero-padded
    Z_DIGEST_CTX* inner;
    std::uint32_t keyBlockLength;  // B
    std::uint32_t digestLength;    // L
    std::uint8_t* innerPad;        // inner digest state after key ^ 0x36
    std::uint8_t* outerPad;        // inner digest state after key ^ 0x5C
    std::uint32_t savedLength;
    std::uint32_t rawCopy;  // 1: pad states are plain copies of core and framing state
};
static_assert(sizeof(HmacState) <= 64);

HmacState* stateOf(Z_DIGEST_CTX* ctx) { return static_cast<HmacState*>(ctx->framing); }

void freePads(Z_DIGEST_CTX* ctx, HmacState* s) {
    zi_mem_free_wipe(ctx->mem, s->innerPad, s->savedLength);
    zi_mem_free_wipe(ctx->mem, s->outerPad, s->savedLength);
    s->innerPad = s->outerPad = nullptr;
}

std::uint32_t rawStateLength(const Z_DIGEST_METHOD* m) {
    return m->core->stateSize + m->framing->stateSize;
}

// A raw image of a core state may hold the core's own bindings (a table pointer) besides its
// chaining values. The core's init with "keep chaining values" sets exactly those bindings,
// so the bytes it sets in a zeroed state mark them: they are left out of a saved image (no
// library address goes into an exported state) and bound afresh on every restore.
void clearBindings(const Z_DIGEST_CORE* core, std::uint8_t* image) {
    alignas(16) std::uint8_t probe[256];
    if (core->stateSize > sizeof probe) return;
    std::memset(probe, 0, core->stateSize);
    // A core that cannot bind into a probe marks no bytes: the image is saved whole.
    if (core->init(probe, 1) != ZI_ST_OK) return;
    for (std::uint32_t i = 0; i < core->stateSize; ++i) {
        if (probe[i] != 0) image[i] = 0;
    }
}

ZiStatus saveState(HmacState* s, std::uint8_t* out) {
    Z_DIGEST_CTX* inner = s->inner;
    if (s->rawCopy) {
        const Z_DIGEST_METHOD* m = inner->method;
        std::memcpy(out, inner->core, m->core->stateSize);
        clearBindings(m->core, out);
        std::memcpy(out + m->core->stateSize, inner->framing, m->framing->stateSize);
        return ZI_ST_OK;
    }
    std::uint32_t length = 0;
    return zi_digest_ctx_export_state(inner, out, &length, s->savedLength);
}

ZiStatus restoreState(HmacState* s, const std::uint8_t* in) {
    Z_DIGEST_CTX* inner = s->inner;
    if (s->rawCopy) {
        const Z_DIGEST_METHOD* m = inner->method;
        std::memcpy(inner->core, in, m->core->stateSize);
        std::memcpy(inner->framing, in + m->core->stateSize, m->framing->stateSize);
        return m->core->init(inner->core, 1);  // the core's own bindings, not the image's
    }
    std::uint32_t consumed = 0;
    return zi_digest_ctx_import_state(inner, in, &consumed, s->savedLength);
}

// Absorbs the key block xor `pad` into a fresh inner digest and saves the state.
ZiStatus absorbPad(HmacState* s, std::uint8_t* saved) {
    ZiStatus rc = zi_digest_init(s->inner);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s->inner, s->keyBlock, s->keyBlockLength);
    if (rc == ZI_ST_OK) rc = saveState(s, saved);
    return rc;
}

void xorBlock(std::uint8_t* block, std::uint32_t length, std::uint8_t value) {
    for (std::uint32_t i = 0; i < length; ++i) block[i] ^= value;
}

ZiStatus setKey(Z_DIGEST_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength) {
    HmacState* s = stateOf(ctx);
    if (s->inner == nullptr) return ZI_ST_NO_METHOD;
    const std::uint32_t b = s->keyBlockLength;
    std::memset(s->keyBlock, 0, b);
    ZiStatus rc = ZI_ST_OK;
    if (keyLength > b) {
        rc = zi_digest_init(s->inner);
        if (rc == ZI_ST_OK) rc = zi_digest_update(s->inner, key, keyLength);
        if (rc == ZI_ST_OK) rc = zi_digest_final(s->inner, s->keyBlock);
        if (rc != ZI_ST_OK) return rc;
    } else if (keyLength != 0) {
        std::memcpy(s->keyBlock, key, keyLength);
    }

    // Fresh pad buffers for the inner digest record as it is now.
    const Z_DIGEST_METHOD* m = s->inner->method;
    freePads(ctx, s);
    s->rawCopy = (m->flags & ZI_DIGEST_RAW_COPY) && m->core != nullptr ? 1 : 0;
    std::uint32_t length = 0;
    if (s->rawCopy) {
        length = rawStateLength(m);
    } else {
        rc = zi_digest_ctx_export_state(s->inner, nullptr, &length, 0);
        if (rc != ZI_ST_OK) return rc;
    }
    s->savedLength = static_cast<std::uint32_t>(zi_align_up(length, 8));
    // The memory layer's own calls: their statuses are kernel statuses, as this function's are.
    rc = zi_mem_call_alloc(reinterpret_cast<void**>(&s->innerPad), s->savedLength, ctx->mem, ZI_MEM_ZERO);
    if (rc == ZI_ST_OK) rc = zi_mem_call_alloc(reinterpret_cast<void**>(&s->outerPad), s->savedLength, ctx->mem, ZI_MEM_ZERO);
    if (rc != ZI_ST_OK) {
        freePads(ctx, s);
        return rc;
    }

    xorBlock(s->keyBlock, b, 0x36);
    rc = absorbPad(s, s->innerPad);
    xorBlock(s->keyBlock, b, 0x36 ^ 0x5C);
    if (rc == ZI_ST_OK) rc = absorbPad(s, s->outerPad);
    xorBlock(s->keyBlock, b, 0x5C);
    if (rc != ZI_ST_OK) freePads(ctx, s);
    return rc;
}

ZiStatus setDigest(Z_DIGEST_CTX* ctx, const Z_DIGEST_METHOD* digest) {
    HmacState* s = stateOf(ctx);
    ZiStatus rc = zi_digest_ctx_new(&s->inner, digest, ctx->mem);
    if (rc == ZI_ST_OK) rc = zi_digest_init(s->inner);
    if (rc != ZI_ST_OK) return rc;
    std::int32_t b = 0, l = 0;
    rc = zi_digest_method_info(digest, s->inner, ZI_DIGEST_INFO_BLOCK_LENGTH, &b, nullptr);
    if (rc == ZI_ST_OK) rc = zi_digest_method_info(digest, s->inner, ZI_DIGEST_INFO_DIGEST_LENGTH, &l, nullptr);
    if (rc != ZI_ST_OK) return rc;
    if (b <= 0) return ZI_ST_BAD_PARAMETER;
    // The key block is exactly B bytes long, so that its recorded length is what is wiped
    // when it goes: a block of another length is replaced (the contents that fit move over).
    if (s->keyBlock == nullptr || s->keyBlockLength != static_cast<std::uint32_t>(b)) {
        std::uint8_t* sized = nullptr;
        rc = zi_mem_call_alloc(reinterpret_cast<void**>(&sized), static_cast<std::uint32_t>(b), ctx->mem, ZI_MEM_ZERO);
        if (rc != ZI_ST_OK) return rc;
        if (s->keyBlock != nullptr) {
            std::uint32_t keep = s->keyBlockLength < static_cast<std::uint32_t>(b) ? s->keyBlockLength
                                                                                  : static_cast<std::uint32_t>(b);
            std::memcpy(sized, s->keyBlock, keep);
        }
        zi_mem_free_wipe(ctx->mem, s->keyBlock, s->keyBlockLength);
        s->keyBlock = sized;
    }
    s->keyBlockLength = static_cast<std::uint32_t>(b);
    s->digestLength = static_cast<std::uint32_t>(l);
    freePads(ctx, s);
    return ZI_ST_OK;
}

ZiStatus hmacInit(Z_DIGEST_CTX* ctx, std::uint32_t flags) {
    if (flags & 1) return ZI_ST_OK;
    HmacState* s = stateOf(ctx);
    if (s->inner == nullptr) return ZI_ST_NO_METHOD;
    if (s->innerPad == nullptr) {
        ZiStatus rc = setKey(ctx, nullptr, 0);  // no key set: HMAC with the empty key
        if (rc != ZI_ST_OK) return rc;
    }
    return restoreState(s, s->innerPad);
}

ZiStatus hmacUpdate(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
    HmacState* s = stateOf(ctx);
    if (s->inner == nullptr) return ZI_ST_NO_METHOD;
    return zi_digest_update(s->inner, data, length);
}

ZiStatus hmacFinal(Z_DIGEST_CTX* ctx, std::uint8_t* out) {
    HmacState* s = stateOf(ctx);
    if (s->inner == nullptr) return ZI_ST_NO_METHOD;
    if (s->outerPad == nullptr) return ZI_ST_NOT_READY;
    ZiStatus rc = zi_digest_final(s->inner, out);
    if (rc == ZI_ST_OK) rc = restoreState(s, s->outerPad);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s->inner, out, s->digestLength);
    if (rc == ZI_ST_OK) rc = zi_digest_final(s->inner, out);
    return rc;
}

ZiStatus hmacCleanup(Z_DIGEST_CTX* ctx) {
    HmacState* s = stateOf(ctx);
    zi_release_done(zi_digest_ctx_free(s->inner));
    zi_mem_free_wipe(ctx->mem, s->keyBlock, s->keyBlockLength);
    freePads(ctx, s);
    std::memset(s, 0, sizeof *s);
    return ZI_ST_OK;
}

// A restored state's lengths size the copies and clears of later key sets, restores and
// finals: each must be the inner digest's own, and the pads must hold a whole saved state.
ZiStatus checkImported(Z_DIGEST_CTX* ctx) {
    const HmacState* s = stateOf(ctx);
    if (s->inner == nullptr || s->keyBlock == nullptr) return ZI_ST_BAD_DATA;
    const Z_DIGEST_METHOD* m = s->inner->method;
    std::int32_t b = 0, l = 0;
    if (zi_digest_method_info(m, s->inner, ZI_DIGEST_INFO_BLOCK_LENGTH, &b, nullptr) != ZI_ST_OK ||
        zi_digest_method_info(m, s->inner, ZI_DIGEST_INFO_DIGEST_LENGTH, &l, nullptr) != ZI_ST_OK) {
        return ZI_ST_BAD_DATA;
    }
    if (s->keyBlockLength != static_cast<std::uint32_t>(b) || s->digestLength != static_cast<std::uint32_t>(l)) {
        return ZI_ST_BAD_DATA;
    }
    if (s->rawCopy > 1) return ZI_ST_BAD_DATA;
    if (s->rawCopy == 1 && (!(m->flags & ZI_DIGEST_RAW_COPY) || m->core == nullptr)) return ZI_ST_BAD_DATA;
    if ((s->innerPad == nullptr) != (s->outerPad == nullptr)) return ZI_ST_BAD_DATA;
    if (s->innerPad == nullptr) return ZI_ST_OK;  // no key yet: the next init sets the empty key
    std::uint32_t needed = 0;
    if (s->rawCopy == 1) {
        needed = rawStateLength(m);
    } else if (zi_digest_ctx_export_state(s->inner, nullptr, &needed, 0) != ZI_ST_OK) {
        return ZI_ST_BAD_DATA;
    }
    return s->savedLength >= needed && needed != 0 ? ZI_ST_OK : ZI_ST_BAD_DATA;
}

ZiStatus hmacControl(const Z_DIGEST_METHOD* method, Z_DIGEST_CTX* ctx, std::int32_t id,
                     std::int32_t* value, void** pointer) {
    if (id == ZI_MAC_KEY_LENGTH) return zi_answer_number(value, method->keyLengthHint);
    if (id == ZI_DIGEST_INFO_IMPORTED) {
        if (ctx == nullptr || ctx->framing == nullptr) return ZI_ST_NOT_READY;
        return checkImported(ctx);
    }
    if (id == ZI_DIGEST_INFO_USABLE && (ctx == nullptr || ctx->framing == nullptr ||
                                        stateOf(ctx)->inner == nullptr)) {
        if (value) *value = 1;
        return ZI_ST_OK;
    }
    if (id != 4 && id != 5 && id != ZI_MAC_COPY_ALGORITHM && id != ZI_MAC_GET_DIGEST &&
        id != ZI_MAC_SET_DIGEST && id != ZI_MAC_SET_KEY && id != ZI_DIGEST_INFO_USABLE) {
        return ZI_ST_NOT_PROVIDED;  // id 1 and the rest: the generic answers
    }
    if (ctx == nullptr || ctx->framing == nullptr) return ZI_ST_NOT_READY;
    HmacState* s = stateOf(ctx);
    switch (id) {
        case 4:
        case 5:
            if (s->inner == nullptr) return ZI_ST_NO_METHOD;
            return zi_answer_number(value, id == 4 ? s->keyBlockLength : s->digestLength);
        case ZI_MAC_COPY_ALGORITHM: {
            if (s->inner == nullptr) return ZI_ST_NO_METHOD;
            auto* other = pointer ? static_cast<Z_DIGEST_CTX*>(*pointer) : nullptr;
            if (other == nullptr) return ZI_ST_NULL_ARG;
            void* digest = const_cast<Z_DIGEST_METHOD*>(s->inner->method);
            return zi_digest_ctx_ctrl(other, ZI_MAC_SET_DIGEST, nullptr, &digest);
        }
        case ZI_MAC_GET_DIGEST:
            if (s->inner == nullptr) return ZI_ST_NO_METHOD;
            return zi_answer_pointer(pointer, s->inner->method);
        case ZI_MAC_SET_DIGEST:
            if (pointer == nullptr || *pointer == nullptr) return ZI_ST_NULL_ARG;
            return setDigest(ctx, static_cast<const Z_DIGEST_METHOD*>(*pointer));
        case ZI_MAC_SET_KEY:
            if (value == nullptr) return ZI_ST_NULL_ARG;
            return setKey(ctx, pointer ? static_cast<const std::uint8_t*>(*pointer) : nullptr,
                          static_cast<std::uint32_t>(*value));
        default:  // usable: as the inner digest says
            return zi_digest_ctx_ctrl(s->inner, ZI_DIGEST_INFO_USABLE, value, pointer);
    }
}

// The inner digest context (saved in place), key block, lengths, pads and raw-copy flag.
constexpr std::uint32_t kHmacDescriptor[] = {
    zi_field(ZI_FIELD_DIGEST_CTX, 1, 8, offsetof(HmacState, inner), 1),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(HmacState, keyBlockLength), 1),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(HmacState, keyBlock), 0),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(HmacState, digestLength), 1),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(HmacState, savedLength), 1),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(HmacState, innerPad), 0),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(HmacState, outerPad), 0),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(HmacState, rawCopy), 1),
    0,
};

constexpr Z_DIGEST_FRAMING kHmacFraming = {
    hmacInit, hmacUpdate, hmacFinal, hmacCleanup, kHmacDescriptor, 64,
};

constexpr std::uint8_t kHmacOid[] = {0x06, 0x03, 0x29, 0x01, 0x01};

constexpr Z_DIGEST_METHOD kHmac = {
    "hmac", sizeof kHmacOid, kHmacOid, 0, 16, 0, &kHmacFraming, nullptr, hmacControl,
    1, ZI_DIGEST_DUP_INNER_ALG | ZI_DIGEST_MAC | ZI_DIGEST_EXPORTABLE,
};

}  // namespace

const Z_DIGEST_METHOD* zi_method_hmac() { return &kHmac; }
