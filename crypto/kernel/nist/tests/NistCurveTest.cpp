// The NIST prime-curve paths against Python: the fast reductions and field operations on
// random and edge values, a x inv(a) = 1, the Jacobian formulas against affine ones, every
// table entry re-verified, k x G against Python's derive_private_key and the CAVP KeyPair
// file, x(k x Q) against Python's ECDH with Q as the peer, and the scalar edges 0, 1, n - 1,
// n and all ones.

#include "harness/Process.h"
#include "harness/Vectors.h"
#include "kernel/mpb/tests/MpbTestSupport.h"
#include "kernel/nist/nist_curve.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace zel::test {
namespace {

// Checks the curve code by computing the same values in Python and comparing them as hex text
// without leading zeros. Each row of curves() bundles one curve's sizes and entry points, and the
// NistCurve fixture picks a row by test parameter, so every test body runs once per curve. Tests
// that need a context create an MpbFixture first and a CurveCtx on top of it, in that order,
// because the context takes its memory from the fixture. Random inputs use fixed seeds derived
// from the bit length, so a failure can be repeated.
struct Curve {
    const char* name;  // as Python's cryptography names it, and the KeyPair file's section
    const char* pyName;
    // Pasted into the Python scripts as a class name of the ec module.
    int words;
    int bits;
    ZiStatus (*setupP)(Z_NIST_CURVE_CTX*);
    ZiStatus (*setupQ)(Z_NIST_CURVE_CTX*);
    const Z_NIST_POINT_TABLE* (*tableP)();
    const Z_NIST_POINT_TABLE* (*tableQ)();
    const Z_NIST_FIELD_METHOD* (*method)();
    std::string qx, qy;  // Q from the shared data file
};

// Unprefixed hex, as the python() rows take it; pythonCurve adds the 0x itself. For P-521 a 1
// followed by 130 f digits gives 1 + 520 = 521 one bits, which is 2^521 - 1.
std::string prime(const Curve& c) {
    return c.bits == 256 ? "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff"
           : c.bits == 384
               ? "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff"
               : "1" + std::string(130, 'f');
}

// Python: the curve's affine arithmetic (a = -3) from its prime, G from cryptography.
std::string pythonCurve(const Curve& c) {
    // None stands for the point at infinity. The script's top-level n is the key size in bits, not
    // the group order, and the n inside pub is a separate local. G is obtained as the public key
    // of private key 1, so it does not depend on the coordinates in the C++ tables.
    return "from cryptography.hazmat.primitives.asymmetric import ec\n"
           "p = 0x" + prime(c) + "\n"
           "n = ec." + c.pyName + "().key_size\n"
           "def add(P, Q):\n"
           "    if P is None: return Q\n"
           "    if Q is None: return P\n"
           "    if P[0] == Q[0] and (P[1] + Q[1]) % p == 0: return None\n"
           "    if P == Q: l = (3 * P[0] * P[0] - 3) * pow(2 * P[1], -1, p) % p\n"
           "    else: l = (Q[1] - P[1]) * pow(Q[0] - P[0], -1, p) % p\n"
           "    x = (l * l - P[0] - Q[0]) % p\n"
           "    return (x, (l * (P[0] - x) - P[1]) % p)\n"
           "def mul(k, P):\n"
           "    R = None\n"
           "    while k:\n"
           "        if k & 1: R = add(R, P)\n"
           "        P = add(P, P); k >>= 1\n"
           "    return R\n"
           "def pub(k):\n"
           "    n = ec.derive_private_key(k, ec." + c.pyName + "()).public_key().public_numbers()\n"
           "    return (n.x, n.y)\n"
           "G = pub(1)\n";
}

// The order of the rows matters: the test parameter indexes them, and the suite's name generator
// at the end assumes 0, 1, 2 are P-256, P-384, P-521. The data file is read again on each call,
// which means once per fixture object.
std::vector<Curve> curves() {
    std::vector<Curve> out = {
        {"P-256", "SECP256R1", 4, 256, zi_nist_p256_setup_p, zi_nist_p256_setup_q, zi_nist_p256_table_p,
         zi_nist_p256_table_q, zi_nist_p256_method, "", ""},
        {"P-384", "SECP384R1", 6, 384, zi_nist_p384_setup_p, zi_nist_p384_setup_q, zi_nist_p384_table_p,
         zi_nist_p384_table_q, zi_nist_p384_method, "", ""},
        {"P-521", "SECP521R1", 9, 521, zi_nist_p521_setup_p, zi_nist_p521_setup_q, zi_nist_p521_table_p,
         zi_nist_p521_table_q, zi_nist_p521_method, "", ""},
    };
    // The points as published, kept beside this test: the tables' own copy is checked against it.
    const char* root = std::getenv("ZEL_SOURCE_DIR");
    std::ifstream in(std::string(root != nullptr ? root : ".") + "/crypto/kernel/nist/tests/dual-ec-points.txt");
    EXPECT_TRUE(in.good()) << "the curve points file is missing";
    std::string curve, key, value;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and # comments are skipped; other lines hold a curve name, a key and a value
        // separated by whitespace. Unknown curves and keys are ignored.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        fields >> curve >> key >> value;
        for (Curve& c : out) {
            if (curve != c.name) continue;
            if (key == "Qx") c.qx = value;
            if (key == "Qy") c.qy = value;
        }
    }
    return out;
}

