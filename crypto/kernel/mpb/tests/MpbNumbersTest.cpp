// Library-B numbers and context against Python's integers, with the Part's edge cases as
// tables: conversion, bits, shifts, comparison, signed arithmetic, products, random numbers,
// the temporaries stack and the sticky status.

#include "MpbTestSupport.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

// Signed operands of the shapes that find carry faults, by word count.
std::vector<std::string> signedOperands(std::mt19937_64& rng) {
    // Starts with zero and small values, where signs and cancellation matter most, then adds 15
    // larger magnitudes with both signs. That makes 37 operands and 1369 ordered pairs for each
    // operation, including every number paired with itself and with its negative.
    std::vector<std::string> out = {"0", "1", "-1", "2", "-2", "7", "5"};
    for (int n : {1, 2, 3, 5, 8}) {
        for (Shape shape : {Shape::Random, Shape::AllOnes, Shape::SingleBit}) {
            const std::string hex = hexOf(makeWords(rng, n, shape));
            out.push_back(hex);
            out.push_back("-" + hex);
        }
    }
    return out;
}

using Op = ZiStatus (*)(Z_MPB_INT*, const Z_MPB_INT*, const Z_MPB_INT*, Z_MPB_CTX*);

// Signed addition, subtraction and product over every pair, also with the result aliasing an
// operand.
TEST(MpbNumbers, SignedArithmeticOverEveryPair) {
    std::mt19937_64 rng(11);
    const std::vector<std::string> values = signedOperands(rng);
    // Each library function travels with the Python expression that defines it, so one loop body
    // serves all three and the same text labels a failure.
    const std::pair<const char*, Op> ops[] = {{"a + b", zi_mpb_add}, {"a - b", zi_mpb_sub}, {"a * b", zi_mpb_mul}};
    for (auto [expression, op] : ops) {
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> ours, aliased;
        MpbFixture f;
        Z_MPB_INT* r = f.number();
        for (const std::string& x : values) {
            for (const std::string& y : values) {
                Z_MPB_INT* a = f.number(x);
                Z_MPB_INT* b = f.number(y);
                ASSERT_EQ(op(r, a, b, f.ctx()), ZI_ST_OK);
                // Cancelling operands such as 2 and -2 must leave sign 0, so that zero has a
                // single representation.
                EXPECT_FALSE(r->used == 0 && r->sign != 0) << "a negative zero";
                ours.push_back(hexOf(r));
                // The aliased call comes second because it overwrites a. The row stores the
                // strings x and y for the same reason: a no longer holds its operand afterwards.
                ASSERT_EQ(op(a, a, b, f.ctx()), ZI_ST_OK);
                aliased.push_back(hexOf(a));
                rows.push_back({x, y});
            }
        }
        const std::vector<std::string> expected = python(expression, rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(ours[i], expected[i]) << rows[i][0] << " " << expression << " " << rows[i][1];
            EXPECT_EQ(aliased[i], expected[i]) << "aliased: " << rows[i][0] << " " << expression << " " << rows[i][1];
        }
    }
}

// Each operand yields one line of results in a fixed order: the square, a left and a right shift
// for every distance, the double, the remainder, the difference and the bit length. The Python
// tuple below lists them in that order, so a result added here needs its counterpart in the same
// place there.
TEST(MpbNumbers, SquaresShiftsAndSingleWords) {
    std::mt19937_64 rng(12);
    MpbFixture f;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int n = 1; n <= 12; ++n) {
        for (Shape shape : {Shape::Random, Shape::AllOnes, Shape::SingleBit}) {
            const std::string x = hexOf(makeWords(rng, n, shape));
            Z_MPB_INT* a = f.number(x);
            Z_MPB_INT* r = f.number();
            std::string line;
            ASSERT_EQ(zi_mpb_sqr(r, a, f.ctx()), ZI_ST_OK);
            line += hexOf(r);
            // The distances cover no shift, shifts within a word, exactly one word, one word and a
            // bit, and two words and two bits. For numbers of one or two words the right shift by
            // 130 must give zero.
            for (int shift : {0, 1, 63, 64, 65, 130}) {
                ASSERT_EQ(zi_mpb_lshift(r, a, shift, f.ctx()), ZI_ST_OK);
                line += " " + hexOf(r);
                ASSERT_EQ(zi_mpb_rshift(r, a, shift, f.ctx()), ZI_ST_OK);
                line += " " + hexOf(r);
            }
            ASSERT_EQ(zi_mpb_double(r, a, f.ctx()), ZI_ST_OK);
            line += " " + hexOf(r);
            ZiWord rem = 0;
            ASSERT_EQ(zi_mpb_mod_word(&rem, a, 0xfffffffbu, f.ctx()), ZI_ST_OK);
            line += " " + hexOf(Words{rem});
            ASSERT_EQ(zi_mpb_copy(r, a, f.ctx()), ZI_ST_OK);
            // The word is added in place, so the operand is copied first and stays intact for the
            // bit length below. The argument 1 subtracts, which turns small operands negative: 1
            // would become -12344, written -3038.
            ASSERT_EQ(zi_mpb_add_word(r, 1, 12345, f.ctx()), ZI_ST_OK);
            line += " " + hexOf(r);
            line += " " + hexOf(Words{static_cast<ZiWord>(zi_mpb_num_bits(a))});
            ours.push_back(line);
            rows.push_back({x});
        }
    }
    const auto expected = python(
        "(a*a,) + tuple(v for s in (0, 1, 63, 64, 65, 130) for v in (a << s, a >> s)) + "
        "(2*a, a % 0xfffffffb, a - 12345, a.bit_length())",
        rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0];
}

