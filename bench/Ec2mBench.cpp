// Binary curves: k P on B-163, K-233 and B-283 by the constant-time ladder (secret scalars) and
// the signed binary method (public scalars), and the field multiplication for m = 163 and 571
// on both multiply records, each against OpenSSL (EC_POINT_mul, BN_GF2m_mod_mul_arr) on the same
// point, scalar and operands.

#include "base/mem.h"
#include "kernel/ec2m/ec2m_mul.h"
#include "kernel/gf2m/gf2m_arith.h"

#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Wrapping the NID in a type lets BENCHMARK_CAPTURE hand a whole curve to ours() and openssl().
// Setup derives everything else, the degree included, from OpenSSL's group for this NID.
struct CurveCase {
    int nid;
};
const CurveCase kB163{NID_sect163r2};
const CurveCase kK233{NID_sect233k1};
const CurveCase kB283{NID_sect283r1};

// Big-endian and left-padded with zeros to exactly width bytes, so width must be at least
// BN_num_bytes(v). A zero value still fills the width: a = 0 on K-233 becomes 30 zero bytes, where
// its minimal encoding would be empty.
std::vector<std::uint8_t> bytesOf(const BIGNUM* v, int width) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width));
    BN_bn2binpad(v, out.data(), width);
    return out;
}

// Our curve from OpenSSL's parameters, with P = 7 G and a scalar below the order, the same
// for both sides.
class Setup {
public:
    // Runs as one long chain of && on ok_: the first failing step turns off the rest, and the
    // callers read the outcome through ok(). The group, point and scalar are built in OpenSSL
    // first, then exported as bytes and loaded into the zi_ structures, so both libraries work on
    // the same values.
    explicit Setup(CurveCase curve) {
        ok_ = zi_mem_new_default(&mem_) == 0;
        zi_ec_field_desc_init(mem_, &field_);
        zi_gf2m_elem_init(mem_, &a_);
        zi_gf2m_elem_init(mem_, &b_);
        zi_mpa_init(mem_, &n_);
        zi_mpa_init(mem_, &k_);
        zi_gf2m_work_new(mem_, &work_);
        ok_ = ok_ && work_ != nullptr && zi_gf2m_affine_point_new(mem_, &p_) == 0 &&
              zi_gf2m_affine_point_new(mem_, &r_) == 0;
        group = EC_GROUP_new_by_curve_name(curve.nid);
        ctx = BN_CTX_new();
        point = EC_POINT_new(group);
        result = EC_POINT_new(group);
        k = BN_new();
        BIGNUM* poly = BN_new();
        BIGNUM* a = BN_new();
        BIGNUM* b = BN_new();
        BIGNUM* x = BN_new();
        BIGNUM* y = BN_new();
        BIGNUM* seven = BN_new();
        // With seven in the generator's scalar slot and no second point, EC_POINT_mul yields 7 G.
        // The affine x and y are taken out because the zi_ point is loaded coordinate by
        // coordinate.
        ok_ = ok_ && EC_GROUP_get_curve(group, poly, a, b, ctx) == 1 && BN_set_word(seven, 7) == 1 &&
              EC_POINT_mul(group, point, seven, nullptr, nullptr, ctx) == 1 &&
              EC_POINT_get_affine_coordinates(group, point, x, y, ctx) == 1;
        // The polynomial has a term at its degree, so it is one bit longer than m. For B-163 it
        // has 164 bits, giving m = 163 and width = (163 + 7) / 8 = 21 bytes per field element.
        const int m = BN_num_bits(poly) - 1;
        const int width = (m + 7) / 8;
        // Borrowed from the group, so it is not among the values freed below.
        const BIGNUM* n = EC_GROUP_get0_order(group);
        // The fixed seed matters because ours() and openssl() each construct their own Setup: the
        // same draws give both runs the same scalar for a curve.
        std::mt19937_64 rng(0x5eed);
        std::vector<std::uint8_t> kBytes(static_cast<std::size_t>(BN_num_bytes(n)));
        for (auto& v : kBytes) v = static_cast<std::uint8_t>(rng());
        kBytes[0] &= 0x3f;  // below the order
        std::int32_t degree = 0;
        const auto polyBytes = bytesOf(poly, BN_num_bytes(poly));
        const auto nBytes = bytesOf(n, BN_num_bytes(n));
        const auto aBytes = bytesOf(a, width), bBytes = bytesOf(b, width);
        const auto xBytes = bytesOf(x, width), yBytes = bytesOf(y, width);
        // The order follows the dependencies: the field descriptor and the elements a_ and b_ must
        // be filled before zi_gf2m_work_setup takes them, and both points are allocated before x
        // and y are written into p_. The bytes in kBytes go to OpenSSL's k here and to k_ at the
        // end of the chain.
        ok_ = ok_ && BN_bin2bn(kBytes.data(), static_cast<int>(kBytes.size()), k) != nullptr &&
              zi_ec_field_desc_set(&field_, ZI_EC_FIELD_TYPE_POLY, polyBytes.data(),
                                   static_cast<std::uint32_t>(polyBytes.size()), &degree) == 0 &&
              zi_gf2m_elem_alloc(m, &a_) == 0 && zi_gf2m_elem_alloc(m, &b_) == 0 &&
              zi_gf2m_elem_from_bytes(aBytes.data(), static_cast<std::uint32_t>(width), &a_) == 0 &&
              zi_gf2m_elem_from_bytes(bBytes.data(), static_cast<std::uint32_t>(width), &b_) == 0 &&
              zi_gf2m_work_setup(&a_, &b_, &field_, work_) == 0 && zi_gf2m_affine_point_alloc(m, p_) == 0 &&
              zi_gf2m_affine_point_alloc(m, r_) == 0 &&
              zi_gf2m_elem_from_bytes(xBytes.data(), static_cast<std::uint32_t>(width), &p_->x) == 0 &&
              zi_gf2m_elem_from_bytes(yBytes.data(), static_cast<std::uint32_t>(width), &p_->y) == 0 &&
              zi_mpa_from_bytes(nBytes.data(), static_cast<std::uint32_t>(nBytes.size()), &n_) == 0 &&
              zi_mpa_from_bytes(kBytes.data(), static_cast<std::uint32_t>(kBytes.size()), &k_) == 0;
        // The coordinates were written straight into the structure, so the flag that marks p_ as a
        // finite point is set by hand. The test covers a failed zi_gf2m_affine_point_new.
        if (p_ != nullptr) p_->infinity = 0;
        for (BIGNUM* v : {poly, a, b, x, y, seven}) BN_free(v);
    }
    // The zi_ objects were created on mem_, so they are released before mem_ is destroyed. The
    // OpenSSL objects do not depend on it and follow afterwards.
    ~Setup() {
        zi_gf2m_affine_point_free(p_);
        zi_gf2m_affine_point_free(r_);
        zi_gf2m_work_free(&work_);
        zi_gf2m_elem_free(&a_);
        zi_gf2m_elem_free(&b_);
        zi_mpa_free(&n_);
        zi_mpa_free(&k_);
        zi_ec_field_desc_clear(&field_);
        if (mem_ != nullptr) zi_mem_destroy(mem_);
        EC_POINT_free(point);
        EC_POINT_free(result);
        BN_free(k);
        BN_CTX_free(ctx);
        EC_GROUP_free(group);
    }
    // Setup owns raw pointers on both sides, and a copy would free them a second time.
    Setup(const Setup&) = delete;
    Setup& operator=(const Setup&) = delete;

