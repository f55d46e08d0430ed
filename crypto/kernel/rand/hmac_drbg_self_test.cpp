// The HMAC_DRBG known-answer self-test: every vector runs in a fresh generator fed by a
// one-time-pad random holding the vector's entropy input, then a few negative checks confirm
// that the strength and request limits still hold. Nothing but the error flag is left behind.

#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "z_data.h"
#include "kernel/mac/mac.h"
#include "kernel/rand/hmac_drbg.h"
#include "kernel/rand/hmac_drbg_vectors.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/sha/sha_methods.h"
#include "kernel/rand/rand_ctx.h"

#include <cstring>
#include <initializer_list>

namespace {

// Replays fixed vectors through throwaway HMAC_DRBG contexts and compares the resulting key, V
// value and output with the expected bytes. Each family function builds one pad, reloads it for
// every vector it runs, skips vectors the flags exclude, stops at the first mismatch and finishes
// with refusal checks on another new generator. The caller's context supplies the allocator and
// the settings the filters compare against; its own random state is not used. Only the combined
// entry point marks that context as failed.
constexpr std::uint32_t kRefusedRequest = 65537;
constexpr std::uint32_t kShortRequest = 20;

// A generator context and the pad that feeds it, each freed with its owner.
using Generator = ZEL::UniquePtr<Z_RAND_CTX>;
using Pad = ZEL::UniquePtr<Z_RAND_CTX>;

// On failure of the second call the guard still owns the new context, so callers can simply return
// the status.
ZiStatus makePad(Z_MEM* mem, Pad* pad) {
    ZiStatus rc = zi_rand_ctx_new(pad->out(), zi_rand_otp_method(), mem);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(pad->get(), ZI_RAND_SET_OTP, ZI_RAND_OTP_PAD_ON, nullptr);
    return rc;
}

// The pad is shared by all vectors of a run, so it is cleared first; bytes left unread by one
// vector would otherwise be drawn ahead of the next one's entropy.
ZiStatus loadPad(Pad* pad, const ZI_KAT_BYTES& entropy) {
    ZiStatus rc = zi_rand_ctx_set_info(pad->get(), ZI_RAND_SET_OTP, ZI_RAND_OTP_CLEAR, nullptr);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_seed(pad->get(), entropy.bytes(), entropy.length);
    return rc;
}

// A generator with the HMAC method, the digest and the strength installed; `existing` keeps
// the context already in the guard.
ZiStatus makeGenerator(Z_MEM* mem, ZI_KAT_DIGEST_FN digest, std::uint32_t strength, Generator* g, bool existing = false) {
    // The strength goes in last because the accepted range depends on the digest: with SHA-1
    // installed, 129 is refused.
    ZiStatus rc = existing ? ZI_ST_OK : zi_rand_ctx_new(g->out(), zi_rand_hmac_drbg_method(), mem);
    if (rc != ZI_ST_OK) return rc;
    rc = zi_rand_ctx_set_info(g->get(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_HMAC_METHOD,
                              const_cast<Z_DIGEST_METHOD*>(zi_method_hmac()));
    if (rc == ZI_ST_OK) {
        rc = zi_rand_ctx_set_info(g->get(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_DIGEST,
                                  const_cast<Z_DIGEST_METHOD*>(digest()));
    }
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g->get(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_STRENGTH, &strength);
    return rc;
}

// The result is a view into the generator's live state, not a copy: generateVector writes through
// it. It is emptied first, so a call that succeeds without filling it is caught by the null tests
// in same and allZero.
ZiStatus readState(Z_RAND_CTX* g, std::int32_t which, Z_DATA* out) {
    *out = {0, nullptr};
    return zi_rand_ctx_ctrl(g, ZI_RAND_CTRL_HMAC, which, out);
}

// The length comparison comes before memcmp, so neither buffer is read past its end.
bool same(const Z_DATA& got, const ZI_KAT_BYTES& expected) {
    return got.data != nullptr && got.length == expected.length && std::memcmp(got.data, expected.bytes(), expected.length) == 0;
}

bool allZero(const Z_DATA& got) {
    if (got.data == nullptr) return false;
    for (std::uint32_t i = 0; i < got.length; ++i) {
        if (got.data[i] != 0) return false;
    }
    return true;
}

// An empty string means the vector has no such input, and the generator is then left untouched.
ZiStatus passData(Z_RAND_CTX* g, std::int32_t sub, const ZI_KAT_BYTES& bytes) {
    if (bytes.length == 0) return ZI_ST_OK;
    Z_DATA data = {bytes.length, const_cast<std::uint8_t*>(bytes.bytes())};
    return zi_rand_ctx_set_info(g, ZI_RAND_CTRL_HMAC, sub, &data);
}

// What the context the run is for says about itself (0 when it cannot say).
std::uint32_t contextNumber(Z_RAND_CTX* ctx, std::int32_t sub) {
    std::uint32_t value = 0;
    // The explicit 0 discards anything a failed call may have written to value.
    if (zi_rand_ctx_get_info(ctx, ZI_RAND_CTRL_HMAC, sub, &value) != ZI_ST_OK) return 0;
    return value;
}

// Entropy source and personalisation must both be in place before INSTANTIATE, which uses them to
// derive K and V. The pad belongs to the caller and so outlives the generator that draws from it.
ZiStatus instantiateVector(Z_MEM* mem, Pad* pad, const ZI_HMAC_DRBG_KAT_INSTANTIATE& v) {
    Generator g;
    ZiStatus rc = loadPad(pad, v.entropy);
    if (rc == ZI_ST_OK) rc = makeGenerator(mem, v.digest, v.strength, &g);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_SET_ENTROPY, 0, pad->get());
    if (rc == ZI_ST_OK) rc = passData(g.get(), ZI_RAND_SUB_ADDITIONAL, v.personalisation);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
    if (rc != ZI_ST_OK) return rc;
    Z_DATA K, V;
    rc = readState(g.get(), ZI_RAND_SUB_K, &K);
    if (rc == ZI_ST_OK) rc = readState(g.get(), ZI_RAND_SUB_V, &V);
    if (rc != ZI_ST_OK) return rc;
    // Compared before the uninstantiate below, which is expected to wipe both values.
    if (!same(K, v.K) || !same(V, v.V)) return ZI_ST_FAILED;
    // Starts at 0 so that the check for 1 proves the call itself reported the wipe.
    std::int32_t done = 0;
    rc = zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_UNINSTANTIATE, 0, &done);
    if (rc != ZI_ST_OK) return rc;
    // K and V are fetched again after the wipe, and they must still be readable for the zero check
    // to count.
    if (done != 1 || readState(g.get(), ZI_RAND_SUB_K, &K) != ZI_ST_OK ||
        readState(g.get(), ZI_RAND_SUB_V, &V) != ZI_ST_OK) {
        return ZI_ST_FAILED;
    }
    return allZero(K) && allZero(V) ? ZI_ST_OK : ZI_ST_FAILED;
}

// No INSTANTIATE happens here: the starting state is written by hand, so the result depends only
// on the generate step and, with prediction resistance, on the reseed before it.
ZiStatus generateVector(Z_MEM* mem, Pad* pad, const ZI_HMAC_DRBG_KAT_GENERATE& v) {
    Generator g;
    ZiStatus rc = loadPad(pad, v.entropy);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_new(g.out(), zi_rand_hmac_drbg_method(), mem);
    // The context is created here rather than in makeGenerator so that the continuous test is off
    // before anything else is installed; with it on, the first block would be withheld and the
    // output would not match.
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_SET_TEST, 0, nullptr);
    if (rc != ZI_ST_OK) return rc;
    rc = makeGenerator(mem, v.digest, v.strength, &g, /*existing=*/true);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_SET_ENTROPY, 0, pad->get());
    Z_DATA K, V;
    if (rc == ZI_ST_OK) rc = readState(g.get(), ZI_RAND_SUB_K, &K);
    if (rc == ZI_ST_OK) rc = readState(g.get(), ZI_RAND_SUB_V, &V);
    if (rc != ZI_ST_OK) return rc;
    // Guards the two memsets, which write into the generator's own buffers. A longer state passes
    // here but fails the exact length comparison at the end.
    if (K.length < v.K.length || V.length < v.V.length) return ZI_ST_FAILED;
    std::memset(K.data, 0, v.K.length);
    std::memset(V.data, 0x01, v.V.length);
    rc = passData(g.get(), ZI_RAND_SUB_ADDITIONAL, v.additional);
    // Set before generating, since it decides whether the generator first reseeds from the pad.
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_SET_PREDICTION, v.prediction != 0 ? 1 : 0, nullptr);
    if (rc != ZI_ST_OK) return rc;

    ZiMemBlock block(mem, ZiMemBlock::Contents::Secret);
    rc = block.allocate(v.output.length, 0);
    if (rc != ZI_ST_OK) return rc;
    auto* out = block.get<std::uint8_t>();
    std::uint32_t got = 0;
    rc = zi_rand_ctx_generate(g.get(), out, &got, v.output.length);
    // The count is tested first, so memcmp runs only when got equals the expected length, which is
    // also the size of the block.
    if (rc == ZI_ST_OK && (got != v.output.length || std::memcmp(out, v.output.bytes(), got) != 0)) rc = ZI_ST_FAILED;
    block.reset();
    if (rc != ZI_ST_OK) return rc;
    // Matching output is not enough: the state left after the request must match as well, because
    // the next request would start from it.
    if (readState(g.get(), ZI_RAND_SUB_K, &K) != ZI_ST_OK || readState(g.get(), ZI_RAND_SUB_V, &V) != ZI_ST_OK)
        return ZI_ST_FAILED;
    return same(K, v.K) && same(V, v.V) ? ZI_ST_OK : ZI_ST_FAILED;
}

