// ECDSA signing and verification: the CAVP SigVer and SigGen files on the prime curves,
// signatures checked by Python's cryptography, and the strict DER reader.

#include "EcdsaTestSupport.h"

#include "ecc/ecdsa.h"
#include "ecc/ecdsa_der.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace zel::test {
namespace {

// Signatures made with system randomness, checked by Python's cryptography: both forms, the
// three prime widths and two binary curves, a digest longer than the order (cut), and a zero digest (u1 = 0 on our side).
TEST(EcdsaOracle, PythonVerifiesOurSignatures) {
    struct Case {
        const char* curve;
        const char* pyCurve;
        const char* digest;
        const char* pyHash;
    };
    const Case cases[] = {{"P-256", "SECP256R1", "SHA256", "SHA256"}, {"P-256", "SECP256R1", "SHA512", "SHA512"},
                          {"P-384", "SECP384R1", "SHA384", "SHA384"}, {"P-521", "SECP521R1", "SHA512", "SHA512"},
                          {"P-521", "SECP521R1", "SHA1", "SHA1"}, {"K-163", "SECT163K1", "SHA256", "SHA256"},
                          {"B-233", "SECT233R1", "SHA384", "SHA384"}};
    // A key of each curve from the CAVP key-pair file.
    std::map<std::string, std::pair<Bytes, Bytes>> keys;  // d, Q
    for (const CavpKeyPair& pair : cavpKeyPairs()) {
        if (keys.count(pair.curve) != 0) continue;
        TestCurve curve(pair.curve);
        keys[pair.curve] = {pair.d, curve.point(pair.qx, pair.qy)};
    }
    std::ostringstream lines;
    int count = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(keys.count(c.curve), 1u) << c.curve;
        TestCurve curve(c.curve);
        const auto& [d, q] = keys[c.curve];
        for (int i = 0; i < 6; ++i) {
            Bytes digest = digestOf(c.digest, randomBytes(40, static_cast<std::uint64_t>(i + 1)));
            if (i == 5) std::fill(digest.begin(), digest.end(), 0);
            const bool der = i % 2 == 0;
            int rc = -1;
            const Bytes signature = sign(curve, d, digest, systemRandom, nullptr, der, &rc);
            ASSERT_EQ(rc, 0);
            int valid = 0;
            EXPECT_EQ(verify(curve, q, digest, signature, &valid, der), 0) << c.curve << " " << i;
            if (der) EXPECT_LE(signature.size(), 2 * curve.orderBytes + 9);
            else EXPECT_EQ(signature.size(), 2 * curve.orderBytes);
            lines << c.pyCurve << ' ' << c.pyHash << ' ' << toHex(q) << ' ' << toHex(digest) << ' ' << toHex(signature)
                  << ' ' << (der ? 1 : 0) << '\n';
            ++count;
        }
    }
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives import hashes
from cryptography.exceptions import InvalidSignature
for line in sys.stdin:
    curve, hname, q, digest, sig, der = line.split()
    key = ec.EllipticCurvePublicKey.from_encoded_point(getattr(ec, curve)(), bytes.fromhex(q))
    sig = bytes.fromhex(sig)
    if der == '0':
        half = len(sig) // 2
        sig = utils.encode_dss_signature(int.from_bytes(sig[:half], 'big'), int.from_bytes(sig[half:], 'big'))
    try:
        key.verify(sig, bytes.fromhex(digest), ec.ECDSA(utils.Prehashed(getattr(hashes, hname)())))
        print('ok')
    except InvalidSignature:
        print('bad')
)";
    const std::string out = runPython(script, lines.str());
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), count);
    EXPECT_EQ(out.find("bad"), std::string::npos) << out;
}

