// The XTS records: two inner ECB contexts (the data key in the context's direction, the tweak
// key for encryption), one data unit per update with ciphertext stealing for a last partial
// block. The data context keeps its direction word in the XTS feedback area, so the whole
// running state can be saved.

#include "kernel/xts/xts.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/info_answers.h"
#include "kernel/modes/combined_ids.h"
#include "kernel/modes/modes.h"
#include "kernel/state_fields.h"
#include "base/cpu_features.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint32_t kDirectionQuery = 0x8;
constexpr std::uint32_t kResetNothing = 0x2;
constexpr std::uint32_t kBlock = 16;

struct State {
    const Z_CIPHER_METHOD* inner;  // the ECB record
    Z_CIPHER_CTX* tweak;           // owned, keyed for encryption with the second key half
    Z_CIPHER_CTX* data;            // owned, keyed with the first half in the context's direction
    char name[32];
};
static_assert(sizeof(State) == 56);

struct Feedback {
    std::uint8_t current[16];  // the tweak of the next data unit
    std::uint8_t saved[16];    // the tweak set last, for reset
    ZI_ECB_FEEDBACK ecb;       // the data context's direction word
    std::uint8_t direction;    // bit 0: 1 encrypt
};
static_assert(sizeof(Feedback) == 36);

State* stateOf(Z_CIPHER_CTX* ctx) { return static_cast<State*>(ctx->state); }

// T times alpha in GF(2^128), little-endian: shift left by one, 0x87 into byte 0 when the top
// bit falls out.
void timesAlpha(std::uint8_t t[16]) {
    std::uint8_t carry = 0;
    for (int i = 0; i < 16; ++i) {
        std::uint8_t next = t[i] >> 7;
        t[i] = static_cast<std::uint8_t>(t[i] << 1 | carry);
        carry = next;
    }
    if (carry) t[0] ^= 0x87;
}

void nextDataUnit(std::uint8_t tweak[16]) {
    for (int i = 0; i < 16; ++i) {
        if (++tweak[i] != 0) break;
    }
}

// Whole blocks through the inner ECB record: each block xored with its tweak before and after,
// a batch at a time so that the record's many-blocks run does the blocks together.
ZiStatus portableRun(State* s, Feedback* fb, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                     std::uint8_t t[16]) {
    constexpr std::uint32_t kBatch = 8;
    std::uint8_t work[kBlock * kBatch];
    std::uint8_t tweaks[kBlock * kBatch];
    ZiStatus rc = ZI_ST_OK;
    while (length != 0 && rc == ZI_ST_OK) {
        std::uint32_t blocks = length / kBlock < kBatch ? length / kBlock : kBatch;
        for (std::uint32_t b = 0; b < blocks; ++b) {
            std::memcpy(tweaks + kBlock * b, t, kBlock);
            for (std::uint32_t i = 0; i < kBlock; ++i) work[kBlock * b + i] = in[kBlock * b + i] ^ t[i];
            timesAlpha(t);
        }
        rc = s->inner->update(s->data, work, work, blocks * kBlock, &fb->ecb);
        if (rc != ZI_ST_OK) break;
        for (std::uint32_t i = 0; i < blocks * kBlock; ++i) out[i] = work[i] ^ tweaks[i];
        in += blocks * kBlock;
        out += blocks * kBlock;
        length -= blocks * kBlock;
    }
    zi_mem_wipe(work, sizeof work);
    zi_mem_wipe(tweaks, sizeof tweaks);
    return rc;
}

// The same on the AES instructions, over the data context's schedule for its direction.
ZiStatus niRun(State* s, Feedback* fb, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
               std::uint8_t t[16]) {
    if (length == 0) return ZI_ST_OK;
    if (fb->direction & 1) {
        zi_aesni_xts_encrypt(in, out, length, zi_encrypt_schedule(s->data), t);
    } else {
        zi_aesni_xts_decrypt(in, out, length, zi_decrypt_schedule(s->data), t);
    }
    return ZI_ST_OK;
}

