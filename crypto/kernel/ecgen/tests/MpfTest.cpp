// Floating-point and complex numbers and their functions against mpmath at a precision well
// above the one asked for: each result, read back exactly as (-1)^sign x mantissa x
// 2^(-64 exponent), must lie within the stated number of units of the last word of the truth.

#include "MpaTestSupport.h"

#include "harness/Process.h"
#include "kernel/ecgen/mpf.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <sstream>

namespace zel::test {
namespace {

// Numbers are built from a sign, an exponent and hex digits, passed through the zi_mpf and zi_mpc
// calls, and turned back to text. Results known exactly are compared as text on the spot; the
// others are gathered as checks and sent in one batch to a Python process, which works out the
// true value and measures the distance. All storage comes from the fixture's ledger, which is
// examined once the test body has ended. The small wrappers own the numbers, so a test can stop
// early and still give them back.
class Mpf : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its local wrappers are already destroyed, so
    // whatever they held has been given back by then.
    void TearDown() override { expectAllWiped(ledger); }
    LedgerMem ledger;
    // Initialised from the ledger, so it has to stay declared after it: members are constructed in
    // declaration order.
    Z_MEM* mem = ledger.get();
};

class F {
public:
    explicit F(Z_MEM* mem) : m_f(mem) {}
    // sign, exponent and the mantissa in hexadecimal
    F(Z_MEM* mem, int sign, int exponent, const std::string& hex) : F(mem) {
        // The value is mantissa x 2^(-64 exponent): exponent 1 with 18000000000000000 is 1.5, and
        // a negative exponent adds whole zero words, so -1 with 3 is 3 x 2^64.
        m_f->sign = sign;
        m_f->exponent = exponent;
        setHex(&m_f->mantissa, hex);
    }
    // The mantissa is held through a pointer to its words, so a memberwise copy would leave two
    // owners of one buffer.
    F(const F&) = delete;
    F& operator=(const F&) = delete;
    Z_MPA_FLOAT* get() { return m_f.get(); }
    Z_MPA_FLOAT* operator->() { return m_f.get(); }
    // Three fields parted by single spaces, sign and exponent in decimal and the mantissa in hex,
    // because the Python script splits the result on spaces and reads the last field in base 16.
    std::string text() const {
        return std::to_string(m_f->sign) + " " + std::to_string(m_f->exponent) + " " + hexOfNumber(&m_f->mantissa);
    }

private:
    ZEL::Scoped<Z_MPA_FLOAT> m_f;
};

class C {
public:
    explicit C(Z_MEM* mem) : m_c(mem) {}
    C(const C&) = delete;
    C& operator=(const C&) = delete;
    Z_MPA_COMPLEX* get() { return m_c.get(); }
    Z_MPA_COMPLEX* operator->() { return m_c.get(); }

private:
    ZEL::Scoped<Z_MPA_COMPLEX> m_c;
};

// The same text for one part of a complex number, which has no wrapper of its own.
std::string textOf(const Z_MPA_FLOAT* f) {
    return std::to_string(f->sign) + " " + std::to_string(f->exponent) + " " + hexOfNumber(&f->mantissa);
}

// Each check: an mpmath expression, the precision p, the units of 2^(-64 p) allowed, and the
// result. The oracle answers one line per check: "ok" or what it found.
struct Check {
    // Evaluated by Python as it stands, so it may hold neither the separator "|" nor a line break.
    std::string expression;
    int p;
    std::string units;  // a Python expression, which may use the true value `truth`
    std::string result;
};

// The answers carry no label and are matched to the checks by order alone, so the script must
// print exactly one line for each line it reads.
void expectClose(const std::vector<Check>& checks) {
    std::string input;
    for (const auto& c : checks) input += c.expression + "|" + std::to_string(c.p) + "|" + c.units + "|" + c.result + "\n";
    // For p = 2 the truth is computed with 64 x 10 + 256 = 896 bits against the 128 fraction bits
    // under test, so the oracle's own rounding does not show. The error is scaled by 2^(64 p),
    // which makes a difference of 2^-128 count as one unit there. The units are evaluated after
    // the truth because they may refer to it.
    const std::string script = R"(
import sys
from mpmath import mp, mpf, sqrt, cbrt, exp, cos, sin, pi, e
for line in sys.stdin:
    expression, p, units, result = line.rstrip('\n').split('|')
    p = int(p)
    sign, exponent, mantissa = result.split()
    mp.prec = 64 * (p + 8) + 256
    truth = eval(expression)
    units = eval(units)
    ours = (-1) ** int(sign) * mpf(int(mantissa, 16)) / mpf(2) ** (64 * int(exponent))
    error = abs(ours - truth) * mpf(2) ** (64 * p)
    print('ok' if error <= units else 'off by %s units: %s' % (mp.nstr(error, 8), mp.nstr(truth, 30)))
)";
    std::istringstream lines(runPython(script, input));
    std::string line;
    for (const auto& c : checks) {
        // If the script dies part way, the remaining checks have no line to read; stopping here
        // keeps them from being compared with a stale one.
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << "no answer for " << c.expression;
        EXPECT_EQ(line, "ok") << c.expression << " at p=" << c.p << ": " << c.result;
    }
}

