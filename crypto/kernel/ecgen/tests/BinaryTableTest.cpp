// The stored binary curves: every record checked by pari-gp (the reduction polynomial is the
// first irreducible trinomial or pentanomial, each curve's order is 4 c n with n prime), the
// rows the design fixes (polynomial, cofactor and size of n for seven degrees), and the curves
// drawn from the table: their base points checked by pari-gp (on the curve, n G = O).

#include "MpaTestSupport.h"

#include "harness/Process.h"
#include "kernel/ec2m/ec2m.h"
#include "kernel/ecgen/binary_table_curve.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {
namespace {

std::string hexOfBytes(const std::uint8_t* data, std::size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

std::string hexOfElement(Z_GF2M_ELEM* e) {
    const auto L = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(e->bits));
    std::vector<std::uint8_t> bytes(L);
    std::uint32_t written = 0;
    EXPECT_EQ(zi_gf2m_elem_to_bytes(e, L, &written, bytes.data()), ZI_ST_OK);
    return hexOfBytes(bytes.data(), written);
}

// The reduction polynomial of a packed value as a gp expression in x.
std::string polynomialText(int m, std::uint32_t packed) {
    const std::uint32_t k1 = packed >> 4, k2 = packed & 0xF;
    std::string text = "x^" + std::to_string(m) + "+x^" + std::to_string(k1);
    if (k2 != 0) text += "+x^" + std::to_string(k2) + "+x";
    return text + "+1";
}

struct Record {
    int m;
    std::uint32_t count, c, packed;
    std::vector<std::string> b;
    std::string n;
};

Record readRecord(int m) {
    const std::uint8_t* r = zi_binary_curve_table().data() + (m - ZI_BINARY_TABLE_FIRST_DEGREE) * ZI_BINARY_TABLE_RECORD;
    const std::size_t L = static_cast<std::size_t>((m + 7) / 8);
    Record rec{m, r[256], r[257], static_cast<std::uint32_t>(r[258] | r[259] << 8), {}, {}};
    for (std::uint32_t u = 0; u < rec.count; ++u) rec.b.push_back(hexOfBytes(r + u * L, L));
    rec.n = hexOfBytes(r + rec.count * L, L);
    return rec;
}

std::string runGp(const std::string& script) {
    const ProcessResult gp = runProcess({"gp", "-q", "-f", "--default", "parisizemax=1000000000"}, script);
    EXPECT_EQ(gp.exitCode, 0) << gp.err;
    return gp.out;
}

// The gp definitions the checks share.
const char* kGpPrelude =
    "firstpoly(m) = {\n"
    "  for (k = 1, m - 1, if (polisirreducible(Mod(1, 2) * (x^m + x^k + 1)), return(x^m + x^k + 1)));\n"
    "  for (j = 2, m - 2, for (k = j + 1, m - 1,\n"
    "    if (polisirreducible(Mod(1, 2) * (x^m + x^k + x^j + x + 1)), return(x^m + x^k + x^j + x + 1))));\n"
    "}\n"
    "elt(g, v) = subst(Pol(binary(v)), 'x, g);\n";

TEST(BinaryCurveTable, EveryRecordHasItsOrderAndTheFirstIrreduciblePolynomial) {
    ASSERT_EQ(zi_binary_curve_table().size(),
              static_cast<std::size_t>(ZI_BINARY_TABLE_LAST_DEGREE - ZI_BINARY_TABLE_FIRST_DEGREE + 1) *
                  ZI_BINARY_TABLE_RECORD);
    std::string script = kGpPrelude;
    std::string expected;
    for (int m = ZI_BINARY_TABLE_FIRST_DEGREE; m <= ZI_BINARY_TABLE_LAST_DEGREE; ++m) {
        const Record rec = readRecord(m);
        ASSERT_GE(rec.count, 1u) << m;
        ASSERT_LE(rec.count, 16u) << m;
        ASSERT_GE(rec.c, 1u) << m;
        const std::string f = polynomialText(m, rec.packed);
        script += "{ my(f = " + f + ", g = ffgen(Mod(1, 2) * f, 'z), n = 0x" + rec.n + ", ok = (f == firstpoly(" +
                  std::to_string(m) + ")) && isprime(n));\n";
        for (const std::string& b : rec.b) {
            script += "  ok = ok && ellcard(ellinit([1, 0, 0, 0, elt(g, 0x" + b + ")])) == " +
                      std::to_string(4 * rec.c) + " * n;\n";
        }
        script += "  print(" + std::to_string(m) + ", \" \", ok); }\n";
        expected += std::to_string(m) + " 1\n";
    }
    EXPECT_EQ(runGp(script), expected);
}

TEST(BinaryCurveTable, TheFixedRowsHaveTheirPolynomialCofactorAndOrderSize) {
    struct Row {
        int m;
        std::uint32_t packed, h;
        int nBits;
    };
    // x^64 + x^11 + x^2 + x + 1, x^113 + x^9 + 1, x^163 + x^8 + x^2 + x + 1, x^193 + x^15 + 1,
    // x^233 + x^74 + 1, x^283 + x^200 + x^2 + x + 1, x^384 + x^299 + x^2 + x + 1
    for (const Row& row : {Row{64, 11 * 16 + 2, 76, 58}, Row{113, 9 * 16, 4, 112}, Row{163, 130, 12, 160},
                           Row{193, 15 * 16, 8, 191}, Row{233, 1184, 4, 232}, Row{283, 200 * 16 + 2, 132, 276},
                           Row{384, 299 * 16 + 2, 44, 379}}) {
        const Record rec = readRecord(row.m);
        EXPECT_EQ(rec.packed, row.packed) << row.m;
        EXPECT_EQ(4 * rec.c, row.h) << row.m;
        const std::string& n = rec.n;
        const int leading = n[0] >= '8' ? 4 : n[0] >= '4' ? 3 : n[0] >= '2' ? 2 : 1;
        EXPECT_EQ(static_cast<int>(n.size() - 1) * 4 + leading, row.nBits) << row.m;
    }
}

class TableCurve : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_md5_seedgen_init(&random, mem), ZI_ST_OK);
        const std::string seed = "stored curves";
        ASSERT_EQ(zi_seedgen_seed(random, reinterpret_cast<const std::uint8_t*>(seed.data()),
                                  static_cast<std::uint32_t>(seed.size())),
                  ZI_ST_OK);
        zi_ec_field_desc_init(mem, &field);
        zi_gf2m_elem_init(mem, &a);
        zi_gf2m_elem_init(mem, &b);
        zi_mpa_init(mem, &h);
        zi_mpa_init(mem, &n);
        ASSERT_EQ(zi_gf2m_affine_point_new(mem, &G), ZI_ST_OK);
    }
    void TearDown() override {
        zi_gf2m_affine_point_free(G);
        zi_mpa_free(&n);
        zi_mpa_free(&h);
        zi_gf2m_elem_free(&b);
        zi_gf2m_elem_free(&a);
        zi_ec_field_desc_clear(&field);
        zi_md5_seedgen_free(random);
        expectAllWiped(ledger);
    }
    ZiStatus draw(int m, std::int32_t fieldType, const Z_CANCEL_CB* cancel = nullptr) {
        return zi_binary_table_curve(random, m, fieldType, &field, &a, &b, G, &h, &n, cancel);
    }

    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Z_SEEDGEN* random = nullptr;
    Z_EC_FIELD_DESC field{};
    Z_GF2M_ELEM a{}, b{};
    Z_GF2M_AFFINE_POINT* G = nullptr;
    Z_MPA_INT h{}, n{};
};

