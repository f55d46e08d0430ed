// Curves over 64-bit primes, the smallest a parameter generation request may ask for, whose
// prime is a single word: a generated curve and hand-picked ones (a = -3, a = 0, a general a,
// a prime whose lowest word makes the Montgomery constant all ones, a cofactor of 3 and of 4,
// and an order one word longer than the prime) make keys, sign and verify with ECDSA and agree
// on ECDH secrets. pari-gp finds the hand-picked curves and confirms every curve's order
// (ellcard, n G = O) and the public points; a Python reference of the curve operations,
// written from their description, gives every expected byte.

#include "ecc/ec_arith.h"
#include "ecc/ec_keypair.h"
#include "ecc/ec_op_ctx.h"
#include "ecc/ecdh.h"
#include "ecc/ecdsa.h"
#include "ecc/ec_paramgen.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include "base/mem.h"
#include "harness/Bytes.h"
#include "harness/Process.h"

#include "EcParamgenFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zel::test {
namespace {

// Hexadecimal of a curve: p a b gx gy n h, as the reference reads it.
struct CurveHex {
    std::string p, a, b, gx, gy, n, h;
};

Bytes bytesOfHex(std::string hex, std::size_t width = 0) {
    if (hex.size() % 2 != 0) hex = "0" + hex;
    Bytes out = fromHex(hex);
    if (out.size() < width) out.insert(out.begin(), width - out.size(), 0);
    return out;
}

std::string hexOf(const ZI_EC_BYTES& s) { return toHex(Bytes(s.data, s.data + s.length)); }

// pari-gp: for each (p, a, h, wide), the first b from 1 up whose curve has h q points with q
// prime (above 2^64 with wide), and h times the point of the smallest x as base point.
const char* const kPickCurves = R"(
pick(p, a, h, wide) = {
  for (b = 1, oo,
    if (Mod(4 * a^3 + 27 * b^2, p) == 0, next);
    my(E = ellinit([a, b], p), N = ellcard(E));
    if (N % h || !isprime(N / h) || (wide && N / h < 2^64), next);
    for (x = 1, oo,
      my(ys = ellordinate(E, x));
      if (#ys == 0, next);
      my(G = ellmul(E, [Mod(x, p), ys[1]], h));
      if (G == [0], next);
      printf("%x %x %x %x %x %x %x\n", p, lift(Mod(a, p)), b, lift(G[1]), lift(G[2]), N / h, h);
      return));
}
pick(2^64 - 59, -3, 1, 0);
pick(2^63 + 29, 2, 1, 0);
pick(2^64 - 2^32 + 1, 7, 1, 0);
pick(2^63 + 29, 0, 3, 0);
pick(2^64 - 59, 1, 1, 1);
pick(nextprime(2^63 + 2^62), 5, 4, 0);
)";

std::vector<CurveHex> readCurves(const std::string& text) {
    std::vector<CurveHex> curves;
    std::istringstream in(text);
    CurveHex c;
    while (in >> c.p >> c.a >> c.b >> c.gx >> c.gy >> c.n >> c.h) curves.push_back(c);
    return curves;
}

// A curve's parameter record with the prime arithmetic installed, over its own strings.
class WordCurve {
public:
    WordCurve(Z_MEM* mem, const CurveHex& hex) : m_mem(mem) {
        m_p = bytesOfHex(hex.p);
        fieldBytes = m_p.size();
        m_a = bytesOfHex(hex.a, fieldBytes);
        m_b = bytesOfHex(hex.b, fieldBytes);
        m_g = {0x04};
        for (const std::string* v : {&hex.gx, &hex.gy}) {
            const Bytes coordinate = bytesOfHex(*v, fieldBytes);
            m_g.insert(m_g.end(), coordinate.begin(), coordinate.end());
        }
        m_n = bytesOfHex(hex.n);
        m_h = bytesOfHex(hex.h);
        orderBytes = m_n.size();
        params.curve.fieldType = 0;
        params.curve.bits = 8 * static_cast<std::int32_t>(fieldBytes);  // every prime here has its top bit set
        params.curve.field = view(m_p);
        params.curve.a = view(m_a);
        params.curve.b = view(m_b);
        params.curve.base = view(m_g);
        params.curve.order = view(m_n);
        params.curve.cofactor = view(m_h);
        params.nested = &m_nested;
        EXPECT_EQ(zi_ec_prime_arith_install(&m_nested), 0);
    }

