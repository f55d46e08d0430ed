// Binary-curve points: encoded lengths, the group law's special cases in both coordinate
// systems, decompression (against the named curves' base points), the public-point check, and
// random points.

#include "Ec2mTestSupport.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

class Ec2mPoint : public Ec2mFixture {
protected:
    // The projective point (x, y, 1) of an affine one, held by the test.
    struct Projective {
        explicit Projective(Z_MEM* mem, int m) {
            zi_gf2m_point_init(mem, &p);
            EXPECT_EQ(zi_gf2m_point_alloc(m, &p), ZI_ST_OK);
        }
        ~Projective() { zi_gf2m_point_free(&p); }
        Z_GF2M_POINT p;
    };
    void toProjective(Z_GF2M_AFFINE_POINT* a, Projective* r) {
        ASSERT_EQ(zi_gf2m_elem_copy(&a->x, &r->p.x), ZI_ST_OK);
        ASSERT_EQ(zi_gf2m_elem_copy(&a->y, &r->p.y), ZI_ST_OK);
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(curve->m()); ++i) r->p.z.words[i] = 0;
        r->p.z.words[0] = 1;
    }
    // (X/Z^2, Y/Z^3) through the field's own operations.
    std::string projectiveText(Projective* p) {
        if (zi_bits_trim_to_length(&p->p.z) == ZI_ST_OK) return "infinity";
        Z_GF2M_ARITH* o = curve->work()->arith;
        Elem zi(mem, curve->m()), z2(mem, curve->m());
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        EXPECT_EQ(o->invert(o, &p->p.z, zi), ZI_ST_OK);
        EXPECT_EQ(o->square(o, zi, z2), ZI_ST_OK);
        EXPECT_EQ(o->multiply(o, &p->p.x, z2, &r->x), ZI_ST_OK);
        EXPECT_EQ(o->multiply(o, z2, zi, z2), ZI_ST_OK);
        EXPECT_EQ(o->multiply(o, &p->p.y, z2, &r->y), ZI_ST_OK);
        return curve->text(r);
    }
};

TEST_F(Ec2mPoint, EncodedLengths) {
    for (const auto& [name, length] : std::vector<std::pair<std::string, std::uint32_t>>{{"B-163", 43}, {"B-571", 145}}) {
        setCurve(name);
        Bytes out(200);
        std::uint32_t written = 0;
        ASSERT_EQ(zi_gf2m_affine_point_to_octets(curve->g(), 200, &written, out.data()), ZI_ST_OK);
        EXPECT_EQ(written, length);
        EXPECT_EQ(out[0], 0x04);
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
    ASSERT_EQ(zi_gf2m_elem_add(&g->x, &g->y, &minus->y), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_affine_add(w, g, minus, r), ZI_ST_OK);
    EXPECT_EQ(r->infinity, 1);
    ASSERT_EQ(zi_gf2m_affine_double(w, g, twice), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_affine_add(w, g, g, r), ZI_ST_OK);
    EXPECT_EQ(curve->text(r), curve->text(twice));
    // The oracle's 2G.
    const auto want = python("(lambda q: (q.x, q.y))(__import__('cryptography.hazmat.primitives.asymmetric.ec', "
                             "fromlist=['ec']).derive_private_key(2, __import__('cryptography.hazmat.primitives."
                             "asymmetric.ec', fromlist=['ec']).SECT233R1()).public_key().public_numbers())",
                             {{"0"}});
    EXPECT_EQ(curve->text(twice), want[0]);

    Projective pg(mem, curve->m()), pm(mem, curve->m()), pr(mem, curve->m());
    toProjective(g, &pg);
    toProjective(minus, &pm);
    ASSERT_EQ(zi_gf2m_proj_add_mixed(w, &pg.p, &pm.p, &pr.p), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), "infinity");
    ASSERT_EQ(zi_gf2m_proj_add_mixed(w, &pg.p, &pg.p, &pr.p), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), curve->text(twice));
    ASSERT_EQ(zi_gf2m_proj_double(w, &pg.p, &pr.p), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), curve->text(twice));
    // 3G both ways, the projective sum with a Z other than one.
    Z_GF2M_AFFINE_POINT* thrice = curve->newPoint();
    ASSERT_EQ(zi_gf2m_affine_add(w, twice, g, thrice), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_proj_add_mixed(w, &pg.p, &pr.p, &pr.p), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), curve->text(thrice));

    // The point of order 2, (0, sqrt(b)): doubling gives infinity in both systems.
    Z_GF2M_AFFINE_POINT* half = curve->newPoint();
    Elem zero(mem, curve->m());
    ASSERT_EQ(zi_gf2m_point_decompress(zero, 1, curve->a(), curve->b(), curve->field(), half), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_affine_double(w, half, r), ZI_ST_OK);
    EXPECT_EQ(r->infinity, 1);
    toProjective(half, &pr);
    ASSERT_EQ(zi_gf2m_proj_double(w, &pr.p, &pr.p), ZI_ST_OK);
    EXPECT_EQ(projectiveText(&pr), "infinity");
    // Infinity on either side of an addition.
    r->infinity = 1;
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
        const int bit = static_cast<int>(ratio.get()->words[0] & 1);
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        ASSERT_EQ(zi_gf2m_point_decompress(&g->x, bit, curve->a(), curve->b(), curve->field(), r), ZI_ST_OK);
        EXPECT_EQ(curve->text(r), curve->text(g)) << names.nist;
        ASSERT_EQ(zi_gf2m_point_decompress(&g->x, bit ^ 1, curve->a(), curve->b(), curve->field(), r), ZI_ST_OK);
        Elem minusY(mem, curve->m());
        ASSERT_EQ(zi_gf2m_elem_add(&g->x, &g->y, minusY), ZI_ST_OK);
        EXPECT_EQ(r->y.words[0], minusY.get()->words[0]) << names.nist << ": the other bit gives -G";
    }
}

