// DSA-2048/256 signing and verification and a DH-2048 shared value of math library B's nodes
// against OpenSSL's EVP on the same keys (the DH domain is the DSA key's p, q, g); DSA-2048/256
// domain-parameter generation through the FIPS 186-3 object against EVP_PKEY_paramgen; the fixed-
// point k x G of the three NIST curve paths against EC_POINT_mul with the generator; and the
// elliptic-curve generator's bytes per second (no counterpart to compare with).

#include "base/mem.h"
#include "kernel/digest.h"
#include "kernel/mpb/word_method.h"
#include "kernel/nist/nist_curve.h"
#include "kernel/pk/dl_nodes.h"
#include "kernel/rand/dual_ec_drbg.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/sha/sha_methods.h"
#include "provider/ops/pk/dl_op.h"
#include "provider/ops/pk/dl_paramgen_op.h"
#include "provider/ops/pk/pk_chain.h"
#include "z_cr.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The key is made once, on the first call, and kept for the life of the process, so both sides of
// each DSA pair work on the same numbers. Callers borrow the pointer and must not free it. If
// generation fails, the static keeps null and is not tried again. The benchmarks call this before
// their loops, so the slow parameter generation stays out of the timings.
EVP_PKEY* dsaKey() {
    static EVP_PKEY* key = [] {
        EVP_PKEY* params = nullptr;
        EVP_PKEY* made = nullptr;
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
        if (pctx != nullptr && EVP_PKEY_paramgen_init(pctx) == 1 && EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx, 2048) == 1 &&
            EVP_PKEY_CTX_set_dsa_paramgen_q_bits(pctx, 256) == 1 && EVP_PKEY_paramgen(pctx, &params) == 1) {
            EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(params, nullptr);
            // Key generation works from the context made over params, so the domain parameters
            // have to exist first; any failure leaves made null, which is what callers test for.
            if (kctx == nullptr || EVP_PKEY_keygen_init(kctx) != 1 || EVP_PKEY_keygen(kctx, &made) != 1) made = nullptr;
            EVP_PKEY_CTX_free(kctx);
        }
        EVP_PKEY_free(params);
        EVP_PKEY_CTX_free(pctx);
        return made;
    }();
    return key;
}

// Reads one number of a key as big-endian bytes of minimal length: leading zero bytes are dropped,
// so a 256-bit private value whose top byte is zero comes out as 31 bytes, not 32. A null key or
// an absent item gives an empty vector, which give() and Objects::set() turn into a failure.
Bytes bytesOf(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    Bytes out;
    if (key != nullptr && EVP_PKEY_get_bn_param(key, name, &bn) == 1) {
        out.resize(static_cast<std::size_t>(BN_num_bytes(bn)));
        BN_bn2bin(bn, out.data());
    }
    // The number may be a private key, so it is wiped as it is freed; null is accepted when the
    // lookup failed.
    BN_clear_free(bn);
    return out;
}

// The length is that of a SHA-256 value and of the 256-bit q. The EVP and node benchmarks sign
// these bytes as the hash itself, while dsaObject passes them as a message to be hashed.
Bytes digest() { return Bytes(32, 0x3C); }

// Random callback that takes the low byte of one generator draw per output byte. It delivers the
// full count asked for and cannot fail; argument must point to a std::mt19937_64 that outlives the
// random context using it.
ZiStatus seeded(void* argument, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    auto* rng = static_cast<std::mt19937_64*>(argument);
    for (std::uint32_t i = 0; i < wanted; ++i) out[i] = static_cast<std::uint8_t>((*rng)());
    *outLength = wanted;
    return ZI_ST_OK;
}

