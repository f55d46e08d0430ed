// ECDSA signing and verification and ECDH on the NIST prime curves and B-163 against OpenSSL's EVP on
// the same keys and digests: OpenSSL makes each key, both sides sign and verify the same
// SHA-256 digest and derive the secret with the same peer point.

#include "base/mem.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_op_ctx.h"
#include "ecc/ecdh.h"
#include "ecc/ec_table_ctx.h"
#include "ecc/ecdsa.h"
#include "kernel/ecp/ecp_point.h"

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// An odd number of digits gets a leading zero, so the first digit becomes a byte of its own: "abc"
// is read as "0abc" and gives 0x0a, 0xbc. An empty string gives no bytes, and std::stoi throws on
// a pair that does not start with a hex digit.
Bytes fromHex(std::string hex) {
    if (hex.size() % 2 != 0) hex = "0" + hex;
    Bytes out(hex.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

// Adds zeros on the most significant side: {0x03} at width 4 becomes 00 00 00 03. A value already
// as wide or wider comes back unchanged, so nothing is cut off.
Bytes leftPad(const Bytes& b, std::size_t width) {
    Bytes out(width > b.size() ? width - b.size() : 0, 0);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Adapts RAND_bytes, which returns 1 on success, to the callback convention used here, where 0
// means success. The context argument is not needed, so callers pass null.
int systemRandom(void*, std::uint8_t* out, std::uint32_t length) {
    return RAND_bytes(out, static_cast<int>(length)) == 1 ? 0 : 1;
}

// One curve's parameter record, and a key of OpenSSL's making with its d and Q as bytes.
class BenchCurve {
public:
    // The first letter of the name picks the source of the domain: B and K curves come from
    // OpenSSL's group, the others from the namedCurve table. Both branches fill n before
    // makeKeys(), which sizes the private key by it. Failure is left in ok for the caller to test.
    explicit BenchCurve(const char* name) {
        ok = zi_mem_new_default(&mem) == 0 && zi_ec_params_init(mem, &params) == 0;
        if (!ok) return;
        if (name[0] == 'B' || name[0] == 'K') {
            ok = binaryFromOpenssl(name);
            makeKeys(name);
            return;
        }
        const zi::ecp::CurveParams* c = zi::ecp::namedCurve(name);
        if (c == nullptr) {
            ok = false;
            return;
        }
        p = fromHex(c->p);
        // The byte length of the prime sets the width for a, b and both generator coordinates,
        // whose hex strings may be shorter.
        const std::size_t width = p.size();
        a = leftPad(fromHex(c->a), width);
        b = leftPad(fromHex(c->b), width);
        // 0x04 marks an uncompressed point, followed by x and y at full width: 1 + 32 + 32 = 65
        // bytes for P-256.
        g = {0x04};
        for (const char* coordinate : {c->gx, c->gy}) {
            const Bytes v = leftPad(fromHex(coordinate), width);
            g.insert(g.end(), v.begin(), v.end());
        }
        n = fromHex(c->n);
        // A view holds just a pointer and a length into the member vector. The vectors must
        // therefore be complete before this point and must not be resized while params is in use.
        auto view = [](const Bytes& v) { return ZI_EC_BYTES{v.data(), static_cast<std::uint32_t>(v.size())}; };
        params.curve.mem = nullptr;
        // 8 * width gives the right size for a prime that fills its bytes, as 8 * 32 = 256. A
        // 521-bit prime occupies 66 bytes and would come out as 528, hence the special case.
        params.curve.bits = std::string(name) == "P-521" ? 521 : static_cast<std::int32_t>(8 * width);
        params.curve.field = view(p);
        params.curve.a = view(a);
        params.curve.b = view(b);
        params.curve.base = view(g);
        params.curve.order = view(n);
        // h still has its initial value 0x01 here, the cofactor of the NIST prime curves.
        params.curve.cofactor = view(h);
        ok = zi_ec_prime_arith_install(params.nested) == 0;
        makeKeys(name);
    }

    // A key and a peer of OpenSSL's making, with d and both public points as bytes.
    void makeKeys(const char* name) {
        // Both keys are fresh on each construction, so the paired benchmarks share the curve and
        // the digest but run on different random keys.
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name);
        peer = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", name);
        ok = ok && key != nullptr && peer != nullptr && publicOf(key, &q) && publicOf(peer, &peerQ);
        BIGNUM* priv = nullptr;
        // With priv null on entry, OpenSSL allocates the number and the caller owns it.
        ok = ok && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &priv) == 1;
        if (ok) {
            // The private value is padded to the length of the order, so a key with leading zero
            // bytes still has the fixed length.
            d.resize(n.size());
            ok = BN_bn2binpad(priv, d.data(), static_cast<int>(d.size())) > 0;
        }
        // Wipes the private value before releasing it, and accepts the null left by an earlier
        // failure.
        BN_clear_free(priv);
    }
    // A copy would free the keys and mem twice, and its params would still point into the vectors
    // of the original.
    BenchCurve(const BenchCurve&) = delete;
    BenchCurve& operator=(const BenchCurve&) = delete;
    ~BenchCurve() {
        EVP_PKEY_free(key);
        EVP_PKEY_free(peer);
        // nested is released through mem, so this has to come before mem is destroyed.
        if (params.nested != nullptr) zi_mem_free(mem, params.nested);
        if (mem != nullptr) zi_mem_destroy(mem);
    }
    // Stores a view and no copy, so value must outlive every context made from params. The callers
    // pass the curve's own d for signing or q for verifying, and do so before the context is
    // initialised from params.
    void setKey(const Bytes& value) { params.key = {value.data(), static_cast<std::uint32_t>(value.size())}; }

    bool ok = false;
    Z_MEM* mem = nullptr;
    Z_EC_PARAMS params{};
    EVP_PKEY* key = nullptr;
    EVP_PKEY* peer = nullptr;
    Bytes d, q, peerQ;

private:
    // A binary curve's domain as OpenSSL publishes it, with the binary arithmetic.
    bool binaryFromOpenssl(const char* name) {
        // Translates a NIST name such as "B-163" to its NID. A name OpenSSL does not know yields
        // no group, and done stays false.
        EC_GROUP* group = EC_GROUP_new_by_curve_name(EC_curve_nist2nid(name));
        BIGNUM *pp = BN_new(), *aa = BN_new(), *bb = BN_new();
        bool done = group != nullptr && EC_GROUP_get_curve(group, pp, aa, bb, nullptr) == 1;
        const int degree = done ? EC_GROUP_get_degree(group) : 0;
        // Bytes per field element, rounded up: degree 163 gives 21, so the uncompressed generator
        // below takes 2 * 21 + 1 = 43 bytes.
        const auto width = static_cast<std::size_t>((degree + 7) / 8);
        auto bytesOf = [](const BIGNUM* v, std::size_t w) {
            Bytes out(w);
            BN_bn2binpad(v, out.data(), static_cast<int>(w));
            return out;
        };
        if (done) {
            // The reduction polynomial is one bit longer than a field element, so its length is
            // taken from the number itself. At a degree divisible by 8, width would be one byte
            // short.
            p = bytesOf(pp, static_cast<std::size_t>(BN_num_bytes(pp)));
            a = bytesOf(aa, width);
            b = bytesOf(bb, width);
            g.resize(2 * width + 1);
            // point2oct returns the number of bytes written, or 0 on failure, so comparing with
            // the full size catches both an error and a short encoding.
            done = EC_POINT_point2oct(group, EC_GROUP_get0_generator(group), POINT_CONVERSION_UNCOMPRESSED, g.data(),
                                      g.size(), nullptr) == g.size();
            const BIGNUM* order = EC_GROUP_get0_order(group);
            n = bytesOf(order, static_cast<std::size_t>(BN_num_bytes(order)));
            const BIGNUM* cofactor = EC_GROUP_get0_cofactor(group);
            // Replaces the default 0x01, since binary curves have a larger cofactor: 2 on B-163.
            h = bytesOf(cofactor, static_cast<std::size_t>(BN_num_bytes(cofactor)));
        }
        for (BIGNUM* v : {pp, aa, bb}) BN_free(v);
        // The order and cofactor pointers belong to the group, so it can be freed only now that
        // their bytes have been copied out.
        EC_GROUP_free(group);
        auto view = [](const Bytes& v) { return ZI_EC_BYTES{v.data(), static_cast<std::uint32_t>(v.size())}; };
        params.curve.mem = nullptr;
        params.curve.fieldType = 2;
        params.curve.bits = degree;
        params.curve.field = view(p);
        params.curve.a = view(a);
        params.curve.b = view(b);
        params.curve.base = view(g);
        params.curve.order = view(n);
        params.curve.cofactor = view(h);
        return done && zi_ec_binary_arith_install(params.nested) == 0;
    }
    // Asks twice: the first call, with no buffer, reports the length and the second fills the
    // resized vector. If the first call fails, out is left untouched.
    static bool publicOf(EVP_PKEY* pkey, Bytes* out) {
        std::size_t length = 0;
        if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &length) != 1) return false;
        out->resize(length);
        return EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, out->data(), out->size(), &length) == 1;
    }
    // The storage behind the views in params.curve, which is why these live as long as the object.
    Bytes p, a, b, g, n, h{0x01};
};

