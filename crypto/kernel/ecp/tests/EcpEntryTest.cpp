// The byte-level multiplication entry: its length checks, the point at infinity it answers for
// zero inputs, the table and plain roads agreeing, a table of another point refused, and its
// products on P-256 and a generic-prime curve against python3-cryptography, and on a curve over a
// one-word prime against Python's integers.

#include "kernel/ecp/ecp_entry.h"

#include "kernel/ecp/ecp_fixed.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "EcpTestCurves.h"
#include "MpaTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

using namespace zi::ecp;

// Runs the byte-level entry through a curve record, as a caller would, on each curve of the
// parameter list. SetUp turns the curve's hexadecimal constants into bytes, padding odd-length
// strings with a leading zero digit, and fills the record from them. The tests then call multiply,
// with or without a table made by table(), and compare statuses and encoded points. TearDown
// checks the memory ledger after every test.
Bytes bytesOfHex(std::string hex) {
    if (hex.size() % 2 != 0) hex = "0" + hex;
    return fromHex(hex);
}

// pythonCurve names the curve class in the Python script, or is "plain" for a curve the script
// multiplies on integers. It also gives the test its name.
struct EntryCurve {
    const CurveParams* params;
    const Z_EC_METHOD_TABLE* table;
    const char* pythonCurve;
};

class EcpEntry : public ::testing::TestWithParam<EntryCurve> {
protected:
    void SetUp() override {
        const CurveParams& c = *GetParam().params;
        p = bytesOfHex(c.p);
        a = bytesOfHex(c.a);
        b = bytesOfHex(c.b);
        n = bytesOfHex(c.n);
        int bits = static_cast<int>(8 * p.size());
        // Counts down from whole bytes until the top bit of the first byte is reached. For P-521
        // the 66 bytes start with 0x01, so 528 loses 7 and gives 521. The first byte must not be
        // zero, or the loop would not end.
        for (std::uint8_t top = p[0]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
        fieldBytes = p.size();
        g = {0x04};
        for (const char* coordinate : {c.gx, c.gy}) {
            Bytes v = bytesOfHex(coordinate);
            // Pads on the left to the field width, since a coordinate's hexadecimal may be shorter
            // than p and the encoding has fixed-width halves.
            g.insert(g.end(), fieldBytes - v.size(), 0);
            g.insert(g.end(), v.begin(), v.end());
        }
        // The record keeps pointers into p, a, b and n, so these vectors must not be resized or
        // reassigned while it is in use.
        record = {static_cast<std::uint32_t>(bits),
                  p.data(),
                  static_cast<std::uint32_t>(p.size()),
                  a.data(),
                  static_cast<std::uint32_t>(a.size()),
                  b.data(),
                  static_cast<std::uint32_t>(b.size()),
                  n.data(),
                  static_cast<std::uint32_t>(n.size()),
                  zi_ecp_mul_entry,
                  GetParam().table};
        ASSERT_EQ(curveSetup(mem, c, &curve), ZI_ST_OK);
    }
    void TearDown() override { expectAllWiped(ledger); }

    Bytes table(const Bytes& point, std::uint32_t header) {
        std::size_t size = 0;
        // The size is asked for first and the buffer made to exactly that size. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(zi_ec_precomp_size(header, static_cast<std::uint32_t>(curve.orderBits),
                                     static_cast<std::uint32_t>(curve.fieldBytes), &size),
                  ZI_ST_OK);
        Bytes out(size);
        std::size_t length = 0;
        EXPECT_EQ(zi_ecp_precomp_build(mem, curve, point.data(), point.size(), header, out.data(), out.size(), &length),
                  ZI_ST_OK);
        return out;
    }

    // The entry's status and output (the whole capacity).
    ZiStatus multiply(const Bytes& k, const Bytes& point, const Bytes* t, Bytes* out, std::size_t capacity = 0) {
        // A capacity of 0 means the exact size of an uncompressed point. The fill byte 0xa5 makes
        // it visible whether the entry wrote to the output.
        out->assign(capacity == 0 ? 2 * fieldBytes + 1 : capacity, 0xa5);
        return record.entry(mem, k.data(), static_cast<std::uint32_t>(k.size()), point.data(),
                            static_cast<std::uint32_t>(point.size()), t == nullptr ? nullptr : t->data(),
                            t == nullptr ? 0 : static_cast<std::uint32_t>(t->size()), out->data(),
                            static_cast<std::uint32_t>(out->size()), &record);
    }

    // The form the tests expect for infinity: the uncompressed prefix followed by zeros for both
    // coordinates.
    Bytes infinity() const {
        Bytes out(2 * fieldBytes + 1, 0);
        out[0] = 0x04;
        return out;
    }

    // The ledger is declared before mem, which is taken from it, and before the curve, so it is
    // also destroyed after the curve.
    LedgerMem ledger;
    Z_MEM* mem = ledger.get();
    Bytes p, a, b, n, g;
    std::size_t fieldBytes = 0;
    Z_ECP_CURVE_RECORD record{};
    Curve curve;
};