TEST_F(Mpf, OneThirdIsEveryByte55) {
    F one(mem), three(mem), r(mem);
    ASSERT_EQ(zi_mpf_set_word(1, one.get()), ZI_ST_OK);
    ASSERT_EQ(zi_mpf_set_word(3, three.get()), ZI_ST_OK);
    ASSERT_EQ(zi_mpf_div(one.get(), three.get(), 2, r.get()), ZI_ST_OK);
    // 2^128 = 3 x 0x55...55 + 1, so the quotient to two words is 32 hex digits of 5 whether it is
    // cut or rounded to nearest.
    EXPECT_EQ(r.text(), "0 2 " + std::string(32, '5'));
    F zero(mem, 0, 0, "0");
    EXPECT_EQ(zi_mpf_div(one.get(), zero.get(), 2, r.get()), ZI_MPA_ST_DIVIDE_BY_ZERO);
}

// The row -1.5 separates this rule from rounding halves upward, which would give -1. The fourth
// row is (2^127 - 1) / 2^128, one step of the last word short of a half, and must still fall to
// zero.
TEST_F(Mpf, IntegerRoundingTakesHalvesAwayFromZero) {
    const struct {
        int sign, exponent;
        const char* mantissa;
        int outSign;
        const char* out;
    } rows[] = {
        {0, 1, "18000000000000000", 0, "2"},   // 1.5
        {1, 1, "18000000000000000", 1, "2"},   // -1.5
        {0, 1, "14000000000000000", 0, "1"},   // 1.25
        {0, 2, "7fffffffffffffff" "ffffffffffffffff", 0, "0"},  // just below one half
        {0, -1, "3", 0, "30000000000000000"},  // 3 x 2^64
        {0, 0, "2a", 0, "2a"},
    };
    for (const auto& row : rows) {
        F f(mem, row.sign, row.exponent, row.mantissa);
        Z_MPA_SIGNED out{};
        zi_mpa_signed_init(mem, &out);
        ASSERT_EQ(zi_mpf_to_int(f.get(), &out), ZI_ST_OK);
        EXPECT_EQ(out.sign, row.outSign) << row.mantissa;
        EXPECT_EQ(hexOfNumber(&out.magnitude), row.out) << row.mantissa;
        zi_mpa_signed_free(&out);
    }
}

