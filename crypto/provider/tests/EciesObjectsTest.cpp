// The five ECIES objects through the built-in list. A reference in Python, written from the
// construction alone (cofactor ECDH, the x-coordinate as KDF secret, X9.63 KDF for K + T
// bytes, XOR or CBC with a zero IV and PKCS #7 padding, HMAC keyed with T bytes over the
// ciphertext and shared information 2) on python3-cryptography's primitives, gives the same
// bytes as ours for the same ephemeral value, and ours opens what it makes with its own
// ephemeral values. Then the sizes, and the tamper table: every change is refused with
// 10022 and no plaintext given back.

#include "EcObjectsFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ec_ops_test;

constexpr std::int32_t kEncryptRole = 0x800, kDecryptRole = 0x4000;
constexpr std::int32_t kSharedInfo1 = 40207, kSharedInfo2 = 40208;
constexpr std::int32_t kExpansion = 40206;

// The reference: arguments algorithm name, h, the ephemeral value's draw (hex; u = draw + 1,
// empty for a random u), message, shared info 1, shared info 2.
const char* kReference = R"(
from cryptography.hazmat.primitives import hmac, padding
from cryptography.hazmat.primitives.kdf.x963kdf import X963KDF
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
import secrets
name = args[0].decode(); h = int(args[1].decode()); draw, msg, si1, si2 = args[2:6]
suites = {
  'AES128': (lambda k: algorithms.AES(k), 16, hashes.SHA256()),
  'AES192': (lambda k: algorithms.AES(k), 24, hashes.SHA384()),
  'AES256': (lambda k: algorithms.AES(k), 32, hashes.SHA512()),
  '3DES':   (lambda k: algorithms.TripleDES(k), 24, hashes.SHA224()),
  'XOR':    (None, None, hashes.SHA1()),
}
make, klen, md = suites[name]
u = int.from_bytes(draw, 'big') + 1 if draw else secrets.randbelow(2**64) + 1
eph = ec.derive_private_key(u, key.curve)
R = eph.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
Z = ec.derive_private_key(h * u, key.curve).exchange(ec.ECDH(), key.public_key())
T = md.digest_size
K = len(msg) if make is None else klen
keys = X963KDF(md, K + T, si1 if si1 else None).derive(Z)
if make is None:
  C = bytes(a ^ b for a, b in zip(msg, keys[:K]))