TEST_P(EcpEntry, LengthsAreChecked) {
    Bytes out;
    const Bytes k{0x05};
    const Bytes shortPoint(g.begin(), g.end() - 1);
    EXPECT_EQ(multiply(k, shortPoint, nullptr, &out), ZI_ECP_ST_POINT_LENGTH);
    Bytes longPoint = g;
    longPoint.push_back(0);
    EXPECT_EQ(multiply(k, longPoint, nullptr, &out), ZI_ECP_ST_POINT_LENGTH);
    // One byte less than the 2n + 1 an encoded point takes.
    EXPECT_EQ(multiply(k, g, nullptr, &out, 2 * fieldBytes), ZI_ECP_ST_OUT_TOO_SMALL);
    for (std::uint8_t byte : out) EXPECT_EQ(byte, 0xa5);  // nothing written
}

TEST_P(EcpEntry, ZeroInputsGiveInfinity) {
    Bytes out;
    const Bytes zeroPoint = infinity();
    // Zero as one byte, as 40 bytes and as no bytes at all must be treated alike.
    for (const Bytes& k : {Bytes{0}, Bytes(40, 0), Bytes{}}) {
        EXPECT_EQ(multiply(k, g, nullptr, &out), ZI_ST_OK);
        EXPECT_EQ(toHex(out), toHex(infinity()));
    }
    EXPECT_EQ(multiply(Bytes{0x07}, zeroPoint, nullptr, &out), ZI_ST_OK);
    EXPECT_EQ(toHex(out), toHex(infinity()));
    // The order itself: the multiplication runs and lands on the point at infinity.
    EXPECT_EQ(multiply(n, g, nullptr, &out), ZI_ST_OK);
    EXPECT_EQ(toHex(out), toHex(infinity()));
    // A scalar of one must give back the base point's own encoding, byte for byte.
    EXPECT_EQ(multiply(Bytes{0x01}, g, nullptr, &out), ZI_ST_OK);
    EXPECT_EQ(toHex(out), toHex(g));
}

TEST_P(EcpEntry, TableRoadEqualsPlainRoadAndChecksItsPoint) {
    // The fixed seed makes every run use the same scalars.
    std::mt19937_64 rng(0xe27);
    Bytes seven;
    // 7G serves as a point other than the base point, so tables are tried for both kinds.
    ASSERT_EQ(multiply(Bytes{0x07}, g, nullptr, &seven), ZI_ST_OK);
    for (const Bytes* point : {&g, &seven}) {
        for (std::uint32_t header : {4u, 16u, 32u, 64u}) {
            const Bytes t = table(*point, header);
            for (int i = 0; i < 4; ++i) {
                // Lengths run from one byte to the full width of the order, so short scalars are
                // covered, and full-width ones may exceed the order.
                Bytes k(1 + rng() % n.size());
                for (auto& byte : k) byte = static_cast<std::uint8_t>(rng());
                Bytes plain, fixed;
                ASSERT_EQ(multiply(k, *point, nullptr, &plain), ZI_ST_OK);
                ASSERT_EQ(multiply(k, *point, &t, &fixed), ZI_ST_OK);
                EXPECT_EQ(toHex(fixed), toHex(plain)) << header << " " << toHex(k);
            }
        }
    }
    // The base point's table offered with another point, and a table cut before its first point.
    const Bytes t = table(g, 16);
    Bytes out;
    // The table belongs to G while the point is 7G. The entry must report this and leave the
    // infinity encoding in the output, not a product of the wrong point.
    EXPECT_EQ(multiply(Bytes{0x09}, seven, &t, &out), ZI_ECP_ST_OTHER_POINT);
    EXPECT_EQ(toHex(out), toHex(infinity()));
    const Bytes cut(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(fieldBytes));
    EXPECT_EQ(multiply(Bytes{0x09}, g, &cut, &out), ZI_ECP_ST_OTHER_POINT);
    // A point off the curve is refused, with the infinity encoding left in the output.
    Bytes off = g;
    // Changing the lowest bit of y keeps the length and the prefix right, so the refusal cannot
    // come from those checks.
    off.back() ^= 1;
    EXPECT_EQ(multiply(Bytes{0x09}, off, nullptr, &out), ZI_ECP_ST_INVALID_POINT);
    EXPECT_EQ(toHex(out), toHex(infinity()));
}

