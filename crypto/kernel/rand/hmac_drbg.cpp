// "HMAC Random": the SP 800-90 HMAC_DRBG over a kernel HMAC context, with these additions:
// - a continuous test on output blocks: the first block after instantiation is computed and
//   kept for comparison but not output, and a block equal to the one before it fails the
//   generator for good (flag 0x40);
// - a reseed before a request once more than 2^48 requests have been served, or before every
//   request while prediction resistance is on;
// - strengths limited by the digest (128 bits for SHA-1, 192 for SHA-224, 256 otherwise);
// - a reseed whose entropy equals the seed material of the instantiation fails;
// - a self-test run before each reseed when asked for (flag 0x400).
// And for safety:
// - instantiation and reseed always draw a seed of at least 112 bits of strength (a strength
//   of 0 asks the default), rounded up to one of SP 800-90A's strengths;
// - a failed instantiation leaves the generator in its error state (0x10) until one succeeds,
//   never with the reset K and V, and drops its references to the caller's bytes;
// - a child process after fork() reseeds before it hands out anything;
// - uninstantiation wipes every copy of K, the HMAC context's included.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "z_data.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/rand/fork_count.h"
#include "kernel/rand/hmac_drbg.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"

#include <algorithm>
#include <cstring>

namespace {

struct HmacDrbgState {
    Z_DIGEST_CTX* hmac;  // keyed with K (see keyedWith)
    Z_RAND_CTX* entropy;
    std::uint8_t K[ZI_RAND_MAX_BLOCK];
    std::uint8_t V[ZI_RAND_MAX_BLOCK];
    std::uint8_t last[ZI_RAND_MAX_BLOCK];
    std::uint8_t* seedMaterial;
    std::uint32_t seedLength;
    std::uint32_t reseedCounter;
    std::uint32_t reseedHigh;  // wraps of the counter
    std::uint32_t requested;   // strength in bits
    std::uint32_t instantiation;
    std::uint32_t outLength;   // the HMAC's digest length
    const std::uint8_t* nonce;
    std::uint32_t nonceLength;
    const std::uint8_t* additional;  // personalisation or additional input, by reference
    std::uint32_t additionalLength;
    // The key the HMAC context holds, so K is set only when it changed; K can also be
    // overwritten through the pointer that ctrl 4112 (32770) hands out.
    std::uint8_t keyedWith[ZI_RAND_MAX_BLOCK];
    std::uint32_t keyed;
    std::uint32_t selfTestFailed;  // a failed self-test is permanent: instantiate refuses
    std::uint64_t forks;           // the process's fork count when last (re)seeded
};

constexpr const char* kName = "HMAC Random";
constexpr std::uint32_t kMaxRequest = 65536;
constexpr std::uint32_t kMaxStrength = 256;
constexpr std::uint32_t kSha1Length = 20, kSha1Strength = 128;
constexpr std::uint32_t kSha224Length = 28, kSha224Strength = 192;
constexpr std::uint32_t kHighWordLimit = 0xFFFF;  // 2^48 requests before a forced reseed
// SP 800-90A's security strengths: a seed is drawn for the smallest one that covers the
// strength asked, so no strength, however low, seeds from a few bits of counters and clocks.
constexpr std::uint32_t kSeedStrengths[] = {112, 128, 192, 256};

HmacDrbgState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<HmacDrbgState>(ctx); }

struct Part {
    const std::uint8_t* data;
    std::uint32_t length;
};

ZiStatus ensureKey(HmacDrbgState* s) {
    if (s->keyed && std::memcmp(s->keyedWith, s->K, s->outLength) == 0) return ZI_ST_OK;
    ZiStatus rc = zi_digest_ctx_set_key(s->hmac, s->K, s->outLength);
    if (rc != ZI_ST_OK) {
        s->keyed = 0;
        return rc;
    }
    std::memcpy(s->keyedWith, s->K, s->outLength);
    s->keyed = 1;
    return ZI_ST_OK;
}

