// The elliptic-curve deterministic random generator. Where it departs from or adds to SP
// 800-90A (all kept as the system specifies them):
// - the first output block after instantiation only primes the continuous test (unless the
//   test is off), and every block's r must differ from the previous r;
// - s is kept right-aligned in ceil(seedlen / 8) bytes and shifted to the left for a reseed's
//   seed material when seedlen is not a whole number of bytes;
// - a reseed whose seed material repeats the instantiation's is refused;
// - with prediction resistance, the additional input goes into the reseed and nowhere else;
// - a child process after fork() reseeds before it hands out anything.

#include "kernel/rand/dual_ec_drbg.h"

#include "ZEL/SecretMemory.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "kernel/mpb/mpb_scoped.h"
#include "kernel/nist/nist_curve.h"
#include "kernel/rand/fork_count.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"
#include "z_data.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Generates random bytes from elliptic-curve point multiplications and offers them through three
// random-method tables, one per curve. Instantiation hashes entropy, nonce and personalisation
// into the secret s, which stays in DualEcState between calls; generation is refused until that
// has succeeded. A request first reseeds if the fork count, the block limit or the prediction flag
// asks for it, then mixes pending additional input into s, produces blocks through the continuous
// test, and stores an advanced s. Inputs given through set_info wait in the state as borrowed
// pointers until instantiation or generation takes them up.
constexpr std::uint32_t kMaxBytes = 66;
// Blocks that one seeding may serve; ecGenerate reseeds before a request that would go past it.
constexpr std::uint64_t kBlockLimit = 1ull << 32;
constexpr ZiStatus kNotSupported{10038};

// Per-context state, sized by the method tables and reached through stateOf. It owns the
// derivation object, both curve contexts, the number fields and seedMaterial. The entropy
// generator and the nonce and additional pointers belong to the caller and must stay valid until
// used or replaced.
struct DualEcState {
    const ZI_DUAL_EC_CURVE* curve;
    Z_RAND_CTX* derivation;
    Z_RAND_CTX* entropy;
    Z_NIST_CURVE_CTX* pCtx;
    Z_NIST_CURVE_CTX* qCtx;
    Z_MPB_CTX ctx;
    Z_MPB_POINT point1, point2;
    Z_MPB_INT previousR;  // the reference value: x(s Q) at instantiation, then the last r
    std::uint32_t strength;   // instantiation strength
    // Read by reseed alone; instantiation draws by strength. Setting the strength resets both.
    std::uint32_t requested;  // requested strength
    const std::uint8_t* nonce;
    std::uint32_t nonceLength;
    const std::uint8_t* additional;  // personalisation before instantiation, additional input after
    std::uint32_t additionalLength;
    std::uint8_t reference[kMaxBytes];  // the last output block, for the continuous test
    std::uint32_t blockLength;
    // Entropy, nonce and personalisation of the last instantiation, joined, so that reseed can
    // recognise a repeat; null when there is no copy.
    std::uint8_t* seedMaterial;
    std::uint32_t seedLength;
    // Only the first sLength bytes are in use: 32, 48 or 66 depending on the curve.
    std::uint8_t s[kMaxBytes];
    std::uint32_t sLength;
    std::uint64_t counter;
    // Fork count at the last seeding; ecGenerate compares it with the current one.
    std::uint64_t forks;
    std::int32_t ready;
};

DualEcState* stateOf(Z_RAND_CTX* ctx) { return static_cast<DualEcState*>(ctx->state); }
// Gives 30, 46 or 63 bytes for the outlen values 240, 368 and 504.
std::uint32_t outBytes(const DualEcState* s) { return s->curve->outlen / 8; }

// Tells the entropy generator which strength is needed, then takes exactly count bytes from it. A
// missing source or a short delivery is a failure, so no seed is built from fewer bytes than asked
// for.
ZiStatus drawEntropy(DualEcState* s, std::uint32_t bits, std::uint8_t* out, std::uint32_t count) {
    if (s->entropy == nullptr) return ZI_ST_FAILED;
    if (ZiStatus rc = zi_rand_ctx_set_info(s->entropy, ZI_RAND_SET_STRENGTH, static_cast<std::int32_t>(bits), nullptr))
        return rc;
    std::uint32_t got = 0;
    ZiStatus rc = zi_rand_ctx_generate(s->entropy, out, &got, count);
    if (rc == ZI_ST_OK && got != count) rc = ZI_ST_FAILED;
    return rc;
}