// Computed on first use and then shared by all signers and verifiers, so hashing is not part of
// what they measure. The length drops the terminating zero: 17 characters are hashed into 32
// bytes.
const Bytes& digest() {
    static const Bytes value = [] {
        Bytes out(32);
        unsigned int length = 0;
        const char message[] = "a message to sign";
        EVP_Digest(message, sizeof message - 1, out.data(), &length, EVP_sha256(), nullptr);
        return out;
    }();
    return value;
}

// The private key has to be set before zi_ec_priv_ctx_init, which takes it from params. The
// context is prepared once, so the loop measures signing alone.
void oursSign(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    curve.setKey(curve.d);
    ZI_EC_PRIV_CTX ctx{};
    if (!curve.ok || zi_ec_priv_ctx_init(curve.mem, &ctx, &curve.params, nullptr) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    std::uint8_t signature[160];
    std::uint32_t length = 0;
    bool ok = true;
    for (auto _ : state) {
        // Random bytes the signer asks for come from OpenSSL's generator through systemRandom, and
        // their cost falls inside the timed loop.
        ok &= zi_ecdsa_sign_core(&ctx, systemRandom, nullptr, digest().data(), 32, signature, &length, sizeof signature,
                                 true) == 0;
        benchmark::DoNotOptimize(signature);
    }
    if (!ok) state.SkipWithError("signing failed");
    zi_ec_priv_ctx_free(&ctx);
}

void opensslSign(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    EVP_PKEY_CTX* ctx = curve.ok ? EVP_PKEY_CTX_new(curve.key, nullptr) : nullptr;
    if (ctx == nullptr || EVP_PKEY_sign_init(ctx) != 1) {
        state.SkipWithError("set-up failed");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    // Large enough for the biggest DER signature used here: on P-521, two integers of up to 68
    // bytes with their headers and a 3-byte sequence header make 139.
    std::uint8_t signature[160];
    bool ok = true;
    for (auto _ : state) {
        // Set anew on each pass because OpenSSL reads it as the buffer's capacity and overwrites
        // it with the signature's length. DER lengths vary, so a short signature would otherwise
        // leave too little room for the next one.
        std::size_t length = sizeof signature;
        ok &= EVP_PKEY_sign(ctx, signature, &length, digest().data(), 32) == 1;
        benchmark::DoNotOptimize(signature);
    }
    if (!ok) state.SkipWithError("signing failed");
    EVP_PKEY_CTX_free(ctx);
}

// A DER signature OpenSSL made, for both verifiers.
Bytes opensslSignature(BenchCurve& curve) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(curve.key, nullptr);
    Bytes signature(160);
    std::size_t length = signature.size();
    const bool ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
                    EVP_PKEY_sign(ctx, signature.data(), &length, digest().data(), 32) == 1;
    EVP_PKEY_CTX_free(ctx);
    // An empty result is the failure signal, and the verify benchmarks test for it before they
    // start.
    signature.resize(ok ? length : 0);
    return signature;
}

void oursVerify(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    // Verification takes the public point where signing takes d, through the same key field.
    curve.setKey(curve.q);
    const Bytes signature = curve.ok ? opensslSignature(curve) : Bytes{};
    ZI_EC_PUB_CTX ctx{};
    if (signature.empty() || zi_ec_pub_ctx_init(curve.mem, &ctx, &curve.params, nullptr) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        // Reset on each pass, so an earlier success cannot stand in for a call that did not set
        // it. The return code says whether the check ran, and valid whether the signature was
        // accepted. Both are required.
        int valid = 0;
        ok &= zi_ecdsa_verify_core(&ctx, digest().data(), 32, signature.data(),
                                   static_cast<std::uint32_t>(signature.size()), &valid, true) == 0 &&
              valid == 1;
    }
    if (!ok) state.SkipWithError("verification failed");
    zi_ec_pub_ctx_free(&ctx);
}

// The same with the curve's stored base-point table, built once beforehand.
void oursVerifyTable(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    curve.setKey(curve.q);
    const Bytes signature = curve.ok ? opensslSignature(curve) : Bytes{};
    ZI_EC_TABLE_CTX tables{};
    std::uint32_t size = 0, length = 0;
    Bytes table;
    // The table is made in steps: ask for its size, allocate that much, then build into it. Each
    // step runs only if the one before succeeded.
    bool ok = !signature.empty() && zi_ec_basetable_ctx_init(curve.mem, &tables, &curve.params) == 0 &&
              zi_ec_table_ctx_size(&tables, &size) == 0;
    if (ok) {
        table.resize(size);
        ok = zi_ec_table_ctx_build(&tables, table.data(), &length, size) == 0;
    }
    zi_ec_table_ctx_free(&tables);
    // Has to be attached before the public context is initialised, because that is where the table
    // is picked up. The vector keeps ownership and stays alive until the function returns.
    curve.params.nested->precomputed = {table.data(), static_cast<std::uint32_t>(table.size())};
    ZI_EC_PUB_CTX ctx{};
    // A null baseTable means the context was prepared without the table. Stopping here keeps the
    // benchmark from timing the plain path under the table's name.
    if (!ok || zi_ec_pub_ctx_init(curve.mem, &ctx, &curve.params, nullptr) != 0 || ctx.baseTable == nullptr) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        int valid = 0;
        ok &= zi_ecdsa_verify_core(&ctx, digest().data(), 32, signature.data(),
                                   static_cast<std::uint32_t>(signature.size()), &valid, true) == 0 &&
              valid == 1;
    }
    if (!ok) state.SkipWithError("verification failed");
    zi_ec_pub_ctx_free(&ctx);
}