// Python signs, we verify: the other direction, DER from the oracle.
TEST(EcdsaOracle, WeVerifyPythonSignatures) {
    const std::string script = R"(
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives import hashes
for name, curve, h in (('P-256', ec.SECP256R1(), hashes.SHA256()), ('P-384', ec.SECP384R1(), hashes.SHA384()),
                       ('P-521', ec.SECP521R1(), hashes.SHA512())):
    for i in range(4):
        key = ec.generate_private_key(curve)
        digest = bytes([i]) * h.digest_size
        sig = key.sign(digest, ec.ECDSA(utils.Prehashed(h)))
        from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
        q = key.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        print(name, q.hex(), digest.hex(), sig.hex())
)";
    std::istringstream in(runPython(script));
    std::string name, q, digest, sig;
    int count = 0;
    while (in >> name >> q >> digest >> sig) {
        TestCurve curve(name);
        int valid = 0;
        EXPECT_EQ(verify(curve, fromHex(q), fromHex(digest), fromHex(sig), &valid, true), 0) << name;
        EXPECT_EQ(valid, 1);
        Bytes tampered = fromHex(digest);
        tampered[0] ^= 1;
        EXPECT_EQ(verify(curve, fromHex(q), tampered, fromHex(sig), &valid, true), 5);
        EXPECT_EQ(valid, 0);
        ++count;
    }
    EXPECT_EQ(count, 12);
}

// s replaced by s + n names the same residue, but lies outside [1, n - 1]: refused in both forms,
// as Python's cryptography refuses it. P-521 and K-163 leave room for s + n in N bytes.
TEST(EcdsaOracle, SPlusOrderIsRefused) {
    const struct {
        const char* curve;
        const char* pyCurve;
    } cases[] = {{"P-521", "SECP521R1"}, {"K-163", "SECT163K1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curve);
        TestCurve curve(c.curve);
        Bytes d, q;
        for (const CavpKeyPair& pair : cavpKeyPairs()) {
            if (pair.curve != c.curve) continue;
            d = pair.d;
            q = curve.point(pair.qx, pair.qy);
            break;
        }
        ASSERT_FALSE(d.empty());
        const Bytes digest = digestOf("SHA256", Bytes{'s', '+', 'n'});
        int rc = -1;
        const Bytes signature = sign(curve, d, digest, systemRandom, nullptr, false, &rc);
        ASSERT_EQ(rc, 0);
        const std::string out = runPython(R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives import hashes
from cryptography.exceptions import InvalidSignature
name, q, digest, sig, n = sys.stdin.read().split()
key = ec.EllipticCurvePublicKey.from_encoded_point(getattr(ec, name)(), bytes.fromhex(q))
sig, n = bytes.fromhex(sig), int(n, 16)
half = len(sig) // 2
r, s = int.from_bytes(sig[:half], 'big'), int.from_bytes(sig[half:], 'big')
for candidate in (s, s + n):
    try:
        key.verify(utils.encode_dss_signature(r, candidate), bytes.fromhex(digest),
                   ec.ECDSA(utils.Prehashed(hashes.SHA256())))
        print('ok', end=' ')
    except InvalidSignature:
        print('bad', end=' ')
print((s + n).to_bytes(half, 'big').hex())
)",
                                          std::string(c.pyCurve) + " " + toHex(q) + " " + toHex(digest) + " " +
                                              toHex(signature) + " " + toHex(curve.order()));
        std::istringstream in(out);
        std::string original, wrapped, sPlusN;
        ASSERT_TRUE(in >> original >> wrapped >> sPlusN) << out;
        EXPECT_EQ(original, "ok");
        EXPECT_EQ(wrapped, "bad");
        Bytes raw(signature.begin(), signature.begin() + static_cast<std::ptrdiff_t>(curve.orderBytes));
        const Bytes s = fromHex(sPlusN);
        raw.insert(raw.end(), s.begin(), s.end());
        int valid = 0;
        EXPECT_EQ(verify(curve, q, digest, signature, &valid, false), 0);
        EXPECT_EQ(verify(curve, q, digest, raw, &valid, false), 5);
        EXPECT_EQ(valid, 0);
        std::uint32_t length = static_cast<std::uint32_t>(raw.size());
        raw.resize(raw.size() + 16);
        ASSERT_EQ(zi_ecdsa_sig_to_der(curve.mem(), raw.data(), &length, static_cast<std::uint32_t>(raw.size())), 0);
        raw.resize(length);
        EXPECT_EQ(verify(curve, q, digest, raw, &valid, true), 5);
    }
}