// The memory, random and word selector a node chain runs with.
struct Setting {
    // The fixed seed makes the random sequence the same in every run, so timings do not shift with
    // the random values drawn.
    std::mt19937_64 rng{11};
    // The record holds the address of this object's own rng, so a Setting must stay where it was
    // built: a copy's record would still point to the first object's generator.
    ZI_RAND_CALLBACK record{&rng, seeded, nullptr};
    Z_MEM* mem = nullptr;
    Z_RAND_CTX* random = nullptr;
    Z_WORD_SELECTOR* selector = nullptr;
    bool ok = false;
    Setting() {
        // The memory object comes first because the random context and the selector are created
        // from it. The chain stops at the first failure and leaves ok false, which users must
        // check before relying on the handles.
        ok = zi_mem_new_default(&mem) == 0 && zi_rand_ctx_new(&random, zi_rand_callback_method(), mem) == 0 &&
             zi_rand_ctx_set_info(random, ZI_RAND_SET_CALLBACK, 1, &record) == 0 &&
             zi_word_selector_new(&selector, mem) == 0 && zi_word_selector_set(selector, zi_word_method_choose) == 0;
    }
    ~Setting() {
        // The selector and random context go before the memory object they were created with.
        zi_word_selector_free(selector);
        static_cast<void>(zi_rand_ctx_free(random));
        zi_mem_destroy(mem);
    }
    // Needs a chain that is already built. The benchmarks free their chain explicitly before the
    // Setting goes out of scope, so the chain never outlives the random context and selector
    // attached here.
    bool attach(Z_PK_CHAIN* chain) {
        return zi_pk_chain_set_info(chain, ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_RANDOM, random) == 0 &&
               zi_pk_chain_set_info(chain, ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_SELECTOR, selector) == 0;
    }
};

// Takes the bytes by value because Z_DATA needs a non-const pointer; that pointer is good only
// until this call returns. An empty vector is refused before the chain is touched, so a value that
// bytesOf could not read shows up as a setup failure instead of a zero-length item.
bool give(Z_PK_CHAIN* chain, std::int32_t cls, std::int32_t id, Bytes bytes) {
    Z_DATA value{static_cast<std::uint32_t>(bytes.size()), bytes.data()};
    return !bytes.empty() && zi_pk_chain_set_info(chain, cls, id, &value) == 0;
}

// The three values come from the shared OpenSSL key, so our nodes compute in the same group as the
// EVP side.
bool giveDomain(Z_PK_CHAIN* chain) {
    return give(chain, ZI_PK_CLASS_DSA, ZI_DSA_ITEM_P, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_P)) &&
           give(chain, ZI_PK_CLASS_DSA, ZI_DSA_ITEM_Q, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_Q)) &&
           give(chain, ZI_PK_CLASS_DSA, ZI_DSA_ITEM_G, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_G));
}