TEST_F(TableCurve, DrawnCurvesHaveABasePointOfOrderNOnTheCurve) {
    std::string script = kGpPrelude;
    std::string expected;
    for (const int m : {64, 113, 163, 193, 233, 283, 384}) {
        ASSERT_EQ(draw(m, ZI_EC_FIELD_TYPE_POLY), ZI_ST_OK) << m;
        ASSERT_FALSE(G->infinity);
        EXPECT_EQ(hexOfElement(&a), "0");
        const Record rec = readRecord(m);
        EXPECT_EQ(hexOfNumber(&n), rec.n);
        std::ostringstream cofactor;
        cofactor << std::hex << 4 * rec.c;
        EXPECT_EQ(hexOfNumber(&h), cofactor.str());
        script += "{ my(g = ffgen(Mod(1, 2) * (" + polynomialText(m, rec.packed) +
                  "), 'z), E = ellinit([1, 0, 0, 0, elt(g, 0x" + hexOfElement(&b) + ")]), P = [elt(g, 0x" +
                  hexOfElement(&G->x) + "), elt(g, 0x" + hexOfElement(&G->y) + ")]);\n" +
                  "  print(ellisoncurve(E, P) && ellmul(E, P, 0x" + hexOfNumber(&n) +
                  ") == [0] && ellcard(E) == 0x" + hexOfNumber(&h) + " * 0x" + hexOfNumber(&n) + "); }\n";
        expected += "1\n";
        zi_gf2m_affine_point_free(G);
        G = nullptr;
        ASSERT_EQ(zi_gf2m_affine_point_new(mem, &G), ZI_ST_OK);
    }
    EXPECT_EQ(runGp(script), expected);
}

