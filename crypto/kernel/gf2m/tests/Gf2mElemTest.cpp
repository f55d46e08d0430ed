// Binary-field elements and the field descriptor: byte sizes and the byte order, the reader's
// use of only the last words' bytes, the zero and one tests, word shifts, the bit length of a
// byte string, and the descriptor's states and its arithmetic object.

#include "kernel/gf2m/gf2poly.h"

#include "Gf2mTestSupport.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

// Gives each test a ledger-backed memory object and checks after the test that its blocks came
// back wiped.
class Gf2mElem : public ::testing::Test {
protected:
    void TearDown() override { expectAllWiped(ledger); }
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
};

TEST_F(Gf2mElem, ByteSizesFollowTheBitSize) {
    struct Case {
        std::int32_t bits, words, bytes;
    };
    // The byte size rounds the bits up: 163 bits need 21 bytes, though their 3 words span 24. 64
    // bits fill word and byte exactly, and 1 bit is the smallest size tried.
    for (const Case& c : {Case{163, 3, 21}, Case{571, 9, 72}, Case{64, 1, 8}, Case{233, 4, 30}, Case{1, 1, 1}}) {
        Elem e(mem, c.bits);
        EXPECT_EQ(zi_gf2m_words_for_bits(c.bits), c.words);
        // All ones, then the bits above the size are dropped on the way out.
        for (std::int32_t i = 0; i < c.words; ++i) e.get()->words[i] = ~std::uint64_t{0};
        // Four spare bytes filled with 0xAA stand behind the element, so a write past its end
        // becomes visible.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.bytes) + 4, 0xAA);
        std::uint32_t length = 0;
        ASSERT_EQ(zi_gf2m_elem_to_bytes(e, static_cast<std::uint32_t>(out.size()), &length, out.data()), ZI_ST_OK);
        EXPECT_EQ(length, static_cast<std::uint32_t>(c.bytes)) << c.bits;
        // Bits used in the leading byte: 163 % 8 = 3 gives 0x07 and 233 % 8 = 1 gives 0x01, while
        // 64 uses all eight and gives 0xFF. Without the special case a multiple of 8 would expect
        // 0.
        const int topBits = c.bits % 8 == 0 ? 8 : c.bits % 8;
        EXPECT_EQ(out[0], (1 << topBits) - 1) << c.bits;
        for (int i = 1; i < c.bytes; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], 0xFF);
        EXPECT_EQ(out[static_cast<std::size_t>(c.bytes)], 0xAA) << "wrote past the element";
        // One byte less than needed must be refused, not answered with a cut-off value.
        EXPECT_EQ(zi_gf2m_elem_to_bytes(e, static_cast<std::uint32_t>(c.bytes - 1), &length, out.data()),
                  ZI_GF2M_ST_BUFFER_TOO_SMALL);
    }
}

TEST_F(Gf2mElem, BytesRoundTripMostSignificantFirst) {
    // 21 bytes 01 02 .. 15 into 163 bits: the last byte is bit 0..7 of word 0.
    std::vector<std::uint8_t> in(21);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i + 1);
    // The leading byte may only use 163 - 160 = 3 bits, and 5 fits; a larger value would lose bits
    // on the way out and break the round trip.
    in[0] = 0x05;  // bits 160..162 only
    Elem e(mem, 163);
    ASSERT_EQ(zi_gf2m_elem_from_bytes(in.data(), 21, e), ZI_ST_OK);
    EXPECT_EQ(e.get()->words[0], 0x0E0F101112131415ull);
    EXPECT_EQ(e.get()->words[1], 0x060708090A0B0C0Dull);
    // The 21 bytes split from the end into 8, 8 and 5, so the top word takes the first five, 05 02
    // 03 04 05, below three zero bytes.
    EXPECT_EQ(e.get()->words[2], 0x0000000502030405ull);
    std::vector<std::uint8_t> out(21);
    std::uint32_t length = 0;
    ASSERT_EQ(zi_gf2m_elem_to_bytes(e, 21, &length, out.data()), ZI_ST_OK);
    EXPECT_EQ(out, in);
}