// Owns one curve context and one result point. The MpbFixture passed in must outlive it, since
// both draw on that fixture's ledger; copying is disabled because two owners would release the
// same context.
class CurveCtx {
public:
    CurveCtx(MpbFixture& f, ZiStatus (*setup)(Z_NIST_CURVE_CTX*)) {
        EXPECT_EQ(zi_nist_curve_new(&m_c, f.ledger().get()), ZI_ST_OK);
        EXPECT_EQ(setup(m_c), ZI_ST_OK);
        zi_mpb_point_init(&point, f.ledger().get());
    }
    ~CurveCtx() {
        // The point goes first, while the curve context still exists.
        zi_mpb_point_clear(&point, ZI_MPB_WIPE);
        zi_nist_curve_free(m_c);
    }
    CurveCtx(const CurveCtx&) = delete;
    CurveCtx& operator=(const CurveCtx&) = delete;
    Z_NIST_CURVE_CTX* get() { return m_c; }
    // k x P as "x y", or "inf".
    std::string mul(MpbFixture& f, const std::string& k) {
        // The result stays in the public member point, so a caller can inspect the raw coordinates
        // after the call; the next call overwrites them.
        Z_MPB_INT* scalar = f.number(k);
        EXPECT_EQ(zi_nist_point_mul(&point, scalar, nullptr, m_c), ZI_ST_OK) << k;
        // Infinity returns before the Z check and has its own text, so it cannot be confused with
        // a coordinate pair.
        if (point.infinity) return "inf";
        // The multiplier must hand back an affine point: Z is exactly one word of value 1, so X
        // and Y can be compared directly.
        EXPECT_TRUE(point.Z.used == 1 && point.Z.words[0] == 1);
        return hexOf(&point.X) + " " + hexOf(&point.Y);
    }
    Z_MPB_POINT point{};

private:
    Z_NIST_CURVE_CTX* m_c = nullptr;
};

