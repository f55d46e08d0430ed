// The wrapper's RSA road against the openssl command on keys it made: the one-call
// encryptions decrypt with `openssl pkeyutl -decrypt` under 1024-, 2048- and 3072-bit keys
// (their output as long as the modulus), the modulus and exponent read back are openssl's,
// and the RSA ids 1000 to 1005 behave as the table of operations says with real keys.

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "dispatch/cr_records.h"
#include "wrapper/gavro_secure_random.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using ZEL::Crypto::Bytes;
using ZEL::Crypto::Gavro_CryptoFactory;
using zel::test::runOpenssl;

class RsaWrapper : public ::testing::Test {
protected:
    struct Key {
        std::string pem;
        Bytes spki;          // SubjectPublicKeyInfo DER
        Bytes rsaPublicKey;  // RSAPublicKey DER
        Bytes modulus;       // as openssl prints it
    };

    Key makeKey(int bits) {
        Key key;
        key.pem = (dir.path() / ("k" + std::to_string(bits) + ".pem")).string();
        runOpenssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits), "-out", key.pem});
        key.spki = bytes(runOpenssl({"pkey", "-in", key.pem, "-pubout", "-outform", "DER"}));
        key.rsaPublicKey = bytes(runOpenssl({"rsa", "-in", key.pem, "-RSAPublicKey_out", "-outform", "DER"}));
        std::string text = runOpenssl({"rsa", "-in", key.pem, "-noout", "-modulus"});
        text = text.substr(text.find('=') + 1);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const zel::test::Bytes n = zel::test::fromHex(text);
        key.modulus.assign(n.begin(), n.end());
        return key;
    }

    static Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

    // What `openssl pkeyutl -decrypt` makes of a ciphertext.
    Bytes opensslDecrypt(const Key& key, const Bytes& ciphertext, bool oaep) {
        const std::string path = (dir.path() / "ct").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(ciphertext.data()), static_cast<std::streamsize>(ciphertext.size()));
        return bytes(runOpenssl({"pkeyutl", "-decrypt", "-inkey", key.pem, "-in", path, "-pkeyopt",
                                 oaep ? "rsa_padding_mode:oaep" : "rsa_padding_mode:pkcs1"}));
    }

    zel::test::TempDir dir;
};

TEST_F(RsaWrapper, OneCallEncryptionsDecryptWithOpenssl) {
    for (int bits : {1024, 2048, 3072}) {
        const Key key = makeKey(bits);
        for (const Bytes* encoding : {&key.spki, &key.rsaPublicKey}) {
            for (bool oaep : {false, true}) {
                SCOPED_TRACE(std::to_string(bits) + (oaep ? " OAEP" : " PKCS #1") +
                             (encoding == &key.spki ? ", SubjectPublicKeyInfo" : ", RSAPublicKey"));
                const zel::test::Bytes plain = zel::test::randomBytes(32, static_cast<std::uint64_t>(bits + oaep));
                const Bytes input(plain.begin(), plain.end());
                Bytes output;
                ASSERT_TRUE(oaep ? ZEL::Crypto::rsaEncryptOaep(*encoding, input, output)
                                 : ZEL::Crypto::rsaEncryptPkcs1(*encoding, input, output));
                // The output is as long as the modulus, whatever the key's size.
                EXPECT_EQ(output.size(), static_cast<std::size_t>(bits / 8));
                EXPECT_EQ(opensslDecrypt(key, output, oaep), input);
            }
        }
    }
}

TEST_F(RsaWrapper, ModulusAndExponentAreOpenssls) {
    for (int bits : {1024, 2048}) {
        const Key key = makeKey(bits);
        Bytes modulus, exponent;
        ASSERT_TRUE(ZEL::Crypto::getModulusAndExponent(key.spki, modulus, exponent));
        EXPECT_EQ(modulus, key.modulus);
        EXPECT_EQ(exponent, (Bytes{0x01, 0x00, 0x01}));
    }
    // An encoding that does not decode is the factory's exception, which passes to the caller.
    Bytes modulus, exponent;
    EXPECT_THROW(static_cast<void>(ZEL::Crypto::getModulusAndExponent(Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, modulus, exponent)),
                 ZEL::Crypto::CryptoFactoryException);
    EXPECT_THROW(static_cast<void>(ZEL::Crypto::rsaEncryptOaep(Bytes{0x30, 0x00}, Bytes{1}, modulus)),
                 ZEL::Crypto::CryptoFactoryException);
}

