// Division, inverse, gcd, Jacobi symbol, Montgomery and Barrett arithmetic, exponent codes and
// exponentiation against Python's integers and sympy, with the Parts' edge cases as tables.

#include "MpbTestSupport.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

// Python's truncated division (the quotient rounded towards zero, the remainder with a's sign).
constexpr const char* kTruncated =
    "(lambda q: (q, a - q * b))((abs(a) // abs(b)) * (-1 if (a < 0) != (b < 0) else 1))";

// Gives 29 magnitudes: five small or boundary values, among them 2^64 - 1 and 2^64, the last
// one-word and first two-word numbers, then four shapes for each of six word counts. The caller
// adds the signs, so the strings here stay without one.
std::vector<std::string> divisionOperands(std::mt19937_64& rng) {
    std::vector<std::string> out = {"1", "2", "3", "ffffffffffffffff", "10000000000000000"};
    for (int n : {1, 2, 3, 4, 7, 9}) {
        for (Shape shape : {Shape::Random, Shape::AllOnes, Shape::SingleBit}) out.push_back(hexOf(makeWords(rng, n, shape)));
        Words tight = makeWords(rng, n, Shape::Random);
        tight.back() = 1;  // a small top word: the estimate needs its corrections
        out.push_back(hexOf(tight));
    }
    return out;
}

// Pairs 29 magnitudes with themselves under four sign combinations and two dividends, 6728
// divisions in all. The results are gathered as strings first and compared after a single Python
// run, so ours and rows must grow in step: index i in one belongs to index i in the other.
TEST(MpbModular, TruncatedDivisionOverEveryPairAndSign) {
    std::mt19937_64 rng(21);
    const std::vector<std::string> values = divisionOperands(rng);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    MpbFixture f;
    // The same q and r receive every result, so a short quotient has to replace a longer one, and
    // a positive result a negative one, with nothing left over from the division before.
    Z_MPB_INT* q = f.number();
    Z_MPB_INT* r = f.number();
    for (const std::string& x : values) {
        for (const std::string& y : values) {
            for (const char* sx : {"", "-"}) {
                for (const char* sy : {"", "-"}) {
                    // Products with a remainder below the divisor, and plain pairs.
                    Z_MPB_INT* a = f.number(sx + x);
                    Z_MPB_INT* m = f.number(sy + y);
                    Z_MPB_INT* big = f.number();
                    ASSERT_EQ(zi_mpb_mul(big, a, m, f.ctx()), ZI_ST_OK);
                    // The second argument picks the direction: 0 adds the word, 1 takes it away.
                    // The dividend becomes a * m + 12345, so for a large divisor the quotient lies
                    // at or right beside a.
                    ASSERT_EQ(zi_mpb_add_word(big, 0, 12345, f.ctx()), ZI_ST_OK);
                    for (Z_MPB_INT* dividend : {a, big}) {
                        ASSERT_EQ(zi_mpb_div(q, r, dividend, m, f.ctx()), ZI_ST_OK);
                        ours.push_back(hexOf(q) + " " + hexOf(r));
                        // The row is taken from the numbers themselves, not from x and y, since
                        // big exists only as a computed value. Python then divides exactly what
                        // the library divided.
                        rows.push_back({hexOf(dividend), hexOf(m)});
                    }
                }
            }
        }
    }
    const auto expected = python(kTruncated, rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0] << " / " << rows[i][1];
}