using Run = ZiStatus (*)(State*, Feedback*, const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint8_t*);

// One data unit. A last partial block of d bytes steals the end of the last whole block's
// ciphertext (IEEE 1619 section 5.3.2); decryption therefore takes the last whole block with
// the tweak after it, then the recombined block with its own.
template <Run RunBlocks>
ZiStatus xtsUpdate(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, void* feedback) {
    if (length < kBlock) return ZI_ST_BUFFER_TOO_SMALL;
    State* s = stateOf(ctx);
    auto* fb = static_cast<Feedback*>(feedback);
    if (s->tweak == nullptr || s->data == nullptr) return ZI_ST_NOT_READY;
    std::uint8_t t[16];
    if (ZiStatus rc = zi_cipher_ctx_update(s->tweak, t, fb->current, kBlock)) return rc;
    nextDataUnit(fb->current);

    const std::uint32_t whole = length & ~(kBlock - 1);
    const std::uint32_t d = length - whole;
    ZiStatus rc = ZI_ST_OK;
    if ((fb->direction & 1) || d == 0) {
        rc = RunBlocks(s, fb, in, out, whole, t);
        if (rc == ZI_ST_OK && d != 0) {
            std::uint8_t* last = out + whole - kBlock;
            std::uint8_t pp[16];
            std::memcpy(pp, in + whole, d);
            std::memcpy(pp + d, last + d, kBlock - d);
            std::memcpy(out + whole, last, d);
            rc = RunBlocks(s, fb, pp, last, kBlock, t);
            zi_mem_wipe(pp, sizeof pp);
        }
    } else {
        rc = RunBlocks(s, fb, in, out, whole - kBlock, t);
        std::uint8_t own[16], after[16], pp[16] = {}, combined[16] = {};
        std::memcpy(own, t, kBlock);
        std::memcpy(after, t, kBlock);
        timesAlpha(after);
        if (rc == ZI_ST_OK) rc = RunBlocks(s, fb, in + whole - kBlock, pp, kBlock, after);
        if (rc == ZI_ST_OK) {
            std::memcpy(combined, in + whole, d);
            std::memcpy(combined + d, pp + d, kBlock - d);
            std::memcpy(out + whole, pp, d);
            rc = RunBlocks(s, fb, combined, out + whole - kBlock, kBlock, own);
        }
        zi_mem_wipe(own, sizeof own);
        zi_mem_wipe(after, sizeof after);
        zi_mem_wipe(pp, sizeof pp);
        zi_mem_wipe(combined, sizeof combined);
    }
    zi_mem_wipe(t, sizeof t);
    return rc;
}

ZiStatus makeInnerContexts(Z_CIPHER_CTX* ctx, const Z_CIPHER_METHOD* inner) {
    State* s = stateOf(ctx);
    if (ZiStatus rc = zi_cipher_ctx_new(&s->tweak, inner, ctx->mem)) return rc;
    if (ZiStatus rc = zi_cipher_ctx_new(&s->data, inner, ctx->mem)) return rc;
    s->inner = inner;
    return ZI_ST_OK;
}

ZiStatus xtsKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                     std::uint32_t flags) {
    State* s = stateOf(ctx);
    if (s->inner == nullptr) {
        const auto* table = static_cast<const ZI_XTS_BLOCK_TABLE*>(ctx->method->blockTable);
        const Z_CIPHER_METHOD* inner = table != nullptr && table->ecb != nullptr ? table->ecb() : nullptr;
        if (inner == nullptr) return ZI_ST_NO_METHOD;
        s->inner = inner;
    }
    if (s->tweak == nullptr || s->data == nullptr) {
        if (ZiStatus rc = makeInnerContexts(ctx, s->inner)) return rc;
    }
    if (key == nullptr) return ZI_ST_OK;
    // Two keys of equal length: a key of odd length has no halves.
    if (keyLength % 2 != 0) return ZI_ST_BAD_LENGTH;
    const std::uint32_t half = keyLength / 2;
    auto* fb = static_cast<Feedback*>(ctx->feedback);
    const std::uint32_t innerFlags = flags & ~ZI_CIPHER_INIT_KEEP_KEY;
    if (ZiStatus rc = zi_cipher_ctx_init(s->data, &fb->ecb, key, half, direction, innerFlags)) return rc;
    return zi_cipher_ctx_init(s->tweak, nullptr, key + half, half, 1, innerFlags);
}