TEST_F(Mpf, SumsDifferencesAndProductsAgreeWithMpmath) {
    // x is about 1.14 with one fraction word and y about -0.17 with two, so the words must be
    // aligned first. The signs differ, so the addition subtracts magnitudes and the subtraction
    // adds them.
    F x(mem, 0, 1, "1243f6a8885a308d3"), y(mem, 1, 2, "2b7e151628aed2a6abf7158809cf4f3c"), r(mem);
    std::vector<Check> checks;
    const std::string xs = "mpf(0x1243f6a8885a308d3) / 2**64", ys = "-mpf(0x2b7e151628aed2a6abf7158809cf4f3c) / 2**128";
    // The precisions run from fewer fraction words than the operands have to more. At p = 0 a unit
    // is a whole 1: x / y is about -6.72, and both -6 and -7 pass.
    for (int p : {0, 1, 2, 3}) {
        ASSERT_EQ(zi_mpf_add(x.get(), y.get(), p, r.get()), ZI_ST_OK);
        checks.push_back({xs + " + " + ys, p, "1", r.text()});
        ASSERT_EQ(zi_mpf_sub(x.get(), y.get(), p, r.get()), ZI_ST_OK);
        checks.push_back({xs + " - (" + ys + ")", p, "1", r.text()});
        ASSERT_EQ(zi_mpf_sub(y.get(), x.get(), p, r.get()), ZI_ST_OK);
        checks.push_back({ys + " - (" + xs + ")", p, "1", r.text()});
        ASSERT_EQ(zi_mpf_div(x.get(), y.get(), p, r.get()), ZI_ST_OK);
        checks.push_back({"(" + xs + ") / (" + ys + ")", p, "1", r.text()});
    }
    expectClose(checks);
    // The operands are unchanged by the alignment.
    EXPECT_EQ(x.text(), "0 1 1243f6a8885a308d3");
    EXPECT_EQ(y.text(), "1 2 2b7e151628aed2a6abf7158809cf4f3c");
    // x + (-x) is zero with x's sign.
    F minusY(mem, 0, 2, "2b7e151628aed2a6abf7158809cf4f3c");
    ASSERT_EQ(zi_mpf_add(y.get(), minusY.get(), 2, r.get()), ZI_ST_OK);
    EXPECT_TRUE(zi_mpf_is_zero(r.get()));
    EXPECT_EQ(r->sign, 1);
    // A product whose exponents add up to no more than p keeps every word.
    C c(mem), scaled(mem);
    ASSERT_EQ(zi_mpc_set_word(3, c.get()), ZI_ST_OK);
    ASSERT_EQ(zi_mpc_scale(y.get(), c.get(), 2, scaled.get()), ZI_ST_OK);
    EXPECT_EQ(textOf(&scaled->re), "1 2 " + python("3 * a", {{"2b7e151628aed2a6abf7158809cf4f3c"}})[0]);
    EXPECT_TRUE(zi_mpf_is_zero(&scaled->im));
}

TEST_F(Mpf, ComplexQuotientsAndArrays) {
    C u(mem), v(mem), r(mem);
    // (1 + i) / (1 - i) = i
    for (int p : {1, 2, 4}) {
        ASSERT_EQ(zi_mpc_set_word(1, u.get()), ZI_ST_OK);
        ASSERT_EQ(zi_mpf_set_word(1, &u->im), ZI_ST_OK);
        ASSERT_EQ(zi_mpc_set_word(1, v.get()), ZI_ST_OK);
        ASSERT_EQ(zi_mpf_set_word(1, &v->im), ZI_ST_OK);
        // Sign and magnitude are separate fields, so this alone turns 1 + i into 1 - i.
        v->im.sign = 1;
        ASSERT_EQ(zi_mpc_div(u.get(), v.get(), p, r.get()), ZI_ST_OK);
        EXPECT_TRUE(zi_mpf_is_zero(&r->re)) << p;
        // The quotient is (1 + i)^2 / 2 = 2i / 2. The 1 is expected with its p fraction words kept
        // rather than trimmed: for p = 1 the text is "0 1 10000000000000000".
        EXPECT_EQ(textOf(&r->im), "0 " + std::to_string(p) + " 1" + std::string(16 * static_cast<std::size_t>(p), '0'));
    }
    // (3 + 2i) x (-5 + 7i) and (3 + 2i) / (-5 + 7i)
    F a(mem, 0, 0, "3"), b(mem, 0, 0, "2"), c(mem, 1, 0, "5"), d(mem, 0, 0, "7");
    ASSERT_EQ(zi_mpf_copy(a.get(), &u->re), ZI_ST_OK);
    ASSERT_EQ(zi_mpf_copy(b.get(), &u->im), ZI_ST_OK);
    ASSERT_EQ(zi_mpf_copy(c.get(), &v->re), ZI_ST_OK);
    // This part was last given sign 1 for 1 - i, so the copy must bring over d's sign 0 as well;
    // otherwise the checks below would be working with -5 - 7i.
    ASSERT_EQ(zi_mpf_copy(d.get(), &v->im), ZI_ST_OK);
    std::vector<Check> checks;
    ASSERT_EQ(zi_mpc_mul(u.get(), v.get(), 2, r.get()), ZI_ST_OK);
    // The product is -15 + 21i - 10i - 14 = -29 + 11i. Integers leave nothing to round, hence zero
    // units.
    checks.push_back({"(mp.mpc(3, 2) * mp.mpc(-5, 7)).real", 2, "0", textOf(&r->re)});
    checks.push_back({"(mp.mpc(3, 2) * mp.mpc(-5, 7)).imag", 2, "0", textOf(&r->im)});
    ASSERT_EQ(zi_mpc_div(u.get(), v.get(), 3, r.get()), ZI_ST_OK);
    // The quotient is (-1 - 31i) / 74, which has no finite binary form, so one unit is allowed.
    checks.push_back({"(mp.mpc(3, 2) / mp.mpc(-5, 7)).real", 3, "1", textOf(&r->re)});
    checks.push_back({"(mp.mpc(3, 2) / mp.mpc(-5, 7)).imag", 3, "1", textOf(&r->im)});
    F n(mem);
    ASSERT_EQ(zi_mpc_norm(v.get(), 2, n.get()), ZI_ST_OK);
    checks.push_back({"mpf(74)", 2, "0", n.text()});
    expectClose(checks);
    C zero(mem);
    ASSERT_EQ(zi_mpc_set_word(0, zero.get()), ZI_ST_OK);
    EXPECT_EQ(zi_mpc_div(u.get(), zero.get(), 2, r.get()), ZI_MPA_ST_DIVIDE_BY_ZERO);

    Z_MPA_COMPLEX_ARRAY array{};
    zi_mpc_array_init(mem, &array);
    // The argument is the highest index wanted, so 4 gives the five items 0 to 4.
    ASSERT_EQ(zi_mpc_array_alloc(4, &array), ZI_ST_OK);
    EXPECT_EQ(array.count, 5u);
    ASSERT_EQ(zi_mpc_set_word(9, &array.items[4]), ZI_ST_OK);
    Z_MPA_COMPLEX* before = array.items;
    ASSERT_EQ(zi_mpc_array_alloc(3, &array), ZI_ST_OK);  // holds more: nothing changes
    EXPECT_EQ(array.items, before);
    EXPECT_EQ(hexOfNumber(&array.items[4].re.mantissa), "9");
    ASSERT_EQ(zi_mpc_array_alloc(5, &array), ZI_ST_OK);  // n equal to the count: n + 1 fresh ones
    EXPECT_EQ(array.count, 6u);
    // The items were replaced, not extended: the 9 stored at index 4 is gone, and a caller that
    // needs old values must save them first.
    EXPECT_EQ(array.items[4].re.mantissa.words, nullptr);
    zi_mpc_array_free(&array);
    EXPECT_EQ(array.count, 0u);
}

