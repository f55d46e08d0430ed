// CBC-MAC: the last CBC block under an all-zero IV, the message zero-padded to whole blocks.
// The cipher context is made zeroed and never given an IV, so each reset returns its
// chaining block to zeros.

#include "kernel/mac/mac.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"
#include "kernel/info_answers.h"
#include "kernel/state_fields.h"

#include <cstddef>
#include <cstring>

namespace {

// Implements a keyed MAC as a digest record by driving a CBC cipher context and keeping only its
// chaining block. cbcMacControl first attaches a cipher, which creates the context, and then takes
// the key. After that the framing calls run in the order init, update, final, all sharing the
// CbcMacState held in ctx->framing. Update feeds whole blocks to the cipher and parks the
// remainder in the partial block, which final pads, absorbs and follows by copying out the
// chaining block. Until a cipher is attached, the state has nothing to run on and most calls
// answer ZI_ST_NO_METHOD.
struct CbcMacState {
    std::uint8_t* keyCopy;
    std::uint32_t keyLength;
    Z_CIPHER_CTX* cipher;
    std::uint32_t blockSize;  // also the MAC length
    std::uint8_t partial[16];
    std::uint32_t buffered;
};
// Must stay in step with the state size of 56 given in kCbcMacFraming: a struct grown past it
// needs both numbers raised.
static_assert(sizeof(CbcMacState) <= 56);

// A multiple of both 8 and 16, so for those block sizes absorbBlocks cuts long input on block
// boundaries.
constexpr std::uint32_t kScratch = 128;

CbcMacState* stateOf(Z_DIGEST_CTX* ctx) { return static_cast<CbcMacState*>(ctx->framing); }

ZiStatus setCipher(Z_DIGEST_CTX* ctx, const Z_CIPHER_METHOD* cipher) {
    // The limit of 16 is the size of the partial array, which has to hold one whole block.
    if (!(cipher->flags & ZI_CIPHER_MODE_CBC) || cipher->blockSize > 16) return ZI_ST_WRONG_MODE;
    CbcMacState* s = stateOf(ctx);
    ZiStatus rc = zi_cipher_ctx_new(&s->cipher, cipher, ctx->mem);
    if (rc == ZI_ST_OK) s->blockSize = cipher->blockSize;
    return rc;
}

// Replaces the key and drops buffered message bytes. The cipher must already be attached, because
// the key goes straight into its context.
ZiStatus setKey(Z_DIGEST_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength) {
    CbcMacState* s = stateOf(ctx);
    if (s->cipher == nullptr) return ZI_ST_NO_METHOD;
    zi_mem_wipe(s->partial, sizeof s->partial);
    s->buffered = 0;
    // Uses the old keyLength to size the wipe, so it has to run before the fields are reset.
    // Clearing both fields next means a failed allocation leaves no stale pointer for
    // cbcMacCleanup to release again.
    zi_mem_free_wipe(ctx->mem, s->keyCopy, s->keyLength);
    s->keyCopy = nullptr;
    s->keyLength = 0;
    if (keyLength != 0) {
        ZiStatus rc = zi_mem_call_alloc(reinterpret_cast<void**>(&s->keyCopy), keyLength, ctx->mem, 0);
        if (rc != ZI_ST_OK) return rc;
        std::memcpy(s->keyCopy, key, keyLength);
        s->keyLength = keyLength;
    }
    return zi_cipher_ctx_set_key(s->cipher, key, keyLength, 1, ZI_CIPHER_INIT_KEEP_KEY);
}

ZiStatus cbcMacInit(Z_DIGEST_CTX* ctx, std::uint32_t flags) {
    if (flags & 1) return ZI_ST_OK;
    CbcMacState* s = stateOf(ctx);
    if (s->cipher == nullptr) return ZI_ST_NO_METHOD;
    // The bytes in partial can stay: only the first `buffered` of them count, and final overwrites
    // the rest with zeros.
    s->buffered = 0;
    return zi_cipher_ctx_reset(s->cipher, 0);
}

// Runs whole blocks through CBC; only the chaining block matters, the ciphertext goes to a
// scratch area.
ZiStatus absorbBlocks(CbcMacState* s, const std::uint8_t* data, std::uint32_t length) {
    std::uint8_t scratch[kScratch];
    ZiStatus rc = ZI_ST_OK;
    while (length != 0 && rc == ZI_ST_OK) {
        std::uint32_t piece = length < kScratch ? length : kScratch;
        rc = zi_cipher_ctx_update(s->cipher, scratch, data, piece);
        data += piece;
        length -= piece;
    }
    // The last block written here is the running chaining value, so it is not left on the stack.
    zi_mem_wipe(scratch, sizeof scratch);
    return rc;
}

// Tops up a started block first, then absorbs whole blocks directly from the input and keeps the
// tail. With b = 16, 10 bytes buffered and 30 arriving, take is 6 and completes one block; of the
// 24 left, 16 are absorbed and 8 stay buffered.
ZiStatus cbcMacUpdate(Z_DIGEST_CTX* ctx, const std::uint8_t* data, std::uint32_t length) {
    CbcMacState* s = stateOf(ctx);
    if (s->cipher == nullptr) return ZI_ST_NO_METHOD;
    const std::uint32_t b = s->blockSize;
    if (s->buffered != 0) {
        std::uint32_t take = b - s->buffered < length ? b - s->buffered : length;
        // The zero test keeps memcpy from seeing a null pointer when an empty update passes one.
        if (take != 0) std::memcpy(s->partial + s->buffered, data, take);
        s->buffered += take;
        data += take;
        length -= take;
        if (s->buffered < b) return ZI_ST_OK;
        ZiStatus rc = absorbBlocks(s, s->partial, b);
        if (rc != ZI_ST_OK) return rc;
        s->buffered = 0;
    }
    std::uint32_t whole = length / b * b;
    ZiStatus rc = absorbBlocks(s, data, whole);
    if (rc != ZI_ST_OK) return rc;
    s->buffered = length - whole;
    if (s->buffered != 0) std::memcpy(s->partial, data + whole, s->buffered);
    return ZI_ST_OK;
}

ZiStatus cbcMacFinal(Z_DIGEST_CTX* ctx, std::uint8_t* out) {
    CbcMacState* s = stateOf(ctx);
    if (s->cipher == nullptr) return ZI_ST_NO_METHOD;
    // Padding is added only to an incomplete block: 20 bytes with b = 16 leave 4 buffered and get
    // 12 zeros, while 32 bytes get no extra block.
    if (s->buffered != 0) {
        std::memset(s->partial + s->buffered, 0, s->blockSize - s->buffered);
        ZiStatus rc = absorbBlocks(s, s->partial, s->blockSize);
        if (rc != ZI_ST_OK) return rc;
        s->buffered = 0;
    }
    void* chain = nullptr;
    ZiStatus rc = zi_cipher_ctx_ctrl(s->cipher, ZI_CIPHER_CTRL_CHAIN_BLOCK, nullptr, &chain);
    if (rc != ZI_ST_OK) return rc;
    if (chain == nullptr) return ZI_ST_WRONG_MODE;
    std::memcpy(out, chain, s->blockSize);
    return ZI_ST_OK;
}

ZiStatus cbcMacCleanup(Z_DIGEST_CTX* ctx) {
    CbcMacState* s = stateOf(ctx);
    zi_release_done(zi_cipher_ctx_free(s->cipher));
    zi_mem_free_wipe(ctx->mem, s->keyCopy, s->keyLength);
    // Clears the pointers just released along with message bytes left in partial.
    zi_mem_wipe(s, sizeof *s);
    return ZI_ST_OK;
}

// A restored block size and buffered count index the 16-byte partial block: the block size
// must be the cipher's, the count below it.
ZiStatus checkImported(Z_DIGEST_CTX* ctx) {
    const CbcMacState* s = stateOf(ctx);
    if (s->cipher == nullptr || s->cipher->method == nullptr) return ZI_ST_BAD_DATA;
    if (s->blockSize != s->cipher->method->blockSize || s->blockSize > sizeof s->partial) return ZI_ST_BAD_DATA;
    // A count above the block size would make b - buffered wrap in cbcMacUpdate: 16 - 20 becomes a
    // huge unsigned value, and the copy would run past partial. The strict comparison also refuses
    // a block size of 0.
    return s->buffered < s->blockSize ? ZI_ST_OK : ZI_ST_BAD_DATA;
}

ZiStatus cbcMacControl(const Z_DIGEST_METHOD*, Z_DIGEST_CTX* ctx, std::int32_t id, std::int32_t* value,
                       void** pointer) {
    if (id == ZI_DIGEST_INFO_IMPORTED) {
        if (ctx == nullptr || ctx->framing == nullptr) return ZI_ST_NOT_READY;
        return checkImported(ctx);
    }
    if (id != 4 && id != 5 && id != ZI_MAC_COPY_ALGORITHM && id != ZI_MAC_SET_KEY &&
        id != ZI_MAC_SET_CIPHER && id != ZI_MAC_GET_CIPHER && id != ZI_MAC_KEY_LENGTH &&
        id != ZI_DIGEST_INFO_USABLE) {
        return ZI_ST_NOT_PROVIDED;  // id 1 and the rest: the generic answers
    }
    // With no state yet, only the usability query has an answer, and it is yes.
    if (ctx == nullptr || ctx->framing == nullptr) {
        if (id != ZI_DIGEST_INFO_USABLE) return ZI_ST_NOT_READY;
        if (value) *value = 1;
        return ZI_ST_OK;
    }
    CbcMacState* s = stateOf(ctx);
    // Handled ahead of the null-cipher check below, since this call is what fills s->cipher.
    if (id == ZI_MAC_SET_CIPHER) {
        if (pointer == nullptr || *pointer == nullptr) return ZI_ST_NULL_ARG;
        return setCipher(ctx, static_cast<const Z_CIPHER_METHOD*>(*pointer));
    }
    if (id == ZI_DIGEST_INFO_USABLE) {
        if (value == nullptr) return ZI_ST_NULL_ARG;
        if (s->cipher == nullptr) {
            *value = 1;
            return ZI_ST_OK;
        }
        std::int32_t usable = 0;
        if (zi_cipher_method_info(nullptr, s->cipher, ZI_CIPHER_INFO_USABLE, &usable, nullptr, nullptr) == ZI_ST_OK &&
            usable != 0) {
            *value = 1;
            return ZI_ST_OK;
        }
        *value = 0;
        return ZI_ST_NOT_PROVIDED;
    }
    if (s->cipher == nullptr) return ZI_ST_NO_METHOD;
    switch (id) {
        // Both lengths are one cipher block, as the MAC is the chaining block itself.
        case 4:
        case 5:
            return zi_answer_number(value, s->blockSize);
        case ZI_MAC_COPY_ALGORITHM: {
            auto* other = pointer ? static_cast<Z_DIGEST_CTX*>(*pointer) : nullptr;
            if (other == nullptr) return ZI_ST_NULL_ARG;
            // Passes on the cipher method only, so the other context builds its own cipher context
            // and still needs its own key. The const_cast merely fits the void** parameter;
            // setCipher takes the method as const again.
            void* cipher = const_cast<Z_CIPHER_METHOD*>(s->cipher->method);
            return zi_digest_ctx_ctrl(other, ZI_MAC_SET_CIPHER, nullptr, &cipher);
        }
        case ZI_MAC_SET_KEY:
            if (value == nullptr) return ZI_ST_NULL_ARG;
            return setKey(ctx, pointer ? static_cast<const std::uint8_t*>(*pointer) : nullptr,
                          static_cast<std::uint32_t>(*value));
        case ZI_MAC_GET_CIPHER:
            return zi_answer_pointer(pointer, s->cipher->method);
        default:  // key length: the cipher's default
            return zi_answer_number(value, s->cipher->method->defaultKeyLength);
    }
}

// Key length, key copy, buffered count, block size, the partial block, then the cipher.
constexpr std::uint32_t kCbcMacDescriptor[] = {
    zi_field(ZI_FIELD_NUMBERS, 2, 4, offsetof(CbcMacState, keyLength), 1),
    zi_field(ZI_FIELD_OWNED_PTR, 1, 1, offsetof(CbcMacState, keyCopy), 0),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(CbcMacState, buffered), 1),
    zi_field(ZI_FIELD_NUMBERS, 1, 4, offsetof(CbcMacState, blockSize), 1),
    zi_field(ZI_FIELD_ARRAY, 1, 1, offsetof(CbcMacState, partial), 16),
    zi_field(ZI_FIELD_CIPHER_CTX, 1, 8, offsetof(CbcMacState, cipher), 1),
    0,
};

// The trailing check member that MD2's framing fills is left null here; restored state is checked
// through ZI_DIGEST_INFO_IMPORTED in cbcMacControl instead.
constexpr Z_DIGEST_FRAMING kCbcMacFraming = {
    cbcMacInit, cbcMacUpdate, cbcMacFinal, cbcMacCleanup, kCbcMacDescriptor, 56,
};

constexpr std::uint8_t kCbcMacOid[] = {0x06, 0x03, 0x29, 0x01, 0x02};

constexpr Z_DIGEST_METHOD kCbcMac = {
    "cbc-mac", sizeof kCbcMacOid, kCbcMacOid, 0, 0, 0, &kCbcMacFraming, nullptr, cbcMacControl,
    1, ZI_DIGEST_MAC | 0x200 | ZI_DIGEST_EXPORTABLE,
};

}  // namespace

const Z_DIGEST_METHOD* zi_method_cbc_mac() { return &kCbcMac; }