// A public key in hybrid or compressed form, as OpenSSL writes it, verifies on binary curves
// as on prime ones; a hybrid key whose y bit is wrong (OpenSSL refuses it) verifies nothing.
TEST(EcdsaOracle, PublicKeyInEveryForm) {
    for (const char* name : {"K-163", "B-233", "P-256"}) {
        SCOPED_TRACE(name);
        TestCurve curve(name);
        Bytes d, q;
        for (const CavpKeyPair& pair : cavpKeyPairs()) {
            if (pair.curve != name) continue;
            d = pair.d;
            q = curve.point(pair.qx, pair.qy);
            break;
        }
        ASSERT_FALSE(d.empty());
        const Bytes digest = digestOf("SHA256", Bytes{'f', 'o', 'r', 'm', 's'});
        int rc = -1;
        const Bytes signature = sign(curve, d, digest, systemRandom, nullptr, false, &rc);
        ASSERT_EQ(rc, 0);
        int valid = 0;
        for (const point_conversion_form_t form : {POINT_CONVERSION_HYBRID, POINT_CONVERSION_COMPRESSED}) {
            const Bytes encoded = opensslPointAs(name, q, form);
            ASSERT_FALSE(encoded.empty());
            EXPECT_EQ(verify(curve, encoded, digest, signature, &valid, false), 0) << toHex(encoded);
            EXPECT_EQ(valid, 1);
        }
        Bytes wrongBit = opensslPointAs(name, q, POINT_CONVERSION_HYBRID);
        wrongBit[0] ^= 1;
        EXPECT_TRUE(opensslPointAs(name, wrongBit, POINT_CONVERSION_UNCOMPRESSED).empty());
        EXPECT_EQ(verify(curve, wrongBit, digest, signature, &valid, false), 5);
        EXPECT_EQ(valid, 0);
    }
}

class EcdsaP256 : public ::testing::Test {
protected:
    void SetUp() override {
        for (const VectorRecord& record : loadVectors("asymmetric/ECDSA/FIPS_186-3/SigGen.txt")) {
            if (record.section != "P-256,SHA-256") continue;
            d = numberField(record, "d");
            q = curve.point(numberField(record, "Qx"), numberField(record, "Qy"));
            digest = digestOf("SHA256", record.bytes("Msg"));
            raw = leftPad(numberField(record, "R"), 32);
            const Bytes s = leftPad(numberField(record, "S"), 32);
            raw.insert(raw.end(), s.begin(), s.end());
            break;
        }
        ASSERT_EQ(raw.size(), 64u);
    }
    // The verifier set for DER (`der`) or for r || s.
    int check(const Bytes& signature, bool der) {
        int valid = 0;
        return verify(curve, q, digest, signature, &valid, der);
    }
    Bytes derOf(const Bytes& r, const Bytes& s) {
        Bytes buffer = r;
        buffer.insert(buffer.end(), s.begin(), s.end());
        std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
        buffer.resize(buffer.size() + 16);
        EXPECT_EQ(zi_ecdsa_sig_to_der(curve.mem(), buffer.data(), &length, static_cast<std::uint32_t>(buffer.size())), 0);
        buffer.resize(length);
        return buffer;
    }
    TestCurve curve{"P-256"};
    Bytes d, q, digest, raw;
};