int xtsDirection(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t*, std::uint32_t, std::uint32_t direction,
                 std::uint32_t flags) {
    auto* fb = static_cast<Feedback*>(feedback);
    if (flags & kDirectionQuery) return fb->direction & 1;
    if ((fb->direction & 1) == (direction & 1)) return 0;
    fb->direction = static_cast<std::uint8_t>(direction & 1);
    State* s = stateOf(ctx);
    if (s->data == nullptr || !(s->data->status & ZI_CIPHER_KEYED)) return 0;
    // The data key is turned around for the new direction; no new key is needed.
    // A failure of the inner context shows at its next use; this slot answers a direction.
    static_cast<void>(zi_cipher_ctx_init(s->data, &fb->ecb, nullptr, 0, direction & 1, 0));
    return 0;
}

ZiStatus xtsSetIv(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength) {
    if (iv == nullptr) return ZI_ST_OK;
    State* s = stateOf(ctx);
    const Z_CIPHER_METHOD* inner = s->inner;
    if (inner == nullptr) inner = static_cast<const ZI_XTS_BLOCK_TABLE*>(ctx->method->blockTable)->ecb();
    if (inner->blockSize > kBlock) return ZI_ST_WRONG_MODE;
    if (ivLength < inner->blockSize) return ZI_ST_BAD_LENGTH;
    auto* fb = static_cast<Feedback*>(feedback);
    std::memcpy(fb->current, iv, kBlock);
    std::memcpy(fb->saved, iv, kBlock);
    return ZI_ST_OK;
}

ZiStatus xtsReset(Z_CIPHER_CTX*, void* feedback, std::uint32_t flags) {
    if (flags & kResetNothing) return ZI_ST_OK;
    auto* fb = static_cast<Feedback*>(feedback);
    std::memcpy(fb->current, fb->saved, kBlock);
    return ZI_ST_OK;
}

ZiStatus xtsCleanup(Z_CIPHER_CTX* ctx) {
    State* s = stateOf(ctx);
    if (s == nullptr) return ZI_ST_OK;
    zi_release_done(zi_cipher_ctx_free(s->tweak));
    zi_release_done(zi_cipher_ctx_free(s->data));
    zi_mem_wipe(s, sizeof *s);
    return ZI_ST_OK;
}

ZiStatus xtsControl(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, void*, std::int32_t id, std::int32_t* value,
                    void** pointer) {
    if (id == ZI_CIPHER_INFO_USABLE) return zi_answer_number(value, 1);
    if (id == ZI_CIPHER_INFO_NAME) {
        if (ctx == nullptr) return zi_answer_pointer(pointer, method->name);
        State* s = stateOf(ctx);
        if (s->inner == nullptr) {
            s->name[0] = '\0';
        } else {
            std::snprintf(s->name, sizeof s->name, "xts(%s)", s->inner->name);
        }
        return zi_answer_pointer(pointer, s->name);
    }
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    State* s = stateOf(ctx);
    switch (id) {
    case ZI_CIPHER_CTRL_SET_INNER: {
        if (pointer == nullptr || *pointer == nullptr) return ZI_ST_NULL_ARG;
        auto* inner = static_cast<const Z_CIPHER_METHOD*>(*pointer);
        if (!(inner->flags & ZI_CIPHER_MODE_ECB)) return ZI_ST_WRONG_MODE;
        return makeInnerContexts(ctx, inner);
    }
    case ZI_CIPHER_CTRL_INNER: return zi_answer_pointer(pointer, s->inner);
    default: return zi_answer_nothing(value, pointer);
    }
}

