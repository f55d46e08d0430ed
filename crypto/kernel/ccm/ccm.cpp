// The CCM record: the parameters, the first blocks B0 and A0 of a message, the additional data
// with its length encoding, the payload, and the tag. The record keeps no exportable state.

#include "kernel/ccm/ccm.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_data.h"
#include "kernel/aes/aes.h"
#include "kernel/digest.h"
#include "kernel/info_answers.h"
#include "kernel/mac/mac.h"
#include "kernel/modes/combined_ids.h"

#include <cstdio>
#include <cstring>

namespace {

// With this flag ccmDirection reports the stored direction instead of setting it.
constexpr std::uint32_t kDirectionQuery = 0x8;
// With this flag ccmReset returns at once and leaves a message in progress as it is.
constexpr std::uint32_t kResetNothing = 0x2;

// The record's state area: the parameters.
struct Params {
    // The two inner methods are chosen separately. Both must be set before ccmKeySetup can create
    // the contexts that use them.
    const Z_CIPHER_METHOD* ctr;
    const Z_CIPHER_METHOD* cbc;
    std::uint32_t tagLength;    // M
    std::uint32_t l;            // length-field size
    // Tied to l: nonce and length field together fill the 15 bytes after the flags byte of B0.
    // setL and setNonce each update both fields.
    std::uint32_t nonceLength;  // 15 - L
    std::uint8_t nonce[13];
    // Buffer for the composed name that ccmControl hands out, so the text lives as long as this
    // state area.
    char name[50];
};
static_assert(sizeof(Params) <= 96);

// A message goes from kReady to kAad, or straight to kPayload if there is no additional data, and
// then to kDone. ccmTag and ccmReset lead back to kReady.
enum Phase : std::uint32_t { kReady = 0, kAad = 1, kPayload = 2, kDone = 3 };

// The feedback area: one message's running state.
struct Running {
    Z_DIGEST_CTX* mac;     // owned "cbc-mac" over the CBC record
    Z_CIPHER_CTX* ctr;     // owned
    // Made once per message in startMessage and kept until ccmTag XORs it over the CBC-MAC value.
    std::uint8_t s0[16];   // E(K, A0)
    std::uint64_t aadLength;
    std::uint64_t payloadLength;
    // The declared lengths stay fixed during a message while the two Left counters run down.
    // padMac needs the full lengths at the end, so both are kept.
    std::uint64_t aadLeft;
    std::uint64_t payloadLeft;
    // Counts towards the padding of the additional data, because the length encoding shares its
    // first block. It is 0 when there is no additional data.
    std::uint32_t aadEncodingSize;  // 2, 6 or 10
    std::uint32_t phase;
    std::uint32_t mask;  // parameter bits set so far, with 0x10000
    std::uint32_t direction;
};
// The bound matches the feedback size given in kCcm; if the struct outgrows it, both numbers have
// to be raised.
static_assert(sizeof(Running) <= 152);

struct BlockTable {
    const Z_CIPHER_METHOD* (*ctr)();
    const Z_CIPHER_METHOD* (*cbc)();
};

Params* paramsOf(Z_CIPHER_CTX* ctx) { return static_cast<Params*>(ctx->state); }
Running* runningOf(Z_CIPHER_CTX* ctx) { return static_cast<Running*>(ctx->feedback); }

// Bits are only added here, so parameters stay marked from one message to the next and a caller
// need set again only what changes. ccmUpdate refuses to start until the whole set is present.
void mark(Running* r, std::uint32_t bits) { r->mask |= bits | ZI_CCM_CTRL_BASE; }

// Accepts only a counter mode with a 16-byte IV, since A0 is passed to it as a full block. Setting
// the method already in use keeps the inner context and its key.
ZiStatus setCtr(Z_CIPHER_CTX* ctx, const Z_CIPHER_METHOD* m) {
    if (m == nullptr) return ZI_ST_NULL_ARG;
    if (m->ivLength != 16 || !(m->flags & ZI_CIPHER_MODE_CTR)) return ZI_ST_WRONG_MODE;
    Params* p = paramsOf(ctx);
    if (p->ctr != m) {
        // The context of another record is made again at the next key set-up.
        zi_release_done(zi_cipher_ctx_free(runningOf(ctx)->ctr));
        runningOf(ctx)->ctr = nullptr;
        p->ctr = m;
    }
    mark(runningOf(ctx), ZI_CCM_PARAM_CTR);
    return ZI_ST_OK;
}

// The counterpart of setCtr for the MAC. Choosing a different method drops the MAC context, and
// ccmUpdate then answers ZI_ST_NOT_READY until ccmKeySetup has built a new one.
ZiStatus setCbc(Z_CIPHER_CTX* ctx, const Z_CIPHER_METHOD* m) {
    if (m == nullptr) return ZI_ST_NULL_ARG;
    if (m->blockSize != 16 || !(m->flags & ZI_CIPHER_MODE_CBC)) return ZI_ST_WRONG_MODE;
    Params* p = paramsOf(ctx);
    if (p->cbc != m) {
        zi_release_done(zi_digest_ctx_free(runningOf(ctx)->mac));
        runningOf(ctx)->mac = nullptr;
        p->cbc = m;
    }
    mark(runningOf(ctx), ZI_CCM_PARAM_CBC);
    return ZI_ST_OK;
}

// CCM allows even tag lengths from 4 to 16. The evenness matters because B0 carries (M - 2) / 2,
// which could not represent an odd length.
ZiStatus setTagLength(Z_CIPHER_CTX* ctx, std::uint32_t m) {
    if (m < 4 || m > 16 || m % 2 != 0) return ZI_ST_BAD_PARAMETER;
    paramsOf(ctx)->tagLength = m;
    mark(runningOf(ctx), ZI_CCM_PARAM_TAG_LENGTH);
    return ZI_ST_OK;
}

// Choosing L also fixes the nonce length: L = 2 goes with 13 bytes, L = 8 with 7. The range keeps
// nonceLength within the 13-byte array.
ZiStatus setL(Z_CIPHER_CTX* ctx, std::uint32_t l) {
    if (l < 2 || l > 8) return ZI_ST_BAD_PARAMETER;
    Params* p = paramsOf(ctx);
    p->l = l;
    p->nonceLength = 15 - l;
    mark(runningOf(ctx), ZI_CCM_PARAM_L);
    return ZI_ST_OK;
}

// The nonce length decides L, so this replaces a value given to setL before: 12 bytes set L to 3.
// The bytes are copied, so the caller's buffer is not needed afterwards.
ZiStatus setNonce(Z_CIPHER_CTX* ctx, const std::uint8_t* nonce, std::uint32_t length) {
    if (nonce == nullptr || length < 7 || length > 13) return ZI_ST_BAD_PARAMETER;
    Params* p = paramsOf(ctx);
    std::memcpy(p->nonce, nonce, length);
    p->nonceLength = length;
    p->l = 15 - length;
    mark(runningOf(ctx), ZI_CCM_PARAM_NONCE | ZI_CCM_PARAM_L);
    return ZI_ST_OK;
}

// Keys the outer context; the inner counter and MAC contexts get the key in ccmKeySetup. The
// stored direction is passed on, so it should be set before the key.
ZiStatus setKey(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength) {
    if (key == nullptr) return ZI_ST_KEY_MISSING;
    return zi_cipher_ctx_set_key(ctx, key, keyLength, runningOf(ctx)->direction & 1, 0);
}

// Sets the CCM parameter of control id `id` (0x10001 to 0x10100).
ZiStatus setParameter(Z_CIPHER_CTX* ctx, std::int32_t id, std::int32_t* value, void** pointer) {
    Running* r = runningOf(ctx);
    // Reinterprets the 32-bit value as unsigned, so lengths given this way reach at most
    // 0xFFFFFFFF. A negative tag length or L becomes a huge number and fails the range checks.
    auto number = [&]() { return value != nullptr ? static_cast<std::uint32_t>(*value) : 0u; };
    auto address = [&]() { return pointer != nullptr ? *pointer : nullptr; };
    // Removing the base bit leaves the single parameter bit, so 0x10001 selects the case for bit
    // 0x1. The same bits serve as the mask in zi_ccm_set_params.
    switch (static_cast<std::uint32_t>(id) & ~static_cast<std::uint32_t>(ZI_CCM_CTRL_BASE)) {
    case ZI_CCM_PARAM_CTR: return setCtr(ctx, static_cast<const Z_CIPHER_METHOD*>(address()));
    case ZI_CCM_PARAM_CBC: return setCbc(ctx, static_cast<const Z_CIPHER_METHOD*>(address()));
    case ZI_CCM_PARAM_TAG_LENGTH:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        return setTagLength(ctx, number());
    case ZI_CCM_PARAM_L:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        return setL(ctx, number());
    case ZI_CCM_PARAM_NONCE:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        return setNonce(ctx, static_cast<const std::uint8_t*>(address()), number());
    case ZI_CCM_PARAM_AAD_LENGTH:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        r->aadLength = number();
        mark(r, ZI_CCM_PARAM_AAD_LENGTH);
        return ZI_ST_OK;
    case ZI_CCM_PARAM_PAYLOAD_LENGTH:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        r->payloadLength = number();
        mark(r, ZI_CCM_PARAM_PAYLOAD_LENGTH);
        return ZI_ST_OK;
    case ZI_CCM_PARAM_KEY:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        if (ZiStatus rc = setKey(ctx, static_cast<const std::uint8_t*>(address()), number())) return rc;
        mark(r, ZI_CCM_PARAM_KEY);
        return ZI_ST_OK;
    case ZI_CCM_PARAM_DIRECTION:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        r->direction = number() & 1;
        mark(r, ZI_CCM_PARAM_DIRECTION);
        return ZI_ST_OK;
    default: return ZI_ST_UNKNOWN_ID;
    }
}

// ---- slots -----------------------------------------------------------------------------------

int ccmDirection(Z_CIPHER_CTX*, void* feedback, const std::uint8_t*, std::uint32_t, std::uint32_t direction,
                 std::uint32_t flags) {
    auto* r = static_cast<Running*>(feedback);
    // A query leaves the stored value alone. Otherwise only the lowest bit is kept, 1 meaning
    // encryption as ccmUpdate reads it.
    if (flags & kDirectionQuery) return static_cast<int>(r->direction & 1);
    r->direction = direction & 1;
    return 0;
}

ZiStatus ccmSetIv(Z_CIPHER_CTX* ctx, void*, const std::uint8_t* iv, std::uint32_t ivLength) {
    return setNonce(ctx, iv, ivLength);
}

ZiStatus ccmKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                     std::uint32_t flags) {
    Params* p = paramsOf(ctx);
    Running* r = runningOf(ctx);
    if (p->ctr == nullptr || p->cbc == nullptr) return ZI_ST_NO_METHOD;
    // The inner contexts are made on first use and again after setCtr or setCbc has dropped one.
    // They take their memory through the outer context's mem.
    if (r->ctr == nullptr) {
        if (ZiStatus rc = zi_cipher_ctx_new(&r->ctr, p->ctr, ctx->mem)) return rc;
    }
    if (r->mac == nullptr) {
        if (ZiStatus rc = zi_digest_ctx_new(&r->mac, zi_method_cbc_mac(), ctx->mem)) return rc;
        void* cbc = const_cast<Z_CIPHER_METHOD*>(p->cbc);
        if (ZiStatus rc = zi_digest_ctx_ctrl(r->mac, ZI_MAC_SET_CIPHER, nullptr, &cbc)) {
            // A MAC context without its cipher must not stay behind: the next call would find a
            // non-null pointer and skip this set-up.
            zi_release_done(zi_digest_ctx_free(r->mac));
            r->mac = nullptr;
            return rc;
        }
    }
    // Without a key the call only makes sure that the inner contexts exist.
    if (key == nullptr) return ZI_ST_OK;
    Z_DATA width{p->l, nullptr};
    if (ZiStatus rc = zi_cipher_ctx_ctrl(r->ctr, ZI_CIPHER_CTRL_COUNTER_WIDTH, &width, nullptr)) return rc;
    // The flag for keeping the old key is removed because a real key is being passed on here.
    if (ZiStatus rc = zi_cipher_ctx_set_key(r->ctr, key, keyLength, direction, flags & ~ZI_CIPHER_INIT_KEEP_KEY)) return rc;
    if (ZiStatus rc = zi_digest_ctx_set_key(r->mac, key, keyLength)) return rc;
    mark(r, ZI_CCM_PARAM_KEY);
    return ZI_ST_OK;
}

