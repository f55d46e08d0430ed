// The elliptic-curve operation objects through the built-in list: ECDSA signatures that the
// openssl command and python3-cryptography accept and theirs that ours accept, ECDH secrets
// that python3-cryptography computes from the other side, generated key pairs whose public
// point the oracle derives from the private value, and the refusals (bad peer points,
// mismatched key halves, a key check on a curve that has none).

#include "EcObjectsFixture.h"

#include "dispatch/providers.h"
#include "provider/item_data.h"
#include "provider/ops/pk/ec_op.h"
#include "provider/ops/pk/pkey_self_tests.h"
#include "base/mem.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "z_alg.h"
#include "z_data.h"
#include "z_err.h"

#include <atomic>
#include <functional>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ec_ops_test;

const char* const kCurves[] = {"prime256v1", "secp384r1", "secp521r1", "sect163k1", "sect233r1"};

// Both phases of an agreement with the peer's public key: phase 1 (its length asked first)
// gives our public value, phase 2 with the peer's point the secret.
void agreePhases(Z_CR* agree, Z_PKEY* peerPublic, Bytes& publicValue, Bytes& secret) {
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CR_key_agree_phase_1(agree, nullptr, &length), 0);
    publicValue.assign(length, 0);
    ASSERT_EQ(Z_CR_key_agree_phase_1(agree, publicValue.data(), &length), 0);
    publicValue.resize(length);
    Z_DATA peerPoint{};
    ASSERT_EQ(Z_PKEY_get_info(peerPublic, ZI_EC_KEY_PUBLIC, &peerPoint), 0);
    secret.assign(200, 0);
    std::uint32_t secretLength = static_cast<std::uint32_t>(secret.size());
    ASSERT_EQ(Z_CR_key_agree_phase_2(agree, peerPoint.data, peerPoint.length, secret.data(), &secretLength), 0);
    secret.resize(secretLength);
}

TEST_F(EcObjects, SignaturesVerifyBothWaysWithTheOracles) {
    for (const char* curve : kCurves) {
        SCOPED_TRACE(curve);
        const OpensslKey key = opensslKey(curve);
        ASSERT_NE(key.privateKey, nullptr);
        const Bytes digest = sha256(bytesOf(std::string("message on ") + curve));
        const Bytes der = sign(key.privateKey, digest);
        const Bytes raw = sign(key.privateKey, digest, true);
        // Ours through python3-cryptography's prehashed verification, DER and r || s.
        const std::string verdict = runPython(
            std::string(kPythonHeader) +
                "digest, der, raw = args\n"
                "n = len(raw) // 2\n"
                "pub = key.public_key()\n"
                "pub.verify(der, digest, ec.ECDSA(utils.Prehashed(hashes.SHA256())))\n"
                "r, s = int.from_bytes(raw[:n], 'big'), int.from_bytes(raw[n:], 'big')\n"
                "pub.verify(utils.encode_dss_signature(r, s), digest, ec.ECDSA(utils.Prehashed(hashes.SHA256())))\n"
                "print('ok')\n",
            key.pem + "--split--" + toHex(digest) + "--split--" + toHex(der) + "--split--" + toHex(raw));
        EXPECT_EQ(trim(verdict), "ok");
        // openssl's signature of the same digest verifies with ours; a changed one does not.
        const std::string keyFile = ::testing::TempDir() + "ec_obj_key.pem";
        {
            FILE* f = std::fopen(keyFile.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(key.pem.c_str(), f);
            std::fclose(f);
        }
        Bytes theirs = bytesOf(runOpenssl({"pkeyutl", "-sign", "-inkey", keyFile}, std::string(digest.begin(), digest.end())));
        EXPECT_EQ(verify(key.publicKey, digest, theirs), 0);
        EXPECT_EQ(verify(key.publicKey, digest, der), 0);
        theirs[theirs.size() - 1] ^= 0x01;
        EXPECT_EQ(verify(key.publicKey, digest, theirs), Z_ERR_FAILED);
        Bytes otherDigest = digest;
        otherDigest[0] ^= 0x80;
        EXPECT_EQ(verify(key.publicKey, otherDigest, der), Z_ERR_FAILED);
        std::remove(keyFile.c_str());
    }
}

TEST_F(EcObjects, SignatureLengthQueriesFollowTheOrder) {
    struct Case {
        const char* curve;
        std::uint32_t orderBytes;
    };
    // Order lengths as the curves' definitions give them (SEC 2).
    for (const Case& c : {Case{"prime256v1", 32}, Case{"secp521r1", 66}, Case{"sect163k1", 21}}) {
        SCOPED_TRACE(c.curve);
        const OpensslKey key = opensslKey(c.curve);
        Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kSignRole);
        ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
        std::uint32_t length = 0;
        const std::uint8_t digest[32] = {};
        ASSERT_EQ(Z_CR_sign(signer, digest, sizeof digest, nullptr, &length), 0);
        EXPECT_EQ(length, 2 * c.orderBytes + 11);
        std::int32_t bound = 0;
        ASSERT_EQ(Z_CR_get_info(signer, ZI_EC_OP_SIGNATURE_LENGTH, &bound), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(bound), 2 * c.orderBytes + 11);
    }
}

TEST_F(EcObjects, DigestPairSignsTheMessage) {
    const OpensslKey key = opensslKey("prime256v1");
    const Bytes message = bytesOf("The quick brown fox jumped over the lazy dog.");
    Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_SHA256_ECDSA, kSignRole);
    ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
    ASSERT_EQ(Z_CR_sign_update(signer, message.data(), static_cast<std::uint32_t>(message.size())), 0);
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CR_sign_final(signer, nullptr, &length), 0);
    Bytes signature(length);
    ASSERT_EQ(Z_CR_sign_final(signer, signature.data(), &length), 0);
    signature.resize(length);
    const std::string verdict = runPython(std::string(kPythonHeader) +
                                              "message, sig = args\n"
                                              "key.public_key().verify(sig, message, ec.ECDSA(hashes.SHA256()))\n"
                                              "print('ok')\n",
                                          key.pem + "--split--" + toHex(message) + "--split--" + toHex(signature));
    EXPECT_EQ(trim(verdict), "ok");
}

