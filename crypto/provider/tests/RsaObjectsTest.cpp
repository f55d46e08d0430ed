// The RSA crypto objects on the built-in list, both ways against `openssl pkeyutl` on keys the
// openssl command made: what we encrypt or sign it decrypts or verifies, and what it encrypts
// or signs we decrypt or verify, in every padding (PKCS #1 v1.5, OAEP with SHA-1 and
// SHA-256, raw, PSS, X9.31).

#include "OpsFixture.h"

#include "harness/Process.h"
#include "harness/TempDir.h"
#include "harness/OpensslOwner.h"
#include "asn1/item.h"
#include "kernel/pk/pk_node.h"
#include "provider/ops/op_common.h"
#include "provider/ops/pk/pkey_self_tests.h"
#include "provider/ops/pk/rsa_op.h"
#include "provider/ops/pk/rsa_op_helpers.h"
#include "z_alg.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ops_test;
using zel::test::runOpenssl;
using zel::test::TempDir;

constexpr std::int32_t kPublicEncrypt = 0x800, kPublicDecrypt = 0x1000, kPrivateEncrypt = 0x2000,
                       kPrivateDecrypt = 0x4000, kSign = 0x2, kVerify = 0x4;

class RsaObjects : public OnBuiltInList {
protected:
    void SetUp() override {
        OnBuiltInList::SetUp();
        ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keyCtx), 0);
    }
    void TearDown() override {
        for (Z_PKEY* key : pkeys) static_cast<void>(Z_PKEY_free(key));
        static_cast<void>(Z_PKEY_CTX_free(keyCtx));
        OnBuiltInList::TearDown();
    }

    // A key of the openssl command, kept as PEM in the folder, and read here both ways.
    struct Pair {
        std::string pem;  // path of the private key
        std::string pub;  // path of the public key
        Z_PKEY* privateKey = nullptr;
        Z_PKEY* publicKey = nullptr;
    };
    Pair makeKey(int bits, int primes = 2) {
        Pair pair;
        const std::string name = "k" + std::to_string(bits) + "_" + std::to_string(primes);
        pair.pem = (dir.path() / (name + ".pem")).string();
        pair.pub = (dir.path() / (name + ".pub")).string();
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits), "-pkeyopt",
                    "rsa_keygen_primes:" + std::to_string(primes), "-out", pair.pem});
        runOpenssl({"pkey", "-in", pair.pem, "-pubout", "-out", pair.pub});
        const std::string privateDer = runOpenssl({"rsa", "-in", pair.pem, "-traditional", "-outform", "DER"});
        const std::string publicDer = runOpenssl({"pkey", "-in", pair.pem, "-pubout", "-outform", "DER"});
        EXPECT_EQ(Z_PKEY_from_private_binary(keyCtx, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(privateDer.size()),
                                             reinterpret_cast<const std::uint8_t*>(privateDer.data()), nullptr,
                                             &pair.privateKey),
                  0);
        EXPECT_EQ(Z_PKEY_from_binary(keyCtx, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(publicDer.size()),
                                     reinterpret_cast<const std::uint8_t*>(publicDer.data()), nullptr, &pair.publicKey),
                  0);
        pkeys.push_back(pair.privateKey);
        pkeys.push_back(pair.publicKey);
        return pair;
    }

    std::string file(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir.path() / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    static Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

    Z_CR* object(std::int32_t kind, std::int32_t algorithm, std::int32_t flags) {
        Z_CR* made = nullptr;
        EXPECT_EQ(Z_CR_new(ctx, kind, algorithm, flags, &made), 0) << algorithm;
        objects.push_back(made);
        return made;
    }

    [[nodiscard]] int crypt(std::int32_t algorithm, std::int32_t flags, Z_PKEY* key, bool encrypting, const Bytes& in,
                            Bytes& out) {
        Z_CR* cipher = object(Z_CR_KIND_ASYM, algorithm, flags);
        int rc = encrypting ? Z_CR_asym_encrypt_init(cipher, key) : Z_CR_asym_decrypt_init(cipher, key);
        if (rc != 0) return rc;
        out.assign(1024, 0);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        rc = encrypting ? Z_CR_asym_encrypt(cipher, in.data(), static_cast<std::uint32_t>(in.size()), out.data(), &length)
                        : Z_CR_asym_decrypt(cipher, in.data(), static_cast<std::uint32_t>(in.size()), out.data(), &length);
        if (rc == 0) out.resize(length);
        return rc;
    }

    [[nodiscard]] int sign(std::int32_t algorithm, Z_PKEY* key, const Bytes& message, Bytes& signature) {
        Z_CR* signer = object(Z_CR_KIND_SIGNATURE, algorithm, kSign);
        int rc = Z_CR_sign_init(signer, key);
        if (rc == 0) rc = Z_CR_sign_update(signer, message.data(), static_cast<std::uint32_t>(message.size()));
        signature.assign(1024, 0);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        if (rc == 0) rc = Z_CR_sign_final(signer, signature.data(), &length);
        if (rc == 0) signature.resize(length);
        return rc;
    }

    // 0 with the result word: 0 valid, 10001 invalid.
    [[nodiscard]] int verify(std::int32_t algorithm, Z_PKEY* key, const Bytes& message, const Bytes& signature,
                             std::int32_t* result) {
        Z_CR* verifier = object(Z_CR_KIND_SIGNATURE, algorithm, kVerify);
        int rc = Z_CR_verify_init(verifier, key);
        if (rc == 0) rc = Z_CR_verify_update(verifier, message.data(), static_cast<std::uint32_t>(message.size()));
        if (rc == 0) {
            rc = Z_CR_verify_final(verifier, signature.data(), static_cast<std::uint32_t>(signature.size()), result);
        }
        return rc;
    }

    TempDir dir;
    Z_PKEY_CTX* keyCtx = nullptr;
    std::vector<Z_PKEY*> pkeys;
};

struct CipherCase {
    const char* name;
    std::int32_t algorithm;
    std::vector<std::string> options;  // of openssl pkeyutl
};

const CipherCase kCiphers[] = {
    {"PKCS #1 v1.5", Z_ALG_RSA_PKCS1, {"-pkeyopt", "rsa_padding_mode:pkcs1"}},
    {"OAEP SHA-1", Z_ALG_RSA_PKCS1_OAEP, {"-pkeyopt", "rsa_padding_mode:oaep"}},
    {"OAEP SHA-256",
     Z_ALG_RSA_OAEP,
     {"-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256"}},
};