// Hash_df of what was seeded into the derivation object, seedlen bits into `out` (s's bytes).
ZiStatus derive(DualEcState* s, std::uint8_t* out) {
    // For P-521 this asks for 521 bits in a 66-byte buffer; the other curves fill their 32 or 48
    // bytes exactly.
    std::uint32_t bits = s->curve->seedlen;
    if (ZiStatus rc = zi_rand_ctx_set_info(s->derivation, ZI_RAND_HASHDF, ZI_RAND_SUB_HASHDF_BITS, &bits)) return rc;
    std::uint32_t got = 0;
    ZiStatus rc = zi_rand_ctx_generate(s->derivation, out, &got, s->sLength);
    if (rc == ZI_ST_OK && got != s->sLength) rc = ZI_ST_FAILED;
    return rc;
}

// Adds one piece to the derivation object's input; callers feed the pieces in order and then call
// derive. An empty piece is skipped, so a null pointer is fine with length 0.
ZiStatus feed(DualEcState* s, const std::uint8_t* bytes, std::uint32_t length) {
    if (length == 0) return ZI_ST_OK;
    return zi_rand_ctx_seed(s->derivation, bytes, length);
}

void keepSeedMaterial(Z_RAND_CTX* ctx, DualEcState* s, const std::uint8_t* a, std::uint32_t aLength,
                      const std::uint8_t* b, std::uint32_t bLength, const std::uint8_t* c, std::uint32_t cLength) {
    // The old copy goes first, using the old length, so that the wipe covers all of it.
    zi_mem_free_wipe(ctx->mem, s->seedMaterial, s->seedLength);
    s->seedMaterial = nullptr;
    s->seedLength = 0;
    const std::uint32_t total = aLength + bLength + cLength;
    void* block = nullptr;
    // When this returns early the copy stays null and reseed has nothing to compare with.
    if (total == 0 || zi_mem_call_alloc(&block, total, ctx->mem, 0) != ZI_ST_OK) return;
    auto* at = static_cast<std::uint8_t*>(block);
    if (aLength) std::memcpy(at, a, aLength);
    if (bLength) std::memcpy(at + aLength, b, bLength);
    if (cLength) std::memcpy(at + aLength + bLength, c, cLength);
    s->seedMaterial = at;
    s->seedLength = total;
}

// x(k x P) of the bound table into `x`.
ZiStatus xOf(Z_NIST_CURVE_CTX* curve, Z_MPB_POINT* work, const Z_MPB_INT* k, Z_MPB_INT* x, Z_MPB_CTX* ctx) {
    // k and x may be the same number, as in nextBlock, because the product is complete in work
    // before x is written.
    if (ZiStatus rc = zi_nist_point_mul(work, k, nullptr, curve)) return rc;
    // The point at infinity has no x coordinate, so it is counted as 0.
    if (work->infinity) return zi_mpb_set_word(x, 0, ctx);
    return zi_mpb_copy(x, &work->X, ctx);
}

// Writes the number right-aligned into exactly length bytes. A 32-byte r for a 30-byte P-256 block
// loses its 2 leftmost bytes, while a 31-byte value going into the 32-byte s gets one zero byte in
// front.
ZiStatus writeRight(std::uint8_t* out, std::uint32_t length, const Z_MPB_INT* a, Z_MPB_CTX* ctx) {
    std::uint8_t buffer[kMaxBytes];
    std::uint32_t written = 0;
    ZiStatus rc = zi_mpb_to_bytes(&written, buffer, sizeof buffer, a, ctx);
    if (!rc && written > length) {
        // Only the rightmost bytes are wanted (an output block of r).
        std::memcpy(out, buffer + (written - length), length);
    } else if (!rc) {
        std::memset(out, 0, length - written);
        std::memcpy(out + (length - written), buffer, written);
    }
    // The buffer held either s or the whole of r, including the bytes of r that are not output.
    zi_mem_wipe(buffer, sizeof buffer);
    return rc;
}