// A verifier reads only the form it is set for, on every curve, for our signatures and
// python3-cryptography's alike: DER by default (64 raw bytes of a P-256 signature are no
// signature, as OpenSSL and Python answer too), r || s with 50001 = 1 (then DER is none).
TEST_F(EcObjects, VerifierReadsOnlyTheFormItIsSetFor) {
    for (const char* curve : kCurves) {
        SCOPED_TRACE(curve);
        const OpensslKey key = opensslKey(curve);
        ASSERT_NE(key.privateKey, nullptr);
        const Bytes digest = sha256(bytesOf(std::string("forms on ") + curve));
        const Bytes ourDer = sign(key.privateKey, digest);
        const Bytes ourRaw = sign(key.privateKey, digest, true);
        // The oracle's signature in both forms, and its verdict on our raw bytes as DER.
        const std::string out =
            runPython(std::string(kPythonHeader) +
                          "from cryptography.exceptions import InvalidSignature\n"
                          "digest, raw = args\n"
                          "h = ec.ECDSA(utils.Prehashed(hashes.SHA256()))\n"
                          "der = key.sign(digest, h)\n"
                          "r, s = utils.decode_dss_signature(der)\n"
                          "n = len(raw) // 2\n"
                          "try:\n"
                          "    key.public_key().verify(raw, digest, h)\n"
                          "    verdict = 'accepted'\n"
                          "except (InvalidSignature, ValueError):\n"
                          "    verdict = 'refused'\n"
                          "print(der.hex(), (r.to_bytes(n, 'big') + s.to_bytes(n, 'big')).hex(), verdict)\n",
                      key.pem + "--split--" + toHex(digest) + "--split--" + toHex(ourRaw));
        std::istringstream in(out);
        std::string theirDerHex, theirRawHex, verdict;
        ASSERT_TRUE(in >> theirDerHex >> theirRawHex >> verdict) << out;
        EXPECT_EQ(verdict, "refused");
        const Bytes theirDer = fromHex(theirDerHex), theirRaw = fromHex(theirRawHex);
        for (const Bytes* der : {&ourDer, &theirDer}) {
            EXPECT_EQ(verify(key.publicKey, digest, *der), 0);
            EXPECT_EQ(verify(key.publicKey, digest, *der, true), Z_ERR_FAILED);
        }
        for (const Bytes* raw : {&ourRaw, &theirRaw}) {
            EXPECT_EQ(verify(key.publicKey, digest, *raw, true), 0);
            EXPECT_EQ(verify(key.publicKey, digest, *raw), Z_ERR_FAILED);
        }
    }
}

// ECDH: our side's public value and the peer's; python3-cryptography computes the secret from
// the peer's private key and our public value.
TEST_F(EcObjects, EcdhAgreesWithTheOracle) {
    for (const char* curve : {"prime256v1", "secp384r1", "secp521r1", "sect233k1"}) {
        for (const std::int32_t algorithm : {Z_ALG_KE_ECDH, Z_ALG_KE_ECDHC}) {
            SCOPED_TRACE(std::string(curve) + " " + std::to_string(algorithm));
            const OpensslKey ours = opensslKey(curve);
            const OpensslKey peer = opensslKey(curve);
            Z_CR* agree = make(Z_CR_KIND_KAGREE, algorithm);
            ASSERT_EQ(Z_CR_key_agree_init(agree, ours.privateKey), 0);
            Bytes publicValue, secret;
            ASSERT_NO_FATAL_FAILURE(agreePhases(agree, peer.publicKey, publicValue, secret));
            // sect233k1 has cofactor 4: with the cofactor, (h d mod n) Q; for a Q of order n this
            // is h d Q, which the oracle reaches by multiplying its own key by h.
            const bool cofactor = algorithm == Z_ALG_KE_ECDHC && std::string(curve) == "sect233k1";
            const std::string expected = runPython(
                std::string(kPythonHeader) +
                    "point, = args\n"
                    "theirs = ec.EllipticCurvePublicKey.from_encoded_point(key.curve, point)\n"
                    "k = key\n"
                    + (cofactor ? "n = int('8000000000000000000000000000069D5BB915BCD46EFB1AD5F173ABDF', 16)\n"
                                  "k = ec.derive_private_key(4 * key.private_numbers().private_value % n, key.curve)\n"
                                : "") +
                    "print(k.exchange(ec.ECDH(), theirs).hex())\n",
                peer.pem + "--split--" + toHex(publicValue));
            EXPECT_EQ(toHex(secret), trim(expected));
        }
    }
}

TEST_F(EcObjects, EcdhRefusesBadPeersAndMissingPhaseOne) {
    const OpensslKey ours = opensslKey("prime256v1");
    const OpensslKey peer = opensslKey("prime256v1");
    Z_DATA peerPoint{};
    ASSERT_EQ(Z_PKEY_get_info(peer.publicKey, ZI_EC_KEY_PUBLIC, &peerPoint), 0);
    const Bytes good(peerPoint.data, peerPoint.data + peerPoint.length);
    Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_ECDH);
    ASSERT_EQ(Z_CR_key_agree_init(agree, ours.privateKey), 0);
    Bytes secret(64);
    std::uint32_t length = static_cast<std::uint32_t>(secret.size());
    EXPECT_EQ(Z_CR_key_agree_phase_2(agree, good.data(), static_cast<std::uint32_t>(good.size()), secret.data(), &length),
              Z_ERR_INTERNAL_ERROR);
    Bytes publicValue(65);
    length = static_cast<std::uint32_t>(publicValue.size());
    ASSERT_EQ(Z_CR_key_agree_phase_1(agree, publicValue.data(), &length), 0);
    Bytes offCurve = good;
    offCurve.back() ^= 0x01;
    Bytes shortPoint(good.begin(), good.end() - 1);
    Bytes infinity{0x00};
    for (const Bytes& bad : {offCurve, shortPoint, infinity}) {
        SCOPED_TRACE(toHex(bad));
        length = static_cast<std::uint32_t>(secret.size());
        EXPECT_EQ(Z_CR_key_agree_phase_2(agree, bad.data(), static_cast<std::uint32_t>(bad.size()), secret.data(), &length),
                  Z_ERR_FAILED);
    }
}

