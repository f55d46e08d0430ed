// Helpers of the padding nodes: modulus sizes, digests, random bytes and numbers.

#include "kernel/pk/padding/rsa_pad_node_support.h"
#include "kernel/pk/padding/rsa_pad_ct.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/digest.h"
#include "kernel/mpb/mpb.h"
#include "kernel/rand/rand_ctx.h"

namespace {

// Carries a block through the nodes below as a big number, and gives the padding nodes their
// modulus sizes, digest contexts and random bytes. Both raw functions build a RawTrip, load the
// block into it, dispatch to the next node and turn the result back into bytes before the trip
// wipes its numbers. Recovery for a verification takes another path: the signature goes down as a
// byte record, and the next node writes the recovered bytes into the caller's buffer.
ZiStatus drawRandom(void* argument, std::uint8_t* out, std::uint32_t length) {
    auto* random = static_cast<Z_RAND_CTX*>(argument);
    if (random == nullptr) return ZI_ST_BAD_STATE;
    std::uint32_t got = 0;
    ZiStatus st = zi_rand_ctx_generate(random, out, &got, length);
    // A short delivery becomes a failure, so a caller that sees ZI_ST_OK has all `length` bytes
    // filled.
    if (st == ZI_ST_OK && got != length) st = ZI_ST_FAILED;
    return st;
}

// Numbers of one trip down the chain, wiped and freed with the trip.
struct RawTrip {
    // A constructor cannot return a status, so a failed allocation leaves a null pointer that
    // run() reports as ZI_ST_NO_MEMORY.
    explicit RawTrip(Z_MEM* mem) {
        if (zi_mpb_ctx_new(&ctx, mem) != ZI_ST_OK) ctx = nullptr;
        if (zi_mpb_new(&in, mem) != ZI_ST_OK) in = nullptr;
        if (zi_mpb_new(&out, mem) != ZI_ST_OK) out = nullptr;
    }
    ~RawTrip() {
        if (in != nullptr) zi_mpb_free(in, ZI_MPB_WIPE);
        if (out != nullptr) zi_mpb_free(out, ZI_MPB_WIPE);
        zi_mpb_ctx_free(ctx, ZI_MPB_WIPE);
    }
    bool ready() const { return ctx != nullptr && in != nullptr && out != nullptr; }
    // The result stays in `out` and belongs to the trip, so it must be read before the trip goes
    // out of scope.
    ZiStatus run(Z_PK_CHAIN* node, const std::uint8_t* block, std::uint32_t length, std::uint32_t operation) {
        if (!ready()) return ZI_ST_NO_MEMORY;
        ZiStatus st = zi_mpb_from_bytes(in, block, length, ctx);
        if (st != ZI_ST_OK) return st;
        ZI_PK_RAW_ARGS args{ctx, in, out, 0};
        return zi_pk_node_dispatch_next(node, &args, operation);
    }
    Z_MPB_CTX* ctx = nullptr;
    Z_MPB_INT* in = nullptr;
    Z_MPB_INT* out = nullptr;
};

}  // namespace

ZI_RSA_MODULUS_SIZE zi_rsa_pad_modulus_size(const Z_DATA* modulus) {
    if (modulus == nullptr || modulus->data == nullptr) return {0, 0};
    std::uint32_t i = 0;
    while (i < modulus->length && modulus->data[i] == 0) ++i;
    if (i == modulus->length) return {0, 0};
    std::uint32_t top = 0;
    // Counts shifts until the top byte is empty: 0x9A gives 8 and 0x05 gives 3. The bytes 00 9A
    // followed by 127 more give k = 128 and topBits = 8.
    for (std::uint8_t b = modulus->data[i]; b != 0; b = static_cast<std::uint8_t>(b >> 1)) ++top;
    return {modulus->length - i, top};
}

ZiStatus zi_rsa_pad_digest_set(Z_PK_CHAIN* node, Z_DIGEST_CTX** ctx, const Z_DIGEST_METHOD* method) {
    Z_DIGEST_CTX* made = nullptr;
    if (method != nullptr) {
        ZiStatus st = zi_digest_ctx_new(&made, method, node->mem);
        if (st != ZI_ST_OK) return st;
    }
    // The old context goes only after the new one exists, so a failed creation keeps the old
    // setting. A null method simply clears it.
    zi_rsa_pad_digest_free(ctx);
    *ctx = made;
    return ZI_ST_OK;
}