TEST_F(TableCurve, NormalBasisCurvesKeepTheOrder) {
    for (const int m : {163, 233, 283}) {
        ASSERT_EQ(draw(m, ZI_EC_FIELD_TYPE_NORMAL), ZI_ST_OK) << m;
        ASSERT_FALSE(G->infinity);
        Z_GF2M_WORK* work = nullptr;
        zi_gf2m_work_new(mem, &work);
        ASSERT_NE(work, nullptr);
        ASSERT_EQ(zi_gf2m_work_setup(&a, &b, &field, work), ZI_ST_OK);
        EXPECT_EQ(zi_gf2m_point_validate(work, &n, G), ZI_ST_OK) << m;
        zi_gf2m_work_free(&work);
        zi_gf2m_affine_point_free(G);
        G = nullptr;
        ASSERT_EQ(zi_gf2m_affine_point_new(mem, &G), ZI_ST_OK);
    }
}

TEST_F(TableCurve, DegreesOutsideTheTableAndAStopRequestEndTheDraw) {
    EXPECT_EQ(draw(63, ZI_EC_FIELD_TYPE_POLY), ZI_GF2M_ST_SIZE_MISMATCH);
    EXPECT_EQ(draw(385, ZI_EC_FIELD_TYPE_POLY), ZI_GF2M_ST_SIZE_MISMATCH);
    int calls = 0;
    const Z_CANCEL_CB stop{[](void* c) -> std::int32_t { return ++*static_cast<int*>(c); }, &calls, nullptr};
    EXPECT_EQ(draw(163, ZI_EC_FIELD_TYPE_POLY, &stop), ZI_MPA_ST_CANCELLED);
    EXPECT_EQ(calls, 1);
}

TEST_F(TableCurve, AWrongOrderIsRefusedAfterTheBoundedDraws) {
    ASSERT_EQ(draw(163, ZI_EC_FIELD_TYPE_POLY), ZI_ST_OK);
    // n + 2 is not the order of any point's multiple h P.
    ASSERT_EQ(zi_mpa_add_word(2, &n), ZI_ST_OK);
    EXPECT_EQ(zi_cm_binary_check_order(random, &field, &h, &n, &a, &b, G), ZI_CM_ST_WRONG_ORDER);
}

TEST(SeedgenChoose, SumsLittleEndianDrawsAndRedrawsInTheLastIncompleteBlock) {
    LedgerMem ledger;
    // Python draws the same bytes from a twin generator and applies the rule.
    Z_SEEDGEN* ours = nullptr;
    ASSERT_EQ(zi_md5_seedgen_init(&ours, ledger.get()), ZI_ST_OK);
    Z_SEEDGEN* twin = nullptr;
    ASSERT_EQ(zi_md5_seedgen_init(&twin, ledger.get()), ZI_ST_OK);
    const std::string seed = "choose";
    for (Z_SEEDGEN* g : {ours, twin}) {
        ASSERT_EQ(zi_seedgen_seed(g, reinterpret_cast<const std::uint8_t*>(seed.data()),
                                  static_cast<std::uint32_t>(seed.size())),
                  ZI_ST_OK);
    }
    // Bounds whose last block is large enough to be hit: 3 x 2^30 leaves 2^30 values over.
    std::string got, draws;
    for (const std::uint32_t bound : {1u, 4u, 163u, 3u << 30, 3u << 30, 3u << 30, 3u << 30, 3u << 30}) {
        std::uint32_t u = 0;
        ASSERT_EQ(zi_seedgen_choose(ours, bound, &u), ZI_ST_OK);
        got += std::to_string(u) + " ";
    }
    std::uint8_t bytes[4 * 64];
    ASSERT_EQ(zi_seedgen_output(twin, bytes, sizeof(bytes)), ZI_ST_OK);
    const std::string expected = runPython(
        "data = bytes.fromhex('" + hexOfBytes(bytes, sizeof(bytes)) + "'.rjust(" + std::to_string(2 * sizeof(bytes)) +
        ", '0'))\n"
        "pos = 0\n"
        "def draw():\n"
        "    global pos\n"
        "    v = int.from_bytes(data[pos:pos + 4], 'little'); pos += 4; return v\n"
        "out = ''\n"
        "for bound in (1, 4, 163, 3 << 30, 3 << 30, 3 << 30, 3 << 30, 3 << 30):\n"
        "    s = 0\n"
        "    while True:\n"
        "        s = (s + draw()) % 2**32\n"
        "        u = s % bound\n"
        "        nxt = (s - u + bound) % 2**32\n"
        "        if nxt == 0 or nxt >= bound:\n"
        "            break\n"
        "    out += str(u) + ' '\n"
        "print(out, end='')\n");
    EXPECT_EQ(got, expected);
    zi_md5_seedgen_free(ours);
    zi_md5_seedgen_free(twin);
}

}  // namespace
}  // namespace zel::test