TEST_F(RsaObjects, CiphersBothWaysAgainstOpenssl) {
    for (int primes : {2, 3}) {
        const Pair key = makeKey(2048, primes);
        for (const CipherCase& c : kCiphers) {
            SCOPED_TRACE(std::string(c.name) + ", primes " + std::to_string(primes));
            const Bytes message = zel::test::randomBytes(40, static_cast<std::uint64_t>(c.algorithm));
            Bytes ciphertext;
            ASSERT_EQ(crypt(c.algorithm, kPublicEncrypt, key.publicKey, true, message, ciphertext), 0);
            EXPECT_EQ(ciphertext.size(), 256u);
            std::vector<std::string> args = {"pkeyutl", "-decrypt", "-inkey", key.pem, "-in", file("ct", ciphertext)};
            args.insert(args.end(), c.options.begin(), c.options.end());
            EXPECT_EQ(bytesOf(runOpenssl(args)), message);

            std::vector<std::string> enc = {"pkeyutl", "-encrypt", "-pubin", "-inkey", key.pub, "-in", file("pt", message)};
            enc.insert(enc.end(), c.options.begin(), c.options.end());
            const Bytes theirs = bytesOf(runOpenssl(enc));
            Bytes opened;
            ASSERT_EQ(crypt(c.algorithm, kPrivateDecrypt, key.privateKey, false, theirs, opened), 0);
            EXPECT_EQ(opened, message);
            // Malformed: the same ciphertext with one bit changed gives the one padding status.
            Bytes damaged = theirs;
            damaged[100] ^= 0x01;
            EXPECT_NE(crypt(c.algorithm, kPrivateDecrypt, key.privateKey, false, damaged, opened), 0);
        }
    }
}

TEST_F(RsaObjects, RawRsaBothWaysAgainstOpenssl) {
    const Pair key = makeKey(1024);
    Bytes block = zel::test::randomBytes(128, 7);
    block[0] = 0x00;  // below the modulus
    block[1] = 0x05;  // and with a leading zero byte in the result's place
    Bytes ciphertext;
    ASSERT_EQ(crypt(Z_ALG_RSA, kPublicEncrypt, key.publicKey, true, block, ciphertext), 0);
    EXPECT_EQ(ciphertext.size(), 128u);
    EXPECT_EQ(bytesOf(runOpenssl({"pkeyutl", "-decrypt", "-inkey", key.pem, "-pkeyopt", "rsa_padding_mode:none", "-in",
                                  file("ct", ciphertext)})),
              block);
    Bytes opened;
    ASSERT_EQ(crypt(Z_ALG_RSA, kPrivateDecrypt, key.privateKey, false, ciphertext, opened), 0);
    EXPECT_EQ(opened, block);  // left-padded to the modulus length
}

struct SignatureCase {
    const char* name;
    std::int32_t algorithm;
    const char* digest;
    std::vector<std::string> options;
};

