// Polynomials over GF(p), for both word sizes: products, division and gcd against Python's
// integers; the Cantor-Zassenhaus split finding a linear factor and stopping when the cancel
// callback asks; allocation failures leaving numbers empty and wiped.

#include "MpaTestSupport.h"

#include "harness/Process.h"
#include "kernel/md/md_methods.h"
#include "kernel/rand/seedgen.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace zel::test {
namespace {

using namespace zi::mpa;

// A curve-sized prime, 1 mod 4 (2^127 - 1 is 3 mod 4; this one is P-224's).
const std::string kPrime = "ffffffffffffffffffffffffffffffff000000000000000000000001";

// The fixture owns the polynomials: poly() hands out pointers into polys, which stay valid until
// TearDown frees them all and only then checks the ledger. A deque is used because adding at its
// end does not move the elements already there; a vector could, and earlier pointers would dangle.
template <class N>
class MpaPolynomial : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& f : polys) fpolyFree(&f);
        polys.clear();
        expectAllWiped(ledger);
    }
    // A polynomial from hexadecimal coefficients, constant term first.
    ZiFpolyOf<N>* poly(const std::vector<std::string>& coeffs) {
        polys.emplace_back();
        ZiFpolyOf<N>* f = &polys.back();
        fpolyInit(mem, f);
        // Takes the highest degree, not the number of coefficients: three strings ask for degree
        // 2. The list must not be empty.
        EXPECT_EQ(fpolyEnsure(static_cast<std::int32_t>(coeffs.size()) - 1, f), ZI_ST_OK);
        // Coefficients are stored as given, without reduction, so callers pass values below p or
        // reduce them afterwards.
        for (std::size_t i = 0; i < coeffs.size(); ++i) setHex(&f->coeffs[i], coeffs[i]);
        f->degree = static_cast<std::int32_t>(coeffs.size()) - 1;
        return f;
    }
    // Uses the same order as poly(), constant term first, so x - 2 modulo 101 reads "63 1" and the
    // zero polynomial "0".
    static std::string text(const ZiFpolyOf<N>* f) {
        std::string out;
        for (std::int32_t i = 0; i <= f->degree; ++i) out += (i != 0 ? " " : "") + hexOfNumber(&f->coeffs[i]);
        return out;
    }

    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    std::deque<ZiFpolyOf<N>> polys;
};
TYPED_TEST_SUITE(MpaPolynomial, NumberTypes);

TYPED_TEST(MpaPolynomial, GcdOfProductsIsTheCommonFactor) {
    using N = TypeParam;
    Num<N> p(this->mem, "65");  // 101
    // (x - 1)(x - 2) = x^2 - 3x + 2 and (x - 2)(x - 3) = x^2 - 5x + 6, modulo 101.
    auto* a = this->poly({"2", "62", "1"});
    // Negative coefficients are written as 101 minus their size: -3 is 98, hexadecimal 62, and -5
    // is 96, hexadecimal 60.
    auto* b = this->poly({"6", "60", "1"});
    auto* g = this->poly({"0"});
    // The common factor is expected with a leading coefficient of 1; other multiples of x - 2
    // would also divide both.
    ASSERT_EQ(fpolyGcd(a, b, p.get(), g), ZI_ST_OK);
    EXPECT_EQ(this->text(g), "63 1");  // x - 2
    // The product and division give back the operands.
    auto* product = this->poly({"0"});
    auto* q = this->poly({"0"});
    auto* r = this->poly({"0"});
    ASSERT_EQ(fpolyMul(a, b, p.get(), product), ZI_ST_OK);
    // Dividing the product by b must give a again with nothing left over.
    ASSERT_EQ(fpolyDivmod(product, b, p.get(), q, r), ZI_ST_OK);
    EXPECT_EQ(this->text(q), this->text(a));
    EXPECT_EQ(this->text(r), "0");
    // A remainder: (x^2 - 3x + 2) mod (x - 5) = 25 - 15 + 2 = 12.
    auto* linear = this->poly({"60", "1"});
    ASSERT_EQ(fpolyMod(a, linear, p.get(), r), ZI_ST_OK);
    EXPECT_EQ(this->text(r), "c");
    auto* sum = this->poly({"0"});
    ASSERT_EQ(fpolyAdd(a, linear, p.get(), sum), ZI_ST_OK);
    EXPECT_EQ(this->text(sum), "62 63 1");  // (2 + 96) + (98 + 1) x + x^2
}