else:
  block = make(keys[:K]).block_size
  p = padding.PKCS7(block).padder(); data = p.update(msg) + p.finalize()
  e = Cipher(make(keys[:K]), modes.CBC(bytes(block // 8))).encryptor()
  C = e.update(data) + e.finalize()
m = hmac.HMAC(keys[K:], md); m.update(C); m.update(si2)
print((R + C + m.finalize()).hex())
)";

struct Suite {
    std::int32_t algorithm;
    const char* name;
};
const Suite kSuites[] = {
    {Z_ALG_ECIES_AES_128_HMAC_SHA256, "AES128"}, {Z_ALG_ECIES_AES_192_HMAC_SHA384, "AES192"},
    {Z_ALG_ECIES_AES_256_HMAC_SHA512, "AES256"}, {Z_ALG_ECIES_3DES_EDE_HMAC_SHA224, "3DES"},
    {Z_ALG_ECIES_XOR_HMAC_SHA1, "XOR"},
};

// Curves with their published cofactors and the byte lengths of their orders.
struct Curve {
    const char* name;
    int cofactor;
    std::size_t orderBytes;
};
const Curve kCurvesWithCofactors[] = {
    {"prime256v1", 1, 32}, {"secp384r1", 1, 48}, {"sect163k1", 2, 21}, {"sect233k1", 4, 29}};

// With the scripted source the ephemeral value is its bytes plus one (the draw adds one to a
// value below n - 1).
class Ecies : public EcWithScriptedRandom {
protected:
    // With `draw`, the ephemeral value is draw + 1.
    Z_CR* encrypter(std::int32_t algorithm, Z_PKEY* key, const Bytes& si1, const Bytes& si2, const Bytes& draw = {}) {
        Z_CR* object = make(Z_CR_KIND_ASYM, algorithm, kEncryptRole);
        if (!draw.empty()) {
            EXPECT_EQ(Z_CR_set_info(object, ZI_EC_OP_RANDOM_OBJECT, scripted(draw)), 0);
        }
        setInfos(object, si1, si2);
        EXPECT_EQ(Z_CR_asym_encrypt_init(object, key), 0);
        return object;
    }
    Z_CR* decrypter(std::int32_t algorithm, Z_PKEY* key, const Bytes& si1, const Bytes& si2) {
        Z_CR* object = make(Z_CR_KIND_ASYM, algorithm, kDecryptRole);
        setInfos(object, si1, si2);
        EXPECT_EQ(Z_CR_asym_decrypt_init(object, key), 0);
        return object;
    }
    static void setInfos(Z_CR* object, const Bytes& si1, const Bytes& si2) {
        Z_DATA one = dataOf(si1), two = dataOf(si2);
        if (!si1.empty()) {
            EXPECT_EQ(Z_CR_set_info(object, kSharedInfo1, &one), 0);
        }
        if (!si2.empty()) {
            EXPECT_EQ(Z_CR_set_info(object, kSharedInfo2, &two), 0);
        }
    }
    static Bytes encrypt(Z_CR* object, const Bytes& message) {
        static const std::uint8_t kNothing = 0;
        const std::uint8_t* in = message.empty() ? &kNothing : message.data();
        std::uint32_t length = 0;
        EXPECT_EQ(Z_CR_asym_encrypt(object, in, static_cast<std::uint32_t>(message.size()), nullptr, &length), 0);
        Bytes out(length);
        EXPECT_EQ(Z_CR_asym_encrypt(object, in, static_cast<std::uint32_t>(message.size()), out.data(), &length), 0);
        out.resize(length);
        return out;
    }
    // The code, and what was written into a buffer first filled with 0xEE.
    [[nodiscard]] static int decrypt(Z_CR* object, const Bytes& input, Bytes* plain) {
        *plain = Bytes(input.size() + 16, 0xEE);
        std::uint32_t length = static_cast<std::uint32_t>(plain->size());
        const int rc =
            Z_CR_asym_decrypt(object, input.data(), static_cast<std::uint32_t>(input.size()), plain->data(), &length);
        if (rc == 0) plain->resize(length);
        return rc;
    }
    std::string reference(const OpensslKey& key, const Suite& suite, int cofactor, const Bytes& draw,
                          const Bytes& message, const Bytes& si1, const Bytes& si2) {
        std::string input =
            key.pem + "--split--" + toHex(bytesOf(suite.name)) + "--split--" + toHex(bytesOf(std::to_string(cofactor)));
        for (const Bytes* part : {&draw, &message, &si1, &si2}) input += "--split--" + toHex(*part);
        return trim(runPython(std::string(kPythonHeader) + kReference, input));
    }
};

// The ephemeral value the scripted source gives: draw + 1, its first byte 0x01 so that the
// value (and h times it) lies below the order of every curve here.
Bytes scriptedDraw(std::size_t orderBytes) {
    Bytes draw(orderBytes);
    for (std::size_t i = 0; i < draw.size(); ++i) draw[i] = static_cast<std::uint8_t>(0x5A + 29 * i);
    draw[0] = 0x01;
    return draw;
}

TEST_F(Ecies, SameBytesAsTheReferenceForOneEphemeralValue) {
    const Bytes message = bytesOf("Integrated encryption, byte for byte");
    const Bytes si1 = bytesOf("shared one"), si2 = bytesOf("shared two");
    for (const Curve& curve : kCurvesWithCofactors) {
        const OpensslKey key = opensslKey(curve.name);
        const Bytes draw = scriptedDraw(curve.orderBytes);
        for (const Suite& suite : kSuites) {
            for (bool withInfo : {false, true}) {
                SCOPED_TRACE(std::string(curve.name) + " " + suite.name + (withInfo ? " with shared info" : ""));
                const Bytes one = withInfo ? si1 : Bytes(), two = withInfo ? si2 : Bytes();
                Z_CR* object = encrypter(suite.algorithm, key.publicKey, one, two, draw);
                const Bytes ours = encrypt(object, message);
                EXPECT_EQ(toHex(ours), reference(key, suite, curve.cofactor, draw, message, one, two));
                Bytes plain;
                ASSERT_EQ(decrypt(decrypter(suite.algorithm, key.privateKey, one, two), ours, &plain), 0);
                EXPECT_EQ(toHex(plain), toHex(message));
            }
        }
    }
}

// The reference's own ephemeral values open with ours, and ours (from the object's own
// random generator) round-trip.
TEST_F(Ecies, OpensWhatTheReferenceMakes) {
    const Bytes si2 = bytesOf("label");
    for (const Curve& curve : {kCurvesWithCofactors[0], kCurvesWithCofactors[2]}) {
        const OpensslKey key = opensslKey(curve.name);
        for (const Suite& suite : kSuites) {
            SCOPED_TRACE(std::string(curve.name) + " " + suite.name);
            for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{16}, std::size_t{33}}) {
                const Bytes message = zel::test::randomBytes(length, static_cast<unsigned>(length + 7));
                const Bytes theirs = fromHex(reference(key, suite, curve.cofactor, {}, message, {}, si2));
                Z_CR* opener = decrypter(suite.algorithm, key.privateKey, {}, si2);
                Bytes plain;
                ASSERT_EQ(decrypt(opener, theirs, &plain), 0) << length;
                EXPECT_EQ(toHex(plain), toHex(message));
                const Bytes ours = encrypt(encrypter(suite.algorithm, key.publicKey, {}, si2), message);
                ASSERT_EQ(decrypt(opener, ours, &plain), 0) << length;
                EXPECT_EQ(toHex(plain), toHex(message));
            }
        }
    }
}

