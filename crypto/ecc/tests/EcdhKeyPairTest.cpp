// Private values, public points and ECDH: the CAVP key-pair and KAS files, Python's
// cryptography, invalid peer points, the two-phase context and the bounded draw.

#include "EcTestSupport.h"

#include "ecc/ec_keypair.h"
#include "ecc/ec_status.h"
#include "ecc/ecdh.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace zel::test {
namespace {

Bytes publicOf(TestCurve& curve, const Bytes& d, int* rc) {
    Bytes point(2 * curve.fieldBytes + 1);
    std::uint32_t length = 0;
    *rc = zi_ec_public_from_scalar(curve.mem(), &curve.params, d.data(), static_cast<std::uint32_t>(d.size()),
                                   point.data(), &length, static_cast<std::uint32_t>(point.size()));
    point.resize(*rc == 0 ? length : 0);
    return point;
}

Bytes secretOf(TestCurve& curve, const Bytes& d, const Bytes& peer, bool cofactor, int* rc) {
    Bytes secret(curve.fieldBytes);
    std::uint32_t length = 0;
    *rc = zi_ec_shared_secret(curve.mem(), &curve.params, d.data(), static_cast<std::uint32_t>(d.size()), peer.data(),
                              static_cast<std::uint32_t>(peer.size()), nullptr, secret.data(), &length,
                              static_cast<std::uint32_t>(secret.size()), cofactor);
    secret.resize(*rc == 0 ? length : 0);
    return secret;
}

TEST(EcKeyPair, PublicPointsOfTheCavpKeyPairs) {
    int checked = 0;
    for (const CavpKeyPair& pair : cavpKeyPairs()) {
        TestCurve curve(pair.curve);
        int rc = -1;
        const Bytes q = publicOf(curve, pair.d, &rc);
        ASSERT_EQ(rc, 0) << pair.curve;
        EXPECT_EQ(toHex(q), toHex(curve.point(pair.qx, pair.qy))) << pair.curve << " " << toHex(pair.d);
        ++checked;
    }
    EXPECT_EQ(checked, 150);
}

// The ZZ-only KAS file: Z = x(dIUT QCAVS) for the correct cases; an invalid CAVS key is
// refused; a changed d or Z no longer agrees; an IUT key that fails validation is not dIUT G.
TEST(EcdhVectors, KasZzOnly) {
    const std::map<std::string, std::string> curves = {{"EA", "P-192"}, {"EB", "P-224"}, {"EC", "P-256"}, {"ED", "P-384"}, {"EE", "P-521"}};
    int checked = 0;
    for (const VectorRecord& record : loadVectors("asymmetric/ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax")) {
        if (!record.has("Z")) continue;
        const auto curveName = curves.find(record.section.substr(0, 2));
        ASSERT_NE(curveName, curves.end()) << record.section;
        TestCurve curve(curveName->second);
        const std::string result = record.text("Result");
        const Bytes peer = curve.point(numberField(record, "QsCAVSx"), numberField(record, "QsCAVSy"));
        int rc = -1;
        const Bytes z = secretOf(curve, numberField(record, "dsIUT"), peer, false, &rc);
        const Bytes expected = leftPad(numberField(record, "Z"), curve.fieldBytes);
        if (result.rfind("P", 0) == 0) {
            ASSERT_EQ(rc, 0) << record.line;
            EXPECT_EQ(toHex(z), toHex(expected)) << record.line;
        } else if (result.find("CAVS's Static public key") != std::string::npos) {
            EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT) << record.line;
        } else if (result.find("IUT's Static public key") != std::string::npos) {
            int prc = -1;
            const Bytes q = publicOf(curve, numberField(record, "dsIUT"), &prc);
            EXPECT_NE(toHex(q), toHex(curve.point(numberField(record, "QsIUTx"), numberField(record, "QsIUTy")))) << record.line;
        } else {
            ASSERT_EQ(rc, 0) << record.line;
            EXPECT_NE(toHex(z), toHex(expected)) << record.line;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 5 * 30);
}

// Python makes both key pairs and the secret; we compute it from its private value and the
// other's point, with and without the cofactor (1 on these curves).
TEST(EcdhOracle, PythonAgrees) {
    const std::string out = runPython(R"(
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
for name, curve in (('P-256', ec.SECP256R1()), ('P-384', ec.SECP384R1()), ('P-521', ec.SECP521R1())):
    for i in range(3):
        a, b = ec.generate_private_key(curve), ec.generate_private_key(curve)
        size = (curve.key_size + 7) // 8
        d = a.private_numbers().private_value.to_bytes(size, 'big')
        q = b.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        print(name, d.hex(), q.hex(), a.exchange(ec.ECDH(), b.public_key()).hex())
)");
    std::istringstream in(out);
    std::string name, d, q, z;
    int count = 0;
    while (in >> name >> d >> q >> z) {
        TestCurve curve(name);
        for (bool cofactor : {false, true}) {
            int rc = -1;
            const Bytes secret = secretOf(curve, fromHex(d), fromHex(q), cofactor, &rc);
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(toHex(secret), z) << name;
        }
        ++count;
    }
    EXPECT_EQ(count, 9);
}

// Binary curves with a cofactor: plain ECDH against Python, and ECDH with the cofactor against
// Python's ECDH with the private value d h mod n (the cofactor scalar as the construction
// defines it).
TEST(EcdhOracle, BinaryCurvesWithCofactor) {
    const std::string out = runPython(R"(
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
for name, curve, n, h in (('K-163', ec.SECT163K1(), 0x4000000000000000000020108A2E0CC0D99F8A5EF, 2),
                          ('K-233', ec.SECT233K1(), 0x8000000000000000000000000000069D5BB915BCD46EFB1AD5F173ABDF, 4),
                          ('B-233', ec.SECT233R1(), 0x1000000000000000000000000000013E974E72F8A6922031D2603CFE0D7, 2)):
    for i in range(2):
        a, b = ec.generate_private_key(curve), ec.generate_private_key(curve)
        size = (n.bit_length() + 7) // 8
        d = a.private_numbers().private_value
        q = b.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint)
        plain = a.exchange(ec.ECDH(), b.public_key())
        scaled = ec.derive_private_key(d * h % n, curve).exchange(ec.ECDH(), b.public_key())
        print(name, d.to_bytes(size, 'big').hex(), q.hex(), plain.hex(), scaled.hex())
)");
    std::istringstream in(out);
    std::string name, d, q, plain, scaled;
    int count = 0;
    while (in >> name >> d >> q >> plain >> scaled) {
        TestCurve curve(name);
        int rc = -1;
        EXPECT_EQ(toHex(secretOf(curve, fromHex(d), fromHex(q), false, &rc)), plain) << name;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(toHex(secretOf(curve, fromHex(d), fromHex(q), true, &rc)), scaled) << name;
        EXPECT_EQ(rc, 0);
        ++count;
    }
    EXPECT_EQ(count, 6);
}

