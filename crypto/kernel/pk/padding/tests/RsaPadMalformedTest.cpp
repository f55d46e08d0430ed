// Malformed blocks and the edges of each padding: every way a decryption block can be wrong
// gives the one status ZI_ST_BAD_DATA and writes nothing, so a caller (or a peer watching
// it) cannot tell one failure from another; the length rules sit exactly where they belong.

#include "RsaPadOracle.h"

#include "kernel/pk/pkcs1_blocks.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace zel::test;

constexpr std::uint32_t kK = 128;

// A well-formed type 2 block of a message of `length` bytes, padding bytes 0x5A.
Bytes goodType2(std::uint32_t length) {
    Bytes block(kK, 0x5A);
    block[0] = 0x00;
    block[1] = 0x02;
    block[kK - length - 1] = 0x00;
    for (std::uint32_t i = kK - length; i < kK; ++i) block[i] = static_cast<std::uint8_t>(i);
    return block;
}

ZiStatus decodeType2(const Bytes& block, bool ssl, std::uint32_t* length, std::uint32_t* rollback = nullptr) {
    Bytes out(kK, 0xEE);
    return zi_rsa_pkcs1_decode(block.data(), kK, ZI_RSA_PKCS1_TYPE_CRYPT, ssl, {out.data(), kK, length}, rollback);
}

struct Broken {
    const char* name;
    std::function<void(Bytes&)> damage;
};

TEST(RsaPadMalformed, EveryBrokenType2BlockGivesOneStatus) {
    const Broken cases[] = {
        {"first byte not zero", [](Bytes& b) { b[0] = 0x01; }},
        {"block type 1", [](Bytes& b) { b[1] = 0x01; }},
        {"block type 3", [](Bytes& b) { b[1] = 0x03; }},
        {"no separator", [](Bytes& b) { std::fill(b.begin() + 2, b.end(), 0x77); }},
        {"separator right after the type", [](Bytes& b) { b[2] = 0x00; }},
        {"padding of 7 bytes", [](Bytes& b) { b[9] = 0x00; }},
        {"padding of 1 byte", [](Bytes& b) { b[3] = 0x00; }},
        {"leading zero then a whole block", [](Bytes& b) { b.erase(b.begin()); b.push_back(0x11); }},
        {"all zero", [](Bytes& b) { std::fill(b.begin(), b.end(), 0x00); }},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = goodType2(20);
        c.damage(block);
        std::uint32_t length = 0xDEAD;
        EXPECT_EQ(decodeType2(block, false, &length), ZI_ST_BAD_DATA);
        EXPECT_EQ(length, 0xDEADu);
    }
    // A padding of exactly 8 bytes is the shortest that passes.
    Bytes shortest = goodType2(kK - 11);
    std::uint32_t length = 0;
    EXPECT_EQ(decodeType2(shortest, false, &length), ZI_ST_OK);
    EXPECT_EQ(length, kK - 11);
}

TEST(RsaPadMalformed, SslMarkIsRefusedAndReported) {
    ScriptedRandom random(randomBytes(kK, 3));
    const Bytes message(20, 0x42);
    Bytes block(kK);
    ASSERT_EQ(zi_rsa_pkcs1_encode(block.data(), kK, ZI_RSA_PKCS1_TYPE_CRYPT, message.data(), 20, random.source(), true),
              ZI_ST_OK);
    // The last eight padding bytes are 0x03, the rest random and never zero.
    const std::uint32_t separator = kK - 21;
    EXPECT_EQ(block[separator], 0x00);
    for (std::uint32_t i = separator - 8; i < separator; ++i) EXPECT_EQ(block[i], 0x03);
    EXPECT_EQ(random.used(), kK - 20 - 3 - 8);
    for (std::uint32_t i = 2; i < separator - 8; ++i) EXPECT_NE(block[i], 0x00);

    std::uint32_t length = 0;
    std::uint32_t rollback = 0;
    EXPECT_EQ(decodeType2(block, true, &length, &rollback), ZI_ST_BAD_DATA);
    EXPECT_EQ(rollback, 1u);
    // Without the SSL flag the same block is an ordinary one; with it, a block without the
    // mark passes and clears the flag.
    EXPECT_EQ(decodeType2(block, false, &length), ZI_ST_OK);
    EXPECT_EQ(length, 20u);
    EXPECT_EQ(decodeType2(goodType2(20), true, &length, &rollback), ZI_ST_OK);
    EXPECT_EQ(rollback, 0u);
}