    Bytes publicOf(const Bytes& drawn, int* rc) {
        ZI_EC_BYTE_SOURCE source{drawn.data(), static_cast<std::uint32_t>(drawn.size())};
        Bytes q(2 * fieldBytes + 1), d(orderBytes);
        std::uint32_t qLength = 0, dLength = static_cast<std::uint32_t>(d.size());
        *rc = zi_ec_keypair_generate(m_mem, &params, zi_buffer_byte_source, &source, q.data(), &qLength,
                                     static_cast<std::uint32_t>(q.size()), d.data(), &dLength,
                                     static_cast<std::uint32_t>(d.size()));
        q.resize(*rc == 0 ? qLength : 0);
        return q;
    }

    // r || s with the nonce whose draw reads `drawn`.
    Bytes sign(const Bytes& d, const Bytes& drawn, const Bytes& digest, int* rc) {
        params.key = view(d);
        ZI_EC_PRIV_CTX ctx{};
        *rc = zi_ec_priv_ctx_init(m_mem, &ctx, &params, nullptr);
        Bytes signature(2 * orderBytes);
        std::uint32_t length = 0;
        ZI_EC_BYTE_SOURCE source{drawn.data(), static_cast<std::uint32_t>(drawn.size())};
        if (*rc == 0)
            *rc = zi_ecdsa_sign_core(&ctx, zi_buffer_byte_source, &source, digest.data(),
                                     static_cast<std::uint32_t>(digest.size()), signature.data(), &length,
                                     static_cast<std::uint32_t>(signature.size()), false);
        zi_ec_priv_ctx_free(&ctx);
        signature.resize(*rc == 0 ? length : 0);
        return signature;
    }

    int verify(const Bytes& q, const Bytes& digest, const Bytes& signature, int* valid) {
        params.key = view(q);
        ZI_EC_PUB_CTX ctx{};
        int rc = zi_ec_pub_ctx_init(m_mem, &ctx, &params, nullptr);
        *valid = 0;
        if (rc == 0)
            rc = zi_ecdsa_verify_core(&ctx, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                                      static_cast<std::uint32_t>(signature.size()), valid, false);
        zi_ec_pub_ctx_free(&ctx);
        return rc;
    }

    Bytes secret(const Bytes& d, const Bytes& peer, bool cofactor, int* rc) {
        Bytes out(fieldBytes);
        std::uint32_t length = 0;
        *rc = zi_ec_shared_secret(m_mem, &params, d.data(), static_cast<std::uint32_t>(d.size()), peer.data(),
                                  static_cast<std::uint32_t>(peer.size()), nullptr, out.data(), &length,
                                  static_cast<std::uint32_t>(out.size()), cofactor);
        out.resize(*rc == 0 ? length : 0);
        return out;
    }

    Z_EC_PARAMS params{};
    std::size_t fieldBytes = 0;
    std::size_t orderBytes = 0;

private:
    static ZI_EC_BYTES view(const Bytes& b) { return {b.data(), static_cast<std::uint32_t>(b.size())}; }

    Z_MEM* m_mem;
    Bytes m_p, m_a, m_b, m_g, m_n, m_h;
    Z_EC_CURVE_RECORD m_nested{};
};

// The value the draw makes of `drawn` (the bytes plus one), as the order's width.
Bytes drawnValue(Bytes drawn) {
    for (std::size_t i = drawn.size(); i-- > 0;)
        if (++drawn[i] != 0) break;
    return drawn;
}

class EcOneWordCurve : public EcParamgenFixture<> {
protected:
    EcOneWordCurve() : EcParamgenFixture("one-word curves") {}