// Feeds entropy, nonce and personalisation in that fixed order and hashes them into s. At strength
// 128 it draws 16 bytes of entropy and, unless the caller set a nonce, 8 more for the nonce.
ZiStatus instantiateOnce(Z_RAND_CTX* ctx, DualEcState* s) {
    const std::uint32_t strength = s->strength;
    const std::uint32_t entropyLength = (strength + 7) / 8;
    ZEL::SecretBytes entropy(entropyLength), nonce;
    if (ZiStatus rc = drawEntropy(s, strength, entropy.data(), entropyLength)) return rc;
    if (ZiStatus rc = feed(s, entropy.data(), entropyLength)) return rc;
    const std::uint8_t* nonceBytes = s->nonce;
    std::uint32_t nonceLength = s->nonceLength;
    if (nonceBytes == nullptr) {
        // Half the strength, rounded up to whole bytes: 192 gives 96 bits, or 12 bytes. The buffer
        // is declared outside this branch because nonceBytes still points into it further down.
        nonceLength = ((strength / 2) + 7) / 8;
        nonce.resize(nonceLength);
        if (ZiStatus rc = drawEntropy(s, strength / 2, nonce.data(), nonceLength)) return rc;
        nonceBytes = nonce.data();
    }
    if (ZiStatus rc = feed(s, nonceBytes, nonceLength)) return rc;
    if (s->additional != nullptr) {
        if (s->additionalLength > ZI_DUAL_EC_MAX_INPUT) return ZI_ST_BAD_LENGTH;
        if (ZiStatus rc = feed(s, s->additional, s->additionalLength)) return rc;
    }
    keepSeedMaterial(ctx, s, entropy.data(), entropyLength, nonceBytes, nonceLength, s->additional,
                     s->additional != nullptr ? s->additionalLength : 0);
    return derive(s, s->s);
}

// s x Q into the reference value and the reference block.
ZiStatus firstReference(DualEcState* s) {
    Z_MPB_CTX* ctx = &s->ctx;
    // Drops any status an earlier operation left in the number context.
    ctx->status = ZI_ST_OK;
    ZiMpbScoped seed(ctx->mem);
    ZiStatus rc = zi_mpb_from_bytes(seed, s->s, s->sLength, ctx);
    // This does not advance s; the result just gives the first generated r something to differ
    // from.
    if (!rc) rc = zi_nist_point_mul(&s->point2, seed, nullptr, s->qCtx);
    if (rc) return rc;
    s->blockLength = s->sLength;
    rc = zi_mpb_copy(&s->previousR, &s->point2.X, ctx);
    std::uint32_t written = 0;
    // With the continuous test on, the first block replaces these bytes, because instantiation
    // clears the held-block flag.
    if (!rc) rc = zi_mpb_to_bytes(&written, s->reference, s->blockLength, &s->previousR, ctx);
    if (!rc) s->counter = 0;
    return rc;
}