// A generated pair: the oracle derives the public point from the private value, and the
// self-test that ran on it is the pairwise signature test.
TEST_F(EcObjects, GeneratedKeysMatchTheOracle) {
    for (const char* curve : {"prime256v1", "secp384r1", "sect163k1"}) {
        SCOPED_TRACE(curve);
        const OpensslKey parameters = opensslKey(curve);
        Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
        ASSERT_EQ(Z_CR_keygen_init(generator), 0);
        ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_PARAMETERS_KEY, parameters.publicKey), 0);
        std::int32_t on = 1;
        ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_SELF_TEST, &on), 0);
        Z_PKEY* made = nullptr;
        ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &made), 0);
        pkeys.push_back(made);
        ASSERT_EQ(Z_CR_keygen(generator, made), 0);
        Z_DATA point{}, scalar{};
        ASSERT_EQ(Z_PKEY_get_info(made, ZI_EC_KEY_PUBLIC, &point), 0);
        ASSERT_EQ(Z_PKEY_get_info(made, ZI_EC_KEY_PRIVATE, &scalar), 0);
        const std::string derived = runPython(
            std::string(kPythonHeader) +
                "d, = args\n"
                "k = ec.derive_private_key(int.from_bytes(d, 'big'), key.curve)\n"
                "print(k.public_key().public_bytes(serialization.Encoding.X962, "
                "serialization.PublicFormat.UncompressedPoint).hex())\n",
            parameters.pem + "--split--" + toHex(Bytes(scalar.data, scalar.data + scalar.length)));
        EXPECT_EQ(toHex(Bytes(point.data, point.data + point.length)), trim(derived));
        // The new key signs for openssl too.
        const Bytes digest = sha256(bytesOf("generated"));
        EXPECT_EQ(verify(made, digest, sign(made, digest)), 0);
        // Two draws give two keys.
        Z_PKEY* second = nullptr;
        ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &second), 0);
        pkeys.push_back(second);
        ASSERT_EQ(Z_CR_keygen(generator, second), 0);
        Z_DATA secondScalar{};
        ASSERT_EQ(Z_PKEY_get_info(second, ZI_EC_KEY_PRIVATE, &secondScalar), 0);
        EXPECT_NE(toHex(Bytes(secondScalar.data, secondScalar.data + secondScalar.length)),
                  toHex(Bytes(scalar.data, scalar.data + scalar.length)));
    }
}

// Setting 40003 hands the generator a key whose private value it keeps: the new key then has
// that private value and the public point OpenSSL computed for it (read from the public key
// OpenSSL wrote), whether the curve comes from the same key or from another key on the curve.
TEST_F(EcObjects, KeyGenerationTakesThePrivateValueOfAKey) {
    for (const char* curve : {"prime256v1", "secp521r1", "sect163k1"}) {
        for (const bool curveFromOther : {false, true}) {
            SCOPED_TRACE(std::string(curve) + (curveFromOther ? " curve from another key" : ""));
            const OpensslKey given = opensslKey(curve);
            const OpensslKey other = opensslKey(curve);
            Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
            ASSERT_EQ(Z_CR_keygen_init(generator), 0);
            ASSERT_EQ(
                Z_CR_set_info(generator, ZI_EC_OP_PARAMETERS_KEY, curveFromOther ? other.publicKey : given.privateKey),
                0);
            ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_PRIVATE_FROM_KEY, given.privateKey), 0);
            Z_PKEY* made = nullptr;
            ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &made), 0);
            pkeys.push_back(made);
            ASSERT_EQ(Z_CR_keygen(generator, made), 0);
            Z_DATA point{}, expectedPoint{}, scalar{}, expectedScalar{};
            ASSERT_EQ(Z_PKEY_get_info(made, ZI_EC_KEY_PUBLIC, &point), 0);
            ASSERT_EQ(Z_PKEY_get_info(given.publicKey, ZI_EC_KEY_PUBLIC, &expectedPoint), 0);
            EXPECT_EQ(toHex(Bytes(point.data, point.data + point.length)),
                      toHex(Bytes(expectedPoint.data, expectedPoint.data + expectedPoint.length)));
            ASSERT_EQ(Z_PKEY_get_info(made, ZI_EC_KEY_PRIVATE, &scalar), 0);
            ASSERT_EQ(Z_PKEY_get_info(given.privateKey, ZI_EC_KEY_PRIVATE, &expectedScalar), 0);
            EXPECT_EQ(toHex(Bytes(scalar.data, scalar.data + scalar.length)),
                      toHex(Bytes(expectedScalar.data, expectedScalar.data + expectedScalar.length)));
        }
    }
}

// Before init no implementation can read 40003 yet, and its value is a key object that only
// the bound implementation knows how to take: the setting is refused with "init not called",
// nothing of it is kept, and the generator then initialised draws a pair of its own.
TEST_F(EcObjects, KeyGenerationRefusesAPrivateKeyBeforeInit) {
    const OpensslKey given = opensslKey("prime256v1");
    Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
    EXPECT_EQ(Z_CR_set_info(generator, ZI_EC_OP_PRIVATE_FROM_KEY, given.privateKey), Z_ERR_INIT_NOT_CALLED);
    ASSERT_EQ(Z_CR_keygen_init(generator), 0);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_PARAMETERS_KEY, given.publicKey), 0);
    Z_PKEY* made = nullptr;
    ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &made), 0);
    pkeys.push_back(made);
    ASSERT_EQ(Z_CR_keygen(generator, made), 0);
    Z_DATA scalar{}, givenScalar{};
    ASSERT_EQ(Z_PKEY_get_info(made, ZI_EC_KEY_PRIVATE, &scalar), 0);
    ASSERT_EQ(Z_PKEY_get_info(given.privateKey, ZI_EC_KEY_PRIVATE, &givenScalar), 0);
    EXPECT_NE(toHex(Bytes(scalar.data, scalar.data + scalar.length)),
              toHex(Bytes(givenScalar.data, givenScalar.data + givenScalar.length)));
    // The fresh pair is a pair: it signs and verifies.
    const Bytes digest = sha256(bytesOf("fresh pair"));
    EXPECT_EQ(verify(made, digest, sign(made, digest)), 0);
}