const SignatureCase kSignatures[] = {
    {"SHA256_RSA", Z_ALG_SHA256_RSA, "sha256", {"-pkeyopt", "rsa_padding_mode:pkcs1"}},
    {"SHA1_RSA", Z_ALG_SHA1_RSA, "sha1", {"-pkeyopt", "rsa_padding_mode:pkcs1"}},
    {"SHA512_RSA", Z_ALG_SHA512_RSA, "sha512", {"-pkeyopt", "rsa_padding_mode:pkcs1"}},
    {"SHA256_RSA_PSS", Z_ALG_SHA256_RSA_PSS, "sha256", {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:-1"}},
    {"SHA1_RSA_PSS", Z_ALG_SHA1_RSA_PSS, "sha1", {"-pkeyopt", "rsa_padding_mode:pss", "-pkeyopt", "rsa_pss_saltlen:-1"}},
    {"SHA256_RSA_X931", Z_ALG_SHA256_RSA_X931, "sha256", {"-pkeyopt", "rsa_padding_mode:x931"}},
    {"SHA1_RSA_X931", Z_ALG_SHA1_RSA_X931, "sha1", {"-pkeyopt", "rsa_padding_mode:x931"}},
};

TEST_F(RsaObjects, SignaturesBothWaysAgainstOpenssl) {
    const Pair key = makeKey(2048);
    const Bytes message = zel::test::randomBytes(300, 11);
    for (const SignatureCase& c : kSignatures) {
        SCOPED_TRACE(c.name);
        const std::string digestFile = file("digest", bytesOf(runOpenssl({"dgst", std::string("-") + c.digest, "-binary",
                                                                          "-out", "/dev/stdout", file("msg", message)})));
        Bytes signature;
        ASSERT_EQ(sign(c.algorithm, key.privateKey, message, signature), 0);
        std::vector<std::string> args = {"pkeyutl", "-verify", "-pubin", "-inkey", key.pub, "-in", digestFile,
                                         "-sigfile", file("sig", signature), "-pkeyopt", std::string("digest:") + c.digest};
        args.insert(args.end(), c.options.begin(), c.options.end());
        EXPECT_NE(runOpenssl(args).find("Verified Successfully"), std::string::npos);

        std::vector<std::string> theirsArgs = {"pkeyutl", "-sign", "-inkey", key.pem, "-in", digestFile,
                                               "-pkeyopt", std::string("digest:") + c.digest};
        theirsArgs.insert(theirsArgs.end(), c.options.begin(), c.options.end());
        const Bytes theirs = bytesOf(runOpenssl(theirsArgs));
        std::int32_t result = -1;
        ASSERT_EQ(verify(c.algorithm, key.publicKey, message, theirs, &result), 0);
        EXPECT_EQ(result, 0);
        // Another message: a mismatch told in the result word, not as an error.
        Bytes other = message;
        other[0] ^= 1;
        ASSERT_EQ(verify(c.algorithm, key.publicKey, other, theirs, &result), 0);
        EXPECT_EQ(result, Z_ERR_FAILED);
    }
}

// X9.31 signatures are min(s, n - s), so they always come out below n / 2; PKCS #1 v1.5
// signatures are written in their minimal length.
TEST_F(RsaObjects, SignatureLengthsAsTheSchemesWriteThem) {
    const Pair key = makeKey(1024);
    Bytes signature;
    bool shorter = false;
    for (int i = 0; i < 64 && !shorter; ++i) {
        const Bytes message = zel::test::randomBytes(20, 100 + static_cast<std::uint64_t>(i));
        ASSERT_EQ(sign(Z_ALG_SHA1_RSA, key.privateKey, message, signature), 0);
        ASSERT_LE(signature.size(), 128u);
        std::int32_t result = -1;
        ASSERT_EQ(verify(Z_ALG_SHA1_RSA, key.publicKey, message, signature, &result), 0);
        EXPECT_EQ(result, 0);
        shorter = signature.size() < 128;
    }
    // One signature in 256 has a leading zero byte; 64 tries find one most of the time, so
    // the length is only checked when one came up.
    if (shorter) {
        EXPECT_EQ(signature.size(), 127u);
    }
}

TEST_F(RsaObjects, DecryptionUnderThePublicEncryptFlagFails) {
    // Id 1005 of the wrapper: OAEP decryption asked of an object made for public encryption.
    const Pair key = makeKey(1024);
    Bytes ciphertext(128, 1), out;
    EXPECT_NE(crypt(Z_ALG_RSA_PKCS1_OAEP, kPublicEncrypt, key.publicKey, false, ciphertext, out), 0);
}

// A key may ask for no blinding (its setting 2 with bit 0 clear); its private operations are
// blinded all the same, and the object tells so (40103 reads 2: the last one was blinded).
TEST_F(RsaObjects, BlindingStaysOnWhateverTheKeyAsks) {
    const Pair key = makeKey(1024);
    const Bytes off = {0x00};
    Z_DATA offData = dataOf(off);
    ASSERT_EQ(Z_PKEY_set_info(key.privateKey, 2, &offData), 0);
    const Bytes message = zel::test::randomBytes(50, 3);
    Z_CR* signer = object(Z_CR_KIND_SIGNATURE, Z_ALG_RSA_PKCS1, kSign);
    ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
    Bytes digest(20, 0x11), signature(128);
    std::uint32_t length = 128;
    Z_CR* sha1 = object(Z_CR_KIND_DIGEST, Z_ALG_SHA1, 0);
    ASSERT_EQ(Z_CR_digest_init(sha1), 0);
    ASSERT_EQ(Z_CR_set_info(signer, ZI_RSA_OP_DIGEST_OBJECT, sha1), 0);
    ASSERT_EQ(Z_CR_sign(signer, digest.data(), 20, signature.data(), &length), 0);
    std::int32_t blinded = -1;
    ASSERT_EQ(Z_CR_get_info(signer, ZI_RSA_OP_BLINDING, &blinded), 0);
    EXPECT_EQ(blinded, 2);
    // And the signature is the one an unblinded computation gives: it verifies.
    std::int32_t result = -1;
    Z_CR* verifier = object(Z_CR_KIND_SIGNATURE, Z_ALG_RSA_PKCS1, kVerify);
    ASSERT_EQ(Z_CR_verify_init(verifier, key.publicKey), 0);
    ASSERT_EQ(Z_CR_set_info(verifier, ZI_RSA_OP_DIGEST_OBJECT, sha1), 0);
    signature.resize(length);
    ASSERT_EQ(Z_CR_verify(verifier, digest.data(), 20, signature.data(), length, &result), 0);
    EXPECT_EQ(result, 0);
}

// ---- one object initialised again ----------------------------------------------------------------

// Every init binds the object afresh: whatever the previous key's operation had prepared is
// gone, and only the key given now counts, whether it is another key object (of the same
// size or not) or the same key object whose numbers were replaced in between. The expected
// results are OpenSSL's: its ciphertexts open, its verifier accepts the signature under the
// key given last only.
TEST_F(RsaObjects, AnObjectInitialisedAgainUsesTheKeyGivenLast) {
    const Pair a = makeKey(2048, 2);
    const Pair b = makeKey(2048, 3);
    const Pair c = makeKey(1024, 2);
    const Bytes message = zel::test::randomBytes(32, 29);
    const std::string plain = file("pt", message);
    auto theirs = [&](const Pair& key) {
        return bytesOf(runOpenssl(
            {"pkeyutl", "-encrypt", "-pubin", "-inkey", key.pub, "-in", plain, "-pkeyopt", "rsa_padding_mode:oaep"}));
    };
    const Bytes forA = theirs(a), forB = theirs(b), forC = theirs(c);

    Z_CR* cipher = object(Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1_OAEP, kPrivateDecrypt);
    Z_CR* rawCipher = object(Z_CR_KIND_ASYM, Z_ALG_RSA, kPrivateDecrypt);
    auto openWith = [&](Z_CR* o, Z_PKEY* key, const Bytes& ciphertext, Bytes& out) {
        int rc = Z_CR_asym_decrypt_init(o, key);
        out.assign(512, 0);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        if (rc == 0) {
            rc = Z_CR_asym_decrypt(o, ciphertext.data(), static_cast<std::uint32_t>(ciphertext.size()), out.data(),
                                   &length);
        }
        if (rc == 0) out.resize(length);
        return rc;
    };
    auto open = [&](Z_PKEY* key, const Bytes& ciphertext, Bytes& out) {
        return openWith(cipher, key, ciphertext, out);
    };
    struct Step {
        const char* name;
        const Pair* key;
        const Bytes* ciphertext;
    };
    // Raw RSA, with no padding to check the block: a key of three primes, then one of two.
    Bytes block = zel::test::randomBytes(256, 31);
    block[0] = 0;
    const std::string blockFile = file("block", block);
    auto rawFor = [&](const Pair& key) {
        return bytesOf(runOpenssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", key.pub, "-in", blockFile, "-pkeyopt",
                                   "rsa_padding_mode:none"}));
    };
    const Bytes rawForA = rawFor(a), rawForB = rawFor(b);
    for (const Step& step : {Step{"raw, b", &b, &rawForB}, Step{"raw, a", &a, &rawForA}}) {
        SCOPED_TRACE(step.name);
        Bytes opened;
        ASSERT_EQ(openWith(rawCipher, step.key->privateKey, *step.ciphertext, opened), 0);
        EXPECT_EQ(opened, block);
    }

    for (const Step& step : {Step{"a", &a, &forA}, Step{"b, three primes", &b, &forB}, Step{"c, 1024 bits", &c, &forC},
                             Step{"a again", &a, &forA}, Step{"a once more", &a, &forA}}) {
        SCOPED_TRACE(step.name);
        Bytes opened;
        ASSERT_EQ(open(step.key->privateKey, *step.ciphertext, opened), 0);
        EXPECT_EQ(opened, message);
    }
    // The ciphertext of the key used before does not open under the key given now.
    Bytes opened;
    ASSERT_EQ(open(b.privateKey, forB, opened), 0);
    EXPECT_NE(open(b.privateKey, forA, opened), 0);

    // The same key object, its numbers replaced by another key's between two inits.
    Z_PKEY* changing = nullptr;
    ASSERT_EQ(Z_PKEY_dup(a.privateKey, nullptr, 0, &changing), 0);
    pkeys.push_back(changing);
    ASSERT_EQ(open(changing, forA, opened), 0);
    EXPECT_EQ(opened, message);
    ASSERT_EQ(Z_PKEY_copy(b.privateKey, changing, 0), 0);
    ASSERT_EQ(open(changing, forB, opened), 0);
    EXPECT_EQ(opened, message);
    EXPECT_NE(open(changing, forA, opened), 0);

    // One signing object, two keys: OpenSSL accepts each signature under its own key only.
    Z_CR* signer = object(Z_CR_KIND_SIGNATURE, Z_ALG_SHA256_RSA, kSign);
    const std::string digest =
        file("digest", bytesOf(runOpenssl({"dgst", "-sha256", "-binary", "-out", "/dev/stdout", plain})));
    auto verifies = [&](const Pair& key, const Bytes& signature) {
        // A refused signature ends openssl with a non-zero status: run it as a plain process.
        const zel::test::ProcessResult run =
            zel::test::runProcess({"openssl", "pkeyutl", "-verify", "-pubin", "-inkey", key.pub, "-in", digest,
                                   "-sigfile", file("sig", signature), "-pkeyopt", "digest:sha256"});
        return run.exitCode == 0 && run.out.find("Verified Successfully") != std::string::npos;
    };
    for (const Pair* key : {&a, &b, &a}) {
        ASSERT_EQ(Z_CR_sign_init(signer, key->privateKey), 0);
        ASSERT_EQ(Z_CR_sign_update(signer, message.data(), static_cast<std::uint32_t>(message.size())), 0);
        Bytes signature(512);
        std::uint32_t length = static_cast<std::uint32_t>(signature.size());
        ASSERT_EQ(Z_CR_sign_final(signer, signature.data(), &length), 0);
        signature.resize(length);
        EXPECT_TRUE(verifies(*key, signature));
        EXPECT_FALSE(verifies(key == &a ? b : a, signature));
    }
}