// A call that must be refused: success of it fails the run.
ZiStatus mustFail(ZiStatus rc) { return rc != ZI_ST_OK ? ZI_ST_OK : ZI_ST_FAILED; }

// SHA-1 strength limits, and no instantiation without an entropy random.
ZiStatus instantiateNegatives(Z_MEM* mem) {
    Generator g;
    ZiStatus rc = makeGenerator(mem, zi_method_sha1_c_small32, 112, &g);
    if (rc != ZI_ST_OK) return rc;
    // 257 is one above 256, the highest strength in SP 800-90, and 129 is one above the 128 that
    // SHA-1 supports.
    for (std::uint32_t refused : {257u, 129u}) {
        std::uint32_t value = refused;
        if (ZiStatus bad = mustFail(zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_STRENGTH, &value)))
            return bad;
    }
    // A valid strength is set again so that the refusal below can only come from the missing
    // entropy source; SET_ENTROPY is never called on this generator.
    std::uint32_t accepted = 112;
    rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_STRENGTH, &accepted);
    if (rc != ZI_ST_OK) return rc;
    return mustFail(zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr));
}

// The instantiation strength may not exceed the requested one, requests stop at 65536 bytes,
// and prediction resistance without entropy cannot be served.
ZiStatus generateNegatives(Z_MEM* mem) {
    Generator g;
    ZiStatus rc = makeGenerator(mem, zi_method_sha1_c_small32, 112, &g);
    if (rc != ZI_ST_OK) return rc;
    // The generator was set up for 112, so an instantiation strength of 256 exceeds it.
    std::uint32_t above = 256;
    if (ZiStatus bad = mustFail(zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_INST_STRENGTH, &above))) {
        return bad;
    }
    // Back to a permitted value, so the refusals that follow cannot be put down to strength.
    std::uint32_t back = 112;
    rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_INST_STRENGTH, &back);
    if (rc != ZI_ST_OK) return rc;
    ZiMemBlock block(mem, ZiMemBlock::Contents::Secret);
    // Sized for the full 65537 bytes, one over the limit, so that a generator which wrongly
    // accepted the request would still write inside the block.
    rc = block.allocate(kRefusedRequest, 0);
    if (rc != ZI_ST_OK) return rc;
    auto* big = block.get<std::uint8_t>();
    std::uint32_t got = 0;
    rc = mustFail(zi_rand_ctx_generate(g.get(), big, &got, kRefusedRequest));
    if (rc == ZI_ST_OK) {
        // With prediction resistance on, the generator needs fresh entropy before output, and none
        // is attached. The request is only 20 bytes, so length cannot be the reason for refusal.
        rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_SET_PREDICTION, 1, nullptr);
    }
    if (rc == ZI_ST_OK) {
        rc = mustFail(zi_rand_ctx_generate(g.get(), big, &got, kShortRequest));
    }
    if (rc == ZI_ST_OK) {
        rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_SET_PREDICTION, 0, nullptr);
    }
    // The same 20-byte request must succeed once prediction is off, which shows that the setting
    // caused the refusal.
    if (rc == ZI_ST_OK) {
        rc = zi_rand_ctx_generate(g.get(), big, &got, kShortRequest);
    }
    return rc;
}