// Ends the running message but keeps the parameters, lengths and mask, so the next ccmUpdate
// starts a new message with them. The nonce stays too, and CCM needs a different one for each
// message under the same key.
ZiStatus ccmReset(Z_CIPHER_CTX* ctx, void* feedback, std::uint32_t flags) {
    if (flags & kResetNothing) return ZI_ST_OK;
    auto* r = static_cast<Running*>(feedback);
    // Only a keyed counter context and a MAC that has seen a key are reset; before that there is
    // nothing to restart.
    if (r->ctr != nullptr && (r->ctr->status & ZI_CIPHER_KEYED)) {
        if (ZiStatus rc = zi_cipher_ctx_reset(r->ctr, 0)) return rc;
    }
    if (r->mac != nullptr && (r->mask & ZI_CCM_PARAM_KEY)) {
        if (ZiStatus rc = zi_digest_init(r->mac)) return rc;
    }
    (void)ctx;
    r->phase = kReady;
    return ZI_ST_OK;
}

// Zero bytes into the CBC-MAC up to the next multiple of 16 of `absorbed`.
ZiStatus padMac(Running* r, std::uint64_t absorbed) {
    static constexpr std::uint8_t kZero[16] = {};
    // The outer remainder turns a full 16 into 0, so aligned data gets no extra block: 22 bytes
    // absorbed give 10 zeros, 32 give none.
    std::uint32_t pad = static_cast<std::uint32_t>((16 - absorbed % 16) % 16);
    return pad == 0 ? ZI_ST_OK : zi_digest_update(r->mac, kZero, pad);
}