// Builds the node chain, loads domain, digest and the one key half the operation needs (x to sign,
// y to verify), then times only the chain call.
void dsaOurs(benchmark::State& state, bool sign) {
    Setting s;
    Z_PK_CHAIN* chain = nullptr;
    // Each list ends with null. The DER node stands in front of the arithmetic node, so the chain
    // produces and accepts encoded signatures, the same form EVP_PKEY_sign and EVP_PKEY_verify
    // use.
    const ZI_PK_METHOD_FN signChain[] = {zi_pk_dsa_der_sign_method, zi_pk_dsa_sign_method, nullptr};
    const ZI_PK_METHOD_FN verifyChain[] = {zi_pk_dsa_der_verify_method, zi_pk_dsa_verify_method, nullptr};
    const Bytes hash = digest();
    bool ok = dsaKey() != nullptr && s.ok && zi_pk_chain_build(&chain, sign ? signChain : verifyChain, s.mem) == 0 &&
              s.attach(chain) && giveDomain(chain) &&
              zi_pk_chain_set_info(chain, ZI_PK_CLASS_DIGEST, ZI_PK_DIGEST_OBJECT,
                                   const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())) == 0 &&
              give(chain, ZI_PK_CLASS_DSA, sign ? ZI_DSA_ITEM_X : ZI_DSA_ITEM_Y,
                   bytesOf(dsaKey(), sign ? OSSL_PKEY_PARAM_PRIV_KEY : OSSL_PKEY_PARAM_PUB_KEY));
    // The signature verified is OpenSSL's.
    Bytes signature(80);
    // On entry the length tells OpenSSL the buffer's capacity and on return it holds the bytes
    // written. With a 256-bit q each DER integer takes at most 2 + 33 bytes, so a signature takes
    // at most 2 + 2 * 35 = 72 and fits in 80.
    std::size_t signatureLength = signature.size();
    EVP_PKEY_CTX* sctx = EVP_PKEY_CTX_new(dsaKey(), nullptr);
    // EVP_PKEY_sign takes the 32 bytes as a finished hash and does not digest them again, so the
    // signature matches what the verify chain is handed below.
    ok = ok && sctx != nullptr && EVP_PKEY_sign_init(sctx) == 1 &&
         EVP_PKEY_sign(sctx, signature.data(), &signatureLength, hash.data(), hash.size()) == 1;
    EVP_PKEY_CTX_free(sctx);
    Bytes out(80);
    // A failure makes ok false for good, and the short circuit then skips the remaining calls. The
    // loop still runs to its end and the error is reported after it, which keeps reporting out of
    // the timed part. The other loops below follow the same pattern.
    for (auto _ : state) {
        if (sign) {
            std::uint32_t length = 0;
            ok = ok && zi_pk_chain_sign(chain, hash.data(), &length, 32, out.data(), 80, 0) == 0;
        } else {
            std::int32_t result = 0;
            // Success takes two things: the call returns 0 and the verdict is 1. The crypto object
            // in dsaObject reports a good signature with 0 instead, so the two tests must not be
            // swapped.
            ok = ok && zi_pk_chain_verify(chain, &result, signature.data(), static_cast<std::uint32_t>(signatureLength),
                                          hash.data(), 32, 0) == 0 && result == 1;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("DSA failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    zi_pk_chain_free(chain);
}

// A signature is made first in both modes. For verification the same context is then switched over
// with EVP_PKEY_verify_init and the signature is reused; for signing the context simply stays in
// its signing state.
void dsaOpenssl(benchmark::State& state, bool sign) {
    const Bytes hash = digest();
    Bytes signature(80);
    std::size_t signatureLength = signature.size();
    EVP_PKEY_CTX* ctx = dsaKey() != nullptr ? EVP_PKEY_CTX_new(dsaKey(), nullptr) : nullptr;
    bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
              EVP_PKEY_sign(ctx, signature.data(), &signatureLength, hash.data(), hash.size()) == 1 &&
              (sign ? 1 : EVP_PKEY_verify_init(ctx)) == 1;
    for (auto _ : state) {
        if (sign) {
            // The capacity is set afresh each time because EVP_PKEY_sign overwrites it with the
            // actual length. A 70-byte result carried over would leave the next call too little
            // room for a 72-byte one.
            std::size_t length = signature.size();
            ok = ok && EVP_PKEY_sign(ctx, signature.data(), &length, hash.data(), hash.size()) == 1;
        } else {
            ok = ok && EVP_PKEY_verify(ctx, signature.data(), signatureLength, hash.data(), hash.size()) == 1;
        }
        benchmark::DoNotOptimize(signature.data());
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    EVP_PKEY_CTX_free(ctx);
}

// Two DH keys over the DSA key's domain, made by OpenSSL.
EVP_PKEY* dhKey(int which) {
    // The first call fills both slots, so asking for key 0 also makes key 1. The pointers are
    // borrowed from this cache, and which must be 0 or 1. Without a DSA key there is no domain and
    // the result is null.
    static EVP_PKEY* keys[2] = {nullptr, nullptr};
    if (keys[which] != nullptr || dsaKey() == nullptr) return keys[which];
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    EVP_PKEY_get_bn_param(dsaKey(), OSSL_PKEY_PARAM_FFC_P, &p);
    EVP_PKEY_get_bn_param(dsaKey(), OSSL_PKEY_PARAM_FFC_Q, &q);
    EVP_PKEY_get_bn_param(dsaKey(), OSSL_PKEY_PARAM_FFC_G, &g);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_P, p);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_Q, q);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_FFC_G, g);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY* domain = nullptr;
    // DHX is OpenSSL's X9.42 form of DH, whose domain carries q beside p and g; q is what a
    // subgroup check of the peer value needs.
    EVP_PKEY_CTX* fctx = EVP_PKEY_CTX_new_from_name(nullptr, "DHX", nullptr);
    if (fctx != nullptr && EVP_PKEY_fromdata_init(fctx) == 1 &&
        EVP_PKEY_fromdata(fctx, &domain, EVP_PKEY_KEY_PARAMETERS, params) == 1) {
        // Iterating by reference to the pointer lets the key generation result land directly in
        // the static slot.
        for (EVP_PKEY*& key : keys) {
            EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new(domain, nullptr);
            if (kctx == nullptr || EVP_PKEY_keygen_init(kctx) != 1 || EVP_PKEY_keygen(kctx, &key) != 1) key = nullptr;
            EVP_PKEY_CTX_free(kctx);
        }
    }
    EVP_PKEY_free(domain);
    EVP_PKEY_CTX_free(fctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    // The builder keeps references to the pushed numbers until OSSL_PARAM_BLD_to_param has run, so
    // p, q and g may only be released after that step.
    BN_free(p);
    BN_free(q);
    BN_free(g);
    return keys[which];
}

// Key 0 supplies our private value and key 1 the peer's public value, the same roles as in
// dhOpenssl, so both sides derive the same shared value.
void dhOurs(benchmark::State& state) {
    Setting s;
    Z_PK_CHAIN* chain = nullptr;
    const ZI_PK_METHOD_FN dhChain[] = {zi_pk_dh_method, nullptr};
    bool ok = dhKey(0) != nullptr && dhKey(1) != nullptr && s.ok && zi_pk_chain_build(&chain, dhChain, s.mem) == 0 &&
              s.attach(chain) && give(chain, ZI_PK_CLASS_DH, ZI_DH_ITEM_P, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_P)) &&
              give(chain, ZI_PK_CLASS_DH, ZI_DH_ITEM_G, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_G)) &&
              give(chain, ZI_PK_CLASS_DH, ZI_DH_ITEM_Q, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_Q)) &&
              give(chain, ZI_PK_CLASS_DH, ZI_DH_ITEM_X, bytesOf(dhKey(0), OSSL_PKEY_PARAM_PRIV_KEY));
    // Converted once outside the loop, so the timing holds no BIGNUM export. The vector can be
    // shorter than 256 bytes when the public value has leading zero bytes, hence its real size is
    // passed on.
    const Bytes peer = bytesOf(dhKey(1), OSSL_PKEY_PARAM_PUB_KEY);
    Bytes out(256);
    for (auto _ : state) {
        std::uint32_t length = 0;
        // The argument block is rebuilt for each derivation because it points to the loop's own
        // length variable; 256 is the room in out, the byte size of a 2048-bit p.
        ZI_PK_CRYPT_ARGS args{out.data(), 256, &length, peer.data(), static_cast<std::uint32_t>(peer.size()), 0};
        ok = ok && zi_dh_compute(chain, &args, ZI_PK_OP_DH_DERIVE) == 0;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("DH failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    zi_pk_chain_free(chain);
}

// Our node checks every peer value it is given (range and subgroup); OpenSSL checks the peer
// when it is set, so each derivation sets it anew.
void dhOpenssl(benchmark::State& state) {
    // This call also creates key 1 if the cache was empty, so the dhKey(1) inside the loop is only
    // a lookup.
    EVP_PKEY_CTX* ctx = dhKey(0) != nullptr ? EVP_PKEY_CTX_new(dhKey(0), nullptr) : nullptr;
    bool ok = ctx != nullptr && EVP_PKEY_derive_init(ctx) == 1;
    Bytes out(256);
    for (auto _ : state) {
        // EVP_PKEY_derive reads this as the buffer's capacity and then overwrites it, so it is
        // restored before each call.
        std::size_t length = out.size();
        ok = ok && EVP_PKEY_derive_set_peer(ctx, dhKey(1)) == 1 && EVP_PKEY_derive(ctx, out.data(), &length) == 1;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    EVP_PKEY_CTX_free(ctx);
}

// One row describes a curve for both sides: setup for our curve context, nid for OpenSSL, and
// bytes for the length of the scalar they share.
struct Curve {
    ZiStatus (*setup)(Z_NIST_CURVE_CTX*);
    int nid;
    int bytes;
};
// The registrations at the end of the file select rows by position (0, 1, 2), so a reordered table
// would put results under the wrong curve's name. P-521 needs 66 bytes, since 65 hold only 520
// bits.
const Curve kCurves[] = {{zi_nist_p256_setup_p, NID_X9_62_prime256v1, 32},
                         {zi_nist_p384_setup_p, NID_secp384r1, 48},
                         {zi_nist_p521_setup_p, NID_secp521r1, 66}};

// The length serves as the seed, so each call for one curve returns the same k and our side and
// OpenSSL multiply by an identical scalar.
Bytes scalar(int bytes) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(bytes));
    Bytes k(static_cast<std::size_t>(bytes));
    for (std::uint8_t& v : k) v = static_cast<std::uint8_t>(rng());
    // The mask limits the size of the big-endian number. For 32 and 48 bytes it clears the top
    // bit, leaving k below 2^255 or 2^383 and so below the curve's order. For 66 bytes (528 bits)
    // it keeps one bit of the top byte, leaving at most 521 bits.
    k[0] &= bytes == 66 ? 0x01 : 0x7F;
    return k;
}

