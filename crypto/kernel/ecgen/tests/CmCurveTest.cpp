// Class polynomials and prime-field curves by complex multiplication against pari-gp: the
// class numbers (qfbclassno), the Weber class polynomials computed by gp from their
// definition with its own complex arithmetic and Weber functions (cm_weber_reference.gp),
// and every generated curve checked by gp: order h n (ellcard), n prime, n G = O, G on the
// curve, a = -3 unless a = 0.

#include "MpaTestSupport.h"

#include "harness/Process.h"
#include "kernel/ecgen/cm_curve.h"
#include "kernel/ecgen/cm_weber.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {
namespace {

using N = Num<Z_MPA_INT>;

class CmCurve : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_md5_seedgen_init(&random, mem), ZI_ST_OK);
        seed("class polynomials");
        zi_cm_forms_init(mem, &forms);
    }
    void TearDown() override {
        zi_cm_forms_free(&forms);
        zi_md5_seedgen_free(random);
        expectAllWiped(ledger);
    }
    void seed(const std::string& text) {
        ASSERT_EQ(zi_seedgen_seed(random, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::uint32_t>(text.size())),
                  ZI_ST_OK);
    }
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Z_SEEDGEN* random = nullptr;
    Z_CM_FORMS forms{};
};

std::string gp(const std::string& script) {
    const ProcessResult run = runProcess(
        {"gp", "-q", "-f"}, "default(debugmem, 0); default(parisizemax, 2^30);\ndefault(realprecision, 300);\nread(\"" +
                                std::string(ZEL_ECGEN_TEST_DIR) + "/cm_weber_reference.gp\");\n" + script);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    return run.out;
}

std::string signedHex(const Z_MPA_SIGNED* s) {
    const std::string magnitude = hexOfNumber(&s->magnitude);
    return (s->sign != 0 && magnitude != "0" ? "-" : "") + magnitude;
}

std::int32_t stopNow(void* calls) {
    ++*static_cast<int*>(calls);
    return 1;
}

TEST_F(CmCurve, ReducedFormsCountTheClassNumber) {
    std::vector<std::uint32_t> values = {1, 2, 3, 5, 6, 7, 11, 14, 15, 17, 21, 23, 39, 47, 51, 71, 105, 163, 210, 2999};
    std::string ours, script;
    for (const std::uint32_t d : values) {
        Z_CM_FORMS list{};
        zi_cm_forms_init(mem, &list);
        ASSERT_EQ(zi_cm_reduced_forms(d, &list), ZI_ST_OK);
        ours += std::to_string(list.count) + "\n";
        zi_cm_forms_free(&list);
        EXPECT_EQ(list.head, nullptr);
        script += "print(qfbclassno(-4*" + std::to_string(d) + "));\n";
    }
    EXPECT_EQ(ours, gp(script));
}

// Every allocation that fails ends the work with 256 and leaves nothing behind: the forms
// list keeps what it had made for the free, and the class polynomial releases (wiped) all
// it held, at whichever allocation the memory runs out.
TEST_F(CmCurve, AllocationFailuresAnswer256AndReleaseEverything) {
    FailingMem failing(ledger);
    Z_CM_FORMS list{};
    zi_cm_forms_init(failing.get(), &list);
    failing.budget(2);
    EXPECT_EQ(zi_cm_reduced_forms(71, &list), ZI_MPA_ST_NO_MEMORY);
    EXPECT_EQ(list.count, 3u);  // (1, 0, 71) and the paired (3, 2, 24)
    zi_cm_forms_free(&list);
    failing.budget(-1);
    ASSERT_EQ(zi_cm_reduced_forms(15, &list), ZI_ST_OK);
    N p(failing.get(), "fffffffffffffffffffffffffffffffeffffffffffffffff");
    ZiStatus st = ZI_MPA_ST_NO_MEMORY;
    int budget = 0;
    for (; st == ZI_MPA_ST_NO_MEMORY && budget < 100000; ++budget) {
        Z_FPOLY poly{};
        zi_fpoly_init(failing.get(), &poly);
        failing.budget(budget);
        st = zi_cm_class_poly_mod_p(15, &list, p, &poly, nullptr);
        failing.budget(-1);
        zi_fpoly_free(&poly);
    }
    EXPECT_EQ(st, ZI_ST_OK) << budget;
    EXPECT_GT(budget, 1);
    zi_cm_forms_free(&list);
}

