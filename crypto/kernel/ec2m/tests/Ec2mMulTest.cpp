// Binary-curve scalar multiplication on the NIST K- and B-curves: the CAVP key pairs and the
// public-key validation file, scalars at the edges of the order against python3-cryptography,
// every road (signed binary, fixed-base tables of every header, the constant-time ladder)
// giving the same point, and k = 0 giving the point at infinity.

#include "kernel/mpa/mpa.h"

#include "harness/Vectors.h"
#include "Ec2mTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace zel::test {
namespace {

const std::uint32_t kHeaders[] = {kZiEcPrecompHeaderW2, kZiEcPrecompHeaderW4, kZiEcPrecompHeaderW5,
                                  kZiEcPrecompHeaderW6};

constexpr int kLargestTabledField = 283;

std::string trimmed(const std::string& hex) {
    const auto first = hex.find_first_not_of('0');
    return first == std::string::npos ? "0" : hex.substr(first);
}

// Big-endian bytes of a hexadecimal scalar of any length.
Bytes scalarBytes(std::string hex) {
    if (hex.size() % 2) hex = "0" + hex;
    return fromHex(hex);
}

class Ec2mMul : public Ec2mFixture {
protected:


    // The table of G for a header.
    Bytes tableOfG(std::uint32_t header) {
        const Bytes g = curve->encodedG();
        std::size_t size = 0;
        EXPECT_EQ(zi_ec_precomp_size(header, static_cast<std::uint32_t>(zi_mpa_num_bits(curve->n())),
                                     static_cast<std::uint32_t>((curve->m() + 7) / 8), &size),
                  ZI_ST_OK);
        Bytes table(size);
        std::size_t length = 0;
        EXPECT_EQ(zi_gf2m_precomp_build(curve->work(), curve->n(), g.data(), g.size(), header, table.data(),
                                        table.size(), &length),
                  ZI_ST_OK);
        EXPECT_EQ(length, size);
        return table;
    }

    // k G by every road, which must agree; the signed binary method's answer. The ladder needs
    // the true order of G.
    std::string multiply(const Bytes& k, const std::vector<Bytes>& tables, bool ladder = true) {
        Num<Z_MPA_INT> kn(mem);
        EXPECT_EQ(zi_mpa_from_bytes(k.data(), static_cast<std::uint32_t>(k.size()), kn.get()), ZI_ST_OK);
        Z_GF2M_AFFINE_POINT* r = curve->newPoint();
        EXPECT_EQ(zi_gf2m_scalar_mul(curve->work(), curve->g(), kn.get(), r, nullptr, 0), ZI_ST_OK);
        const std::string plain = curve->text(r);
        if (ladder) {
            Z_GF2M_AFFINE_POINT* s = curve->newPoint();
            EXPECT_EQ(zi_gf2m_scalar_mul_secret(curve->work(), curve->g(), kn.get(), curve->n(), s), ZI_ST_OK);
            EXPECT_EQ(curve->text(s), plain) << "ladder";
        }
        for (const Bytes& table : tables) {
            Z_GF2M_AFFINE_POINT* t = curve->newPoint();
            EXPECT_EQ(zi_gf2m_scalar_mul(curve->work(), curve->g(), kn.get(), t, table.data(), table.size()), ZI_ST_OK);
            EXPECT_EQ(curve->text(t), plain) << "table header " << int{table[0]};
        }
        return plain;
    }

};

TEST_F(Ec2mMul, CavpKeyPairsOnEveryRoad) {
    std::ifstream file(vectorsRoot() / "asymmetric/ECDSA/FIPS_186-3/KeyPair.rsp");
    ASSERT_TRUE(file) << "KeyPair.rsp missing";
    std::string line, name, d, qx;
    std::vector<Bytes> tables;
    int checked = 0;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("[", 0) == 0 && line.find(']') != std::string::npos) {
            const std::string section = line.substr(1, line.find(']') - 1);
            if (section.size() == 5 && section[1] == '-') {
                name = section[0] == 'P' ? "" : section;
                if (!name.empty()) {
                    setCurve(name);
                    // The header the width rule gives this curve, and the public tables' 4 (up to
                    // 283 bits: the builder's affine steps make the larger tables slow to build).
                    const std::uint32_t width = zi_ec_precomp_width(static_cast<std::uint32_t>((curve->m() + 7) / 8));
                    tables.clear();
                    if (curve->m() <= kLargestTabledField) tables = {tableOfG(1u << width), tableOfG(kZiEcPrecompHeaderW2)};
                }
            }
            continue;
        }
        if (name.empty()) continue;
        if (line.rfind("d = ", 0) == 0) d = line.substr(4);
        else if (line.rfind("Qx = ", 0) == 0) qx = line.substr(5);
        else if (line.rfind("Qy = ", 0) == 0) {
            EXPECT_EQ(multiply(scalarBytes(d), tables), trimmed(qx) + " " + trimmed(line.substr(5)))
                << name << " d=" << d;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 100);
}