void fixedPointOurs(benchmark::State& state, int index) {
    const Curve& curve = kCurves[index];
    Z_MEM* mem = nullptr;
    Z_NIST_CURVE_CTX* c = nullptr;
    Z_MPB_POINT r;
    Z_MPB_INT k;
    const Bytes kb = scalar(curve.bytes);
    bool ok = zi_mem_new_default(&mem) == 0 && zi_nist_curve_new(&c, mem) == 0 && curve.setup(c) == 0;
    // The point and the scalar are initialised outside the ok chain so that the cleanup at the end
    // finds them initialised even when the curve setup failed.
    zi_mpb_point_init(&r, mem);
    zi_mpb_init(&k, mem);
    // The conversion uses the curve context's own arithmetic context, so it has to follow the
    // setup; the short circuit keeps c from being dereferenced when its creation failed.
    ok = ok && zi_mpb_from_bytes(&k, kb.data(), static_cast<std::uint32_t>(kb.size()), &c->ctx) == 0;
    for (auto _ : state) {
        // The null point selects the curve's generator, which is the fixed-point path being
        // measured.
        ok = ok && zi_nist_point_mul(&r, &k, nullptr, c) == 0;
        benchmark::DoNotOptimize(r.X.words);
    }
    if (!ok) state.SkipWithError("k x G failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The scalar, the point and the curve are released before the memory object they were set up
    // with.
    zi_mpb_free(&k, ZI_MPB_WIPE);
    zi_mpb_point_clear(&r, ZI_MPB_WIPE);
    zi_nist_curve_free(c);
    zi_mem_destroy(mem);
}

void fixedPointOpenssl(benchmark::State& state, int index) {
    const Curve& curve = kCurves[index];
    EC_GROUP* group = EC_GROUP_new_by_curve_name(curve.nid);
    EC_POINT* r = group != nullptr ? EC_POINT_new(group) : nullptr;
    BN_CTX* ctx = BN_CTX_new();
    const Bytes kb = scalar(curve.bytes);
    BIGNUM* k = BN_bin2bn(kb.data(), static_cast<int>(kb.size()), nullptr);
    // The group needs no test of its own: r is null whenever the group is.
    bool ok = r != nullptr && ctx != nullptr && k != nullptr;
    for (auto _ : state) {
        // EC_POINT_mul computes k x G plus an optional second product; the two nulls drop that
        // second product, leaving the same k x G as on our side.
        ok = ok && EC_POINT_mul(group, r, k, nullptr, nullptr, ctx) == 1;
        benchmark::DoNotOptimize(r);
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    BN_free(k);
    BN_CTX_free(ctx);
    EC_POINT_free(r);
    EC_GROUP_free(group);
}

// Two random contexts are stacked: a callback context with a fixed seed supplies entropy, and the
// generator under test, chosen by method, draws from it.
void dualEc(benchmark::State& state, const Z_RAND_METHOD* (*method)()) {
    std::mt19937_64 rng(3);
    ZI_RAND_CALLBACK record{&rng, seeded, nullptr};
    Z_MEM* mem = nullptr;
    Z_RAND_CTX* entropy = nullptr;
    Z_RAND_CTX* generator = nullptr;
    // The order matters: the entropy source and the digest are set on the generator before the
    // instantiate control, which comes last.
    bool ok = zi_mem_new_default(&mem) == 0 && zi_rand_ctx_new(&entropy, zi_rand_callback_method(), mem) == 0 &&
              zi_rand_ctx_set_info(entropy, ZI_RAND_SET_CALLBACK, 1, &record) == 0 &&
              zi_rand_ctx_new(&generator, method(), mem) == 0 &&
              zi_rand_ctx_ctrl(generator, ZI_RAND_CTRL_SET_ENTROPY, 0, entropy) == 0 &&
              zi_rand_ctx_set_info(generator, ZI_RAND_CTRL_EC, ZI_RAND_SUB_DIGEST,
                                   const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())) == 0 &&
              zi_rand_ctx_ctrl(generator, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr) == 0;
    Bytes out(1024);
    for (auto _ : state) {
        std::uint32_t length = 0;
        ok = ok && zi_rand_ctx_generate(generator, out.data(), &length, 1024) == 0;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("the generator failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
    // The generator goes first because it was given the entropy context as its source; the memory
    // object goes after both.
    static_cast<void>(zi_rand_ctx_free(generator));
    static_cast<void>(zi_rand_ctx_free(entropy));
    zi_mem_destroy(mem);
}

}  // namespace

// ---- the same operations through the crypto objects of the software provider ----------------

// A library and crypto context over the built-in list, with the DSA key and the DH keys above
// as key objects.
struct Objects {
    Z_LIB_CTX* lib = nullptr;
    Z_CR_CTX* ctx = nullptr;
    Z_PKEY_CTX* dsaCtx = nullptr;
    Z_PKEY_CTX* dhCtx = nullptr;
    Z_PKEY* dsaPrivate = nullptr;
    Z_PKEY* dsaPublic = nullptr;
    Z_PKEY* dh = nullptr;
    bool ok = false;

    // Counterpart of give() for key objects: an empty value counts as a failure, and the Z_DATA
    // points into the by-value parameter, so it is good only during the call.
    static bool set(Z_PKEY* key, std::int32_t id, Bytes bytes) {
        Z_DATA value{static_cast<std::uint32_t>(bytes.size()), bytes.data()};
        return !bytes.empty() && Z_PKEY_set_info(key, id, &value) == 0;
    }
    Objects() {
        // Each handle is created from one made earlier: library, then crypto and key contexts,
        // then keys. The first failure stops the chain, and ok then keeps the loading steps below
        // from touching keys that were not created.
        ok = dsaKey() != nullptr && dhKey(0) != nullptr && Z_GLOBAL_init() == 0 && Z_LIB_CTX_new(nullptr, 0, &lib) == 0 &&
             Z_CR_CTX_new(lib, 0, &ctx) == 0 && Z_PKEY_CTX_new(lib, 0, Z_PKEY_DSA, &dsaCtx) == 0 &&
             Z_PKEY_CTX_new(lib, 0, Z_PKEY_DH, &dhCtx) == 0 && Z_PKEY_new(dsaCtx, Z_PKEY_DSA, &dsaPrivate) == 0 &&
             Z_PKEY_new(dsaCtx, Z_PKEY_DSA, &dsaPublic) == 0 && Z_PKEY_new(dhCtx, Z_PKEY_DH, &dh) == 0;
        // Both DSA keys get the domain and the public value; only dsaPrivate receives x
        // afterwards, so dsaPublic can serve verification alone.
        for (Z_PKEY* key : {dsaPrivate, dsaPublic}) {
            ok = ok && set(key, ZI_DSA_KEY_P, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_P)) &&
                 set(key, ZI_DSA_KEY_Q, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_Q)) &&
                 set(key, ZI_DSA_KEY_G, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_G)) &&
                 set(key, ZI_DSA_KEY_Y, bytesOf(dsaKey(), OSSL_PKEY_PARAM_PUB_KEY));
        }
        ok = ok && set(dsaPrivate, ZI_DSA_KEY_X, bytesOf(dsaKey(), OSSL_PKEY_PARAM_PRIV_KEY)) &&
             set(dh, ZI_DH_KEY_P, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_P)) &&
             set(dh, ZI_DH_KEY_G, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_G)) &&
             set(dh, ZI_DH_KEY_Q, bytesOf(dsaKey(), OSSL_PKEY_PARAM_FFC_Q)) &&
             set(dh, ZI_DH_KEY_Y, bytesOf(dhKey(0), OSSL_PKEY_PARAM_PUB_KEY)) &&
             set(dh, ZI_DH_KEY_X, bytesOf(dhKey(0), OSSL_PKEY_PARAM_PRIV_KEY));
    }
    // Teardown runs against the order of creation: keys, their contexts, the crypto context, and
    // last the library context. The benchmarks free their own objects before this destructor runs.
    ~Objects() {
        for (Z_PKEY* key : {dsaPrivate, dsaPublic, dh}) static_cast<void>(Z_PKEY_free(key));
        static_cast<void>(Z_PKEY_CTX_free(dsaCtx));
        static_cast<void>(Z_PKEY_CTX_free(dhCtx));
        Z_CR_CTX_free(ctx);
        Z_LIB_CTX_free(lib);
    }
};