TEST_F(Gf2mElem, ReaderUsesOnlyTheLastWordsOfLongInput) {
    Elem e(mem, 163);
    // A filler byte of 0xEE showing up in any word would mean that the reader had started too
    // early.
    std::vector<std::uint8_t> in(30, 0xEE);  // the first 6 bytes lie in front of the 24 read
    for (std::size_t i = 6; i < 30; ++i) in[i] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(zi_gf2m_elem_from_bytes(in.data(), 30, e), ZI_ST_OK);
    // The bits above bit 162 stay set here, so the reader fills whole words and does not cut the
    // value to the element's size.
    EXPECT_EQ(e.get()->words[2], 0x060708090A0B0C0Dull);
    EXPECT_EQ(e.get()->words[0], 0x161718191A1B1C1Dull);
    // 20 bytes are fewer than the 21 that 163 bits need, so the input is refused instead of being
    // padded.
    EXPECT_EQ(zi_gf2m_elem_from_bytes(in.data(), 20, e), ZI_GF2M_ST_BAD_INPUT);
}

TEST_F(Gf2mElem, ZeroAndOneTests) {
    Elem e(mem, 163);
    // Word 2 holds bits 128 to 162, its low 35; bit 40 of it lies outside the element and must not
    // make it count as nonzero.
    e.get()->words[2] = std::uint64_t{1} << 40;  // above bit 162 only
    EXPECT_EQ(zi_bits_trim_to_length(e), ZI_ST_OK);
    EXPECT_EQ(e.get()->words[2], 0u);
    e.get()->words[1] = 4;
    // The same call trims and tests for zero: it answers ZI_ST_OK for a zero element and this
    // status otherwise.
    EXPECT_EQ(zi_bits_trim_to_length(e), ZI_GF2M_ST_NOT_ZERO);
    // cmp_one follows the convention of comparisons: 0 means equal to one, 1 means different.
    EXPECT_EQ(zi_gf2m_elem_cmp_one(e), 1);
    e.set({1});
    EXPECT_EQ(zi_gf2m_elem_cmp_one(e), 0);
    e.set({~0ull, ~0ull, (1ull << 35) - 1});  // one in a normal basis is not one here
    EXPECT_EQ(zi_gf2m_elem_cmp_one(e), 1);

    Elem a(mem, 163, {1, 2, 3}), b(mem, 163, {1, 2, 3}), c(mem, 233), sum(mem, 163);
    EXPECT_EQ(zi_gf2m_elem_cmp(a, b), ZI_ST_OK);
    b.get()->words[2] = 7;
    EXPECT_EQ(zi_gf2m_elem_cmp(a, b), ZI_GF2M_ST_DIFFERENT);
    EXPECT_EQ(zi_gf2m_elem_cmp(a, c), ZI_GF2M_ST_SIZE_MISMATCH);
    EXPECT_EQ(zi_gf2m_elem_copy(a, c), ZI_GF2M_ST_SIZE_MISMATCH);
    EXPECT_EQ(zi_gf2m_elem_add(a, b, sum), ZI_ST_OK);
    // Addition is XOR: the equal words 1 and 2 cancel, and 3 ^ 7 leaves 4.
    EXPECT_EQ(sum.value(), (Poly{0, 0, 4}));
}

TEST_F(Gf2mElem, WordShiftsReturnTheBitsShiftedOut) {
    const std::uint64_t in[3] = {0x8000000000000001ull, 0x0123456789ABCDEFull, 0xF000000000000000ull};
    std::uint64_t out[3];
    // Word 0 is the least significant. The top four bits of in[2], 0xF, leave the array and come
    // back in the low end of the return value.
    EXPECT_EQ(zi_words_shl(in, 3, 4, out), 0xFu);
    EXPECT_EQ(out[0], 0x10ull);
    // The 8 at the end is the top nibble of in[0], carried into the next word.
    EXPECT_EQ(out[1], 0x123456789ABCDEF8ull);
    EXPECT_EQ(out[2], 0ull);
    // Shifting right, the low nibble of in[0], which is 1, comes back at the top of the returned
    // word, where it would stand in a word below in[0].
    EXPECT_EQ(zi_words_shr(in, 3, 4, out), 0x1000000000000000ull);
    EXPECT_EQ(out[0], 0xF800000000000000ull);
    EXPECT_EQ(out[1], 0x00123456789ABCDEull);
    EXPECT_EQ(out[2], 0x0F00000000000000ull);
    // A shift by zero is a case of its own: the carry from the neighbouring word would need a
    // shift by 64, which C++ leaves undefined for a 64-bit value. Nothing may move out and the
    // words stay the same.
    EXPECT_EQ(zi_words_shl(in, 3, 0, out), 0u);
    EXPECT_EQ(out[1], in[1]);
}