TEST(MpbNumbers, BytesRoundTripAndEdges) {
    MpbFixture f;
    Z_MPB_INT* a = f.number();
    // Empty input gives zero; zero gives no bytes.
    ASSERT_EQ(zi_mpb_from_bytes(a, nullptr, 0, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(a->used, 0);
    // Starts at 99 so that the zero below is known to have been written by the call.
    std::uint32_t length = 99;
    ASSERT_EQ(zi_mpb_to_bytes(&length, nullptr, 0, a, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(length, 0u);
    // Nine bytes: two words, the top one holding the first byte.
    const std::uint8_t nine[9] = {0xab, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(zi_mpb_from_bytes(a, nine, 9, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(a->used, 2);
    EXPECT_EQ(a->words[1], 0xabu);
    // The bytes arrive with the most significant first, while words[0] is the least significant
    // word. The last eight bytes therefore land in words[0], and the byte left over at the front
    // goes to words[1].
    EXPECT_EQ(a->words[0], 0x0102030405060708u);
    std::uint8_t out[16] = {};
    ASSERT_EQ(zi_mpb_to_bytes(&length, out, sizeof(out), a, f.ctx()), ZI_ST_OK);
    ASSERT_EQ(length, 9u);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 9), std::vector<std::uint8_t>(nine, nine + 9));
    // Leading zero bytes do not count.
    const std::uint8_t padded[5] = {0, 0, 0, 1, 2};
    ASSERT_EQ(zi_mpb_from_bytes(a, padded, 5, f.ctx()), ZI_ST_OK);
    ASSERT_EQ(zi_mpb_to_bytes(&length, out, sizeof(out), a, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(length, 2u);
    // A 3-byte buffer for a 4-byte number: 10011, then sticky.
    const std::uint8_t four[4] = {1, 2, 3, 4};
    ASSERT_EQ(zi_mpb_from_bytes(a, four, 4, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(zi_mpb_to_bytes(&length, out, 3, a, f.ctx()), ZI_MPB_ST_BUFFER_TOO_SMALL);
    // Even when it refuses, the call reports the length it needs, so a caller can provide a buffer
    // of that size. The status still has to be cleared before the context can be used again.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(zi_mpb_add(a, a, a, f.ctx()), ZI_MPB_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(zi_mpb_set_word(a, 1, f.ctx()), ZI_MPB_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(zi_mpb_cmp(a, a, f.ctx()), 0);
}

struct SignCase {
    const char* a;
    const char* b;
    Op op;
    const char* result;
};

// Small hexadecimal cases for each way the signs can combine: -5 - 7 is -12, written -c, and -5 -
// -7 changes the sign to give 2. The sums that cancel must end with sign 0, which the check of the
// sign field confirms.
TEST(MpbNumbers, EdgeCasesOfThePart) {
    const SignCase cases[] = {
        {"5", "7", zi_mpb_sub, "-2"},
        {"-2", "2", zi_mpb_add, "0"},
        {"2", "-2", zi_mpb_add, "0"},
        {"-5", "-7", zi_mpb_sub, "2"},
        {"-5", "7", zi_mpb_sub, "-c"},
    };
    for (const SignCase& c : cases) {
        MpbFixture f;
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(c.op(r, f.number(c.a), f.number(c.b), f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(r), c.result) << c.a << ", " << c.b;
        EXPECT_EQ(r->sign, c.result[0] == '-' ? 1 : 0);
    }
    {
        MpbFixture f;
        Z_MPB_INT* r = f.number();
        // The subtraction of magnitudes has no way to express a negative result, so a smaller
        // first operand is refused. Here it is 5 minus 2^64, where the word counts alone already
        // decide.
        EXPECT_EQ(zi_mpb_sub_mag(r, f.number("5"), f.number("10000000000000000"), f.ctx()), ZI_MPB_ST_BAD_VALUE);
    }
    {
        MpbFixture f;
        ZiWord rem = 0;
        EXPECT_EQ(zi_mpb_mod_word(&rem, f.number("5"), 0, f.ctx()), ZI_MPB_ST_DIVISION_BY_ZERO);
    }
    {
        MpbFixture f;
        Z_MPB_INT* r = f.number();
        // The number has 121 bits, so a shift by 200 passes its end and must leave a proper zero
        // with no words in use.
        ASSERT_EQ(zi_mpb_rshift(r, f.number("123456789abcdef0123456789abcdef"), 200, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(r->used, 0);
    }
}

TEST(MpbNumbers, BitsAndComparisons) {
    MpbFixture f;
    Z_MPB_INT* a = f.number();
    // Setting a bit in an empty number has to grow it: bit 130 is bit 2 of the third word, which
    // gives the leading 4 in the string below.
    ASSERT_EQ(zi_mpb_set_bit(a, 130, f.ctx()), ZI_ST_OK);
    ASSERT_EQ(zi_mpb_set_bit(a, 3, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(hexOf(a), "400000000000000000000000000000008");
    EXPECT_EQ(zi_mpb_test_bit(a, 130), 1);
    EXPECT_EQ(zi_mpb_test_bit(a, 131), 0);
    // A bit far beyond the stored words reads as 0, so callers need not check the length first.
    EXPECT_EQ(zi_mpb_test_bit(a, 5000), 0);
    zi_mpb_clear_bit(a, 130);
    EXPECT_EQ(hexOf(a), "8");
    // Clearing the top bit empties the third word, and the second was zero already, so the count
    // must fall from 3 to 1. A count that still covered zero words would make the number look
    // longer than it is.
    EXPECT_EQ(a->used, 1);
    f.set(a, "ffffffffffffffffffff");
    zi_mpb_mask_bits(a, 68);
    EXPECT_EQ(hexOf(a), "fffffffffffffffff");
    // 64 bits end exactly on a word boundary, so the second word must disappear completely and not
    // remain as a zero.
    zi_mpb_mask_bits(a, 64);
    EXPECT_EQ(a->used, 1);

    const struct {
        const char* a;
        const char* b;
        int sign;
    } cmp[] = {{"5", "-7", 1}, {"-7", "5", -1}, {"-7", "-5", -1}, {"-5", "-7", 1}, {"5", "5", 0},
               {"10000000000000000", "ffffffffffffffff", 1}};
    for (const auto& c : cmp) {
        const int got = zi_mpb_cmp(f.number(c.a), f.number(c.b), f.ctx());
        // The result is reduced to -1, 0 or 1 first, so the test relies only on its sign and not
        // on its size.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
    }
    EXPECT_EQ(zi_mpb_cmp_word(f.number("0"), 0, f.ctx()), 0);
    EXPECT_EQ(zi_mpb_cmp_word(f.number("3"), 0, f.ctx()), 1);
    EXPECT_EQ(zi_mpb_cmp_word(f.number("3"), 3, f.ctx()), -1);
    EXPECT_EQ(zi_mpb_cmp_word(f.number("4"), 3, f.ctx()), 1);
    EXPECT_EQ(zi_mpb_cmp_word(f.number("10000000000000000"), 3, f.ctx()), 1);
}

TEST(MpbNumbers, RandomNumbersTakeTheirTopAndLowBits) {
    MpbFixture f;
    ScriptedBytes script{{0x00, 0x00, 0x00, 0x7e, 0x00, 0x00, 0xff, 0xff, 0xff}};
    ScriptedRandom random(f.ledger().get(), &script);
    Z_MPB_INT* r = f.number();
    // 9 bits with the top flag: the first byte becomes 1 and the second gets its top bit.
    ASSERT_EQ(zi_mpb_random_bits(r, random.get(), 9, 1, 0, f.ctx()), ZI_ST_OK);
    // The top flag sets the two highest bits, here bits 8 and 7 of a 9-bit number read from zero
    // bytes: 0x100 + 0x80 = 0x180. The product of two such numbers then always has the full double
    // length.
    EXPECT_EQ(hexOf(r), "180");
    // 7 bits, top and odd flags, from 0x7e: bits 6 and 5 set, bit 7 cleared, low bit set.
    script.next = 3;
    // Moving the script to byte 3 puts 0x7e next. One byte is enough for 7 bits, and the odd flag
    // turns the even 0x7e into 0x7f.
    ASSERT_EQ(zi_mpb_random_bits(r, random.get(), 7, 1, 1, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(hexOf(r), "7f");
    // 12 bits without the top flag: bits above bit 3 of the first byte cleared.
    script.next = 6;
    ASSERT_EQ(zi_mpb_random_bits(r, random.get(), 12, 0, 0, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(hexOf(r), "fff");
    // A short read is a failure (sticky).
    EXPECT_EQ(zi_mpb_random_bits(r, random.get(), 64, 0, 0, f.ctx()), ZI_MPB_ST_OVERFLOW);
    MpbFixture g;
    // A second fixture is needed because the first context still holds the status of the short
    // read, which would hide the one expected here.
    EXPECT_EQ(zi_mpb_random_bits(g.number(), nullptr, 9, 1, 0, g.ctx()), ZI_MPB_ST_NO_RANDOM);
}

// A borrower that would pass the twelfth temporary gets a status, never a write past the stack.
TEST(MpbNumbers, TheTemporariesStackRefusesToOverflow) {
    MpbFixture f;
    Z_MPB_INT* first = nullptr;
    ASSERT_EQ(zi_mpb_ctx_take(f.ctx(), 10, &first), ZI_ST_OK);
    EXPECT_EQ(first, &f.ctx()->temporaries[0]);
    // Ten are taken and three more would make thirteen, over the limit of twelve. The refused call
    // clears the pointer and leaves top at 10, so a caller that fails here has nothing to give
    // back.
    EXPECT_EQ(zi_mpb_ctx_take(f.ctx(), 3, &first), ZI_MPB_ST_OVERFLOW);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(f.ctx()->top, 10);
    f.ctx()->status = ZI_ST_OK;
    // Division needs four working numbers above the top: with two left it refuses.
    Z_MPB_INT* q = f.number();
    EXPECT_EQ(zi_mpb_mul(q, f.number("123456789abcdef0123"), f.number("fedcba987654321"), f.ctx()), ZI_ST_OK);
    Z_MPB_INT* a = f.number("123456789abcdef0123456789abcdef0123456789");
    EXPECT_EQ(zi_mpb_mul(a, a, a, f.ctx()), ZI_ST_OK);
    // A product written over its own operand needs one temporary. At 11 the last one is still free
    // and the call succeeds; at 12 none is left and it reports the overflow.
    f.ctx()->top = 11;
    EXPECT_EQ(zi_mpb_mul(a, a, a, f.ctx()), ZI_ST_OK);
    f.ctx()->top = 12;
    EXPECT_EQ(zi_mpb_mul(a, a, a, f.ctx()), ZI_MPB_ST_OVERFLOW);
    // The values 11 and 12 were set by hand with no borrower behind them, so top is put back by
    // hand too.
    f.ctx()->top = 0;
}

TEST(MpbNumbers, GrowthOfABorrowedBufferOrWithoutMemoryFails) {
    MpbFixture f;
    ZiWord fixed[2] = {1, 2};
    // The words live on the test's stack and the number only borrows them, so growing beyond two
    // words must fail instead of replacing a buffer it does not own.
    Z_MPB_INT borrowed{f.ledger().get(), fixed, 2, 2, 0, ZI_MPB_BORROWED};
    EXPECT_EQ(zi_mpb_grow(&borrowed, 5, 1, f.ctx()), ZI_MPB_ST_BORROWED_BUFFER);
    EXPECT_EQ(zi_mpb_grow(&borrowed, 2, 1, f.ctx()), ZI_MPB_ST_BORROWED_BUFFER);  // sticky
    MpbFixture g;
    Z_MPB_INT bare;
    // Initialising without a memory object is allowed; the failure comes only when the number
    // first needs storage, in the next call. The functions that allocate a whole number or context
    // fail at once.
    zi_mpb_init(&bare, nullptr);
    EXPECT_EQ(zi_mpb_set_word(&bare, 1, g.ctx()), ZI_MPB_ST_NO_MEMORY_OBJECT);
    Z_MPB_INT* none = nullptr;
    EXPECT_EQ(zi_mpb_new(&none, nullptr), ZI_MPB_ST_NO_MEMORY_OBJECT);
    Z_MPB_CTX* ctx = nullptr;
    EXPECT_EQ(zi_mpb_ctx_new(&ctx, nullptr), ZI_MPB_ST_NO_MEMORY_OBJECT);
}

}  // namespace
}  // namespace zel::test