// The same with the key's two-table buffer, built once beforehand: the base table and the
// public point's table, both read by verification.
void oursVerifyKeyTables(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    curve.setKey(curve.q);
    const Bytes signature = curve.ok ? opensslSignature(curve) : Bytes{};
    ZI_EC_TABLE_CTX tables{};
    std::uint32_t size = 0, length = 0;
    Bytes buffer;
    bool ok = !signature.empty() && zi_ec_keytable_ctx_init(curve.mem, &tables, &curve.params) == 0 &&
              zi_ec_table_ctx_size(&tables, &size) == 0;
    if (ok) {
        buffer.resize(size);
        ok = zi_ec_table_ctx_build(&tables, buffer.data(), &length, size) == 0;
    }
    zi_ec_table_ctx_free(&tables);
    curve.params.nested->precomputed = {buffer.data(), static_cast<std::uint32_t>(buffer.size())};
    // The same buffer is handed over twice: through nested->precomputed for the base point and as
    // this item for the public key. The check below insists that both tables were picked up.
    const ZI_EC_TABLE_ITEM item{buffer.data(), static_cast<std::uint32_t>(buffer.size())};
    ZI_EC_PUB_CTX ctx{};
    if (!ok || zi_ec_pub_ctx_init(curve.mem, &ctx, &curve.params, &item) != 0 || ctx.baseTable == nullptr ||
        ctx.publicTable == nullptr) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        int valid = 0;
        ok &= zi_ecdsa_verify_core(&ctx, digest().data(), 32, signature.data(),
                                   static_cast<std::uint32_t>(signature.size()), &valid, true) == 0 &&
              valid == 1;
    }
    if (!ok) state.SkipWithError("verification failed");
    zi_ec_pub_ctx_free(&ctx);
}

