// The padding blocks against published examples: each block goes through OpenSSL's raw RSA
// and must give the published ciphertext or signature, and each published ciphertext or
// signature, opened by OpenSSL's raw RSA, must decode to the published message.

#include "RsaPadOracle.h"

#include "kernel/sha/sha_methods.h"
#include "harness/OpensslOwner.h"

#include <gtest/gtest.h>

#include <openssl/rsa.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using namespace zel::test;

// Checks the OAEP, PSS and PKCS #1 v1.5 blocks with OpenSSL doing the RSA operations. The first
// three tests loop over example files, make a key from each entry and, where a seed, salt or
// padding is given, encode with it so that the result is fixed and can be compared; they also open
// the published result and decode or verify it. The last test passes a message between these
// functions and OpenSSL's own paddings in both directions. OaepFile rows steer the first test,
// where hasSeed turns encoding on.
struct OaepFile {
    const char* path;
    // Called once for the label hash and once for the masks, so both use the same digest.
    const Z_DIGEST_METHOD* (*hash)();
    bool hasSeed;  // the SHA-2 file gives no seed: decryption only
};

const OaepFile kOaepFiles[] = {
    {"pkcs-1v2-1d2-vec/oaep-vect.txt", zi_method_sha1_c_small32, true},
    {"oaep-custom/oaep-sha256-sha256.txt", zi_method_sha256_c_small, false},
};

TEST(RsaPadBlocks, OaepExamplesEncodeAndDecode) {
    for (const OaepFile& file : kOaepFiles) {
        SCOPED_TRACE(file.path);
        DigestHolder hash(file.hash());
        DigestHolder mgf(file.hash());
        for (const RsaExample& example : loadRsaExamples(file.path)) {
            RawRsa rsa(example.n, example.e, example.d);
            const std::uint32_t k = rsa.k();
            if (file.hasSeed) {
                Bytes em(k);
                // The encoder copies as many seed bytes as the digest is long, 20 for SHA-1, and
                // is not told the seed's length.
                ASSERT_EQ(zi_rsa_oaep_encode(em.data(), k, example.message.data(),
                                             static_cast<std::uint32_t>(example.message.size()), nullptr, 0, hash.get(),
                                             mgf.get(), example.seedOrSalt.data()),
                          ZI_ST_OK);
                // A failed EXPECT lets the loop go on to further examples; a failed ASSERT ends
                // the test.
                EXPECT_EQ(toHex(rsa.publicOp(em)), toHex(example.result));
            }
            const Bytes em = rsa.privateOp(example.result);
            // An OAEP message is shorter than k, so the decoder cannot find this buffer too small.
            Bytes message(k);
            std::uint32_t length = 0;
            ASSERT_EQ(zi_rsa_oaep_decode(em.data(), k, nullptr, 0, hash.get(), mgf.get(),
                                         {message.data(), k, &length}),
                      ZI_ST_OK);
            message.resize(length);
            EXPECT_EQ(toHex(message), toHex(example.message));
        }
    }
}

TEST(RsaPadBlocks, PssExamplesSignAndVerify) {
    DigestHolder hash(zi_method_sha1_c_small32());
    for (const RsaExample& example : loadRsaExamples("pkcs-1v2-1d2-vec/pss-vect.txt")) {
        RawRsa rsa(example.n, example.e, example.d);
        const std::uint32_t k = rsa.k();
        // The size of a SHA-1 digest; the PSS functions refuse a hashLength that differs from the
        // method's.
        Bytes mHash(20);
        ASSERT_EQ(zi_digest_oneshot(hash.get(), example.message.data(), static_cast<std::uint32_t>(example.message.size()),
                                    mHash.data()),
                  ZI_ST_OK);
        Bytes block(k);
        ASSERT_EQ(zi_rsa_pss_encode(block.data(), k, rsa.topBits(), mHash.data(), 20, example.seedOrSalt.data(),
                                    static_cast<std::uint32_t>(example.seedOrSalt.size()), hash.get()),
                  ZI_ST_OK);
        EXPECT_EQ(toHex(rsa.privateOp(block)), toHex(example.result));

        bool valid = false;
        // The salt is not passed: verification finds it in the block.
        ASSERT_EQ(zi_rsa_pss_verify(rsa.publicOp(example.result).data(), k, rsa.topBits(), mHash.data(), 20, hash.get(),
                                    &valid),
                  ZI_ST_OK);
        EXPECT_TRUE(valid);
        mHash[0] ^= 1;
        // The block is still well formed, so the status stays ZI_ST_OK and only the comparison of
        // H fails. valid was true after the call above, so false shows that it was written again.
        ASSERT_EQ(zi_rsa_pss_verify(rsa.publicOp(example.result).data(), k, rsa.topBits(), mHash.data(), 20, hash.get(),
                                    &valid),
                  ZI_ST_OK);
        EXPECT_FALSE(valid);
    }
}