// An init that fails leaves nothing of the key given before: the object does not go on
// decrypting with it. A public key is taken by the init (its missing private numbers count as
// absent) and refused by the operation; no key at all leaves the object unbound.
TEST_F(RsaObjects, AnInitThatFailsLeavesNothingOfTheKeyBefore) {
    const Pair key = makeKey(1024);
    const Bytes block(20, 0x5A);
    const Bytes ciphertext = bytesOf(runOpenssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", key.pub, "-in",
                                                 file("block", block), "-pkeyopt", "rsa_padding_mode:pkcs1"}));
    Z_CR* cipher = object(Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, kPrivateDecrypt);
    auto decrypt = [&] {
        Bytes out(256);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        return Z_CR_asym_decrypt(cipher, ciphertext.data(), static_cast<std::uint32_t>(ciphertext.size()), out.data(),
                                 &length);
    };
    ASSERT_EQ(Z_CR_asym_decrypt_init(cipher, key.privateKey), 0);
    ASSERT_EQ(decrypt(), 0);
    static_cast<void>(Z_CR_asym_decrypt_init(cipher, key.publicKey));
    EXPECT_NE(decrypt(), 0) << "the private key given before is not used";
    EXPECT_EQ(Z_CR_asym_decrypt_init(cipher, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(decrypt(), Z_ERR_INIT_NOT_CALLED);
    ASSERT_EQ(Z_CR_asym_decrypt_init(cipher, key.privateKey), 0);
    EXPECT_EQ(decrypt(), 0);
}

// An object that decrypted or signed and is then given a public key keeps none of the
// earlier key's private numbers (d, the primes, their exponents and coefficients): nothing of
// the public direction reads them, and a secret has no business outliving its use. The
// object still works both ways: OpenSSL opens what it encrypts with the public key, and given
// the private key again it opens OpenSSL's ciphertext.
TEST_F(RsaObjects, APublicInitKeepsNoPrivateNumberOfTheKeyBefore) {
    const Pair threePrimes = makeKey(2048, 3);
    const Pair other = makeKey(1024);
    const Bytes message = zel::test::randomBytes(24, 41);
    const Bytes ciphertext = bytesOf(runOpenssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", threePrimes.pub, "-in",
                                                 file("message", message), "-pkeyopt", "rsa_padding_mode:pkcs1"}));
    auto privateNumbersLeft = [](Z_CR* o) {
        std::vector<std::int32_t> left;
        for (std::int32_t id = ZI_RSA_ITEM_PRIVATE_EXPONENT; id < zi_rsa_item_prime(ZI_RSA_MAX_PRIMES); ++id) {
            if (zi_op_stored(o, ZI_PK_CLASS_RSA_KEY, id) != nullptr) left.push_back(id);
        }
        return left;
    };
    for (const std::int32_t kind : {Z_CR_KIND_ASYM, Z_CR_KIND_SIGNATURE}) {
        SCOPED_TRACE(kind == Z_CR_KIND_ASYM ? "cipher" : "signature");
        const bool cipher = kind == Z_CR_KIND_ASYM;
        Z_CR* o = cipher ? object(kind, Z_ALG_RSA_PKCS1, kPrivateDecrypt | kPublicEncrypt)
                         : object(kind, Z_ALG_RSA_PKCS1, kSign | kVerify);
        ASSERT_EQ(
            cipher ? Z_CR_asym_decrypt_init(o, threePrimes.privateKey) : Z_CR_sign_init(o, threePrimes.privateKey), 0);
        ASSERT_FALSE(privateNumbersLeft(o).empty()) << "the private init stores the key's numbers";
        for (const Pair* key : {&threePrimes, &other}) {
            ASSERT_EQ(cipher ? Z_CR_asym_encrypt_init(o, key->publicKey) : Z_CR_verify_init(o, key->publicKey), 0);
            EXPECT_EQ(privateNumbersLeft(o), std::vector<std::int32_t>{});
        }
        if (!cipher) continue;
        Bytes sealed(512);
        std::uint32_t length = static_cast<std::uint32_t>(sealed.size());
        ASSERT_EQ(
            Z_CR_asym_encrypt(o, message.data(), static_cast<std::uint32_t>(message.size()), sealed.data(), &length),
            0);
        sealed.resize(length);
        EXPECT_EQ(bytesOf(runOpenssl({"pkeyutl", "-decrypt", "-inkey", other.pem, "-in", file("sealed", sealed),
                                      "-pkeyopt", "rsa_padding_mode:pkcs1"})),
                  message);
        ASSERT_EQ(Z_CR_asym_decrypt_init(o, threePrimes.privateKey), 0);
        Bytes opened(512);
        length = static_cast<std::uint32_t>(opened.size());
        ASSERT_EQ(Z_CR_asym_decrypt(o, ciphertext.data(), static_cast<std::uint32_t>(ciphertext.size()), opened.data(),
                                    &length),
                  0);
        opened.resize(length);
        EXPECT_EQ(opened, message);
    }
}

