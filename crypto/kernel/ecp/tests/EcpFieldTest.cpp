// The field arithmetic of the curve code against Python's integers (Debian's python3): every
// NIST reduction and the Montgomery reduction on random values and on the boundaries where
// carries and the final corrections go wrong (0, 1, p - 1, p, values just above multiples of
// p, the largest double-width value); multiplication, squaring, addition, subtraction and
// inversion through the number conversions.

#include "kernel/ecp/ecp_field.h"

#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <random>

namespace zel::test {
namespace {

using namespace zi::ecp;

struct Prime {
    const char* name;
    std::string hex;
    FieldKind kind;
};

const Prime kPrimes[] = {
    {"P-192", "fffffffffffffffffffffffffffffffeffffffffffffffff", FieldKind::P192},
    {"P-224", "ffffffffffffffffffffffffffffffff000000000000000000000001", FieldKind::P224},
    {"P-256", "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff", FieldKind::P256Montgomery},
    {"P-384", "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
     FieldKind::P384},
    {"P-521", "1ff" + std::string(128, 'f'), FieldKind::P521},
    // brainpoolP256r1's prime and a 2-word prime (2^127 - 1): the Montgomery field.
    {"brainpool256", "a9fb57dba1eea9bc3e660a909d838d726e3bf623d52620282013481d1f6e5377", FieldKind::Montgomery},
    {"M127", "7fffffffffffffffffffffffffffffff", FieldKind::Montgomery},
    // One-word primes, the size of a generated 64-bit curve: the largest (sums carry out of the
    // word), the smallest, and the sparse 2^64 - 2^32 + 1.
    {"W64max", "ffffffffffffffc5", FieldKind::Montgomery},
    {"W64min", "800000000000001d", FieldKind::Montgomery},
    {"W64sparse", "ffffffff00000001", FieldKind::Montgomery},
};

// Test names and messages show the prime's name.
void PrintTo(const Prime& prime, std::ostream* os) { *os << prime.name; }

std::string hexOfWords(const std::uint64_t* w, int n) {
    char buf[17];
    std::string out;
    for (int i = n - 1; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(w[i]));
        out += buf;
    }
    const auto first = out.find_first_not_of('0');
    return first == std::string::npos ? "0" : out.substr(first);
}

void wordsOfHex(const std::string& hex, std::uint64_t* w, int n) {
    std::memset(w, 0, sizeof(std::uint64_t) * static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const std::size_t digit = hex.size() - 1 - i;
        const std::uint64_t v = static_cast<std::uint64_t>(std::stoi(hex.substr(digit, 1), nullptr, 16));
        ASSERT_LT(static_cast<int>(i / 16), n) << hex;
        w[i / 16] |= v << (4 * (i % 16));
    }
}

class EcpField : public ::testing::TestWithParam<Prime> {
protected:
    void SetUp() override {
        Num<Z_MPA_INT> p(mem, GetParam().hex);
        ASSERT_EQ(fieldSetup(p.get(), &field), ZI_ST_OK);
        ASSERT_EQ(field.kind, GetParam().kind);
    }
    void TearDown() override { expectAllWiped(ledger); }
    // Python's reduction of the double-width value t: t mod p, or t R^-1 mod p in Montgomery form.
    std::string reductionExpression() const {
        if (!montgomeryForm(field.kind)) return "a % b";
        return "a * pow(2**(64*" + std::to_string(field.words) + "), -1, b) % b";
    }
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Field field;
};

TEST_P(EcpField, ReductionMatchesPythonOnBoundariesAndRandomValues) {
    const std::string& p = GetParam().hex;
    const int n = field.words;
    // The reductions take any double-width value; P-224's, whose double width is 448 bits
    // inside eight words, values below 2^448 (every product of two elements).
    const std::string wide = std::to_string(field.kind == FieldKind::P224 ? 448 : 128 * n);
    // Python's "b" is hexadecimal: the shift count read in hex is fine as long as it is below 64 n.
    const auto multiples = python("(b * (1 << c), b * (1 << c) + 1, b * (1 << c) - 1) if b * (1 << c) < (1 << " + wide + ") else (0, 1, 2)",
                                  [&] {
                                      std::vector<std::vector<std::string>> rows;
                                      for (int k = 0; k < 64 * n; k += 17) {
                                          char hex[16];
                                          std::snprintf(hex, sizeof hex, "%x", k);
                                          rows.push_back({"0", p, hex});
                                      }
                                      return rows;
                                  }());
    std::vector<std::string> values = {"0", "1", p};
    const auto around = python("(b - 1, b + 1, (b - 1) * (b - 1), (1 << " + wide + ") - 1, b * b, b * b - 1, (1 << (64 * " + std::to_string(n) + ")) - 1)",
                               {{"0", p}});
    for (const auto& line : around) {
        std::istringstream in(line);
        std::string v;
        while (in >> v) values.push_back(v);
    }
    for (const auto& line : multiples) {
        std::istringstream in(line);
        std::string v;
        while (in >> v) values.push_back(v);
    }
    std::mt19937_64 rng(2021 + n);
    for (int i = 0; i < 200; ++i) {
        std::uint64_t w[2 * kMaxFieldWords];
        for (int j = 0; j < 2 * n; ++j) w[j] = rng();
        // Some with long runs of ones or zeros, where column carries pile up.
        if (i % 4 == 1) for (int j = 0; j < 2 * n; j += 2) w[j] = ~0ull;
        if (i % 4 == 2) for (int j = 1; j < 2 * n; j += 2) w[j] = 0;
        if (field.kind == FieldKind::P224) w[2 * n - 1] = 0;
        values.push_back(hexOfWords(w, 2 * n));
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (const auto& v : values) {
        std::uint64_t t[2 * kMaxFieldWords], r[kMaxFieldWords];
        wordsOfHex(v, t, 2 * n);
        if (montgomeryForm(field.kind)) {
            // Montgomery reduction takes values below p R.
            Num<Z_MPA_INT> value(mem, v), bound(mem, p);
            ASSERT_EQ(zi_mpa_lshift_words(n, bound.get()), ZI_ST_OK);
            if (zi_mpa_cmp(value.get(), bound.get()) >= 0) continue;
        }
        fieldReduce(field, t, r);
        // P-521's reduction gives limbs: the value they hold is the one to compare.
        if (field.kind == FieldKind::P521) fieldOut(field, r, r);
        rows.push_back({v, p});
        ours.push_back(hexOfWords(r, n));
    }
    const auto expected = python(reductionExpression(), rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0];
}

TEST_P(EcpField, OperationsMatchPython) {
    const std::string& p = GetParam().hex;
    const int n = field.words;
    std::mt19937_64 rng(77 + n);
    // Operands below p: random ones and the boundaries 0, 1, p - 1, p - 2.
    const auto edges = python("(b - 1, b - 2)", {{"0", p}});
    std::istringstream in(edges[0]);
    std::vector<std::string> operands = {"0", "1"};
    for (std::string v; in >> v;) operands.push_back(v);
    for (int i = 0; i < 30; ++i) {
        Num<Z_MPA_INT> a(mem, randomHex<Z_MPA_INT>(rng, n, i % 3 == 0 ? Shape::AllOnes : Shape::Random));
        Num<Z_MPA_INT> prime(mem, p);
        ASSERT_EQ(zi_mpa_mod(a.get(), prime.get(), a.get()), ZI_ST_OK);
        operands.push_back(a.hex());
    }
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < operands.size(); ++i) {
        const std::string& av = operands[i];
        const std::string& bv = operands[(i * 7 + 3) % operands.size()];
        Num<Z_MPA_INT> a(mem, av), b(mem, bv), out(mem);
        std::uint64_t x[kMaxFieldWords], y[kMaxFieldWords], r[kMaxFieldWords];
        ASSERT_EQ(fieldFromNumber(field, a.get(), x), ZI_ST_OK);
        ASSERT_EQ(fieldFromNumber(field, b.get(), y), ZI_ST_OK);
        std::string line;
        auto take = [&](const std::uint64_t* v) {
            ASSERT_EQ(fieldToNumber(field, v, out.get()), ZI_ST_OK);
            line += (line.empty() ? "" : " ") + out.hex();
        };
        fieldMul(field, x, y, r);
        take(r);
        fieldSqr(field, x, r);
        take(r);
        fieldAdd(field, x, y, r);
        take(r);
        fieldSub(field, x, y, r);
        take(r);
        fieldNeg(field, x, r);
        take(r);
        fieldInv(field, x, r);
        take(r);
        // In place: the result aliases an operand.
        fieldCopy(field, x, r);
        fieldMul(field, r, y, r);
        take(r);
        rows.push_back({av, bv, p});
        ours.push_back(line);
    }
    const auto expected = python(
        "(a * b % c, a * a % c, (a + b) % c, (a - b) % c, -a % c, pow(a, c - 2, c), a * b % c)", rows);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << rows[i][0] << " " << rows[i][1];
}

TEST_P(EcpField, NumbersNotBelowThePrimeAreRefused) {
    Num<Z_MPA_INT> p(mem, GetParam().hex);
    std::uint64_t x[kMaxFieldWords];
    EXPECT_EQ(fieldFromNumber(field, p.get(), x), ZI_MPA_ST_NOT_BELOW_MODULUS);
    ASSERT_EQ(zi_mpa_lshift(1, p.get()), ZI_ST_OK);
    EXPECT_EQ(fieldFromNumber(field, p.get(), x), ZI_MPA_ST_NOT_BELOW_MODULUS);
}

INSTANTIATE_TEST_SUITE_P(Primes, EcpField, ::testing::ValuesIn(kPrimes),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
}  // namespace zel::test