void opensslVerify(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    const Bytes signature = curve.ok ? opensslSignature(curve) : Bytes{};
    EVP_PKEY_CTX* ctx = signature.empty() ? nullptr : EVP_PKEY_CTX_new(curve.key, nullptr);
    if (ctx == nullptr || EVP_PKEY_verify_init(ctx) != 1) {
        state.SkipWithError("set-up failed");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    bool ok = true;
    // OpenSSL returns 1 for a valid signature, 0 for a mismatch and a negative value for an error,
    // so anything but 1 counts as a failure.
    for (auto _ : state) ok &= EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest().data(), 32) == 1;
    if (!ok) state.SkipWithError("verification failed");
    EVP_PKEY_CTX_free(ctx);
}

// Phase 2 of an ECDH context (curve prepared once, private value drawn by phase 1) with the
// peer's point, validated on every derivation, against OpenSSL's derivation with the same peer.
void oursEcdh(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    ZI_ECDH_CTX ctx{};
    // Sized for the largest curve in use: an uncompressed P-521 point has 1 + 2 * 66 = 133 bytes,
    // and a shared x coordinate has 66.
    std::uint8_t pub[160], secret[80];
    std::uint32_t pubLength = 0, length = 0;
    // Phase 1 must come first because it draws the private value that phase 2 uses. It runs once,
    // so the loop times the derivation alone. That value differs from curve.key, which the OpenSSL
    // side uses; the peer is what the two set-ups have in common by construction.
    if (!curve.ok || zi_ecdh_ctx_init(&ctx, curve.mem, &curve.params) != 0 ||
        zi_ecdh_phase1(&ctx, pub, &pubLength, sizeof pub, systemRandom, nullptr) != 0) {
        state.SkipWithError("set-up failed");
        zi_ecdh_ctx_free(&ctx);
        return;
    }
    bool ok = true;
    for (auto _ : state) {
        ok &= zi_ecdh_phase2(&ctx, secret, &length, sizeof secret, curve.peerQ.data(),
                             static_cast<std::uint32_t>(curve.peerQ.size())) == 0;
        benchmark::DoNotOptimize(secret);
    }
    if (!ok) state.SkipWithError("derivation failed");
    zi_ecdh_ctx_free(&ctx);
}