TYPED_TEST(MpaPolynomial, ProductsAndDivisionAgreeWithPython) {
    using N = TypeParam;
    std::mt19937_64 rng(3);
    Num<N> p(this->mem, kPrime);
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (int round = 0; round < 12; ++round) {
        // Degrees run from 1 to 6 and from 1 to 4, so the dividend is sometimes of lower degree.
        // Then the quotient is 0 and the remainder is a itself.
        const int da = 1 + static_cast<int>(rng() % 6), db = 1 + static_cast<int>(rng() % 4);
        std::vector<std::string> ca, cb;
        // The division gives 7 words of 32 bits but only 3 of 64, so coefficients have up to 224
        // or 192 bits.
        for (int i = 0; i <= da; ++i) ca.push_back(randomHex<N>(rng, 224 / kWordBits<N>, Shape::Random));
        for (int i = 0; i <= db; ++i) cb.push_back(randomHex<N>(rng, 224 / kWordBits<N>, Shape::Random));
        auto* a = this->poly(ca);
        auto* b = this->poly(cb);
        // A 224-bit value can be p or more, so all coefficients are reduced before the polynomials
        // are used.
        for (auto* f : {a, b}) {
            for (std::int32_t i = 0; i <= f->degree; ++i)
                ASSERT_EQ(mod(&f->coeffs[i], p.get(), &f->coeffs[i]), ZI_ST_OK);
        }
        auto* product = this->poly({"0"});
        auto* q = this->poly({"0"});
        auto* r = this->poly({"0"});
        ASSERT_EQ(fpolyMul(a, b, p.get(), product), ZI_ST_OK);
        ASSERT_EQ(fpolyDivmod(a, b, p.get(), q, r), ZI_ST_OK);
        // The spaces and bars must match the script's print call exactly, because the lines are
        // compared as text.
        ours.push_back(this->text(product) + " | " + this->text(q) + " | " + this->text(r));
        rows.push_back({this->text(a), this->text(b)});
    }
    // The oracle: schoolbook products and long division over Python's integers.
    std::string input;
    for (const auto& row : rows) input += row[0] + ";" + row[1] + "\n";
    // The loop clears the remainder from the top coefficient down, using u, the inverse of the
    // divisor's leading coefficient. If the dividend is the shorter one the loop does not run,
    // which leaves q as 0 and r as the dividend. Only the remainder is trimmed; the product and
    // quotient are printed at full length and so rely on non-zero leading coefficients in the
    // input.
    const std::string script = R"(
import sys
p = int(')" + kPrime + R"(', 16)
def h(f): return ' '.join(format(c, 'x') for c in f)
def trim(f):
    while len(f) > 1 and f[-1] == 0: f.pop()
    return f
for line in sys.stdin:
    a, b = ([int(t, 16) for t in part.split()] for part in line.strip().split(';'))
    prod = [0] * (len(a) + len(b) - 1)
    for i, x in enumerate(a):
        for j, y in enumerate(b): prod[i + j] = (prod[i + j] + x * y) % p
    r = a[:]; q = [0] * max(len(a) - len(b) + 1, 1); u = pow(b[-1], -1, p)
    for j in range(len(a) - 1, len(b) - 2, -1):
        c = r[j] * u % p
        if j - len(b) + 1 >= 0: q[j - len(b) + 1] = c
        for i in range(len(b)): r[j - len(b) + 1 + i] = (r[j - len(b) + 1 + i] - c * b[i]) % p
    r = trim(r[:max(len(b) - 1, 1)])
    print(h(prod) + ' | ' + h(q) + ' | ' + h(r))
)";
    std::istringstream lines(runPython(script, input));
    std::string line;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Stops if the script printed too few lines, instead of comparing against an old one.
        ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
        EXPECT_EQ(ours[i], line) << rows[i][0] << " / " << rows[i][1];
    }
}