// The RSA ids with keys that exist: 1000 and 1002 from numbers, 1001 from an encoding; 1003 and
// 1004 encrypt under each; 1005 asks a public-key object to decrypt, which the toolkit refuses.
TEST_F(RsaWrapper, RsaIdsWithRealKeys) {
    const Key key = makeKey(1024);
    Gavro_CryptoFactory factory;
    const Bytes exponent{0x01, 0x00, 0x01};
    const std::shared_ptr<ZEL::Crypto::PublicKey> keys[] = {
        factory.createPublicKey(ZEL::Crypto::CRYPTO_RSA_PUBLIC_KEY, key.modulus, exponent),
        factory.createPublicKey(ZEL::Crypto::CRYPTO_RSA_KEY, key.modulus, exponent),
        factory.createPublicKey(ZEL::Crypto::CRYPTO_RSA_ENCODED_PUBLIC_KEY, key.spki),
    };
    for (const auto& publicKey : keys) {
        ASSERT_TRUE(publicKey);
        // Every form encodes as the RSAPublicKey openssl writes.
        EXPECT_EQ(publicKey->getEncoded(), key.rsaPublicKey);
        for (int id : {ZEL::Crypto::CRYPTO_RSA_OAEP_ENCRYPT, ZEL::Crypto::CRYPTO_RSA_PKCS1_ENCRYPT}) {
            Bytes seed(32, 0x5A);
            auto cipher = factory.createAsymmetricCipher(id, publicKey, ZEL::Crypto::makeSecureRandom(seed));
            ASSERT_TRUE(cipher);
            const Bytes input{'p', 'i', 'n'};
            Bytes output;
            ASSERT_EQ(cipher->encrypt(input, output), ZEL::Crypto::CRYPTO_OK);
            EXPECT_EQ(output.size(), 128u);
            EXPECT_EQ(opensslDecrypt(key, output, id == ZEL::Crypto::CRYPTO_RSA_OAEP_ENCRYPT), input);
            // An encryption object does not decrypt.
            EXPECT_NE(cipher->decrypt(output, output), ZEL::Crypto::CRYPTO_OK);
        }
    }
    const auto privateKey = factory.createPrivateKey(ZEL::Crypto::CRYPTO_RSA_KEY, key.modulus, exponent);
    ASSERT_TRUE(privateKey);
    EXPECT_THROW(factory.createAsymmetricCipher(ZEL::Crypto::CRYPTO_RSA_OAEP_DECRYPT, privateKey),
                 ZEL::Crypto::CryptoFactoryException);
}

// An encryption cipher draws its padding's randomness from the random source given at its
// creation: it holds the source's toolkit object (one reference more while the cipher lives),
// and what it writes still decrypts with openssl.
TEST_F(RsaWrapper, EncryptionHoldsTheGivenRandomSource) {
    const Key key = makeKey(1024);
    Gavro_CryptoFactory factory;
    const auto publicKey = factory.createPublicKey(ZEL::Crypto::CRYPTO_RSA_ENCODED_PUBLIC_KEY, key.spki);
    ASSERT_TRUE(publicKey);
    for (int id : {ZEL::Crypto::CRYPTO_RSA_OAEP_ENCRYPT, ZEL::Crypto::CRYPTO_RSA_PKCS1_ENCRYPT}) {
        SCOPED_TRACE(id);
        const auto source = ZEL::Crypto::makeSecureRandom(Bytes(32, 0x5A));
        auto* seeded = dynamic_cast<ZEL::Crypto::detail::Gavro_SecureRandom*>(source.get());
        ASSERT_NE(seeded, nullptr);
        Z_CR* random = seeded->toolkitRandom();
        const std::int32_t alone = random->references;
        {
            auto cipher = factory.createAsymmetricCipher(id, publicKey, source);
            ASSERT_TRUE(cipher);
            EXPECT_EQ(random->references, alone + 1) << "the cipher does not hold the source it was given";
            const Bytes input{'p', 'i', 'n'};
            Bytes output;
            ASSERT_EQ(cipher->encrypt(input, output), ZEL::Crypto::CRYPTO_OK);
            EXPECT_EQ(opensslDecrypt(key, output, id == ZEL::Crypto::CRYPTO_RSA_OAEP_ENCRYPT), input);
        }
        EXPECT_EQ(random->references, alone);
    }
}

}  // namespace
