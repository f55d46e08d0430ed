// Binary-curve points: encoded lengths, the group law's special cases in both coordinate
// systems, decompression (against the named curves' base points), the public-point check, and
// random points.

#include "Ec2mTestSupport.h"

#include "kernel/ec2m/ec2m_field_ops.h"

#include "harness/Process.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace zel::test {
namespace {

// Checks the point layer by computing each result along a second road: affine against projective
// formulas, decompression against known points, OpenSSL and a Python solver. The fixture adds only
// the passage between coordinate systems. toProjective lifts a finite affine point to Z = 1, the
// projective routines run on it, and projectiveText brings the answer back as the text that
// curve->text gives, so results from both systems compare as strings. A test must set up curve
// before it makes a Projective, an Elem or a new point, because their sizes and the field
// operations come from it.
class Ec2mPoint : public Ec2mFixture {
protected:
    // The projective point (x, y, 1) of an affine one, held by the test.
    struct Projective {
        // EXPECT is used because the ASSERT macros return from the function and cannot stand in a
        // constructor. A failed allocation is therefore reported, but the test goes on.
        explicit Projective(Z_MEM* mem, int m) : p(mem) { EXPECT_EQ(zi_gf2m_point_alloc(m, p.get()), ZI_ST_OK); }
        ZEL::Scoped<Z_GF2M_POINT> p;
    };
    // Needs a finite point, since a->infinity is not looked at, and a polynomial basis, where the
    // field's one is the single bit 0. In a normal basis one has every coefficient set, so this Z
    // would be a different element. An ASSERT that fails here leaves only this helper, not the
    // calling test.
    void toProjective(Z_GF2M_AFFINE_POINT* a, Projective* r) {
        ASSERT_EQ(zi_gf2m_elem_copy(&a->x, &r->p->x), ZI_ST_OK);
        ASSERT_EQ(zi_gf2m_elem_copy(&a->y, &r->p->y), ZI_ST_OK);
        // All words are cleared because r may be reused: the order-2 case below loads pr while it
        // still holds the Z of 3G, and a leftover high word would make Z something other than one.
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(curve->m()); ++i) r->p->z.words[i] = 0;
        r->p->z.words[0] = 1;
    }
    // (X/Z^2, Y/Z^3) through the field's own operations.
    std::string projectiveText(Projective* p) {
        // Z = 0 stands for infinity and has no inverse, so it must be answered before the
        // inversion. The trim's ZI_ST_OK is read here as Z having no bit set.
        if (zi_bits_trim_to_length(&p->p->z) == ZI_ST_OK) return "infinity";
        Z_GF2M_ARITH* o = curve->work()->arith;
        Elem zi(mem, curve->m()), z2(mem, curve->m());
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        // With zi = 1/Z, z2 is first 1/Z^2 and scales X, then is multiplied by zi to become 1/Z^3
        // and scales Y. X must be done before z2 is overwritten.
        EXPECT_EQ(o->invert(o, &p->p->z, zi), ZI_ST_OK);
        EXPECT_EQ(o->square(o, zi, z2), ZI_ST_OK);
        EXPECT_EQ(o->multiply(o, &p->p->x, z2, &r->x), ZI_ST_OK);
        EXPECT_EQ(o->multiply(o, z2, zi, z2), ZI_ST_OK);
        EXPECT_EQ(o->multiply(o, &p->p->y, z2, &r->y), ZI_ST_OK);
        return curve->text(r);
    }
};

TEST_F(Ec2mPoint, EncodedLengths) {
    // An uncompressed point takes one prefix byte and two coordinates of (m + 7) / 8 bytes: 1 + 2
    // * 21 = 43 for m = 163, and 1 + 2 * 72 = 145 for m = 571.
    for (const auto& [name, length] : std::vector<std::pair<std::string, std::uint32_t>>{{"B-163", 43}, {"B-571", 145}}) {
        setCurve(name);
        Bytes out(200);
        std::uint32_t written = 0;
        ASSERT_EQ(zi_gf2m_affine_point_to_octets(curve->g(), 200, &written, out.data()), ZI_ST_OK);
        EXPECT_EQ(written, length);
        EXPECT_EQ(out[0], 0x04);
        // One byte short of the needed capacity must be refused. The decoding below reads the same
        // buffer, so it also depends on this refused call leaving the first encoding intact.
        EXPECT_EQ(zi_gf2m_affine_point_to_octets(curve->g(), length - 1, &written, out.data()),
                  ZI_GF2M_ST_BUFFER_TOO_SMALL);
        Z_GF2M_AFFINE_POINT* back = curve->newPoint();
        ASSERT_EQ(zi_gf2m_affine_point_from_octets(out.data(), back), ZI_ST_OK);
        EXPECT_EQ(curve->text(back), curve->text(curve->g()));
    }
}