TEST_F(EcObjects, PairwiseTestRefusesMismatchedHalves) {
    const OpensslKey a = opensslKey("prime256v1");
    const OpensslKey b = opensslKey("prime256v1");
    EXPECT_EQ(zi_pkey_pairwise_test(ctx, Z_ALG_SHA1_ECDSA, a.privateKey, a.publicKey), 0);
    EXPECT_EQ(zi_pkey_pairwise_test(ctx, Z_ALG_SHA1_ECDSA, a.privateKey, b.publicKey), Z_ERR_FAILED);
}

TEST_F(EcObjects, KeyAgreeCheckPassesOnNamedCurves) {
    for (const char* curve : {"prime256v1", "sect163k1"}) {
        SCOPED_TRACE(curve);
        const OpensslKey key = opensslKey(curve);
        EXPECT_EQ(zi_ec_key_agree_check(ctx, key.publicKey), 0);
    }
}

TEST_F(EcObjects, PublicKeyCheckAtVerifyInit) {
    const OpensslKey key = opensslKey("prime256v1");
    Z_CR* verifier = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kVerifyRole);
    std::int32_t on = 1;
    ASSERT_EQ(Z_CR_set_info(verifier, ZI_EC_OP_CHECK_PUBLIC, &on), 0);
    EXPECT_EQ(Z_CR_verify_init(verifier, key.publicKey), 0);
    // A point moved off the curve fails the check.
    Z_DATA point{};
    ASSERT_EQ(Z_PKEY_get_info(key.publicKey, ZI_EC_KEY_PUBLIC, &point), 0);
    Bytes moved(point.data, point.data + point.length);
    moved.back() ^= 0x01;
    Z_DATA value = dataOf(moved);
    ASSERT_EQ(Z_PKEY_set_info(key.publicKey, ZI_EC_KEY_PUBLIC, &value), 0);
    EXPECT_EQ(Z_CR_verify_init(verifier, key.publicKey), Z_ERR_BAD_DATA);
    // A normal-basis curve has no check here: refused as bad data too.
    std::int32_t normalBasis = 1;
    ASSERT_EQ(Z_PKEY_set_info(key.publicKey, ZI_EC_KEY_FIELD_TYPE, &normalBasis), 0);
    EXPECT_EQ(Z_CR_verify_init(verifier, key.publicKey), Z_ERR_BAD_DATA);
}

// ECDH's length answer and the copy of the private value phase 1 drew: the oracle derives the
// public value from that copy.
TEST_F(EcObjects, EcdhPrivateValueCopyMatchesThePublicValue) {
    const OpensslKey key = opensslKey("secp384r1");
    Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_ECDH);
    ASSERT_EQ(Z_CR_key_agree_init(agree, key.privateKey), 0);
    std::int32_t secretLength = 0;
    ASSERT_EQ(Z_CR_get_info(agree, ZI_EC_OP_LENGTH, &secretLength), 0);
    EXPECT_EQ(secretLength, 48);
    Bytes publicValue(97);
    std::uint32_t length = static_cast<std::uint32_t>(publicValue.size());
    ASSERT_EQ(Z_CR_key_agree_phase_1(agree, publicValue.data(), &length), 0);
    Z_DATA copy{};
    ASSERT_EQ(Z_CR_get_info(agree, ZI_EC_OP_PRIVATE_VALUE, &copy), 0);
    const Bytes privateValue(copy.data, copy.data + copy.length);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(Z_CR_get_info(agree, Z_CR_INFO_MEM, &mem), 0);
    zi_mem_free_wipe(mem, copy.data, copy.length);
    const std::string derived = runPython(
        std::string(kPythonHeader) +
            "d, = args\n"
            "k = ec.derive_private_key(int.from_bytes(d, 'big'), key.curve)\n"
            "print(k.public_key().public_bytes(serialization.Encoding.X962, "
            "serialization.PublicFormat.UncompressedPoint).hex())\n",
        key.pem + "--split--" + toHex(privateValue));
    EXPECT_EQ(toHex(publicValue), trim(derived));
}