// Without the flag every strength runs. With it, a context at 128 skips a vector of 112, and a
// context that cannot answer counts as strength 0.
bool strengthSelected(Z_RAND_CTX* ctx, std::uint32_t flags, std::uint32_t strength) {
    return !(flags & ZI_DRBG_TEST_SAME_STRENGTH) || contextNumber(ctx, ZI_RAND_SUB_STRENGTH) == strength;
}

}  // namespace

ZiStatus zi_hmac_drbg_kat_instantiate(Z_RAND_CTX* ctx, std::uint32_t flags) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    Pad pad;
    ZiStatus rc = makePad(ctx->mem, &pad);
    if (rc != ZI_ST_OK) return rc;
    std::size_t count = 0;
    const ZI_HMAC_DRBG_KAT_INSTANTIATE* vectors = zi_hmac_drbg_kat_instantiate_vectors(&count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!strengthSelected(ctx, flags, vectors[i].strength)) continue;
        if (ZiStatus failed = instantiateVector(ctx->mem, &pad, vectors[i])) return failed;
    }
    // Runs even when the filter skipped every vector, so a successful result does not prove that a
    // vector was tried.
    return instantiateNegatives(ctx->mem);
}

ZiStatus zi_hmac_drbg_kat_generate(Z_RAND_CTX* ctx, std::uint32_t flags) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    Pad pad;
    ZiStatus rc = makePad(ctx->mem, &pad);
    if (rc != ZI_ST_OK) return rc;
    // Both sides are reduced to 0 or 1, so different nonzero values still compare equal. A context
    // that cannot answer counts as prediction off.
    const std::uint32_t prediction = contextNumber(ctx, ZI_RAND_SUB_PREDICTION) != 0 ? 1 : 0;
    std::size_t count = 0;
    const ZI_HMAC_DRBG_KAT_GENERATE* vectors = zi_hmac_drbg_kat_generate_vectors(&count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!strengthSelected(ctx, flags, vectors[i].strength)) continue;
        if ((flags & ZI_DRBG_TEST_SAME_PREDICTION) && (vectors[i].prediction != 0 ? 1u : 0u) != prediction) continue;
        if (ZiStatus failed = generateVector(ctx->mem, &pad, vectors[i])) return failed;
    }
    return generateNegatives(ctx->mem);
}

ZiStatus zi_hmac_drbg_self_test(Z_RAND_CTX* ctx, std::uint32_t flags) {
    if (ctx == nullptr) return ZI_ST_NULL_ARG;
    // With both skip flags set (0xC) nothing runs and this initial success is returned.
    ZiStatus rc = ZI_ST_OK;
    if (!(flags & ZI_DRBG_TEST_NO_INSTANTIATE)) rc = zi_hmac_drbg_kat_instantiate(ctx, flags);
    if (rc == ZI_ST_OK && !(flags & ZI_DRBG_TEST_NO_GENERATE)) rc = zi_hmac_drbg_kat_generate(ctx, flags);
    // Added with OR to keep the other flags; success does not clear an error set earlier.
    if (rc != ZI_ST_OK) ctx->flags |= ZI_RAND_ERROR;
    return rc;
}
