// The elliptic-curve generator's known-answer self-test: fresh generators fed by a one-time
// pad holding each vector's entropy input, compared with the stored s and output, followed by
// negative checks that limits and strength rules still refuse what they must.

#include "kernel/rand/dual_ec_drbg.h"
#include "kernel/rand/dual_ec_vectors.h"

#include "ZEL/SecretMemory.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/sha/sha_methods.h"
#include "z_data.h"

#include <cstring>

namespace {

// Checks the elliptic-curve generator against stored vectors and then against requests it has to
// refuse. Each case builds a fresh generator whose entropy source is a one-time pad, so where
// known bytes are loaded the draws, s and the output are predictable. One pad serves a whole
// family of cases and is reloaded where its content matters. The context passed in lends its
// allocator and, for filtering, its strength and prediction settings; it takes the error flag on
// failure, while its own s is not used.
constexpr std::uint32_t kOutput = 64;
constexpr std::uint32_t kTooLong = ZI_DUAL_EC_MAX_INPUT + 1;

// Turns a lower-case hex string into bytes, two digits each: "3f" gives 3 << 4 | 15 = 0x3F. There
// is no check for other characters, so the vectors must be well formed.
ZEL::SecretBytes bytesOf(const char* hex) {
    ZEL::SecretBytes out(std::strlen(hex) / 2);
    auto nibble = [](char c) { return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10); };
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    return out;
}

// A strength between two levels goes to the next curve up, so 129 selects P-384.
const Z_RAND_METHOD* methodFor(unsigned strength) {
    return strength <= 128 ? zi_rand_ec_p256_method() : strength <= 192 ? zi_rand_ec_p384_method()
                                                                        : zi_rand_ec_p521_method();
}

using Owned = ZEL::UniquePtr<Z_RAND_CTX>;

ZiStatus makePad(Z_MEM* mem, Owned* pad) {
    ZiStatus rc = zi_rand_ctx_new(pad->out(), zi_rand_otp_method(), mem);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(pad->get(), ZI_RAND_SET_OTP, ZI_RAND_OTP_PAD_ON, nullptr);
    return rc;
}

// Clearing first drops whatever the previous case left unread. The generator then takes the new
// bytes in the order it draws them: entropy, nonce, then any reseed entropy.
ZiStatus loadPad(Owned* pad, const ZEL::SecretBytes& entropy) {
    ZiStatus rc = zi_rand_ctx_set_info(pad->get(), ZI_RAND_SET_OTP, ZI_RAND_OTP_CLEAR, nullptr);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_seed(pad->get(), entropy.data(), static_cast<std::uint32_t>(entropy.size()));
    return rc;
}

// A generator of the method fed by the pad, with SHA-256 as its derivation digest.
ZiStatus makeGenerator(Z_MEM* mem, unsigned strength, Owned* pad, Owned* g) {
    ZiStatus rc = zi_rand_ctx_new(g->out(), methodFor(strength), mem);
    // The generator keeps a bare pointer to the pad. Each family function declares the pad outside
    // its cases, so it outlives their generators.
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_ctrl(g->get(), ZI_RAND_CTRL_SET_ENTROPY, 0, pad->get());
    if (rc == ZI_ST_OK)
        rc = zi_rand_ctx_set_info(g->get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_DIGEST,
                                  const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small()));
    return rc;
}

// Looks at s in place. This also works after uninstantiation, which the last check of
// instantiateVector depends on.
bool sameS(Z_RAND_CTX* g, const ZEL::SecretBytes& expected) {
    Z_DATA s{0, nullptr};
    if (zi_rand_ctx_ctrl(g, ZI_RAND_CTRL_EC, ZI_RAND_SUB_EC_S, &s) != ZI_ST_OK) return false;
    return s.length == expected.size() && std::memcmp(s.data, expected.data(), s.length) == 0;
}

ZiStatus answer(Z_RAND_CTX* ctx, std::int32_t argument, std::uint32_t* out) {
    return zi_rand_ctx_get_info(ctx, ZI_RAND_CTRL_EC, argument, out);
}

