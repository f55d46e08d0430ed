// Scalar multiplication on the NIST prime curves against OpenSSL's EC_POINT_mul on the same
// point and scalar: variable-base k P by the constant-time road (secret scalars) and the
// signed-binary road (public scalars), and fixed-base k G from a precomputed table of the
// base point (of the width chosen by the curve's size) against OpenSSL's generator
// multiplication.

#include "base/mem.h"
#include "kernel/ecp/ecp_fixed.h"
#include "kernel/ecp/ecp_point.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace zi::ecp;

// Times elliptic-curve multiplications in pairs, one benchmark for this library and one for
// OpenSSL, both given the same curve, scalar and input point. A CurveCase carries the curve's name
// for one library and its identifier for the other. Both sides of a pair take their scalar bytes
// from scalarFor, whose fixed seed makes them equal. Set-up such as building points, tables and
// big numbers happens before the loop, so the figures hold only the multiplication and the
// conversion of its result to affine coordinates. A failure on either side ends as a skipped
// benchmark with an error.
struct CurveCase {
    // Must be a name that namedCurve knows, because its result is dereferenced directly.
    const char* name;
    int nid;
};
// prime256v1 is the X9.62 name of the curve NIST calls P-256, so both fields select the same
// curve.
const CurveCase kBenchP256{"P-256", NID_X9_62_prime256v1};
const CurveCase kBenchP384{"P-384", NID_secp384r1};
const CurveCase kBenchP521{"P-521", NID_secp521r1};

// A scalar below the order of the curve's width, the same for both sides.
std::vector<std::uint8_t> scalarFor(const Curve& c) {
    // The constant seed makes every call for a curve return the same bytes; seeding from the clock
    // would give the two sides different scalars.
    std::mt19937_64 rng(0x5eed);
    // Rounds the order's bits up to whole bytes: 256 bits give 32 bytes, 384 give 48 and 521 give
    // (521 + 7) / 8 = 66.
    std::vector<std::uint8_t> k(static_cast<std::size_t>((c.orderBits + 7) / 8));
    for (auto& b : k) b = static_cast<std::uint8_t>(rng());
    k[0] &= 0x7f;  // below the order whatever the order's top byte
    return k;
}

// The point both sides multiply: 7 G, so that neither side starts from its own base point.
bool pointFor(Z_MEM* mem, const Curve& c, JPoint* p) {
    JPoint g;
    pointFromAffine(c, c.gx, c.gy, &g);
    // A scalar is a byte string with a length, so 7 is passed as a single byte.
    const std::uint8_t seven = 7;
    return scalarMulPublic(mem, c, &seven, 1, g, p) == ZI_ST_OK;
}