// The DER writer against Python's encoder (asn1 of two INTEGERs), on halves with and without
// top bits and leading zeros.
TEST_F(EcdsaP256, DerWriterMatchesPython) {
    const Bytes halves[] = {fromHex(std::string(64, 'f')), fromHex("00" + std::string(62, '7')),
                            fromHex("0000" + std::string(59, '8') + "1"), Bytes(32, 0), Bytes(raw.begin(), raw.begin() + 32)};
    std::ostringstream lines;
    std::vector<Bytes> ours;
    for (const Bytes& r : halves)
        for (const Bytes& s : halves) {
            ours.push_back(derOf(r, s));
            lines << toHex(r) << ' ' << toHex(s) << '\n';
        }
    const std::string out = runPython(R"(
import sys
from cryptography.hazmat.primitives.asymmetric import utils
for line in sys.stdin:
    r, s = line.split()
    print(utils.encode_dss_signature(int(r, 16), int(s, 16)).hex())
)", lines.str());
    std::istringstream in(out);
    for (const Bytes& mine : ours) {
        std::string theirs;
        ASSERT_TRUE(in >> theirs);
        EXPECT_EQ(toHex(mine), theirs);
    }
    // Two 32-byte halves with top bits set: the widest form, 72 bytes.
    EXPECT_EQ(derOf(halves[0], halves[0]).size(), 72u);
}

// A verifier reads the one form it is set for: DER never falls back to r || s (as OpenSSL and
// Python's cryptography refuse 64 raw bytes), and r || s never reads DER.
TEST_F(EcdsaP256, StrictDerOnly) {
    const Bytes der = derOf(Bytes(raw.begin(), raw.begin() + 32), Bytes(raw.begin() + 32, raw.end()));
    EXPECT_EQ(check(raw, false), 0);
    EXPECT_EQ(check(der, true), 0);
    EXPECT_EQ(check(raw, true), 5);
    EXPECT_EQ(check(der, false), 5);
    // The oracle refuses the raw bytes as a signature.
    const std::string verdict = runPython(R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec, utils
from cryptography.hazmat.primitives import hashes
from cryptography.exceptions import InvalidSignature
q, digest, sig = (bytes.fromhex(x) for x in sys.stdin.read().split())
key = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), q)
for form in (sig, utils.encode_dss_signature(int.from_bytes(sig[:32], 'big'), int.from_bytes(sig[32:], 'big'))):
    try:
        key.verify(form, digest, ec.ECDSA(utils.Prehashed(hashes.SHA256())))
        print('ok')
    except (InvalidSignature, ValueError):
        print('bad')
)",
                                          toHex(q) + " " + toHex(digest) + " " + toHex(raw));
    EXPECT_EQ(verdict, "bad\nok\n");
    // Each of these names the same (r, s) or nearly: all refused.
    std::vector<std::pair<std::string, Bytes>> refused;
    Bytes trailing = der;
    trailing.push_back(0);
    refused.emplace_back("trailing byte", trailing);
    // r with a redundant leading zero.
    {
        const std::size_t rLength = der[3];
        Bytes padded{0x30, static_cast<std::uint8_t>(der[1] + 1), 0x02, static_cast<std::uint8_t>(rLength + 1), 0x00};
        padded.insert(padded.end(), der.begin() + 4, der.end());
        refused.emplace_back("non-minimal integer", padded);
    }
    // The SEQUENCE length in long form where the short one was due.
    {
        Bytes longForm{0x30, 0x81, der[1]};
        longForm.insert(longForm.end(), der.begin() + 2, der.end());
        refused.emplace_back("non-minimal length", longForm);
    }
    // An element after s inside the SEQUENCE.
    {
        Bytes extra = der;
        extra[1] = static_cast<std::uint8_t>(extra[1] + 2);
        extra.push_back(0x05);
        extra.push_back(0x00);
        refused.emplace_back("element after s", extra);
    }
    // r negative: its leading zero dropped with the top bit set.
    {
        Bytes r = fromHex(std::string(64, 'f')), s(raw.begin() + 32, raw.end());
        Bytes neg = derOf(r, s);
        neg.erase(neg.begin() + 4);  // the 0x00 in front of r
        neg[1] = static_cast<std::uint8_t>(neg[1] - 1);
        neg[3] = static_cast<std::uint8_t>(neg[3] - 1);
        refused.emplace_back("negative integer", neg);
    }
    for (const auto& [name, bytes] : refused) {
        std::uint8_t* out = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(zi_ecdsa_sig_from_der(curve.mem(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), 32, &out, &length), 260)
            << name;
        EXPECT_EQ(check(bytes, true), 5) << name;
    }
    // 33 significant bytes do not fit N = 32.
    Bytes wide{0x30, 0x26, 0x02, 0x21, 0x01};
    wide.insert(wide.end(), raw.begin(), raw.begin() + 32);
    wide.insert(wide.end(), {0x02, 0x01, 0x01});
    std::uint8_t* out = nullptr;
    std::uint32_t length = 0;
    EXPECT_EQ(zi_ecdsa_sig_from_der(curve.mem(), wide.data(), static_cast<std::uint32_t>(wide.size()), 32, &out, &length), 10022);
}