// A final newline adds no empty element, so the printed output of a script gives exactly one
// string per print.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// python() rows carry hex, so plain integers such as bit counts pass through here: 521 becomes
// 209.
std::string hexNumberOf(int value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// The value can be as large as 2^bits - 1 and so exceed the prime or the order; callers reduce it
// where that matters.
std::string randomHex(std::mt19937_64& rng, int bits) { return hexOf(randomBits(rng, bits, false)); }

class NistCurve : public ::testing::TestWithParam<int> {
protected:
    Curve c = curves()[static_cast<std::size_t>(GetParam())];
};

// The reductions on 2n-word inputs: random products of reduced elements and the edges.
TEST_P(NistCurve, ReductionAgainstPythonIntegers) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(c.bits));
    const std::string p = prime(c);
    std::vector<std::vector<std::string>> rows;
    // Both factors are reduced modulo p in Python before multiplying, so the product is at most (p
    // - 1)^2, the range a field multiplication produces.
    for (int i = 0; i < 40; ++i) rows.push_back({p, randomHex(rng, c.bits), randomHex(rng, c.bits)});
    const auto products = python("(b % a) * (c % a)", rows);
    std::vector<std::string> inputs(products.begin(), products.end());
    inputs.push_back(p);
    // The largest product two reduced elements can give.
    inputs.push_back(python("(a - 1) * (a - 1)", {{p}})[0]);
    if (c.bits == 521) {
        inputs.push_back(python("2 ** 521 - 1", {{}})[0]);
        // One bit above 2^1040 and still below p^2. As 2^521 is 1 modulo p, the expected result is
        // 2^(1041 - 521) = 2^520.
        inputs.push_back(python("2 ** 1041", {{}})[0]);
    } else {
        // All ones across the full double width: 4 words give 2^512 - 1, 6 words give 2^768 - 1.
        // This lies beyond any product of reduced elements, so it drives the carry and final
        // subtraction steps hard.
        inputs.push_back(python("2 ** (128 * a) - 1", {{hexNumberOf(c.words)}})[0]);
    }
    std::vector<std::vector<std::string>> check;
    for (const auto& t : inputs) check.push_back({t, p});
    const auto expected = python("a % b", check);
    const Z_NIST_FIELD_METHOD* method = c.method();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Words t = wordsOf(inputs[i], 2 * c.words);
        Words r(static_cast<std::size_t>(c.words));
        // P-521 is reduced in place, with t as both input and output, and its low 9 words are then
        // copied to r. The other two curves write to a separate r.
        method->reduce(c.bits == 521 ? t.data() : r.data(), t.data(), nullptr, c.words, c.bits);
        if (c.bits == 521) r.assign(t.begin(), t.begin() + c.words);
        EXPECT_EQ(hexOf(r), expected[i]) << inputs[i];
    }
}

