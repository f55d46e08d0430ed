/*
 * Builds binary curves for the tests with OpenSSL as the reference. Domain parameters are read
 * from an OpenSSL group as big-endian bytes, and Ec2mCurve::setUp loads them into the field
 * descriptor, the coefficients, the work record, the base point and the order. The normal-basis
 * setup keeps a named curve's group but has to find its own base point, with the kernel's
 * decompression and scalar multiplication. Multiples computed by OpenSSL are written as the same
 * kind of text that Ec2mCurve gives for its points, so a test can compare strings. Setup comes
 * before encoding, printing or making points, because these size their buffers from the degree it
 * stores.
 */
#include "Ec2mTestSupport.h"
#include "harness/OpensslOwner.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <cctype>
#include <memory>

namespace zel::test {

const std::vector<BinaryCurveName>& binaryCurveNames() {
    static const std::vector<BinaryCurveName> names = {
        {"K-163", "sect163k1", "SECT163K1"}, {"B-163", "sect163r2", "SECT163R2"},
        {"K-233", "sect233k1", "SECT233K1"}, {"B-233", "sect233r1", "SECT233R1"},
        {"K-283", "sect283k1", "SECT283K1"}, {"B-283", "sect283r1", "SECT283R1"},
        {"K-409", "sect409k1", "SECT409K1"}, {"B-409", "sect409r1", "SECT409R1"},
        {"K-571", "sect571k1", "SECT571K1"}, {"B-571", "sect571r1", "SECT571R1"},
    };
    return names;
}

namespace {

// Pads with zeros on the left to exactly width bytes. A value too wide for that makes BN_bn2binpad
// return -1, which fails the expectation.
Bytes bytesOf(const BIGNUM* v, int width) {
    Bytes out(static_cast<std::size_t>(width));
    EXPECT_EQ(BN_bn2binpad(v, out.data(), width), width);
    return out;
}

}  // namespace

// An unknown name records a test failure and returns parameters with m = 0, the value
// setUpNormalKoblitz tests for.
BinaryCurveParams opensslCurveParams(const std::string& opensslName) {
    BinaryCurveParams out;
    const int nid = OBJ_sn2nid(opensslName.c_str());
    OpensslOwner<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(nid));
    EXPECT_NE(group, nullptr) << opensslName;
    if (!group) return out;
    OpensslOwner<BN_CTX, BN_CTX_free> ctx(BN_CTX_new());
    BIGNUM* p = BN_CTX_get(ctx.get());
    BIGNUM* a = BN_CTX_get(ctx.get());
    BIGNUM* b = BN_CTX_get(ctx.get());
    BIGNUM* x = BN_CTX_get(ctx.get());
    BIGNUM* y = BN_CTX_get(ctx.get());
    EXPECT_EQ(EC_GROUP_get_curve(group.get(), p, a, b, ctx.get()), 1);
    EXPECT_EQ(EC_POINT_get_affine_coordinates(group.get(), EC_GROUP_get0_generator(group.get()), x, y, ctx.get()), 1);
    // For a binary curve p is the reduction polynomial, one bit per coefficient, so the degree is
    // one less than its bit count: 164 bits give m = 163, and field elements take 21 bytes.
    out.m = BN_num_bits(p) - 1;
    const int width = (out.m + 7) / 8;
    out.polynomial = bytesOf(p, BN_num_bytes(p));
    out.a = bytesOf(a, width);
    out.b = bytesOf(b, width);
    out.gx = bytesOf(x, width);
    out.gy = bytesOf(y, width);
    const BIGNUM* n = EC_GROUP_get0_order(group.get());
    out.n = bytesOf(n, BN_num_bytes(n));
    const BIGNUM* h = EC_GROUP_get0_cofactor(group.get());
    out.cofactor = bytesOf(h, BN_num_bytes(h));
    return out;
}