TEST_F(Ec2mPoint, GroupLawSpecialCasesInBothCoordinateSystems) {
    setCurve("B-233");
    Z_GF2M_WORK* w = curve->work();
    Z_GF2M_AFFINE_POINT* g = curve->g();
    Z_GF2M_AFFINE_POINT* minus = curve->newPoint();
    Z_GF2M_AFFINE_POINT* r = curve->newPoint();
    Z_GF2M_AFFINE_POINT* twice = curve->newPoint();
    ASSERT_EQ(zi_gf2m_affine_point_copy(g, minus), ZI_ST_OK);
    // In characteristic two the negative of (x, y) is (x, x + y); changing the sign of y would
    // change nothing.
    ASSERT_EQ(zi_gf2m_elem_add(&g->x, &g->y, &minus->y), ZI_ST_OK);
    // G and -G share x but differ in y. The chord formula would divide by x1 + x2 = 0, so the
    // addition has to notice this case and answer infinity.
    ASSERT_EQ(zi_gf2m_affine_add(w, g, minus, r), ZI_ST_OK);
    EXPECT_EQ(r->infinity, 1);
    ASSERT_EQ(zi_gf2m_affine_double(w, g, twice), ZI_ST_OK);
    // Equal operands also make x1 + x2 zero, but here the answer is the double, so the addition
    // must take the tangent instead of reporting infinity.
    ASSERT_EQ(zi_gf2m_affine_add(w, g, g, r), ZI_ST_OK);
    EXPECT_EQ(curve->text(r), curve->text(twice));
    // The oracle's 2G.
    const auto want = python("(lambda q: (q.x, q.y))(__import__('cryptography.hazmat.primitives.asymmetric.ec', "
                             "fromlist=['ec']).derive_private_key(2, __import__('cryptography.hazmat.primitives."
                             "asymmetric.ec', fromlist=['ec']).SECT233R1()).public_key().public_numbers())",
                             {{"0"}});
    // The affine double is tied to an outside answer first; the comparisons with twice that follow
    // then rest on it.
    EXPECT_EQ(curve->text(twice), want[0]);

    Projective pg(mem, curve->m()), pm(mem, curve->m()), pr(mem, curve->m());
    toProjective(g, &pg);
    toProjective(minus, &pm);
    // The first operand has Z = 1 in each mixed addition of this test; the second may have another
    // Z, as in the 3G case below.
    ASSERT_EQ(zi_gf2m_proj_add_mixed(w, pg.p.get(), pm.p.get(), pr.p.get()), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), "infinity");
    ASSERT_EQ(zi_gf2m_proj_add_mixed(w, pg.p.get(), pg.p.get(), pr.p.get()), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), curve->text(twice));
    // Leaves 2G in pr, which the 3G step below takes as its second operand, so nothing may write
    // to pr between the two.
    ASSERT_EQ(zi_gf2m_proj_double(w, pg.p.get(), pr.p.get()), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), curve->text(twice));
    // 3G both ways, the projective sum with a Z other than one.
    Z_GF2M_AFFINE_POINT* thrice = curve->newPoint();
    ASSERT_EQ(zi_gf2m_affine_add(w, twice, g, thrice), ZI_ST_OK);
    // The result is written over the second operand, so this also checks that the routine has
    // finished reading its input before it stores the output.
    ASSERT_EQ(zi_gf2m_proj_add_mixed(w, pg.p.get(), pr.p.get(), pr.p.get()), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), curve->text(thrice));

    // The point of order 2, (0, sqrt(b)): doubling gives infinity in both systems.
    Z_GF2M_AFFINE_POINT* half = curve->newPoint();
    Elem zero(mem, curve->m());
    // For x = 0 the curve equation becomes y^2 = b, which has a single root, so the y-bit has
    // nothing to choose between. This call passes 1 and the validation test passes 0, and both
    // must succeed. Since -(0, y) = (0, 0 + y) is the point itself, its double is infinity.
    ASSERT_EQ(zi_gf2m_point_decompress(zero, 1, curve->a(), curve->b(), curve->field(), half), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_affine_double(w, half, r), ZI_ST_OK);
    EXPECT_EQ(r->infinity, 1);
    toProjective(half, &pr);
    // Doubles in place, with pr as both input and output.
    ASSERT_EQ(zi_gf2m_proj_double(w, pr.p.get(), pr.p.get()), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), "infinity");
    // Infinity on either side of an addition.
    r->infinity = 1;
    // O + G = G. The output goes into twice, which still holds 2G, so a call that returned success
    // without writing would fail the comparison.
    ASSERT_EQ(zi_gf2m_affine_add(w, r, g, twice), ZI_ST_OK);
    EXPECT_EQ(curve->text(twice), curve->text(g));
}