TEST_P(NistCurve, FieldOperationsAgainstPython) {
    MpbFixture f;
    CurveCtx ctx(f, c.setupP);
    Z_NIST_CURVE_CTX* cc = ctx.get();
    std::mt19937_64 rng(static_cast<std::uint64_t>(c.bits) + 1);
    const std::string p = prime(c);
    const std::string pm1 = python("a - 1", {{p}})[0];
    // Chosen for the wrap-around points: p - 1 + 1 must become 0, 0 - 1 must become p - 1, and 1 -
    // (p - 1) must become 2. The pairs that start with 0 also reach the branch without an inverse.
    std::vector<std::pair<std::string, std::string>> operands = {{pm1, "1"}, {"0", "1"}, {pm1, pm1}, {"0", "0"}, {"1", pm1}};
    for (int i = 0; i < 30; ++i) {
        const auto v = python("(b % a, c % a)", {{p, randomHex(rng, c.bits), randomHex(rng, c.bits)}})[0];
        std::istringstream split(v);
        std::string a, b;
        split >> a >> b;
        operands.push_back({a, b});
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& [a, b] : operands) rows.push_back({a, b, p});
    // The order of this tuple fixes the order of the take calls below, because both sides are
    // compared as one space-separated string.
    const auto expected = python(
        "((a + b) % c, (a - b) % c, 2 * a % c, 4 * a % c, (a - 1) % c, a * b % c, a * a % c, "
        "pow(a, -1, c) if a else 0)",
        rows);
    for (std::size_t i = 0; i < operands.size(); ++i) {
        Z_MPB_INT* a = f.number(operands[i].first);
        Z_MPB_INT* b = f.number(operands[i].second);
        Z_MPB_INT* r = f.number();
        std::string got;
        // Records the status and appends the current r to the running result; r is shared, so each
        // call must come right after the operation it records.
        auto take = [&](ZiStatus rc) {
            EXPECT_EQ(rc, ZI_ST_OK);
            got += (got.empty() ? "" : " ") + hexOf(r);
        };
        take(zi_nist_field_add(r, a, b, &cc->prime, cc));
        take(zi_nist_field_sub(r, a, b, &cc->prime, cc));
        take(zi_nist_field_dbl(r, a, &cc->prime, cc));
        take(zi_nist_field_quad(r, a, &cc->prime, cc));
        // The decrement works on r itself, so r has to start as a copy of a. For a = 0 the result
        // wraps to p - 1.
        ASSERT_EQ(zi_mpb_copy(r, a, f.ctx()), ZI_ST_OK);
        take(zi_nist_field_dec(r, &cc->prime, cc));
        take(zi_nist_field_mul(r, a, b, &cc->prime, cc));
        take(zi_nist_field_sqr(r, a, &cc->prime, cc));
        // In place, the product formed in the stack buffer.
        ASSERT_EQ(zi_mpb_copy(r, a, f.ctx()), ZI_ST_OK);
        // r is both a factor and the destination here; the product is kept apart and compared at
        // the end with the one made in a separate destination.
        ASSERT_EQ(zi_nist_field_mul(r, r, b, &cc->prime, cc), ZI_ST_OK);
        const std::string inPlace = hexOf(r);
        // Zero has no inverse, so the call must report that status. The literal 0 keeps the string
        // aligned with Python, which yields 0 in that position.
        if (a->used == 0) {
            EXPECT_EQ(zi_nist_field_inverse(r, a, &cc->prime, &cc->ctx, cc->words), ZI_MPB_ST_NO_INVERSE);
            got += " 0";
        } else {
            take(zi_nist_field_inverse(r, a, &cc->prime, &cc->ctx, cc->words));
            // A second check that needs no Python: the inverse times a must be 1.
            ASSERT_EQ(zi_nist_field_mul(r, r, a, &cc->prime, cc), ZI_ST_OK);
            EXPECT_EQ(hexOf(r), "1");
        }
        EXPECT_EQ(got, expected[i]) << operands[i].first << " " << operands[i].second;
        std::istringstream fields(expected[i]);
        std::string product;
        // The product is the sixth field, after sum, difference, double, quadruple and decrement,
        // so six reads leave it in the variable.
        for (int k = 0; k < 6; ++k) fields >> product;
        EXPECT_EQ(inPlace, product);
    }
}