TEST_F(Ec2mMul, CavpPublicKeyValidation) {
    std::ifstream file(vectorsRoot() / "asymmetric/ECDSA/FIPS_186-3/PKV.rsp");
    ASSERT_TRUE(file) << "PKV.rsp missing";
    std::string line, name, qx, qy;
    int checked = 0, failures = 0;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("[", 0) == 0) {
            name = line.substr(1, line.find(']') - 1);
            if (name[0] == 'P') name.clear();
            else setCurve(name);
            continue;
        }
        if (name.empty()) continue;
        if (line.rfind("Qx = ", 0) == 0) qx = line.substr(5);
        else if (line.rfind("Qy = ", 0) == 0) qy = line.substr(5);
        else if (line.rfind("Result = ", 0) == 0) {
            const bool expected = line[9] == 'P';
            const std::size_t width = static_cast<std::size_t>((curve->m() + 7) / 8);
            // A coordinate longer than the field's bytes is out of range before anything is read.
            const Bytes x = scalarBytes(qx), y = scalarBytes(qy);
            bool valid = false;
            if (x.size() <= width && y.size() <= width) {
                Z_GF2M_AFFINE_POINT* q = curve->newPoint();
                Bytes px(width - x.size(), 0), py(width - y.size(), 0);
                px.insert(px.end(), x.begin(), x.end());
                py.insert(py.end(), y.begin(), y.end());
                ASSERT_EQ(zi_gf2m_elem_from_bytes(px.data(), static_cast<std::uint32_t>(width), &q->x), ZI_ST_OK);
                ASSERT_EQ(zi_gf2m_elem_from_bytes(py.data(), static_cast<std::uint32_t>(width), &q->y), ZI_ST_OK);
                const ZiStatus rc = zi_gf2m_point_validate(curve->work(), curve->n(), q);
                EXPECT_TRUE(rc == ZI_ST_OK || rc == ZI_EC2M_ST_BAD_POINT);
                valid = rc == ZI_ST_OK;
            }
            EXPECT_EQ(valid, expected) << name << " " << qx << " " << qy << " " << line;
            ++checked;
            failures += expected ? 0 : 1;
        }
    }
    EXPECT_EQ(checked, 120);
    EXPECT_GT(failures, 0);
}

TEST_F(Ec2mMul, EdgeAndRandomScalarsMatchPython) {
    for (const auto& names : binaryCurveNames()) {
        setCurve(names.nist);
        Num<Z_MPA_INT> n(mem);
        ASSERT_EQ(zi_mpa_copy(curve->n(), n.get()), ZI_ST_OK);
        const std::string nHex = n.hex();
        const auto ks = python("(1, 2, 3, a - 1, a - 2, a, a + 1, 2 * a - 1, (1 << b) - 1, 0x10001, "
                               "(a * 0x9e3779b97f4a7c15) % a, (a * 0x5851f42d4c957f2d) // 3 % a)",
                               {{nHex, [&] {
                                     char bits[8];
                                     std::snprintf(bits, sizeof bits, "%x", zi_mpa_num_bits(curve->n()));
                                     return std::string(bits);
                                 }()}});
        std::istringstream in(ks[0]);
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> ours;
        for (std::string k; in >> k;) {
            ours.push_back(multiply(scalarBytes(k), {}));
            rows.push_back({k, nHex});
        }
        const std::string ec = "__import__('cryptography.hazmat.primitives.asymmetric.ec', fromlist=['ec'])";
        const auto expected = python("(0, 0) if a % b == 0 else (lambda q: (q.x, q.y))(" + ec +
                                         ".derive_private_key(a % b, " + ec + "." + names.python +
                                         "()).public_key().public_numbers())",
                                     rows);
        ASSERT_EQ(expected.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string want = expected[i] == "0 0" ? "infinity" : expected[i];
            EXPECT_EQ(ours[i], want) << names.nist << " k=" << rows[i][0];
        }
    }
}