TEST_F(Ec2mPoint, DecompressionRecoversTheBasePoints) {
    for (const auto& names : binaryCurveNames()) {
        setCurve(names.nist);
        Z_GF2M_AFFINE_POINT* g = curve->g();
        // The y-bit is bit 0 of y/x.
        Z_GF2M_ARITH* o = curve->work()->arith;
        Elem xi(mem, curve->m()), ratio(mem, curve->m());
        ASSERT_EQ(o->invert(o, &g->x, xi), ZI_ST_OK);
        ASSERT_EQ(o->multiply(o, &g->y, xi, ratio), ZI_ST_OK);
        // The two points with abscissa x have y and x + y, and (x + y)/x = y/x + 1. In a
        // polynomial basis that flips exactly bit 0 of the ratio, so this one bit tells G from -G.
        const int bit = static_cast<int>(ratio.get()->words[0] & 1);
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        ASSERT_EQ(zi_gf2m_point_decompress(&g->x, bit, curve->a(), curve->b(), curve->field(), r), ZI_ST_OK);
        EXPECT_EQ(curve->text(r), curve->text(g)) << names.nist;
        ASSERT_EQ(zi_gf2m_point_decompress(&g->x, bit ^ 1, curve->a(), curve->b(), curve->field(), r), ZI_ST_OK);
        Elem minusY(mem, curve->m());
        ASSERT_EQ(zi_gf2m_elem_add(&g->x, &g->y, minusY), ZI_ST_OK);
        // Only the lowest word is compared, which is enough to tell -G from G whenever the lowest
        // word of x is not zero, as the two y values differ by x.
        EXPECT_EQ(r->y.words[0], minusY.get()->words[0]) << names.nist << ": the other bit gives -G";
    }
}

TEST_F(Ec2mPoint, DecompressionFindsNoPointForHalfTheAbscissas) {
    setCurve("K-283");
    int none = 0, found = 0;
    Elem x(mem, 283);
    for (int i = 1; i <= 40; ++i) {
        // Words run from the lowest up. Word 4 starts at bit 256, so a field of 283 bits leaves it
        // 27 bits, and i, at most 40, fits well inside. The abscissas are thus distinct and all in
        // range.
        x.set({static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull, 7, 0, 0, static_cast<std::uint64_t>(i)});
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        const ZiStatus rc = zi_gf2m_point_decompress(x, 0, curve->a(), curve->b(), curve->field(), r);
        // A point exists only if z^2 + z = x + a + b/x^2 has a solution, which holds for about
        // half of all x. No point is therefore an ordinary answer and not an error.
        if (rc == ZI_EC2M_ST_NO_POINT) {
            ++none;
            continue;
        }
        ASSERT_EQ(rc, ZI_ST_OK);
        ++found;
        // Decompression promises a point on the curve, not one in the subgroup of order n, and
        // K-283 has cofactor 4. Both verdicts are allowed; what this excludes is another status,
        // such as an internal failure.
        EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), r) == ZI_ST_OK ||
                      zi_gf2m_point_validate(curve->work(), curve->n(), r) == ZI_EC2M_ST_BAD_POINT,
                  true);
    }
    // About 20 of the 40 would be expected on each side. The loose bounds only catch a routine
    // that nearly always finds a point or nearly always refuses.
    EXPECT_GT(none, 5);
    EXPECT_GT(found, 5);
    // x with bits above m is not an abscissa.
    x.set({1, 0, 0, 0, std::uint64_t{1} << 40});
    Z_GF2M_AFFINE_POINT* r = curve->newPoint();
    EXPECT_EQ(zi_gf2m_point_decompress(x, 0, curve->a(), curve->b(), curve->field(), r), ZI_EC2M_ST_NO_POINT);
}

