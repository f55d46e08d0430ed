// The stored binary curves: every record's layout, every order n prime by openssl, every curve
// of every record with a point of order n and its order h n checked by pari-gp (the reduction
// polynomial is the first irreducible trinomial or pentanomial; the record's curves lie in
// different Frobenius orbits; ellcard for a sample of degrees), the rows the design fixes
// (polynomial, number of curves, cofactor and size of n for seven degrees), and the curves
// drawn from the table: which curve and which conjugate the draws pick, and their base points
// checked by pari-gp (on the curve, n G = O).

#include "MpaTestSupport.h"

#include "harness/Process.h"
#include "kernel/ec2m/ec2m.h"
#include "kernel/ecgen/binary_table_curve.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace zel::test {
namespace {

constexpr int kMaxCurves = 16;

// Every byte as two digits, leading zeros kept.
std::string rawHex(const std::uint8_t* data, std::size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

std::string hexOfBytes(const std::uint8_t* data, std::size_t length) {
    const std::string out = rawHex(data, length);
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
    std::size_t L;
    const std::uint8_t* bytes;  // the record's data bytes
    std::vector<std::string> b;
    std::string n;
};

Record readRecord(int m) {
    const std::uint8_t* r = zi_binary_curve_table().data() + (m - ZI_BINARY_TABLE_FIRST_DEGREE) * ZI_BINARY_TABLE_RECORD;
    const std::size_t L = static_cast<std::size_t>((m + 7) / 8);
    Record rec{m, r[256], r[257], static_cast<std::uint32_t>(r[258] | r[259] << 8), L, r, {}, {}};
    // A count the data bytes cannot hold is read as far as they go; the layout test refuses it.
    for (std::uint32_t u = 0; u < rec.count && (u + 2) * L <= ZI_BINARY_TABLE_DATA; ++u) {
        rec.b.push_back(hexOfBytes(r + u * L, L));
    }
    rec.n = hexOfBytes(r + std::min<std::size_t>(rec.count, ZI_BINARY_TABLE_DATA / L - 2) * L, L);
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
    "elt(g, v) = subst(Pol(binary(v)), 'x, g);\n"
    "bitsof(e) = subst(lift(e.pol), 'z, 2);\n";

TEST(BinaryCurveTable, EveryRecordHoldsItsCurvesOrderAndImageInItsBytes) {
    ASSERT_EQ(zi_binary_curve_table().size(),
              static_cast<std::size_t>(ZI_BINARY_TABLE_LAST_DEGREE - ZI_BINARY_TABLE_FIRST_DEGREE + 1) *
                  ZI_BINARY_TABLE_RECORD);
    for (int m = ZI_BINARY_TABLE_FIRST_DEGREE; m <= ZI_BINARY_TABLE_LAST_DEGREE; ++m) {
        const Record rec = readRecord(m);
        ASSERT_GE(rec.count, 1u) << m;
        ASSERT_LE(rec.count, static_cast<std::uint32_t>(kMaxCurves)) << m;
        ASSERT_LE((rec.count + 2) * rec.L, ZI_BINARY_TABLE_DATA) << m;
        EXPECT_GE(rec.c, 1u) << m;
        EXPECT_EQ(std::set<std::string>(rec.b.begin(), rec.b.end()).size(), rec.count) << m;
        for (const std::string& b : rec.b) EXPECT_NE(b, "0") << m;
        // Nothing but zeros after the image of z.
        for (std::size_t i = (rec.count + 2) * rec.L; i < ZI_BINARY_TABLE_DATA; ++i) {
            EXPECT_EQ(rec.bytes[i], 0) << m << " byte " << i;
        }
    }
}

TEST(BinaryCurveTable, EveryOrderIsPrimeForOpenssl) {
    std::vector<std::string> args = {"prime", "-hex"};
    for (int m = ZI_BINARY_TABLE_FIRST_DEGREE; m <= ZI_BINARY_TABLE_LAST_DEGREE; ++m) args.push_back(readRecord(m).n);
    std::istringstream lines(runOpenssl(args));
    std::string line;
    int m = ZI_BINARY_TABLE_FIRST_DEGREE;
    for (; std::getline(lines, line); ++m) {
        EXPECT_NE(line.find(") is prime"), std::string::npos) << m << ": " << line;
    }
    EXPECT_EQ(m, ZI_BINARY_TABLE_LAST_DEGREE + 1);
}

TEST(BinaryCurveTable, TheFixedRowsHaveTheirPolynomialCurvesCofactorAndOrderSize) {
    struct Row {
        int m;
        std::uint32_t packed, count, h;
        int nBits;
    };
    // x^64 + x^11 + x^2 + x + 1, x^113 + x^9 + 1, x^163 + x^8 + x^2 + x + 1, x^193 + x^15 + 1,
    // x^233 + x^74 + 1, x^283 + x^200 + x^2 + x + 1, x^384 + x^299 + x^2 + x + 1
    for (const Row& row : {Row{64, 11 * 16 + 2, 1, 76, 58}, Row{113, 9 * 16, 3, 4, 112}, Row{163, 130, 4, 12, 160},
                           Row{193, 15 * 16, 1, 8, 191}, Row{233, 1184, 2, 4, 232}, Row{283, 200 * 16 + 2, 4, 132, 276},
                           Row{384, 299 * 16 + 2, 1, 44, 379}}) {
        const Record rec = readRecord(row.m);
        EXPECT_EQ(rec.packed, row.packed) << row.m;
        EXPECT_EQ(rec.count, row.count) << row.m;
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
    // A fresh point: the order check gives it the coordinates of the curve's degree.
    void renewPoint() {
        zi_gf2m_affine_point_free(G);
        G = nullptr;
        ASSERT_EQ(zi_gf2m_affine_point_new(mem, &G), ZI_ST_OK);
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
        renewPoint();
    }
    EXPECT_EQ(runGp(script), expected);
}

TEST_F(TableCurve, EveryCurveOfEveryRecordHasAPointOfOrderNAndTheOrderHN) {
    // ellcard counts the orders outright for the fixed rows and every 40th degree; elsewhere a
    // point of order n on the curve, h n in the Hasse interval and n above 4 sqrt(2^m) leave
    // h n as the only possible order.
    const std::set<int> counted = {64, 104, 113, 144, 163, 184, 193, 224, 233, 264, 283, 304, 344, 384};
    std::string script = kGpPrelude;
    std::string expected;
    for (int m = ZI_BINARY_TABLE_FIRST_DEGREE; m <= ZI_BINARY_TABLE_LAST_DEGREE; ++m) {
        const Record rec = readRecord(m);
        ASSERT_EQ(rec.b.size(), rec.count) << m;
        ASSERT_EQ(zi_ec_field_desc_set_packed(&field, m, rec.packed), ZI_ST_OK) << m;
        ASSERT_EQ(zi_mpa_from_bytes(rec.bytes + rec.count * rec.L, static_cast<std::uint32_t>(rec.L), &n), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_set_word(4 * rec.c, &h), ZI_ST_OK);
        zi_gf2m_elem_free(&a);
        ASSERT_EQ(zi_gf2m_elem_alloc(m, &a), ZI_ST_OK);
        for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(m); ++i) a.words[i] = 0;
        std::string curves, points;
        for (std::uint32_t u = 0; u < rec.count; ++u) {
            zi_gf2m_elem_free(&b);
            ASSERT_EQ(zi_gf2m_elem_alloc(m, &b), ZI_ST_OK);
            ASSERT_EQ(zi_gf2m_elem_from_bytes(rec.bytes + u * rec.L, static_cast<std::uint32_t>(rec.L), &b), ZI_ST_OK);
            renewPoint();
            ASSERT_EQ(zi_cm_binary_check_order(random, &field, &h, &n, &a, &b, G), ZI_ST_OK) << m << " curve " << u;
            ASSERT_FALSE(G->infinity) << m << " curve " << u;
            curves += std::string(u ? ", " : "") + "0x" + rec.b[u];
            points += std::string(u ? ", " : "") + "[elt(g, 0x" + hexOfElement(&G->x) + "), elt(g, 0x" +
                      hexOfElement(&G->y) + ")]";
        }
        script += "{ my(m = " + std::to_string(m) + ", f = " + polynomialText(m, rec.packed) +
                  ", h = " + std::to_string(4 * rec.c) + ", n = 0x" + rec.n + ", B = [" + curves + "]);\n"
                  "  my(g = ffgen(Mod(1, 2) * f, 'z));\n"
                  "  my(E = vector(#B, u, ellinit([1, 0, 0, 0, elt(g, B[u])])), P = [" + points + "]);\n"
                  "  my(ok = f == firstpoly(m) && n^2 > 16 * 2^m && (h * n - 2^m - 1)^2 <= 4 * 2^m);\n"
                  // distinct minimal polynomials: no curve is a conjugate of another
                  "  ok = ok && #Set(vector(#B, u, minpoly(elt(g, B[u])))) == #B;\n"
                  "  for (u = 1, #B, ok = ok && P[u] != [0] && ellisoncurve(E[u], P[u]) && ellmul(E[u], P[u], n) == [0]);\n";
        if (counted.count(m) != 0) script += "  for (u = 1, #B, ok = ok && ellcard(E[u]) == h * n);\n";
        script += "  print(m, \" \", ok); }\n";
        expected += std::to_string(m) + " 1\n";
    }
    EXPECT_EQ(runGp(script), expected);
}

TEST_F(TableCurve, TheDrawsPickTheRecordsCurveAndItsConjugate) {
    // A twin generator gives the draws' bytes; Python applies the choice rule for u in 0 .. N - 1,
    // then for t in 0 .. m - 1 from the bytes after; gp says whether the drawn b is the u-th
    // curve squared t times.
    constexpr std::size_t kTwinBytes = 64;
    std::string rows, script = kGpPrelude, expected;
    std::vector<std::string> drawn;
    std::vector<int> degrees;
    for (const int m : {113, 163, 233, 283}) {
        for (int i = 0; i < 6; ++i) {
            const std::string seed = "draw " + std::to_string(m) + " " + std::to_string(i);
            Z_SEEDGEN* ours = nullptr;
            Z_SEEDGEN* twin = nullptr;
            ASSERT_EQ(zi_md5_seedgen_init(&ours, mem), ZI_ST_OK);
            ASSERT_EQ(zi_md5_seedgen_init(&twin, mem), ZI_ST_OK);
            for (Z_SEEDGEN* s : {ours, twin}) {
                ASSERT_EQ(zi_seedgen_seed(s, reinterpret_cast<const std::uint8_t*>(seed.data()),
                                          static_cast<std::uint32_t>(seed.size())),
                          ZI_ST_OK);
            }
            std::uint8_t bytes[kTwinBytes];
            ASSERT_EQ(zi_seedgen_output(twin, bytes, sizeof(bytes)), ZI_ST_OK);
            renewPoint();
            const ZiStatus rc = zi_binary_table_curve(ours, m, ZI_EC_FIELD_TYPE_POLY, &field, &a, &b, G, &h, &n, nullptr);
            zi_md5_seedgen_free(ours);
            zi_md5_seedgen_free(twin);
            ASSERT_EQ(rc, ZI_ST_OK) << seed;
            rows += "('" + rawHex(bytes, sizeof(bytes)) + "', " + std::to_string(readRecord(m).count) + ", " + std::to_string(m) + "),\n";
            drawn.push_back(hexOfElement(&b));
            degrees.push_back(m);
        }
    }
    const std::string choices = runPython(
        "rows = [\n" + rows + "]\n"
        "def choose(data, pos, bound):\n"
        "    s = 0\n"
        "    while True:\n"
        "        s = (s + int.from_bytes(data[pos:pos + 4], 'little')) % 2**32\n"
        "        pos += 4\n"
        "        u = s % bound\n"
        "        nxt = (s - u + bound) % 2**32\n"
        "        if nxt == 0 or nxt >= bound:\n"
        "            return u, pos\n"
        "for data, count, m in rows:\n"
        "    u, pos = choose(bytes.fromhex(data), 0, count)\n"
        "    t, _ = choose(bytes.fromhex(data), pos, m)\n"
        "    print(u, t)\n");
    std::istringstream lines(choices);
    std::set<std::uint32_t> picked163;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        std::uint32_t u = 0, t = 0;
        ASSERT_TRUE(lines >> u >> t) << choices;
        const Record rec = readRecord(degrees[i]);
        ASSERT_LT(u, rec.count);
        if (degrees[i] == 163) picked163.insert(u);
        script += "{ my(g = ffgen(Mod(1, 2) * (" + polynomialText(rec.m, rec.packed) + "), 'z));\n"
                  "  print(elt(g, 0x" + rec.b[u] + ")^(2^" + std::to_string(t) + ") == elt(g, 0x" + drawn[i] + ")); }\n";
        expected += "1\n";
    }
    // The seeds reach more than one of the four curves of degree 163.
    EXPECT_GT(picked163.size(), 1u);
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
        renewPoint();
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
        "data = bytes.fromhex('" + rawHex(bytes, sizeof(bytes)) + "')\n"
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