TEST_F(Ec2mMul, ZeroScalarGivesThePointAtInfinity) {
    setCurve("B-163");
    Num<Z_MPA_INT> zero(mem);
    ASSERT_EQ(zi_mpa_set_word(0, zero.get()), ZI_ST_OK);
    // R holds a finite point beforehand: the answer must overwrite it.
    Z_GF2M_AFFINE_POINT* r = curve->newPoint();
    ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), r), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_scalar_mul(curve->work(), curve->g(), zero.get(), r, nullptr, 0), ZI_ST_OK);
    EXPECT_EQ(r->infinity, 1);
    ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), r), ZI_ST_OK);
    const Bytes table = tableOfG(kZiEcPrecompHeaderW4);
    ASSERT_EQ(zi_gf2m_scalar_mul(curve->work(), curve->g(), zero.get(), r, table.data(), table.size()), ZI_ST_OK);
    EXPECT_EQ(r->infinity, 1);
    ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), r), ZI_ST_OK);
    ASSERT_EQ(zi_gf2m_scalar_mul_secret(curve->work(), curve->g(), zero.get(), curve->n(), r), ZI_ST_OK);
    EXPECT_EQ(r->infinity, 1);
}

// A curve over a field no named curve uses, the pentanomial z^163 + z^8 + z^2 + z + 1 or the
// normal basis of degree 163: a = 1, b from a fixed seed, and a point found by decompression.
// Its order is unknown, so a stand-in of the field's size serves only to size the tables.
class Ec2mOtherFieldCurve : public Ec2mMul, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        BinaryCurveParams params;
        params.m = 163;
        if (!GetParam()) params.polynomial = polyBytes(polyFromExponents({163, 8, 2, 1, 0}));
        params.a = Bytes(21, 0);
        params.a[20] = 1;
        params.b = randomBytes(21, 163);
        params.b[0] &= 0x07;
        // x from the same seed, moved on until a point exists; G = that point.
        params.gx = randomBytes(21, 8);
        params.gx[0] &= 0x07;
        params.gy = Bytes(21, 0);
        params.n = Bytes(21, 0xFF);
        params.n[0] = 0x07;
        curve = std::make_unique<Ec2mCurve>(mem);
        curve->setUp(params);
        for (int tries = 0; tries < 64; ++tries) {
            const ZiStatus rc = zi_gf2m_point_decompress(&curve->g()->x, 0, curve->a(), curve->b(), curve->field(),
                                                         curve->g());
            if (rc == ZI_ST_OK) return;
            ASSERT_EQ(rc, ZI_EC2M_ST_NO_POINT);
            curve->g()->x.words[0] += 1;
        }
        FAIL() << "no point found";
    }
};

TEST_P(Ec2mOtherFieldCurve, TablesOfEveryHeaderAgreeWithTheSignedBinaryMethod) {
    ASSERT_EQ(curve->work()->arith->kind, GetParam() ? ZI_GF2M_KIND_NORMAL : ZI_GF2M_KIND_PENTANOMIAL);
    std::vector<Bytes> tables;
    for (std::uint32_t header : kHeaders) tables.push_back(tableOfG(header));
    for (const char* k : {"01", "02", "0f", "ff", "8000000000000000000000000000000000000000", "0123456789abcdef0123456789abcdef0123456789",
                          "07ffffffffffffffffffffffffffffffffffffffff", "05a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5"}) {
        multiply(scalarBytes(k), tables, false);
    }
}

INSTANTIATE_TEST_SUITE_P(PentanomialAndNormalBasis, Ec2mOtherFieldCurve, ::testing::Bool());

TEST_F(Ec2mMul, TablesOfEveryHeaderAgreeOnEveryFieldKind) {
    // B-163: a general polynomial (z^163 + z^7 + z^6 + z^3 + 1); K-233: a trinomial.
    for (const char* name : {"B-163", "K-233"}) {
        setCurve(name);
        std::vector<Bytes> tables;
        for (std::uint32_t header : kHeaders) tables.push_back(tableOfG(header));
        const std::int32_t kind = curve->work()->arith->kind;
        EXPECT_EQ(kind, std::string(name) == "B-163" ? ZI_GF2M_KIND_GENERAL : ZI_GF2M_KIND_TRINOMIAL);
        Num<Z_MPA_INT> n(mem);
        ASSERT_EQ(zi_mpa_copy(curve->n(), n.get()), ZI_ST_OK);
        const auto ks = python("(1, 15, 16, 0xf0f, a - 1, a - 2, (a * 0x9e3779b97f4a7c15) % a)", {{n.hex()}});
        std::istringstream in(ks[0]);
        for (std::string k; in >> k;) multiply(scalarBytes(k), tables);
    }
}