// B0 into the CBC-MAC, A0 into the counter mode and S0 from it; the additional data's length
// encoding after B0.
ZiStatus startMessage(Z_CIPHER_CTX* ctx, Running* r) {
    Params* p = paramsOf(ctx);
    // The payload length must fit in L bytes.
    if (p->l < 8 && (r->payloadLength >> (8 * p->l)) != 0) return ZI_ST_BAD_PARAMETER;
    std::uint8_t b0[16] = {};
    // Flags byte: 64 marks additional data, bits 3 to 5 hold (M - 2) / 2 and the low three bits L
    // - 1. With additional data, M = 16 and L = 2 this is 64 + 56 + 1 = 0x79.
    b0[0] = static_cast<std::uint8_t>((r->aadLength > 0 ? 64 : 0) + 8 * ((p->tagLength - 2) / 2) + (p->l - 1));
    std::memcpy(b0 + 1, p->nonce, p->nonceLength);
    // Writes the payload length big-endian into the last L bytes. They begin right behind the
    // nonce because nonceLength + L is 15.
    for (std::uint32_t i = 0; i < p->l; ++i) b0[15 - i] = static_cast<std::uint8_t>(r->payloadLength >> (8 * i));

    std::uint8_t a0[16] = {};
    a0[0] = static_cast<std::uint8_t>(p->l - 1);
    std::memcpy(a0 + 1, p->nonce, p->nonceLength);
    // The counter is the last L bytes (at least 4: a payload that fits in L bytes never
    // carries beyond them).
    Z_DATA width{p->l, nullptr};
    // Set again for each message, since L may have changed after the key was set.
    ZiStatus rc = zi_cipher_ctx_ctrl(r->ctr, ZI_CIPHER_CTRL_COUNTER_WIDTH, &width, nullptr);
    if (rc == ZI_ST_OK) rc = zi_cipher_ctx_set_iv(r->ctr, a0, 16, 0);
    static constexpr std::uint8_t kZero[16] = {};
    // Encrypting 16 zero bytes yields the keystream block itself, which is S0. It also moves the
    // counter from 0 to 1, where the payload keystream has to begin, so this must come before any
    // payload.
    if (rc == ZI_ST_OK) rc = zi_cipher_ctx_update(r->ctr, r->s0, kZero, 16);
    if (rc == ZI_ST_OK) rc = zi_digest_init(r->mac);
    if (rc == ZI_ST_OK) rc = zi_digest_update(r->mac, b0, 16);
    zi_mem_wipe(b0, sizeof b0);
    zi_mem_wipe(a0, sizeof a0);
    if (rc != ZI_ST_OK) return rc;

    r->aadLeft = r->aadLength;
    r->payloadLeft = r->payloadLength;
    // Without additional data there is no length encoding either, and the MAC goes from B0
    // directly to the payload.
    if (r->aadLength == 0) {
        r->aadEncodingSize = 0;
        r->phase = kPayload;
        return ZI_ST_OK;
    }
    std::uint8_t encoding[10];
    std::uint32_t size;
    std::uint64_t a = r->aadLength;
    // Below 0xFF00 two bytes are enough. Larger values start with the marker FF FE and four bytes,
    // or FF FF and eight; a two-byte length can never begin with FF, so the forms stay distinct.
    if (a < 0xFF00) {
        size = 2;
    } else if (a < 0x100000000ull) {
        encoding[0] = 0xFF;
        encoding[1] = 0xFE;
        size = 6;
    } else {
        encoding[0] = 0xFF;
        encoding[1] = 0xFF;
        size = 10;
    }
    // Fills the length big-endian from the end and stops before the two marker bytes. For 0x10000
    // the result is FF FE 00 01 00 00.
    for (std::uint32_t i = 0; i < (size == 2 ? 2u : size - 2); ++i) encoding[size - 1 - i] = static_cast<std::uint8_t>(a >> (8 * i));
    r->aadEncodingSize = size;
    r->phase = kAad;
    return zi_digest_update(r->mac, encoding, size);
}