    // A 64-bit curve from the prime driver, with a cofactor of at most 16 allowed.
    CurveHex generated() {
        const Z_EC_PARAMGEN_REQUEST request{1, 0, 64, 56, 16, 0};
        EXPECT_EQ(zi_ec_paramgen_prime_init(&ctx, mem, &request), 0);
        Z_EC_CURVE_RECORD* out = nullptr;
        EXPECT_EQ(zi_ec_paramgen_prime_run(&ctx, &out, random, nullptr), 0);
        if (out == nullptr) return {};
        const ZI_EC_BYTES& G = out->curve.base;
        const std::size_t L = (G.length - 1) / 2;
        return {hexOf(out->curve.field), hexOf(out->curve.a), hexOf(out->curve.b),
                toHex(Bytes(G.data + 1, G.data + 1 + L)), toHex(Bytes(G.data + 1 + L, G.data + G.length)),
                hexOf(out->curve.order), hexOf(out->curve.cofactor)};
    }
};

TEST_F(EcOneWordCurve, KeysSignaturesAndSecretsAgreeWithTheReferenceAndPari) {
    const ProcessResult picked = runProcess({"gp", "-q", "-f"}, kPickCurves);
    ASSERT_EQ(picked.exitCode, 0) << picked.err;
    std::vector<CurveHex> curves = readCurves(picked.out);
    ASSERT_EQ(curves.size(), 6u) << picked.out;
    curves.push_back(generated());
    ASSERT_FALSE(curves.back().p.empty());

    std::string lines;
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const CurveHex& c = curves[i];
        lines += c.p + " " + c.a + " " + c.b + " " + c.gx + " " + c.gy + " " + c.n + " " + c.h + " " +
                 std::to_string(1000 + i) + "\n";
    }
    std::istringstream expected(
        runPython("exec(open('" ZEL_ECC_TEST_DIR "/prime_curve_reference.py').read())", lines));

    // pari-gp's word on every curve and on the public points we make.
    std::string gp = "check(p, a, b, gx, gy, n, h, qx, qy) = {\n"
                     "  my(E = ellinit([a, b], p), G = [Mod(gx, p), Mod(gy, p)]);\n"
                     "  print(#binary(p) == 64 && isprime(p) && isprime(n) && ellcard(E) == h * n && "
                     "ellisoncurve(E, G) && ellmul(E, G, n) == [0] && ellisoncurve(E, [Mod(qx, p), Mod(qy, p)]));\n"
                     "}\n";
    for (const CurveHex& c : curves) {
        SCOPED_TRACE("p = " + c.p + ", a = " + c.a + ", b = " + c.b + ", h = " + c.h);
        std::string drawn1, drawn2, nonce, digest, q1, q2, signature, z, zc;
        ASSERT_TRUE(expected >> drawn1 >> drawn2 >> nonce >> digest >> q1 >> q2 >> signature >> z >> zc);
        WordCurve curve(mem, c);
        ASSERT_EQ(curve.fieldBytes, 8u);

        int rc = -1;
        const Bytes ourQ1 = curve.publicOf(fromHex(drawn1), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(toHex(ourQ1), q1);
        const Bytes ourQ2 = curve.publicOf(fromHex(drawn2), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(toHex(ourQ2), q2);
        const std::string x1 = q1.substr(2, 16), y1 = q1.substr(18, 16);
        gp += "check(0x" + c.p + ", 0x" + c.a + ", 0x" + c.b + ", 0x" + c.gx + ", 0x" + c.gy + ", 0x" + c.n + ", 0x" +
              c.h + ", 0x" + x1 + ", 0x" + y1 + ");\n";

        const Bytes d1 = drawnValue(fromHex(drawn1)), d2 = drawnValue(fromHex(drawn2));
        const Bytes ourSignature = curve.sign(d1, fromHex(nonce), fromHex(digest), &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(toHex(ourSignature), signature);
        int valid = 0;
        EXPECT_EQ(curve.verify(ourQ1, fromHex(digest), ourSignature, &valid), 0);
        EXPECT_EQ(valid, 1);
        Bytes other = fromHex(digest);
        other[0] ^= 0x80;  // inside the leftmost 64 bits the order reads
        EXPECT_EQ(curve.verify(ourQ1, other, ourSignature, &valid), 5);
        EXPECT_EQ(valid, 0);
        EXPECT_EQ(curve.verify(ourQ2, fromHex(digest), ourSignature, &valid), 5);

        EXPECT_EQ(toHex(curve.secret(d1, ourQ2, false, &rc)), z);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(toHex(curve.secret(d2, ourQ1, false, &rc)), z);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(toHex(curve.secret(d1, ourQ2, true, &rc)), zc);
        EXPECT_EQ(rc, 0);
    }
    const ProcessResult verdict = runProcess({"gp", "-q", "-f"}, gp);
    ASSERT_EQ(verdict.exitCode, 0) << verdict.err;
    std::string ones;
    for (std::size_t i = 0; i < curves.size(); ++i) ones += "1\n";
    EXPECT_EQ(verdict.out, ones);
}

}  // namespace
}  // namespace zel::test