// Keys of the four generations: each passes `openssl pkey -check` (two primes, written as
// RSAPrivateKey) or signs what openssl verifies (three primes); the FIPS 186-3 rules refuse
// other sizes and exponents.
TEST_F(RsaObjects, GeneratedKeysPassOpensslChecks) {
    struct Case {
        const char* name;
        std::int32_t algorithm;
        std::int32_t bits;
        std::int32_t primes;
    };
    for (const Case& c : {Case{"multi-prime", Z_ALG_RSA_KEY_GENERATION, 1024, 2},
                          Case{"vendor, three primes", Z_ALG_RSA_KEY_GENERATION_VENDOR, 1536, 3},
                          Case{"X9.31", Z_ALG_RSA_KEY_GENERATION_X931, 2048, 2},
                          Case{"FIPS 186-3", Z_ALG_RSA_KEY_GENERATION_FIPS186_3, 2048, 2}}) {
        SCOPED_TRACE(c.name);
        Z_CR* generator = object(Z_CR_KIND_KEYGEN, c.algorithm, 0);
        ASSERT_EQ(Z_CR_keygen_init(generator), 0);
        std::int32_t bits = c.bits, primes = c.primes, on = 1;
        ASSERT_EQ(Z_CR_set_info(generator, ZI_RSA_KEYGEN_BITS_SETTING, &bits), 0);
        ASSERT_EQ(Z_CR_set_info(generator, ZI_RSA_KEYGEN_PRIMES_SETTING, &primes), 0);
        ASSERT_EQ(Z_CR_set_info(generator, ZI_RSA_KEYGEN_SELF_TEST, &on), 0);
        Z_PKEY* key = nullptr;
        ASSERT_EQ(Z_PKEY_new(keyCtx, Z_PKEY_RSA, &key), 0);
        pkeys.push_back(key);
        ASSERT_EQ(Z_CR_keygen(generator, key), 0);
        // Three or more primes of bits/primes each can make a modulus one bit short, as the
        // multi-prime generation is written; two primes always give the size asked for.
        if (c.primes == 2) {
            EXPECT_EQ(Z_PKEY_get_num_bits(key), c.bits);
        } else {
            EXPECT_GE(Z_PKEY_get_num_bits(key), c.bits - 1);
            EXPECT_LE(Z_PKEY_get_num_bits(key), c.bits);
        }
        std::int32_t count = 0;
        ASSERT_EQ(Z_PKEY_get_info(key, 2008, &count), 0);
        EXPECT_EQ(count, c.primes);
        if (c.primes == 2) {
            std::uint32_t length = 0;
            ASSERT_EQ(Z_PKEY_to_binary(key, 0, nullptr, &length), 0);
            Bytes der(length);
            ASSERT_EQ(Z_PKEY_to_binary(key, length, der.data(), &length), 0);
            const std::string path = file("gen.der", der);
            EXPECT_NE(runOpenssl({"pkey", "-inform", "DER", "-in", path, "-check", "-noout"}).find("valid"), std::string::npos);
        } else {
            Bytes signature;
            const Bytes message = zel::test::randomBytes(30, 9);
            ASSERT_EQ(sign(Z_ALG_SHA256_RSA, key, message, signature), 0);
            std::uint32_t length = 0;
            ASSERT_EQ(Z_PKEY_to_public_binary(key, 0, nullptr, &length), 0);
            Bytes pub(length);
            ASSERT_EQ(Z_PKEY_to_public_binary(key, length, pub.data(), &length), 0);
            const std::string digest = file("d", bytesOf(runOpenssl({"dgst", "-sha256", "-binary", "-out", "/dev/stdout", file("m", message)})));
            EXPECT_NE(runOpenssl({"pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
                                  file("pub.der", bytesOf(runOpenssl({"rsa", "-RSAPublicKey_in", "-inform", "DER", "-in",
                                                                       file("rsapub.der", pub), "-pubout", "-outform", "DER"}))),
                                  "-in", digest, "-sigfile", file("s", signature), "-pkeyopt", "digest:sha256"})
                          .find("Verified Successfully"),
                      std::string::npos);
        }
    }
    Z_CR* fips = object(Z_CR_KIND_KEYGEN, Z_ALG_RSA_KEY_GENERATION_FIPS186_3, 0);
    ASSERT_EQ(Z_CR_keygen_init(fips), 0);
    std::int32_t bits = 4096, even = 65538, small = 65535, good = 65537, selfTest = -1;
    EXPECT_EQ(Z_CR_set_info(fips, ZI_RSA_KEYGEN_BITS_SETTING, &bits), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_CR_set_info(fips, ZI_RSA_KEYGEN_EXPONENT_SETTING, &even), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_CR_set_info(fips, ZI_RSA_KEYGEN_EXPONENT_SETTING, &small), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_CR_set_info(fips, ZI_RSA_KEYGEN_EXPONENT_SETTING, &good), 0);
    EXPECT_EQ(Z_CR_get_info(fips, ZI_RSA_KEYGEN_SELF_TEST, &selfTest), 0);
    EXPECT_EQ(selfTest, 0);
    Z_CR* multi = object(Z_CR_KIND_KEYGEN, Z_ALG_RSA_KEY_GENERATION, 0);
    ASSERT_EQ(Z_CR_keygen_init(multi), 0);
    std::int32_t one = 1;
    EXPECT_EQ(Z_CR_set_info(multi, ZI_RSA_KEYGEN_PRIMES_SETTING, &one), Z_ERR_BAD_VALUE);
}