ZiStatus ccmUpdate(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, void* feedback) {
    auto* r = static_cast<Running*>(feedback);
    // Each parameter must have been given, a zero length included, and both inner contexts must
    // exist.
    if ((r->mask & ZI_CCM_PARAM_ALL) != ZI_CCM_PARAM_ALL || r->mac == nullptr || r->ctr == nullptr) {
        return ZI_ST_NOT_READY;
    }
    // After the last payload byte further calls leave the MAC and the output untouched until
    // ccmTag or ccmReset ends the message.
    if (r->phase == kDone) return ZI_ST_OK;
    if (r->phase == kReady) {
        if (ZiStatus rc = startMessage(ctx, r)) return rc;
    }
    // More than the declared lengths: nothing of this call is processed.
    std::uint64_t expected = (r->phase == kAad ? r->aadLeft : 0) + r->payloadLeft;
    if (length > expected) return ZI_ST_BUFFER_TOO_SMALL;

    if (r->phase == kAad) {
        // One call may carry the end of the additional data and the start of the payload. With 20
        // bytes of additional data and 5 of payload, a call of 25 takes 20 here and leaves 5 for
        // the payload step.
        std::uint32_t take = length < r->aadLeft ? length : static_cast<std::uint32_t>(r->aadLeft);
        if (take != 0) {
            if (ZiStatus rc = zi_digest_update(r->mac, in, take)) return rc;
        }
        in += take;
        length -= take;
        r->aadLeft -= take;
        if (r->aadLeft != 0) return ZI_ST_OK;
        // B0 is a whole block and need not be counted; the encoding and the data after it are
        // padded together. For 20 bytes that is 2 + 20 = 22, so 10 zeros follow.
        if (ZiStatus rc = padMac(r, r->aadEncodingSize + r->aadLength)) return rc;
        r->phase = kPayload;
    }
    // Payload output starts at the start of the output: additional data produces none.
    if (length != 0) {
        // The MAC covers the plaintext. When encrypting it must read the input before the cipher
        // runs, as out may be the same buffer; when decrypting the plaintext exists only after the
        // cipher has run.
        if (r->direction & 1) {
            if (ZiStatus rc = zi_digest_update(r->mac, in, length)) return rc;
            if (ZiStatus rc = zi_cipher_ctx_update(r->ctr, out, in, length)) return rc;
        } else {
            if (ZiStatus rc = zi_cipher_ctx_update(r->ctr, out, in, length)) return rc;
            if (ZiStatus rc = zi_digest_update(r->mac, out, length)) return rc;
        }
        r->payloadLeft -= length;
    }
    // Also reached with an empty payload, so a message without any data still needs one call of
    // length 0 to get to kDone.
    if (r->payloadLeft == 0) {
        if (ZiStatus rc = padMac(r, r->payloadLength)) return rc;
        r->phase = kDone;
    }
    return ZI_ST_OK;
}