TEST_F(EcdsaP256, RangeAndLengthAreInvalid) {
    const Bytes& n = curve.order();
    const Bytes r(raw.begin(), raw.begin() + 32), s(raw.begin() + 32, raw.end());
    auto join = [](const Bytes& a, const Bytes& b) {
        Bytes out = a;
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    struct Row {
        const char* name;
        Bytes r, s;
    };
    const Row rows[] = {{"r = 0", Bytes(32, 0), s}, {"r = n", n, s}, {"s = n", r, n}, {"s = 0", r, Bytes(32, 0)}};
    for (const Row& row : rows) {
        EXPECT_EQ(check(join(row.r, row.s), false), 5) << row.name;
        EXPECT_EQ(check(derOf(row.r, row.s), true), 5) << row.name;
    }
    EXPECT_EQ(check(Bytes(raw.begin(), raw.end() - 1), false), 5);  // 63 bytes
}

// A nonce that gives s = 0 is drawn again: the digest e = -d r mod n, built from the vector's
// d and the r of its nonce, makes s = k^-1 (e + d r) vanish for that nonce.
TEST_F(EcdsaP256, ZeroSIsDrawnAgain) {
    // e = n - d r mod n makes s = k^-1 (e + d r) = 0 for the vector's k, whose r is known.
    const std::string out = runPython(
        "import sys\nn, d, r = (int(x, 16) for x in sys.stdin.read().split())\nprint('%064x' % ((-d * r) % n))\n",
        toHex(curve.order()) + " " + toHex(d) + " " + toHex(Bytes(raw.begin(), raw.begin() + 32)));
    const Bytes e = fromHex(out.substr(0, 64));
    // First the vector's nonce (s would be 0), then a second nonce (k = 2).
    ScriptedRandom random;
    for (const VectorRecord& record : loadVectors("asymmetric/ECDSA/FIPS_186-3/SigGen.txt")) {
        if (record.section != "P-256,SHA-256") continue;
        random.bytes = scriptOfNonce(curve, numberField(record, "k"));
        break;
    }
    Bytes second(32, 0);
    second[31] = 1;  // k = 2
    random.bytes.insert(random.bytes.end(), second.begin(), second.end());
    int rc = -1;
    const Bytes signature = sign(curve, d, e, ScriptedRandom::fill, &random, false, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(random.calls, 2);
    EXPECT_NE(toHex(Bytes(signature.begin(), signature.begin() + 32)), toHex(Bytes(raw.begin(), raw.begin() + 32)));
    int valid = 0;
    EXPECT_EQ(verify(curve, q, e, signature, &valid, false), 0);
}

TEST_F(EcdsaP256, SigningChecksStateAndSize) {
    PrivCtx priv(curve, d);
    std::uint8_t small[63];
    std::uint32_t length = 0;
    EXPECT_EQ(zi_ecdsa_sign_core(priv.ctx.get(), systemRandom, nullptr, digest.data(), 32, small, &length, sizeof small,
                                 false),
              10);
    ZI_EC_PRIV_CTX fresh{};
    std::uint8_t buffer[80];
    EXPECT_EQ(zi_ecdsa_sign_core(&fresh, systemRandom, nullptr, digest.data(), 32, buffer, &length, sizeof buffer, false), 14);
}

}  // namespace
}  // namespace zel::test