    bool ok() const { return ok_; }
    // The secret route also takes the order n_, while the public route gets a null pointer and a
    // zero count in its last two arguments. True needs both a zero return code and a finite
    // result, so a product at infinity counts as a failure.
    bool multiply(bool secret) {
        return (secret ? zi_gf2m_scalar_mul_secret(work_, p_, &k_, &n_, r_)
                       : zi_gf2m_scalar_mul(work_, p_, &k_, r_, nullptr, 0)) == 0 &&
               r_->infinity == 0;
    }

    // Public because openssl() passes these straight to EC_POINT_mul. They stay owned by Setup.
    EC_GROUP* group = nullptr;
    BN_CTX* ctx = nullptr;
    EC_POINT* point = nullptr;
    EC_POINT* result = nullptr;
    BIGNUM* k = nullptr;

private:
    bool ok_ = false;
    Z_MEM* mem_ = nullptr;
    Z_EC_FIELD_DESC field_{};
    Z_GF2M_ELEM a_{}, b_{};
    Z_MPA_INT n_{}, k_{};
    Z_GF2M_WORK* work_ = nullptr;
    // The input point and the output point, allocated once in the constructor and reused by every
    // multiply() call, which overwrites r_.
    Z_GF2M_AFFINE_POINT* p_ = nullptr;
    Z_GF2M_AFFINE_POINT* r_ = nullptr;
};