TEST_P(EcpEntry, ProductsAgainstPythonCryptography) {
    // k (d G) for random k and d: Python forms (k d mod n) G.
    std::mt19937_64 rng(0x5eed);
    std::ostringstream input, expected;
    for (int i = 0; i < 6; ++i) {
        // k may be up to four bytes longer than the order, which makes the entry handle scalars
        // well above n. d is one byte shorter than n and therefore below it.
        Bytes k(1 + rng() % (n.size() + 4)), d(n.size() - 1);
        for (auto& byte : k) byte = static_cast<std::uint8_t>(rng());
        for (auto& byte : d) byte = static_cast<std::uint8_t>(rng());
        // Keeps the first byte of d from being zero, so d is never zero and d G is a real point.
        d[0] |= 1;
        Bytes point, product;
        ASSERT_EQ(multiply(d, g, nullptr, &point), ZI_ST_OK);
        const Bytes t = table(point, 32);
        // Even rounds take the plain road and odd rounds the table road, so both are held against
        // Python's results.
        ASSERT_EQ(multiply(k, point, i % 2 == 0 ? nullptr : &t, &product), ZI_ST_OK);
        input << toHex(k) << " " << toHex(d) << "\n";
        expected << toHex(product) << "\n";
    }
    const CurveParams& c = *GetParam().params;
    // A curve Python's cryptography does not know is multiplied on plain integers.
    const std::string script = std::string(R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import serialization
words = sys.stdin.read().split()
n = int(words[0], 16)
p, a, gx, gy = (int(v, 16) for v in ")") + c.p + " " + c.a + " " + c.gx + " " + c.gy + R"(".split())
def add(P, Q):
    if P is None or Q is None:
        return P or Q
    if P[0] == Q[0] and (P[1] + Q[1]) % p == 0:
        return None
    if P == Q:
        l = (3 * P[0] * P[0] + a) * pow(2 * P[1], -1, p) % p
    else:
        l = (Q[1] - P[1]) * pow(Q[0] - P[0], -1, p) % p
    x = (l * l - P[0] - Q[0]) % p
    return (x, (l * (P[0] - x) - P[1]) % p)
def mul(k, P):
    R = None
    while k:
        if k & 1:
            R = add(R, P)
        P, k = add(P, P), k >> 1
    return R
size = (p.bit_length() + 7) // 8
for i in range(1, len(words), 2):
    k = int(words[i], 16) * int(words[i + 1], 16) % n
    if ")" + GetParam().pythonCurve + R"(" == "plain":
        x, y = mul(k, (gx, gy))
        print('04' + x.to_bytes(size, 'big').hex() + y.to_bytes(size, 'big').hex())
        continue
    pub = ec.derive_private_key(k, ec.)" + GetParam().pythonCurve + R"(()).public_key()
    print(pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex())
)";
    // The order goes first, then one pair of k and d per line, which is how the script reads its
    // words. It prints one encoded point per pair, in the same order as the expected lines.
    EXPECT_EQ(runPython(script, toHex(n) + "\n" + input.str()), expected.str());
}

// The generic method table is run on two primes of very different size, beside the tables for
// P-256 and P-521.
INSTANTIATE_TEST_SUITE_P(Curves, EcpEntry,
                         ::testing::Values(EntryCurve{namedCurve("P-256"), &kZiEcpMethodP256, "SECP256R1"},
                                           EntryCurve{&kBrainpool256, &kZiEcpMethodGeneric, "BrainpoolP256R1"},
                                           EntryCurve{namedCurve("P-521"), &kZiEcpMethodP521, "SECP521R1"},
                                           EntryCurve{&kWord64, &kZiEcpMethodGeneric, "plain"}),
                         [](const auto& info) {
                             // "plain" says how Python computes and not which curve is meant, so
                             // the test is named Word64 instead.
                             const std::string python = info.param.pythonCurve;
                             return python == "plain" ? std::string("Word64") : python;
                         });

}  // namespace
}  // namespace zel::test