// Setting 40003 (after init: the key-agreement kind keeps no setting of that id before an
// implementation is bound) gives ECDH a key's private value: phase 1 then computes that key's
// public point (the one OpenSSL wrote into the key), the copy 40303 is the key's private
// value, and phase 2 agrees with python3-cryptography on the peer's side. A second init keeps
// the value.
TEST_F(EcObjects, EcdhPrivateValueFromAKey) {
    for (const char* curve : {"prime256v1", "sect233k1"}) {
        for (const std::int32_t algorithm : {Z_ALG_KE_ECDH, Z_ALG_KE_ECDHC}) {
            for (const bool initAgain : {false, true}) {
                SCOPED_TRACE(std::string(curve) + " " + std::to_string(algorithm) + (initAgain ? " init again" : ""));
                const OpensslKey ours = opensslKey(curve);
                const OpensslKey other = opensslKey(curve);
                const OpensslKey peer = opensslKey(curve);
                Z_CR* agree = make(Z_CR_KIND_KAGREE, algorithm);
                ASSERT_EQ(Z_CR_key_agree_init(agree, other.privateKey), 0);
                ASSERT_EQ(Z_CR_set_info(agree, ZI_EC_OP_PRIVATE_FROM_KEY, ours.privateKey), 0);
                if (initAgain) {
                    ASSERT_EQ(Z_CR_key_agree_init(agree, other.privateKey), 0);
                }
                Bytes publicValue(200);
                std::uint32_t length = static_cast<std::uint32_t>(publicValue.size());
                ASSERT_EQ(Z_CR_key_agree_phase_1(agree, publicValue.data(), &length), 0);
                publicValue.resize(length);
                Z_DATA point{}, value{};
                ASSERT_EQ(Z_PKEY_get_info(ours.publicKey, ZI_EC_KEY_PUBLIC, &point), 0);
                EXPECT_EQ(toHex(publicValue), toHex(Bytes(point.data, point.data + point.length)));
                ASSERT_EQ(Z_PKEY_get_info(ours.privateKey, ZI_EC_KEY_PRIVATE, &value), 0);
                Z_DATA copy{};
                ASSERT_EQ(Z_CR_get_info(agree, ZI_EC_OP_PRIVATE_VALUE, &copy), 0);
                const Bytes copied(copy.data, copy.data + copy.length);
                Z_MEM* mem = nullptr;
                ASSERT_EQ(Z_CR_get_info(agree, Z_CR_INFO_MEM, &mem), 0);
                zi_mem_free_wipe(mem, copy.data, copy.length);
                const Bytes expectedValue(value.data, value.data + value.length);
                ASSERT_GE(copied.size(), expectedValue.size());
                EXPECT_EQ(toHex(Bytes(copied.end() - static_cast<std::ptrdiff_t>(expectedValue.size()), copied.end())),
                          toHex(expectedValue));
                Z_DATA peerPoint{};
                ASSERT_EQ(Z_PKEY_get_info(peer.publicKey, ZI_EC_KEY_PUBLIC, &peerPoint), 0);
                Bytes secret(200);
                std::uint32_t secretLength = static_cast<std::uint32_t>(secret.size());
                ASSERT_EQ(Z_CR_key_agree_phase_2(agree, peerPoint.data, peerPoint.length, secret.data(), &secretLength),
                          0);
                secret.resize(secretLength);
                // sect233k1 has cofactor 4: with the cofactor the oracle multiplies its own key by h.
                const bool cofactor = algorithm == Z_ALG_KE_ECDHC && std::string(curve) == "sect233k1";
                const std::string expected = runPython(
                    std::string(kPythonHeader) +
                        "point, = args\n"
                        "theirs = ec.EllipticCurvePublicKey.from_encoded_point(key.curve, point)\n"
                        "k = key\n" +
                        (cofactor
                             ? "n = int('8000000000000000000000000000069D5BB915BCD46EFB1AD5F173ABDF', 16)\n"
                               "k = ec.derive_private_key(4 * key.private_numbers().private_value % n, key.curve)\n"
                             : "") +
                        "print(k.exchange(ec.ECDH(), theirs).hex())\n",
                    peer.pem + "--split--" + toHex(publicValue));
                EXPECT_EQ(toHex(secret), trim(expected));
            }
        }
    }
}

// The table switches read back as set: 40209 is 1 only after it was set to 1, 40210 is 0 only
// after it was set to 0.
TEST_F(EcObjects, TableSwitchesReadBack) {
    const OpensslKey key = opensslKey("prime256v1");
    Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kSignRole);
    ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
    std::int32_t value = -1;
    ASSERT_EQ(Z_CR_get_info(signer, ZI_EC_OP_BUILD_TABLE, &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(Z_CR_get_info(signer, ZI_EC_OP_USE_TABLES, &value), 0);
    EXPECT_EQ(value, 1);
    std::int32_t one = 1, zero = 0;
    ASSERT_EQ(Z_CR_set_info(signer, ZI_EC_OP_BUILD_TABLE, &one), 0);
    ASSERT_EQ(Z_CR_set_info(signer, ZI_EC_OP_USE_TABLES, &zero), 0);
    ASSERT_EQ(Z_CR_get_info(signer, ZI_EC_OP_BUILD_TABLE, &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(Z_CR_get_info(signer, ZI_EC_OP_USE_TABLES, &value), 0);
    EXPECT_EQ(value, 0);
    // Tables switched off leave signing as it was.
    ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
    const Bytes digest(32, 0x11);
    Bytes signature(80);
    std::uint32_t length = static_cast<std::uint32_t>(signature.size());
    ASSERT_EQ(Z_CR_sign(signer, digest.data(), 32, signature.data(), &length), 0);
    signature.resize(length);
    EXPECT_EQ(verify(key.publicKey, digest, signature), 0);
}

// ECAES through the object: the ciphertext is V || C || T (2 ceil(m/8) + 1 + message + 20
// bytes), it opens with the private key, and a changed byte anywhere fails with nothing
// given back.
TEST_F(EcObjects, EcaesRoundTripAndTamper) {
    struct Case {
        const char* curve;
        std::uint32_t elementBytes;  // ceil(m / 8) of the curve's field
    };
    for (const Case& c : {Case{"prime256v1", 32}, Case{"sect163k1", 21}}) {
        SCOPED_TRACE(c.curve);
        const OpensslKey key = opensslKey(c.curve);
        const Bytes message = bytesOf("The quick brown fox jumped over the lazy dog.");
        Z_CR* encrypter = make(Z_CR_KIND_ASYM, Z_ALG_ECAES, 0x800);
        ASSERT_EQ(Z_CR_asym_encrypt_init(encrypter, key.publicKey), 0);
        std::int32_t expansion = 0;
        ASSERT_EQ(Z_CR_get_info(encrypter, 40206, &expansion), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(expansion), 2 * c.elementBytes + 21);
        std::uint32_t length = 0;
        ASSERT_EQ(Z_CR_asym_encrypt(encrypter, message.data(), static_cast<std::uint32_t>(message.size()), nullptr, &length), 0);
        EXPECT_EQ(length, message.size() + 2 * c.elementBytes + 21);
        Bytes ciphertext(length);
        ASSERT_EQ(Z_CR_asym_encrypt(encrypter, message.data(), static_cast<std::uint32_t>(message.size()), ciphertext.data(),
                                    &length),
                  0);
        ciphertext.resize(length);
        // The ephemeral point is a point of the curve, as the oracle decodes it.
        const std::string onCurve = runPython(
            std::string(kPythonHeader) +
                "c, = args\n"
                "ec.EllipticCurvePublicKey.from_encoded_point(key.curve, c[:" +
                std::to_string(2 * c.elementBytes + 1) + "])\nprint('ok')\n",
            key.pem + "--split--" + toHex(ciphertext));
        EXPECT_EQ(trim(onCurve), "ok");
        Z_CR* decrypter = make(Z_CR_KIND_ASYM, Z_ALG_ECAES, 0x4000);
        ASSERT_EQ(Z_CR_asym_decrypt_init(decrypter, key.privateKey), 0);
        Bytes plain(ciphertext.size());
        length = static_cast<std::uint32_t>(plain.size());
        ASSERT_EQ(Z_CR_asym_decrypt(decrypter, ciphertext.data(), static_cast<std::uint32_t>(ciphertext.size()), plain.data(),
                                    &length),
                  0);
        plain.resize(length);
        EXPECT_EQ(toHex(plain), toHex(message));
        for (const std::size_t at : {std::size_t{5}, std::size_t{2 * c.elementBytes + 3}, ciphertext.size() - 1}) {
            SCOPED_TRACE(at);
            Bytes changed = ciphertext;
            changed[at] ^= 0x04;
            Bytes out(changed.size(), 0xEE);
            length = static_cast<std::uint32_t>(out.size());
            EXPECT_EQ(Z_CR_asym_decrypt(decrypter, changed.data(), static_cast<std::uint32_t>(changed.size()), out.data(),
                                        &length),
                      Z_ERR_FAILED);
            EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(message.size()))),
                      toHex(Bytes(message.size(), 0x00)));
        }
    }
}