// A point of small order on K-163 (h = 2): the point (0, sqrt(b)) has order 2, lies on the
// curve, and is refused as a peer; so is a point off the curve.
TEST(EcdhPeer, BinarySmallOrderPointIsRefused) {
    TestCurve curve("K-163");
    // On K-163 b = 1, so (0, 1) is on y^2 + xy = x^3 + ax^2 + b and has order 2.
    Bytes small(2 * curve.fieldBytes + 1, 0);
    small[0] = 0x04;
    small.back() = 0x01;
    int rc = -1;
    const Bytes d = fromHex("0123456789abcdef");
    secretOf(curve, d, small, false, &rc);
    EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
    secretOf(curve, d, small, true, &rc);
    EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
    const Bytes good = publicOf(curve, fromHex("05"), &rc);
    ASSERT_EQ(rc, 0);
    Bytes off = good;
    off[off.size() - 1] ^= 1;
    secretOf(curve, d, off, false, &rc);
    EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
    secretOf(curve, d, Bytes(good.begin(), good.end() - 1), false, &rc);
    EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
}

// A peer's point in each of the forms OpenSSL writes (compressed, uncompressed, hybrid) gives
// the same secret, on binary curves as on a prime one; a hybrid point whose y bit is wrong is
// refused, as OpenSSL refuses it.
TEST(EcdhPeer, EveryPointFormAsOpensslReadsIt) {
    const Bytes d = fromHex("0123456789abcdef0123456789abcdef");
    for (const char* name : {"K-163", "B-233", "K-233", "P-256"}) {
        SCOPED_TRACE(name);
        TestCurve curve(name);
        int rc = -1;
        const Bytes q = publicOf(curve, fromHex("5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a"), &rc);
        ASSERT_EQ(rc, 0);
        const Bytes expected = secretOf(curve, d, q, false, &rc);
        ASSERT_EQ(rc, 0);
        const Bytes compressed = opensslPointAs(name, q, POINT_CONVERSION_COMPRESSED);
        const Bytes hybrid = opensslPointAs(name, q, POINT_CONVERSION_HYBRID);
        ASSERT_EQ(compressed.size(), curve.fieldBytes + 1);
        ASSERT_EQ(hybrid.size(), 2 * curve.fieldBytes + 1);
        for (const Bytes& form : {compressed, hybrid}) {
            EXPECT_EQ(toHex(secretOf(curve, d, form, false, &rc)), toHex(expected)) << toHex(form);
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(toHex(secretOf(curve, d, form, true, &rc)), toHex(secretOf(curve, d, q, true, &rc)));
            EXPECT_EQ(rc, 0);
        }
        Bytes wrongBit = hybrid;
        wrongBit[0] ^= 1;
        EXPECT_TRUE(opensslPointAs(name, wrongBit, POINT_CONVERSION_UNCOMPRESSED).empty());
        secretOf(curve, d, wrongBit, false, &rc);
        EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
        // A compressed form's length with the uncompressed prefix, and the reverse.
        Bytes shortFull = compressed;
        shortFull[0] = 0x04;
        Bytes longCompressed = hybrid;
        longCompressed[0] = 0x02;
        for (const Bytes& bad : {shortFull, longCompressed}) {
            EXPECT_TRUE(opensslPointAs(name, bad, POINT_CONVERSION_UNCOMPRESSED).empty());
            secretOf(curve, d, bad, false, &rc);
            EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
        }
    }
}