// The operands are hexadecimal and the quotient rounds towards zero. For -5 / 3 that gives -1 with
// remainder -2, since -1 * 3 - 2 = -5, where Python's own floor division would give -2 and 1. The
// remainder takes the sign of the dividend and never that of the divisor, as 5 / -3 leaving 2
// shows.
TEST(MpbModular, DivisionEdges) {
    const struct {
        const char* a;
        const char* m;
        const char* q;
        const char* r;
    } cases[] = {{"5", "-3", "-1", "2"}, {"-5", "3", "-1", "-2"}, {"-6", "3", "-2", "0"}, {"7", "1", "7", "0"},
                 {"3", "7", "0", "3"},   {"-3", "7", "0", "-3"}};
    for (const auto& c : cases) {
        MpbFixture f;
        Z_MPB_INT* q = f.number();
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(zi_mpb_div(q, r, f.number(c.a), f.number(c.m), f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(q), c.q) << c.a << " / " << c.m;
        EXPECT_EQ(hexOf(r), c.r) << c.a << " / " << c.m;
        // A remainder of zero must carry sign 0 even when the dividend is negative, as in -6 / 3.
        // The string comparison alone might not tell a negative zero from a plain one.
        EXPECT_EQ(r->used == 0 ? r->sign : 0, 0);
    }
    MpbFixture f;
    // The outputs start with recognisable values so that the failing division can be seen to leave
    // both of them untouched.
    Z_MPB_INT* q = f.number("11");
    Z_MPB_INT* r = f.number("22");
    EXPECT_EQ(zi_mpb_div(q, r, f.number("5"), f.number("0"), f.ctx()), ZI_MPB_ST_DIVISION_BY_ZERO);
    EXPECT_EQ(hexOf(q), "11");
    EXPECT_EQ(hexOf(r), "22");
}

TEST(MpbModular, InverseGcdAndJacobiAgainstPythonAndSympy) {
    std::mt19937_64 rng(22);
    MpbFixture f;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    Z_MPB_INT* out = f.number();
    // Up to the sizes of RSA primes and moduli, where the inverse takes its many-word steps.
    for (int n : {1, 2, 3, 5, 8, 16, 32}) {
        for (int i = 0; i < 12; ++i) {
            // The modulus has 64n - 59 to 64n bits, so its top word is filled to varying degrees.
            // The Jacobi symbol is defined only for an odd lower argument, so one modulus can
            // serve all three functions only if it is odd.
            const std::string m = hexOf(randomBits(rng, 64 * n - static_cast<int>(rng() % 60), true));
            // Odd rounds make a one word longer than the round's word count, so the functions also
            // meet an operand well above the modulus. Every third round uses a power of two, which
            // exercises long runs of factors of two.
            const std::string a = hexOf(makeWords(rng, n + static_cast<int>(i % 2), i % 3 == 0 ? Shape::SingleBit : Shape::Random));
            std::string line;
            ZiStatus rc = zi_mpb_mod_inverse(out, f.number(a), f.number(m), f.ctx());
            line += rc == ZI_MPB_ST_NO_INVERSE ? "x" : hexOf(out);
            // A missing inverse is an ordinary outcome here, but its status sticks to the context.
            // Without this reset the gcd and the Jacobi symbol below would return that old status
            // instead of doing their work.
            f.ctx()->status = ZI_ST_OK;
            ASSERT_EQ(zi_mpb_gcd(out, f.number(a), f.number(m), f.ctx()), ZI_ST_OK);
            line += " " + hexOf(out);
            // The start value 2 is no possible Jacobi symbol, so a call that reports success
            // without writing its result shows up in the comparison.
            int symbol = 2;
            ASSERT_EQ(zi_mpb_jacobi(f.number(a), f.number(m), f.ctx(), &symbol), ZI_ST_OK);
            line += symbol < 0 ? " -1" : " " + std::to_string(symbol);
            ours.push_back(line);
            rows.push_back({a, m});
        }
    }
    // "x" marks no inverse; the oracle prints its absence the same way.
    const auto expected = python(
        "(lambda i: ((i if i is not None else 0), math.gcd(a, b), jacobi_symbol(a, b)))"
        "(pow(a, -1, b) if math.gcd(a, b) == 1 else None)",
        rows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string want = expected[i];
        const bool invertible = ours[i].substr(0, 2) != "x ";
        if (!invertible) want = "x" + want.substr(want.find(' '));
        EXPECT_EQ(ours[i], want) << rows[i][0] << " mod " << rows[i][1];
    }
}

// Small cases that can be checked by hand, in hexadecimal. 3 * 5 = 15 is 1 mod 7, so 3 has the
// inverse 5; -3 is 4 mod 7 and 4 * 2 = 8 gives 2; a is ten, which reduces to 3 and again gives 5.
// 6 and 9 share the factor 3, so there is no inverse.
TEST(MpbModular, InverseGcdAndJacobiEdges) {
    const struct {
        const char* a;
        const char* m;
        ZiStatus status;
        const char* inverse;
    } inverses[] = {{"6", "9", ZI_MPB_ST_NO_INVERSE, ""}, {"3", "7", ZI_ST_OK, "5"}, {"-3", "7", ZI_ST_OK, "2"},
                    {"a", "7", ZI_ST_OK, "5"}};
    for (const auto& c : inverses) {
        MpbFixture f;
        Z_MPB_INT* r = f.number();
        EXPECT_EQ(zi_mpb_mod_inverse(r, f.number(c.a), f.number(c.m), f.ctx()), c.status) << c.a;
        if (c.status == 0) {
            EXPECT_EQ(hexOf(r), c.inverse) << c.a;
        }
    }
    {
        MpbFixture f;
        Z_MPB_INT* r = f.number();
        // Zero is a valid operand and gives the other number back, while a negative operand is
        // refused with a status instead of being replaced by its magnitude.
        ASSERT_EQ(zi_mpb_gcd(r, f.number("0"), f.number("c"), f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(r), "c");
        EXPECT_EQ(zi_mpb_gcd(r, f.number("-4"), f.number("6"), f.ctx()), ZI_MPB_ST_BAD_VALUE);
    }
    const struct {
        const char* a;
        const char* n;
        int symbol;
    } jacobi[] = {{"2", "7", 1}, {"3", "7", -1}, {"7", "f", -1}, {"7", "15", 0}, {"0", "1", 1}, {"-1", "7", -1}};
    // The table's lower arguments are hexadecimal: f is 15 and 15 is 21. (7/15) is (1/3) * (2/5) =
    // 1 * -1 = -1, and (7/21) is 0 because 7 divides both. (0/1) is 1 by definition, and (-1/7) is
    // -1 because 7 is 3 mod 4.
    for (const auto& c : jacobi) {
        MpbFixture f;
        int symbol = 5;
        ASSERT_EQ(zi_mpb_jacobi(f.number(c.a), f.number(c.n), f.ctx(), &symbol), ZI_ST_OK);
        EXPECT_EQ(symbol, c.symbol) << c.a << " / " << c.n;
    }
}

// Checks the Montgomery product a * b / R mod m, with R = 2^(64n) for an n-word modulus, beside
// the plain modular product of the same operands. The stored R^2 mod m is compared in a separate
// Python run, because it has one value for each modulus and not one for each pair.
TEST(MpbModular, MontgomeryProductAndModularProduct) {
    std::mt19937_64 rng(23);
    MpbFixture f;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours, squares;
    std::vector<std::vector<std::string>> squareRows;
    for (int n = 1; n <= 9; ++n) {
        Z_MPB_MODULUS record;
        zi_mpb_modulus_init(&record, f.ledger().get());
        // At most 63 bits are taken off 64n, so the modulus always needs exactly n words. The
        // check of record.words below depends on that.
        const std::string m = hexOf(randomBits(rng, 64 * n - static_cast<int>(rng() % 64), true));
        ASSERT_EQ(zi_mpb_modulus_set(&record, f.number(m), f.ctx()), ZI_ST_OK);
        EXPECT_EQ(record.words, n);
        for (int i = 0; i < 6; ++i) {
            Z_MPB_INT* a = f.number();
            Z_MPB_INT* b = f.number();
            // Both operands are brought below the modulus before the Montgomery product, whose
            // reduction keeps its result in range only while the product of the inputs stays below
            // m * R. b starts one word longer than the modulus, so it really needs this step.
            ASSERT_EQ(zi_mpb_mod(a, f.number(hexOf(makeWords(rng, n, Shape::Random))), &record.modulus, f.ctx()), ZI_ST_OK);
            ASSERT_EQ(zi_mpb_mod(b, f.number(hexOf(makeWords(rng, n + 1, Shape::AllOnes))), &record.modulus, f.ctx()), ZI_ST_OK);
            Z_MPB_INT* r = f.number();
            // Even rounds pass the same number as both factors, which covers squaring through the
            // product function; odd rounds pass two different numbers.
            ASSERT_EQ(zi_mpb_mont_mul(r, a, i % 2 == 0 ? a : b, &record, f.ctx()), ZI_ST_OK);
            std::string line = hexOf(r);
            ASSERT_EQ(zi_mpb_mod_mul(r, a, b, &record.modulus, f.ctx()), ZI_ST_OK);
            line += " " + hexOf(r);
            ours.push_back(line);
            // Python sees the columns as a to e. Column b is the second Montgomery factor, which
            // is a itself in even rounds, d is the word count that fixes R, and e is always the
            // real b, needed for the plain product.
            rows.push_back({hexOf(a), hexOf(i % 2 == 0 ? a : b), m, hexOf(Words{static_cast<ZiWord>(n)}), hexOf(b)});
        }
        squares.push_back(hexOf(&record.rSquared));
        squareRows.push_back({m, hexOf(Words{static_cast<ZiWord>(n)})});
        zi_mpb_modulus_free(&record);
    }
    // With R = 2^(64n), R^2 is 2^(128n): a two-word modulus, for example, stores 2^256 mod m. A
    // Montgomery product with this value brings a number into Montgomery form.
    EXPECT_EQ(squares, python("pow(2, 128*b, a)", squareRows)) << "R^2 mod m";
    const auto expected = python("(a * b * pow(2**(64*d), -1, c) % c, a * e % c)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << i;
}

// zi_mpb_mont_exp equals pow for moduli of 1 to 70 words, with full-size exponents.
TEST(MpbModular, MontgomeryExponentiationEqualsPowFrom1To70Words) {
    std::mt19937_64 rng(24);
    MpbFixture f;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int n = 1; n <= 70; ++n) {
        Z_MPB_MODULUS record;
        zi_mpb_modulus_init(&record, f.ledger().get());
        const std::string m = hexOf(randomBits(rng, 64 * n - static_cast<int>(rng() % 64), true));
        ASSERT_EQ(zi_mpb_modulus_set(&record, f.number(m), f.ctx()), ZI_ST_OK);
        // The base takes shape n % 3 and the exponent the next one round, so the two never share a
        // shape. n = 1 pairs an all-ones base with a single-bit exponent, n = 2 a single-bit base
        // with a random exponent, and n = 3 a random base with an all-ones exponent.
        const Shape shapes[] = {Shape::Random, Shape::AllOnes, Shape::SingleBit};
        // When n is a multiple of 3 the base is one word longer than the modulus, so the
        // exponentiation has to accept and reduce a base it was not given in reduced form.
        const std::string base = hexOf(makeWords(rng, n + (n % 3 == 0 ? 1 : 0), shapes[n % 3]));
        const std::string exponent = hexOf(makeWords(rng, n, shapes[(n + 1) % 3]));
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(zi_mpb_mont_exp(r, f.number(base), f.number(exponent), &record, f.ctx()), ZI_ST_OK);
        ours.push_back(hexOf(r));
        rows.push_back({base, exponent, m});
        zi_mpb_modulus_free(&record);
    }
    const auto expected = python("pow(a, b, c)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << (i + 1) << " words";
}

// Hexadecimal cases modulo 11 and 1. 3^5 = 243 is 1 mod 11, so the exponents 11 (17) and 10001
// (65537), both 2 mod 5, give 3^2 = 9. (-2)^3 = -8 becomes 3, so results are never negative. An
// exponent of zero gives 1, except modulo 1, where the only residue is 0.
TEST(MpbModular, ExponentiationEdges) {
    const struct {
        const char* base;
        const char* exponent;
        const char* m;
        const char* result;
    } cases[] = {
        {"0", "5", "b", "0"},   {"5", "0", "b", "1"},    {"5", "0", "1", "0"},  {"5", "1", "b", "5"},
        {"c", "1", "b", "1"},   {"-2", "3", "b", "3"},   {"3", "3", "b", "5"},  {"3", "11", "b", "9"},
        {"3", "10001", "b", "9"},
    };
    for (const auto& c : cases) {
        MpbFixture f;
        Z_MPB_MODULUS record;
        zi_mpb_modulus_init(&record, f.ledger().get());
        ASSERT_EQ(zi_mpb_modulus_set(&record, f.number(c.m), f.ctx()), ZI_ST_OK);
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(zi_mpb_mont_exp(r, f.number(c.base), f.number(c.exponent), &record, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(r), c.result) << c.base << "^" << c.exponent << " mod " << c.m;
        // The entry point that takes a bare modulus instead of a prepared record must agree with
        // it on every odd modulus in the table; the even ones are tested further down.
        ASSERT_EQ(zi_mpb_mod_exp_any(r, f.number(c.base), f.number(c.exponent), f.number(c.m), f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(r), c.result) << c.base << "^" << c.exponent << " mod " << c.m << " (any)";
        zi_mpb_modulus_free(&record);
    }
    {
        MpbFixture f;
        Z_MPB_MODULUS record;
        zi_mpb_modulus_init(&record, f.ledger().get());
        // a is ten, and Montgomery arithmetic needs an odd modulus, because the modulus must have
        // an inverse modulo the word size.
        EXPECT_EQ(zi_mpb_modulus_set(&record, f.number("a"), f.ctx()), ZI_MPB_ST_BAD_VALUE);
        // With the status cleared, the refusal on the next line comes from the exponentiation
        // itself, which finds a record without a usable modulus, and is not the earlier error
        // repeated.
        f.ctx()->status = ZI_ST_OK;
        EXPECT_EQ(zi_mpb_mont_exp(f.number(), f.number("3"), f.number("5"), &record, f.ctx()), ZI_MPB_ST_BAD_VALUE);
        zi_mpb_modulus_free(&record);
    }
    {
        MpbFixture f;
        Z_MPB_MODULUS record;
        zi_mpb_modulus_init(&record, f.ledger().get());
        // Zero is even too, yet it is reported as a division by zero and not as a bad value, so
        // callers can tell the two apart.
        EXPECT_EQ(zi_mpb_modulus_set(&record, f.number("0"), f.ctx()), ZI_MPB_ST_DIVISION_BY_ZERO);
        zi_mpb_modulus_free(&record);
    }
}

TEST(MpbModular, TheCancelRequestStopsTheMontgomeryExponentiation) {
    MpbFixture f;
    Z_MPB_MODULUS record;
    zi_mpb_modulus_init(&record, f.ledger().get());
    ASSERT_EQ(zi_mpb_modulus_set(&record, f.number("f123456789abcdef0123456789abcdef1"), f.ctx()), ZI_ST_OK);
    // The flag goes up only after the modulus is prepared, so the record is complete and the
    // exponentiation is the call that meets the request.
    f.ctx()->flags |= ZI_MPB_CTX_CANCEL;
    Z_MPB_INT* r = f.number("77");
    EXPECT_EQ(zi_mpb_mont_exp(r, f.number("3"), f.number("123456789abcdef"), &record, f.ctx()), ZI_MPB_ST_CANCELLED);
    EXPECT_EQ(zi_mpb_add(r, r, r, f.ctx()), ZI_MPB_ST_CANCELLED);  // sticky
    // The cancelled call must still hand back the temporaries it borrowed; otherwise every
    // cancellation would leave fewer of them for later calls on this context.
    EXPECT_EQ(f.ctx()->top, 0);
    zi_mpb_modulus_free(&record);
}

// Reads a code back the way every exponentiation does, as the exponent it stands for.
std::string decodeExponent(const std::uint8_t* code, bool joint, std::string* second) {
    // Exponents as Python expressions, built by the reading rule: x -> x^2 per squaring.
    const std::uint8_t* p = code + ZI_EXP_CODE_HEADER;
    // The exponents are kept as Python source text, because they run to hundreds of bits and fit
    // no built-in integer. Python evaluates the finished expression in ExponentCodes.
    std::string e1 = "0", e2 = "0";
    auto multiply = [&](int m) {
        if (joint) {
            const int digit = m / 2;
            e1 = "(" + e1 + " + " + std::to_string(digit % 4) + ")";
            e2 = "(" + e2 + " + " + std::to_string(digit / 4) + ")";
        } else {
            e1 = "(" + e1 + " + " + std::to_string(m) + ")";
        }
    };
    auto square = [&](int k) {
        e1 = "(" + e1 + " << " + std::to_string(k) + ")";
        e2 = "(" + e2 + " << " + std::to_string(k) + ")";
    };
    // A code is a row of byte pairs, a multiplier and then a count of squarings. Read as
    // exponents, multiplying adds and squaring doubles: {1, 4, 1, 0} is 1, shifted by 4 to 16,
    // plus 1, which is 17.
    multiply(p[0]);
    if (p[1] != 0) {
        square(p[1]);
        for (p += 2; p[1] != 0; p += 2) {
            // A multiplier of 0 means squarings only. Such pairs carry on a zero run too long for
            // the single count byte of one pair.
            if (p[0] != 0) multiply(p[0]);
            square(p[1]);
        }
    } else {
        // A first pair without squarings does not end the code. The closing pair still follows it,
        // so the reader steps there before taking the last multiplier.
        p += 2;
    }
    if (p[0] != 0) multiply(p[0]);
    if (second != nullptr) *second = e2;
    return e1;
}

// Looks for a pair and stops at the closing one, whose squaring count is 0. The first pair is
// exempt from that stop, as it may have a count of 0 without being the last. The match is tested
// before the stop, so the closing pair can be found too.
bool hasPair(const std::uint8_t* code, int multiplier, int squarings) {
    for (const std::uint8_t* p = code + ZI_EXP_CODE_HEADER;; p += 2) {
        if (p[0] == multiplier && p[1] == squarings) return true;
        if (p[1] == 0 && p != code + ZI_EXP_CODE_HEADER) return false;
    }
}

TEST(MpbModular, ExponentCodes) {
    MpbFixture f;
    const struct {
        const char* exponent;
        std::vector<std::uint8_t> pairs;
    } fixed[] = {{"3", {1, 1, 1, 0}}, {"11", {1, 4, 1, 0}}, {"10001", {1, 16, 1, 0}}};
    for (const auto& c : fixed) {
        std::uint8_t* code = nullptr;
        ASSERT_EQ(zi_mpb_exp_code(f.number(c.exponent), f.ledger().get(), &code, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(code[2], 1);
        EXPECT_EQ(code[3], 1);
        EXPECT_EQ(std::vector<std::uint8_t>(code + 6, code + 10), c.pairs) << c.exponent;
        // The first two bytes hold the code's whole length, high byte first: 6 header bytes and
        // two pairs of 2 bytes make 10.
        EXPECT_EQ((code[0] << 8) | code[1], 10);
        // The size handed to the free is worked out from the exponent's bit count, not read from
        // the length in the header.
        zi_mpb_exp_code_free(code, zi_mpb_exp_code_size(zi_mpb_num_bits(f.number(c.exponent))), f.ledger().get());
    }
    // Window widths by word count; zero runs over 255 squarings; codes read back as the exponent.
    std::mt19937_64 rng(25);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> decoded;
    const std::vector<std::pair<std::string, int>> widths = {
        {"10000000000000001", 4}, {"5", 1}, {"ffffffffffffffff", 1}, {hexOf(makeWords(rng, 3, Shape::Random)), 4},
        {hexOf(makeWords(rng, 4, Shape::Random)), 5}, {"1" + std::string(150, '0') + "1", 5},
        {"3" + std::string(80, '0'), 5}, {"1", 1}, {"2", 1}, {"6", 1}, {"8" + std::string(40, '0'), 4}};
    // In this table one-word exponents get width 1, those of two and three words width 4, and
    // those of four words or more width 5. 65 bits are already enough for width 4, while sixteen f
    // digits, exactly 64 bits, stay at 1.
    for (const auto& [exponent, width] : widths) {
        Z_MPB_INT* e = f.number(exponent);
        std::uint8_t* code = nullptr;
        ASSERT_EQ(zi_mpb_exp_code(e, f.ledger().get(), &code, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(code[2], width) << exponent;
        // The header counts half of the 2^width window values, since a window can be made to end
        // in a one bit and then needs odd powers only: 1 for width 1, 8 for width 4 and 16 for
        // width 5.
        EXPECT_EQ(code[3], 1 << (width - 1)) << exponent;
        // Only the 152-digit exponent qualifies. Its two one bits are 604 squarings apart, more
        // than twice what a count byte can hold, so a pair with multiplier 0 and the full 255 has
        // to appear.
        if (exponent.size() > 150) {
            EXPECT_TRUE(hasPair(code, 0, 255)) << "a zero run over 255 squarings";
        }
        decoded.push_back(decodeExponent(code, false, nullptr));
        rows.push_back({exponent});
        zi_mpb_exp_code_free(code, zi_mpb_exp_code_size(zi_mpb_num_bits(e)), f.ledger().get());
    }
    // The pointer starts at an arbitrary non-null address to prove that the call clears it. An
    // exponent of zero succeeds with no code at all, so there is nothing to free.
    std::uint8_t* none = reinterpret_cast<std::uint8_t*>(&rows);
    ASSERT_EQ(zi_mpb_exp_code(f.number("0"), f.ledger().get(), &none, f.ctx()), ZI_ST_OK);
    EXPECT_EQ(none, nullptr);
    // One oracle run: row i carries its index, which picks the reading to compare.
    std::string readings = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        readings += decoded[i] + ",";
        rows[i].push_back(hexOf(Words{static_cast<ZiWord>(i)}));
    }
    // Python evaluates the list of all readings for a row, picks entry b, the row's own index, and
    // compares it with the exponent in column a. A match comes back as 1.
    const auto same = python(readings + "][b] == a", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(same[i], "1") << rows[i][0] << " read back as " << decoded[i];
}

TEST(MpbModular, BarrettReductionAndEvenModulusExponentiation) {
    const struct {
        const char* x;
        const char* m;
        const char* q;
        const char* r;
    } reductions[] = {{"4", "4", "1", "0"}, {"3", "4", "0", "3"}, {"-7", "4", "-1", "-3"}, {"64", "a", "a", "0"}};
    // The quotient rounds towards zero here as in the plain division: -7 by 4 gives -1 and -3. 4
    // by 4 is the boundary where the value equals the modulus, and 64 by a is 100 / 10.
    for (const auto& c : reductions) {
        MpbFixture f;
        Z_MPB_BARRETT record;
        zi_mpb_barrett_init(&record, f.ledger().get());
        ASSERT_EQ(zi_mpb_barrett_set(&record, f.number(c.m), f.ctx()), ZI_ST_OK);
        Z_MPB_INT* q = f.number();
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(zi_mpb_barrett_reduce(q, r, f.number(c.x), &record, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(q), c.q) << c.x;
        EXPECT_EQ(hexOf(r), c.r) << c.x;
        zi_mpb_barrett_free(&record, ZI_MPB_WIPE);
    }
    const struct {
        const char* base;
        const char* exponent;
        const char* result;
    } powers[] = {{"3", "5", "3"}, {"0", "5", "0"}, {"3", "0", "1"}, {"c", "1", "2"}};
    // The modulus is ten, an even number that the Montgomery record refuses. 3^5 = 243 leaves 3,
    // and the base c, twelve, lies above the modulus and must come out as 2.
    for (const auto& c : powers) {
        MpbFixture f;
        Z_MPB_BARRETT record;
        zi_mpb_barrett_init(&record, f.ledger().get());
        ASSERT_EQ(zi_mpb_barrett_set(&record, f.number("a"), f.ctx()), ZI_ST_OK);
        Z_MPB_INT* r = f.number();
        ASSERT_EQ(zi_mpb_barrett_exp(r, f.number(c.base), f.number(c.exponent), &record, f.ctx()), ZI_ST_OK);
        EXPECT_EQ(hexOf(r), c.result) << c.base << "^" << c.exponent;
        zi_mpb_barrett_free(&record, ZI_MPB_WIPE);
    }
    // Random even moduli; exponents of 17 and 18 bits (window 1 and 3) and longer ones.
    std::mt19937_64 rng(26);
    MpbFixture f;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int n = 1; n <= 12; ++n) {
        Words m = randomBits(rng, 64 * n - static_cast<int>(rng() % 64), false);
        // Clearing the low bit makes the modulus even, so zi_mpb_mod_exp_any cannot use a
        // Montgomery record for it.
        m[0] &= ~static_cast<ZiWord>(1);
        for (int bits : {17, 18, 127, 128, 255, 256, 64 * n}) {
            const std::string base = hexOf(makeWords(rng, n + 1, Shape::Random));
            const std::string exponent = hexOf(randomBits(rng, bits, false));
            Z_MPB_INT* r = f.number();
            ASSERT_EQ(zi_mpb_mod_exp_any(r, f.number(base), f.number(exponent), f.number(hexOf(m)), f.ctx()), ZI_ST_OK);
            Z_MPB_BARRETT record;
            zi_mpb_barrett_init(&record, f.ledger().get());
            ASSERT_EQ(zi_mpb_barrett_set(&record, f.number(hexOf(m)), f.ctx()), ZI_ST_OK);
            Z_MPB_INT* q = f.number();
            Z_MPB_INT* rem = f.number();
            // Joining the two strings joins their digits, which gives one number longer than the
            // modulus, up to about 2n + 1 words. It is never negative, so Python's floor division
            // agrees with the truncating reduction.
            Z_MPB_INT* x = f.number(base + exponent);
            ASSERT_EQ(zi_mpb_barrett_reduce(q, rem, x, &record, f.ctx()), ZI_ST_OK);
            zi_mpb_barrett_free(&record, ZI_MPB_WIPE);
            ours.push_back(hexOf(r) + " " + hexOf(q) + " " + hexOf(rem));
            rows.push_back({base, exponent, hexOf(m), base + exponent});
        }
    }
    const auto expected = python("(pow(a, b, c), d // c, d % c)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << i;
}

}  // namespace
}  // namespace zel::test