// A repeatable random source: context points to a 64-bit counter that seeds each call and then
// moves on by one. Without that step a caller that draws again after an abscissa without a point
// would get the same bytes each time. The counter must outlive the call it is passed to; returning
// 0 means success.
[[nodiscard]] int counterRandom(void* context, std::uint8_t* out, std::size_t length) {
    auto* counter = static_cast<std::uint64_t*>(context);
    const Bytes bytes = randomBytes(length, (*counter)++);
    std::copy(bytes.begin(), bytes.end(), out);
    return 0;
}

// The X9.62 curves over fields of even degree (all pentanomials), which OpenSSL still knows.
const char* const kEvenDegreeCurves[] = {"c2pnb176v1", "c2pnb208w1", "c2pnb272w1", "c2pnb304w1", "c2pnb368w1"};

// Decompression written apart from the library: GF(2^m) on Python's integers, and
// z^2 + z = beta solved as the linear system it is over GF(2) (Gaussian elimination), not by
// the trace-one element the library draws. Rows: f a b x y-bit; answers "x y" or "none".
const char* const kDecompressScript = R"(
import sys
def mulmod(a, b, f, m):
    r = 0
    while b:
        if b & 1:
            r ^= a
        b >>= 1
        a <<= 1
        if (a >> m) & 1:
            a ^= f
    return r
def power(a, e, f, m):
    r = 1
    while e:
        if e & 1:
            r = mulmod(r, a, f, m)
        a = mulmod(a, a, f, m)
        e >>= 1
    return r
columns = {}
def solve(beta, f, m):
    if f not in columns:
        columns[f] = [mulmod(1 << i, 1 << i, f, m) ^ (1 << i) for i in range(m)]
    cols = columns[f]
    rows = []
    for j in range(m):
        r = ((beta >> j) & 1) << m
        for i in range(m):
            r |= ((cols[i] >> j) & 1) << i
        rows.append(r)
    pivots = []
    for i in range(m):
        p = next((k for k in range(len(pivots), m) if (rows[k] >> i) & 1), None)
        if p is None:
            continue
        top = len(pivots)
        rows[top], rows[p] = rows[p], rows[top]
        for k in range(m):
            if k != top and (rows[k] >> i) & 1:
                rows[k] ^= rows[top]
        pivots.append(i)
    if any((rows[k] >> m) & 1 for k in range(len(pivots), m)):
        return None
    z = 0
    for k, i in enumerate(pivots):
        if (rows[k] >> m) & 1:
            z |= 1 << i
    return z
# A type I optimal normal basis of degree m (p = m + 1 prime): beta is a primitive p-th root
# of unity, the class of x modulo 1 + x + ... + x^m, and beta^(2^i) = x^(2^i mod p). The element
# read from its top bit down is a_0 .. a_(m-1), a_i the coefficient of beta^(2^i).
def from_normal(v, m):
    p = m + 1
    r = 0
    for i in range(m):
        if (v >> (m - 1 - i)) & 1:
            r ^= 1 << pow(2, i, p)
    if (r >> m) & 1:  # x^m = 1 + x + ... + x^(m-1)
        r ^= (1 << (m + 1)) - 1
    return r
def to_normal(r, m):
    p = m + 1
    # 1 = x + x^2 + ... + x^m moves the constant onto the powers 1 .. m.
    if r & 1:
        r ^= (1 << (m + 1)) - 1
    v = 0
    for i in range(m):
        if (r >> pow(2, i, p)) & 1:
            v |= 1 << (m - 1 - i)
    return v
def decompress(f, m, a, b, x, low_bit):
    if x == 0:
        return power(b, 1 << (m - 1), f, m)
    xi = power(x, (1 << m) - 2, f, m)
    beta = x ^ a ^ mulmod(b, mulmod(xi, xi, f, m), f, m)
    z = solve(beta, f, m)
    if z is None:
        return None
    if low_bit(z) != 0:
        z ^= 1
    return mulmod(x, z, f, m)