// Replaces s with a hash of the old s, fresh entropy and the additional input, in that order. It
// refuses to run before a successful instantiation or after an error. ecGenerate calls it for
// forks, the block limit and prediction resistance, and ecSeed offers it to callers.
ZiStatus reseed(Z_RAND_CTX* ctx, DualEcState* s, const std::uint8_t* additional, std::uint32_t length) {
    if ((ctx->flags & ZI_RAND_ERROR) || !s->ready) return ZI_ST_FAILED;
    if (additional == nullptr) length = 0;
    if (length > ZI_DUAL_EC_MAX_INPUT) return ZI_ST_FAILED;
    // The test comes before any entropy is drawn for this reseed and before s is touched.
    if (ctx->flags & ZI_RAND_SELF_TEST_FIRST) {
        if (zi_ec_drbg_self_test(ctx, 0) != ZI_ST_OK) {
            // A failed self-test leaves nothing but the error flag.
            ctx->flags = (ctx->flags & ZI_RAND_CTX_OWNED) | ZI_RAND_ERROR;
            return ZI_ST_FAILED;
        }
    }
    const std::uint32_t entropyLength = (s->requested + 7) / 8;
    ZEL::SecretBytes entropy(entropyLength);
    if (ZiStatus rc = drawEntropy(s, s->requested, entropy.data(), entropyLength)) return rc;
    // s as a bit string: its seedlen bits the leftmost ones.
    std::uint8_t left[kMaxBytes];
    std::memcpy(left, s->s, s->sLength);
    // Both lengths are in bits, whatever the field name suggests: 528 - 521 = 7 spare bits for
    // P-521 and 0 for the other curves.
    const std::uint32_t spare = s->curve->seedlenBytes - s->curve->seedlen;
    if (spare != 0) {
        // Runs left to right so that left[i + 1] is still unshifted when its top bits are
        // borrowed. With 7 spare bits, the leading bytes 01 AA give 0x80 | 0x55 = 0xD5 as the
        // first byte.
        for (std::uint32_t i = 0; i < s->sLength; ++i)
            left[i] = static_cast<std::uint8_t>((left[i] << spare) | (i + 1 < s->sLength ? left[i + 1] >> (8 - spare) : 0));
    }
    ZiStatus rc = ZI_ST_OK;
    const std::uint32_t total = s->sLength + entropyLength + length;
    // The total is compared first, which also keeps the later comparisons inside the stored block.
    // On P-256 at full strength a reseed has 32 + 16 = 48 bytes plus additional input, against 16
    // + 8 = 24 plus personalisation at instantiation with a drawn nonce.
    if (s->seedMaterial != nullptr && total == s->seedLength && std::memcmp(s->seedMaterial, left, s->sLength) == 0 &&
        std::memcmp(s->seedMaterial + s->sLength, entropy.data(), entropyLength) == 0 &&
        (length == 0 || std::memcmp(s->seedMaterial + s->sLength + entropyLength, additional, length) == 0))
        rc = ZI_ST_FAILED;
    if (!rc) rc = feed(s, left, s->sLength);
    if (!rc) rc = feed(s, entropy.data(), entropyLength);
    if (!rc) rc = feed(s, additional, length);
    if (!rc) rc = derive(s, s->s);
    zi_mem_wipe(left, sizeof left);
    if (rc) return rc;
    // Reached only when the new s is in place. After a failed reseed the old count and fork number
    // remain, so a fork or an exhausted limit still calls for a reseed on the next request.
    s->counter = 0;
    s->forks = zi_rand_fork_count();
    return ZI_ST_OK;
}

// One block: s = x(s P), r = x(s Q); r must differ from the previous r.
ZiStatus nextBlock(DualEcState* s, Z_MPB_INT* seed, std::uint8_t* block) {
    Z_MPB_CTX* ctx = &s->ctx;
    ZiMpbScoped r(ctx->mem);
    // Overwrites seed with the stepped s. The next line needs that new value for r, and the caller
    // passes the same number in again for the following block.
    ZiStatus rc = xOf(s->pCtx, &s->point1, seed, seed, ctx);
    if (!rc) rc = xOf(s->qCtx, &s->point2, seed, r, ctx);
    if (rc) return rc;
    // Counted before the comparison, so a refused block uses up part of the limit too.
    ++s->counter;
    if (zi_mpb_cmp(r, &s->previousR, ctx) == 0) return ZI_ST_FAILED;
    if (ZiStatus c = zi_mpb_copy(&s->previousR, r, ctx)) return c;
    return writeRight(block, outBytes(s), r, ctx);
}

// Through the continuous test: whether the block is output.
ZiStatus testBlock(Z_RAND_CTX* ctx, DualEcState* s, const std::uint8_t* block, bool* output) {
    *output = true;
    if (ctx->flags & ZI_RAND_TEST_OFF) return ZI_ST_OK;
    // Once a repeat has been recorded, later blocks fail here for as long as the test is on.
    if (ctx->flags & ZI_RAND_TEST_FAILED) return ZI_ST_FAILED;
    const std::uint32_t n = outBytes(s);
    // Holding the block back makes ecGenerate loop again without counting any bytes as delivered.
    if (!(ctx->flags & ZI_RAND_FIRST_BLOCK_HELD)) {
        std::memcpy(s->reference, block, n);
        ctx->flags |= ZI_RAND_FIRST_BLOCK_HELD;
        *output = false;
        return ZI_ST_OK;
    }
    // Compares the shortened output, whereas nextBlock compares the whole r, so two different r
    // values with the same rightmost bytes are caught here.
    if (std::memcmp(s->reference, block, n) == 0) {
        ctx->flags |= ZI_RAND_TEST_FAILED;
        return ZI_ST_FAILED;
    }
    std::memcpy(s->reference, block, n);
    return ZI_ST_OK;
}