TEST_F(CmCurve, WeberParametersFollowDModThreeAndEight) {
    struct Row {
        std::uint32_t D;
        std::int32_t I, K, e;
    };
    const Row rows[] = {{5, 1, 6, 4},  {21, 3, 6, 4}, {11, 1, 0, 1}, {51, 3, 2, 1}, {7, 1, 3, 1},
                        {39, 3, 3, 1}, {17, 1, 3, 2}, {2, 1, 3, 2},  {6, 3, 3, 2},  {14, 1, 3, 2}};
    for (const Row& row : rows) {
        std::int32_t I = 0, K = 0, e = 0;
        zi_cm_weber_params(row.D, &I, &K, &e);
        EXPECT_EQ(I, row.I) << row.D;
        EXPECT_EQ(K, row.K) << row.D;
        EXPECT_EQ(e, row.e) << row.D;
    }
}

// The class polynomials, coefficient by coefficient, against gp's: D = 7 of degree 1, paired
// forms, each D mod 8 and the rows with 3 | D.
TEST_F(CmCurve, ClassPolynomialsEqualPariWeberProducts) {
    const std::uint32_t values[] = {7, 11, 5, 6, 10, 14, 15, 17, 21, 39, 51, 71, 105, 299, 2999};
    std::string ours, script;
    for (const std::uint32_t d : values) {
        Z_CM_FORMS list{};
        zi_cm_forms_init(mem, &list);
        ASSERT_EQ(zi_cm_reduced_forms(d, &list), ZI_ST_OK);
        Z_MPA_COMPLEX_ARRAY poly{};
        zi_mpc_array_init(mem, &poly);
        std::int32_t words = 0;
        ASSERT_EQ(zi_cm_class_poly(d, &list, &poly, ZI_CM_MODE_PRIME, nullptr, &words), ZI_ST_OK) << d;
        EXPECT_EQ(poly.degree, static_cast<std::int32_t>(list.count)) << d;
        ours += std::to_string(words) + ": ";
        Z_MPA_SIGNED c{};
        zi_mpa_signed_init(mem, &c);
        for (std::int32_t k = poly.degree; k >= 0; --k) {
            ASSERT_EQ(zi_mpf_to_int(&poly.items[k].re, &c), ZI_ST_OK);
            ours += signedHex(&c) + " ";
            ASSERT_EQ(zi_mpf_to_int(&poly.items[k].im, &c), ZI_ST_OK);
            EXPECT_EQ(signedHex(&c), "0") << d << " x^" << k;
        }
        ours += "\n";
        zi_mpa_signed_free(&c);
        zi_mpc_array_free(&poly);
        zi_cm_forms_free(&list);
        script += "{my(P = cmweber(" + std::to_string(d) + ")); print1(cmprecision(" + std::to_string(d) +
                  ", 0), \": \"); forstep(k = poldegree(P), 0, -1, my(c = polcoef(P, k)); "
                  "print1(if(c < 0, \"-\", \"\"), Strprintf(\"%x \", abs(c)))); print(\"\");}\n";
    }
    EXPECT_EQ(ours, gp(script));
}

TEST_F(CmCurve, ClassPolynomialReducesModuloPAndModuloTwo) {
    const std::uint32_t d = 71;  // x^7 - 2x^6 - x^5 + ...: negative coefficients
    ASSERT_EQ(zi_cm_reduced_forms(d, &forms), ZI_ST_OK);
    N p(mem, "fffffffffffffffffffffffffffffffeffffffffffffffff");
    Z_FPOLY poly{};
    zi_fpoly_init(mem, &poly);
    ASSERT_EQ(zi_cm_class_poly_mod_p(d, &forms, p, &poly, nullptr), ZI_ST_OK);
    std::string ours;
    for (std::int32_t k = poly.degree; k >= 0; --k) ours += hexOfNumber(&poly.coeffs[k]) + " ";
    zi_fpoly_free(&poly);
    Z_GF2_POLY bits{};
    zi_gf2poly_init(mem, &bits);
    ASSERT_EQ(zi_cm_class_poly_mod_2(mem, d, &forms, &bits, nullptr), ZI_ST_OK);
    std::string parity;
    for (std::int32_t k = bits.degree; k >= 0; --k) parity += std::to_string((bits.value.words[0] >> k) & 1);
    zi_gf2poly_free(&bits);
    const std::string expected =
        gp("{my(P = cmweber(71) * Mod(1, 0xfffffffffffffffffffffffffffffffeffffffffffffffff)); "
           "forstep(k = 7, 0, -1, print1(Strprintf(\"%x \", lift(polcoef(P, k))))); print(\"\");"
           "my(Q = cmweber(71) * Mod(1, 2)); forstep(k = poldegree(Q), 0, -1, print1(lift(polcoef(Q, k)))); "
           "print(\"\");}\n");
    EXPECT_EQ(ours + "\n" + parity + "\n", expected);
}

