// The word kernels against Python's integers: every kernel on every size it serves, with
// random, all-ones, single-bit, small and zero operands.

#include "MpbTestSupport.h"
#include "kernel/word/word_mulx.h"

#include <gtest/gtest.h>

#include <functional>

namespace zel::test {
namespace {

// Runs the kernels on generated operands, turns operands and answers into hex strings, and lets
// Python work out the same formulas on integers of unlimited size. Batch carries this: a test
// fills it case by case and calls check once its loops are done, so a wrong word appears as a
// failed text comparison and not at the kernel call. The position of a value in a row decides
// whether the expression sees it as a, b, c or d, so rows and expressions must change together.
// The all-ones squares and the negated inverse have closed forms and are compared without Python.
// Each test seeds its own generator with a constant, so its operands do not depend on which other
// tests ran.
constexpr Shape kShapes[] = {Shape::Random, Shape::AllOnes, Shape::SingleBit, Shape::Small, Shape::Zero};

// Cases collected with the kernel's answer, checked against the oracle in one run.
struct Batch {
    // One row per case, with operands in hex; the first column is a in the expression, the second
    // b, and so on.
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    // Both lists grow together here, because check uses one index for the row, the kernel's answer
    // and the oracle's.
    void add(std::vector<std::string> row, std::string answer) {
        rows.push_back(std::move(row));
        ours.push_back(std::move(answer));
    }
    // Answers are compared as text. Where the expression is a tuple, the kernel's answer must hold
    // the same parts in the same order, joined by one space.
    void check(const std::string& expression) {
        const std::vector<std::string> expected = python(expression, rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            std::string inputs;
            for (const std::string& v : rows[i]) inputs += v + " ";
            EXPECT_EQ(ours[i], expected[i]) << expression << " with " << inputs;
        }
    }
};

// The word count travels as hex like the other operands, so 16 words are sent as "10".
std::string n16(int n) { return hexOf(Words{static_cast<ZiWord>(n)}); }
// Serves for any single word, multipliers and divisors as well as carries.
std::string carryOf(ZiWord c) { return hexOf(Words{c}); }

// Pairs of operands of n words in every combination of shapes, plus seeded random ones.
void forOperandPairs(int n, std::mt19937_64& rng, const std::function<void(const Words&, const Words&)>& each) {
    // Five shapes on each side give 25 pairs, and the four random pairs after them make 29 calls
    // per size.
    for (Shape x : kShapes) {
        for (Shape y : kShapes) each(makeWords(rng, n, x), makeWords(rng, n, y));
    }
    for (int i = 0; i < 4; ++i) each(makeWords(rng, n, Shape::Random), makeWords(rng, n, Shape::Random));
}

TEST(WordKernels, AdditionSubtractionAndNegation) {
    std::mt19937_64 rng(1);
    Batch add, sub, neg;
    for (int n = 1; n <= 17; ++n) {
        forOperandPairs(n, rng, [&](const Words& a, const Words& b) {
            Words r(a.size());
            // The carry out is kept apart from the n result words. With n = 1, all ones plus 1
            // leaves the word 0 and a carry of 1.
            ZiWord c = zi_word_add(r.data(), a.data(), b.data(), n);
            add.add({hexOf(a), hexOf(b), n16(n)}, hexOf(r) + " " + carryOf(c));
            c = zi_word_sub(r.data(), a.data(), b.data(), n);
            sub.add({hexOf(a), hexOf(b), n16(n)}, hexOf(r) + " " + carryOf(c));
            Words inPlace = a;  // the output may be an input
            zi_word_neg(inPlace.data(), inPlace.data(), n);
            neg.add({hexOf(a), n16(n)}, hexOf(inPlace));
        });
    }
    add.check("((a + b) % 2**(64*c), (a + b) >> (64*c))");
    // Python's remainder is never negative for a positive modulus, so it matches the wrapped
    // words: with one word, 0 - 1 gives 2^64 - 1 and a borrow of 1.
    sub.check("((a - b) % 2**(64*c), 1 if a < b else 0)");
    // These rows have only two columns, so the word count is b here and not c as in the two lines
    // above.
    neg.check("(-a) % 2**(64*b)");
}

TEST(WordKernels, SingleWordProducts) {
    std::mt19937_64 rng(2);
    Batch mulAdd, mulWord, each, wide, div;
    for (int n = 1; n <= 17; ++n) {
        forOperandPairs(n, rng, [&](const Words& a, const Words& r0) {
            // One random multiplier and three edge values; the all-ones word drives the largest
            // carries.
            for (ZiWord w : {rng(), ~static_cast<ZiWord>(0), static_cast<ZiWord>(1), static_cast<ZiWord>(0)}) {
                // The multiply-add accumulates into r, so each multiplier starts from a new copy
                // of r0 and the oracle is given r0 itself.
                Words r = r0;
                // The carry fits one word even at the extreme: with n = 1 and r, a and w all 2^64
                // - 1, the sum is (2^64 - 1) * 2^64, which leaves the word 0 and a carry of 2^64 -
                // 1.
                ZiWord c = zi_word_mul_add(r.data(), a.data(), n, w);
                mulAdd.add({hexOf(r0), hexOf(a), carryOf(w), n16(n)}, hexOf(r) + " " + carryOf(c));
                // This kernel must overwrite r, which still holds the multiply-add's result; the
                // row has no column for r, so any leftover would show as a mismatch.
                c = zi_word_mul_word(r.data(), a.data(), n, w);
                mulWord.add({hexOf(a), carryOf(w), n16(n)}, hexOf(r) + " " + carryOf(c));
            }
            Words sq(2 * a.size());
            // Each word is squared on its own into two result words, a[i] into sq[2i] and sq[2i +
            // 1], with no carry from one pair to the next. That is why sq is twice as long as a.
            zi_word_sqr_each(sq.data(), a.data(), n);
            std::string row;
            // The pairs are listed from the highest word down, in step with reversed(range(b)) in
            // the expression.
            for (int i = n - 1; i >= 0; --i) row += hexOf(&sq[2 * static_cast<std::size_t>(i)], 2) + (i ? " " : "");
            each.add({hexOf(a), n16(n)}, row);
        });
    }
    for (int i = 0; i < 200; ++i) {
        const ZiWord x = i % 3 == 0 ? ~static_cast<ZiWord>(0) : rng(), y = rng();
        ZiWord high = 0;
        const ZiWord low = zi_word_mul_wide(&high, x, y);
        wide.add({carryOf(x), carryOf(y)}, carryOf(high) + " " + carryOf(low));
        // Setting the low bit keeps the divisor from being zero; every fifth divisor is all ones.
        const ZiWord d = (i % 5 == 0 ? ~static_cast<ZiWord>(0) : rng()) | 1;
        // The high word must stay below the divisor, or the quotient would need more than 64 bits.
        // The largest permitted value, d - 1, is used on every seventh round.
        const ZiWord hi = i % 7 == 0 ? d - 1 : rng() % d;
        // The low word of the product just computed doubles as the low half of the dividend, so
        // the row reads high, low, divisor.
        div.add({carryOf(hi), carryOf(low), carryOf(d)}, carryOf(zi_word_div_wide(hi, low, d)));
    }
    mulAdd.check("((a + b * c) % 2**(64*d), (a + b * c) >> (64*d))");
    mulWord.check("((a * b) % 2**(64*c), (a * b) >> (64*c))");
    each.check("tuple(((a >> (64*i)) % 2**64)**2 for i in reversed(range(b)))");
    wide.check("((a * b) >> 64, (a * b) % 2**64)");
    div.check("((a << 64) + b) // c");
}

TEST(WordKernels, SchoolbookProductAndSquareOfAnySize) {
    std::mt19937_64 rng(3);
    Batch mul, sqr;
    for (int n = 1; n <= 20; ++n) {
        // The second operand is shorter than, equal to or longer than the first: for n = 4 the
        // lengths are 1, 2, 3, 5, 4 and 7.
        for (int m : {1, 2, 3, 5, n, n + 3}) {
            for (Shape x : kShapes) {
                for (Shape y : kShapes) {
                    const Words a = makeWords(rng, n, x), b = makeWords(rng, m, y);
                    // A product of n and m words fits n + m words exactly, so there is no carry to
                    // return and the plain a * b is the whole check.
                    Words r(static_cast<std::size_t>(n + m));
                    zi_word_mul(r.data(), a.data(), n, b.data(), m);
                    mul.add({hexOf(a), hexOf(b)}, hexOf(r));
                }
            }
        }
        for (Shape x : kShapes) {
            const Words a = makeWords(rng, n, x);
            Words r(2 * a.size()), scratch(2 * a.size());
            zi_word_square(r.data(), a.data(), n, scratch.data());
            sqr.add({hexOf(a)}, hexOf(r));
        }
    }
    mul.check("a * b");
    sqr.check("a * a");
}

// Pairs the product and square kernels of one size, k words. A null sqr means that no squaring is
// tested for that size, as with 12.
struct Comba {
    int k;
    ZiWordMulKernel mul;
    ZiWordSqrKernel sqr;
};
const Comba kCombas[] = {{2, zi_word_comba_mul2, zi_word_comba_sqr2},   {4, zi_word_comba_mul4, zi_word_comba_sqr4},
                         {6, zi_word_comba_mul6, zi_word_comba_sqr6},   {8, zi_word_comba_mul8, zi_word_comba_sqr8},
                         {9, zi_word_comba_mul9, zi_word_comba_sqr9},   {11, zi_word_comba_mul11, zi_word_comba_sqr11},
                         {12, zi_word_comba_mul12, nullptr},            {16, zi_word_comba_mul16, zi_word_comba_sqr16}};

TEST(WordKernels, CombaProductsAndSquares) {
    std::mt19937_64 rng(4);
    Batch mul, sqr;
    for (const Comba& c : kCombas) {
        forOperandPairs(c.k, rng, [&](const Words& a, const Words& b) {
            Words r(2 * a.size());
            // The count passed is 0, so a kernel that took its size from this argument instead of
            // its own fixed k would fail here.
            c.mul(r.data(), a.data(), b.data(), 0);
            mul.add({hexOf(a), hexOf(b)}, hexOf(r));
            if (c.sqr != nullptr) {
                // r still holds the product a * b, so the squaring has to write every one of the
                // 2k words itself.
                c.sqr(r.data(), a.data(), 0);
                sqr.add({hexOf(a)}, hexOf(r));
            }
        });
    }
    mul.check("a * b");
    sqr.check("a * a");
}

// Carries of 0, 1 and 2 pass between the word pairs of the squaring's second pass.
TEST(WordKernels, CombaSquaresOfAllOnesAreExact) {
    // The expected words come from the formula below, so this case needs no oracle and a failure
    // names the kernel directly.
    for (auto [k, sqr] : {std::pair{9, &zi_word_comba_sqr9}, std::pair{11, &zi_word_comba_sqr11}}) {
        const Words a(static_cast<std::size_t>(k), ~static_cast<ZiWord>(0));
        Words r(2 * a.size());
        sqr(r.data(), a.data(), 0);
        // 2^(128K) - 2^(64K+1) + 1: word 0 is 1, words 1 .. K-1 zero, word K is 2^64 - 2, the rest all ones.
        Words expected(2 * a.size(), ~static_cast<ZiWord>(0));
        expected[0] = 1;
        for (int i = 1; i < k; ++i) expected[static_cast<std::size_t>(i)] = 0;
        // The complement of 1 is 2^64 - 2. For k = 9 this is word 9, and words 10 to 17 keep the
        // all-ones value they were filled with.
        expected[static_cast<std::size_t>(k)] = ~static_cast<ZiWord>(1);
        EXPECT_EQ(r, expected) << "sqr" << k;
    }
}

struct Reducer {
    const char* name;
    ZiWordReduceKernel reduce;
    // Word counts to try with this kernel. One built for a single size lists just that size, while
    // the two multiple-of-k kernels list multiples of 8 and of 4.
    std::vector<int> sizes;
};

std::vector<Reducer> reducers() {
    std::vector<int> generic;
    for (int n = 1; n <= 20; ++n) generic.push_back(n);
    return {{"reduce2", zi_word_mont_reduce2, {2}},   {"reduce4", zi_word_mont_reduce4, {4}},
            {"reduce6", zi_word_mont_reduce6, {6}},   {"reduce8", zi_word_mont_reduce8, {8}},
            {"reduce11", zi_word_mont_reduce11, {11}}, {"reduce16", zi_word_mont_reduce16, {16}},
            {"reduce_8k", zi_word_mont_reduce_8k, {16, 24, 32}}, {"reduce_4k", zi_word_mont_reduce_4k, {8, 12, 20}},
            {"generic", zi_word_mont_reduce, generic}};
}

// t = x y for x, y < m (any t < m R), t = m q (reduces to 0) and t = (m - 1)^2; moduli of full
// size, all-ones, and with a single high bit and the low bit.
TEST(WordKernels, MontgomeryReducersGiveFullyReducedResults) {
    std::mt19937_64 rng(5);
    Batch batch;
    for (const Reducer& reducer : reducers()) {
        for (int n : reducer.sizes) {
            std::vector<Words> moduli = {randomBits(rng, 64 * n, true), randomBits(rng, 64 * n, true),
                                         Words(static_cast<std::size_t>(n), ~static_cast<ZiWord>(0))};
            Words sparse(static_cast<std::size_t>(n), 0);
            sparse.back() = static_cast<ZiWord>(1) << 63;
            // The bit is or-ed in because with n = 1 the lowest and highest word are the same; an
            // assignment would wipe out the top bit.
            sparse[0] |= 1;
            moduli.push_back(sparse);
            for (const Words& m : moduli) {
                // Only the modulus's lowest word matters for this inverse, and it must be odd,
                // since an even number has no inverse modulo 2^64.
                const ZiWord inverse = zi_word_neg_inverse(m[0]);
                auto run = [&](Words t) {
                    // The hex is taken before the reduction, so the oracle gets the original t
                    // even if the reducer uses t as working space.
                    const std::string tHex = hexOf(t);
                    Words r(static_cast<std::size_t>(n));
                    reducer.reduce(r.data(), t.data(), m.data(), n, inverse);
                    batch.add({tHex, hexOf(m), n16(n)}, hexOf(r));
                };
                Words mMinus1 = m;
                // Every modulus here is odd, so taking 1 from the lowest word cannot borrow from
                // the next.
                mMinus1[0] -= 1;
                Words t(2 * m.size()), scratch(2 * m.size());
                zi_word_square(t.data(), mMinus1.data(), n, scratch.data());
                run(t);  // (m - 1)^2
                // Any q of n words is below R = 2^(64n), which keeps m q within the reducer's
                // limit of m R.
                Words q = makeWords(rng, n, Shape::Random);
                zi_word_mul(t.data(), m.data(), n, q.data(), n);
                run(t);  // reduces to 0
                for (int i = 0; i < 3; ++i) {
                    Words x = makeWords(rng, n, Shape::Random), y = makeWords(rng, n, Shape::Random);
                    // A top word strictly smaller than the modulus's makes x smaller than m
                    // whatever the lower words are, so they can stay random.
                    x.back() = m.back() > 0 ? x.back() % m.back() : 0;  // below m
                    y.back() = m.back() > 0 ? y.back() % m.back() : 0;
                    zi_word_mul(t.data(), x.data(), n, y.data(), n);
                    run(t);
                }
            }
        }
    }
    // The final remainder asks for the one value below m. For t = m q that is 0, so a reducer that
    // stops at m itself fails.
    batch.check("a * pow(2**(64*c), -1, b) % b");
}

TEST(WordKernels, NegatedInverseWord) {
    std::mt19937_64 rng(6);
    for (int i = 0; i < 1000; ++i) {
        const ZiWord a = rng() | 1;
        // An inverse negated modulo 2^64 gives a product of -1, which is all ones: for a = 3 it is
        // 0x5555555555555555, and three times that is 0xffffffffffffffff.
        EXPECT_EQ(a * zi_word_neg_inverse(a), ~static_cast<ZiWord>(0)) << a;
    }
    EXPECT_EQ(zi_word_neg_inverse(1), ~static_cast<ZiWord>(0));
}

// The kernels for the smallest blocks: base is the word count at which the halving ends and mul
// and sqr take over.
struct KaratsubaCase {
    int base;
    ZiWordMulKernel mul;
    ZiWordSqrKernel sqr;
};

// Depths 0 to 3 over every base equal the product, and the scratch stays below 4s words.
TEST(WordKernels, KaratsubaEqualsTheProductAndKeepsToItsScratch) {
    std::mt19937_64 rng(7);
    Batch mul, sqr;
    const KaratsubaCase bases[] = {{6, zi_word_comba_mul6, zi_word_comba_sqr6},
                                   {11, zi_word_comba_mul11, zi_word_comba_sqr11},
                                   {16, zi_word_comba_mul16, zi_word_comba_sqr16}};
    constexpr ZiWord kGuard = 0x5a5a5a5a5a5a5a5aULL;
    for (const KaratsubaCase& c : bases) {
        for (int depth = 0; depth <= 3; ++depth) {
            // Depth 0 still halves once, so base 6 gives 12 words at depth 0 and 96 words at depth
            // 3.
            const int s = c.base << (depth + 1);
            forOperandPairs(s, rng, [&](const Words& a, const Words& b) {
                Words r(2 * a.size());
                // The buffer is longer than the kernel may use and holds the guard value
                // throughout. For s = 12 it has 56 words, of which 47 to 55 must come back
                // unchanged.
                Words scratch(4 * a.size() + 8, kGuard);
                ZI_KARATSUBA k{depth, s, c.mul, c.sqr};
                zi_word_karatsuba_mul(r.data(), a.data(), b.data(), scratch.data(), &k);
                // The same k is passed on to the squaring, so the multiplication has to leave
                // depth and size as it found them.
                EXPECT_EQ(k.depth, depth);
                EXPECT_EQ(k.size, s);
                mul.add({hexOf(a), hexOf(b)}, hexOf(r));
                for (std::size_t i = 4 * a.size() - 1; i < scratch.size(); ++i) {
                    // A fatal failure inside the lambda only leaves the lambda; the remaining
                    // pairs still run.
                    ASSERT_EQ(scratch[i], kGuard) << "scratch word " << i << " of " << s;
                }
                // Filling the buffer again lets the squaring be judged by its own writes.
                std::fill(scratch.begin(), scratch.end(), kGuard);
                zi_word_karatsuba_sqr(r.data(), a.data(), scratch.data(), &k);
                sqr.add({hexOf(a)}, hexOf(r));
                for (std::size_t i = 4 * a.size() - 1; i < scratch.size(); ++i) {
                    ASSERT_EQ(scratch[i], kGuard) << "square scratch word " << i << " of " << s;
                }
            });
        }
    }
    mul.check("a * b");
    sqr.check("a * a");
}

// The sizes of an RSA-2048 key and its halves run on mulx rows where the processor has them,
// else on the portable code: both ways give Python's products and reductions, carries through
// all-ones operands and moduli included, whether reached through the fixed-size kernels or the
// kernels of any size.
TEST(WordKernels, MulxRowsAndPortableCodeGiveTheSameProductsAndReductions) {
    // The choice outlasts the call that makes it, so the destructor allows mulx again and later
    // tests do not inherit the portable setting.
    struct AllowMulx {
        explicit AllowMulx(int allow) { zi_word_mulx_allow_for_testing(allow); }
        ~AllowMulx() { zi_word_mulx_allow_for_testing(1); }
    };
    std::mt19937_64 rng(8);
    for (int allow : {1, 0}) {
        AllowMulx choice(allow);
        Batch mul, sqr, reduce;
        for (int n : {16, 32}) {
            forOperandPairs(n, rng, [&](const Words& a, const Words& b) {
                Words r(2 * a.size()), scratch(2 * a.size());
                zi_word_mul(r.data(), a.data(), n, b.data(), n);
                mul.add({hexOf(a), hexOf(b)}, hexOf(r));
                if (n == 16) {
                    // The fixed-size kernel gets the same operands as the general one, and both
                    // answers are held to the same expected value.
                    zi_word_comba_mul16(r.data(), a.data(), b.data(), n);
                    mul.add({hexOf(a), hexOf(b)}, hexOf(r));
                    zi_word_comba_sqr16(r.data(), a.data(), n);
                    sqr.add({hexOf(a)}, hexOf(r));
                }
                zi_word_square(r.data(), a.data(), n, scratch.data());
                sqr.add({hexOf(a)}, hexOf(r));
            });
            const std::vector<Words> moduli = {randomBits(rng, 64 * n, true),
                                               Words(static_cast<std::size_t>(n), ~static_cast<ZiWord>(0))};
            for (const Words& m : moduli) {
                const ZiWord inverse = zi_word_neg_inverse(m[0]);
                Words mMinus1 = m;
                mMinus1[0] -= 1;
                for (int i = 0; i < 6; ++i) {
                    // Round 0 squares m - 1. In later rounds x may exceed m, which is allowed
                    // because only the product has to stay below m R.
                    const Words x = i == 0 ? mMinus1 : makeWords(rng, n, Shape::Random);
                    Words y = i == 0 ? mMinus1 : makeWords(rng, n, Shape::Random);
                    if (i != 0) y.back() %= m.back();  // x y < m R
                    Words t(2 * m.size()), r(m.size());
                    zi_word_mul(t.data(), x.data(), n, y.data(), n);
                    const std::string tHex = hexOf(t);
                    // Two reducers take the same input, and the first may change t, so the second
                    // is given its own copy.
                    Words t2 = t;
                    zi_word_mont_reduce(r.data(), t.data(), m.data(), n, inverse);
                    reduce.add({tHex, hexOf(m), n16(n)}, hexOf(r));
                    if (n == 16) {
                        zi_word_mont_reduce16(r.data(), t2.data(), m.data(), n, inverse);
                        reduce.add({tHex, hexOf(m), n16(n)}, hexOf(r));
                    }
                }
            }
        }
        // The kernels have already run; this label is for the comparisons below and must come
        // before them. Without usable mulx, both passes are labelled as portable code.
        SCOPED_TRACE(allow != 0 && zi_word_mulx_usable() != 0 ? "mulx rows" : "portable code");
        mul.check("a * b");
        sqr.check("a * a");
        reduce.check("a * pow(2**(64*c), -1, b) % b");
    }
}

}  // namespace
}  // namespace zel::test