// The order matters: checks, fork reseed, limit or prediction reseed, additional input, blocks,
// last step of s. A request for 0 bytes skips the block loop but passes through the rest, so s
// still moves on.
ZiStatus ecGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    DualEcState* s = stateOf(ctx);
    if (outLength != nullptr) *outLength = 0;
    if ((ctx->flags & ZI_RAND_ERROR) || !s->ready) return ZI_ST_FAILED;
    // Refused before anything is drawn or changed. The oversized input stays pending, so the
    // caller has to replace or clear it.
    if (s->additional != nullptr && s->additionalLength > ZI_DUAL_EC_MAX_INPUT) return ZI_ST_BAD_LENGTH;
    if (wanted != 0 && out == nullptr) return ZI_ST_NULL_ARG;
    // No additional input is passed to this reseed; it remains pending for the steps below.
    if (s->forks != zi_rand_fork_count()) {
        if (ZiStatus rc = reseed(ctx, s, nullptr, 0)) return rc;
    }
    // Rounded up: 64 bytes need 3 blocks on P-256 (30 + 30 + 4) and 2 on each of the other curves.
    const std::uint64_t blocks = (wanted + outBytes(s) - 1) / outBytes(s);
    // The min keeps the unsigned subtraction from wrapping when the counter, which set_info can
    // load, is above the limit. With 2 blocks left, a request for 3 reseeds first.
    if (kBlockLimit - std::min(s->counter, kBlockLimit) < blocks || (ctx->flags & ZI_RAND_PREDICTION)) {
        const ZiStatus rc = reseed(ctx, s, s->additional, s->additionalLength);
        // Used up whether or not the reseed succeeded; clearing it also makes the mixing step
        // below skip this request.
        s->additional = nullptr;
        s->additionalLength = 0;
        if (rc) return rc;
    }
    Z_MPB_CTX* mpb = &s->ctx;
    mpb->status = ZI_ST_OK;
    if (s->additional != nullptr && s->additionalLength != 0) {
        std::uint8_t mask[kMaxBytes];
        // The input is hashed on its own to the length of s and XORed in, then dropped after this
        // one use. If hashing fails, the loop does not run and s keeps its value.
        ZiStatus rc = feed(s, s->additional, s->additionalLength);
        if (!rc) rc = derive(s, mask);
        for (std::uint32_t i = 0; !rc && i < s->sLength; ++i) s->s[i] ^= mask[i];
        zi_mem_wipe(mask, sizeof mask);
        s->additional = nullptr;
        s->additionalLength = 0;
        if (rc) return rc;
    }
    s->additional = nullptr;
    s->additionalLength = 0;
    ZiMpbScoped seed(mpb->mem);
    if (ZiStatus rc = zi_mpb_from_bytes(seed, s->s, s->sLength, mpb)) return rc;
    std::uint8_t block[kMaxBytes];
    std::uint32_t done = 0;
    ZiStatus rc = ZI_ST_OK;
    // A withheld block leaves done unchanged, so 64 bytes on P-256 then take 4 passes instead of
    // 3.
    while (!rc && done < wanted) {
        bool output = false;
        rc = nextBlock(s, seed, block);
        if (!rc) rc = testBlock(ctx, s, block, &output);
        if (rc || !output) continue;
        const std::uint32_t take = std::min(outBytes(s), wanted - done);
        std::memcpy(out + done, block, take);
        done += take;
    }
    zi_mem_wipe(block, sizeof block);
    // One step beyond the last block, so the stored s is not the value that block was computed
    // from. This step is not added to the counter.
    if (!rc) rc = xOf(s->pCtx, &s->point1, seed, seed, mpb);
    if (!rc) rc = writeRight(s->s, s->sLength, seed, mpb);
    // After a failure the caller learns how many bytes had already been written to out.
    if (outLength != nullptr) *outLength = rc ? done : wanted;
    return rc;
}