// A seed generator over MD5 seeded with a fixed string, so a failure reproduces.
class Seedgen {
public:
    explicit Seedgen(Z_MEM* mem) {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(zi_seedgen_digest_new(mem, zi_method_md5_c_small(), &m_gen), ZI_ST_OK);
        const std::uint8_t seed[] = "polynomial split";
        // sizeof counts the terminating zero too, so the seed is 17 bytes; changing the length
        // changes the random sequence.
        EXPECT_EQ(zi_seedgen_seed(m_gen, seed, sizeof seed), ZI_ST_OK);
    }
    ~Seedgen() { zi_seedgen_digest_free(m_gen); }
    Z_SEEDGEN* get() { return m_gen; }

private:
    Z_SEEDGEN* m_gen = nullptr;
};

// A non-zero answer asks the split to stop. The context pointer carries the caller's counter, so
// the test can see how often it was polled.
std::int32_t stopAtOnce(void* calls) {
    ++*static_cast<int*>(calls);
    return 1;
}
[[nodiscard]] std::int32_t neverStop(void* calls) {
    ++*static_cast<int*>(calls);
    return 0;
}

TYPED_TEST(MpaPolynomial, SplitFindsALinearFactorAndStopsWhenCancelled) {
    using N = TypeParam;
    Num<N> p(this->mem, "65");  // 101
    // (x - 3)(x - 7)(x - 20) = x^3 - 30x^2 + 221x - 420, modulo 101: 85 + 19x + 71x^2 + x^3.
    auto* f = this->poly({"55", "13", "47", "1"});
    auto* factor = this->poly({"0"});
    int calls = 0;
    {
        // The inner block frees the generator before the next one is made. Both start from the
        // same seed, so the cancelled run begins with the same random values as this one.
        Seedgen random(this->mem);
        Z_CANCEL_CB goOn{neverStop, &calls, nullptr};
        // The 1 is the degree of the factors wanted; f is a product of three such factors, and
        // which one comes back depends on the random values.
        ASSERT_EQ(fpolySplit(random.get(), f, 1, p.get(), factor, &goOn), ZI_ST_OK);
    }
    EXPECT_GT(calls, 0) << "the split never polled";
    const std::string found = this->text(factor);
    // x - 3, x - 7 or x - 20: constant terms 98, 94, 81.
    EXPECT_TRUE(found == "62 1" || found == "5e 1" || found == "51 1") << found;

    // Reset so that the count below belongs to the second run alone.
    calls = 0;
    {
        Seedgen random(this->mem);
        Z_CANCEL_CB stop{stopAtOnce, &calls, nullptr};
        EXPECT_EQ(fpolySplit(random.get(), f, 1, p.get(), factor, &stop), ZI_MPA_ST_CANCELLED);
    }
    // One call exactly: the first refusal must end the work, with no further polling.
    EXPECT_EQ(calls, 1);

    // The poll itself: a record without a function answers 0 and calls nothing.
    Z_CANCEL_CB empty{nullptr, &calls, nullptr};
    EXPECT_EQ(zi_cancel_cb_poll(&empty), 0);
    EXPECT_EQ(zi_cancel_cb_poll(nullptr), 0);
}

TYPED_TEST(MpaPolynomial, FailedGrowthLeavesTheNumberEmptyAndWiped) {
    using N = TypeParam;
    // Wraps the fixture's ledger, so the memory used here is still checked at TearDown.
    FailingMem failing(this->ledger);
    N a{};
    numberInit(failing.get(), &a);
    setHex(&a, "123456789abcdef0123456789abcdef");
    Num<N> b(failing.get(), "5"), r(failing.get());
    // Set only now, because giving the numbers their values needs memory as well.
    failing.budget(0);
    // Asking for more than the present capacity forces a new allocation, which fails. The old
    // value is lost with it, so a caller cannot go on using the number after this status.
    EXPECT_EQ(ensureWords(a.capacity + 5, &a), ZI_MPA_ST_NO_MEMORY);
    EXPECT_EQ(a.words, nullptr);
    EXPECT_EQ(a.capacity, 0);
    EXPECT_EQ(a.length, 0);
    // This comes before the next growth because b must still hold its 5 here; it is r, still
    // empty, that cannot get storage.
    EXPECT_EQ(mul(b.get(), b.get(), r.get()), ZI_MPA_ST_NO_MEMORY);
    EXPECT_EQ(grow(40, b.get()), ZI_MPA_ST_NO_MEMORY);
    EXPECT_EQ(b->words, nullptr);
    failing.budget(-1);
}

}  // namespace
}  // namespace zel::test