// ---- one object initialised again ----------------------------------------------------------------

// Keys for the objects initialised again: the private key of a key without its public point
// (as `openssl ec -no_public` writes it), the oracle's verdict on a signature, its own
// signature, and one side of an exchange on an object (phase 1, then phase 2 with the peer)
// whose secret the oracle computes from the peer's side.
class EcObjectsInitAgain : public EcObjects {
protected:
    Z_PKEY* withoutPoint(const OpensslKey& key) {
        const std::string bare = runOpenssl({"ec", "-no_public"}, key.pem);
        const Bytes pkcs8 = bytesOf(runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"}, bare));
        Z_PKEY* out = nullptr;
        EXPECT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_EC, static_cast<std::uint32_t>(pkcs8.size()),
                                             pkcs8.data(), nullptr, &out),
                  0);
        pkeys.push_back(out);
        Z_DATA point{};
        EXPECT_NE(Z_PKEY_get_info(out, ZI_EC_KEY_PUBLIC, &point), 0) << "the point is still there";
        return out;
    }

    static bool oracleVerifies(const OpensslKey& key, const Bytes& digest, const Bytes& signature) {
        const std::string verdict =
            runPython(std::string(kPythonHeader) +
                          "digest, sig = args\n"
                          "try:\n"
                          "    key.public_key().verify(sig, digest, ec.ECDSA(utils.Prehashed(hashes.SHA256())))\n"
                          "    print('yes')\n"
                          "except Exception:\n"
                          "    print('no')\n",
                      key.pem + "--split--" + toHex(digest) + "--split--" + toHex(signature));
        return trim(verdict) == "yes";
    }

    static Bytes oracleSignature(const OpensslKey& key, const Bytes& digest) {
        return fromHex(trim(runPython(std::string(kPythonHeader) +
                                          "digest, = args\n"
                                          "print(key.sign(digest, ec.ECDSA(utils.Prehashed(hashes.SHA256()))).hex())\n",
                                      key.pem + "--split--" + toHex(digest))));
    }

    // Our secret with `peer`, and the oracle's from the peer's private key and our public value.
    void agreeWith(Z_CR* agree, const OpensslKey& peer, std::string& ours, std::string& theirs) {
        Bytes publicValue, secret;
        ASSERT_NO_FATAL_FAILURE(agreePhases(agree, peer.publicKey, publicValue, secret));
        ours = toHex(secret);
        theirs = trim(runPython(std::string(kPythonHeader) +
                                    "point, = args\n"
                                    "theirs = ec.EllipticCurvePublicKey.from_encoded_point(key.curve, point)\n"
                                    "print(key.exchange(ec.ECDH(), theirs).hex())\n",
                                peer.pem + "--split--" + toHex(publicValue)));
    }
};