// The secret-scalar ladder over a normal basis (the Gaussian bases of types 4, 2 and 6) gives
// the plain multiply's points, the edges of the order included: k = n - 1 is -G, k = n the
// point at infinity, and scalars at or above n are reduced.
TEST_F(Ec2mMul, LadderOnNormalBasisCurvesEqualsThePlainMultiply) {
    for (const char* name : {"K-163", "K-233", "K-283"}) {
        curve = std::make_unique<Ec2mCurve>(mem);
        curve->setUpNormalKoblitz(name);
        ASSERT_EQ(curve->work()->arith->kind, ZI_GF2M_KIND_NORMAL);
        Num<Z_MPA_INT> n(mem);
        ASSERT_EQ(zi_mpa_copy(curve->n(), n.get()), ZI_ST_OK);
        const auto ks = python("(1, 2, 3, 0xff, a - 1, a - 2, a, a + 1, 2 * a - 1, (a * 0x9e3779b97f4a7c15) % a, "
                               "pow(0x5851f42d4c957f2d, 7, a))",
                               {{n.hex()}});
        std::istringstream in(ks[0]);
        std::vector<std::string> points;
        for (std::string k; in >> k;) points.push_back(multiply(scalarBytes(k), {}));
        ASSERT_EQ(points.size(), 11u);
        // (n - 1) G = -G = (x, x + y); n G = O.
        Z_GF2M_AFFINE_POINT* minus = curve->newPoint();
        ASSERT_EQ(zi_gf2m_affine_point_copy(curve->g(), minus), ZI_ST_OK);
        ASSERT_EQ(zi_gf2m_elem_add(&minus->x, &minus->y, &minus->y), ZI_ST_OK);
        EXPECT_EQ(points[4], curve->text(minus)) << name;
        EXPECT_EQ(points[6], "infinity") << name;
        EXPECT_EQ(points[7], curve->text(curve->g())) << name;
    }
}

TEST_F(Ec2mMul, ShortAndDamagedTablesAreRefused) {
    setCurve("K-163");
    Bytes table = tableOfG(kZiEcPrecompHeaderW4);
    Num<Z_MPA_INT> k(mem);
    ASSERT_EQ(zi_mpa_copy(curve->n(), k.get()), ZI_ST_OK);
    ASSERT_EQ(zi_mpa_sub_word(1, k.get()), ZI_ST_OK);
    Z_GF2M_AFFINE_POINT* r = curve->newPoint();
    EXPECT_EQ(zi_gf2m_scalar_mul(curve->work(), curve->g(), k.get(), r, table.data(), table.size() / 2),
              ZI_EC_ST_BAD_TABLE);
    table[0] = 8;
    EXPECT_EQ(zi_gf2m_scalar_mul(curve->work(), curve->g(), k.get(), r, table.data(), table.size()),
              ZI_EC_ST_BAD_TABLE);
    // A stored point moved off the curve.
    table[0] = kZiEcPrecompHeaderW4;
    table[5] ^= 1;
    EXPECT_EQ(zi_gf2m_scalar_mul(curve->work(), curve->g(), k.get(), r, table.data(), table.size()),
              ZI_EC2M_ST_BAD_POINT);
}

TEST_F(Ec2mMul, LocatorFindsBothTables) {
    setCurve("B-233");
    const std::uint32_t width = zi_ec_precomp_width(30);
    const Bytes base = tableOfG(1u << width), pub = tableOfG(kZiEcPrecompHeaderW2);
    Bytes two = {2};
    two.insert(two.end(), base.begin(), base.end());
    two.insert(two.end(), pub.begin(), pub.end());
    Bytes one = {1};
    one.insert(one.end(), base.begin(), base.end());
    Z_EC_PRECOMP_CURVE record{233, static_cast<std::uint32_t>(zi_mpa_num_bits(curve->n())), nullptr, 0};
    std::size_t length = 0;
    EXPECT_EQ(zi_ec_precomp_locate(&record, two.data(), two.size(), ZI_EC_PRECOMP_BASE, &length), two.data() + 1);
    EXPECT_EQ(zi_ec_precomp_locate(&record, two.data(), two.size(), ZI_EC_PRECOMP_PUBLIC, &length),
              two.data() + 1 + base.size());
    EXPECT_EQ(length, pub.size());
    EXPECT_EQ(zi_ec_precomp_locate(&record, one.data(), one.size(), ZI_EC_PRECOMP_PUBLIC, &length), nullptr);
    // The stored table comes first for the base table, the caller's buffer first for the public one.
    record.stored = one.data();
    record.storedLength = one.size();
    EXPECT_EQ(zi_ec_precomp_locate(&record, two.data(), two.size(), ZI_EC_PRECOMP_BASE, &length), one.data() + 1);
    EXPECT_EQ(zi_ec_precomp_locate(&record, two.data(), two.size(), ZI_EC_PRECOMP_PUBLIC, &length),
              two.data() + 1 + base.size());
    // A public table cut short is not found.
    EXPECT_EQ(zi_ec_precomp_locate(&record, two.data(), 1 + base.size(), ZI_EC_PRECOMP_PUBLIC, &length), nullptr);
}

}  // namespace
}  // namespace zel::test