// The edge table of the signature encodings: X9.31 signatures come out below n / 2; a
// DigestInfo without NULL parameters verifies as well as one with them.
TEST_F(RsaObjects, SignatureEncodingEdges) {
    const Pair key = makeKey(2048);
    Z_DATA modulus{};
    ASSERT_EQ(Z_PKEY_get_info(key.publicKey, 16, &modulus), 0);
    Bytes n(modulus.data, modulus.data + modulus.length);
    while (!n.empty() && n[0] == 0) n.erase(n.begin());
    for (int i = 0; i < 8; ++i) {
        Bytes signature;
        ASSERT_EQ(sign(Z_ALG_SHA256_RSA_X931, key.privateKey, zel::test::randomBytes(40, 50 + static_cast<std::uint64_t>(i)), signature), 0);
        // 2s < n: s shifted left by one bit stays below n.
        Bytes twice(n.size() + 1, 0);
        std::uint32_t carry = 0;
        for (std::size_t j = signature.size(); j-- > 0;) {
            const std::uint32_t v = (static_cast<std::uint32_t>(signature[j]) << 1) | carry;
            twice[twice.size() - signature.size() + j] = static_cast<std::uint8_t>(v);
            carry = v >> 8;
        }
        twice[twice.size() - signature.size() - 1] |= static_cast<std::uint8_t>(carry);
        Bytes padded(1, 0);
        padded.insert(padded.end(), n.begin(), n.end());
        EXPECT_LT(twice, padded) << i;
    }
    // DigestInfo of SHA-256 without the NULL parameters, signed as a type 1 block.
    const Bytes message = zel::test::randomBytes(20, 77);
    const std::string digest = runOpenssl({"dgst", "-sha256", "-binary", "-out", "/dev/stdout", file("m", message)});
    Bytes info = zel::test::fromHex("302f300b0609608648016503040201" "0420");
    info.insert(info.end(), digest.begin(), digest.end());
    Bytes signature;
    ASSERT_EQ(crypt(Z_ALG_RSA_PKCS1, kPrivateEncrypt, key.privateKey, true, info, signature), 0);
    std::int32_t result = -1;
    ASSERT_EQ(verify(Z_ALG_SHA256_RSA, key.publicKey, message, signature, &result), 0);
    EXPECT_EQ(result, 0);
    // Type 1 blocks decode with the public key (a signature block opened).
    Bytes opened;
    ASSERT_EQ(crypt(Z_ALG_RSA_PKCS1, kPublicDecrypt, key.publicKey, false, signature, opened), 0);
    EXPECT_EQ(opened, info);
}

// Python's cryptography as the second oracle, on a key the openssl command made: it decrypts
// our OAEP (SHA-256) ciphertext and verifies our PSS signature; we decrypt and verify its own.
TEST_F(RsaObjects, BothWaysAgainstPythonCryptography) {
    const Pair key = makeKey(2048);
    const Bytes message = zel::test::randomBytes(48, 91);
    Bytes ciphertext, signature;
    ASSERT_EQ(crypt(Z_ALG_RSA_OAEP, kPublicEncrypt, key.publicKey, true, message, ciphertext), 0);
    ASSERT_EQ(sign(Z_ALG_SHA256_RSA_PSS, key.privateKey, message, signature), 0);
    const std::string script = R"(
import sys
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
pem, message, ciphertext, signature = sys.stdin.read().split()
key = serialization.load_pem_private_key(open(pem, 'rb').read(), None)
message = bytes.fromhex(message)
oaep = padding.OAEP(mgf=padding.MGF1(hashes.SHA256()), algorithm=hashes.SHA256(), label=None)
pss = padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=padding.PSS.MAX_LENGTH)
ours = padding.PSS(mgf=padding.MGF1(hashes.SHA256()), salt_length=32)  # our default salt: the digest's length
assert key.decrypt(bytes.fromhex(ciphertext), oaep) == message
key.public_key().verify(bytes.fromhex(signature), message, ours, hashes.SHA256())
print(key.public_key().encrypt(message, oaep).hex(), key.sign(message, pss, hashes.SHA256()).hex())
)";
    const std::string answer = zel::test::runPython(script, key.pem + " " + zel::test::toHex(message) + " " +
                                                                zel::test::toHex(ciphertext) + " " + zel::test::toHex(signature));
    const std::size_t space = answer.find(' ');
    ASSERT_NE(space, std::string::npos);
    std::string theirSignature = answer.substr(space + 1);
    while (!theirSignature.empty() && theirSignature.back() == '\n') theirSignature.pop_back();
    Bytes opened;
    ASSERT_EQ(crypt(Z_ALG_RSA_OAEP, kPrivateDecrypt, key.privateKey, false, zel::test::fromHex(answer.substr(0, space)), opened), 0);
    EXPECT_EQ(opened, message);
    std::int32_t result = -1;
    ASSERT_EQ(verify(Z_ALG_SHA256_RSA_PSS, key.publicKey, message, zel::test::fromHex(theirSignature), &result), 0);
    EXPECT_EQ(result, 0);
}

// The numbers of a key as `openssl rsa -text` prints them ("prime2", "exponent3", ...), as
// big-endian bytes without leading zero bytes.
std::map<std::string, Bytes> opensslNumbers(const std::string& pem) {
    std::map<std::string, Bytes> numbers;
    std::string name, hex;
    auto keep = [&] {
        if (name.empty()) return;
        Bytes value = zel::test::fromHex(hex);
        while (!value.empty() && value.front() == 0) value.erase(value.begin());
        numbers[name] = value;
    };
    std::istringstream text(runOpenssl({"rsa", "-in", pem, "-text", "-noout"}));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line[0] != ' ' && line.back() == ':') {
            keep();
            name = line.substr(0, line.size() - 1);
            hex.clear();
        } else if (!line.empty() && line[0] == ' ') {
            for (char c : line) {
                if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
            }
        }
    }
    keep();
    return numbers;
}

Bytes storedBytes(Z_CR* object, std::int32_t id) {
    const Z_ITEM* item = zi_op_stored(object, ZI_PK_CLASS_RSA_KEY, id);
    if (item == nullptr || item->data == nullptr) return {};
    Bytes value(item->data, item->data + item->length);
    while (!value.empty() && value.front() == 0) value.erase(value.begin());
    return value;
}

// A three-prime key without its private exponent works through the objects on its primes
// alone: every triple reaches the object as the openssl command prints it (the key's second
// prime is the one PKCS #1 calls p, whose coefficient is q^-1 mod p), openssl's PKCS #1
// ciphertext decrypts, and a signature equals openssl's.
TEST_F(RsaObjects, ThreePrimeKeyWithoutDWorksOnItsTriples) {
    const Pair key = makeKey(1536, 3);
    std::int32_t privateExponent = 18;
    ASSERT_EQ(Z_PKEY_set_info(key.privateKey, 18688, &privateExponent), 0);  // removes the key's d
    Z_DATA d{};
    ASSERT_NE(Z_PKEY_get_info(key.privateKey, 18, &d), 0);

    const std::map<std::string, Bytes> numbers = opensslNumbers(key.pem);
    Z_CR* decrypter = object(Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, kPrivateDecrypt);
    ASSERT_EQ(Z_CR_asym_decrypt_init(decrypter, key.privateKey), 0);
    const std::pair<std::int32_t, const char*> triples[] = {{22, "prime1"}, {23, "exponent1"}, {24, "coefficient"},
                                                            {25, "prime3"}, {26, "exponent3"}, {27, "coefficient3"}};
    for (const auto& [id, name] : triples) {
        ASSERT_EQ(numbers.count(name), 1u) << name;
        EXPECT_EQ(storedBytes(decrypter, id), numbers.at(name)) << name;
    }
    EXPECT_TRUE(storedBytes(decrypter, 28).empty());  // no fourth prime

    const Bytes message = zel::test::randomBytes(40, 35);
    const Bytes ciphertext = bytesOf(runOpenssl({"pkeyutl", "-encrypt", "-pubin", "-inkey", key.pub, "-pkeyopt",
                                                 "rsa_padding_mode:pkcs1", "-in", file("m", message)}));
    Bytes opened;
    ASSERT_EQ(crypt(Z_ALG_RSA_PKCS1, kPrivateDecrypt, key.privateKey, false, ciphertext, opened), 0);
    EXPECT_EQ(opened, message);

    Bytes signature;
    ASSERT_EQ(sign(Z_ALG_SHA256_RSA, key.privateKey, message, signature), 0);
    EXPECT_EQ(signature, bytesOf(runOpenssl({"dgst", "-sha256", "-sign", key.pem, file("m2", message)})));
}