// out = HMAC(K, V || marker || parts), the marker left out when negative.
ZiStatus hmacOf(HmacDrbgState* s, int marker, const Part* parts, int count, std::uint8_t* out) {
    ZiStatus rc = ensureKey(s);
    if (rc == ZI_ST_OK) rc = zi_digest_init(s->hmac);
    if (rc == ZI_ST_OK) rc = zi_digest_update(s->hmac, s->V, s->outLength);
    if (rc == ZI_ST_OK && marker >= 0) {
        const std::uint8_t byte = static_cast<std::uint8_t>(marker);
        rc = zi_digest_update(s->hmac, &byte, 1);
    }
    for (int i = 0; rc == ZI_ST_OK && i < count; ++i) {
        if (parts[i].length != 0) rc = zi_digest_update(s->hmac, parts[i].data, parts[i].length);
    }
    if (rc == ZI_ST_OK) rc = zi_digest_final(s->hmac, out);
    return rc;
}

ZiStatus nextV(HmacDrbgState* s) { return hmacOf(s, -1, nullptr, 0, s->V); }

// HMAC_DRBG_Update with up to three parts of provided data.
ZiStatus update(HmacDrbgState* s, const Part* parts, int count) {
    bool provided = false;
    for (int i = 0; i < count; ++i) provided |= parts[i].length != 0;
    std::uint8_t key[ZI_RAND_MAX_BLOCK];
    ZiStatus rc = ZI_ST_OK;
    for (int round = 0; rc == ZI_ST_OK && round < (provided ? 2 : 1); ++round) {
        rc = hmacOf(s, round, parts, count, key);
        if (rc == ZI_ST_OK) std::memcpy(s->K, key, s->outLength);
        if (rc == ZI_ST_OK) rc = nextV(s);
    }
    zi_mem_wipe(key, sizeof key);
    return rc;
}

// `count` bytes from the entropy random, told `bits` as the entropy wanted.
ZiStatus drawEntropy(HmacDrbgState* s, std::uint32_t bits, std::uint8_t* out, std::uint32_t count) {
    if (s->entropy == nullptr) return ZI_ST_FAILED;
    ZiStatus rc = zi_rand_ctx_set_info(s->entropy, ZI_RAND_SET_STRENGTH, static_cast<std::int32_t>(bits), nullptr);
    if (rc != ZI_ST_OK) return rc;
    if (count == 0) return ZI_ST_OK;
    std::uint32_t got = 0;
    rc = zi_rand_ctx_generate(s->entropy, out, &got, count);
    if (rc == ZI_ST_OK && got != count) rc = ZI_ST_FAILED;
    return rc;
}

void keepSeedMaterial(Z_RAND_CTX* ctx, HmacDrbgState* s, const Part* parts, int count) {
    zi_mem_free_wipe(ctx->mem, s->seedMaterial, s->seedLength);
    s->seedMaterial = nullptr;
    s->seedLength = 0;
    std::uint32_t total = 0;
    for (int i = 0; i < count; ++i) total += parts[i].length;
    void* block = nullptr;
    if (total == 0 || zi_mem_call_alloc(&block, total, ctx->mem, 0) != ZI_ST_OK) return;
    auto* at = static_cast<std::uint8_t*>(block);
    for (int i = 0; i < count; ++i) {
        if (parts[i].length != 0) std::memcpy(at, parts[i].data, parts[i].length);
        at += parts[i].length;
    }
    s->seedMaterial = static_cast<std::uint8_t*>(block);
    s->seedLength = total;
}

std::uint32_t strengthLimit(const HmacDrbgState* s);

// The strength a seed is drawn for: the instantiation strength (0 asks the requested one, and
// with none either the digest's largest), rounded up to the next of SP 800-90A's strengths.
std::uint32_t seedStrength(const HmacDrbgState* s) {
    std::uint32_t strength = s->instantiation != 0 ? s->instantiation : s->requested;
    if (strength == 0) strength = strengthLimit(s);
    for (std::uint32_t level : kSeedStrengths) {
        if (strength <= level) return level;
    }
    return strength;
}

// Every copy of K: K itself, the key the HMAC context was last given, and that context's own
// key block and pad states (keyed again with the empty key).
void wipeKey(HmacDrbgState* s) {
    zi_mem_wipe(s->K, sizeof s->K);
    zi_mem_wipe(s->keyedWith, sizeof s->keyedWith);
    s->keyed = 0;
    if (s->hmac != nullptr) static_cast<void>(zi_digest_ctx_set_key(s->hmac, nullptr, 0));
}