// A prime curve with cofactor 4 (secp112r2): pari-gp finds points of order 2 and 4 (n times
// random points, their orders checked by ellorder). They lie on the curve but outside the
// subgroup of order n, and are refused as peers; d = 5 would map neither to infinity, so only
// the subgroup check stands in their way.
TEST(EcdhPeer, PrimeSmallOrderPointsAreRefused) {
    TestCurve curve("secp112r2");
    ASSERT_EQ(toHex(curve.cofactor()), "04");
    const auto hex = [](const ZI_EC_BYTES& b) { return "0x" + toHex(Bytes(b.data, b.data + b.length)); };
    const Z_EC_CURVE_PART& c = curve.params.curve;
    const ProcessResult gp = runProcess({"gp", "-q", "-f"}, "E = ellinit([" + hex(c.a) + ", " + hex(c.b) + "], " +
                                                                hex(c.field) + "); n = " + hex(c.order) + R"(;
setrand(1); found = vector(4);
for(i = 1, 200, R = ellmul(E, random(E), n); if(R != [0], found[ellorder(E, R)] = R));
for(o = 2, 4, if(o != 3, if(found[o] == 0, print("none"), printf("%d %x %x\n", o, lift(found[o][1]), lift(found[o][2])))));
)");
    ASSERT_EQ(gp.exitCode, 0) << gp.err;
    std::istringstream in(gp.out);
    int order = 0;
    std::string x, y;
    int checked = 0;
    const Bytes d = fromHex("05");
    while (in >> order >> x >> y) {
        SCOPED_TRACE(order);
        auto padded = [&](std::string h) {
            return leftPad(fromHex(h.size() % 2 != 0 ? "0" + h : h), curve.fieldBytes);
        };
        const Bytes point = curve.point(padded(x), padded(y));
        int rc = -1;
        secretOf(curve, d, point, false, &rc);
        EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
        secretOf(curve, d, point, true, &rc);
        EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT);
        ++checked;
    }
    EXPECT_EQ(checked, 2) << gp.out;
    // A point of the subgroup agrees as usual.
    int rc = -1;
    const Bytes good = publicOf(curve, fromHex("0b"), &rc);
    ASSERT_EQ(rc, 0);
    secretOf(curve, d, good, false, &rc);
    EXPECT_EQ(rc, 0);
}

TEST(EcdhPeer, InvalidPointsAreRefused) {
    TestCurve curve("P-256");
    const Bytes d = fromHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
    int rc = -1;
    const Bytes good = publicOf(curve, fromHex("02"), &rc);  // 2 G
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(good.size(), 65u);
    Bytes offCurve = good;
    offCurve[64] ^= 1;
    Bytes xTooBig = good;
    std::copy(curve.prime().begin(), curve.prime().end(), xTooBig.begin() + 1);
    Bytes compressedLength = good;
    compressedLength.resize(33);
    Bytes badPrefix = good;
    badPrefix[0] = 0x05;
    const std::pair<const char*, Bytes> cases[] = {
        {"off the curve", offCurve},     {"x not below p", xTooBig},     {"wrong length", compressedLength},
        {"unknown prefix", badPrefix},   {"infinity", Bytes{0x00}},      {"empty", Bytes{}},
        {"one byte short", Bytes(good.begin(), good.end() - 1)}};
    for (const auto& [name, point] : cases) {
        secretOf(curve, d, point, false, &rc);
        EXPECT_EQ(rc, ZI_EC_ST_INVALID_POINT) << name;
    }
    // A private value that is a multiple of the order puts the shared point at infinity.
    secretOf(curve, curve.order(), good, false, &rc);
    EXPECT_EQ(rc, ZI_EC_ST_POINT_AT_INFINITY);
    // A capacity below one coordinate.
    std::uint8_t small[31];
    std::uint32_t length = 0;
    EXPECT_EQ(zi_ec_shared_secret(curve.mem(), &curve.params, d.data(), 32, good.data(), 65, nullptr, small, &length,
                                  sizeof small, false),
              ZI_EC_ST_TOO_SMALL);
}