// Set-up happens before the loop and is not timed. A failure leaves the loop early and is then
// reported through SkipWithError, so a broken run shows as an error and not as a fast time.
void ours(benchmark::State& state, CurveCase curve, bool secret) {
    Setup s(curve);
    bool ok = s.ok();
    for (auto _ : state) {
        if (!ok) break;
        // The result is folded into ok, so a single failed product is enough to end the loop at
        // the next pass.
        ok &= s.multiply(secret);
    }
    if (!ok) state.SkipWithError("set-up or multiplication failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void openssl(benchmark::State& state, CurveCase curve) {
    Setup s(curve);
    bool ok = s.ok();
    BIGNUM* x = BN_new();
    for (auto _ : state) {
        if (!ok) break;
        ok &= EC_POINT_mul(s.group, s.result, nullptr, s.point, s.k, s.ctx) == 1;
        // The multiplication leaves its result in OpenSSL's internal coordinates. Asking for x
        // forces the conversion to affine form, which belongs in the timing because the other side
        // delivers an affine point. The y coordinate is not requested.
        ok &= EC_POINT_get_affine_coordinates(s.group, s.result, x, nullptr, s.ctx) == 1;
        benchmark::DoNotOptimize(x);
    }
    BN_free(x);
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// ---- the field multiplication --------------------------------------------------------------

struct FieldCase {
    std::vector<int> exponents;  // of the reduction polynomial, highest first, ending in 0
};
const FieldCase kField163{{163, 7, 6, 3, 0}};
const FieldCase kField571{{571, 10, 5, 2, 0}};

// Chosen calls the multiply pointer of the arithmetic record that the field descriptor returns.
// Shifted calls zi_gf2m_mul directly, whatever that record holds.
enum class Record { Chosen, Shifted };

void oursField(benchmark::State& state, FieldCase field, Record record) {
    Z_MEM* mem = nullptr;
    if (zi_mem_new_default(&mem) != 0) {
        state.SkipWithError("no memory object");
        return;
    }
    const int m = field.exponents[0];
    std::vector<std::uint8_t> poly(static_cast<std::size_t>(m / 8 + 1), 0);
    // Sets one bit per exponent in a big-endian string of m / 8 + 1 bytes. For m = 163 that is 21
    // bytes: exponent 163 sets bit 3 of byte 0 (0x08), and 7, 6, 3 and 0 all fall in the last
    // byte, giving 0xC9.
    for (int e : field.exponents) poly[poly.size() - 1 - static_cast<std::size_t>(e / 8)] |= static_cast<std::uint8_t>(1 << (e % 8));
    Z_EC_FIELD_DESC d;
    zi_ec_field_desc_init(mem, &d);
    Z_GF2M_ARITH* o = nullptr;
    Z_GF2M_ELEM a, b, r;
    // All three are initialised before the chain that can fail, because the frees at the end run
    // on them in either case.
    for (Z_GF2M_ELEM* e : {&a, &b, &r}) zi_gf2m_elem_init(mem, e);
    std::int32_t degree = 0;
    bool ok = zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_POLY, poly.data(), static_cast<std::uint32_t>(poly.size()),
                                   &degree) == 0 &&
              zi_ec_field_desc_get_arith(&d, &o) == 0 && zi_gf2m_elem_alloc(m, &a) == 0 &&
              zi_gf2m_elem_alloc(m, &b) == 0 && zi_gf2m_elem_alloc(m, &r) == 0;
    if (ok) {
        // Seeded with m and drawn alternately for a and b, lowest word first. opensslField()
        // repeats this exact order to get the same operands, so the two must change together.
        std::mt19937_64 rng(m);
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(m); ++i) {
            a.words[i] = rng();
            b.words[i] = rng();
        }
        (void)zi_bits_trim_to_length(&a);
        (void)zi_bits_trim_to_length(&b);
    }
    // o is read only when set-up succeeded. In the Chosen case a failure leaves the pointer null,
    // and the loop's first test breaks out before it could be called.
    const ZiGf2mMultiply multiply = record == Record::Shifted ? zi_gf2m_mul : ok ? o->multiply : nullptr;
    for (auto _ : state) {
        if (!ok) break;
        ok &= multiply(o, &a, &b, &r) == 0;
        benchmark::DoNotOptimize(r.words[0]);
    }
    if (!ok) state.SkipWithError("field set-up failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    for (Z_GF2M_ELEM* e : {&a, &b, &r}) zi_gf2m_elem_free(e);
    zi_ec_field_desc_clear(&d);
    zi_mem_destroy(mem);
}

void opensslField(benchmark::State& state, FieldCase field) {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* a = BN_new();
    BIGNUM* b = BN_new();
    BIGNUM* r = BN_new();
    const int m = field.exponents[0];
    std::vector<int> arr = field.exponents;
    // OpenSSL's _arr functions take the exponents as a list ended by -1, here {163, 7, 6, 3, 0,
    // -1}.
    arr.push_back(-1);
    std::mt19937_64 rng(m);
    // Whole 64-bit words, rounded up from m: 163 bits take 3 words or 24 bytes, 571 bits take 9
    // words or 72 bytes.
    std::vector<std::uint8_t> aBytes(static_cast<std::size_t>((m + 63) / 64 * 8)), bBytes(aBytes.size());
    // The same words as ours, most significant first.
    std::vector<std::uint64_t> aw(aBytes.size() / 8), bw(aBytes.size() / 8);
    for (std::size_t i = 0; i < aw.size(); ++i) {
        aw[i] = rng();
        bw[i] = rng();
    }
    // Clears the bits at and above m in the top word: 163 % 64 = 35, so its low 35 bits stay.
    // Without the test, a degree that is a multiple of 64 would give a mask of 0 and wipe the
    // whole word.
    if (m % 64) {
        aw.back() &= (std::uint64_t{1} << (m % 64)) - 1;
        bw.back() &= (std::uint64_t{1} << (m % 64)) - 1;
    }
    for (std::size_t i = 0; i < aw.size(); ++i) {
        for (int j = 0; j < 8; ++j) {
            // Word 0 holds the lowest bits but BN_bin2bn reads the highest byte first, so the
            // bytes are placed from the end. With 24 bytes, i = 0, j = 0 lands at index 23 and i =
            // 2, j = 7 at index 0.
            aBytes[aBytes.size() - 1 - (8 * i + static_cast<std::size_t>(j))] = static_cast<std::uint8_t>(aw[i] >> (8 * j));
            bBytes[bBytes.size() - 1 - (8 * i + static_cast<std::size_t>(j))] = static_cast<std::uint8_t>(bw[i] >> (8 * j));
        }
    }
    bool ok = BN_bin2bn(aBytes.data(), static_cast<int>(aBytes.size()), a) != nullptr &&
              BN_bin2bn(bBytes.data(), static_cast<int>(bBytes.size()), b) != nullptr;
    for (auto _ : state) {
        if (!ok) break;
        ok &= BN_GF2m_mod_mul_arr(r, a, b, arr.data(), ctx) == 1;
        benchmark::DoNotOptimize(r);
    }
    if (!ok) state.SkipWithError("OpenSSL failed");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    for (BIGNUM* v : {a, b, r}) BN_free(v);
    BN_CTX_free(ctx);
}

}  // namespace