// One encrypter and one decrypter given keys of four curves in turn (prime and binary fields,
// cofactors 1, 2 and 4): each ciphertext is the reference's for the key given last, and the
// decrypter opens the reference's ciphertext for its key only, not the one for the key before.
TEST_F(Ecies, AnObjectInitialisedAgainUsesTheKeyGivenLast) {
    const Suite& suite = kSuites[0];
    const Bytes message = bytesOf("one object, four keys");
    const Bytes si2 = bytesOf("again");
    Z_CR* sealer = make(Z_CR_KIND_ASYM, suite.algorithm, kEncryptRole);
    Z_CR* opener = make(Z_CR_KIND_ASYM, suite.algorithm, kDecryptRole);
    setInfos(sealer, {}, si2);
    setInfos(opener, {}, si2);
    Bytes before;  // the reference's ciphertext for the key before
    for (const Curve& curve :
         {kCurvesWithCofactors[0], kCurvesWithCofactors[2], kCurvesWithCofactors[1], kCurvesWithCofactors[3]}) {
        SCOPED_TRACE(curve.name);
        const OpensslKey key = opensslKey(curve.name);
        const Bytes draw = scriptedDraw(curve.orderBytes);
        ASSERT_EQ(Z_CR_set_info(sealer, ZI_EC_OP_RANDOM_OBJECT, scripted(draw)), 0);
        ASSERT_EQ(Z_CR_asym_encrypt_init(sealer, key.publicKey), 0);
        const Bytes expected = fromHex(reference(key, suite, curve.cofactor, draw, message, {}, si2));
        EXPECT_EQ(toHex(encrypt(sealer, message)), toHex(expected));
        ASSERT_EQ(Z_CR_asym_decrypt_init(opener, key.privateKey), 0);
        Bytes plain;
        ASSERT_EQ(decrypt(opener, expected, &plain), 0);
        EXPECT_EQ(toHex(plain), toHex(message));
        if (!before.empty()) {
            EXPECT_NE(decrypt(opener, before, &plain), 0);
        }
        before = expected;
    }
}

TEST_F(Ecies, SizesOfOneMessage) {
    struct Row {
        const char* curve;
        std::int32_t algorithm;
        std::size_t message;
        std::uint32_t total;
        std::int32_t expansion;  // 2 ceil(m / 8) + T + 1
    };
    const Row rows[] = {
        {"sect163k1", Z_ALG_ECIES_XOR_HMAC_SHA1, 10, 73, 63},
        {"prime256v1", Z_ALG_ECIES_AES_128_HMAC_SHA256, 16, 129, 97},
        {"prime256v1", Z_ALG_ECIES_AES_128_HMAC_SHA256, 15, 113, 97},
        {"prime256v1", Z_ALG_ECIES_3DES_EDE_HMAC_SHA224, 8, 65 + 16 + 28, 93},
        {"secp384r1", Z_ALG_ECIES_AES_256_HMAC_SHA512, 0, 97 + 16 + 64, 161},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.curve) + " " + std::to_string(row.algorithm) + " " + std::to_string(row.message));
        const OpensslKey key = opensslKey(row.curve);
        Z_CR* object = encrypter(row.algorithm, key.publicKey, {}, {});
        std::int32_t expansion = 0;
        ASSERT_EQ(Z_CR_get_info(object, kExpansion, &expansion), 0);
        EXPECT_EQ(expansion, row.expansion);
        Bytes message(row.message + 1, 0x33);  // one byte more, so that an empty message has an address
        message.pop_back();
        std::uint32_t length = 0;
        const std::uint8_t* in = message.data();
        const auto inLength = static_cast<std::uint32_t>(message.size());
        ASSERT_EQ(Z_CR_asym_encrypt(object, in, inLength, nullptr, &length), 0);
        EXPECT_EQ(length, row.total);
        Bytes small(row.total - 1);
        length = static_cast<std::uint32_t>(small.size());
        EXPECT_EQ(Z_CR_asym_encrypt(object, in, inLength, small.data(), &length), Z_ERR_BUFFER_TOO_SMALL);
        const Bytes sealed = encrypt(object, message);
        EXPECT_EQ(sealed.size(), row.total);
        Z_CR* opener = decrypter(row.algorithm, key.privateKey, {}, {});
        length = 0;
        ASSERT_EQ(Z_CR_asym_decrypt(opener, sealed.data(), static_cast<std::uint32_t>(sealed.size()), nullptr, &length),
                  0);
        EXPECT_EQ(length, row.total - static_cast<std::uint32_t>(row.expansion))
            << "a null output answers the ciphertext's length";
    }
}

