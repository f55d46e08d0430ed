// The edge cases of library A as tables, for both word sizes: they sit on the word boundary
// (2^64 in the 64-bit build, 2^32 in the 32-bit one). Expected values are written in terms of
// the word size and come from the arithmetic itself, not from our output.

#include "MpaTestSupport.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace zi::mpa;

// Typed edge cases that build their operands from the word size, so that one table puts carries,
// borrows and length changes on the boundary for each number type. The fixture supplies the word
// width, hexadecimal builders for 2^bits and 2^bits - 1, and a ledger that is checked after the
// test's numbers are gone. Many cases look at length and words directly as well as at the value,
// because zero must be held as one zero word and other results must not keep zero words on top.
// Refused calls are checked for their status and often for what they leave untouched.
template <class N>
class MpaEdge : public ::testing::Test {
protected:
    using W = WordOf<N>;
    static constexpr int kBits = kWordBits<N>;
    // Hexadecimal of 2^bits, 2^bits - 1 and a run of hexadecimal digits.
    static std::string pow2(int bits) { return "1" + std::string(static_cast<std::size_t>(bits / 4), '0'); }
    // Both builders write bits / 4 digits, so bits has to be a multiple of 4: ones(64) is sixteen
    // times f.
    static std::string ones(int bits) { return std::string(static_cast<std::size_t>(bits / 4), 'f'); }
    void TearDown() override { expectAllWiped(ledger); }

    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
};
TYPED_TEST_SUITE(MpaEdge, NumberTypes);

TYPED_TEST(MpaEdge, BytesInAndOut) {
    using N = TypeParam;
    using W = WordOf<N>;
    const std::uint32_t wordBytes = sizeof(W);
    Num<N> a(this->mem);
    const std::uint8_t zeros[3] = {0, 0, 0};
    ASSERT_EQ(fromBytes(zeros, 3, a.get()), ZI_ST_OK);
    // Leading zero bytes add no words. Zero has length 1; length 0 belongs to a number that holds
    // nothing.
    EXPECT_EQ(a->length, 1);
    EXPECT_EQ(a->words[0], W{0});
    // The most significant byte comes first, so 01 followed by a word of zero bytes is 2^w and
    // just spills into a second word.
    std::vector<std::uint8_t> oneWordUp(wordBytes + 1, 0);
    oneWordUp[0] = 1;
    ASSERT_EQ(fromBytes(oneWordUp.data(), wordBytes + 1, a.get()), ZI_ST_OK);
    EXPECT_EQ(a->length, 2);
    EXPECT_EQ(a->words[1], W{1});
    EXPECT_EQ(a->words[0], W{0});
    // The refusal must also leave a alone, since the output checks below still expect it to hold
    // 2^w.
    EXPECT_EQ(fromBytes(zeros, 0, a.get()), ZI_MPA_ST_EMPTY_INPUT);

    // 2^w out as 01 followed by a word of zero bytes.
    std::vector<std::uint8_t> out(16, 0xAA);
    std::uint32_t length = 0;
    ASSERT_EQ(toBytes(a.get(), 16, &length, out.data()), ZI_ST_OK);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + length), oneWordUp);
    Num<N> zero(this->mem, "0");
    ASSERT_EQ(toBytes(zero.get(), 16, &length, out.data()), ZI_ST_OK);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(out[0], 0);
    // Zero still needs one byte, so a capacity of 0 is too small even for it.
    EXPECT_EQ(toBytes(zero.get(), 0, &length, out.data()), ZI_MPA_ST_BUFFER_TOO_SMALL);
    // 2^w takes wordBytes + 1 bytes, one more than the capacity given.
    EXPECT_EQ(toBytes(a.get(), wordBytes, &length, out.data()), ZI_MPA_ST_BUFFER_TOO_SMALL);

    // A record whose top word is zero above length 1 is refused.
    a->words[1] = 0;
    EXPECT_EQ(toBytes(a.get(), 16, &length, out.data()), ZI_MPA_ST_OUT_OF_RANGE);
}