// The bytes go in as additional input beside fresh entropy and do not replace it, so this needs a
// prior instantiation and a working entropy source.
ZiStatus ecSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    return reseed(ctx, stateOf(ctx), bytes, length);
}

ZiStatus setSub(DualEcState* s, std::int32_t argument, void* value) {
    std::uint32_t number = 0;
    switch (argument) {
    case ZI_RAND_SUB_EC_COUNTER:
        if (value == nullptr) return ZI_ST_NULL_ARG;
        s->counter = *static_cast<const std::uint64_t*>(value);
        return ZI_ST_OK;
    case ZI_RAND_SUB_EC_SET_S: {
        const auto* given = static_cast<const Z_DATA*>(value);
        if (given == nullptr || given->data == nullptr) return ZI_ST_NULL_ARG;
        // The length must match exactly, 66 bytes on P-521 for example. Loading s this way leaves
        // the counter and previousR as they were.
        if (given->length != s->sLength) return ZI_ST_BAD_LENGTH;
        std::memcpy(s->s, given->data, s->sLength);
        return ZI_ST_OK;
    }
    case ZI_RAND_SUB_DIGEST:
        return zi_rand_ctx_set_info(s->derivation, ZI_RAND_HASHDF, ZI_RAND_SUB_DIGEST, value);
    case ZI_RAND_SUB_STRENGTH:
        if (ZiStatus rc = zi_rand_given(value, &number)) return rc;
        // The curve sets the ceiling, 128 on P-256 for example. Both strengths change together, so
        // a lower requested strength has to be set afterwards.
        if (number < 1 || number > s->curve->strength) return ZI_ST_FAILED;
        s->strength = s->requested = number;
        return ZI_ST_OK;
    case ZI_RAND_SUB_INST_STRENGTH:
        if (ZiStatus rc = zi_rand_given(value, &number)) return rc;
        if (number > s->strength) return ZI_ST_FAILED;
        s->requested = number;
        return ZI_ST_OK;
    case ZI_RAND_SUB_NONCE: {
        const auto* given = static_cast<const Z_DATA*>(value);
        // Keeps the pointer, not the bytes. A null value or null data goes back to a drawn nonce.
        s->nonce = given != nullptr ? given->data : nullptr;
        s->nonceLength = given != nullptr && given->data != nullptr ? given->length : 0;
        return ZI_ST_OK;
    }
    case ZI_RAND_SUB_ADDITIONAL: {
        const auto* given = static_cast<const Z_DATA*>(value);
        // The length is not checked here; instantiation and generation reject more than 1024
        // bytes. Null clears a pending input.
        s->additional = given != nullptr ? given->data : nullptr;
        s->additionalLength = given != nullptr && given->data != nullptr ? given->length : 0;
        return ZI_ST_OK;
    }
    default: return ZI_ST_NOT_PROVIDED;
    }
}

ZiStatus ecSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    DualEcState* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_SET_TEST:
        // The argument has several roles. Zero switches the test off. With a value it is that
        // value's byte count, capped at 66, and the bytes become the reference as if a first block
        // had been held. Without a value, 2 marks the test as failed and other numbers switch it
        // back on.
        if (argument == 0) {
            ctx->flags |= ZI_RAND_TEST_OFF;
        } else if (value != nullptr) {
            const std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(argument), kMaxBytes);
            std::memcpy(s->reference, value, length);
            ctx->flags = (ctx->flags & ~ZI_RAND_TEST_OFF) | ZI_RAND_FIRST_BLOCK_HELD;
        } else if (argument == 2) {
            ctx->flags |= ZI_RAND_TEST_FAILED;
        } else {
            ctx->flags &= ~ZI_RAND_TEST_OFF;
        }
        return ZI_ST_OK;
    case ZI_RAND_SET_PREDICTION:
        if (argument != 0) ctx->flags |= ZI_RAND_PREDICTION;
        else ctx->flags &= ~ZI_RAND_PREDICTION;
        return ZI_ST_OK;
    case ZI_RAND_SET_SELF_TEST:
        if (argument != 0) ctx->flags |= ZI_RAND_SELF_TEST_FIRST;
        else ctx->flags &= ~ZI_RAND_SELF_TEST_FIRST;
        return ZI_ST_OK;
    case ZI_RAND_CTRL_EC: return setSub(s, argument, value);
    default: return ZI_ST_NOT_PROVIDED;
    }
}