ZiStatus ready(const HmacDrbgState* s) {
    if (s->hmac == nullptr || s->outLength == 0 || s->outLength > ZI_RAND_MAX_BLOCK) return ZI_ST_NO_METHOD;
    return ZI_ST_OK;
}

[[nodiscard]] ZiStatus instantiateOnce(Z_RAND_CTX* ctx, HmacDrbgState* s) {
    if (s->selfTestFailed) return ZI_ST_FAILED;
    if (ZiStatus rc = ready(s)) return rc;
    std::memset(s->K, 0, sizeof s->K);
    std::memset(s->V, 0x01, sizeof s->V);

    const std::uint32_t strength = seedStrength(s);
    std::uint8_t entropy[ZI_RAND_MAX_BLOCK];
    std::uint8_t nonce[ZI_RAND_MAX_BLOCK];
    const std::uint32_t entropyLength = std::min<std::uint32_t>((strength + 7) / 8, ZI_RAND_MAX_BLOCK);
    ZiStatus rc = drawEntropy(s, strength, entropy, entropyLength);
    Part parts[3] = {{entropy, entropyLength}, {s->nonce, s->nonceLength}, {s->additional, s->additionalLength}};
    if (rc == ZI_ST_OK && s->nonce == nullptr) {
        const std::uint32_t nonceLength = std::min<std::uint32_t>((strength + 15) / 16, ZI_RAND_MAX_BLOCK);
        rc = drawEntropy(s, strength / 2, nonce, nonceLength);
        parts[1] = {nonce, nonceLength};
    }
    if (rc == ZI_ST_OK) {
        keepSeedMaterial(ctx, s, parts, 3);
        rc = update(s, parts, 3);
    }
    zi_mem_wipe(entropy, sizeof entropy);
    zi_mem_wipe(nonce, sizeof nonce);
    return rc;
}

// Instantiation (ctrl 3). The nonce and personalisation are the caller's bytes, held by
// reference: they serve this instantiation only, whatever its outcome. A failure leaves the
// error state, so no request is served from the reset K and V, or from a half-made state.
ZiStatus instantiate(Z_RAND_CTX* ctx, HmacDrbgState* s) {
    const ZiStatus rc = instantiateOnce(ctx, s);
    s->nonce = s->additional = nullptr;
    s->nonceLength = s->additionalLength = 0;
    if (rc != ZI_ST_OK) {
        wipeKey(s);
        zi_mem_wipe(s->V, sizeof s->V);
        ctx->flags |= ZI_RAND_ERROR;
        return rc;
    }
    s->reseedCounter = 1;
    s->reseedHigh = 0;
    s->forks = zi_rand_fork_count();
    ctx->flags &= ~(ZI_RAND_ERROR | ZI_RAND_FIRST_BLOCK_HELD);
    return ZI_ST_OK;
}

// A failed self-test leaves nothing but the error flag.
void latchSelfTestFailure(Z_RAND_CTX* ctx, HmacDrbgState* s) {
    s->selfTestFailed = 1;
    ctx->flags = (ctx->flags & ZI_RAND_CTX_OWNED) | ZI_RAND_ERROR;
}

ZiStatus reseed(Z_RAND_CTX* ctx, HmacDrbgState* s, const std::uint8_t* additional, std::uint32_t length) {
    if (ctx->flags & ZI_RAND_ERROR) return ZI_ST_FAILED;
    if (ZiStatus rc = ready(s)) return rc;
    if (ctx->flags & ZI_RAND_SELF_TEST_FIRST) {
        if (zi_hmac_drbg_self_test(ctx, 0) != ZI_ST_OK) {
            latchSelfTestFailure(ctx, s);
            return ZI_ST_FAILED;
        }
    }
    const std::uint32_t strength = seedStrength(s);
    const std::uint32_t entropyLength = std::min<std::uint32_t>((strength + 7) / 8, ZI_RAND_MAX_BLOCK);
    std::uint8_t entropy[ZI_RAND_MAX_BLOCK];
    ZiStatus rc = drawEntropy(s, strength, entropy, entropyLength);
    if (rc == ZI_ST_OK && s->seedMaterial != nullptr && entropyLength == s->seedLength &&
        std::memcmp(entropy, s->seedMaterial, entropyLength) == 0) {
        rc = ZI_ST_FAILED;  // the source repeated the seed material
    }
    if (rc == ZI_ST_OK) {
        const Part parts[2] = {{entropy, entropyLength}, {additional, additional != nullptr ? length : 0}};
        rc = update(s, parts, 2);
    }
    zi_mem_wipe(entropy, sizeof entropy);
    if (rc != ZI_ST_OK) return rc;
    s->reseedCounter = 1;
    s->reseedHigh = 0;
    s->forks = zi_rand_fork_count();
    return ZI_ST_OK;
}