// Doubling and addition in Jacobian form, with Z = 1 and with other Z, against the affine
// formulas: 2P, P + Q, P + P, P + (-P).
TEST_P(NistCurve, PointFormulasAgainstAffine) {
    MpbFixture f;
    CurveCtx ctx(f, c.setupP);
    Z_NIST_CURVE_CTX* cc = ctx.get();
    // B is printed in Jacobian form, as (x z^2, y z^3, z) for a random z of at least 2, so the
    // same affine point arrives with Z other than 1. The sum and the double come from the affine
    // formulas and are what the C++ results must equal once converted.
    const auto pts = lines(runPython(pythonCurve(c) +
                                     "import random\nrandom.seed(5)\n"
                                     "for i in range(6):\n"
                                     "    a, b, z = random.randrange(1, 2**64), random.randrange(1, 2**64), random.randrange(2, p)\n"
                                     "    A, B = mul(a, G), mul(b, G)\n"
                                     "    D, S = add(A, A), add(A, B)\n"
                                     "    print('%x %x %x %x %x %x %x %x %x %x %x' % (A[0], A[1], B[0] * z * z % p, B[1] * z**3 % p, z, D[0], D[1], S[0], S[1], (-A[1]) % p, B[0]))\n"));
    ASSERT_EQ(pts.size(), 6u);
    // Clears the infinity flag as well as setting the coordinates, since the last case of the
    // previous row leaves a at infinity.
    auto load = [&](Z_MPB_POINT* q, const std::string& x, const std::string& y, const std::string& z) {
        f.set(&q->X, x);
        f.set(&q->Y, y);
        f.set(&q->Z, z);
        q->infinity = 0;
    };
    Z_MPB_POINT a, b;
    zi_mpb_point_init(&a, f.ledger().get());
    zi_mpb_point_init(&b, f.ledger().get());
    for (const auto& row : pts) {
        std::istringstream in(row);
        std::string ax, ay, bx, by, z, dx, dy, sx, sy, negY, bxAffine;
        in >> ax >> ay >> bx >> by >> z >> dx >> dy >> sx >> sy >> negY >> bxAffine;
        // Doubling and addition overwrite their first argument, so operands are loaded afresh
        // before each case.
        load(&a, ax, ay, "1");
        ASSERT_EQ(zi_nist_point_double(&a, cc), ZI_ST_OK);
        ASSERT_EQ(zi_nist_point_to_affine(&a, cc), ZI_ST_OK);
        EXPECT_EQ(hexOf(&a.X) + " " + hexOf(&a.Y), dx + " " + dy);
        // A (Z = 1) + B (Z = z), and the reverse.
        load(&a, ax, ay, "1");
        load(&b, bx, by, z);
        ASSERT_EQ(zi_nist_point_add(&a, &b, cc), ZI_ST_OK);
        ASSERT_EQ(zi_nist_point_to_affine(&a, cc), ZI_ST_OK);
        EXPECT_EQ(hexOf(&a.X) + " " + hexOf(&a.Y), sx + " " + sy);
        load(&a, ax, ay, "1");
        // Here the accumulator is the point with Z = z and the addend has Z = 1, the opposite of
        // the case above.
        ASSERT_EQ(zi_nist_point_add(&b, &a, cc), ZI_ST_OK);
        ASSERT_EQ(zi_nist_point_to_affine(&b, cc), ZI_ST_OK);
        EXPECT_EQ(hexOf(&b.X) + " " + hexOf(&b.Y), sx + " " + sy);
        // A + A doubles; A + (-A) is the point at infinity.
        load(&a, ax, ay, "1");
        load(&b, ax, ay, "1");
        // Equal inputs make both coordinate differences zero, so the general addition formula has
        // nothing to divide by and the function must switch to doubling. The table builder relies
        // on this in the second step of each row.
        ASSERT_EQ(zi_nist_point_add(&a, &b, cc), ZI_ST_OK);
        ASSERT_EQ(zi_nist_point_to_affine(&a, cc), ZI_ST_OK);
        EXPECT_EQ(hexOf(&a.X) + " " + hexOf(&a.Y), dx + " " + dy);
        load(&a, ax, ay, "1");
        load(&b, ax, negY, "1");
        ASSERT_EQ(zi_nist_point_add(&a, &b, cc), ZI_ST_OK);
        EXPECT_EQ(a.infinity, 1);
        // Converting infinity must give the fixed form X = 0, Y = 0, Z = 1.
        ASSERT_EQ(zi_nist_point_to_affine(&a, cc), ZI_ST_OK);
        EXPECT_EQ(hexOf(&a.X) + " " + hexOf(&a.Y) + " " + hexOf(&a.Z), "0 0 1");
    }
    zi_mpb_point_clear(&a, ZI_MPB_WIPE);
    zi_mpb_point_clear(&b, ZI_MPB_WIPE);
}