TEST_F(Ecies, TamperedInputsAreRefusedWithNothingGivenBack) {
    const OpensslKey key = opensslKey("prime256v1");
    const Bytes message = bytesOf("sixteen byte msg and some more");
    for (const Suite& suite : kSuites) {
        SCOPED_TRACE(suite.name);
        const Bytes si1 = bytesOf("one"), si2 = bytesOf("two");
        const Bytes sealed = encrypt(encrypter(suite.algorithm, key.publicKey, si1, si2), message);
        Z_CR* opener = decrypter(suite.algorithm, key.privateKey, si1, si2);
        struct Change {
            const char* what;
            Bytes input;
        };
        auto flipped = [&](std::size_t at) {
            Bytes b = sealed;
            b[at] ^= 0x01;
            return b;
        };
        const std::vector<Change> changes = {
            {"R", flipped(10)},
            {"C", flipped(65 + 3)},
            {"T", flipped(sealed.size() - 1)},
            {"a byte dropped", Bytes(sealed.begin(), sealed.end() - 1)},
            {"a byte added",
             [&] {
                 Bytes b = sealed;
                 b.push_back(0);
                 return b;
             }()},
            {"only the point", Bytes(sealed.begin(), sealed.begin() + 65)},
        };
        for (const Change& c : changes) {
            SCOPED_TRACE(c.what);
            Bytes plain;
            EXPECT_EQ(decrypt(opener, c.input, &plain), Z_ERR_BAD_DATA);
            EXPECT_NE(toHex(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(message.size()))),
                      toHex(message));
        }
        // Shared information on one side only.
        for (int side : {1, 2}) {
            SCOPED_TRACE(side == 1 ? "shared info 1 missing" : "shared info 2 missing");
            Z_CR* other =
                decrypter(suite.algorithm, key.privateKey, side == 1 ? Bytes() : si1, side == 2 ? Bytes() : si2);
            Bytes plain;
            EXPECT_EQ(decrypt(other, sealed, &plain), Z_ERR_BAD_DATA);
            EXPECT_EQ(toHex(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(message.size()))),
                      toHex(Bytes(message.size(), 0x00)));
        }
        Bytes plain;
        ASSERT_EQ(decrypt(opener, sealed, &plain), 0);
        EXPECT_EQ(toHex(plain), toHex(message));
    }
}

// Empty shared information is refused; a private key encrypts to its own public point, and
// only a key with the private value opens the result.
TEST_F(Ecies, SettingsAndOrder) {
    Z_CR* object = make(Z_CR_KIND_ASYM, Z_ALG_ECIES_XOR_HMAC_SHA1, kEncryptRole);
    const OpensslKey key = opensslKey("prime256v1");
    ASSERT_EQ(Z_CR_asym_encrypt_init(object, key.privateKey), 0);
    std::uint8_t none = 0;
    Z_DATA empty{0, &none};
    EXPECT_EQ(Z_CR_set_info(object, kSharedInfo1, &empty), Z_ERR_BAD_PARAMETER);
    std::int32_t element = 0;
    ASSERT_EQ(Z_CR_get_info(object, ZI_EC_OP_LENGTH, &element), 0);
    EXPECT_EQ(element, 32);
    const Bytes sealed = encrypt(object, bytesOf("x"));
    EXPECT_EQ(sealed.size(), 65u + 1 + 20);
    // A public key cannot open it: there is no private value to agree with.
    Z_CR* opener = make(Z_CR_KIND_ASYM, Z_ALG_ECIES_XOR_HMAC_SHA1, kDecryptRole);
    ASSERT_EQ(Z_CR_asym_decrypt_init(opener, key.publicKey), 0);
    Bytes plain;
    EXPECT_EQ(decrypt(opener, sealed, &plain), Z_ERR_NOT_FOUND);
    ASSERT_EQ(Z_CR_asym_decrypt_init(opener, key.privateKey), 0);
    ASSERT_EQ(decrypt(opener, sealed, &plain), 0);
    EXPECT_EQ(toHex(plain), toHex(bytesOf("x")));
}

}  // namespace