// "xts aes x86 intel len" runs its data unit on the AES-instruction key schedules of its
// inner context, so it takes no inner record but its own ("aes-ecb x86 intel"): any other
// would leave those schedules unset and the output wrong.
[[nodiscard]] ZiStatus niControl(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, void* feedback, std::int32_t id,
                   std::int32_t* value, void** pointer) {
    if (id == ZI_CIPHER_CTRL_SET_INNER && pointer != nullptr && *pointer != nullptr &&
        *pointer != zi_method_aes_ecb_x86_intel()) {
        return ZI_ST_WRONG_MODE;
    }
    return xtsControl(method, ctx, feedback, id, value, pointer);
}

// "xts aes x86 intel len" is usable only with the AES instructions; other ids go to its
// control.
ZiStatus niInfo(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, void* feedback, std::int32_t id, std::int32_t* value,
                void** pointer) {
    if (id == ZI_CIPHER_INFO_USABLE) return zi_answer_number(value, zi_cpu_has_feature(ZI_CPU_AES));
    return niControl(method, ctx, feedback, id, value, pointer);
}

constexpr std::uint32_t rel(std::uint32_t kind, std::uint32_t stored, std::uint32_t memory, std::uint32_t offset,
                            std::uint32_t count) {
    return zi_field(kind, stored, memory, offset, count, true);
}

// Key length, key copy, status word; then direction, both tweaks and the data context's
// direction word.
const std::uint32_t kDescriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 2, 4, offsetof(Z_CIPHER_CTX, keyLength), 1),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(Z_CIPHER_CTX, keyCopy), 0),
    zi_field(ZI_FIELD_NUMBERS, 4, 4, offsetof(Z_CIPHER_CTX, status), 1),
    zi_field(ZI_FIELD_ENTER_PTR, 8, 8, offsetof(Z_CIPHER_CTX, feedback), 1),
    rel(ZI_FIELD_NUMBERS, 1, 1, offsetof(Feedback, direction), 1),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Feedback, current), 16),
    rel(ZI_FIELD_ARRAY, 1, 1, offsetof(Feedback, saved), 16),
    rel(ZI_FIELD_NUMBERS, 2, 2, offsetof(Feedback, ecb), 1),
    0,
};

// Exportable, the name from the control slot.
constexpr std::uint32_t kFlags = 0x91;

const ZI_XTS_BLOCK_TABLE kPortableTable = {zi_xts_ecb_method_select};
const ZI_XTS_BLOCK_TABLE kNiTable = {zi_method_aes_ecb_x86_intel};

constexpr Z_CIPHER_METHOD xtsRecord(const char* name, const ZI_XTS_BLOCK_TABLE* table,
                                    ZiStatus (*update)(Z_CIPHER_CTX*, std::uint8_t*, const std::uint8_t*, std::uint32_t,
                                                       void*),
                                    Z_CIPHER_INFO_FN control, Z_CIPHER_INFO_FN info) {
    return {name,        0,         nullptr,    64,        32,      32,       1,       16,
            sizeof(State), sizeof(Feedback), 1, xtsDirection, xtsSetIv, xtsKeySetup, xtsReset, update,
            xtsCleanup,  control,   info,      kFlags,    table,   kDescriptor, nullptr};
}

const Z_CIPHER_METHOD kPortable =
    xtsRecord("xts aes small ecb", &kPortableTable, xtsUpdate<portableRun>, xtsControl, nullptr);
const Z_CIPHER_METHOD kNi = xtsRecord("xts aes x86 intel len", &kNiTable, xtsUpdate<niRun>, niControl, niInfo);

}  // namespace

const Z_CIPHER_METHOD* zi_method_xts_aes_small_ecb() { return &kPortable; }
const Z_CIPHER_METHOD* zi_method_xts_aes_x86_intel_len() { return &kNi; }

const Z_CIPHER_METHOD* zi_xts_method_select() {
    return zi_cipher_method_query_len(&kNi, nullptr, ZI_CIPHER_INFO_USABLE) != 0 ? &kNi : &kPortable;
}