class EcdhContext : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zi_ecdh_ctx_init(&ctx, curve.mem(), &curve.params), 0); }
    void TearDown() override { zi_ecdh_ctx_free(&ctx); }
    TestCurve curve{"P-256"};
    ZI_ECDH_CTX ctx{};
};

TEST_F(EcdhContext, PhasesInOrderAndRepeated) {
    std::uint8_t secret[32], pub[65];
    std::uint32_t length = 0, pubLength = 0;
    int rc = -1;
    const Bytes peer1 = publicOf(curve, fromHex("05"), &rc), peer2 = publicOf(curve, fromHex("07"), &rc);
    EXPECT_EQ(zi_ecdh_phase2(&ctx, secret, &length, sizeof secret, peer1.data(), 65), ZI_EC_ST_NOT_READY);
    ASSERT_EQ(zi_ecdh_phase1(&ctx, pub, &pubLength, sizeof pub, systemRandom, nullptr), 0);
    EXPECT_EQ(pubLength, 65u);
    const Bytes d(ctx.privateValue, ctx.privateValue + ctx.privateLength);
    EXPECT_EQ(toHex(Bytes(pub, pub + 65)), toHex(publicOf(curve, d, &rc)));
    for (const Bytes* peer : {&peer1, &peer2}) {
        ASSERT_EQ(zi_ecdh_phase2(&ctx, secret, &length, sizeof secret, peer->data(), 65), 0);
        EXPECT_EQ(ctx.state, ZI_ECDH_SECRET_MADE);
        EXPECT_EQ(toHex(Bytes(secret, secret + length)), toHex(secretOf(curve, d, *peer, false, &rc)));
        ASSERT_EQ(zi_ecdhc_phase2(&ctx, secret, &length, sizeof secret, peer->data(), 65), 0);
        EXPECT_EQ(toHex(Bytes(secret, secret + length)), toHex(secretOf(curve, d, *peer, false, &rc)));
    }
    ctx.state = 7;
    EXPECT_EQ(zi_ecdh_phase1(&ctx, pub, &pubLength, sizeof pub, systemRandom, nullptr), ZI_EC_ST_WRONG_STATE);
    EXPECT_EQ(zi_ecdh_phase2(&ctx, secret, &length, sizeof secret, peer1.data(), 65), ZI_EC_ST_WRONG_STATE);
}

// A given private value (a CAVP key pair's d) makes phase 1 write that value's public point
// without drawing: the random source, which would fail, is never asked.
TEST_F(EcdhContext, GivenPrivateValueMakesOnlyItsPublicPoint) {
    CavpKeyPair pair;
    for (const CavpKeyPair& p : cavpKeyPairs())
        if (p.curve == "P-256") {
            pair = p;
            break;
        }
    ASSERT_FALSE(pair.d.empty());
    Bytes padded(3 + pair.d.size(), 0);  // leading zero bytes beyond the order's width are padding
    std::copy(pair.d.begin(), pair.d.end(), padded.begin() + 3);
    ASSERT_EQ(zi_ecdh_set_private(&ctx, padded.data(), static_cast<std::uint32_t>(padded.size())), 0);
    ScriptedRandom never;
    std::uint8_t pub[65];
    std::uint32_t pubLength = 0;
    ASSERT_EQ(zi_ecdh_phase1(&ctx, pub, &pubLength, sizeof pub, ScriptedRandom::fill, &never), 0);
    EXPECT_EQ(never.calls, 0);
    EXPECT_EQ(toHex(Bytes(pub, pub + pubLength)), toHex(curve.point(pair.qx, pair.qy)));
    int rc = -1;
    const Bytes peer = publicOf(curve, fromHex("07"), &rc);
    std::uint8_t secret[32];
    std::uint32_t length = 0;
    ASSERT_EQ(zi_ecdh_phase2(&ctx, secret, &length, sizeof secret, peer.data(), 65), 0);
    EXPECT_EQ(toHex(Bytes(secret, secret + length)), toHex(secretOf(curve, pair.d, peer, false, &rc)));
    // 33 significant bytes do not fit a 32-byte order.
    const Bytes wide(33, 0x01);
    EXPECT_EQ(zi_ecdh_set_private(&ctx, wide.data(), 33), ZI_EC_ST_TOO_SMALL);
}