ZiStatus instantiateVector(Z_MEM* mem, Owned* pad, const ZI_DUAL_EC_INSTANTIATE_VECTOR& v) {
    Owned g;
    // The generator keeps a pointer to these bytes, so the buffer has to live until instantiation
    // has read them.
    const ZEL::SecretBytes personalisation = bytesOf(v.personalisation);
    Z_DATA given{static_cast<std::uint32_t>(personalisation.size()), const_cast<std::uint8_t*>(personalisation.data())};
    ZiStatus rc = loadPad(pad, bytesOf(v.entropy));
    if (rc == ZI_ST_OK) rc = makeGenerator(mem, v.strength, pad, &g);
    if (rc == ZI_ST_OK && !personalisation.empty())
        rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, &given);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
    if (rc != ZI_ST_OK) return rc;
    if (!sameS(g.get(), bytesOf(v.s))) return ZI_ST_FAILED;
    std::int32_t done = 0;
    if (zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_UNINSTANTIATE, 0, &done) != ZI_ST_OK || done != 1) return ZI_ST_FAILED;
    // After uninstantiation s must be all zeros at its full length.
    return sameS(g.get(), ZEL::SecretBytes(bytesOf(v.s).size(), 0)) ? ZI_ST_OK : ZI_ST_FAILED;
}

ZiStatus generateVector(Z_MEM* mem, Owned* pad, const ZI_DUAL_EC_GENERATE_VECTOR& v) {
    Owned g;
    const ZEL::SecretBytes additional = bytesOf(v.additional);
    const ZEL::SecretBytes expectedS = bytesOf(v.s);
    // A fixed s takes the place of the instantiated one. Its leading 01 keeps the value within 521
    // bits on P-521, where the top byte has one usable bit.
    ZEL::SecretBytes pattern(expectedS.size(), 0xAA);
    pattern[0] = 0x01;
    Z_DATA patternData{static_cast<std::uint32_t>(pattern.size()), pattern.data()};
    Z_DATA given{static_cast<std::uint32_t>(additional.size()), const_cast<std::uint8_t*>(additional.data())};
    ZiStatus rc = loadPad(pad, bytesOf(v.entropy));
    if (rc == ZI_ST_OK) rc = makeGenerator(mem, v.strength, pad, &g);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
    // Has to follow instantiation, which would overwrite s. The additional input below also comes
    // after it, or it would be taken as personalisation.
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_EC_SET_S, &patternData);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_SET_PREDICTION, v.prediction, nullptr);
    if (rc == ZI_ST_OK && !additional.empty())
        rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, &given);
    // With the test on, the first block would be withheld and the output would start one block
    // late.
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_SET_TEST, 0, nullptr);
    ZEL::SecretBytes out(kOutput);
    std::uint32_t length = 0;
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_generate(g.get(), out.data(), &length, kOutput);
    if (rc != ZI_ST_OK) return rc;
    const ZEL::SecretBytes expected = bytesOf(v.output);
    // 64 bytes end in a partial block on all three curves, so the cutting of the last block is
    // covered too.
    if (length != kOutput || std::memcmp(out.data(), expected.data(), kOutput) != 0) return ZI_ST_FAILED;
    return sameS(g.get(), expectedS) ? ZI_ST_OK : ZI_ST_FAILED;
}

// A check that must fail: success is the self-test's failure.
ZiStatus mustFail(ZiStatus rc) { return rc == ZI_ST_OK ? ZI_ST_FAILED : ZI_ST_OK; }

ZiStatus tooLongPersonalisation(Z_MEM* mem, Owned* pad) {
    Owned g;
    ZEL::SecretBytes longInput(kTooLong, 0x11);
    Z_DATA given{kTooLong, longInput.data()};
    // The pad is loaded so that the draws succeed and the refusal comes from the length check.
    ZiStatus rc = loadPad(pad, bytesOf(zi_dual_ec_instantiate_vectors[0].entropy));
    if (rc == ZI_ST_OK) rc = makeGenerator(mem, 128, pad, &g);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, &given);
    // A setup error is returned as it is and not mistaken for the refusal being tested.
    if (rc != ZI_ST_OK) return rc;
    return mustFail(zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr));
}

ZiStatus strengthRules(Z_MEM* mem, Owned* pad) {
    Owned g;
    if (ZiStatus rc = makeGenerator(mem, 128, pad, &g)) return rc;
    // P-256 accepts 1 to 128, so these two values lie just outside the range. Nothing is drawn, so
    // the pad needs no loading.
    for (std::uint32_t strength : {129u, 0u}) {
        if (mustFail(zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_STRENGTH, &strength)))
            return ZI_ST_FAILED;
    }
    return ZI_ST_OK;
}