TYPED_TEST(MpaEdge, FixedWidthBytes) {
    using N = TypeParam;
    Num<N> a(this->mem, "1234");
    std::uint8_t out[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    std::uint32_t length = 0;
    // The value has two bytes and the width is 4, so two zero bytes are put in front; the length
    // reported is the width, not the size of the value.
    ASSERT_EQ(toBytesFixed(a.get(), 4, 8, &length, out), ZI_ST_OK);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 4), (std::vector<std::uint8_t>{0, 0, 0x12, 0x34}));
    // Two separate limits share one status: here the value does not fit the width of 1, and in the
    // next call the width of 4 does not fit the capacity of 3.
    EXPECT_EQ(toBytesFixed(a.get(), 1, 8, &length, out), ZI_MPA_ST_TOO_WIDE);
    EXPECT_EQ(toBytesFixed(a.get(), 4, 3, &length, out), ZI_MPA_ST_TOO_WIDE);
}

TYPED_TEST(MpaEdge, BitsAndComparison) {
    using N = TypeParam;
    using W = WordOf<N>;
    const int B = this->kBits;
    const struct {
        std::string hex;
        int bits;
    } lengths[] = {{"0", 1}, {"1", 1}, {this->pow2(B), B + 1}, {this->ones(B), B}};
    for (const auto& row : lengths) {
        Num<N> a(this->mem, row.hex);
        // Zero counts as one bit while it has a word. The empty number below has no word and
        // counts as 0 bits.
        EXPECT_EQ(numBits(a.get()), row.bits) << row.hex;
    }
    Num<N> empty(this->mem);
    EXPECT_EQ(numBits(empty.get()), 0);

    Num<N> a(this->mem, "1");
    ASSERT_EQ(setBit(200, a.get()), ZI_ST_OK);
    // Bit 200 lies in word 3 of 64 bits or word 6 of 32, so the length becomes 4 or 7. The words
    // in between must be cleared, as fresh storage could hold anything.
    EXPECT_EQ(a->length, 200 / B + 1);
    for (int i = 1; i < a->length - 1; ++i) EXPECT_EQ(a->words[i], W{0}) << i;
    EXPECT_EQ(a->words[0], W{1});
    EXPECT_EQ(testBit(200, a.get()), 1);
    // A bit beyond the length reads as 0 and must not touch the words.
    EXPECT_EQ(testBit(100000, a.get()), 0);

    Num<N> b(this->mem, this->pow2(B));
    // Clearing the only set bit empties the top word, so the length has to drop from 2 to 1.
    clearBit(B, b.get());
    EXPECT_EQ(b->length, 1);
    EXPECT_EQ(b->words[0], W{0});
    clearBit(5000, b.get());  // beyond the length: nothing happens
    EXPECT_EQ(b->length, 1);

    Num<N> c(this->mem, "abc");
    EXPECT_EQ(setPow2(-1, c.get()), ZI_MPA_ST_OUT_OF_RANGE);
    // The negative exponent is refused before the number is written.
    EXPECT_EQ(c.hex(), "abc");
    ASSERT_EQ(setPow2(B + 3, c.get()), ZI_ST_OK);
    // 2^(B + 3) is 8 * 2^B: the digit 8 followed by B / 4 zeros.
    EXPECT_EQ(c.hex(), "8" + std::string(static_cast<std::size_t>(B / 4), '0'));
    EXPECT_EQ(numBits(c.get()), B + 4);

    // Different lengths decide without the words: records without words would crash a look.
    N longer{4, 3, nullptr, nullptr}, shorter{4, 2, nullptr, nullptr};
    EXPECT_EQ(cmp(&longer, &shorter), 1);
    EXPECT_EQ(cmp(&shorter, &longer), -1);

    // Freed, the number is empty and can be written again.
    numberFree(a.get());
    EXPECT_EQ(a->words, nullptr);
    EXPECT_EQ(a->capacity, 0);
    EXPECT_EQ(a->length, 0);
    ASSERT_EQ(setWord(W{7}, a.get()), ZI_ST_OK);
    EXPECT_EQ(a.hex(), "7");
}