// One object of each EC kind given keys of other curves in turn (prime and binary fields, a
// named curve and a whole domain, keys with and without a public point or a private value):
// each init binds the key given then and nothing of the one before. The oracles: Python
// accepts each signature under its key only, the object accepts Python's signature under its
// key only, Python computes each ECDH secret from the peer's side, a fresh object opens each
// ECAES ciphertext with its key only, and Python derives each generated key's public point.
TEST_F(EcObjectsInitAgain, AnObjectInitialisedAgainUsesTheKeyGivenLast) {
    const OpensslKey p256 = opensslKey("prime256v1");
    const OpensslKey b233 = opensslKey("sect233r1");
    const OpensslKey p384 = opensslKey("secp384r1", true);
    const OpensslKey k163 = opensslKey("sect163k1");
    Z_PKEY* b233WithoutPoint = withoutPoint(b233);
    const Bytes digest = sha256(bytesOf("initialised again"));
    struct Use {
        const char* name;
        const OpensslKey* key;
        Z_PKEY* given;
    };

    Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kSignRole);
    const Use signings[] = {{"P-256", &p256, p256.privateKey},
                            {"sect233r1 without its point", &b233, b233WithoutPoint},
                            {"P-384 as a whole domain", &p384, p384.privateKey},
                            {"sect163k1", &k163, k163.privateKey},
                            {"P-256 again", &p256, p256.privateKey}};
    const OpensslKey* before = &k163;
    for (const Use& use : signings) {
        SCOPED_TRACE(std::string("ECDSA signing, ") + use.name);
        ASSERT_EQ(Z_CR_sign_init(signer, use.given), 0);
        Bytes signature(200);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        ASSERT_EQ(
            Z_CR_sign(signer, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(), &length), 0);
        signature.resize(length);
        EXPECT_TRUE(oracleVerifies(*use.key, digest, signature));
        EXPECT_FALSE(oracleVerifies(*before, digest, signature));
        before = use.key;
    }

    Z_CR* verifier = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kVerifyRole);
    const Use verifications[] = {{"P-256", &p256, p256.publicKey},
                                 {"sect163k1", &k163, k163.publicKey},
                                 {"P-384 as a whole domain", &p384, p384.publicKey},
                                 {"P-256 again", &p256, p256.publicKey}};
    const OpensslKey* previous = &p384;
    for (const Use& use : verifications) {
        SCOPED_TRACE(std::string("ECDSA verification, ") + use.name);
        ASSERT_EQ(Z_CR_verify_init(verifier, use.given), 0);
        for (const auto& [by, expected] : {std::pair{use.key, 0}, std::pair{previous, int{Z_ERR_FAILED}}}) {
            const Bytes signature = oracleSignature(*by, digest);
            std::int32_t result = -1;
            ASSERT_EQ(Z_CR_verify(verifier, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                                  static_cast<std::uint32_t>(signature.size()), &result),
                      0);
            EXPECT_EQ(result, expected);
        }
        previous = use.key;
    }

    for (const std::int32_t algorithm : {Z_ALG_KE_ECDH, Z_ALG_KE_ECDHC}) {
        Z_CR* agree = make(Z_CR_KIND_KAGREE, algorithm);
        const Use agreements[] = {{"P-256", &p256, p256.privateKey},
                                  {"sect233r1 without its point", &b233, b233WithoutPoint},
                                  {"P-384, public key only", &p384, p384.publicKey},
                                  {"sect233r1 with its point", &b233, b233.privateKey},
                                  {"P-256 again", &p256, p256.privateKey}};
        for (const Use& use : agreements) {
            SCOPED_TRACE(std::string("ECDH ") + std::to_string(algorithm) + ", " + use.name);
            ASSERT_EQ(Z_CR_key_agree_init(agree, use.given), 0);
            // Cofactor 2 on sect233r1: both sides then differ from the plain exchange; the
            // prime curves here have cofactor 1.
            if (algorithm == Z_ALG_KE_ECDHC && use.key == &b233) continue;
            const OpensslKey peer = opensslKey(use.key == &p384   ? "secp384r1"
                                               : use.key == &b233 ? "sect233r1"
                                                                  : "prime256v1");
            std::string ours, theirs;
            agreeWith(agree, peer, ours, theirs);
            EXPECT_EQ(ours, theirs);
        }
    }

    Z_CR* encrypter = make(Z_CR_KIND_ASYM, Z_ALG_ECAES, 0x800);
    const Bytes message = bytesOf("one object, three keys");
    previous = &p384;
    for (const OpensslKey* key : {&p256, &k163, &p384}) {
        SCOPED_TRACE(std::string("ECAES, ") + std::to_string(key == &p256 ? 256 : key == &k163 ? 163 : 384));
        ASSERT_EQ(Z_CR_asym_encrypt_init(encrypter, key->publicKey), 0);
        Bytes ciphertext(message.size() + 200);
        std::uint32_t length = static_cast<std::uint32_t>(ciphertext.size());
        ASSERT_EQ(Z_CR_asym_encrypt(encrypter, message.data(), static_cast<std::uint32_t>(message.size()),
                                    ciphertext.data(), &length),
                  0);
        ciphertext.resize(length);
        for (const auto& [opener, expected] : {std::pair{key, 0}, std::pair{previous, int{Z_ERR_FAILED}}}) {
            Z_CR* decrypter = make(Z_CR_KIND_ASYM, Z_ALG_ECAES, 0x4000);
            ASSERT_EQ(Z_CR_asym_decrypt_init(decrypter, opener->privateKey), 0);
            Bytes plain(ciphertext.size());
            length = static_cast<std::uint32_t>(plain.size());
            const int rc = Z_CR_asym_decrypt(decrypter, ciphertext.data(),
                                             static_cast<std::uint32_t>(ciphertext.size()), plain.data(), &length);
            EXPECT_EQ(rc == 0 ? 0 : int{Z_ERR_FAILED}, expected);
            if (rc == 0) {
                EXPECT_EQ(toHex(Bytes(plain.begin(), plain.begin() + length)), toHex(message));
            }
        }
        previous = key;
    }

    Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(generator), 0);
    for (const OpensslKey* curve : {&p256, &k163, &p384, &b233}) {
        SCOPED_TRACE("key generation");
        ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_PARAMETERS_KEY, curve->publicKey), 0);
        Z_PKEY* made = nullptr;
        ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &made), 0);
        pkeys.push_back(made);
        ASSERT_EQ(Z_CR_keygen(generator, made), 0);
        Z_DATA point{}, scalar{};
        ASSERT_EQ(Z_PKEY_get_info(made, ZI_EC_KEY_PUBLIC, &point), 0);
        ASSERT_EQ(Z_PKEY_get_info(made, ZI_EC_KEY_PRIVATE, &scalar), 0);
        const std::string derived =
            runPython(std::string(kPythonHeader) +
                          "d, = args\n"
                          "k = ec.derive_private_key(int.from_bytes(d, 'big'), key.curve)\n"
                          "print(k.public_key().public_bytes(serialization.Encoding.X962, "
                          "serialization.PublicFormat.UncompressedPoint).hex())\n",
                      curve->pem + "--split--" + toHex(Bytes(scalar.data, scalar.data + scalar.length)));
        EXPECT_EQ(toHex(Bytes(point.data, point.data + point.length)), trim(derived));
    }
}