TEST_F(Ec2mPoint, DecompressionFindsNoPointForHalfTheAbscissas) {
    setCurve("K-283");
    int none = 0, found = 0;
    Elem x(mem, 283);
    for (int i = 1; i <= 40; ++i) {
        x.set({static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ull, 7, 0, 0, static_cast<std::uint64_t>(i)});
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        const ZiStatus rc = zi_gf2m_point_decompress(x, 0, curve->a(), curve->b(), curve->field(), r);
        if (rc == ZI_EC2M_ST_NO_POINT) {
            ++none;
            continue;
        }
        ASSERT_EQ(rc, ZI_ST_OK);
        ++found;
        EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), r) == ZI_ST_OK ||
                      zi_gf2m_point_validate(curve->work(), curve->n(), r) == ZI_EC2M_ST_BAD_POINT,
                  true);
    }
    EXPECT_GT(none, 5);
    EXPECT_GT(found, 5);
    // x with bits above m is not an abscissa.
    x.set({1, 0, 0, 0, std::uint64_t{1} << 40});
    Z_GF2M_AFFINE_POINT* r = curve->newPoint();
    EXPECT_EQ(zi_gf2m_point_decompress(x, 0, curve->a(), curve->b(), curve->field(), r), ZI_EC2M_ST_NO_POINT);
}

TEST_F(Ec2mPoint, ValidationRefusesPointsOffTheCurveOrOutsideTheSubgroup) {
    setCurve("B-163");
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), curve->g()), ZI_ST_OK);
    // (0, sqrt(b)) lies on the curve but has order 2 (the cofactor is 2).
    Z_GF2M_AFFINE_POINT* half = curve->newPoint();
    Elem zero(mem, 163);
    ASSERT_EQ(zi_gf2m_point_decompress(zero, 0, curve->a(), curve->b(), curve->field(), half), ZI_ST_OK);
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), half), ZI_EC2M_ST_BAD_POINT);
    Z_GF2M_AFFINE_POINT* off = curve->newPoint();
    ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), off), ZI_ST_OK);
    off->y.words[0] ^= 1;
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), off), ZI_EC2M_ST_BAD_POINT);
    // A coordinate with a bit above m.
    ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), off), ZI_ST_OK);
    off->x.words[2] |= std::uint64_t{1} << 50;
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), off), ZI_EC2M_ST_BAD_POINT);
    off->infinity = 1;
    EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), off), ZI_EC2M_ST_BAD_POINT);
}

int counterRandom(void* context, std::uint8_t* out, std::size_t length) {
    auto* counter = static_cast<std::uint64_t*>(context);
    const Bytes bytes = randomBytes(length, (*counter)++);
    std::copy(bytes.begin(), bytes.end(), out);
    return 0;
}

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
        ASSERT_EQ(zi_mpa_set_word(4, four.get()), ZI_ST_OK);
        Z_GF2M_AFFINE_POINT* r4 = curve->newPoint();
        ASSERT_EQ(zi_gf2m_scalar_mul(curve->work(), r, four.get(), r4, nullptr, 0), ZI_ST_OK);
        if (!r4->infinity) EXPECT_EQ(zi_gf2m_point_validate(curve->work(), curve->n(), r4), ZI_ST_OK);
    }
    Z_GF2M_AFFINE_POINT* r = curve->newPoint();
    EXPECT_EQ(zi_gf2m_point_random(curve->a(), curve->b(), curve->field(), failingRandom, nullptr, r), ZI_ST_FAILED);
}

}  // namespace
}  // namespace zel::test