// Passes each scalar as the generator's multiplier, with no second point. A multiple at infinity
// has no affine coordinates, so such a scalar fails the expectations here.
std::vector<OpensslPoint> opensslMultiples(const std::string& opensslName, const std::vector<std::string>& scalarsHex) {
    std::vector<OpensslPoint> out;
    OpensslOwner<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(OBJ_sn2nid(opensslName.c_str())));
    EXPECT_NE(group, nullptr) << opensslName;
    if (!group) return out;
    OpensslOwner<BN_CTX, BN_CTX_free> ctx(BN_CTX_new());
    OpensslOwner<EC_POINT, EC_POINT_free> point(EC_POINT_new(group.get()));
    OpensslOwner<BIGNUM, BN_free> k(BN_new()), x(BN_new()), y(BN_new());
    // BN_bn2hex writes upper case and whole bytes, so 0A3F becomes a3f; a value of zero stays a
    // single 0.
    const auto hex = [](const BIGNUM* v) {
        const OpensslOwner<char, opensslFreeText> text(BN_bn2hex(v));
        std::string h(text.get());
        for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto first = h.find_first_not_of('0');
        return first == std::string::npos ? std::string("0") : h.substr(first);
    };
    for (const std::string& scalar : scalarsHex) {
        // BN_hex2bn reuses a number it is handed, so k remains the owner and the same number
        // serves each scalar.
        BIGNUM* kp = k.get();
        EXPECT_GT(BN_hex2bn(&kp, scalar.c_str()), 0) << scalar;
        EXPECT_EQ(EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, ctx.get()), 1);
        EXPECT_EQ(EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), y.get(), ctx.get()), 1);
        OpensslPoint p;
        p.text = hex(x.get()) + " " + hex(y.get());
        // The call with a null buffer only returns the encoded length; the second call writes the
        // bytes.
        p.compressed.resize(EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_COMPRESSED, nullptr, 0,
                                               ctx.get()));
        EXPECT_EQ(EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_COMPRESSED, p.compressed.data(),
                                     p.compressed.size(), ctx.get()),
                  p.compressed.size());
        out.push_back(std::move(p));
    }
    return out;
}

Ec2mCurve::Ec2mCurve(Z_MEM* mem) : mem_(mem) {
    zi_ec_field_desc_init(mem, &field_);
    zi_gf2m_elem_init(mem, &a_);
    zi_gf2m_elem_init(mem, &b_);
    zi_mpa_init(mem, &n_);
}

// The work record goes before the coefficients and the field it was set up from.
Ec2mCurve::~Ec2mCurve() {
    for (auto* p : points_) zi_gf2m_affine_point_free(p);
    zi_gf2m_affine_point_free(g_);
    zi_gf2m_work_free(&work_);
    zi_gf2m_elem_free(&a_);
    zi_gf2m_elem_free(&b_);
    zi_mpa_free(&n_);
    zi_ec_field_desc_clear(&field_);
}

// Expects a newly constructed object. A failed ASSERT returns from this function only, so callers
// carry on unless they check.
void Ec2mCurve::setUp(const BinaryCurveParams& params) {
    std::int32_t degree = 0;
    if (params.polynomial.empty()) {  // a normal basis of degree m
        // The degree as two big-endian bytes: 163 becomes 00 A3.
        const std::uint8_t m[2] = {static_cast<std::uint8_t>(params.m >> 8), static_cast<std::uint8_t>(params.m)};
        ASSERT_EQ(zi_ec_field_desc_set(&field_, ZI_EC_FIELD_TYPE_NORMAL, m, 2, &degree), ZI_ST_OK);
    } else {
        ASSERT_EQ(zi_ec_field_desc_set(&field_, ZI_EC_FIELD_TYPE_POLY, params.polynomial.data(),
                                       static_cast<std::uint32_t>(params.polynomial.size()), &degree),
                  ZI_ST_OK);
    }
    // The degree reported by the descriptor, not params.m, sizes everything allocated from here
    // on.
    m_ = degree;
    ASSERT_EQ(zi_gf2m_elem_alloc(m_, &a_), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_elem_alloc(m_, &b_), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_elem_from_bytes(params.a.data(), static_cast<std::uint32_t>(params.a.size()), &a_), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_elem_from_bytes(params.b.data(), static_cast<std::uint32_t>(params.b.size()), &b_), ZI_ST_OK);
    zi_gf2m_work_new(mem_, &work_);
    ASSERT_NE(work_, nullptr);
    ASSERT_EQ(zi_gf2m_work_setup(&a_, &b_, &field_, work_), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_affine_point_new(mem_, &g_), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_affine_point_alloc(m_, g_), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_elem_from_bytes(params.gx.data(), static_cast<std::uint32_t>(params.gx.size()), &g_->x), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_elem_from_bytes(params.gy.data(), static_cast<std::uint32_t>(params.gy.size()), &g_->y), ZI_ST_OK);
    g_->infinity = 0;
    ASSERT_EQ(zi_mpa_from_bytes(params.n.data(), static_cast<std::uint32_t>(params.n.size()), &n_), ZI_ST_OK);
}

void Ec2mCurve::setUpNamed(const std::string& nist) {
    for (const auto& name : binaryCurveNames()) {
        if (name.nist == nist) return setUp(opensslCurveParams(name.openssl));
    }
    FAIL() << "no curve " << nist;
}