ZiStatus drbgSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    return reseed(ctx, stateOf(ctx), bytes, length);
}

// One output block into V, through the continuous test: 1 when the block is to be output.
ZiStatus testedBlock(Z_RAND_CTX* ctx, HmacDrbgState* s, bool* output) {
    *output = true;
    if (ZiStatus rc = nextV(s)) return rc;
    if (ctx->flags & ZI_RAND_TEST_OFF) return ZI_ST_OK;
    if (ctx->flags & ZI_RAND_TEST_FAILED) return ZI_ST_FAILED;
    if (!(ctx->flags & ZI_RAND_FIRST_BLOCK_HELD)) {
        // The first block after instantiation only primes the test.
        std::memcpy(s->last, s->V, s->outLength);
        ctx->flags |= ZI_RAND_FIRST_BLOCK_HELD;
        *output = false;
        return ZI_ST_OK;
    }
    if (std::memcmp(s->last, s->V, s->outLength) == 0) {
        ctx->flags |= ZI_RAND_TEST_FAILED;
        return ZI_ST_FAILED;
    }
    std::memcpy(s->last, s->V, s->outLength);
    return ZI_ST_OK;
}

ZiStatus drbgGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    HmacDrbgState* s = stateOf(ctx);
    if (outLength != nullptr) *outLength = 0;
    if ((ctx->flags & ZI_RAND_ERROR) || wanted > kMaxRequest) return ZI_ST_FAILED;
    if (ZiStatus rc = ready(s)) return rc;
    if (wanted != 0 && out == nullptr) return ZI_ST_NULL_ARG;

    // In a child after fork() the state is the parent's copy: new entropy first, or the two
    // processes would hand out the same bytes.
    if (s->forks != zi_rand_fork_count()) {
        if (ZiStatus rc = reseed(ctx, s, nullptr, 0)) return rc;
    }
    if (s->reseedHigh > kHighWordLimit || (ctx->flags & ZI_RAND_PREDICTION)) {
        ZiStatus rc = reseed(ctx, s, s->additional, s->additionalLength);
        s->additional = nullptr;
        s->additionalLength = 0;
        if (rc != ZI_ST_OK) return rc;
    }
    const Part additional = {s->additional, s->additional != nullptr ? s->additionalLength : 0};
    if (additional.length != 0) {
        if (ZiStatus rc = update(s, &additional, 1)) return rc;
    }
    std::uint32_t done = 0;
    while (done < wanted) {
        bool output = false;
        ZiStatus rc = testedBlock(ctx, s, &output);
        if (rc != ZI_ST_OK) {
            if (outLength != nullptr) *outLength = done;
            return rc;
        }
        if (!output) continue;
        std::uint32_t take = std::min(s->outLength, wanted - done);
        std::memcpy(out + done, s->V, take);
        done += take;
    }
    if (ZiStatus rc = update(s, &additional, 1)) {
        if (outLength != nullptr) *outLength = done;
        return rc;
    }
    if (++s->reseedCounter == 0) ++s->reseedHigh;
    if (outLength != nullptr) *outLength = wanted;
    return ZI_ST_OK;
}

ZiStatus answerBytes(void* answer, std::uint8_t* bytes, std::uint32_t length) {
    if (answer == nullptr) return ZI_ST_NULL_ARG;
    *static_cast<Z_DATA*>(answer) = {length, bytes};
    return ZI_ST_OK;
}

// ctrl 4112 and get_info 4112 share their answers.
ZiStatus answerSub(Z_RAND_CTX* ctx, HmacDrbgState* s, std::int32_t sub, void* answer) {
    switch (sub) {
    case ZI_RAND_SUB_PREDICTION: return zi_rand_answer(answer, (ctx->flags & ZI_RAND_PREDICTION) ? 1 : 0);
    case ZI_RAND_SUB_OUTPUT_LENGTH: return zi_rand_answer(answer, s->outLength);
    case ZI_RAND_SUB_V: return answerBytes(answer, s->V, s->outLength);
    case ZI_RAND_SUB_K: return answerBytes(answer, s->K, s->outLength);
    case ZI_RAND_SUB_STRENGTH: return zi_rand_answer(answer, s->requested);
    default: return ZI_ST_NOT_PROVIDED;
    }
}

