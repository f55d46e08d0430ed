// ECAES against a Python reference written from the construction (V = u G, z = x(u Q),
// K = X9.63 KDF with SHA-1 of z, C = M xor K, T = SHA-1(z || C)), round trips, tampering and
// the context's states.

#include "EcTestSupport.h"

#include "ecc/ec_keypair.h"
#include "ecc/ec_status.h"
#include "ecc/ecaes.h"
#include "harness/Process.h"

#include <sstream>

namespace zel::test {
namespace {

// A P-256 or P-521 key pair of the CAVP file.
struct Recipient {
    // d is the private value; q is the public point as 04 || x || y, each coordinate padded to the
    // field's width.
    Bytes d, q;
};
// Takes the first pair listed for the curve. An unknown name records a failure and returns empty
// keys, so the test goes on and fails later as well.
Recipient recipientOn(TestCurve& curve, const std::string& name) {
    for (const CavpKeyPair& pair : cavpKeyPairs())
        if (pair.curve == name) return {pair.d, curve.point(pair.qx, pair.qy)};
    ADD_FAILURE() << "no key pair for " << name;
    return {};
}

// Both contexts outlive the helper calls, so a test can go on using `enc` in the state encrypt()
// left it in.
class Ecaes : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { recipient = recipientOn(curve, GetParam()); }
    // Runs before the members are destroyed, so the contexts are released while the curve's memory
    // context, which they were initialised with, still exists.
    void TearDown() override {
        zi_ecaes_enc_free(&enc);
        zi_ecaes_dec_free(&dec);
    }
    // Sets up a fresh context, fixes the ephemeral key from the caller's bytes, asks for the
    // length, then encrypts. The first failing step's code ends up in *rc and the later steps are
    // skipped.
    Bytes encrypt(const Bytes& randomBytes, const Bytes& message, int* rc) {
        zi_ecaes_enc_free(&enc);
        // encrypt() and decrypt() share the one key slot of `params`, so each has to put its own
        // half of the pair there before its init.
        curve.setKey(recipient.q);
        *rc = zi_ecaes_enc_init(&enc, curve.mem(), &curve.params, nullptr);
        if (*rc == 0) *rc = zi_ecaes_gen_ephemeral(&enc, randomBytes.data(), static_cast<std::uint32_t>(randomBytes.size()), nullptr);
        std::uint32_t length = 0;
        // A null output only asks for the length. It must not use up the ephemeral key, or the
        // real call below would be refused as not ready.
        if (*rc == 0) *rc = zi_ecaes_encrypt(&enc, nullptr, &length, 0, message.data(), static_cast<std::uint32_t>(message.size()));
        Bytes out(length);
        if (*rc == 0) *rc = zi_ecaes_encrypt(&enc, out.data(), &length, length, message.data(), static_cast<std::uint32_t>(message.size()));
        return out;
    }
    int decrypt(const Bytes& ciphertext, Bytes* out) {
        zi_ecaes_dec_free(&dec);
        curve.setKey(recipient.d);
        int rc = zi_ecaes_dec_init(&dec, curve.mem(), &curve.params);
        std::uint32_t length = 0;
        if (rc == 0) rc = zi_ecaes_decrypt(&dec, nullptr, &length, 0, ciphertext.data(), static_cast<std::uint32_t>(ciphertext.size()), nullptr);
        // A non-zero fill: zeros found here after a failed decryption were written by it and are
        // not left from the allocation.
        out->assign(length, 0xAA);
        if (rc == 0) rc = zi_ecaes_decrypt(&dec, out->data(), &length, length, ciphertext.data(), static_cast<std::uint32_t>(ciphertext.size()), nullptr);
        return rc;
    }
    TestCurve curve{GetParam()};
    Recipient recipient;
    ZI_ECAES_ENC_CTX enc{};
    ZI_ECAES_DEC_CTX dec{};
};

TEST_P(Ecaes, MatchesThePythonReference) {
    // Any curve but P-256 is taken for P-521 here, so a curve added to the suite needs its own
    // Python name and its own mask below.
    const std::string pyCurve = std::string(GetParam()) == "P-256" ? "SECP256R1" : "SECP521R1";
    std::ostringstream lines;
    std::vector<Bytes> ours;
    for (const std::size_t length : {1u, 10u, 100u}) {
        Bytes draw = randomBytes(curve.orderBytes, length);
        draw[0] &= 0x7F;  // below n - 1 on both curves: u = value + 1
        // The P-521 order has 521 bits in 66 bytes, which leaves one bit in the top byte; 0x7F
        // alone would allow values of 527 bits.
        if (std::string(GetParam()) == "P-521") draw[0] &= 0x01;
        const Bytes message = randomBytes(length, length + 7);
        int rc = -1;
        ours.push_back(encrypt(draw, message, &rc));
        ASSERT_EQ(rc, 0);
        // V, then C as long as the message, then the 20 bytes of SHA-1: 65 + 10 + 20 = 95 for ten
        // bytes on P-256.
        EXPECT_EQ(ours.back().size(), 2 * curve.fieldBytes + 1 + length + 20);
        lines << pyCurve << ' ' << toHex(recipient.q) << ' ' << toHex(draw) << ' ' << toHex(message) << '\n';
    }
    const std::string out = runPython(R"(
import sys, hashlib
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.x963kdf import X963KDF
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
for line in sys.stdin:
    name, q, r, m = line.split()
    curve = getattr(ec, name)()
    u = int(r, 16) + 1
    eph = ec.derive_private_key(u, curve)
    v = eph.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
    peer = ec.EllipticCurvePublicKey.from_encoded_point(curve, bytes.fromhex(q))
    z = eph.exchange(ec.ECDH(), peer)
    m = bytes.fromhex(m)
    k = X963KDF(algorithm=hashes.SHA1(), length=len(m), sharedinfo=None).derive(z)
    c = bytes(a ^ b for a, b in zip(m, k))
    print((v + c + hashlib.sha1(z + c).digest()).hex())
)", lines.str());
    std::istringstream in(out);
    for (const Bytes& mine : ours) {
        std::string theirs;
        ASSERT_TRUE(in >> theirs);
        EXPECT_EQ(toHex(mine), theirs);
    }
}

TEST_P(Ecaes, RoundTripAndTampering) {
    const Bytes message = randomBytes(10, 3);
    int rc = -1;
    const Bytes ciphertext = encrypt(Bytes(curve.orderBytes, 0x11), message, &rc);
    ASSERT_EQ(rc, 0);
    Bytes plain;
    ASSERT_EQ(decrypt(ciphertext, &plain), 0);
    EXPECT_EQ(toHex(plain), toHex(message));
    // Length of V, so the offset where C starts: 65 on P-256, 133 on P-521. With ten message
    // bytes, v + 3 lies inside C.
    const std::size_t v = 2 * curve.fieldBytes + 1;
    struct Tamper {
        const char* name;
        std::size_t at;
        int expected;
    };
    // A flipped bit of V puts it off the curve; of C or T, the tag no longer matches.
    for (const Tamper& t : {Tamper{"V", 5, ZI_EC_ST_INVALID_POINT}, Tamper{"C", v + 3, ZI_EC_ST_TAG_MISMATCH},
                            Tamper{"T", ciphertext.size() - 1, ZI_EC_ST_TAG_MISMATCH}}) {
        Bytes bad = ciphertext;
        bad[t.at] ^= 0x01;
        EXPECT_EQ(decrypt(bad, &plain), t.expected) << t.name;
        EXPECT_EQ(plain, Bytes(plain.size(), 0)) << t.name;  // nothing of the message is left
    }
    // With the tag read from the end, the split moves by one: C has nine bytes and T starts with
    // the old last byte of C.
    Bytes shorter(ciphertext.begin(), ciphertext.end() - 1);
    EXPECT_EQ(decrypt(shorter, &plain), ZI_EC_ST_TAG_MISMATCH);
    EXPECT_EQ(plain, Bytes(plain.size(), 0));
    // V and T alone, no message byte.
    EXPECT_EQ(decrypt(Bytes(ciphertext.begin(), ciphertext.begin() + static_cast<std::ptrdiff_t>(v + 20)), &plain), ZI_EC_ST_INVALID);
}

TEST_P(Ecaes, OneMessagePerEphemeralKey) {
    int rc = -1;
    const Bytes message = randomBytes(5, 9);
    encrypt(Bytes(curve.orderBytes, 0x22), message, &rc);
    ASSERT_EQ(rc, 0);
    // More than the 133 + 5 + 20 = 158 bytes P-521 needs, so a refusal comes from the state and
    // not from the capacity.
    std::uint8_t out[300];
    std::uint32_t length = 0;
    EXPECT_EQ(zi_ecaes_encrypt(&enc, out, &length, sizeof out, message.data(), 5), ZI_EC_ST_NOT_READY);
    // Random bytes that give no usable value: 8, and the context waits for new ones.
    const Bytes ones(curve.orderBytes, 0xFF);
    // All ones lies above n - 1 on both curves, even with the P-521 top byte cut to 0x01.
    EXPECT_EQ(zi_ecaes_gen_ephemeral(&enc, ones.data(), static_cast<std::uint32_t>(ones.size()), nullptr), ZI_EC_ST_DEGENERATE);
    EXPECT_EQ(zi_ecaes_encrypt(&enc, out, &length, sizeof out, message.data(), 5), ZI_EC_ST_NOT_READY);
    // A stop request from the callback.
    const Bytes good(curve.orderBytes, 0x01);
    // The bytes in `good` are usable on both curves, so only the callback can end this call, and
    // the 1 it returns is the code expected back.
    const Z_CANCEL_CB stop{[](void*) -> std::int32_t { return 1; }, nullptr, nullptr};
    EXPECT_EQ(zi_ecaes_gen_ephemeral(&enc, good.data(), static_cast<std::uint32_t>(good.size()), &stop), 1);
}

TEST_P(Ecaes, KeysAreChecked) {
    // No private value; a recipient point off the curve.
    curve.setKey(Bytes{});
    // data() of an empty vector need not be null, so the missing key is spelled out.
    curve.params.key = {nullptr, 0};
    EXPECT_EQ(zi_ecaes_dec_init(&dec, curve.mem(), &curve.params), ZI_EC_ST_NO_PRIVATE);
    Bytes offCurve = recipient.q;
    // Changes only the lowest bit of y: prefix and length stay right, which leaves the curve
    // equation as the reason for refusal.
    offCurve[offCurve.size() - 1] ^= 1;
    curve.setKey(offCurve);
    EXPECT_EQ(zi_ecaes_enc_init(&enc, curve.mem(), &curve.params, nullptr), ZI_EC_ST_INVALID_POINT);
}

INSTANTIATE_TEST_SUITE_P(Curves, Ecaes, ::testing::Values("P-256", "P-521"));

}  // namespace
}  // namespace zel::test