ZiStatus ecGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    DualEcState* s = stateOf(ctx);
    if (answer == nullptr) return ZI_ST_NULL_ARG;
    switch (id) {
    case ZI_RAND_INFO_BLOCK_LENGTH: *static_cast<std::uint32_t*>(answer) = outBytes(s); return ZI_ST_OK;
    case ZI_RAND_INFO_NAME: return zi_rand_answer_text(answer, "Elliptic Curve Random");
    case ZI_RAND_INFO_SELF_TEST: *static_cast<std::uint32_t*>(answer) = (ctx->flags & ZI_RAND_SELF_TEST_FIRST) ? 1 : 0; return ZI_ST_OK;
    case ZI_RAND_CTRL_EC:
        if (argument == ZI_RAND_SUB_STRENGTH) {
            *static_cast<std::uint32_t*>(answer) = s->strength;
            return ZI_ST_OK;
        }
        if (argument == ZI_RAND_SUB_PREDICTION) {
            *static_cast<std::uint32_t*>(answer) = (ctx->flags & ZI_RAND_PREDICTION) ? 1 : 0;
            return ZI_ST_OK;
        }
        return ZI_ST_NOT_PROVIDED;
    default: return ZI_ST_NOT_PROVIDED;
    }
}

ZiStatus ecCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    DualEcState* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_CTRL_INSTANTIATE: return zi_dual_ec_drbg_instantiate(ctx);
    case ZI_RAND_CTRL_SET_SOURCES: return kNotSupported;
    // Borrowed: ecCleanup does not free it, so it must stay alive while this generator may draw
    // from it.
    case ZI_RAND_CTRL_SET_ENTROPY: s->entropy = static_cast<Z_RAND_CTX*>(pointer); return ZI_ST_OK;
    case ZI_RAND_CTRL_UNINSTANTIATE: {
        const ZiStatus rc = zi_dual_ec_drbg_zeroize(ctx);
        if (pointer != nullptr) *static_cast<std::int32_t*>(pointer) = 1;
        return rc;
    }
    case ZI_RAND_CTRL_EC:
        // Gives out a pointer into the live state, not a copy. Its content changes with later
        // calls, and it must not be used once the context is freed.
        if (argument != ZI_RAND_SUB_EC_S || pointer == nullptr) return ZI_ST_NOT_PROVIDED;
        *static_cast<Z_DATA*>(pointer) = {s->sLength, s->s};
        return ZI_ST_OK;
    default: return ZI_ST_NOT_PROVIDED;
    }
}

// Sets up numbers, the derivation object and both curve contexts, but no seed; ready is not set
// here, so generation waits for instantiation.
ZiStatus ecInit(Z_RAND_CTX* ctx) {
    DualEcState* s = stateOf(ctx);
    const auto* curve = static_cast<const ZI_DUAL_EC_CURVE*>(ctx->method->data);
    s->curve = curve;
    s->strength = s->requested = curve->strength;
    // The field counts bits, so P-521 gives 528 / 8 = 66, the size kMaxBytes allows for.
    s->sLength = s->blockLength = curve->seedlenBytes / 8;
    s->forks = zi_rand_fork_count();
    zi_mpb_ctx_init(&s->ctx, ctx->mem);
    zi_mpb_point_init(&s->point1, ctx->mem);
    zi_mpb_point_init(&s->point2, ctx->mem);
    zi_mpb_init(&s->previousR, ctx->mem);
    if (ZiStatus rc = zi_rand_ctx_new(&s->derivation, zi_rand_hashdf_method(), ctx->mem)) return rc;
    if (ZiStatus rc = zi_nist_curve_new(&s->pCtx, ctx->mem)) return rc;
    if (ZiStatus rc = zi_nist_curve_new(&s->qCtx, ctx->mem)) return rc;
    if (ZiStatus rc = curve->setupP(s->pCtx)) return rc;
    return curve->setupQ(s->qCtx);
}