void uninstantiate(Z_RAND_CTX* ctx, HmacDrbgState* s, void* pointer) {
    wipeKey(s);
    zi_mem_wipe(s->V, sizeof s->V);
    zi_mem_wipe(s->last, sizeof s->last);
    ctx->flags |= ZI_RAND_ERROR;
    if (pointer != nullptr) *static_cast<std::int32_t*>(pointer) = 1;
}

ZiStatus drbgCtrl(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* pointer) {
    HmacDrbgState* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_CTRL_INSTANTIATE: return instantiate(ctx, s);
    case ZI_RAND_CTRL_SET_SOURCES: return ZI_RAND_ST_NOT_A_CHAIN_USER;
    case ZI_RAND_CTRL_SET_ENTROPY: s->entropy = static_cast<Z_RAND_CTX*>(pointer); return ZI_ST_OK;
    case ZI_RAND_CTRL_UNINSTANTIATE: uninstantiate(ctx, s, pointer); return ZI_ST_OK;
    case ZI_RAND_CTRL_HMAC: return answerSub(ctx, s, argument, pointer);
    case ZI_RAND_CTRL_INST_STRENGTH: return zi_rand_answer(pointer, s->instantiation);
    default: return ZI_ST_NOT_PROVIDED;
    }
}

ZiStatus drbgGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* answer) {
    HmacDrbgState* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_INFO_BLOCK_LENGTH: return zi_rand_answer(answer, s->outLength);
    case ZI_RAND_INFO_NAME: return zi_rand_answer_text(answer, kName);
    case ZI_RAND_INFO_SELF_TEST: return zi_rand_answer(answer, (ctx->flags & ZI_RAND_SELF_TEST_FIRST) ? 1 : 0);
    case ZI_RAND_CTRL_HMAC: return answerSub(ctx, s, argument, answer);
    default: return ZI_ST_NOT_PROVIDED;
    }
}

ZiStatus setHmacMethod(Z_RAND_CTX* ctx, HmacDrbgState* s, const Z_DIGEST_METHOD* method) {
    if (method == nullptr) return ZI_ST_NULL_ARG;
    s->keyed = 0;
    return zi_digest_ctx_new(&s->hmac, method, ctx->mem);
}

ZiStatus setDigest(HmacDrbgState* s, const Z_DIGEST_METHOD* digest) {
    if (digest == nullptr) return ZI_ST_NULL_ARG;
    if (s->hmac == nullptr) return ZI_ST_NO_METHOD;
    void* inner = const_cast<Z_DIGEST_METHOD*>(digest);
    s->keyed = 0;
    ZiStatus rc = zi_digest_ctx_ctrl(s->hmac, ZI_MAC_SET_DIGEST, nullptr, &inner);
    std::int32_t length = 0;
    if (rc == ZI_ST_OK) rc = zi_digest_ctx_ctrl(s->hmac, ZI_DIGEST_INFO_DIGEST_LENGTH, &length, nullptr);
    if (rc != ZI_ST_OK) return rc;
    if (length <= 0 || static_cast<std::uint32_t>(length) > ZI_RAND_MAX_BLOCK) return ZI_ST_BAD_PARAMETER;
    s->outLength = static_cast<std::uint32_t>(length);
    return s->outLength * 8 < s->requested ? ZI_ST_FAILED : ZI_ST_OK;
}

// The largest strength the digest supports.
std::uint32_t strengthLimit(const HmacDrbgState* s) {
    if (s->outLength == kSha1Length) return kSha1Strength;
    if (s->outLength == kSha224Length) return kSha224Strength;
    return kMaxStrength;
}

ZiStatus bytesGiven(const void* value, const std::uint8_t** data, std::uint32_t* length) {
    if (value == nullptr) {
        *data = nullptr;
        *length = 0;
        return ZI_ST_OK;
    }
    const auto* given = static_cast<const Z_DATA*>(value);
    *data = given->data;
    *length = given->data != nullptr ? given->length : 0;
    return ZI_ST_OK;
}