void opensslEcdh(benchmark::State& state, const char* name) {
    BenchCurve curve(name);
    EVP_PKEY_CTX* ctx = curve.ok ? EVP_PKEY_CTX_new(curve.key, nullptr) : nullptr;
    // The peer is attached once before the loop, so the work done by this call is not in OpenSSL's
    // figure.
    if (ctx == nullptr || EVP_PKEY_derive_init(ctx) != 1 || EVP_PKEY_derive_set_peer(ctx, curve.peer) != 1) {
        state.SkipWithError("set-up failed");
        EVP_PKEY_CTX_free(ctx);
        return;
    }
    std::uint8_t secret[80];
    bool ok = true;
    for (auto _ : state) {
        // Capacity on entry and the secret's length on return, so it is restored before each
        // derivation.
        std::size_t length = sizeof secret;
        ok &= EVP_PKEY_derive(ctx, secret, &length) == 1;
        benchmark::DoNotOptimize(secret);
    }
    if (!ok) state.SkipWithError("derivation failed");
    EVP_PKEY_CTX_free(ctx);
}

}  // namespace

// Registers both sides of a comparison under a common prefix: the label ecdh_p256 gives
// "ecdh_p256/ours" and "ecdh_p256/openssl". The last line has no semicolon, because each use
// supplies it.
#define ZEL_ECC_PAIR(label, ours, theirs, curve)                                                              \
    BENCHMARK_CAPTURE(ours, label, curve)->Name(#label "/ours")->Unit(benchmark::kMicrosecond);                 \
    BENCHMARK_CAPTURE(theirs, label, curve)->Name(#label "/openssl")->Unit(benchmark::kMicrosecond)

ZEL_ECC_PAIR(ecdsa_sign_p256, oursSign, opensslSign, "P-256");
ZEL_ECC_PAIR(ecdsa_verify_p256, oursVerify, opensslVerify, "P-256");
ZEL_ECC_PAIR(ecdh_p256, oursEcdh, opensslEcdh, "P-256");
// Both table variants are set against the ordinary opensslVerify, so these pairs show what the
// precomputed tables gain over the same reference.
ZEL_ECC_PAIR(ecdsa_verify_table_p256, oursVerifyTable, opensslVerify, "P-256");
ZEL_ECC_PAIR(ecdsa_verify_key_tables_p256, oursVerifyKeyTables, opensslVerify, "P-256");
ZEL_ECC_PAIR(ecdsa_sign_p384, oursSign, opensslSign, "P-384");
ZEL_ECC_PAIR(ecdsa_verify_p384, oursVerify, opensslVerify, "P-384");
ZEL_ECC_PAIR(ecdh_p384, oursEcdh, opensslEcdh, "P-384");
ZEL_ECC_PAIR(ecdsa_sign_p521, oursSign, opensslSign, "P-521");
ZEL_ECC_PAIR(ecdsa_verify_p521, oursVerify, opensslVerify, "P-521");
ZEL_ECC_PAIR(ecdh_p521, oursEcdh, opensslEcdh, "P-521");
// The leading B sends BenchCurve down the binary branch, while the benchmark functions are the
// same as for the prime curves.
ZEL_ECC_PAIR(ecdsa_sign_b163, oursSign, opensslSign, "B-163");
ZEL_ECC_PAIR(ecdsa_verify_b163, oursVerify, opensslVerify, "B-163");
ZEL_ECC_PAIR(ecdh_b163, oursEcdh, opensslEcdh, "B-163");