// Takes the named curve's a, b, n and cofactor, but not its generator, whose coordinates are in
// the polynomial basis.
void Ec2mCurve::setUpNormalKoblitz(const std::string& nist) {
    BinaryCurveParams named;
    for (const auto& name : binaryCurveNames()) {
        if (name.nist == nist) named = opensslCurveParams(name.openssl);
    }
    ASSERT_NE(named.m, 0) << "no curve " << nist;
    const auto width = static_cast<std::size_t>((named.m + 7) / 8);
    // In a normal basis the element 1 is the sum of all the basis elements, so all m bits are set.
    // For m = 163 the top byte keeps 163 % 8 = 3 bits, 0x07, and the other 20 bytes are 0xFF.
    Bytes one(width, 0xFF);
    if (named.m % 8 != 0) one[0] = static_cast<std::uint8_t>((1u << (named.m % 8)) - 1);
    const Bytes zero(width, 0);
    const auto sameInEitherBasis = [&](const Bytes& v) {
        const bool isZero = v == zero;
        Bytes unit = zero;
        unit.back() = 1;
        EXPECT_TRUE(isZero || v == unit) << nist << ": a coefficient other than 0 or 1";
        return isZero ? zero : one;
    };
    BinaryCurveParams params;
    params.m = named.m;
    params.a = sameInEitherBasis(named.a);
    params.b = sameInEitherBasis(named.b);
    params.n = named.n;
    params.gx = randomBytes(width, static_cast<std::uint64_t>(named.m));
    // Clears the bits above the degree. The zero y below is a placeholder until decompression.
    params.gx[0] &= one[0];
    params.gy = zero;
    setUp(params);
    // About half of all x values belong to a point, so 64 tries practically always suffice. Only
    // the no-point status moves on to the next x; another error ends the test.
    for (int tries = 0;; ++tries) {
        ASSERT_LT(tries, 64) << "no point found";
        const ZiStatus rc = zi_gf2m_point_decompress(&g_->x, 0, &a_, &b_, &field_, g_);
        if (rc == ZI_ST_OK) break;
        ASSERT_EQ(rc, ZI_EC2M_ST_NO_POINT);
        g_->x.words[0] += 1;
    }
    Z_MPA_INT h{};
    zi_mpa_init(mem_, &h);
    Z_GF2M_AFFINE_POINT* cleared = newPoint();
    ZiStatus rc = zi_mpa_from_bytes(named.cofactor.data(), static_cast<std::uint32_t>(named.cofactor.size()), &h);
    // The status is carried past the release of h, since an ASSERT would return at once and leave
    // its blocks unreleased.
    if (!rc) rc = zi_gf2m_scalar_mul(work_, g_, &h, cleared, nullptr, 0);
    zi_mpa_free(&h);
    ASSERT_EQ(rc, ZI_ST_OK);
    // A start point of order dividing the cofactor would end at infinity and could not serve as G.
    ASSERT_EQ(cleared->infinity, 0);
    // G is copied out first, as the check below overwrites cleared.
    ASSERT_EQ(zi_gf2m_affine_point_copy(cleared, g_), ZI_ST_OK);
    // n G = O: G has the order the ladder is told.
    ASSERT_EQ(zi_gf2m_scalar_mul(work_, g_, &n_, cleared, nullptr, 0), ZI_ST_OK);
    ASSERT_EQ(cleared->infinity, 1) << nist << ": n G is not the point at infinity";
}

// One prefix byte and two full-width coordinates: 1 + 2 x 21 = 43 bytes for m = 163.
Bytes Ec2mCurve::encodedG() {
    Bytes out(static_cast<std::size_t>(1 + 2 * ((m_ + 7) / 8)));
    std::uint32_t length = 0;
    EXPECT_EQ(zi_gf2m_affine_point_to_octets(g_, static_cast<std::uint32_t>(out.size()), &length, out.data()),
              ZI_ST_OK);
    return out;
}

// The point belongs to points_ and is freed by the destructor, so callers must not free it.
// Clearing the flag does not put it on the curve; the coordinates are still to be filled.
Z_GF2M_AFFINE_POINT* Ec2mCurve::newPoint() {
    Z_GF2M_AFFINE_POINT* p = nullptr;
    EXPECT_EQ(zi_gf2m_affine_point_new(mem_, &p), ZI_ST_OK);
    EXPECT_EQ(zi_gf2m_affine_point_alloc(m_, p), ZI_ST_OK);
    p->infinity = 0;
    points_.push_back(p);
    return p;
}

// Over a normal basis the digits are that basis's coefficients, so they do not match OpenSSL's
// text for the same element.
std::string Ec2mCurve::hex(Z_GF2M_ELEM* e) {
    Bytes bytes(static_cast<std::size_t>((m_ + 7) / 8));
    std::uint32_t length = 0;
    EXPECT_EQ(zi_gf2m_elem_to_bytes(e, static_cast<std::uint32_t>(bytes.size()), &length, bytes.data()), ZI_ST_OK);
    std::string h = toHex(bytes);
    const auto first = h.find_first_not_of('0');
    return first == std::string::npos ? std::string("0") : h.substr(first);
}

std::string Ec2mCurve::text(Z_GF2M_AFFINE_POINT* p) {
    if (p->infinity) return "infinity";
    return hex(&p->x) + " " + hex(&p->y);
}

}  // namespace zel::test