// Hands out the computed tag in either direction; nothing is compared here, so after decryption
// that is left to the caller. On entry the value is the room at the pointer, on return the number
// of bytes written.
ZiStatus ccmTag(Z_CIPHER_CTX* ctx, std::int32_t* value, void** pointer) {
    Params* p = paramsOf(ctx);
    Running* r = runningOf(ctx);
    if (r->phase != kDone) return ZI_ST_TAG_TOO_EARLY;
    if (value == nullptr || pointer == nullptr || *pointer == nullptr) return ZI_ST_NULL_ARG;
    if (*value < 0 || static_cast<std::uint32_t>(*value) < p->tagLength) return ZI_ST_BUFFER_TOO_SMALL;
    std::uint8_t t[16];
    if (ZiStatus rc = zi_digest_final(r->mac, t)) return rc;
    auto* out = static_cast<std::uint8_t*>(*pointer);
    // Only the first M bytes of the 16-byte MAC are used, masked with S0. With M = 8 and room for
    // 16, eight bytes are written.
    for (std::uint32_t i = 0; i < p->tagLength; ++i) out[i] = t[i] ^ r->s0[i];
    zi_mem_wipe(t, sizeof t);
    *value = static_cast<std::int32_t>(p->tagLength);
    // The MAC has been finalized, so a second request is answered with ZI_ST_TAG_TOO_EARLY, and
    // the next ccmUpdate begins a new message.
    r->phase = kReady;
    return ZI_ST_OK;
}