// A negative coefficient that p divides reduces to 0, not to p: -168 x^3 of D = 21 modulo 7.
TEST_F(CmCurve, NegativeCoefficientDivisibleByPReducesToZero) {
    ASSERT_EQ(zi_cm_reduced_forms(21, &forms), ZI_ST_OK);
    N p(mem, "7");
    Z_FPOLY poly{};
    zi_fpoly_init(mem, &poly);
    ASSERT_EQ(zi_cm_class_poly_mod_p(21, &forms, p, &poly, nullptr), ZI_ST_OK);
    std::string ours;
    for (std::int32_t k = 4; k >= 0; --k) ours += hexOfNumber(&poly.coeffs[k]) + " ";
    zi_fpoly_free(&poly);
    EXPECT_EQ(ours + "\n", gp("{my(P = cmweber(21) * Mod(1, 7)); forstep(k = 4, 0, -1, "
                              "print1(lift(polcoef(P, k)), \" \")); print(\"\");}\n"));
}

// The binary mode's smaller precision still gives every parity, for a D where the binary
// search of GF(2^163) starts (class number 75).
TEST_F(CmCurve, BinaryModeParitiesAtTheStartOfTheDegree163Search) {
    const std::uint32_t d = 19927;
    ASSERT_EQ(zi_cm_reduced_forms(d, &forms), ZI_ST_OK);
    Z_GF2_POLY bits{};
    zi_gf2poly_init(mem, &bits);
    ASSERT_EQ(zi_cm_class_poly_mod_2(mem, d, &forms, &bits, nullptr), ZI_ST_OK);
    std::string parity;
    for (std::int32_t k = bits.degree; k >= 0; --k)
        parity += std::to_string((bits.value.words[k / 64] >> (k % 64)) & 1);
    zi_gf2poly_free(&bits);
    const std::string expected =
        gp("default(realprecision, 1500); {my(Q = cmweber(19927) * Mod(1, 2)); "
           "forstep(k = poldegree(Q), 0, -1, print1(lift(polcoef(Q, k)))); print(\"\");}\n");
    EXPECT_EQ(parity + "\n", expected);
    EXPECT_EQ(parity.size(), 76u);
    Z_MPA_COMPLEX_ARRAY poly{};
    zi_mpc_array_init(mem, &poly);
    std::int32_t words = 0;
    ASSERT_EQ(zi_cm_class_poly(d, &forms, &poly, ZI_CM_MODE_BINARY, nullptr, &words), ZI_ST_OK);
    zi_mpc_array_free(&poly);
    EXPECT_EQ(std::to_string(words) + "\n", gp("print(cmprecision(19927, 1));\n"));
}

TEST_F(CmCurve, PrecisionAbove519WordsIsRefused) {
    const std::uint32_t d = 4000037;
    EXPECT_EQ(gp("print(cmprecision(4000037, 0) > 519);\n"), "1\n");
    ASSERT_EQ(zi_cm_reduced_forms(d, &forms), ZI_ST_OK);
    Z_MPA_COMPLEX_ARRAY poly{};
    zi_mpc_array_init(mem, &poly);
    EXPECT_EQ(zi_cm_class_poly(d, &forms, &poly, ZI_CM_MODE_PRIME, nullptr), ZI_CM_ST_PRECISION);
    zi_mpc_array_free(&poly);
}

TEST_F(CmCurve, CallbackStopsTheClassPolynomial) {
    ASSERT_EQ(zi_cm_reduced_forms(71, &forms), ZI_ST_OK);
    int calls = 0;
    const Z_CANCEL_CB stop{stopNow, &calls, nullptr};
    Z_MPA_COMPLEX_ARRAY poly{};
    zi_mpc_array_init(mem, &poly);
    EXPECT_EQ(zi_cm_class_poly(71, &forms, &poly, ZI_CM_MODE_PRIME, &stop), ZI_MPA_ST_CANCELLED);
    EXPECT_EQ(calls, 1);
    zi_mpc_array_free(&poly);
}

struct Generated {
    std::string p, a, b, gx, gy, h, n;
};