// A too long additional input, then prediction resistance with the pad used up.
ZiStatus generateRefusals(Z_MEM* mem, Owned* pad) {
    Owned g;
    ZEL::SecretBytes longInput(kTooLong, 0x22);
    Z_DATA given{kTooLong, longInput.data()};
    std::uint8_t out[1];
    std::uint32_t length = 0;
    ZiStatus rc = loadPad(pad, bytesOf(zi_dual_ec_instantiate_vectors[0].entropy));
    if (rc == ZI_ST_OK) rc = makeGenerator(mem, 128, pad, &g);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_ctrl(g.get(), ZI_RAND_CTRL_INSTANTIATE, 0, nullptr);
    if (rc == ZI_ST_OK) rc = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, &given);
    if (rc != ZI_ST_OK) return rc;
    // ecGenerate refuses the length before it draws anything, so the rest of the pad is intact for
    // the next step.
    if (mustFail(zi_rand_ctx_generate(g.get(), out, &length, 1))) return ZI_ST_FAILED;
    // The refused input is still pending; without this, the following requests would fail on its
    // length again.
    if (ZiStatus r = zi_rand_ctx_set_info(g.get(), ZI_RAND_CTRL_EC, ZI_RAND_SUB_ADDITIONAL, nullptr)) return r;
    // At strength 128 instantiation took 16 + 8 bytes and each request now takes 16 more. The
    // vector must therefore hold at least 40 bytes but fewer than 56.
    if (ZiStatus r = zi_rand_ctx_set_info(g.get(), ZI_RAND_SET_PREDICTION, 1, nullptr)) return r;
    // The pad still holds one reseed's entropy; the second request finds it empty.
    if (ZiStatus r = zi_rand_ctx_generate(g.get(), out, &length, 1)) return r;
    return mustFail(zi_rand_ctx_generate(g.get(), out, &length, 1));
}

// Flag 0x1 limits the run to vectors of exactly the context's own strength; without it every
// strength matches.
bool strengthWanted(Z_RAND_CTX* ctx, std::uint32_t flags, unsigned strength) {
    if ((flags & 0x1) == 0) return true;
    std::uint32_t own = 0;
    return answer(ctx, ZI_RAND_SUB_STRENGTH, &own) == ZI_ST_OK && own == strength;
}

// Flag 0x2 does the same for prediction resistance, comparing the context's current setting with
// the vector's.
bool predictionWanted(Z_RAND_CTX* ctx, std::uint32_t flags, int prediction) {
    if ((flags & 0x2) == 0) return true;
    std::uint32_t own = 0;
    return answer(ctx, ZI_RAND_SUB_PREDICTION, &own) == ZI_ST_OK && static_cast<int>(own) == prediction;
}

}  // namespace

// Stops at the first vector that fails. The flags filter the vectors but not the closing negative
// check.
ZiStatus zi_drbg_self_test(Z_RAND_CTX* ctx, std::uint32_t flags) {
    Owned pad;
    if (ZiStatus rc = makePad(ctx->mem, &pad)) return rc;
    for (const ZI_DUAL_EC_INSTANTIATE_VECTOR& v : zi_dual_ec_instantiate_vectors) {
        if (!strengthWanted(ctx, flags, v.strength)) continue;
        if (ZiStatus rc = instantiateVector(ctx->mem, &pad, v)) return rc;
    }
    return tooLongPersonalisation(ctx->mem, &pad);
}

ZiStatus zi_ec_drbg_kat_generate(Z_RAND_CTX* ctx, std::uint32_t flags) {
    Owned pad;
    if (ZiStatus rc = makePad(ctx->mem, &pad)) return rc;
    for (const ZI_DUAL_EC_GENERATE_VECTOR& v : zi_dual_ec_generate_vectors) {
        if (!strengthWanted(ctx, flags, v.strength) || !predictionWanted(ctx, flags, v.prediction)) continue;
        if (ZiStatus rc = generateVector(ctx->mem, &pad, v)) return rc;
    }
    // The refusals use P-256 at strength 128 whatever the flags select.
    if (ZiStatus rc = generateRefusals(ctx->mem, &pad)) return rc;
    return strengthRules(ctx->mem, &pad);
}

ZiStatus zi_ec_drbg_self_test(Z_RAND_CTX* ctx, std::uint32_t flags) {
    ZiStatus rc = ZI_ST_OK;
    if ((flags & 0x4) == 0) rc = zi_drbg_self_test(ctx, flags);
    // Runs only if the instantiate family passed or was left out, so the first failure is the one
    // returned.
    if (rc == ZI_ST_OK && (flags & 0x8) == 0) rc = zi_ec_drbg_kat_generate(ctx, flags);
    if (rc != ZI_ST_OK) ctx->flags |= ZI_RAND_ERROR;
    return rc;
}