ZiStatus ccmControl(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, void*, std::int32_t id, std::int32_t* value,
                    void** pointer) {
    // Without a context only the name and the usability can be answered, as they depend on the
    // method alone.
    if (ctx == nullptr) {
        if (id == ZI_CIPHER_INFO_NAME) return zi_answer_pointer(pointer, method->name);
        if (id == ZI_CIPHER_INFO_USABLE) return zi_answer_number(value, 1);
        return ZI_ST_NULL_ARG;
    }
    Params* p = paramsOf(ctx);
    if ((id & 0xF0000) != 0) {
        // The low 16 bits must hold exactly one parameter bit, and x & (x - 1) is zero only then
        // or for zero itself. So 0x10004 passes, while 0x10005 and 0x10000 are refused.
        if ((id & ~0x1FFFF) != 0 || (id & 0xFFFF) == 0 || ((id & 0xFFFF) & ((id & 0xFFFF) - 1)) != 0) {
            return ZI_ST_UNKNOWN_ID;
        }
        return setParameter(ctx, id, value, pointer);
    }
    switch (id) {
    case ZI_CIPHER_CTRL_SET_IV: return setParameter(ctx, ZI_CCM_CTRL_BASE | ZI_CCM_PARAM_NONCE, value, pointer);
    case ZI_CIPHER_INFO_NAME:
        // The name is composed anew at each query, because the inner methods may have changed. A
        // longer text is cut to fit the buffer, terminator included.
        if (p->ctr == nullptr || p->cbc == nullptr) {
            std::snprintf(p->name, sizeof p->name, "ccm");
        } else {
            std::snprintf(p->name, sizeof p->name, "ccm(%s,%s)", p->ctr->name, p->cbc->name);
        }
        return zi_answer_pointer(pointer, p->name);
    case ZI_CIPHER_CTRL_SET_INNER: {
        if (pointer == nullptr || *pointer == nullptr) return ZI_ST_NULL_ARG;
        auto* inner = static_cast<const Z_CIPHER_METHOD*>(*pointer);
        // The mode flag of the given method decides which of the two roles it fills; setCtr and
        // setCbc then check the sizes.
        if (inner->flags & ZI_CIPHER_MODE_CTR) return setCtr(ctx, inner);
        if (inner->flags & ZI_CIPHER_MODE_CBC) return setCbc(ctx, inner);
        return ZI_ST_WRONG_MODE;
    }
    case ZI_CIPHER_CTRL_TAG: return ccmTag(ctx, value, pointer);
    case ZI_CIPHER_INFO_USABLE: return zi_answer_number(value, 1);
    case ZI_CIPHER_CTRL_TAG_LENGTH: return zi_answer_number(value, p->tagLength);
    default: return zi_answer_nothing(value, pointer);
    }
}

ZiStatus ccmCleanup(Z_CIPHER_CTX* ctx) {
    Running* r = runningOf(ctx);
    // No feedback area means that no inner context was ever made. Otherwise the contexts are freed
    // first, because the wipe also clears the pointers to them along with S0.
    if (r == nullptr) return ZI_ST_OK;
    zi_release_done(zi_cipher_ctx_free(r->ctr));
    zi_release_done(zi_digest_ctx_free(r->mac));
    zi_mem_wipe(r, sizeof *r);
    return ZI_ST_OK;
}

