// The public direct primitives (z_direct.h): published vectors (FIPS 197 Appendix C, SP 800-38A
// F.2, RFC 1321, FIPS 180-2, RFC 4231) and OpenSSL's libcrypto on random data, each on a
// synthetic processor without the AES instructions and, where this machine has them, with
// them, so both records the kernel chooses between are run.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KernelTestSupport.h"
#include "harness/Bytes.h"
#include "z_alg.h"
#include "z_direct.h"
#include "z_err.h"

namespace zel::test {
namespace {

// Runs one message through a fresh cipher object: key first, which also fixes the direction, then
// the IV, then a single update. The checks are non-fatal because GoogleTest's fatal ones need a
// void function, so after a failed step the rest still runs and the caller's comparison is likely
// to fail too.
Bytes crypt(std::int32_t algorithm, const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt) {
    ZEL::UniquePtr<Z_DIRECT_CIPHER> cipher;
    EXPECT_EQ(Z_DIRECT_CIPHER_new(algorithm, cipher.out()), Z_OK);
    EXPECT_EQ(
        Z_DIRECT_CIPHER_set_key(cipher.get(), key.data(), static_cast<std::uint32_t>(key.size()), encrypt ? 1 : 0),
        Z_OK);
    // ECB cases pass an empty IV and skip this call.
    if (!iv.empty()) {
        EXPECT_EQ(Z_DIRECT_CIPHER_set_iv(cipher.get(), iv.data(), static_cast<std::uint32_t>(iv.size())), Z_OK);
    }
    // Output is exactly as long as input, with no room for padding, so callers pass whole 16-byte
    // blocks.
    Bytes out(in.size());
    EXPECT_EQ(Z_DIRECT_CIPHER_update(cipher.get(), out.data(), in.data(), static_cast<std::uint32_t>(in.size())), Z_OK);
    return out;
}

// Fed in two parts, so a multi-part message is shown to equal the published one-part digest.
Bytes digest(std::int32_t algorithm, const Bytes& key, const Bytes& data, std::size_t outLength) {
    // An empty key means an unkeyed digest; otherwise the key is set before init.
    // Z_DIRECT_DIGEST_final is given no buffer size, so outLength must be the algorithm's full
    // digest length, such as 16 for MD5 or 64 for HMAC-SHA512.
    ZEL::UniquePtr<Z_DIRECT_DIGEST> d;
    EXPECT_EQ(Z_DIRECT_DIGEST_new(algorithm, d.out()), Z_OK);
    if (!key.empty()) {
        EXPECT_EQ(Z_DIRECT_DIGEST_set_key(d.get(), key.data(), static_cast<std::uint32_t>(key.size())), Z_OK);
    }
    EXPECT_EQ(Z_DIRECT_DIGEST_init(d.get()), Z_OK);
    // "abc" is split 3 / 2 = 1, into one byte and then two. An empty message becomes two updates
    // of length 0, and both must return Z_OK.
    const std::size_t half = data.size() / 2;
    EXPECT_EQ(Z_DIRECT_DIGEST_update(d.get(), data.data(), static_cast<std::uint32_t>(half)), Z_OK);
    EXPECT_EQ(Z_DIRECT_DIGEST_update(d.get(), data.data() + half, static_cast<std::uint32_t>(data.size() - half)),
              Z_OK);
    Bytes out(outLength);
    EXPECT_EQ(Z_DIRECT_DIGEST_final(d.get(), out.data()), Z_OK);
    return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// All values but the label and algorithm are hex text. The expected sides are compared as strings
// with toHex's output, so they are written in lower case like it.
struct CipherVector {
    const char* label;
    std::int32_t algorithm;
    const char* key;
    const char* iv;
    const char* plain;
    const char* cipher;
};

// The ECB entries hold one block. The CBC entries hold two, so the second block also checks the
// chaining from the first ciphertext block.
const CipherVector kCipherVectors[] = {
    {"fips197_c1_aes128", Z_ALG_AES_128_ECB, "000102030405060708090a0b0c0d0e0f", "", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"fips197_c2_aes192", Z_ALG_AES_192_ECB, "000102030405060708090a0b0c0d0e0f1011121314151617", "",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"fips197_c3_aes256", Z_ALG_AES_256_ECB, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"sp800_38a_f21_cbc_aes128", Z_ALG_AES_128_CBC, "2b7e151628aed2a6abf7158809cf4f3c",
     "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
    {"sp800_38a_f25_cbc_aes256", Z_ALG_AES_256_CBC, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f", "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
};

// Runs each case on a processor without the AES instructions, then (when this machine has
// them) with them.
class DirectOnEachRecord : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the AES code is not entered on a
        // machine that would fault on its instructions.
        if (GetParam() && !processorHasAes()) GTEST_SKIP() << "no AES instructions here";
        // The two variants differ only in bit 25, which is clear in 0x80202001 and set for the run
        // with AES.
        cpu_ = std::make_unique<SyntheticCpu>("GenuineIntel", 0x000306C3,
                                              GetParam() ? 0x80202001u | (1u << 25) : 0x80202001u, 0x178BFBFF);
    }
    // Held by the fixture so that it outlives SetUp and stays in place while the test body creates
    // its ciphers.
    std::unique_ptr<SyntheticCpu> cpu_;
};

TEST_P(DirectOnEachRecord, CipherVectorsBothWays) {
    for (const CipherVector& v : kCipherVectors) {
        SCOPED_TRACE(v.label);
        const Bytes key = fromHex(v.key), iv = fromHex(v.iv), plain = fromHex(v.plain);
        EXPECT_EQ(toHex(crypt(v.algorithm, key, iv, plain, true)), v.cipher);
        // Decrypts the published ciphertext, not the output of the line above, so an error in
        // encryption cannot be cancelled by a matching one in decryption.
        EXPECT_EQ(toHex(crypt(v.algorithm, key, iv, fromHex(v.cipher), false)), v.plain);
    }
}

TEST_P(DirectOnEachRecord, CbcMatchesOpenssl) {
    // Lengths run from 16 to 1024 bytes. The offsets 100 and 200 keep the second arguments of
    // randomBytes apart for key, IV and data at each length.
    for (std::size_t blocks : {1u, 2u, 7u, 64u}) {
        const Bytes key = randomBytes(32, blocks), iv = randomBytes(16, blocks + 100);
        const Bytes data = randomBytes(16 * blocks, blocks + 200);
        EXPECT_EQ(crypt(Z_ALG_AES_256_CBC, key, iv, data, true), opensslCrypt(Mode::Cbc, key, iv, data, true))
            << blocks;
        // Random data serves as ciphertext here: with no padding to check, any whole number of
        // blocks decrypts to something both sides must agree on.
        EXPECT_EQ(crypt(Z_ALG_AES_256_CBC, key, iv, data, false), opensslCrypt(Mode::Cbc, key, iv, data, false))
            << blocks;
    }
}

INSTANTIATE_TEST_SUITE_P(Processors, DirectOnEachRecord, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "with_aes" : "without_aes"; });

// A plain TEST without the fixture above, so it runs once and sets up no synthetic processor.
TEST(DirectDigest, PublishedVectors) {
    const Bytes abc = text("abc");
    EXPECT_EQ(toHex(digest(Z_ALG_MD5, {}, abc, 16)), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(toHex(digest(Z_ALG_MD5, {}, {}, 16)), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(toHex(digest(Z_ALG_SHA256, {}, abc, 32)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 test cases 1 and 2.
    EXPECT_EQ(toHex(digest(Z_ALG_HMAC_SHA256, Bytes(20, 0x0b), text("Hi There"), 32)),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    // A 4-byte key, which HMAC fills up with zeros to the 64-byte block.
    EXPECT_EQ(toHex(digest(Z_ALG_HMAC_SHA256, text("Jefe"), text("what do ya want for nothing?"), 32)),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // RFC 2202 test cases 1 and 6 (a key longer than the block is digested first).
    EXPECT_EQ(toHex(digest(Z_ALG_HMAC_SHA1, Bytes(20, 0x0b), text("Hi There"), 20)),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    // 80 key bytes exceed SHA-1's 64-byte block, so HMAC uses their 20-byte digest as the key.
    EXPECT_EQ(toHex(digest(Z_ALG_HMAC_SHA1, Bytes(80, 0xaa),
                           text("Test Using Larger Than Block-Size Key - Hash Key First"), 20)),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    // RFC 4231 test cases 1 and 6 for SHA-512 (a 131-byte key: longer than its 128-byte block).
    EXPECT_EQ(toHex(digest(Z_ALG_HMAC_SHA512, Bytes(20, 0x0b), text("Hi There"), 64)),
              "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
              "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854");
    EXPECT_EQ(toHex(digest(Z_ALG_HMAC_SHA512, Bytes(131, 0xaa),
                           text("Test Using Larger Than Block-Size Key - Hash Key First"), 64)),
              "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
              "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598");
}

TEST(DirectRefusals, UnknownIdsWrongLengthsAndNulls) {
    // Both start as null so that the checks below can show that a refused id hands back no object.
    // Plain SHA-1 is refused even though HMAC-SHA1 is accepted in the test above.
    Z_DIRECT_CIPHER* cipher = nullptr;
    Z_DIRECT_DIGEST* d = nullptr;
    EXPECT_EQ(Z_DIRECT_CIPHER_new(Z_ALG_AES_128_CTR, &cipher), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(cipher, nullptr);
    EXPECT_EQ(Z_DIRECT_DIGEST_new(Z_ALG_SHA1, &d), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(Z_DIRECT_CIPHER_new(Z_ALG_AES_128_ECB, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_DIRECT_DIGEST_new(Z_ALG_MD5, nullptr), Z_ERR_NULL_ARG);

    ZEL::UniquePtr<Z_DIRECT_CIPHER> holder;
    // Fatal, since the refusals below need a live object to be about the argument under test.
    ASSERT_EQ(Z_DIRECT_CIPHER_new(Z_ALG_AES_128_ECB, holder.out()), Z_OK);
    const Bytes key32(32, 1);
    EXPECT_EQ(Z_DIRECT_CIPHER_set_key(holder.get(), key32.data(), 32, 1), Z_ERR_BAD_LENGTH);  // the id names 128 bits
    EXPECT_EQ(Z_DIRECT_CIPHER_set_key(holder.get(), nullptr, 16, 1), Z_ERR_NULL_ARG);
    // The two refused keys before this must leave the object usable: it still takes a key of the
    // right length, the first 16 bytes of key32.
    ASSERT_EQ(Z_DIRECT_CIPHER_set_key(holder.get(), key32.data(), 16, 1), Z_OK);
    // One byte more than a block, so the refused length of 17 still lies within the buffer.
    Bytes block(17, 0);
    EXPECT_EQ(Z_DIRECT_CIPHER_update(holder.get(), block.data(), block.data(), 17), Z_ERR_BAD_LENGTH);
    EXPECT_EQ(Z_DIRECT_CIPHER_update(holder.get(), nullptr, block.data(), 16), Z_ERR_NULL_ARG);
    // With length 0 null pointers are accepted, unlike the 16-byte call above.
    EXPECT_EQ(Z_DIRECT_CIPHER_update(holder.get(), nullptr, nullptr, 0), Z_OK);
    EXPECT_EQ(Z_DIRECT_CIPHER_update(nullptr, block.data(), block.data(), 16), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_DIRECT_DIGEST_update(nullptr, block.data(), 1), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_DIRECT_DIGEST_final(nullptr, block.data()), Z_ERR_NULL_ARG);
    // Freeing null returns nothing to compare; the check is that the calls come back.
    Z_DIRECT_CIPHER_free(nullptr);
    Z_DIRECT_DIGEST_free(nullptr);
}

}  // namespace
}  // namespace zel::test