for line in sys.stdin:
    f, a, b, x, bit = (int(t, 16) for t in line.split())
    if f.bit_length() < 16:  # the degree of a normal basis
        m = f
        f = (1 << (m + 1)) - 1
        y = decompress(f, m, from_normal(a, m), from_normal(b, m), from_normal(x, m),
                       lambda z: (to_normal(z, m) & 1) ^ bit)
        y = None if y is None else to_normal(y, m)
    else:
        m = f.bit_length() - 1
        y = decompress(f, m, a, b, x, lambda z: (z & 1) ^ bit)
    print('none' if y is None else format(x, 'x') + ' ' + format(y, 'x'))
)";

// Multiples of G by OpenSSL, compressed there and decompressed here; the y-bit this side
// computes (bit 0 of y/x) is OpenSSL's prefix, and the other bit gives -P.
TEST_F(Ec2mPoint, DecompressionOnEvenDegreeCurvesMatchesOpenssl) {
    // Even degree needs its own tests because the half-trace, the usual solution of z^2 + z =
    // beta, works only for odd m.
    for (const char* name : kEvenDegreeCurves) {
        curve = std::make_unique<Ec2mCurve>(mem);
        curve->setUp(opensslCurveParams(name));
        ASSERT_EQ(curve->m() % 2, 0) << name;
        const auto width = static_cast<std::size_t>((curve->m() + 7) / 8);
        const auto points = opensslMultiples(name, {"1", "2", "3", "10001", "9E3779B97F4A7C15F39CC0605CEDC834",
                                                    "5851F42D4C957F2D14057B7EF767814F66"});
        Z_GF2M_ARITH* o = curve->work()->arith;
        for (const OpensslPoint& p : points) {
            ASSERT_EQ(p.compressed.size(), 1 + width) << name;
            // The compressed prefix is 2 or 3, so subtracting 2 gives the y-bit 0 or 1. The check
            // that follows also refuses the uncompressed prefix 4 and the single byte 0 of
            // infinity.
            const int bit = p.compressed[0] - 2;
            ASSERT_TRUE(bit == 0 || bit == 1) << name;
            Elem x(mem, curve->m());
            // The abscissa starts after the prefix byte, hence the + 1 and a length of width, not
            // of the whole encoding.
            ASSERT_EQ(zi_gf2m_elem_from_bytes(p.compressed.data() + 1, static_cast<std::uint32_t>(width), x), ZI_ST_OK);
            Z_GF2M_AFFINE_POINT* r = curve->newPoint();
            ASSERT_EQ(zi_gf2m_point_decompress(x, bit, curve->a(), curve->b(), curve->field(), r), ZI_ST_OK) << name;
            EXPECT_EQ(curve->text(r), p.text) << name;
            // Compressing it again here gives OpenSSL's bit.
            Elem xi(mem, curve->m()), ratio(mem, curve->m());
            ASSERT_EQ(o->invert(o, &r->x, xi), ZI_ST_OK);
            ASSERT_EQ(o->multiply(o, &r->y, xi, ratio), ZI_ST_OK);
            EXPECT_EQ(static_cast<int>(ratio.get()->words[0] & 1), bit) << name;
            Z_GF2M_AFFINE_POINT* other = curve->newPoint();
            ASSERT_EQ(zi_gf2m_point_decompress(x, bit ^ 1, curve->a(), curve->b(), curve->field(), other), ZI_ST_OK);
            Elem minusY(mem, curve->m());
            ASSERT_EQ(zi_gf2m_elem_add(&r->x, &r->y, minusY), ZI_ST_OK);
            EXPECT_EQ(other->y.words[0], minusY.get()->words[0]) << name << ": the other bit gives -P";
        }
    }
}