// gp's verdict on one curve: order, primality, n G, G on the curve and the a = -3 rule.
std::string verdict(const std::vector<Generated>& curves) {
    std::string script = "default(debugmem, 0); default(parisizemax, 2^30);\n";
    for (const Generated& c : curves) {
        script += "{my(p = 0x" + c.p + ", E = ellinit([0x" + c.a + ", 0x" + c.b + "], p), G = [0x" + c.gx + ", 0x" +
                  c.gy + "], h = 0x" + c.h + ", n = 0x" + c.n +
                  "); print(ellcard(E) == h * n, \" \", isprime(n), \" \", ellisoncurve(E, G), \" \", "
                  "ellmul(E, G, n) == [0], \" \", (0x" +
                  c.a + " == p - 3) || (0x" + c.a + " == 0));}\n";
    }
    const ProcessResult run = runProcess({"gp", "-q", "-f"}, script);
    EXPECT_TRUE(run.err.empty()) << run.err << script;
    return run.out;
}

// Prime sizes of the search test: the instrumented build runs two of them, the others take
// minutes there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kPrimeSizes[] = {64, 128};
#else
constexpr int kPrimeSizes[] = {64, 96, 128, 160, 192, 224, 256};
#endif

class CmPrimeCurve : public CmCurve {
protected:
    Generated search(const std::string& pHex, std::uint32_t X, int orderBits, ZiStatus* status,
                     const Z_CANCEL_CB* callback = nullptr) {
        N p(mem, pHex), Y(mem), a(mem), b(mem), h(mem), n(mem);
        EXPECT_EQ(zi_mpa_set_pow2(orderBits - 1, Y), ZI_ST_OK);
        Z_ECP_POINT* G = nullptr;
        EXPECT_EQ(zi::ecp::pointNew(mem, &G), ZI_ST_OK);
        *status = zi_cm_prime_curve_search(random, p, X, Y, a, b, G, h, n, callback);
        Generated out{hexOfNumber(p.get()),
                      a.hex(),
                      b.hex(),
                      G->infinity ? "0" : hexOfNumber(&G->x),
                      G->infinity ? "0" : hexOfNumber(&G->y),
                      h.hex(),
                      n.hex()};
        if (*status == ZI_ST_OK) {
            EXPECT_EQ(G->infinity, 0u);
        }
        zi::ecp::pointFree(G);
        return out;
    }
};

// Like the prime driver: primes of each size (from gp) are tried in turn until one has a
// curve; the curves found are checked by gp. 200 only moves on to the next prime.
TEST_F(CmPrimeCurve, CurvesHaveOrderHTimesPrimeNAndAMinusThree) {
    std::vector<Generated> curves;
    for (const int b : kPrimeSizes) {
        const std::string primes =
            runProcess({"gp", "-q", "-f"}, "for(k = 1, 40, print(Strprintf(\"%x\", nextprime(2^" +
                                               std::to_string(b - 1) + " + 2^" + std::to_string(b - 3) +
                                               " * 3 + k * 2^40))));\n")
                .out;
        std::istringstream lines(primes);
        std::string pHex;
        ZiStatus st = ZI_CM_ST_NO_DISCRIMINANT;
        while (st == ZI_CM_ST_NO_DISCRIMINANT && std::getline(lines, pHex)) {
            seed("prime search " + pHex);
            const Generated c = search(pHex, 16, b - 8, &st);
            if (st == ZI_ST_OK) curves.push_back(c);
        }
        ASSERT_EQ(st, ZI_ST_OK) << b;
    }
    std::string expected;
    for (std::size_t i = 0; i < curves.size(); ++i) expected += "1 1 1 1 1\n";
    EXPECT_EQ(verdict(curves), expected);
}