TEST(RsaPadMalformed, Pkcs1LengthEdges) {
    ScriptedRandom random(randomBytes(4 * kK, 4));
    Bytes block(kK);
    const Bytes message(kK, 0x33);
    EXPECT_EQ(zi_rsa_pkcs1_encode(block.data(), kK, ZI_RSA_PKCS1_TYPE_CRYPT, message.data(), kK - 11, random.source(), false),
              ZI_ST_OK);
    EXPECT_EQ(zi_rsa_pkcs1_encode(block.data(), kK, ZI_RSA_PKCS1_TYPE_CRYPT, message.data(), kK - 10, random.source(), false),
              ZI_ST_BAD_LENGTH);
    EXPECT_EQ(zi_rsa_pkcs1_encode(block.data(), kK, ZI_RSA_PKCS1_TYPE_CRYPT, message.data(), 5, nullptr, false),
              ZI_ST_BAD_STATE);
    // A zero byte drawn for the padding becomes 0xFF.
    ScriptedRandom zeros(Bytes(kK, 0x00));
    ASSERT_EQ(zi_rsa_pkcs1_encode(block.data(), kK, ZI_RSA_PKCS1_TYPE_CRYPT, message.data(), 5, zeros.source(), false),
              ZI_ST_OK);
    for (std::uint32_t i = 2; i < kK - 6; ++i) EXPECT_EQ(block[i], 0xFF);
    // Type 1 pads with 0xFF and decodes only with 0xFF padding.
    ASSERT_EQ(zi_rsa_pkcs1_encode(block.data(), kK, ZI_RSA_PKCS1_TYPE_SIGN, message.data(), 35, nullptr, false), ZI_ST_OK);
    Bytes out(kK);
    std::uint32_t length = 0;
    EXPECT_EQ(zi_rsa_pkcs1_decode(block.data(), kK, ZI_RSA_PKCS1_TYPE_SIGN, false, {out.data(), kK, &length}, nullptr),
              ZI_ST_OK);
    EXPECT_EQ(length, 35u);
    block[5] = 0xFE;
    EXPECT_EQ(zi_rsa_pkcs1_decode(block.data(), kK, ZI_RSA_PKCS1_TYPE_SIGN, false, {out.data(), kK, &length}, nullptr),
              ZI_ST_BAD_DATA);
    // A message longer than the room given.
    EXPECT_EQ(decodeType2(goodType2(20), false, &length), ZI_ST_OK);
    EXPECT_EQ(zi_rsa_pkcs1_decode(goodType2(20).data(), kK, ZI_RSA_PKCS1_TYPE_CRYPT, false, {out.data(), 19, &length},
                                  nullptr),
              ZI_ST_BUFFER_TOO_SMALL);
}

