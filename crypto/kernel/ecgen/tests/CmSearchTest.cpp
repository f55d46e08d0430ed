// The discriminant searches of complex multiplication against a second implementation in
// Python written from their description (cm_reference.py), sympy's number theory and the class
// numbers of pari-gp; every accepted order is also checked against the CM relation
// t^2 - 4q = -D v^2 and the primality of its large factor.

#include "MpaTestSupport.h"

#include "harness/Process.h"
#include "kernel/ecgen/cm_search.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {
namespace {

using N = Z_MPA_INT;

// Fixture that gives each test a fresh ledger allocator. The numbers a test declares as locals are
// destroyed when its body returns, which is before TearDown looks at the ledger. Values set up by
// hand with zi_mpa_signed_init have no destructor to rely on here, so a test has to free them
// itself.
class CmSearch : public ::testing::Test {
protected:
    void TearDown() override { expectAllWiped(ledger); }
    // The ledger must stay declared above mem: members are initialised in declaration order, and
    // mem's initialiser calls ledger.get().
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
};

// Runs Python with the reference loaded; the script's output, trimmed.
std::string reference(const std::string& script) {
    // Position 0 puts the test directory ahead of the rest of Python's search path, so its
    // cm_reference is the one imported.
    std::string out = runPython(std::string("import sys\nsys.path.insert(0, '") + ZEL_ECGEN_TEST_DIR +
                                "')\nfrom cm_reference import *\n" + script);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Hexadecimal text with a leading minus, the form the Python side prints. Sign and magnitude are
// stored apart, so a zero whose sign is set must still print as "0": Python integers have no
// negative zero.
std::string signedText(Z_MPA_SIGNED* s) {
    const std::string magnitude = hexOfNumber(&s->magnitude);
    return (s->sign != 0 && magnitude != "0" ? "-" : "") + magnitude;
}

// Cancel callback that asks for a stop at its first call by returning nonzero. The opaque pointer
// leads to the test's int counter, so a test can also tell how often it was asked.
std::int32_t stopNow(void* calls) {
    ++*static_cast<int*>(calls);
    return 1;
}

// The fixed values sit on both sides of steps in the table (127 and 128, 280 and 281) and beyond
// its end, where 516 bits give 516 * 516 / 8 = 33282. The sweep then compares 64 to 600 bits
// inclusive; Python's range needs 601 for that.
TEST_F(CmSearch, MovBoundFollowsTheTableAndGrowsQuadraticallyAbove512Bits) {
    EXPECT_EQ(zi_cm_mov_bound(127), 5u);
    EXPECT_EQ(zi_cm_mov_bound(128), 6u);
    EXPECT_EQ(zi_cm_mov_bound(280), 13u);
    EXPECT_EQ(zi_cm_mov_bound(281), 14u);
    EXPECT_EQ(zi_cm_mov_bound(512), 29u);
    EXPECT_EQ(zi_cm_mov_bound(516), 33282u);
    std::string ours;
    for (int bits = 64; bits <= 600; ++bits) ours += std::to_string(zi_cm_mov_bound(bits)) + " ";
    EXPECT_EQ(ours + "\n", reference("print(' '.join(str(mov_bound(b)) for b in range(64, 601)) + ' ')") + "\n");
}

TEST_F(CmSearch, DiscriminantSequencesPerCofactorClassAndPrimeResidue) {
    // Only p mod 8 matters: one small prime per residue.
    const std::uint64_t primes[] = {17, 11, 13, 7};
    std::string ours;
    for (int k = 1; k <= 4; ++k) {
        for (const std::uint64_t prime : primes) {
            Num<N> p(mem);
            ASSERT_EQ(zi_mpa_set_word(prime, p), ZI_ST_OK);
            std::uint32_t D = 0;
            for (int i = 0; i < 14; ++i) {
                // D goes in as the previous discriminant and comes back as the next one, so the
                // loop walks the sequence; 0 starts it from the beginning.
                ASSERT_EQ(zi_cm_next_discriminant(k, D, p, &D), ZI_ST_OK);
                ours += std::to_string(D) + " ";
            }
            ours += "\n";
        }
    }
    const std::string expected = reference(
        "for k in range(1, 5):\n"
        "    for p in (17, 11, 13, 7):\n"
        "        D, row = 0, ''\n"
        "        for i in range(14):\n"
        "            rc, D = next_discriminant(k, D, p)\n"
        "            row += str(D) + ' '\n"
        "        print(row)\n");
    EXPECT_EQ(ours, expected + "\n");
    // The rows the description gives: p = 3 mod 8.
    Num<N> p(mem);
    ASSERT_EQ(zi_mpa_set_word(11, p), ZI_ST_OK);
    // With p = 11 the class k = 1 yields 3, 11, 19, all 3 modulo 8, while k = 4 also admits other
    // residues. These literals hold the sequence even if both implementations changed together.
    for (const auto& [k, sequence] : std::vector<std::pair<int, std::vector<std::uint32_t>>>{
             {4, {2, 3, 7, 10, 11, 15}}, {1, {3, 11, 19}}}) {
        std::uint32_t D = 0;
        for (const std::uint32_t want : sequence) {
            ASSERT_EQ(zi_cm_next_discriminant(k, D, p, &D), ZI_ST_OK);
            EXPECT_EQ(D, want) << "k " << k;
        }
    }
    // The ends: a D outside the classes, an even p, the bound.
    std::uint32_t D = 0;
    ASSERT_EQ(zi_mpa_set_word(17, p), ZI_ST_OK);
    EXPECT_EQ(zi_cm_next_discriminant(2, 7, p, &D), ZI_CM_ST_RULE);
    // 3001 as the previous D is already past the search bound, so the answer is that no
    // discriminant is left, not a rule error.
    EXPECT_EQ(zi_cm_next_discriminant(4, 3001, p, &D), ZI_CM_ST_NO_DISCRIMINANT);
    ASSERT_EQ(zi_mpa_set_word(16, p), ZI_ST_OK);
    EXPECT_EQ(zi_cm_next_discriminant(4, 0, p, &D), ZI_CM_ST_RULE);
}

TEST_F(CmSearch, SquareFreeAgreesWithSympyIncludingPrimeSquares) {
    // 4, 9, 25 and 2999^2 are squares of primes equal to D itself.
    std::vector<std::uint32_t> values = {1, 2, 3, 4, 8, 9, 12, 18, 20, 25, 49, 50, 121, 2809, 8994001, 8994002};
    for (std::uint32_t d = 3000; d < 3300; ++d) values.push_back(d);
    // The constant seed makes the 200 random values the same on each run, so a failure can be
    // reproduced.
    std::mt19937_64 rng(66);
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<std::uint32_t>(rng() % 9000000));
    std::string ours, list;
    for (const std::uint32_t d : values) {
        // The result is compared as text with Python's int(bool), so the function has to return
        // exactly 0 or 1, not just any nonzero value for true.
        ours += std::to_string(zi_cm_is_squarefree(d)) + " ";
        list += std::to_string(d) + ",";
    }
    // A trial division that stops short of the square root would miss these, because the only
    // prime whose square divides D is the root itself. Checked alone, they name the failing value,
    // which the long string comparison does not.
    EXPECT_EQ(zi_cm_is_squarefree(4), 0);
    EXPECT_EQ(zi_cm_is_squarefree(9), 0);
    EXPECT_EQ(zi_cm_is_squarefree(25), 0);
    EXPECT_EQ(ours, runPython("from sympy import factorint\n"
                              "print(' '.join(str(int(all(e == 1 for e in factorint(d).values()))) for d in [" +
                              list + "]) + ' ', end='')"));
}

TEST_F(CmSearch, PrimeFactorResiduesAgreeWithSympy) {
    const std::string p256 = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
    Num<N> p(mem, p256);
    std::string ours, list;
    // A step of 7 is coprime to 8, so the values run through all residues modulo 8, and they
    // include numbers with square factors such as 8.
    for (std::uint32_t d = 1; d <= 3100; d += 7) {
        const ZiStatus rc = zi_cm_check_prime_factors(d, p);
        // Only these two answers count as a verdict. Any other status ends the test here, where
        // the next line would otherwise record it as a plain "0".
        ASSERT_TRUE(rc == ZI_ST_OK || rc == ZI_MPA_ST_NOT_A_SQUARE);
        ours += rc == ZI_ST_OK ? "1" : "0";
        list += std::to_string(d) + ",";
    }
    // Python skips the factor 2 and asks that p be a square modulo each odd prime factor. For d =
    // 15, p is 1 modulo both 3 and 5, giving 1; for d = 78, p is 8 modulo 13, which is not a
    // square there, giving 0.
    EXPECT_EQ(ours, runPython("from sympy import primefactors, legendre_symbol\np = 0x" + p256 +
                              "\nprint(''.join(str(int(d < 4 or all(legendre_symbol(p % s, s) == 1 "
                              "for s in primefactors(d) if s > 2))) for d in [" + list + "]), end='')"));
}

// The class number for D is that of discriminant -4D, hence the factor in the gp script. Both
// sides write one number per line, in the order of the values.
TEST_F(CmSearch, ClassNumbersAgreeWithPari) {
    EXPECT_EQ(zi_cm_class_number(7), 1u);
    std::vector<std::uint32_t> values = {1, 2, 3, 5, 6, 7, 11, 15, 23, 47, 71, 163, 19927, 19935, 168991};
    for (std::uint32_t d = 1000; d < 1040; ++d) values.push_back(d);
    std::string ours, script;
    for (const std::uint32_t d : values) {
        ours += std::to_string(zi_cm_class_number(d)) + "\n";
        script += "print(qfbclassno(-4*" + std::to_string(d) + "));\n";
    }
    // The -q option drops gp's banner and -f skips the user's startup file, so the output holds
    // just the printed numbers.
    const ProcessResult gp = runProcess({"gp", "-q", "-f"}, script);
    ASSERT_EQ(gp.exitCode, 0) << gp.err;
    EXPECT_EQ(ours, gp.out);
}

// The binary search takes its class numbers a block at a time: blocks at the start of the
// degree-409 search and where it ends, and small D of every residue class.
TEST_F(CmSearch, ClassNumbersOfABlockAgreeWithPari) {
    // A block is count discriminants spaced 8 apart from first, so it stays within one residue
    // class modulo 8. Block{1, 40} covers 1, 9, 17 and so on up to 313.
    struct Block {
        std::uint32_t first, count;
    };
    std::string ours, script;
    for (const Block& block : {Block{1, 40}, Block{2, 40}, Block{4, 40}, Block{1000, 100}, Block{125463, 300},
                               Block{1617999, 200}, Block{8999001, 40}}) {
        std::vector<std::uint32_t> counts(block.count);
        // Entry k of the array belongs to D = first + 8k, and the array must have room for count
        // entries before the call.
        zi_cm_class_numbers_step8(block.first, block.count, counts.data());
        for (std::uint32_t k = 0; k < block.count; ++k) {
            ours += std::to_string(counts[k]) + "\n";
            script += "print(qfbclassno(-4*" + std::to_string(block.first + 8 * k) + "));\n";
        }
    }
    const ProcessResult gp = runProcess({"gp", "-q", "-f"}, script);
    ASSERT_EQ(gp.exitCode, 0) << gp.err;
    EXPECT_EQ(ours, gp.out);
}

TEST_F(CmSearch, BinarySearchStartsInTheBlockOfThreeQuartersMSquared) {
    // floor(3 * 163^2 / 4) = 19926 lies in the block of eight from 19920 to 19927, and the
    // expected start is that block's member that is 7 modulo 8. In the same way 40716 leads to
    // 40719, so the start can lie above the computed value.
    EXPECT_EQ(zi_cm_binary_first_discriminant(163), 19927u);
    EXPECT_EQ(zi_cm_binary_first_discriminant(233), 40719u);  // floor(3 * 233^2 / 4) = 40716
}

TEST_F(CmSearch, RepresentationMatchesTheReferenceAndTheNormOfTheTrace) {
    const std::uint64_t prime = 1000003;
    Num<N> p(mem);
    ASSERT_EQ(zi_mpa_set_word(prime, p), ZI_ST_OK);
    std::string ours;
    for (const std::uint32_t D : {1u, 2u, 3u, 5u, 7u, 11u, 19u, 43u, 67u, 1003u}) {
        Z_MPA_SIGNED U{}, V{}, B{};
        zi_mpa_signed_init(mem, &U);
        zi_mpa_signed_init(mem, &V);
        zi_mpa_signed_init(mem, &B);
        std::int32_t w = 0;
        const ZiStatus rc = zi_cm_represent(D, 0, p, &U, &V, &w, &B);
        // The status number opens each line, so a D without a representation is compared too: its
        // line is the number alone, as in the Python output.
        ours += std::to_string(static_cast<int>(rc.number()));
        if (rc == ZI_ST_OK) {
            // The order U, V, w, B must match rep[0] to rep[3] in the script. The three signed
            // values are hexadecimal, w is decimal.
            ours += " " + signedText(&U) + " " + signedText(&V) + " " + std::to_string(w) + " " + signedText(&B);
        }
        ours += "\n";
        zi_mpa_signed_free(&U);
        zi_mpa_signed_free(&V);
        zi_mpa_signed_free(&B);
    }
    const std::string expected = reference(
        "def h(v):\n    return ('-' if v < 0 else '') + format(abs(v), 'x')\n"
        "for D in (1, 2, 3, 5, 7, 11, 19, 43, 67, 1003):\n"
        "    rc, rep = represent(D, 0, 1000003)\n"
        "    print(str(rc) + ('' if rc else ' %s %s %d %s' % (h(rep[0]), h(rep[1]), rep[2], h(rep[3]))))\n");
    EXPECT_EQ(ours, expected + "\n");
}

// One input of the prime search. The large prime factor r must reach Y, so orderBits is the
// smallest bit length r may have; with X = 1 and orderBits equal to the size of p, the case asks
// for an order with no cofactor to speak of.
struct PrimeCase {
    std::string p;       // hexadecimal
    std::uint32_t X;     // cofactor bound
    int orderBits;       // Y = 2^(orderBits - 1)
};

TEST_F(CmSearch, PrimeSearchFindsTheReferenceDiscriminantAndAValidOrder) {
    const std::vector<PrimeCase> cases = {
        {"ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 255, 252},
        {"ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", 1, 256},
        {"7fffffffffffffffffffffffffffffff", 255, 120},
        {"ffffffffffffffc5", 255, 60},
        {"7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed", 255, 250},
        {"ffffffffffffffffffffffffffffff61", 1, 128},
    };
    for (const PrimeCase& c : cases) {
        SCOPED_TRACE(c.p);
        Num<N> p(mem, c.p), twoP(mem, c.p), Y(mem), h(mem), r(mem);
        // The shift works in place, so twoP starts as a second copy of p and becomes 2p, the upper
        // limit handed to the search.
        ASSERT_EQ(zi_mpa_lshift(1, twoP), ZI_ST_OK);
        ASSERT_EQ(zi_mpa_set_pow2(c.orderBits - 1, Y), ZI_ST_OK);
        std::uint32_t D = 0;
        std::int32_t w = 0;
        const std::uint32_t T = zi_cm_mov_bound(zi_mpa_num_bits(p));
        const ZiStatus rc = zi_cm_search_prime(p, c.X, twoP, Y, T, &D, &w, h, r, nullptr);
        const std::string pText = "0x" + c.p;
        // The reference prints D and w in decimal, then h and r in hexadecimal, and only the
        // status when it finds nothing. The text built below has to follow the same layout.
        const std::string expected = reference("rc, res = search_prime(" + pText + ", " + std::to_string(c.X) +
                                               ", 2**" + std::to_string(c.orderBits - 1) + ", " + std::to_string(T) +
                                               ")\nprint(rc, *(res[:2] if res else []), *(format(v, 'x') for v in (res[2:] if res else [])))");
        std::string ours = std::to_string(static_cast<int>(rc.number()));
        if (rc == ZI_ST_OK) ours += " " + std::to_string(D) + " " + std::to_string(w) + " " + h.hex() + " " + r.hex();
        EXPECT_EQ(ours, expected);
        // A failed search has no order to examine; its status has already been compared with the
        // reference.
        if (rc != ZI_ST_OK) continue;
        // The order h r belongs to a trace t with 4p - t^2 = D v^2, r is prime and at least Y.
        const std::string check = runPython(
            "from sympy import isprime\nfrom math import isqrt\np = " + pText + "\nh = 0x" + h.hex() + "\nr = 0x" +
            r.hex() + "\nD = " + std::to_string(D) + "\nt = p + 1 - h * r\nv2 = 4 * p - t * t\n" +
            "print(int(isprime(r) and r >= 2**" + std::to_string(c.orderBits - 1) +
            " and v2 % D == 0 and isqrt(v2 // D) ** 2 == v2 // D and h * r != p), end='')");
        EXPECT_EQ(check, "1");
    }
}

TEST_F(CmSearch, BinarySearchForDegree163FindsTheReferenceOrder) {
    const int m = 163;
    Num<N> q(mem), Y(mem), h(mem), r(mem);
    ASSERT_EQ(zi_mpa_set_pow2(m, q), ZI_ST_OK);
    // Y is 2^150 itself, matching 2**150 in the script, whereas the prime cases derive Y from a
    // bit count less one.
    ASSERT_EQ(zi_mpa_set_pow2(150, Y), ZI_ST_OK);
    std::uint32_t D = 0;
    ASSERT_EQ(zi_cm_search_binary(m, 255, q, Y, zi_cm_mov_bound(m), &D, h, r, nullptr), ZI_ST_OK);
    const std::string expected =
        reference("rc, res = search_binary(163, 255, 2**150, mov_bound(163))\nprint(res[0], format(res[1], 'x'), "
                  "format(res[2], 'x'))");
    EXPECT_EQ(std::to_string(D) + " " + h.hex() + " " + r.hex(), expected);
    // The same relation as for primes, with q = 2^163 in the place of p: t = q + 1 - h r, and 4q -
    // t^2 must be D times a square.
    const std::string check = runPython(
        "from sympy import isprime\nfrom math import isqrt\nq = 2**163\nn = 0x" + h.hex() + " * 0x" + r.hex() +
        "\nD = " + std::to_string(D) + "\nt = q + 1 - n\nv2 = 4 * q - t * t\n"
        "print(int(isprime(0x" + r.hex() + ") and v2 % D == 0 and isqrt(v2 // D) ** 2 == v2 // D), end='')");
    EXPECT_EQ(check, "1");
}

TEST_F(CmSearch, EachSearchStopsWhenTheCallbackAsks) {
    int calls = 0;
    const Z_CANCEL_CB stop{stopNow, &calls, nullptr};
    Num<N> p(mem, "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"), twoP(mem), Y(mem), h(mem),
        r(mem), q(mem);
    // p is copied before the shift because the search needs both p and 2p.
    ASSERT_EQ(zi_mpa_copy(p, twoP), ZI_ST_OK);
    ASSERT_EQ(zi_mpa_lshift(1, twoP), ZI_ST_OK);
    ASSERT_EQ(zi_mpa_set_pow2(200, Y), ZI_ST_OK);
    std::uint32_t D = 0;
    std::int32_t w = 0;
    EXPECT_EQ(zi_cm_search_prime(p, 255, twoP, Y, 12, &D, &w, h, r, &stop), ZI_MPA_ST_CANCELLED);
    ASSERT_EQ(zi_mpa_set_pow2(163, q), ZI_ST_OK);
    EXPECT_EQ(zi_cm_search_binary(163, 255, q, Y, 7, &D, h, r, &stop), ZI_MPA_ST_CANCELLED);
    // One call from each search: both have to consult the callback and return at its first nonzero
    // answer without asking again.
    EXPECT_EQ(calls, 2);
}

TEST_F(CmSearch, NearPrimeAndMovRefuseTheOrdersTheyMust) {
    Num<N> n(mem), upper(mem), Y(mem), h(mem), r(mem), q(mem);
    // 12 * 1000003 with X = 3: h = 12, r = 1000003.
    ASSERT_EQ(zi_mpa_set_word(12 * 1000003ull, n), ZI_ST_OK);
    ASSERT_EQ(zi_mpa_set_word(1ull << 40, upper), ZI_ST_OK);
    ASSERT_EQ(zi_mpa_set_word(1000, Y), ZI_ST_OK);
    // The result h = 12 is larger than X = 3, so X limits the primes that are divided out (2, 2
    // and 3), not the cofactor they multiply to.
    ASSERT_EQ(zi_cm_near_prime(n, 3, upper, Y, h, r), ZI_ST_OK);
    EXPECT_EQ(h.hex(), "c");
    EXPECT_EQ(r.hex(), "f4243");
    // X = 2 leaves 3 * 1000003, not prime; a Y above the quotient refuses the division.
    EXPECT_EQ(zi_cm_near_prime(n, 2, upper, Y, h, r), ZI_CM_ST_NOT_NEAR_PRIME);
    // n is 12000036, and halving it twice gives 3000009, already below this Y of 5000000. The
    // prime 1000003 is below it too, so no acceptable factor remains.
    ASSERT_EQ(zi_mpa_set_word(5000000, Y), ZI_ST_OK);
    EXPECT_EQ(zi_cm_near_prime(n, 3, upper, Y, h, r), ZI_CM_ST_NOT_NEAR_PRIME);
    // 2^m = 1 mod r for r = 2^7 - 1 with m = 7: refused by T = 1 already; q = 3 has order 6
    // modulo 7... use r = 127: 2 has order 7, so q = 2 passes T = 6 and fails T = 7.
    ASSERT_EQ(zi_mpa_set_word(127, r), ZI_ST_OK);
    ASSERT_EQ(zi_mpa_set_word(2, q), ZI_ST_OK);
    // T is inclusive. The powers 2^1 to 2^6 are 2, 4, 8, 16, 32 and 64, none of them 1 modulo 127,
    // so T = 6 accepts; 2^7 = 128 is 1 modulo 127, so T = 7 refuses.
    EXPECT_EQ(zi_cm_mov_check(6, q, r), ZI_ST_OK);
    EXPECT_EQ(zi_cm_mov_check(7, q, r), ZI_CM_ST_MOV);
}

}  // namespace
}  // namespace zel::test