TEST_F(Gf2mElem, BitLengthOfByteStrings) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        std::int32_t bits;
    };
    // Leading zero bytes do not count and trailing ones do: {0, 0, 1, 0} has its top bit in the
    // second byte from the end, so 8 + 1 = 9. {0x02, 0x3B} gives 8 + 2 = 10.
    for (const Case& c : {Case{{0, 0, 1, 0}, 9}, Case{{0x80}, 8}, Case{{0, 0}, 0}, Case{{0x02, 0x3B}, 10}}) {
        // Starting from -1 shows that the all-zero string really gets a 0 written.
        std::int32_t bits = -1;
        EXPECT_EQ(zi_bytes_bit_length(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), &bits), 0);
        EXPECT_EQ(bits, c.bits);
    }
    std::int32_t bits = 0;
    const std::uint8_t one = 1;
    // Missing data, zero length and a missing result pointer each return 1.
    EXPECT_EQ(zi_bytes_bit_length(nullptr, 1, &bits), 1);
    EXPECT_EQ(zi_bytes_bit_length(&one, 0, &bits), 1);
    EXPECT_EQ(zi_bytes_bit_length(&one, 1, nullptr), 1);
}

// The descriptor table: each field information and what the descriptor makes of it.
TEST_F(Gf2mElem, DescriptorTable) {
    // polyKind matters only for rows that end as a polynomial, and k1 and k2 only for the sparse
    // kinds; other rows fill them with 0. k1 and k2 are the largest inner exponents in falling
    // order, 8 and 2 for {163, 8, 2, 1, 0}.
    struct Case {
        const char* what;
        std::int32_t kind;
        std::vector<std::uint8_t> data;
        ZiStatus status;
        std::int32_t state, degree, polyKind, k1, k2;
    };
    const std::vector<Case> cases = {
        {"normal basis 571", ZI_EC_FIELD_TYPE_NORMAL, {0x02, 0x3B}, ZI_ST_OK, ZI_EC_FIELD_NORMAL, 571, 0, 0, 0},
        {"normal basis, empty", ZI_EC_FIELD_TYPE_NORMAL, {}, ZI_ST_OK, ZI_EC_FIELD_NORMAL, 0, 0, 0, 0},
        {"normal basis, five bytes", ZI_EC_FIELD_TYPE_NORMAL, {0, 0, 0, 2, 0x3B}, ZI_GF2M_ST_BAD_INPUT,
         ZI_EC_FIELD_EMPTY, -1, 0, 0, 0},
        {"kind 3", 3, {0x02, 0x3B}, ZI_GF2M_ST_UNSUPPORTED, ZI_EC_FIELD_EMPTY, -1, 0, 0, 0},
        {"zero lead byte", ZI_EC_FIELD_TYPE_POLY, {0x00, 0x81}, ZI_GF2M_ST_BAD_INPUT, ZI_EC_FIELD_EMPTY, -1, 0, 0, 0},
        {"z^163+z^7+z^6+z^3+1", ZI_EC_FIELD_TYPE_POLY, polyBytes(polyFromExponents({163, 7, 6, 3, 0})), ZI_ST_OK,
         ZI_EC_FIELD_POLY, 163, ZI_GF2POLY_GENERAL, 0, 0},
        {"z^233+z^74+1", ZI_EC_FIELD_TYPE_POLY, polyBytes(polyFromExponents({233, 74, 0})), ZI_ST_OK,
         ZI_EC_FIELD_POLY, 233, ZI_GF2POLY_TRINOMIAL, 74, 0},
        {"z^163+z^8+z^2+z+1", ZI_EC_FIELD_TYPE_POLY, polyBytes(polyFromExponents({163, 8, 2, 1, 0})), ZI_ST_OK,
         ZI_EC_FIELD_POLY, 163, ZI_GF2POLY_PENTANOMIAL, 8, 2},
    };
    for (const Case& c : cases) {
        Z_EC_FIELD_DESC d;
        zi_ec_field_desc_init(mem, &d);
        // Rows whose set fails expect to find this -1 again, so a failure must not leave some
        // other degree behind.
        std::int32_t degree = -1;
        EXPECT_EQ(zi_ec_field_desc_set(&d, c.kind, c.data.data(), static_cast<std::uint32_t>(c.data.size()), &degree),
                  c.status)
            << c.what;
        EXPECT_EQ(d.state, c.state) << c.what;
        EXPECT_EQ(degree, c.degree) << c.what;
        if (d.state == ZI_EC_FIELD_POLY) {
            EXPECT_EQ(d.value.poly->kind, c.polyKind) << c.what;
            if (c.polyKind != ZI_GF2POLY_GENERAL) {
                EXPECT_EQ(d.value.poly->value.exponents.k1, c.k1) << c.what;
                EXPECT_EQ(d.value.poly->value.exponents.k2, c.k2) << c.what;
            }
            Z_GF2M_ARITH* arith = nullptr;
            ASSERT_EQ(zi_ec_field_desc_get_arith(&d, &arith), ZI_ST_OK) << c.what;
            EXPECT_EQ(arith->m, c.degree);
            Z_GF2M_ARITH* again = nullptr;
            ASSERT_EQ(zi_ec_field_desc_get_arith(&d, &again), ZI_ST_OK);
            // The descriptor keeps its arithmetic object: a second request must return the same
            // pointer, not another allocation.
            EXPECT_EQ(again, arith) << "made a second time";
        }
        zi_ec_field_desc_clear(&d);
        EXPECT_EQ(d.state, ZI_EC_FIELD_EMPTY);
        EXPECT_EQ(d.arith, nullptr);
    }
}