// An init, or a curve setting, with a key the object cannot use leaves nothing of the key
// before: the operation that follows fails as on a fresh object given the same key, and
// nothing signs, verifies, agrees, encrypts or generates with the key given before.
TEST_F(EcObjectsInitAgain, AnInitThatFailsLeavesNothingOfTheKeyBefore) {
    const OpensslKey p256 = opensslKey("prime256v1");
    const OpensslKey p384 = opensslKey("secp384r1");
    Z_PKEY* p384WithoutPoint = withoutPoint(p384);
    Z_PKEY* empty = nullptr;
    ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &empty), 0);
    pkeys.push_back(empty);
    const Bytes digest = sha256(bytesOf("an init that fails"));
    const Bytes signature = oracleSignature(p256, digest);

    // Each kind: init with p256's key on `object` (skipped for a fresh one), init with `bad`,
    // then the operation; the code of the operation, 0 only when it worked.
    struct Kind {
        const char* name;
        std::function<Z_CR*()> make;
        std::function<int(Z_CR*)> initGood;
        std::function<int(Z_CR*)> initBad;
        std::function<int(Z_CR*)> operate;
    };
    const Bytes message = bytesOf("nothing of the key before");
    auto signOnce = [&](Z_CR* o) {
        Bytes out(200);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        return Z_CR_sign(o, digest.data(), static_cast<std::uint32_t>(digest.size()), out.data(), &length);
    };
    auto verifyOnce = [&](Z_CR* o) {
        std::int32_t result = -1;
        const int rc = Z_CR_verify(o, digest.data(), static_cast<std::uint32_t>(digest.size()), signature.data(),
                                   static_cast<std::uint32_t>(signature.size()), &result);
        return rc != 0 ? rc : result;
    };
    auto phaseOne = [&](Z_CR* o) {
        Bytes out(200);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        return Z_CR_key_agree_phase_1(o, out.data(), &length);
    };
    auto encryptOnce = [&](Z_CR* o) {
        Bytes out(message.size() + 200);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        return Z_CR_asym_encrypt(o, message.data(), static_cast<std::uint32_t>(message.size()), out.data(), &length);
    };
    auto generateOnce = [&](Z_CR* o) {
        Z_PKEY* made = nullptr;
        EXPECT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &made), 0);
        pkeys.push_back(made);
        return Z_CR_keygen(o, made);
    };
    auto curveFrom = [](Z_PKEY* key) {
        return [key](Z_CR* o) {
            int rc = Z_CR_keygen_init(o);
            return rc != 0 ? rc : Z_CR_set_info(o, ZI_EC_OP_PARAMETERS_KEY, key);
        };
    };
    const Kind kinds[] = {
        {"ECDSA signing with a public key", [&] { return make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kSignRole); },
         [&](Z_CR* o) { return Z_CR_sign_init(o, p256.privateKey); },
         [&](Z_CR* o) { return Z_CR_sign_init(o, p384.publicKey); }, signOnce},
        {"ECDSA verification without a point", [&] { return make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kVerifyRole); },
         [&](Z_CR* o) { return Z_CR_verify_init(o, p256.publicKey); },
         [&](Z_CR* o) { return Z_CR_verify_init(o, p384WithoutPoint); }, verifyOnce},
        {"ECDH with a key of no curve", [&] { return make(Z_CR_KIND_KAGREE, Z_ALG_KE_ECDH); },
         [&](Z_CR* o) { return Z_CR_key_agree_init(o, p256.privateKey); },
         [&](Z_CR* o) { return Z_CR_key_agree_init(o, empty); }, phaseOne},
        {"ECAES encryption without a point", [&] { return make(Z_CR_KIND_ASYM, Z_ALG_ECAES, 0x800); },
         [&](Z_CR* o) { return Z_CR_asym_encrypt_init(o, p256.publicKey); },
         [&](Z_CR* o) { return Z_CR_asym_encrypt_init(o, p384WithoutPoint); }, encryptOnce},
        {"EC key generation on a key of no curve", [&] { return make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION); },
         curveFrom(p256.publicKey), curveFrom(empty), generateOnce},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        Z_CR* used = kind.make();
        ASSERT_EQ(kind.initGood(used), 0);
        ASSERT_EQ(kind.operate(used), 0);
        Z_CR* fresh = kind.make();
        const int freshInit = kind.initBad(fresh);
        const int freshOperation = kind.operate(fresh);
        EXPECT_NE(freshInit == 0 ? freshOperation : freshInit, 0);
        EXPECT_EQ(kind.initBad(used), freshInit);
        EXPECT_EQ(kind.operate(used), freshOperation);
    }
}

// A random source that only ever gives 0xFF bytes: every draw lies above the order, so no
// private value or nonce can be made from it. The objects must give up, not loop for ever.
class EcWithStuckRandom : public EcWithScriptedRandom {
protected:
    Z_CR* stuck() { return scripted(Bytes{0xFF}); }
};

// Rounds the curve code and the adapter each allow before giving up.
constexpr std::uint64_t kRounds = 64;

TEST_F(EcWithStuckRandom, SigningGivesUp) {
    for (const char* curve : {"prime256v1", "sect163k1"}) {
        SCOPED_TRACE(curve);
        const OpensslKey key = opensslKey(curve);
        Z_CR* signer = make(Z_CR_KIND_SIGNATURE, Z_ALG_ECDSA, kSignRole);
        ASSERT_EQ(Z_CR_set_info(signer, ZI_EC_OP_RANDOM_OBJECT, stuck()), 0);
        ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
        const Bytes digest(32, 0x5A);
        Bytes signature(200);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        EXPECT_EQ(Z_CR_sign(signer, digest.data(), 32, signature.data(), &length), Z_ERR_FAILED);
        EXPECT_GE(gScriptedCalls.load(), kRounds);
        // The draw, the nonce loop of the core and the adapter each stop after 64 rounds.
        EXPECT_LE(gScriptedCalls.load(), kRounds * kRounds * kRounds);
    }
}

TEST_F(EcWithStuckRandom, KeyGenerationAndAgreementGiveUp) {
    const OpensslKey key = opensslKey("prime256v1");
    Z_CR* generator = make(Z_CR_KIND_KEYGEN, Z_ALG_EC_KEY_GENERATION);
    ASSERT_EQ(Z_CR_keygen_init(generator), 0);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_PARAMETERS_KEY, key.publicKey), 0);
    ASSERT_EQ(Z_CR_set_info(generator, ZI_EC_OP_RANDOM_OBJECT, stuck()), 0);
    Z_PKEY* made = nullptr;
    ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_EC, &made), 0);
    pkeys.push_back(made);
    EXPECT_EQ(Z_CR_keygen(generator, made), Z_ERR_FAILED);
    EXPECT_EQ(gScriptedCalls.load(), kRounds);

    Z_CR* agree = make(Z_CR_KIND_KAGREE, Z_ALG_KE_ECDH);
    ASSERT_EQ(Z_CR_set_info(agree, ZI_EC_OP_RANDOM_OBJECT, stuck()), 0);
    ASSERT_EQ(Z_CR_key_agree_init(agree, key.privateKey), 0);
    Bytes publicValue(65);
    std::uint32_t length = static_cast<std::uint32_t>(publicValue.size());
    EXPECT_EQ(Z_CR_key_agree_phase_1(agree, publicValue.data(), &length), Z_ERR_FAILED);
    EXPECT_EQ(gScriptedCalls.load(), kRounds);
}

}  // namespace