void zi_rsa_pad_digest_free(Z_DIGEST_CTX** ctx) {
    if (*ctx != nullptr) zi_release_done(zi_digest_ctx_free(*ctx));
    *ctx = nullptr;
}

std::uint32_t zi_rsa_pad_digest_length(const Z_DIGEST_CTX* ctx) {
    return ctx != nullptr && ctx->method != nullptr ? ctx->method->digestLength : 0;
}

// Without a random context the fill pointer is null, so code that calls fill itself has to check
// the context first.
ZI_RSA_PAD_RANDOM zi_rsa_pad_random(Z_RAND_CTX* random) { return {random != nullptr ? drawRandom : nullptr, random}; }

ZiStatus zi_rsa_pad_raw_fixed(Z_PK_CHAIN* node, const std::uint8_t* block, std::uint32_t length, std::uint32_t operation,
                              std::uint8_t* out, std::uint32_t k) {
    using namespace zi_rsa_ct;
    RawTrip trip(node->mem);
    ZiStatus st = trip.run(node, block, length, operation);
    if (st != ZI_ST_OK) return st;
    const Z_MPB_INT* r = trip.out;
    constexpr std::uint32_t kWordBytes = sizeof(ZiWord);
    // Widened to 64 bits so that the product of words and word size cannot wrap.
    const auto capacityBytes = static_cast<std::uint64_t>(r->capacity < 0 ? 0 : r->capacity) * kWordBytes;
    // A result longer than k bytes cannot come from a number below the modulus.
    if (zi_mpb_num_bits(r) > static_cast<int>(8 * k)) return ZI_PK_ST_WRONG_OPERATION;
    const auto used = static_cast<std::uint32_t>(r->used < 0 ? 0 : r->used);
    for (std::uint32_t i = 0; i < k; ++i) {
        // With 8-byte words and k = 128, i = 0 gives j = 127, which is word 15 shifted right by
        // 56.
        const std::uint32_t j = k - 1 - i;  // byte j counted from the least significant
        const std::uint32_t w = j / kWordBytes;
        ZiWord word = j < capacityBytes ? r->words[w] : 0;
        // Words from `used` up to the capacity are not part of the number, so their content is
        // masked to zero.
        const std::uint32_t inUse = isLess(w, used);
        out[i] = static_cast<std::uint8_t>(select(inUse, static_cast<std::uint32_t>(word >> (8 * (j % kWordBytes))) & 0xFF, 0));
    }
    return ZI_ST_OK;
}

ZiStatus zi_rsa_pad_raw_minimal(Z_PK_CHAIN* node, const std::uint8_t* block, std::uint32_t length,
                                std::uint32_t operation, std::uint8_t* out, std::uint32_t capacity,
                                std::uint32_t* outLength) {
    RawTrip trip(node->mem);
    ZiStatus st = trip.run(node, block, length, operation);
    if (st != ZI_ST_OK) return st;
    std::uint32_t needed = 0;
    // This call passes no buffer and only asks for the length, so a lack of room is found before
    // `out` is written.
    st = zi_mpb_to_bytes(&needed, nullptr, 0, trip.out, trip.ctx);
    if (st != ZI_ST_OK) return st;
    if (needed > capacity) return ZI_ST_BUFFER_TOO_SMALL;
    st = zi_mpb_to_bytes(&needed, out, capacity, trip.out, trip.ctx);
    if (st == ZI_ST_OK) *outLength = needed;
    return st;
}

std::uint32_t zi_rsa_pad_leading_zeros(const std::uint8_t* block, std::uint32_t k) {
    // A block of zeros gives k, which leaves the caller zero bytes to copy.
    std::uint32_t i = 0;
    while (i < k && block[i] == 0) ++i;
    return i;
}

ZiStatus zi_rsa_pad_recover_block(Z_PK_CHAIN* node, const ZI_PK_VERIFY_ARGS* args, const ZiPadBuffer& block,
                                  std::uint32_t* length) {
    if (args->result == nullptr || args->signature == nullptr || (args->dataLength != 0 && args->data == nullptr)) {
        return ZI_ST_NULL_ARG;
    }
    if (!block.ok()) return ZI_ST_NO_MEMORY;
    // The signature is the input and `block` the output. The room is stated as the signature's
    // length, so the buffer must have been made with that size.
    ZI_PK_CRYPT_ARGS crypt{block.get(), args->signatureLength, length, args->signature, args->signatureLength, args->flags};
    return zi_pk_node_dispatch_next(node, &crypt, ZI_PK_OP_DECRYPT);
}