// SHA256_DSA over a 32-byte message: one SHA-256 block beside the signature.
void dsaObject(benchmark::State& state, bool sign) {
    Objects o;
    constexpr std::int32_t kSignRole = 0x2, kVerifyRole = 0x4;
    const Bytes message = digest();
    Z_CR* object = nullptr;
    bool ok = o.ok && Z_CR_new(o.ctx, Z_CR_KIND_SIGNATURE, Z_ALG_SHA256_DSA, sign ? kSignRole : kVerifyRole, &object) == 0;
    Bytes signature(80);
    std::uint32_t signatureLength = 0;
    if (!sign) {
        // The signature verified is one of our signer's.
        Z_CR* signer = nullptr;
        signatureLength = static_cast<std::uint32_t>(signature.size());
        // A separate signer is needed because the measured object was created with the verify
        // role. It uses the private key of the same pair, so the signature matches dsaPublic.
        ok = ok && Z_CR_new(o.ctx, Z_CR_KIND_SIGNATURE, Z_ALG_SHA256_DSA, kSignRole, &signer) == 0 &&
             Z_CR_sign_init(signer, o.dsaPrivate) == 0 &&
             Z_CR_sign(signer, message.data(), 32, signature.data(), &signatureLength) == 0;
        Z_CR_free(signer);
        ok = ok && Z_CR_verify_init(object, o.dsaPublic) == 0;
    } else {
        ok = ok && Z_CR_sign_init(object, o.dsaPrivate) == 0;
    }
    for (auto _ : state) {
        if (sign) {
            // Holds the buffer's capacity on entry, so it is reset for each signature.
            std::uint32_t length = static_cast<std::uint32_t>(signature.size());
            ok = ok && Z_CR_sign(object, message.data(), 32, signature.data(), &length) == 0;
        } else {
            // Starts at -1 so that a call which left the verdict unwritten would not pass for a
            // good signature, which is reported here as 0.
            std::int32_t result = -1;
            ok = ok && Z_CR_verify(object, message.data(), 32, signature.data(), signatureLength, &result) == 0 &&
                 result == 0;
        }
        benchmark::DoNotOptimize(signature.data());
    }
    if (!ok) state.SkipWithError("DSA object failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    Z_CR_free(object);
}

// KE_DH phase 2 on a static key: the peer value is checked and the secret derived each time.
void dhObject(benchmark::State& state) {
    Objects o;
    Z_CR* object = nullptr;
    const Bytes peer = bytesOf(dhKey(1), OSSL_PKEY_PARAM_PUB_KEY);
    // The key object already holds both halves of key 0, so the benchmark goes from the init
    // straight to phase 2 without generating a key pair in phase 1.
    bool ok = o.ok && Z_CR_new(o.ctx, Z_CR_KIND_KAGREE, Z_ALG_KE_DH, 0, &object) == 0 &&
              Z_CR_key_agree_init(object, o.dh) == 0;
    Bytes out(256);
    for (auto _ : state) {
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        ok = ok && Z_CR_key_agree_phase_2(object, peer.data(), static_cast<std::uint32_t>(peer.size()), out.data(),
                                          &length) == 0;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("DH object failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    Z_CR_free(object);
}

// DSA_FIPS186_3_PARAMETER_GENERATION for L = 2048, N = 256 (SHA-256, as OpenSSL's default for
// these sizes): fresh seed, p, q and canonical g each time. The cost varies with how many
// seeds and counters a run needs, so both sides run the same fixed number of times.
void dsaParamgenObject(benchmark::State& state) {
    Objects o;
    Z_CR* object = nullptr;
    Z_PKEY* params = nullptr;
    std::int32_t L = 2048, N = 256;
    // The object is initialised before L and N are set on it, and the result goes into a DSA
    // parameter object created from the shared DSA key context.
    bool ok = o.ok && Z_CR_new(o.ctx, Z_CR_KIND_PARAMGEN, Z_ALG_DSA_FIPS186_3_PARAMETER_GENERATION, 0, &object) == 0 &&
              zi_paramgen_init(object) == 0 && Z_CR_set_info(object, ZI_DSA_PARAMGEN_OP_L, &L) == 0 &&
              Z_CR_set_info(object, ZI_DSA_PARAMGEN_OP_N, &N) == 0 &&
              Z_PKEY_new(o.dsaCtx, Z_PKEY_DSA_PARAMS, &params) == 0;
    for (auto _ : state) {
        ok = ok && zi_paramgen_generate(object, params) == 0;
        benchmark::DoNotOptimize(params);
    }
    if (!ok) state.SkipWithError("DSA parameter generation failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    // The parameter object is released here, before the destructor of o frees the key context it
    // came from.
    static_cast<void>(Z_PKEY_free(params));
    Z_CR_free(object);
}

void dsaParamgenOpenssl(benchmark::State& state) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr);
    bool ok = ctx != nullptr && EVP_PKEY_paramgen_init(ctx) == 1 && EVP_PKEY_CTX_set_dsa_paramgen_bits(ctx, 2048) == 1 &&
              EVP_PKEY_CTX_set_dsa_paramgen_q_bits(ctx, 256) == 1;
    for (auto _ : state) {
        // Starting from null makes OpenSSL allocate a new parameter object on each pass. Its
        // allocation and release are therefore part of the measured time, while our side reuses
        // one object.
        EVP_PKEY* params = nullptr;
        ok = ok && EVP_PKEY_paramgen(ctx, &params) == 1;
        benchmark::DoNotOptimize(params);
        EVP_PKEY_free(params);
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    EVP_PKEY_CTX_free(ctx);
}

// OpenSSL's side is the same EVP road as above (the digest value alone; the object road also
// digests its 32-byte message).
BENCHMARK_CAPTURE(dsaObject, sign, true)->Name("dsa2048_256_sign_object/ours")->Unit(benchmark::kMicrosecond);
// dsaOpenssl is registered a second time under the object name, so that the part before the slash
// has both an ours and an openssl result.
BENCHMARK_CAPTURE(dsaOpenssl, sign, true)->Name("dsa2048_256_sign_object/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(dsaObject, verify, false)->Name("dsa2048_256_verify_object/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(dsaOpenssl, verify, false)->Name("dsa2048_256_verify_object/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(dhObject)->Name("dh2048_derive_object/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(dhOpenssl)->Name("dh2048_derive_object/openssl")->Unit(benchmark::kMicrosecond);
// Without a fixed count the library would choose the iterations for each side from its measured
// speed; here each side generates exactly 8 parameter sets per run.
constexpr int kParamgenRuns = 8;
BENCHMARK(dsaParamgenObject)->Name("dsa2048_256_paramgen_object/ours")->Iterations(kParamgenRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(dsaParamgenOpenssl)->Name("dsa2048_256_paramgen_object/openssl")->Iterations(kParamgenRuns)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(dsaOurs, sign, true)->Name("dsa2048_256_sign/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(dsaOpenssl, sign, true)->Name("dsa2048_256_sign/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(dsaOurs, verify, false)->Name("dsa2048_256_verify/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(dsaOpenssl, verify, false)->Name("dsa2048_256_verify/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK(dhOurs)->Name("dh2048_derive/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(dhOpenssl)->Name("dh2048_derive/openssl")->Unit(benchmark::kMicrosecond);
// The last argument is the row in kCurves and must agree with the curve in the name.
BENCHMARK_CAPTURE(fixedPointOurs, p256, 0)->Name("p256_fixed_kG/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixedPointOpenssl, p256, 0)->Name("p256_fixed_kG/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixedPointOurs, p384, 1)->Name("p384_fixed_kG/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixedPointOpenssl, p384, 1)->Name("p384_fixed_kG/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixedPointOurs, p521, 2)->Name("p521_fixed_kG/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(fixedPointOpenssl, p521, 2)->Name("p521_fixed_kG/openssl")->Unit(benchmark::kMicrosecond);
// The time shown is for one request of 1024 bytes; the bytes-per-second figure comes from
// SetBytesProcessed in dualEc. Instantiation happens before the loop and is not counted.
BENCHMARK_CAPTURE(dualEc, p256, zi_rand_ec_p256_method)->Name("dual_ec_p256_bytes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(dualEc, p384, zi_rand_ec_p384_method)->Name("dual_ec_p384_bytes")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(dualEc, p521, zi_rand_ec_p521_method)->Name("dual_ec_p521_bytes")->Unit(benchmark::kMicrosecond);