// The default inner methods, held as functions and called by zi_ccm_set_params when neither method
// has been chosen.
const BlockTable kBlockTable = {zi_method_aes_ctr_c_tiny, zi_method_aes_cbc_c_tiny};

// The CCM kind and the name from the control slot; not exportable.
constexpr std::uint32_t kFlags = ZI_CIPHER_MODE_CCM | ZI_CIPHER_NAME_FROM_CONTROL;
constexpr std::uint32_t kNoFields[] = {0};

// The initializer is positional. 96 and 152 are the sizes the two assertions above check Params
// and Running against.
const Z_CIPHER_METHOD kCcm = {"ccm aes tiny", 0,        nullptr,     32,        16,          16,         1,
                              14,             96,       152,         1,         ccmDirection, ccmSetIv, ccmKeySetup,
                              ccmReset,       ccmUpdate, ccmCleanup, ccmControl, nullptr,    kFlags,   &kBlockTable,
                              kNoFields,      nullptr};

}  // namespace

ZiStatus zi_ccm_set_params(Z_CIPHER_CTX* ctx, const ZI_CCM_PARAMS* params, std::uint32_t mask) {
    if (ctx == nullptr || params == nullptr) return ZI_ST_NULL_ARG;
    if (ctx->method == nullptr) return ZI_ST_NO_METHOD;
    if (!(ctx->method->flags & ZI_CIPHER_MODE_CCM)) return ZI_ST_WRONG_MODE;
    // Unknown bits are dropped without an error, unlike in the control path, which refuses them.
    mask &= ZI_CCM_PARAM_ALL;
    Params* p = paramsOf(ctx);
    Running* r = runningOf(ctx);
    // Defaults are filled in only if both methods are missing. A method chosen earlier is thus
    // kept, and its partner then has to be set explicitly.
    if (p->ctr == nullptr && p->cbc == nullptr) {
        const auto* table = static_cast<const BlockTable*>(ctx->method->blockTable);
        p->ctr = table->ctr();
        p->cbc = table->cbc();
        mark(r, ZI_CCM_PARAM_CTR | ZI_CCM_PARAM_CBC);
    }
    if (mask & ZI_CCM_PARAM_CTR) {
        if (ZiStatus rc = setCtr(ctx, params->ctr)) return rc;
    }
    if (mask & ZI_CCM_PARAM_CBC) {
        if (ZiStatus rc = setCbc(ctx, params->cbc)) return rc;
    }
    if (mask & ZI_CCM_PARAM_TAG_LENGTH) {
        if (ZiStatus rc = setTagLength(ctx, params->tagLength)) return rc;
    }
    // Checked before either is stored, since setNonce would otherwise silently override L. With L
    // = 2 the nonce must be 13 bytes long.
    if ((mask & ZI_CCM_PARAM_L) && (mask & ZI_CCM_PARAM_NONCE) &&
        static_cast<std::uint32_t>(params->nonceLength) != 15u - params->l) {
        return ZI_ST_BAD_PARAMETER;
    }
    if (mask & ZI_CCM_PARAM_L) {
        if (ZiStatus rc = setL(ctx, params->l)) return rc;
    }
    if (mask & ZI_CCM_PARAM_NONCE) {
        if (ZiStatus rc = setNonce(ctx, params->nonce, params->nonceLength)) return rc;
    }
    if (mask & ZI_CCM_PARAM_DIRECTION) {
        r->direction = params->direction & 1;
        mark(r, ZI_CCM_PARAM_DIRECTION);
    }
    if (mask & ZI_CCM_PARAM_AAD_LENGTH) {
        r->aadLength = params->aadLength;
        mark(r, ZI_CCM_PARAM_AAD_LENGTH);
    }
    if (mask & ZI_CCM_PARAM_PAYLOAD_LENGTH) {
        r->payloadLength = params->payloadLength;
        mark(r, ZI_CCM_PARAM_PAYLOAD_LENGTH);
    }
    // The key comes last because its set-up uses the inner methods, L and the direction stored
    // above. Parameters are applied one by one, so after an error the earlier ones remain set.
    if (mask & ZI_CCM_PARAM_KEY) {
        if (ZiStatus rc = setKey(ctx, params->key, params->keyLength)) return rc;
        mark(r, ZI_CCM_PARAM_KEY);
    }
    return ZI_ST_OK;
}

const Z_CIPHER_METHOD* zi_method_ccm_aes_tiny() { return &kCcm; }