TYPED_TEST(MpaEdge, AdditionSubtractionAndShifts) {
    using N = TypeParam;
    using W = WordOf<N>;
    const int B = this->kBits;
    const W allOnes = static_cast<W>(~W{0});
    Num<N> r(this->mem);
    {
        Num<N> a(this->mem, this->ones(B)), one(this->mem, "1");
        // (2^B - 1) + 1 carries out of the only word, so the sum needs a second one.
        ASSERT_EQ(add(a.get(), one.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 2);
        EXPECT_EQ(r->words[0], W{0});
        EXPECT_EQ(r->words[1], W{1});
    }
    {
        Num<N> a(this->mem, this->ones(3 * B)), target(this->mem, "5");
        // The target starts with one word and has to grow to four: 2^(3B) - 1 + 5 = 2^(3B) + 4.
        ASSERT_EQ(addTo(a.get(), target.get()), ZI_ST_OK);
        EXPECT_EQ(target.hex(), "1" + std::string(static_cast<std::size_t>(3 * B / 4 - 1), '0') + "4");
    }
    {
        Num<N> a(this->mem, this->ones(2 * B)), target(this->mem, this->ones(2 * B));
        ASSERT_EQ(subFrom(a.get(), target.get()), ZI_ST_OK);
        // Equal operands cancel both words, yet one zero word must remain.
        EXPECT_EQ(target->length, 1);
        EXPECT_EQ(target->words[0], W{0});
    }
    {
        Num<N> three(this->mem, "3"), five(this->mem, "5");
        EXPECT_EQ(sub(three.get(), five.get(), r.get()), ZI_MPA_ST_NEGATIVE);
        ASSERT_EQ(sub(three.get(), three.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 1);
        EXPECT_EQ(r->words[0], W{0});
        EXPECT_EQ(subFrom(five.get(), three.get()), ZI_MPA_ST_NEGATIVE);
        Num<N> small(this->mem, "3");
        EXPECT_EQ(subWord(W{4}, small.get()), ZI_MPA_ST_NEGATIVE);
        EXPECT_EQ(small.hex(), "3");  // refused before anything changes
    }
    {
        Num<N> a(this->mem, this->pow2(B));
        ASSERT_EQ(subWord(W{1}, a.get()), ZI_ST_OK);
        // The borrow empties the top word: 2^B - 1 fits in a single word.
        EXPECT_EQ(a->length, 1);
        EXPECT_EQ(a->words[0], allOnes);
    }
    {
        Num<N> a(this->mem, this->ones(3 * B));
        // The carry passes through three full words and has to make a fourth.
        ASSERT_EQ(addWord(W{1}, a.get()), ZI_ST_OK);
        EXPECT_EQ(a->length, 4);
        EXPECT_EQ(a->words[3], W{1});
        EXPECT_EQ(a.hex(), this->pow2(3 * B));
    }
    {
        Num<N> a(this->mem, "1");
        // A shift by whole words leaves no bits over. That is an edge of its own, because shifting
        // a word by its full width is undefined in C++.
        ASSERT_EQ(lshift(B, a.get()), ZI_ST_OK);
        EXPECT_EQ(a->length, 2);
        ASSERT_EQ(setWord(W{1}, a.get()), ZI_ST_OK);
        // One whole word plus B - 1 bits: the 1 lands on the top bit of the second word, and no
        // third word may appear.
        ASSERT_EQ(lshift(2 * B - 1, a.get()), ZI_ST_OK);
        EXPECT_EQ(a->length, 2);
        EXPECT_EQ(a->words[1], static_cast<W>(W{1} << (B - 1)));
        // Dropping more words than the number has must give zero in its one-word form.
        rshiftWords(5, a.get());
        EXPECT_EQ(a->length, 1);
        EXPECT_EQ(a->words[0], W{0});
        // 70 is more than one word at either size, so a shift that always added words would leave
        // zero words on top here.
        ASSERT_EQ(lshift(70, a.get()), ZI_ST_OK);  // zero shifted stays zero
        EXPECT_TRUE(normalised(a.get()));
        EXPECT_EQ(a.hex(), "0");
    }
    {
        Num<N> a(this->mem, this->pow2(B));
        // The bit crosses from the bottom of word 1 to the top of word 0, and the emptied word
        // leaves the length.
        rshift(1, a.get());
        EXPECT_EQ(a->length, 1);
        EXPECT_EQ(a->words[0], static_cast<W>(W{1} << (B - 1)));
        Num<N> one(this->mem, "1");
        ASSERT_EQ(shr1Into(one.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 1);
        EXPECT_EQ(r->words[0], W{0});
    }
}

TYPED_TEST(MpaEdge, Multiplication) {
    using N = TypeParam;
    using W = WordOf<N>;
    const int B = this->kBits;
    std::mt19937_64 rng(5);
    Num<N> r(this->mem);
    {
        Num<N> zero(this->mem, "0"), big(this->mem, this->ones(5 * B));
        // The other operand has five words, but the product must still shrink to a single zero
        // word.
        ASSERT_EQ(mul(zero.get(), big.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 1);
        EXPECT_EQ(r->words[0], W{0});
    }
    {
        // 4 x 3 words by the schoolbook rows equals the 4-word kernel over the second operand
        // extended by a zero word.
        Num<N> a(this->mem, randomHex<N>(rng, 4, Shape::AllOnes)), b(this->mem, randomHex<N>(rng, 3, Shape::Random));
        // Keeps the third word non-zero, so that b really spans three words.
        b->words[2] |= W{1};
        ASSERT_EQ(mul(a.get(), b.get(), r.get()), ZI_ST_OK);
        W wide[4] = {b->words[0], b->words[1], b->words[2], 0};
        W product[8] = {};
        auto kernel = zi::mpa::Words<W>::mulKernel(4);
        ASSERT_NE(kernel, nullptr);
        kernel(product, a->words, wide, 4);
        Num<N> expected(this->mem);
        ASSERT_EQ(grow(8, expected.get()), ZI_ST_OK);
        for (int i = 0; i < 8; ++i) expected->words[i] = product[i];
        // A product of four words by three fits in seven, so the word at index 7 is zero and must
        // not count in the length.
        normalize(7, expected.get());
        EXPECT_EQ(r.hex(), expected.hex());
    }
    {
        Num<N> a(this->mem, this->ones(B));
        // (2^B - 1)^2 = (2^B - 2) * 2^B + 1, which gives a low word of 1 and a high word of 2^B -
        // 2.
        ASSERT_EQ(square(a.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 2);
        EXPECT_EQ(r->words[0], W{1});
        EXPECT_EQ(r->words[1], static_cast<W>(~W{0} - 1));
        // 7fff squared is 3fff0001, which fits in one word at both sizes, so the length must not
        // be twice that of the operand.
        Num<N> small(this->mem, "7fff");
        ASSERT_EQ(square(small.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 1);
        Num<N> zero(this->mem, "0");
        ASSERT_EQ(square(zero.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 1);
        EXPECT_EQ(r.hex(), "0");
    }
}

TYPED_TEST(MpaEdge, DivisionAndModular) {
    using N = TypeParam;
    using W = WordOf<N>;
    const int B = this->kBits;
    Num<N> q(this->mem), r(this->mem);
    // The first row follows from (2^B - 1)(2^B + 1) = 2^(2B) - 1, so dividing 2^(2B) by 2^B + 1
    // leaves 1. The two middle rows have a dividend smaller than the divisor, where the remainder
    // is the dividend, and a divisor of 1.
    const struct {
        std::string a, d, q, r;
    } divisions[] = {
        {this->pow2(2 * B), this->pow2(B).substr(0, this->pow2(B).size() - 1) + "1", this->ones(B), "1"},
        {"abcdef", "abcdef", "1", "0"},
        {"abc", "abcdef", "0", "abc"},
        {"abc", "1", "abc", "0"},
        // The remainder's top word equals the divisor's: the all-ones digit estimate.
        {this->ones(B) + std::string(static_cast<std::size_t>(2 * B / 4 - 1), '0') + "5",
         this->ones(B) + std::string(static_cast<std::size_t>(B / 4 - 1), '0') + "1", this->ones(B),
         this->ones(B - 4) + "e" + std::string(static_cast<std::size_t>(B / 4 - 1), '0') + "6"},
    };
    // q and r are shared by all rows, so each division also has to replace the result before it
    // completely.
    for (const auto& row : divisions) {
        Num<N> a(this->mem, row.a), d(this->mem, row.d);
        ASSERT_EQ(divmod(a.get(), d.get(), q.get(), r.get()), ZI_ST_OK) << row.a;
        EXPECT_TRUE(normalised(q.get()));
        EXPECT_TRUE(normalised(r.get()));
        EXPECT_EQ(q.hex(), row.q) << row.a << " / " << row.d;
        EXPECT_EQ(r.hex(), row.r) << row.a << " / " << row.d;
    }
    {
        // A divisor is zero in two forms, one zero word or no words at all, and both must be
        // refused.
        Num<N> a(this->mem, "5"), zero(this->mem, "0"), empty(this->mem);
        EXPECT_EQ(divmod(a.get(), zero.get(), q.get(), r.get()), ZI_MPA_ST_DIVIDE_BY_ZERO);
        EXPECT_EQ(divmod(a.get(), empty.get(), q.get(), r.get()), ZI_MPA_ST_DIVIDE_BY_ZERO);
        EXPECT_EQ(mod(a.get(), zero.get(), r.get()), ZI_MPA_ST_DIVIDE_BY_ZERO);
    }
    {
        Num<N> m(this->mem, "65"), a(this->mem, "20"), b(this->mem, "45"), zero(this->mem, "0");
        // 32 + 69 = 101 is exactly the modulus, so the sum must be reduced when it equals m, not
        // only when it exceeds it.
        ASSERT_EQ(modAdd(a.get(), b.get(), m.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r->length, 1);
        EXPECT_EQ(r.hex(), "0");
        ASSERT_EQ(modSub(zero.get(), m.get(), m.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r.hex(), "0");
        Num<N> mPlus5(this->mem, "6a");
        // The subtrahend is 106, above the modulus of 101. Adding 101 once to -106 still leaves
        // -5; a second time gives 96, hexadecimal 60.
        ASSERT_EQ(modSub(zero.get(), mPlus5.get(), m.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r.hex(), "60");
    }
    {
        Num<N> a(this->mem, this->pow2(B));
        ASSERT_EQ(addWord(W{1}, a.get()), ZI_ST_OK);
        W out = 99;
        // a is 2^B + 1. As B is even, 2^B is 1 modulo 3, so the remainder is 2.
        ASSERT_EQ(modWord(a.get(), W{3}, &out), ZI_ST_OK);
        EXPECT_EQ(out, W{2});
        // With the modulus 2^(B/2) + 1, 2^(B/2) is -1 and its square 2^B is 1, so the remainder is
        // 2 again, this time with a modulus wider than half a word.
        ASSERT_EQ(modWord(a.get(), static_cast<W>((W{1} << (B / 2)) + 1), &out), ZI_ST_OK);
        EXPECT_EQ(out, W{2});
        out = 99;
        EXPECT_EQ(modWord(a.get(), W{0}, &out), ZI_MPA_ST_BAD_MODULUS);
        // The preset 99 shows that a refused modulus leaves the output unwritten.
        EXPECT_EQ(out, W{99});
    }
    {
        Num<N> zero(this->mem, "0"), twelve(this->mem, "c"), a(this->mem, "23"), b(this->mem, "15");
        EXPECT_EQ(gcd(zero.get(), zero.get(), r.get()), ZI_MPA_ST_GCD_OF_ZEROS);
        ASSERT_EQ(gcd(twelve.get(), zero.get(), r.get()), ZI_ST_OK);
        EXPECT_EQ(r.hex(), "c");
        // 35 and 21 share the factor 7. The result overwrites a, so the operand must not be needed
        // once the output is written.
        ASSERT_EQ(gcd(a.get(), b.get(), a.get()), ZI_ST_OK);  // into an operand
        EXPECT_EQ(a.hex(), "7");
    }
}

TYPED_TEST(MpaEdge, Montgomery) {
    using N = TypeParam;
    using W = WordOf<N>;
    const int B = this->kBits;
    W nInv = 0;
    Num<N> n(this->mem, "1" + std::string(static_cast<std::size_t>(B / 4), '0') + "1");  // lowest word 1
    ASSERT_EQ(montNegInv(n.get(), &nInv), ZI_ST_OK);
    // The value sought is the negative inverse of the lowest word modulo 2^B. For 1 that is -1, a
    // word of all ones.
    EXPECT_EQ(nInv, static_cast<W>(~W{0}));
    Num<N> three(this->mem, "3");
    ASSERT_EQ(montNegInv(three.get(), &nInv), ZI_ST_OK);
    // 3 * 0x5555... = 2^B - 1, which is -1 modulo 2^B.
    EXPECT_EQ(nInv, static_cast<W>(~W{0} / 3));  // 0x5555...
    // Hexadecimal 10 is 16. An even number has no inverse modulo 2^B, so it cannot serve as a
    // Montgomery modulus.
    Num<N> even(this->mem, "10");
    EXPECT_EQ(montNegInv(even.get(), &nInv), ZI_MPA_ST_BAD_MODULUS);

    Num<N> r(this->mem);
    // The operand equals the modulus, the smallest value that is not allowed.
    EXPECT_EQ(toMont(n.get(), n.get(), r.get()), ZI_MPA_ST_NOT_BELOW_MODULUS);
    // 3^2 R^-1 mod 9: the rows give exactly 9 before the final step, which makes it 0.
    Num<N> nine(this->mem, "9");
    ASSERT_EQ(montNegInv(nine.get(), &nInv), ZI_ST_OK);
    // With R = 2^B the multiplier is 9 * nInv = R - 1 modulo R, so the sum is 9 + 9(R - 1) = 9R,
    // and dividing by R leaves the modulus itself.
    ASSERT_EQ(montSqr(three.get(), nine.get(), nInv, r.get()), ZI_ST_OK);
    EXPECT_EQ(r.hex(), "0");
    EXPECT_TRUE(normalised(r.get()));
}

TYPED_TEST(MpaEdge, SignedNumbersAndInverse) {
    using N = TypeParam;
    using S = Signed<N>;
    // The operand may exceed the modulus: 10 is 3 modulo 7, and 3 * 5 = 15 gives the same inverse
    // 5. An even modulus works when the two share no factor, as in 3 * 3 = 9 = 1 modulo 8.
    const struct {
        const char *a, *m;
        ZiStatus status;
        const char* inverse;
    } inverses[] = {
        {"3", "7", ZI_ST_OK, "5"},
        {"1", "abcdef", ZI_ST_OK, "1"},
        {"4", "8", ZI_MPA_ST_NO_INVERSE, ""},
        {"3", "9", ZI_MPA_ST_NO_INVERSE, ""},
        {"9", "9", ZI_MPA_ST_INVERSE_OF_MODULUS, ""},
        {"0", "b", ZI_MPA_ST_NO_INVERSE, ""},
        {"a", "7", ZI_ST_OK, "5"},
        {"3", "8", ZI_ST_OK, "3"},
    };
    for (const auto& row : inverses) {
        // r starts as 77, so a failed call can be seen to leave it as it was.
        Num<N> a(this->mem, row.a), m(this->mem, row.m), r(this->mem, "77");
        EXPECT_EQ(modInv(a.get(), m.get(), r.get()), row.status) << row.a << " mod " << row.m;
        EXPECT_EQ(r.hex(), row.status == ZI_ST_OK ? std::string(row.inverse) : "77") << row.a << " mod " << row.m;
    }

    // A sign of 1 marks a negative number; the magnitude is held apart from it.
    auto make = [&](S* s, const char* hex, int sign) {
        signedInit(this->mem, s);
        setHex(&s->magnitude, hex);
        s->sign = sign;
    };
    S a{}, b{}, q{}, r{}, zeroNeg{}, zeroPos{};
    make(&a, "7", 1);
    make(&b, "2", 0);
    signedInit(this->mem, &q);
    signedInit(this->mem, &r);
    // The division rounds down and keeps the remainder non-negative: -7 = -4 * 2 + 1. Rounding
    // towards zero would give -3 and a remainder of -1.
    ASSERT_EQ(signedDivmod(&a, &b, &q, &r), ZI_ST_OK);
    EXPECT_EQ(q.sign, 1);
    EXPECT_EQ(hexOfNumber(&q.magnitude), "4");
    EXPECT_EQ(r.sign, 0);
    EXPECT_EQ(hexOfNumber(&r.magnitude), "1");
    a.sign = 0;
    // Now 7 = 3 * 2 + 1 goes into the same q, so the sign left by the negative quotient must be
    // cleared.
    ASSERT_EQ(signedDivmod(&a, &b, &q, &r), ZI_ST_OK);
    EXPECT_EQ(q.sign, 0);
    EXPECT_EQ(hexOfNumber(&q.magnitude), "3");
    EXPECT_EQ(hexOfNumber(&r.magnitude), "1");
    make(&zeroNeg, "0", 1);
    make(&zeroPos, "0", 0);
    // The comparison tells the two zeros apart and puts the negative one first, so it cannot be
    // used alone to ask whether values are equal.
    EXPECT_EQ(signedCmp(&zeroNeg, &zeroPos), -1);
    // These records are released by hand, so that the ledger finds nothing left at TearDown.
    for (S* s : {&a, &b, &q, &r, &zeroNeg, &zeroPos}) signedFree(s);
}

}  // namespace
}  // namespace zel::test