// Times one multiplication and the affine conversion of its result.
template <class Multiply>
void timeOurs(benchmark::State& state, const Curve& c, bool ok, Multiply multiply) {
    JPoint r;
    for (auto _ : state) {
        // A failed set-up or a failed earlier pass leaves the loop here; the SkipWithError below
        // must follow, since the benchmark library accepts an unfinished loop only from a skipped
        // run.
        if (!ok) break;
        ok &= multiply(&r) == ZI_ST_OK;
        Element x, y;
        ok &= pointToAffine(c, r, x, y);
        benchmark::DoNotOptimize(x);
    }
    if (!ok) state.SkipWithError("multiplication failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void ours(benchmark::State& state, CurveCase curveCase, bool secret) {
    Z_MEM* mem = nullptr;
    Curve c;
    JPoint p;
    // The order matters: curveSetup needs mem, and pointFor needs the finished curve. The short
    // circuit stops at the first failure.
    if (zi_mem_new_default(&mem) != 0 || curveSetup(mem, *namedCurve(curveCase.name), &c) != ZI_ST_OK ||
        !pointFor(mem, c, &p)) {
        state.SkipWithError("set-up failed");
        return;
    }
    const auto k = scalarFor(c);
    // Passes true because failed set-up has already returned. The lambda borrows k, p, c and mem,
    // which all outlive the timed loop.
    timeOurs(state, c, true, [&](JPoint* r) {
        return secret ? scalarMulSecret(mem, c, k.data(), k.size(), p, r)
                      : scalarMulPublic(mem, c, k.data(), k.size(), p, r);
    });
    zi_mem_destroy(mem);
}

void openssl(benchmark::State& state, CurveCase curveCase) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(curveCase.nid);
    BN_CTX* ctx = BN_CTX_new();
    EC_POINT* p = EC_POINT_new(group);
    EC_POINT* r = EC_POINT_new(group);
    BIGNUM* seven = BN_new();
    BIGNUM* k = BN_new();
    BIGNUM* x = BN_new();
    Z_MEM* mem = nullptr;
    Curve c;
    // The allocations are tested together, and the curve is set up only once they have succeeded.
    // This side needs the Curve only for scalarFor, which reads its order's bit length.
    bool ok = group != nullptr && ctx != nullptr && p != nullptr && r != nullptr && seven != nullptr && k != nullptr &&
              x != nullptr && zi_mem_new_default(&mem) == 0 &&
              curveSetup(mem, *namedCurve(curveCase.name), &c) == ZI_ST_OK;
    if (ok) {
        const auto kBytes = scalarFor(c);
        // EC_POINT_mul computes n G + m Q. With n = 7 and no Q this gives p = 7 G, the same point
        // that pointFor makes.
        ok = BN_set_word(seven, 7) == 1 && EC_POINT_mul(group, p, seven, nullptr, nullptr, ctx) == 1 &&
             BN_bin2bn(kBytes.data(), static_cast<int>(kBytes.size()), k) != nullptr;
    }
    if (ok) {
        for (auto _ : state) {
            // With n null the generator term drops out and only k P is computed. A failure is kept
            // in ok and reported after the loop.
            ok &= EC_POINT_mul(group, r, nullptr, p, k, ctx) == 1;
            // Timed because timeOurs also converts each result to affine form; the null argument
            // leaves y out.
            ok &= EC_POINT_get_affine_coordinates(group, r, x, nullptr, ctx) == 1;
            benchmark::DoNotOptimize(x);
        }
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    EC_POINT_free(p);
    EC_POINT_free(r);
    // OpenSSL's free functions accept null, so this clean-up also serves a run whose allocations
    // failed part-way.
    for (BIGNUM* b : {seven, k, x}) BN_free(b);
    BN_CTX_free(ctx);
    EC_GROUP_free(group);
    if (mem != nullptr) zi_mem_destroy(mem);
}

// k G from the base point's table, as a key's or a curve's table is used: checked whole once
// when it is loaded, then read from its bytes by every multiplication.
void oursFixed(benchmark::State& state, CurveCase curveCase) {
    Z_MEM* mem = nullptr;
    Curve c;
    if (zi_mem_new_default(&mem) != 0 || curveSetup(mem, *namedCurve(curveCase.name), &c) != ZI_ST_OK) {
        state.SkipWithError("set-up failed");
        return;
    }
    JPoint g;
    pointFromAffine(c, c.gx, c.gy, &g);
    // The uncompressed form is one tag byte followed by x and y, so a 32-byte field needs 1 + 2 *
    // 32 = 65 bytes.
    std::vector<std::uint8_t> encoded(1 + 2 * static_cast<std::size_t>(c.fieldBytes));
    std::size_t length = 0;
    // The header is a power of two with the window width as its exponent: a width of 4 would give
    // 16. The same value must go to both the size calculation and the build.
    const std::uint32_t header = 1u << zi_ec_precomp_width(static_cast<std::uint32_t>(c.fieldBytes));
    std::size_t size = 0;
    bool ok = pointToOctets(c, g, PointForm::Uncompressed, encoded.data(), encoded.size(), &length) == ZI_ST_OK &&
              zi_ec_precomp_size(header, static_cast<std::uint32_t>(c.orderBits),
                                 static_cast<std::uint32_t>(c.fieldBytes), &size) == ZI_ST_OK;
    // Sized by the call above; if that step was not reached, size is still 0 and the build below
    // is skipped.
    std::vector<std::uint8_t> table(size);
    ok = ok && zi_ecp_precomp_build(mem, c, encoded.data(), encoded.size(), header, table.data(), table.size(),
                                    &length) == ZI_ST_OK;
    // Done before timing starts, so the cost of checking the table is not part of the reported
    // figure.
    ok = ok && zi_ecp_precomp_check(c, table.data(), table.size()) == ZI_ST_OK;
    const auto k = scalarFor(c);
    // ok carries any set-up failure into timeOurs, which then runs no multiplication and reports
    // the error, and mem is still destroyed below.
    timeOurs(state, c, ok, [&](JPoint* r) {
        return zi_ecp_mul_fixed_base_checked(mem, c, k.data(), k.size(), table.data(), table.size(), r);
    });
    zi_mem_destroy(mem);
}

void opensslFixed(benchmark::State& state, CurveCase curveCase) {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(curveCase.nid);
    BN_CTX* ctx = BN_CTX_new();
    EC_POINT* r = EC_POINT_new(group);
    BIGNUM* k = BN_new();
    BIGNUM* x = BN_new();
    Z_MEM* mem = nullptr;
    Curve c;
    bool ok = group != nullptr && ctx != nullptr && r != nullptr && k != nullptr && x != nullptr &&
              zi_mem_new_default(&mem) == 0 && curveSetup(mem, *namedCurve(curveCase.name), &c) == ZI_ST_OK;
    if (ok) {
        const auto kBytes = scalarFor(c);
        ok = BN_bin2bn(kBytes.data(), static_cast<int>(kBytes.size()), k) != nullptr;
    }
    for (auto _ : state) {
        if (!ok) break;
        // Here k takes the generator's place in the argument list and no other point is given, so
        // this computes k G.
        ok &= EC_POINT_mul(group, r, k, nullptr, nullptr, ctx) == 1;
        ok &= EC_POINT_get_affine_coordinates(group, r, x, nullptr, ctx) == 1;
        benchmark::DoNotOptimize(x);
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    EC_POINT_free(r);
    BN_free(k);
    BN_free(x);
    BN_CTX_free(ctx);
    EC_GROUP_free(group);
    if (mem != nullptr) zi_mem_destroy(mem);
}

}  // namespace

// The part of the name before the slash ties a pair together, and both halves must use the same
// curve case for their times to be comparable.
BENCHMARK_CAPTURE(oursFixed, p256, kBenchP256)->Name("ecp_mul_fixed_p256/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(opensslFixed, p256, kBenchP256)->Name("ecp_mul_fixed_p256/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oursFixed, p384, kBenchP384)->Name("ecp_mul_fixed_p384/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(opensslFixed, p384, kBenchP384)->Name("ecp_mul_fixed_p384/openssl")->Unit(benchmark::kMicrosecond);
// The last captured argument is the secret flag: true times scalarMulSecret, false times
// scalarMulPublic in the public pairs below.
BENCHMARK_CAPTURE(ours, p256, kBenchP256, true)->Name("ecp_mul_p256/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, p256, kBenchP256)->Name("ecp_mul_p256/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, p384, kBenchP384, true)->Name("ecp_mul_p384/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, p384, kBenchP384)->Name("ecp_mul_p384/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, p521, kBenchP521, true)->Name("ecp_mul_p521/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, p521, kBenchP521)->Name("ecp_mul_p521/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, p256, kBenchP256, false)->Name("ecp_mul_public_p256/ours")->Unit(benchmark::kMicrosecond);
// Runs the same OpenSSL function as the ecp_mul_p256 pair, registered again so that the public
// road has a partner under its own name.
BENCHMARK_CAPTURE(openssl, p256, kBenchP256)->Name("ecp_mul_public_p256/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, p384, kBenchP384, false)->Name("ecp_mul_public_p384/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, p384, kBenchP384)->Name("ecp_mul_public_p384/openssl")->Unit(benchmark::kMicrosecond);