TEST_F(Mpf, RootsPowersExponentialsAndExpiAgreeWithMpmath) {
    std::vector<Check> checks;
    F r(mem);
    const struct {
        const char* name;
        int sign, exponent;
        const char* mantissa;
        const char* value;
    } inputs[] = {
        {"2", 0, 0, "2", "mpf(2)"},
        {"4", 0, 0, "4", "mpf(4)"},
        {"1/7", 0, 1, "2492492492492492", "mpf(0x2492492492492492) / 2**64"},
        {"big", 0, 0, "3b9aca07", "mpf(0x3b9aca07)"},
    };
    for (const auto& in : inputs) {
        // The expression for 1/7 uses the same truncated word as the input, so the cut made in
        // writing 1/7 is not charged to the root.
        F x(mem, in.sign, in.exponent, in.mantissa);
        for (int p : {1, 2, 3}) {
            ASSERT_EQ(zi_mpf_sqrt(x.get(), p, r.get()), ZI_ST_OK) << in.name;
            checks.push_back({std::string("sqrt(") + in.value + ")", p, "1", r.text()});
            ASSERT_EQ(zi_mpf_cbrt(x.get(), p, r.get()), ZI_ST_OK) << in.name;
            checks.push_back({std::string("cbrt(") + in.value + ")", p, "2", r.text()});
        }
    }
    F minusEight(mem, 1, 0, "8"), minusOne(mem, 1, 0, "1");
    ASSERT_EQ(zi_mpf_cbrt(minusEight.get(), 2, r.get()), ZI_ST_OK);
    // A cube root keeps the sign of its argument, while the square root of a negative number is
    // refused with a status.
    checks.push_back({"mpf(-2)", 2, "1", r.text()});
    EXPECT_EQ(zi_mpf_sqrt(minusOne.get(), 2, r.get()), ZI_MPF_ST_NEGATIVE_ROOT);

    // Powers: n = 0, odd and even powers of a negative base.
    F base(mem, 1, 1, "18000000000000000");  // -1.5
    // The exponents are hexadecimal, so "a" is 10 and "41" is 65; they are turned to decimal for
    // the Python expression.
    for (const char* n : {"0", "1", "7", "a", "41"}) {
        Num<Z_MPA_INT> exponent(mem, n);
        ASSERT_EQ(zi_mpf_pow_int(base.get(), exponent.get(), 2, r.get()), ZI_ST_OK);
        checks.push_back({std::string("mpf(-1.5) ** ") + std::to_string(std::stoi(n, nullptr, 16)), 2, "4", r.text()});
    }
    // e^x: 0, 1, small, negative, and one whole word above the point.
    const struct {
        int sign, exponent;
        const char* mantissa;
        const char* value;
    } exps[] = {
        {0, 0, "0", "mpf(0)"},
        {0, 0, "1", "mpf(1)"},
        {0, 1, "8000000000000000", "mpf(0.5)"},
        {1, 1, "2492492492492492", "-mpf(0x2492492492492492) / 2**64"},
        {0, 1, "3c0000000000000000", "mpf(60)"},
    };
    for (const auto& in : exps) {
        F x(mem, in.sign, in.exponent, in.mantissa);
        ASSERT_EQ(zi_mpf_exp(x.get(), 2, r.get()), ZI_ST_OK) << in.value;
        // 60 words of squarings at p words: relative to e^60's size, a few units more.
        // An argument with whole words above the point is summed scaled down by 2^64 per word
        // and raised back by 64 squarings at precision p, which cost the last word: the result
        // holds to about 2^-60 of its size. Arguments below one keep p words.
        const std::string units = in.exponent < static_cast<int>(std::string(in.mantissa).size() + 15) / 16 &&
                                          std::string(in.mantissa) != "0"
                                      ? "abs(truth) * 2**(64 * 2 - 60)"
                                      : "4";
        checks.push_back({std::string("exp(") + in.value + ")", 2, units, r.text()});
    }
    // cos x + i sin x at 0, 1, pi/2 and -3.
    C z(mem);
    // The scale is also written out as 64 * 3 and 2**192 in the strings below, so the three must
    // change together.
    const int p = 3;
    // Python ends its output with a line break, which the rows below cut off before using the
    // digits. The angle falls short of pi/2 by less than 2^-192, so its cosine is below one unit.
    const std::string halfPi = runPython(
        "from mpmath import mp, pi\nmp.prec = 512\nprint(format(int(pi / 2 * 2**(64 * 3)), 'x'))");
    const struct {
        int sign, exponent;
        std::string mantissa;
        std::string value;
    } angles[] = {
        {0, 0, "0", "mpf(0)"},
        {0, 0, "1", "mpf(1)"},
        {0, p, halfPi.substr(0, halfPi.find('\n')), "mpf(0x" + halfPi.substr(0, halfPi.find('\n')) + ") / 2**192"},
        {1, 0, "3", "mpf(-3)"},
    };
    for (const auto& in : angles) {
        F x(mem, in.sign, in.exponent, in.mantissa);
        ASSERT_EQ(zi_mpc_expi(x.get(), p, z.get()), ZI_ST_OK) << in.value;
        checks.push_back({"cos(" + in.value + ")", p, "8", textOf(&z->re)});
        checks.push_back({"sin(" + in.value + ")", p, "8", textOf(&z->im)});
    }
    // i^4 = 1 and (1 + i)^5 = -4 - 4i.
    C iUnit(mem), w(mem);
    ASSERT_EQ(zi_mpc_set_word(0, iUnit.get()), ZI_ST_OK);
    ASSERT_EQ(zi_mpf_set_word(1, &iUnit->im), ZI_ST_OK);
    Num<Z_MPA_INT> four(mem, "4"), five(mem, "5");
    ASSERT_EQ(zi_mpc_pow_int(iUnit.get(), four.get(), 2, w.get()), ZI_ST_OK);
    checks.push_back({"mpf(1)", 2, "0", textOf(&w->re)});
    checks.push_back({"mpf(0)", 2, "0", textOf(&w->im)});
    // The imaginary part is still 1, so this makes 1 + i. Its square is 2i, its fourth power -4,
    // and one more factor gives -4 - 4i, again with nothing to round.
    ASSERT_EQ(zi_mpf_set_word(1, &iUnit->re), ZI_ST_OK);
    ASSERT_EQ(zi_mpc_pow_int(iUnit.get(), five.get(), 2, w.get()), ZI_ST_OK);
    checks.push_back({"mpf(-4)", 2, "0", textOf(&w->re)});
    checks.push_back({"mpf(-4)", 2, "0", textOf(&w->im)});
    expectClose(checks);
}

}  // namespace
}  // namespace zel::test