ZiStatus setSub(Z_RAND_CTX* ctx, HmacDrbgState* s, std::int32_t sub, void* value) {
    std::uint32_t number = 0;
    switch (sub) {
    case ZI_RAND_SUB_HMAC_METHOD: return setHmacMethod(ctx, s, static_cast<const Z_DIGEST_METHOD*>(value));
    case ZI_RAND_SUB_RESEED_COUNTER: {
        if (value == nullptr) return ZI_ST_NULL_ARG;
        const auto* words = static_cast<const std::uint32_t*>(value);
        s->reseedCounter = words[0];
        s->reseedHigh = words[1];
        return ZI_ST_OK;
    }
    case ZI_RAND_SUB_DIGEST: return setDigest(s, static_cast<const Z_DIGEST_METHOD*>(value));
    case ZI_RAND_SUB_STRENGTH:
        if (ZiStatus rc = zi_rand_given(value, &number)) return rc;
        s->requested = s->instantiation = number;  // kept even when refused
        return number > strengthLimit(s) ? ZI_ST_FAILED : ZI_ST_OK;
    case ZI_RAND_SUB_INST_STRENGTH:
        if (ZiStatus rc = zi_rand_given(value, &number)) return rc;
        s->instantiation = number;  // kept even when refused
        return number > s->requested ? ZI_ST_FAILED : ZI_ST_OK;
    case ZI_RAND_SUB_NONCE: return bytesGiven(value, &s->nonce, &s->nonceLength);
    case ZI_RAND_SUB_ADDITIONAL: return bytesGiven(value, &s->additional, &s->additionalLength);
    default: return ZI_ST_NOT_PROVIDED;
    }
}

void setTest(Z_RAND_CTX* ctx, HmacDrbgState* s, std::int32_t argument, const void* value) {
    if (argument == 0) {
        ctx->flags |= ZI_RAND_TEST_OFF;
    } else if (value != nullptr) {
        // The caller hands in the block the next one is compared with.
        std::uint32_t length = std::min<std::uint32_t>(static_cast<std::uint32_t>(argument), sizeof s->last);
        std::memcpy(s->last, value, length);
        ctx->flags |= ZI_RAND_FIRST_BLOCK_HELD;
    } else if (argument == 2) {
        ctx->flags |= ZI_RAND_TEST_FAILED;
    } else {
        ctx->flags &= ~(ZI_RAND_TEST_OFF | ZI_RAND_TEST_FAILED);
    }
}

ZiStatus drbgSetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t argument, void* value) {
    HmacDrbgState* s = stateOf(ctx);
    switch (id) {
    case ZI_RAND_SET_TEST: setTest(ctx, s, argument, value); return ZI_ST_OK;
    case ZI_RAND_SET_PREDICTION:
        if (argument != 0) ctx->flags |= ZI_RAND_PREDICTION;
        else ctx->flags &= ~ZI_RAND_PREDICTION;
        return ZI_ST_OK;
    case ZI_RAND_SET_SELF_TEST:
        if (argument != 0) ctx->flags |= ZI_RAND_SELF_TEST_FIRST;
        else ctx->flags &= ~ZI_RAND_SELF_TEST_FIRST;
        return ZI_ST_OK;
    case ZI_RAND_CTRL_HMAC: return setSub(ctx, s, argument, value);
    default: return ZI_ST_NOT_PROVIDED;
    }
}

// A context made in a child process belongs to that process.
[[nodiscard]] ZiStatus drbgInit(Z_RAND_CTX* ctx) {
    stateOf(ctx)->forks = zi_rand_fork_count();
    return ZI_ST_OK;
}

void drbgCleanup(Z_RAND_CTX* ctx) {
    HmacDrbgState* s = stateOf(ctx);
    zi_release_done(zi_digest_ctx_free(s->hmac));
    s->hmac = nullptr;
    zi_mem_free_wipe(ctx->mem, s->seedMaterial, s->seedLength);
    s->seedMaterial = nullptr;
    s->seedLength = 0;
}

constexpr Z_RAND_METHOD kHmacDrbg = {
    drbgInit, drbgCleanup, drbgGenerate, drbgSeed, drbgCtrl, drbgGetInfo, drbgSetInfo, nullptr, sizeof(HmacDrbgState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_hmac_drbg_method() { return &kHmacDrbg; }