TEST(RsaPadMalformed, EveryBrokenOaepBlockGivesOneStatus) {
    DigestHolder hash(zi_method_sha1_c_small32());
    DigestHolder mgf(zi_method_sha1_c_small32());
    const Bytes message(30, 0x61);
    const Bytes seed = randomBytes(20, 5);
    Bytes good(kK);
    ASSERT_EQ(zi_rsa_oaep_encode(good.data(), kK, message.data(), 30, nullptr, 0, hash.get(), mgf.get(), seed.data()),
              ZI_ST_OK);
    // Damage in the unmasked DB is made by re-masking: unmask, change, mask again with the
    // same seed, which leaves every other part of the block intact.
    auto damagedDb = [&](std::function<void(Bytes&)> change) {
        Bytes em = good;
        Bytes maskedSeed(em.begin() + 1, em.begin() + 21);
        Bytes db(em.begin() + 21, em.end());
        Bytes work(20);
        Bytes seedCopy = maskedSeed;
        EXPECT_EQ(zi_mgf1_xor(mgf.get(), seedCopy.data(), 20, db.data(), static_cast<std::uint32_t>(db.size()), work.data()),
                  ZI_ST_OK);
        EXPECT_EQ(zi_mgf1_xor(mgf.get(), db.data(), static_cast<std::uint32_t>(db.size()), seedCopy.data(), 20, work.data()),
                  ZI_ST_OK);
        change(db);
        EXPECT_EQ(zi_mgf1_xor(mgf.get(), db.data(), static_cast<std::uint32_t>(db.size()), seedCopy.data(), 20, work.data()),
                  ZI_ST_OK);
        Bytes masked = seedCopy;
        EXPECT_EQ(zi_mgf1_xor(mgf.get(), masked.data(), 20, db.data(), static_cast<std::uint32_t>(db.size()), work.data()),
                  ZI_ST_OK);
        std::copy(masked.begin(), masked.end(), em.begin() + 1);
        std::copy(db.begin(), db.end(), em.begin() + 21);
        return em;
    };
    const std::uint32_t one = kK - 1 - 20 - 30 - 1;  // index of 01 in DB
    const struct {
        const char* name;
        Bytes block;
    } cases[] = {
        {"first byte not zero", [&] { Bytes b = good; b[0] = 0x01; return b; }()},
        {"label hash changed", damagedDb([](Bytes& db) { db[3] ^= 0x80; })},
        {"no 01 separator", damagedDb([&](Bytes& db) { db[one] = 0x00; })},
        {"02 in place of 01", damagedDb([&](Bytes& db) { db[one] = 0x02; })},
        {"non-zero byte in the zero run", damagedDb([&](Bytes& db) { db[one - 3] = 0x07; })},
        {"everything zero after the label hash", damagedDb([&](Bytes& db) { std::fill(db.begin() + 20, db.end(), 0); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(kK, 0xEE);
        std::uint32_t length = 0xDEAD;
        EXPECT_EQ(zi_rsa_oaep_decode(c.block.data(), kK, nullptr, 0, hash.get(), mgf.get(), {out.data(), kK, &length}),
                  ZI_ST_BAD_DATA);
        EXPECT_EQ(length, 0xDEADu);
    }
    // The untouched block, and one whose label differs, for contrast.
    Bytes out(kK);
    std::uint32_t length = 0;
    EXPECT_EQ(zi_rsa_oaep_decode(good.data(), kK, nullptr, 0, hash.get(), mgf.get(), {out.data(), kK, &length}), ZI_ST_OK);
    EXPECT_EQ(length, 30u);
    const Bytes label = {1};
    EXPECT_EQ(zi_rsa_oaep_decode(good.data(), kK, label.data(), 1, hash.get(), mgf.get(), {out.data(), kK, &length}),
              ZI_ST_BAD_DATA);
    // Lengths: k >= mLen + 2h + 2 to encode, k >= 2h + 2 to decode.
    Bytes block(kK);
    const Bytes longest(kK - 42, 0x01);
    EXPECT_EQ(zi_rsa_oaep_encode(block.data(), kK, longest.data(), kK - 42, nullptr, 0, hash.get(), mgf.get(), seed.data()),
              ZI_ST_OK);
    const Bytes tooLong(kK - 41, 0x01);
    EXPECT_EQ(zi_rsa_oaep_encode(block.data(), kK, tooLong.data(), kK - 41, nullptr, 0, hash.get(), mgf.get(), seed.data()),
              ZI_ST_BAD_LENGTH);
    EXPECT_EQ(zi_rsa_oaep_decode(good.data(), 41, nullptr, 0, hash.get(), mgf.get(), {out.data(), kK, &length}),
              ZI_ST_BAD_LENGTH);
}

TEST(RsaPadMalformed, PssEdges) {
    DigestHolder hash(zi_method_sha256_c_small());
    const Bytes mHash = randomBytes(32, 6);
    const Bytes salt = randomBytes(32, 7);
    // A 1025-bit modulus: k = 129 and the top byte has one significant bit, so EM is k - 1
    // bytes and the block starts with a zero byte.
    EXPECT_EQ(zi_rsa_pss_em_length(129, 1), 128u);
    EXPECT_EQ(zi_rsa_pss_em_length(128, 8), 128u);
    Bytes block(129);
    ASSERT_EQ(zi_rsa_pss_encode(block.data(), 129, 1, mHash.data(), 32, salt.data(), 32, hash.get()), ZI_ST_OK);
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[128], 0xBC);
    bool valid = false;
    EXPECT_EQ(zi_rsa_pss_verify(block.data(), 129, 1, mHash.data(), 32, hash.get(), &valid), ZI_ST_OK);
    EXPECT_TRUE(valid);
    // Bits above the modulus's length are cleared when signing and refused when verifying.
    Bytes b2(128);
    ASSERT_EQ(zi_rsa_pss_encode(b2.data(), 128, 3, mHash.data(), 32, salt.data(), 32, hash.get()), ZI_ST_OK);
    EXPECT_EQ(b2[0] & 0xFC, 0);
    b2[0] |= 0x04;
    EXPECT_EQ(zi_rsa_pss_verify(b2.data(), 128, 3, mHash.data(), 32, hash.get(), &valid), ZI_ST_BAD_DATA);
    b2[0] &= 0x03;
    b2[127] = 0xBD;
    EXPECT_EQ(zi_rsa_pss_verify(b2.data(), 128, 3, mHash.data(), 32, hash.get(), &valid), ZI_ST_BAD_DATA);
    // A salt that does not fit.
    const Bytes bigSalt(128 - 32 - 1, 0x01);
    EXPECT_EQ(zi_rsa_pss_encode(b2.data(), 128, 8, mHash.data(), 32, bigSalt.data(), 128 - 32 - 1, hash.get()),
              ZI_ST_BAD_LENGTH);
}

TEST(RsaPadMalformed, X931Blocks) {
    const Bytes hash = randomBytes(32, 8);
    Bytes block(128);
    ASSERT_EQ(zi_rsa_x931_encode(block.data(), 128, ZI_X931_HASH_SHA256, hash.data(), 32), ZI_ST_OK);
    EXPECT_EQ(block[0], 0x6B);
    EXPECT_EQ(block[128 - 32 - 3], 0xBA);
    EXPECT_EQ(block[126], 0x34);
    EXPECT_EQ(block[127], 0xCC);
    bool valid = false;
    EXPECT_EQ(zi_rsa_x931_verify(block.data(), 128, ZI_X931_HASH_SHA256, hash.data(), 32, &valid), ZI_ST_OK);
    EXPECT_TRUE(valid);
    EXPECT_EQ(zi_rsa_x931_verify(block.data(), 128, ZI_X931_HASH_SHA1, hash.data(), 32, &valid), ZI_ST_BAD_DATA);
    EXPECT_EQ(zi_rsa_x931_verify(block.data(), 128, ZI_X931_HASH_SHA256, hash.data(), 20, &valid), ZI_ST_BAD_DATA);
    // k = h + 3: the single header byte 6A.
    const Bytes big = randomBytes(125, 9);
    ASSERT_EQ(zi_rsa_x931_encode(block.data(), 128, ZI_X931_HASH_SHA1, big.data(), 125), ZI_ST_OK);
    EXPECT_EQ(block[0], 0x6A);
    EXPECT_EQ(zi_rsa_x931_encode(block.data(), 127, ZI_X931_HASH_SHA1, big.data(), 20), ZI_ST_BAD_LENGTH);
    EXPECT_EQ(zi_rsa_x931_encode(block.data(), 128, ZI_X931_HASH_SHA1, big.data(), 126), ZI_ST_BAD_LENGTH);
}

}  // namespace