// The examples' seed is the padding itself: handed out as the random, it must give the
// published ciphertext.
TEST(RsaPadBlocks, Pkcs1EncryptionExamplesWithScriptedRandom) {
    for (const RsaExample& example : loadRsaExamples("pkcs1v15crypt-vectors.txt")) {
        RawRsa rsa(example.n, example.e, example.d);
        const std::uint32_t k = rsa.k();
        ScriptedRandom random(example.seedOrSalt);
        Bytes block(k);
        ASSERT_EQ(zi_rsa_pkcs1_encode(block.data(), k, ZI_RSA_PKCS1_TYPE_CRYPT, example.message.data(),
                                      static_cast<std::uint32_t>(example.message.size()), random.source(), false),
                  ZI_ST_OK);
        // The encoder draws k - length - 3 bytes here, so the example's padding must have just
        // that length.
        EXPECT_EQ(random.used(), example.seedOrSalt.size());
        EXPECT_EQ(toHex(rsa.publicOp(block)), toHex(example.result));

        const Bytes opened = rsa.privateOp(example.result);
        Bytes message(k);
        std::uint32_t length = 0;
        // The decoder writes 0 or 1, so a 0 after the call cannot be left over from here.
        std::uint32_t rollback = 7;
        ASSERT_EQ(zi_rsa_pkcs1_decode(opened.data(), k, ZI_RSA_PKCS1_TYPE_CRYPT, false, {message.data(), k, &length},
                                      &rollback),
                  ZI_ST_OK);
        message.resize(length);
        EXPECT_EQ(toHex(message), toHex(example.message));
        EXPECT_EQ(rollback, 0u);
    }
}

// Blocks made here open with OpenSSL's own PKCS #1 and OAEP decryption, and the other way.
TEST(RsaPadBlocks, BlocksAgreeWithOpensslPaddings) {
    // OAEP with SHA-256 takes 66 bytes of the block. Out of 256 that leaves 190, enough for the
    // 70-byte message; a 1024-bit key would leave only 62.
    const RsaExample key = loadRsaExamples("pkcs-1v2-1d2-vec/oaep-vect.txt").back();  // 2048 bits
    RawRsa rsa(key.n, key.e, key.d);
    const std::uint32_t k = rsa.k();
    DigestHolder sha256(zi_method_sha256_c_small());
    DigestHolder sha256Mgf(zi_method_sha256_c_small());
    const Bytes message = randomBytes(70, 35);
    const Bytes label = {'l', 'a', 'b'};
    for (int oaep = 0; oaep < 2; ++oaep) {
        SCOPED_TRACE(oaep ? "OAEP SHA-256 with a label" : "PKCS #1 v1.5");
        Bytes block(k);
        // More than is needed: the encoder draws 256 - 70 - 3 = 183 bytes.
        ScriptedRandom random(randomBytes(k, 1));
        // Only the chosen encoder runs. The 32 seed bytes match the length of SHA-256.
        ASSERT_EQ(oaep ? zi_rsa_oaep_encode(block.data(), k, message.data(), 70, label.data(), 3, sha256.get(),
                                            sha256Mgf.get(), randomBytes(32, 2).data())
                       : zi_rsa_pkcs1_encode(block.data(), k, ZI_RSA_PKCS1_TYPE_CRYPT, message.data(), 70,
                                             random.source(), false),
                  ZI_ST_OK);
        const Bytes ciphertext = rsa.publicOp(block);

        // Each operation's padding settings, given after its init (an init resets them).
        auto configured = [&](bool encrypt) {
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(rsa.pkey(), nullptr);
            bool ok = (encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) > 0 &&
                      EVP_PKEY_CTX_set_rsa_padding(ctx, oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) > 0;
            if (ok && oaep) {
                // OpenSSL takes over the label it is given and frees it later, so it gets a copy
                // from its own allocator and not the storage of label.
                auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(label.data(), label.size()));
                ok = EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha256()) > 0 && EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha256()) > 0 &&
                     EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, copy, static_cast<int>(label.size())) > 0;
            }
            // ASSERT needs a function that returns void, and this lambda returns the context's
            // owner.
            EXPECT_TRUE(ok);
            return OpensslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>(ctx);
        };
        auto decryptor = configured(false);
        Bytes opened(k);
        // Goes in as the room in the buffer and comes back as the number of bytes written.
        std::size_t openedLength = k;
        ASSERT_GT(EVP_PKEY_decrypt(decryptor.get(), opened.data(), &openedLength, ciphertext.data(), ciphertext.size()), 0);
        opened.resize(openedLength);
        EXPECT_EQ(toHex(opened), toHex(message));

        // OpenSSL encrypts, the block decodes here.
        auto encryptor = configured(true);
        Bytes theirs(k);
        std::size_t theirsLength = k;
        ASSERT_GT(EVP_PKEY_encrypt(encryptor.get(), theirs.data(), &theirsLength, message.data(), message.size()), 0);
        // OpenSSL drew its own random bytes, so there is no fixed ciphertext to compare with, only
        // the decoded message.
        const Bytes em = rsa.privateOp(theirs);
        Bytes decoded(k);
        std::uint32_t length = 0;
        // The PKCS #1 decoder accepts a null rollback and then skips writing it.
        ASSERT_EQ(oaep ? zi_rsa_oaep_decode(em.data(), k, label.data(), 3, sha256.get(), sha256Mgf.get(),
                                            {decoded.data(), k, &length})
                       : zi_rsa_pkcs1_decode(em.data(), k, ZI_RSA_PKCS1_TYPE_CRYPT, false, {decoded.data(), k, &length},
                                             nullptr),
                  ZI_ST_OK);
        decoded.resize(length);
        EXPECT_EQ(toHex(decoded), toHex(message));
    }
}

}  // namespace