// The blinding the key asks for (setting 2: off, on, or not set) changes nothing in what the
// objects compute: each PKCS #1 signature is the one openssl makes (deterministic), and each
// raw decryption gives openssl's block, on two- and three-prime keys.
TEST_F(RsaObjects, BlindingAskedOnOrOffGivesOpensslsResults) {
    for (int primes : {2, 3}) {
        const Pair key = makeKey(2048, primes);
        const Bytes message = zel::test::randomBytes(64, 36 + primes);
        const Bytes expectedSignature = bytesOf(runOpenssl({"dgst", "-sha256", "-sign", key.pem, file("m", message)}));
        Bytes block = zel::test::randomBytes(256, 38 + primes);
        block[0] = 0x00;  // below the modulus
        const Bytes expectedBlock = bytesOf(runOpenssl({"pkeyutl", "-decrypt", "-inkey", key.pem, "-pkeyopt",
                                                        "rsa_padding_mode:none", "-in", file("b", block)}));
        for (const char* asked : {"unset", "off", "on"}) {
            SCOPED_TRACE(std::string(asked) + ", " + std::to_string(primes) + " primes");
            if (std::string(asked) != "unset") {
                const Bytes setting = {static_cast<std::uint8_t>(std::string(asked) == "on" ? 1 : 0)};
                Z_DATA value = dataOf(setting);
                ASSERT_EQ(Z_PKEY_set_info(key.privateKey, 2, &value), 0);
            }
            Bytes signature, opened;
            ASSERT_EQ(sign(Z_ALG_SHA256_RSA, key.privateKey, message, signature), 0);
            EXPECT_EQ(signature, expectedSignature);
            ASSERT_EQ(crypt(Z_ALG_RSA, kPrivateDecrypt, key.privateKey, false, block, opened), 0);
            EXPECT_EQ(opened, expectedBlock);
        }
    }
}

// OpenSSL's PKCS #1 v1.5 SHA-256 signature of a message, made in-process with libcrypto.
Bytes opensslSignature(const std::string& pemPath, const Bytes& message) {
    zel::test::OpensslOwner<BIO, BIO_free> bio(BIO_new_file(pemPath.c_str(), "r"));
    if (!bio) return {};
    zel::test::OpensslOwner<EVP_PKEY, EVP_PKEY_free> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    zel::test::OpensslOwner<EVP_MD_CTX, EVP_MD_CTX_free> md(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!key || !md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), nullptr, &length, message.data(), message.size()) != 1) {
        return {};
    }
    Bytes signature(length);
    if (EVP_DigestSign(md.get(), signature.data(), &length, message.data(), message.size()) != 1) return {};
    signature.resize(length);
    return signature;
}

// A signature whose number is below 2^(8(k-1)) still takes the modulus's k bytes, with a zero
// byte in front: the messages are tried in turn until openssl's signature starts with one
// (about one in 256 does), and ours must equal it, on a two- and a three-prime key.
TEST_F(RsaObjects, SignatureWithALeadingZeroByteKeepsTheModulusLength) {
    for (int primes : {2, 3}) {
        SCOPED_TRACE(std::to_string(primes) + " primes");
        const Pair key = makeKey(1024, primes);
        Bytes message, expected;
        for (std::uint32_t tried = 0; tried < 20000; ++tried) {
            message = zel::test::randomBytes(32, 100 + tried);
            expected = opensslSignature(key.pem, message);
            ASSERT_EQ(expected.size(), 128u);
            if (expected[0] == 0) break;
        }
        ASSERT_EQ(expected[0], 0) << "no signature with a leading zero byte found";
        Bytes signature;
        ASSERT_EQ(sign(Z_ALG_SHA256_RSA, key.privateKey, message, signature), 0);
        EXPECT_EQ(signature, expected);
        std::int32_t result = -1;
        ASSERT_EQ(verify(Z_ALG_SHA256_RSA, key.publicKey, message, signature, &result), 0);
        EXPECT_EQ(result, 0);  // valid
    }
}

// Results shorter than the modulus are moved behind zero bytes to its length; a buffer shorter
// than the modulus and an object without a modulus are refused.
TEST_F(RsaObjects, ResultsArePaddedToTheModulusLength) {
    const Pair key = makeKey(1024);
    Z_CR* fresh = object(Z_CR_KIND_ASYM, Z_ALG_RSA, kPrivateDecrypt);
    Bytes buffer(128, 0xAB);
    std::uint32_t length = 100;
    EXPECT_EQ(zi_rsa_result_pad(fresh, buffer.data(), 128, &length), Z_ERR_INIT_NOT_CALLED);
    EXPECT_EQ(length, 100u);

    Z_CR* cipher = object(Z_CR_KIND_ASYM, Z_ALG_RSA, kPrivateDecrypt);
    ASSERT_EQ(Z_CR_asym_decrypt_init(cipher, key.privateKey), 0);
    const std::size_t n = opensslNumbers(key.pem).at("modulus").size();
    ASSERT_EQ(n, 128u);
    struct Case {
        std::uint32_t size;
        std::uint32_t length;
        int status;
    };
    for (const Case& c : {Case{128, 100, 0}, Case{128, 127, 0}, Case{128, 0, 0}, Case{200, 128, 0}, Case{200, 1, 0},
                          Case{127, 100, Z_ERR_BUFFER_TOO_SMALL}, Case{0, 0, Z_ERR_BUFFER_TOO_SMALL}}) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", length " + std::to_string(c.length));
        Bytes result(200, 0xEE);
        for (std::uint32_t i = 0; i < c.length; ++i) result[i] = static_cast<std::uint8_t>(i + 1);
        const Bytes before = result;
        std::uint32_t length = c.length;
        ASSERT_EQ(zi_rsa_result_pad(cipher, result.data(), c.size, &length), c.status);
        if (c.status != 0) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(result, before);
            continue;
        }
        const std::uint32_t padded = c.length < n ? static_cast<std::uint32_t>(n) : c.length;
        EXPECT_EQ(length, padded);
        const std::uint32_t zeros = padded - c.length;
        for (std::uint32_t i = 0; i < zeros; ++i) EXPECT_EQ(result[i], 0) << i;
        for (std::uint32_t i = 0; i < c.length; ++i) EXPECT_EQ(result[zeros + i], i + 1) << i;
        EXPECT_EQ(result[padded], 0xEE);  // nothing written past the modulus length
    }
}