// Abscissas with and without a point, x = 0 among them, on every even-degree curve and on
// curves over the type I normal bases of degrees 162 and 100 (a, b from a seed), both y-bits,
// against the Python decompression.
TEST_F(Ec2mPoint, DecompressionOnEvenDegreeCurvesMatchesPython) {
    std::vector<BinaryCurveParams> curves;
    for (const char* name : kEvenDegreeCurves) curves.push_back(opensslCurveParams(name));
    for (int m : {162, 100}) {
        BinaryCurveParams params;
        params.m = m;
        const auto width = static_cast<std::size_t>((m + 7) / 8);
        params.a = randomBytes(width, static_cast<std::uint64_t>(m) + 1);
        params.b = randomBytes(width, static_cast<std::uint64_t>(m) + 2);
        // Clears the bits above m in the leading byte, so that a and b are field elements: 162 % 8
        // = 2 gives the mask 0x03 and 100 % 8 = 4 gives 0x0f. A degree divisible by 8 would give
        // the mask 0 and wipe the whole byte, so one added to this list would need the guard that
        // the x values have below.
        for (Bytes* e : {&params.a, &params.b}) (*e)[0] &= static_cast<std::uint8_t>((1u << (m % 8)) - 1);
        // The comparison below uses only a, b and the field, so G and n have no influence on the
        // answers.
        params.gx = params.gy = Bytes(width, 0);
        params.n = {1};
        curves.push_back(params);
    }
    std::string input;
    std::vector<std::string> ours;
    for (const BinaryCurveParams& params : curves) {
        const std::string name = params.polynomial.empty() ? "normal " + std::to_string(params.m) : toHex(params.polynomial);
        // The Python side tells a normal basis by a field value of its degree alone.
        char degree[8];
        std::snprintf(degree, sizeof degree, "%x", params.m);
        const std::string field = params.polynomial.empty() ? std::string(degree) : toHex(params.polynomial);
        curve = std::make_unique<Ec2mCurve>(mem);
        curve->setUp(params);
        // Makes sure the library really works in the basis that the Python row will claim;
        // otherwise both sides would read the same bytes as different elements.
        ASSERT_EQ(curve->work()->arith->kind == ZI_GF2M_KIND_NORMAL, params.polynomial.empty()) << name;
        const int m = curve->m();
        const auto width = static_cast<std::size_t>((m + 7) / 8);
        // The answers of all curves gather in one vector for a single Python run; first marks
        // where this curve's share begins, for the count below.
        const std::size_t first = ours.size();
        for (std::uint64_t seed = 0; seed < 10; ++seed) {
            // Seed 0 stands for x = 0, the abscissa that skips the quadratic equation. The degree
            // is part of the other seeds, so each curve gets its own values.
            Bytes xb = seed == 0 ? Bytes(width, 0) : randomBytes(width, seed * 1000 + static_cast<std::uint64_t>(m));
            // With m % 8 = 0 the leading byte is fully used and the mask would be 0, so masking is
            // skipped there.
            if (m % 8 != 0) xb[0] &= static_cast<std::uint8_t>((1u << (m % 8)) - 1);
            Elem x(mem, m);
            ASSERT_EQ(zi_gf2m_elem_from_bytes(xb.data(), static_cast<std::uint32_t>(width), x), ZI_ST_OK);
            for (int bit = 0; bit < 2; ++bit) {
                Z_GF2M_AFFINE_POINT* r = curve->newPoint();
                const ZiStatus rc = zi_gf2m_point_decompress(x, bit, curve->a(), curve->b(), curve->field(), r);
                ASSERT_TRUE(rc == ZI_ST_OK || rc == ZI_EC2M_ST_NO_POINT) << name << " rc " << rc.number();
                ours.push_back(rc == ZI_ST_OK ? curve->text(r) : "none");
                // Each answer is stored together with one input row. The two must stay in step,
                // since the results are matched by row number alone.
                input += field + " " + toHex(params.a) + " " + toHex(params.b) + " " +
                         toHex(xb) + " " + std::to_string(bit) + "\n";
            }
        }
        // Both answers occur on every curve.
        const auto none = std::count(ours.begin() + static_cast<std::ptrdiff_t>(first), ours.end(), "none");
        // Each curve gives 10 abscissas times 2 bits = 20 answers, so the count of none must lie
        // between 2 and 18. A curve where every x had a point, or none did, would leave one branch
        // untested.
        EXPECT_GT(none, 1) << name;
        EXPECT_LT(none, static_cast<std::ptrdiff_t>(ours.size() - first) - 1) << name;
    }
    std::istringstream answers(runPython(kDecompressScript, input));
    std::size_t row = 0;
    for (std::string line; std::getline(answers, line); ++row) {
        // Stops before ours is read past its end if the script prints more lines than it was sent.
        ASSERT_LT(row, ours.size());
        EXPECT_EQ(ours[row], line) << "row " << row;
    }
    // Catches the opposite case: a script that stopped early would otherwise pass, with only its
    // first rows compared.
    EXPECT_EQ(row, ours.size()) << "the oracle answered a different number of rows";
}