// The final argument selects multiply()'s route: true here for the secret one, false in the public
// entries further down.
BENCHMARK_CAPTURE(ours, b163, kB163, true)->Name("ec2m_mul_b163/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, b163, kB163)->Name("ec2m_mul_b163/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, k233, kK233, true)->Name("ec2m_mul_k233/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, k233, kK233)->Name("ec2m_mul_k233/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, b283, kB283, true)->Name("ec2m_mul_b283/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, b283, kB283)->Name("ec2m_mul_b283/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, b163, kB163, false)->Name("ec2m_mul_public_b163/ours")->Unit(benchmark::kMicrosecond);
// openssl() has no secret or public variant, so this repeats the earlier measurement under the
// name that pairs with the public entry.
BENCHMARK_CAPTURE(openssl, b163, kB163)->Name("ec2m_mul_public_b163/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, k233, kK233, false)->Name("ec2m_mul_public_k233/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, k233, kK233)->Name("ec2m_mul_public_k233/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, b283, kB283, false)->Name("ec2m_mul_public_b283/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(openssl, b283, kB283)->Name("ec2m_mul_public_b283/openssl")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oursField, m163, kField163, Record::Chosen)->Name("gf2m_mul_163/ours");
BENCHMARK_CAPTURE(opensslField, m163, kField163)->Name("gf2m_mul_163/openssl");
BENCHMARK_CAPTURE(oursField, m571, kField571, Record::Chosen)->Name("gf2m_mul_571/ours");
BENCHMARK_CAPTURE(opensslField, m571, kField571)->Name("gf2m_mul_571/openssl");
// The shifted-copies record, which processors without the carry-less multiply run.
BENCHMARK_CAPTURE(oursField, m163s, kField163, Record::Shifted)->Name("gf2m_mul_shifted_163/ours");
// The OpenSSL side is again the same function as before, registered a second time so that the
// shifted entry has a partner under its own name.
BENCHMARK_CAPTURE(opensslField, m163s, kField163)->Name("gf2m_mul_shifted_163/openssl");
BENCHMARK_CAPTURE(oursField, m571s, kField571, Record::Shifted)->Name("gf2m_mul_shifted_571/ours");
BENCHMARK_CAPTURE(opensslField, m571s, kField571)->Name("gf2m_mul_shifted_571/openssl");