// A random source that never gives a usable value ends after 64 draws; its own failure ends
// the draw at once.
TEST(EcDraw, BoundedAgainstAFailingSource) {
    TestCurve curve("P-256");
    ScriptedRandom allOnes{Bytes(32 * 100, 0xFF)};
    std::uint8_t k[32];
    std::uint32_t length = 0;
    EXPECT_EQ(zi_ec_draw_scalar(curve.mem(), &curve.params, ScriptedRandom::fill, &allOnes, k, &length, sizeof k),
              ZI_EC_ST_DEGENERATE);
    EXPECT_EQ(allOnes.calls, ZI_EC_MAX_DRAW_ROUNDS);
    ScriptedRandom empty;
    EXPECT_EQ(zi_ec_draw_scalar(curve.mem(), &curve.params, ScriptedRandom::fill, &empty, k, &length, sizeof k), 99);
    EXPECT_EQ(empty.calls, 1);
    // Through key generation and signing alike.
    ScriptedRandom again{Bytes(32 * 100, 0xFF)};
    std::uint8_t pub[65];
    std::uint32_t pubLength = 0;
    EXPECT_EQ(zi_ec_keypair_generate(curve.mem(), &curve.params, ScriptedRandom::fill, &again, pub, &pubLength,
                                     sizeof pub, k, &length, sizeof k),
              ZI_EC_ST_DEGENERATE);
    std::uint8_t small[31];
    EXPECT_EQ(zi_ec_draw_scalar(curve.mem(), &curve.params, systemRandom, nullptr, small, &length, sizeof small),
              ZI_EC_ST_TOO_SMALL);
}

// An order whose first byte is 0x01 masks the first random byte to one bit; n - 1 is refused
// (k would be n), n - 2 gives k = n - 1.
TEST(EcDraw, MaskAndUpperBound) {
    TestCurve curve("P-256");
    const Bytes order = fromHex("0100000005");
    curve.params.curve.order = {order.data(), static_cast<std::uint32_t>(order.size())};
    ScriptedRandom random{fromHex("ffffffffff" "0100000004" "0100000003")};
    std::uint8_t k[5];
    std::uint32_t length = 0;
    ASSERT_EQ(zi_ec_draw_scalar(curve.mem(), &curve.params, ScriptedRandom::fill, &random, k, &length, sizeof k), 0);
    EXPECT_EQ(random.calls, 3);
    EXPECT_EQ(toHex(Bytes(k, k + length)), "0100000004");
    // A zero draw gives k = 1, written at the order's width: leading zero bytes are kept, so
    // that no step depends on how many there are.
    ScriptedRandom zero{Bytes(5, 0)};
    ASSERT_EQ(zi_ec_draw_scalar(curve.mem(), &curve.params, ScriptedRandom::fill, &zero, k, &length, sizeof k), 0);
    EXPECT_EQ(toHex(Bytes(k, k + length)), "0000000001");
}

TEST(EcKeyGen, ContextMakesAMatchingPair) {
    TestCurve curve("P-384");
    ZI_EC_KEYGEN_CTX ctx{};
    ASSERT_EQ(zi_ec_keygen_ctx_init(&ctx, curve.mem(), &curve.params), 0);
    ASSERT_EQ(zi_ec_keygen_ctx_generate(&ctx, systemRandom, nullptr, nullptr, 0), 0);
    int rc = -1;
    const Bytes d(ctx.privateValue, ctx.privateValue + ctx.privateLength);
    EXPECT_EQ(toHex(Bytes(ctx.publicPoint, ctx.publicPoint + ctx.publicLength)), toHex(publicOf(curve, d, &rc)));
    // Checked by Python too.
    const std::string out = runPython(R"(
import sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat
d, q = sys.stdin.read().split()
key = ec.derive_private_key(int(d, 16), ec.SECP384R1())
print('same' if key.public_key().public_bytes(Encoding.X962, PublicFormat.UncompressedPoint).hex() == q else 'differ')
)", toHex(d) + " " + toHex(Bytes(ctx.publicPoint, ctx.publicPoint + ctx.publicLength)));
    EXPECT_EQ(out, "same\n");
    zi_ec_keygen_ctx_free(&ctx);
}

}  // namespace
}  // namespace zel::test