// D = 1 and D = 3 with an order gp counted on y^2 = x^3 + x and y^2 = x^3 + 1: the curve is
// y^2 = x^3 + k x or y^2 = x^3 + k for the twist of that order. The same curve refuses an
// order that is not its own.
TEST_F(CmPrimeCurve, DiscriminantsOneAndThreeGiveTheirTwists) {
    struct Row {
        std::uint32_t D;
        const char* curve;
        const char* residue;  // p mod the twist group's order
    };
    const Row rows[] = {{1, "[1, 0]", "p % 4 == 1"}, {3, "[0, 1]", "p % 3 == 1"}};
    std::vector<Generated> curves;
    for (const Row& row : rows) {
        const std::string found =
            runProcess({"gp", "-q", "-f"}, std::string("{my(p = 2^159); while(1, p = nextprime(p + 1); if(!(") +
                                               row.residue + "), next); my(c = ellcard(ellinit(" + row.curve +
                                               ", p))); for(h = 1, 12, if(c % h == 0 && isprime(c / h), "
                                               "print(Strprintf(\"%x %x %x\", p, h, c / h)); return())));}\n")
                .out;
        std::istringstream fields(found);
        std::string pHex, hHex, nHex;
        fields >> pHex >> hHex >> nHex;
        ASSERT_FALSE(nHex.empty()) << found;
        N p(mem, pHex), h(mem, hHex), n(mem, nHex), a(mem), b(mem);
        Z_ECP_POINT* G = nullptr;
        ASSERT_EQ(zi::ecp::pointNew(mem, &G), ZI_ST_OK);
        seed("twist " + std::to_string(row.D));
        ASSERT_EQ(zi_cm_curve_for_d(mem, random, p, row.D, 1, h, n, a, b, G, nullptr), ZI_ST_OK);
        ASSERT_EQ(G->infinity, 0u);
        EXPECT_EQ(row.D == 1 ? b.hex() : a.hex(), "0");
        curves.push_back({pHex, a.hex(), b.hex(), hexOfNumber(&G->x), hexOfNumber(&G->y), hHex, nHex});
        // Another order: n + 2 is not the curve's, so (n + 2) h P is not infinity.
        N wrong(mem, nHex);
        ASSERT_EQ(zi_mpa_add_word(2, wrong), ZI_ST_OK);
        EXPECT_EQ(zi_cm_check_order(random, h, wrong, a, b, p, G), ZI_CM_ST_WRONG_ORDER);
        zi::ecp::pointFree(G);
    }
    // a = -3 does not apply to these curves (a = k or 0), so the last column is not asked.
    std::string verdicts = verdict(curves), expected;
    for (std::size_t i = 0; i < curves.size(); ++i) expected += "1 1 1 1 ";
    std::string firstFour;
    std::istringstream lines(verdicts);
    for (std::string line; std::getline(lines, line);) firstFour += line.substr(0, line.size() - 1);
    EXPECT_EQ(firstFour, expected);
}

// The cubic-factor road (w = 4): the discriminant search picks D, w and the order; primes are
// tried until it answers w = 4, and gp checks the curve built for it.
TEST_F(CmPrimeCurve, CubicFactorRoadGivesTheOrderOfTheSearch) {
    const std::string primes =
        runProcess({"gp", "-q", "-f"}, "for(k = 1, 200, print(Strprintf(\"%x\", nextprime(2^159 + k * 2^80))));\n").out;
    std::istringstream lines(primes);
    std::string pHex;
    std::vector<Generated> curves;
    while (curves.empty() && std::getline(lines, pHex)) {
        N p(mem, pHex), twoP(mem), Y(mem), h(mem), n(mem), a(mem), b(mem);
        ASSERT_EQ(zi_mpa_add(p, p, twoP), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_set_pow2(150, Y), ZI_ST_OK);
        std::uint32_t D = 0;
        std::int32_t w = 0;
        while (zi_cm_search_prime(p, 16, twoP, Y, zi_cm_mov_bound(160), &D, &w, h, n, nullptr) == ZI_ST_OK) {
            if (w != 4) continue;
            Z_ECP_POINT* G = nullptr;
            ASSERT_EQ(zi::ecp::pointNew(mem, &G), ZI_ST_OK);
            seed("cubic " + pHex);
            const ZiStatus st = zi_cm_curve_for_d(mem, random, p, D, w, h, n, a, b, G, nullptr);
            EXPECT_EQ(st, ZI_ST_OK) << D;
            if (st == ZI_ST_OK && G->infinity == 0)
                curves.push_back({pHex, a.hex(), b.hex(), hexOfNumber(&G->x), hexOfNumber(&G->y), h.hex(), n.hex()});
            zi::ecp::pointFree(G);
            break;
        }
    }
    ASSERT_EQ(curves.size(), 1u);
    const std::string answer = verdict(curves);
    EXPECT_EQ(answer.substr(0, 8), "1 1 1 1 ") << answer;
}

TEST_F(CmPrimeCurve, CallbackStopsTheSearch) {
    int calls = 0;
    const Z_CANCEL_CB stop{stopNow, &calls, nullptr};
    ZiStatus st = ZI_ST_OK;
    N p(mem, "fffffffffffffffffffffffffffffffeffffffffffffffff"), Y(mem), a(mem), b(mem), h(mem), n(mem);
    ASSERT_EQ(zi_mpa_set_pow2(180, Y), ZI_ST_OK);
    Z_ECP_POINT* G = nullptr;
    ASSERT_EQ(zi::ecp::pointNew(mem, &G), ZI_ST_OK);
    st = zi_cm_prime_curve_search(random, p, 8, Y, a, b, G, h, n, &stop);
    EXPECT_EQ(st, ZI_MPA_ST_CANCELLED);
    EXPECT_GE(calls, 1);
    zi::ecp::pointFree(G);
}

}  // namespace
}  // namespace zel::test