// The key-pair self-tests: a matching pair passes both; halves of two different keys fail the
// signature test and the encryption test with 10001 (the tests read no oracle: a mismatch must
// be found whatever the numbers).
TEST_F(RsaObjects, PairwiseSelfTestsPassAMatchingPairAndFailHalvesOfTwoKeys) {
    Pair a = makeKey(1024), b = makeKey(1024);
    // The ciphertext made with a's public half must be below b's modulus, or b refuses it as out
    // of range (10023) before anything is compared: b gets the larger modulus.
    auto modulus = [](Z_PKEY* key) {
        Z_DATA n{};
        EXPECT_EQ(Z_PKEY_get_info(key, 16, &n), 0);
        Bytes value(n.data, n.data + n.length);
        while (!value.empty() && value.front() == 0) value.erase(value.begin());
        return value;
    };
    const Bytes na = modulus(a.publicKey), nb = modulus(b.publicKey);
    if (na.size() > nb.size() || (na.size() == nb.size() && na > nb)) std::swap(a, b);
    for (std::int32_t signature : {Z_ALG_SHA1_RSA, Z_ALG_SHA1_RSA_X931, Z_ALG_SHA256_RSA_PSS}) {
        SCOPED_TRACE(signature);
        EXPECT_EQ(zi_pkey_pairwise_test(ctx, signature, a.privateKey, a.publicKey), 0);
        EXPECT_EQ(zi_pkey_pairwise_test(ctx, signature, a.privateKey, a.privateKey), 0);
        EXPECT_EQ(zi_pkey_pairwise_test(ctx, signature, a.privateKey, b.publicKey), Z_ERR_FAILED);
    }
    for (std::int32_t cipher : {Z_ALG_RSA, Z_ALG_RSA_PKCS1, Z_ALG_RSA_PKCS1_OAEP}) {
        SCOPED_TRACE(cipher);
        EXPECT_EQ(zi_pkey_crypt_pairwise_test(ctx, cipher, a.privateKey, a.publicKey), 0);
        const int mismatch = zi_pkey_crypt_pairwise_test(ctx, cipher, b.privateKey, a.publicKey);
        // Raw RSA decrypts to another block (10001); a padded scheme finds no padding in it.
        EXPECT_NE(mismatch, 0);
        if (cipher == Z_ALG_RSA) {
            EXPECT_EQ(mismatch, Z_ERR_FAILED);
        }
    }
    EXPECT_EQ(zi_rsa_keygen_self_test(ctx, Z_ALG_RSA_KEY_GENERATION_X931, a.privateKey), 0);
    EXPECT_EQ(zi_rsa_keygen_self_test(ctx, Z_ALG_RSA_KEY_GENERATION_VENDOR, a.privateKey), 0);
}

// Which signature the self-test after generation uses: X9.31 for the three standard generations
// of a two-prime key of at least 1024 bits in a multiple of 256, PKCS #1 otherwise.
TEST_F(RsaObjects, TheSelfTestSignatureFollowsGenerationPrimesAndSize) {
    const Pair k2048 = makeKey(2048), k1280 = makeKey(1280), k1000 = makeKey(1000), k768 = makeKey(768),
               three = makeKey(2048, 3);
    struct Case {
        const char* name;
        std::int32_t generation;
        Z_PKEY* key;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"X9.31, 2048 bits", Z_ALG_RSA_KEY_GENERATION_X931, k2048.privateKey, Z_ALG_SHA1_RSA_X931},
        {"multi-prime, 2048 bits", Z_ALG_RSA_KEY_GENERATION, k2048.privateKey, Z_ALG_SHA1_RSA_X931},
        {"FIPS 186-3, 1280 bits", Z_ALG_RSA_KEY_GENERATION_FIPS186_3, k1280.privateKey, Z_ALG_SHA1_RSA_X931},
        {"vendor, 2048 bits", Z_ALG_RSA_KEY_GENERATION_VENDOR, k2048.privateKey, Z_ALG_SHA1_RSA},
        {"X9.31, 1000 bits", Z_ALG_RSA_KEY_GENERATION_X931, k1000.privateKey, Z_ALG_SHA1_RSA},
        {"X9.31, 768 bits", Z_ALG_RSA_KEY_GENERATION_X931, k768.privateKey, Z_ALG_SHA1_RSA},
        {"multi-prime, three primes", Z_ALG_RSA_KEY_GENERATION, three.privateKey, Z_ALG_SHA1_RSA},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zi_rsa_self_test_signature(c.generation, c.key), c.expected) << c.name;
        EXPECT_EQ(zi_rsa_keygen_self_test(ctx, c.generation, c.key), 0) << c.name;
    }
}

// A digest-with-signature object asked for its signature length (sign final without a buffer)
// answers the modulus length, though the RSA signature object under it signs in one shot.
TEST_F(RsaObjects, SignatureLengthQueryBeforeSigning) {
    for (int bits : {1024, 2048}) {
        const Pair key = makeKey(bits);
        const std::size_t n = opensslNumbers(key.pem).at("modulus").size();
        for (std::int32_t algorithm : {Z_ALG_SHA1_RSA, Z_ALG_SHA256_RSA_PSS, Z_ALG_SHA1_RSA_X931}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, algorithm " + std::to_string(algorithm));
            Z_CR* signer = object(Z_CR_KIND_SIGNATURE, algorithm, kSign);
            ASSERT_EQ(Z_CR_sign_init(signer, key.privateKey), 0);
            ASSERT_EQ(Z_CR_sign_update(signer, reinterpret_cast<const std::uint8_t*>("abc"), 3), 0);
            std::uint32_t length = 0;
            ASSERT_EQ(Z_CR_sign_final(signer, nullptr, &length), 0);
            EXPECT_EQ(length, n);
        }
    }
}

}  // namespace