// Entry e of row i is m_e x 2^(w i) x P and the closing point 2^(w r) x P, for both tables.
TEST_P(NistCurve, EveryTableEntryReverified) {
    MpbFixture f;
    for (bool q : {false, true}) {
        const Z_NIST_POINT_TABLE* table = q ? c.tableQ() : c.tableP();
        const int w = zi_nist_table_window(table);
        const int entries = zi_nist_table_entries(table);
        const int rows = (c.bits + w - 1) / w;
        const int bytes = (c.bits + 7) / 8;
        // Recomputes the length from the layout alone: for P-256, 2 + (43 x 12 + 1) x 64 = 33090
        // bytes.
        ASSERT_EQ(table->length, static_cast<std::uint32_t>(2 + (rows * entries + 1) * 2 * bytes));
        // This callback makes the table on first use and returns null if that failed, hence the
        // check before any byte is read.
        const std::uint8_t* t = table->bytes();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t[0], 0x11);
        EXPECT_EQ(t[1], 1u << w);
        std::string multiples;
        // The multiples are taken from the C++ list, so the comparison shows that each stored
        // point matches the multiple listed for its position.
        for (int e = 0; e < entries; ++e) multiples += std::to_string(zi_nist_table_multiples(w)[e]) + ",";
        // Q comes from the text file and G from the Python library, so neither is read from the
        // table source under test.
        const std::string base = q ? "(0x" + c.qx + ", 0x" + c.qy + ")" : "G";
        // Each coordinate is printed with 2 x bytes hex digits, zero-padded, matching the
        // fixed-width fields in the table. The w doublings after each row advance B just as the
        // builder does, and the final B is the closing point.
        const std::string expected = runPython(
            pythonCurve(c) + "B = " + base + "\nout = []\n"
            "for i in range(" + std::to_string(rows) + "):\n"
            "    for m in [" + multiples + "]:\n"
            "        P = mul(m, B)\n"
            "        out.append('%0" + std::to_string(2 * bytes) + "x%0" + std::to_string(2 * bytes) + "x' % P)\n"
            "    for j in range(" + std::to_string(w) + "): B = add(B, B)\n"
            "out.append('%0" + std::to_string(2 * bytes) + "x%0" + std::to_string(2 * bytes) + "x' % B)\n"
            "print(''.join(out))\n");
        // Skips the two header bytes checked above; the added newline matches the one Python's
        // print emits.
        EXPECT_EQ(toHex(t + 2, table->length - 2) + "\n", expected) << c.name << (q ? " Q" : " G");
    }
}

TEST_P(NistCurve, KTimesGAgainstPythonAndTheEdges) {
    MpbFixture f;
    CurveCtx ctx(f, c.setupP);
    std::mt19937_64 rng(static_cast<std::uint64_t>(c.bits) + 2);
    const std::string order = runPython("from cryptography.hazmat.primitives.asymmetric import ec\n"
                                        "n = {'P-256': 0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551,"
                                        " 'P-384': 0xffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973,"
                                        " 'P-521': 0x1fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb5c9b8899c47aebb6fb71e91386409}['" +
                                        std::string(c.name) + "']\nprint('%x' % n)\n");
    // Drops the newline that print added, so n can be used as a number.
    const std::string n = order.substr(0, order.size() - 1);
    // The last value, 2^bits - 1, is larger than n but still fits the curve's bit length, so the
    // multiplier has to accept a scalar that is not reduced.
    std::vector<std::string> ks = {"1", "2", python("a - 1", {{n}})[0], python("2 ** b - 1", {{n, hexNumberOf(c.bits)}})[0]};
    for (int i = 0; i < 12; ++i) ks.push_back(python("b % a", {{n, randomHex(rng, c.bits)}})[0]);
    std::string list;
    // The scalars go to C++ as they are, while Python reduces them modulo n first; the points
    // agree because n x G is infinity.
    for (const auto& k : ks) list += "0x" + k + ",";
    const auto expected = lines(runPython(pythonCurve(c) + "for k in [" + list + "]:\n    print('%x %x' % pub(k % (0x" + n +
                                          ")))\n"));
    for (std::size_t i = 0; i < ks.size(); ++i) EXPECT_EQ(ctx.mul(f, ks[i]), expected[i]) << ks[i];
    // Zero and n are tested apart from the list, because derive_private_key accepts no zero scalar
    // to compare with.
    EXPECT_EQ(ctx.mul(f, "0"), "inf");
    EXPECT_EQ(ctx.mul(f, n), "inf");
    // Looks at the point left by the n x G call: X, Y and Z are 0, 0 and 1, which joined together
    // read 001.
    EXPECT_EQ(hexOf(&ctx.point.X) + hexOf(&ctx.point.Y) + hexOf(&ctx.point.Z), "001");
    // A scalar longer than the curve runs past the table: refused.
    Z_MPB_INT* tooLong = f.number(python("2 ** b", {{"0", hexNumberOf(c.bits + 8)}})[0]);
    EXPECT_EQ(zi_nist_point_mul(&ctx.point, tooLong, nullptr, ctx.get()), ZI_MPB_ST_BAD_VALUE);
}