// Random points on an even-degree curve, which decompress with fresh draws, lie on it.
TEST_F(Ec2mPoint, RandomPointsOnAnEvenDegreeCurveLieOnIt) {
    curve = std::make_unique<Ec2mCurve>(mem);
    curve->setUp(opensslCurveParams("c2pnb208w1"));
    std::uint64_t counter = 7;
    for (int i = 0; i < 4; ++i) {
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        ASSERT_EQ(zi_gf2m_point_random(curve->a(), curve->b(), curve->field(), counterRandom, &counter, r), ZI_ST_OK);
        // Starts as false, so a call that returned success without setting it fails the check
        // below.
        bool on = false;
        // Asks only about the curve equation. The full validation also demands the order n, which
        // a random point on the whole curve need not have.
        ASSERT_EQ(zi::ec2m::pointOnCurve(curve->work(), r, &on), ZI_ST_OK);
        EXPECT_TRUE(on);
    }
}

TEST_F(Ec2mPoint, ValidationRefusesPointsOffTheCurveOrOutsideTheSubgroup) {
    setCurve("B-163");
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), curve->g()), ZI_ST_OK);
    // (0, sqrt(b)) lies on the curve but has order 2 (the cofactor is 2).
    Z_GF2M_AFFINE_POINT* half = curve->newPoint();
    Elem zero(mem, 163);
    ASSERT_EQ(zi_gf2m_point_decompress(zero, 0, curve->a(), curve->b(), curve->field(), half), ZI_ST_OK);
    // The point satisfies the equation, so only the order check can refuse it: n is odd, and n
    // times a point of order 2 is the point itself, not infinity.
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), half), ZI_EC2M_ST_BAD_POINT);
    Z_GF2M_AFFINE_POINT* off = curve->newPoint();
    ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), off), ZI_ST_OK);
    // Replacing y by y + 1 changes y^2 + xy by 1 + x, which is zero only for x = 1, so the moved
    // point no longer satisfies the equation.
    off->y.words[0] ^= 1;
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), off), ZI_EC2M_ST_BAD_POINT);
    // A coordinate with a bit above m.
    ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), off), ZI_ST_OK);
    // Bit 50 of word 2 is bit 128 + 50 = 178, while the highest valid bit, 162, is bit 34 of that
    // word.
    off->x.words[2] |= std::uint64_t{1} << 50;
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), off), ZI_EC2M_ST_BAD_POINT);
    off->infinity = 1;
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), off), ZI_EC2M_ST_BAD_POINT);
}

// Any draw fails: the nonzero return reports it, and the point generator is expected to pass it on
// as ZI_ST_FAILED instead of using the unfilled buffer.
int failingRandom(void*, std::uint8_t*, std::size_t) { return 1; }

TEST_F(Ec2mPoint, RandomPointsLieOnTheCurve) {
    setCurve("K-409");
    std::uint64_t counter = 1;
    for (int i = 0; i < 4; ++i) {
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        ASSERT_EQ(zi_gf2m_point_random(curve->a(), curve->b(), curve->field(), counterRandom, &counter, r), ZI_ST_OK);
        // On the curve: the validation's equation step passes, so any refusal is the order's
        // (K-409's cofactor is 4); 4 r then lies in the subgroup.
        Num<Z_MPA_INT> four(mem);
        // The whole group has order 4n, so 4r has an order dividing n, and the validation must
        // accept it unless it is infinity.
        ASSERT_EQ(zi_mpa_set_word(4, four.get()), ZI_ST_OK);
        Z_GF2M_AFFINE_POINT* r4 = curve->newPoint();
        ASSERT_EQ(zi_gf2m_scalar_mul(curve->work(), r, four.get(), r4, nullptr, 0), ZI_ST_OK);
        // The validation refuses the point at infinity, so the rare r whose order divides 4 has to
        // be left out.
        if (!r4->infinity) {
            EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), r4), ZI_ST_OK);
        }
    }
    Z_GF2M_AFFINE_POINT* r = curve->newPoint();
    // A null context is fine here because failingRandom ignores its arguments; counterRandom would
    // dereference it.
    EXPECT_EQ(zi_gf2m_point_random(curve->a(), curve->b(), curve->field(), failingRandom, nullptr, r), ZI_ST_FAILED);
}

}  // namespace
}  // namespace zel::test