// The entropy generator is left alone because the caller owns it. The state is wiped last, since
// the releases above read their pointers and lengths from it.
void ecCleanup(Z_RAND_CTX* ctx) {
    DualEcState* s = stateOf(ctx);
    if (s == nullptr) return;
    zi_release_done(zi_rand_ctx_free(s->derivation));
    zi_nist_curve_free(s->pCtx);
    zi_nist_curve_free(s->qCtx);
    zi_mpb_point_clear(&s->point1, ZI_MPB_WIPE);
    zi_mpb_point_clear(&s->point2, ZI_MPB_WIPE);
    zi_mpb_free(&s->previousR, ZI_MPB_WIPE);
    zi_mpb_ctx_free(&s->ctx, ZI_MPB_WIPE);
    zi_mem_free_wipe(ctx->mem, s->seedMaterial, s->seedLength);
    zi_mem_wipe(s, sizeof *s);
}

// All lengths are in bits. outlen is a multiple of 8 and shorter than seedlen, so each block
// leaves out the leftmost part of r.
constexpr ZI_DUAL_EC_CURVE kP256 = {128, zi_nist_p256_setup_p, zi_nist_p256_setup_q, 256, 256, 240};
constexpr ZI_DUAL_EC_CURVE kP384 = {192, zi_nist_p384_setup_p, zi_nist_p384_setup_q, 384, 384, 368};
constexpr ZI_DUAL_EC_CURVE kP521 = {256, zi_nist_p521_setup_p, zi_nist_p521_setup_q, 521, 528, 504};

// The three tables share their functions; ecInit tells the curves apart by the record in the data
// field.
const Z_RAND_METHOD kP256Method = {ecInit, ecCleanup, ecGenerate, ecSeed, ecCtrl, ecGetInfo, ecSetInfo, &kP256,
                                   sizeof(DualEcState)};
const Z_RAND_METHOD kP384Method = {ecInit, ecCleanup, ecGenerate, ecSeed, ecCtrl, ecGetInfo, ecSetInfo, &kP384,
                                   sizeof(DualEcState)};
const Z_RAND_METHOD kP521Method = {ecInit, ecCleanup, ecGenerate, ecSeed, ecCtrl, ecGetInfo, ecSetInfo, &kP521,
                                   sizeof(DualEcState)};

}  // namespace

ZiStatus zi_dual_ec_drbg_instantiate(Z_RAND_CTX* ctx) {
    DualEcState* s = stateOf(ctx);
    ZiStatus rc = instantiateOnce(ctx, s);
    // Both inputs serve one attempt, successful or not, so a retry has to set them again.
    s->nonce = s->additional = nullptr;
    s->nonceLength = s->additionalLength = 0;
    if (!rc) rc = firstReference(s);
    if (rc) {
        // A failed instantiation serves nothing until one succeeds.
        ctx->flags |= ZI_RAND_ERROR;
        s->ready = 0;
        return rc;
    }
    s->ready = 1;
    s->forks = zi_rand_fork_count();
    // With the held-block flag cleared, the next tested block primes the continuous test afresh.
    ctx->flags &= ~(ZI_RAND_ERROR | ZI_RAND_FIRST_BLOCK_HELD);
    return ZI_ST_OK;
}

// Allocations and curve contexts are kept, so a later instantiation can bring the same context
// back into use. Until then the error flag and the cleared ready each stop generation.
ZiStatus zi_dual_ec_drbg_zeroize(Z_RAND_CTX* ctx) {
    if (ctx == nullptr || ctx->state == nullptr) return ZI_ST_OK;
    DualEcState* s = stateOf(ctx);
    zi_mem_wipe(s->s, sizeof s->s);
    zi_mem_wipe(s->reference, sizeof s->reference);
    for (Z_MPB_POINT* p : {&s->point2, &s->point1}) {
        zi_mpb_wipe(&p->X);
        zi_mpb_wipe(&p->Y);
        zi_mpb_wipe(&p->Z);
    }
    zi_mpb_wipe(&s->previousR);
    s->ready = 0;
    ctx->flags |= ZI_RAND_ERROR;
    return ZI_ST_OK;
}

const Z_RAND_METHOD* zi_rand_ec_p256_method() { return &kP256Method; }
const Z_RAND_METHOD* zi_rand_ec_p384_method() { return &kP384Method; }
const Z_RAND_METHOD* zi_rand_ec_p521_method() { return &kP521Method; }