// Walks the response file line by line and runs a case whenever a Qy line completes a record, so
// it counts on d and Qx coming before Qy.
TEST_P(NistCurve, KeyPairFile) {
    MpbFixture f;
    CurveCtx ctx(f, c.setupP);
    int run = 0;
    // The file's curve sections hold a sub-section each: read the curve from its own line.
    std::ifstream in(vectorsRoot() / "asymmetric/ECDSA/FIPS_186-3/KeyPair.rsp");
    std::string curve, d, qx;
    // Brings a field to the form hexOf prints: no trailing carriage return or space, lowercase, no
    // leading zeros. At least one digit is kept, so a zero value stays 0.
    auto strip = [](std::string h) {
        while (!h.empty() && (h.back() == '\r' || h.back() == ' ')) h.pop_back();
        for (char& ch : h) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        while (h.size() > 1 && h[0] == '0') h.erase(0, 1);
        return h;
    };
    for (std::string line; std::getline(in, line);) {
        // Only curve headers change the section, so the sub-section headings in between leave the
        // current curve in force. The name is the text between the brackets: [P-256] gives P-256.
        if (line.rfind("[P-", 0) == 0 || line.rfind("[K-", 0) == 0 || line.rfind("[B-", 0) == 0)
            curve = line.substr(1, line.find(']') - 1);
        if (curve != c.name) continue;
        if (line.rfind("d = ", 0) == 0) d = strip(line.substr(4));
        if (line.rfind("Qx = ", 0) == 0) qx = strip(line.substr(5));
        if (line.rfind("Qy = ", 0) == 0) {
            EXPECT_EQ(ctx.mul(f, d), qx + " " + strip(line.substr(5)));
            ++run;
        }
    }
    // Guards against passing without work: a missing file or a section that never matched would
    // leave the count at 0.
    EXPECT_EQ(run, 10);
}

// x(k x Q) is the shared value of an ECDH exchange with private key k and Q as the peer.
TEST_P(NistCurve, KTimesQAgainstPythonEcdh) {
    MpbFixture f;
    CurveCtx ctx(f, c.setupQ);
    std::mt19937_64 rng(static_cast<std::uint64_t>(c.bits) + 3);
    std::vector<std::string> ks;
    // One bit shorter than the curve, which keeps each scalar below the group order, so Python
    // takes it as a private key without reduction.
    for (int i = 0; i < 10; ++i) ks.push_back(randomHex(rng, c.bits - 1));
    std::string list;
    for (const auto& k : ks) list += "0x" + k + ",";
    // The exchange returns the x coordinate as fixed-length bytes; going through an integer and %x
    // removes leading zeros, as hexOf does.
    const auto expected = lines(runPython(
        "from cryptography.hazmat.primitives.asymmetric import ec\n"
        "peer = ec.EllipticCurvePublicNumbers(0x" + c.qx + ", 0x" + c.qy + ", ec." + c.pyName + "()).public_key()\n"
        "for k in [" + list + "]:\n"
        "    print('%x' % int.from_bytes(ec.derive_private_key(k, ec." + c.pyName + "()).exchange(ec.ECDH(), peer), 'big'))\n"));
    for (std::size_t i = 0; i < ks.size(); ++i) {
        const std::string xy = ctx.mul(f, ks[i]);
        // ECDH yields no y coordinate, so only the text before the space is compared.
        EXPECT_EQ(xy.substr(0, xy.find(' ')), expected[i]) << ks[i];
    }
}

// The values index curves(). The labels leave out the hyphen because GoogleTest allows only
// letters, digits and underscores in parameter names.
INSTANTIATE_TEST_SUITE_P(Curves, NistCurve, ::testing::Values(0, 1, 2), [](const auto& info) {
    return std::string(info.param == 0 ? "P256" : info.param == 1 ? "P384" : "P521");
});

}  // namespace
}  // namespace zel::test