TEST_F(Gf2mElem, EmptyDescriptorMakesNoArithmetic) {
    Z_EC_FIELD_DESC d;
    zi_ec_field_desc_init(mem, &d);
    // Starts as null, so the check below shows that a refused request hands out no pointer.
    Z_GF2M_ARITH* arith = nullptr;
    EXPECT_EQ(zi_ec_field_desc_get_arith(&d, &arith), ZI_GF2M_ST_UNSUPPORTED);
    EXPECT_EQ(arith, nullptr);
    // A failed set leaves a descriptor that held a polynomial empty again.
    const auto f = polyBytes(polyFromExponents({233, 74, 0}));
    std::int32_t degree = 0;
    ASSERT_EQ(zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_POLY, f.data(), static_cast<std::uint32_t>(f.size()), &degree),
              ZI_ST_OK);
    // The arithmetic object is made first, so the failing set has both a polynomial and an object
    // to drop.
    ASSERT_EQ(zi_ec_field_desc_get_arith(&d, &arith), ZI_ST_OK);
    // The value would be a small degree, but five bytes are too long for a normal basis degree and
    // the length alone gets it refused.
    const std::uint8_t five[5] = {0, 0, 0, 0, 1};
    EXPECT_EQ(zi_ec_field_desc_set(&d, ZI_EC_FIELD_TYPE_NORMAL, five, 5, &degree), ZI_GF2M_ST_BAD_INPUT);
    EXPECT_EQ(d.state, ZI_EC_FIELD_EMPTY);
    EXPECT_EQ(d.arith, nullptr);
    // Clearing is also called on a descriptor that is already empty, and TearDown then finds out
    // whether the failed set released everything.
    zi_ec_field_desc_clear(&d);
}

}  // namespace
}  // namespace zel::test
