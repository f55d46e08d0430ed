// GCM cipher objects on the built-in list against OpenSSL: messages with additional data
// streamed in random pieces both ways, the tag through 41017, and the refusals: a wrong,
// short or missing tag (with the output cleared), an empty or missing IV.

#include "AeadOracle.h"
#include "CipherStreaming.h"
#include "OpsFixture.h"

#include "asn1/node_tree.h"
#include "dispatch/cr_records.h"
#include "z_alg.h"
#include "z_cr.h"
#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace ops_test {
namespace {

using zel::test::randomBytes;
using zel::test::toHex;

constexpr std::int32_t kTagId = 41017;
constexpr std::int32_t kAadId = 41018;
constexpr std::size_t kIvLength = 12;
constexpr std::size_t kTagLength = 16;

struct GcmCase {
    std::int32_t id;
    std::size_t keyLength;
    const char* name;
};
void PrintTo(const GcmCase& c, std::ostream* os) { *os << c.name; }

const GcmCase kGcm[] = {
    {Z_ALG_AES_128_GCM, 16, "AES-128-GCM"},
    {Z_ALG_AES_192_GCM, 24, "AES-192-GCM"},
    {Z_ALG_AES_256_GCM, 32, "AES-256-GCM"},
};

class GcmObject : public OnBuiltInList {
protected:
    Z_CR* initialised(std::int32_t id, bool encrypt, const Bytes& keyBytes, const Bytes& iv, const Bytes& aad) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, id);
        if (object == nullptr) return nullptr;
        Z_DATA ivData = dataOf(iv);
        int rc = encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), &ivData)
                         : Z_CR_cipher_decrypt_init(object, key(keyBytes), &ivData);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return nullptr;
        if (!aad.empty()) {
            Z_DATA aadData = dataOf(aad);
            EXPECT_EQ(Z_CR_set_info(object, kAadId, &aadData), 0);
        }
        return object;
    }

    void expectTag(Z_CR* object, const Bytes& tag) {
        Z_DATA data = dataOf(tag);
        ASSERT_EQ(Z_CR_set_info(object, kTagId, &data), 0);
    }

    Bytes tagOf(Z_CR* object) {
        Bytes tag(kTagLength);
        Z_DATA data = dataOf(tag);
        EXPECT_EQ(Z_CR_get_info(object, kTagId, &data), 0);
        tag.resize(data.length);
        return tag;
    }

    // A sealed message of the case and the decryptor for it, the expected tag not yet given.
    struct Opened {
        Bytes keyBytes, iv, aad, message;
        Sealed sealed;
    };
    Opened sealedMessage(std::uint64_t seed, std::size_t size = 100) {
        Opened o;
        o.keyBytes = randomBytes(16, seed);
        o.iv = randomBytes(kIvLength, seed + 1);
        o.aad = randomBytes(20, seed + 2);
        o.message = randomBytes(size, seed + 3);
        o.sealed = evpGcmSeal("AES-128-GCM", o.keyBytes, o.iv, o.aad, o.message);
        return o;
    }
};

class GcmObjects : public GcmObject, public ::testing::WithParamInterface<GcmCase> {};

TEST_P(GcmObjects, RandomSplitsEqualOpenSsl) {
    const GcmCase& c = GetParam();
    std::uint64_t seed = static_cast<std::uint64_t>(c.id) * 100;
    for (std::size_t aadSize : {0, 1, 16, 45}) {
        for (std::size_t size : {0, 1, 15, 16, 17, 100, 1000, 4099}) {
            seed += 10;
            SCOPED_TRACE(std::to_string(aadSize) + " bytes of additional data, " + std::to_string(size) + " bytes");
            const Bytes keyBytes = randomBytes(c.keyLength, seed), iv = randomBytes(kIvLength, seed + 1);
            const Bytes aad = randomBytes(aadSize, seed + 2), message = randomBytes(size, seed + 3);
            const Sealed expected = evpGcmSeal(c.name, keyBytes, iv, aad, message);

            Z_CR* encryptor = initialised(c.id, true, keyBytes, iv, aad);
            ASSERT_NE(encryptor, nullptr);
            EXPECT_EQ(toHex(streamAndFinish(encryptor, message, seed)), toHex(expected.ciphertext));
            EXPECT_EQ(toHex(tagOf(encryptor)), toHex(expected.tag));

            Z_CR* decryptor = initialised(c.id, false, keyBytes, iv, aad);
            ASSERT_NE(decryptor, nullptr);
            expectTag(decryptor, expected.tag);
            EXPECT_EQ(toHex(streamAndFinish(decryptor, expected.ciphertext, seed + 5)), toHex(message));
        }
    }
}

// An init without a key runs the next message under the same key with the IV given again.
TEST_P(GcmObjects, ReinitWithoutKeyRunsTheNextMessage) {
    const GcmCase& c = GetParam();
    const Bytes keyBytes = randomBytes(c.keyLength, 7), aad = randomBytes(9, 8), message = randomBytes(70, 9);
    Z_CR* object = initialised(c.id, true, keyBytes, randomBytes(kIvLength, 10), aad);
    ASSERT_NE(object, nullptr);
    streamAndFinish(object, message, 1);
    const Bytes iv = randomBytes(kIvLength, 11);
    const Sealed expected = evpGcmSeal(c.name, keyBytes, iv, aad, message);
    Z_DATA ivData = dataOf(iv);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, nullptr, &ivData), 0);
    Z_DATA aadData = dataOf(aad);
    ASSERT_EQ(Z_CR_set_info(object, kAadId, &aadData), 0);
    EXPECT_EQ(toHex(streamAndFinish(object, message, 2)), toHex(expected.ciphertext));
    EXPECT_EQ(toHex(tagOf(object)), toHex(expected.tag));
}

// An IV longer than 12 bytes is used whole, as GCM defines it (through GHASH), both ways: cut
// to its first 12 bytes, two IVs that share them reused keystream and tag mask under one key.
// The kernel takes up to 128 bytes; a longer IV is refused, never cut.
TEST_P(GcmObjects, LongIvsAreUsedWhole) {
    const GcmCase& c = GetParam();
    const Bytes keyBytes = randomBytes(c.keyLength, 20), aad = randomBytes(13, 21), message = randomBytes(67, 22);
    for (std::size_t ivLength : {13, 16, 60, 128}) {
        SCOPED_TRACE(std::to_string(ivLength) + "-byte IV");
        Bytes iv = randomBytes(ivLength, 23);
        for (int twin = 0; twin < 2; ++twin) {
            iv.back() ^= static_cast<std::uint8_t>(twin);  // the same first 12 bytes
            const Sealed expected = evpGcmSeal(c.name, keyBytes, iv, aad, message);
            Z_CR* encryptor = initialised(c.id, true, keyBytes, iv, aad);
            ASSERT_NE(encryptor, nullptr);
            EXPECT_EQ(toHex(streamAndFinish(encryptor, message, 3)), toHex(expected.ciphertext));
            EXPECT_EQ(toHex(tagOf(encryptor)), toHex(expected.tag));
            Z_CR* decryptor = initialised(c.id, false, keyBytes, iv, aad);
            ASSERT_NE(decryptor, nullptr);
            expectTag(decryptor, expected.tag);
            EXPECT_EQ(toHex(streamAndFinish(decryptor, expected.ciphertext, 4)), toHex(message));
        }
    }
    const Bytes tooLong = randomBytes(129, 24);
    Z_DATA ivData = dataOf(tooLong);
    Z_CR* object = make(Z_CR_KIND_CIPHER, c.id);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Z_CR_cipher_encrypt_init(object, key(keyBytes), &ivData), Z_ERR_BAD_LENGTH);
}

INSTANTIATE_TEST_SUITE_P(Aes, GcmObjects, ::testing::ValuesIn(kGcm),
                         [](const ::testing::TestParamInfo<GcmCase>& info) { return std::to_string(info.param.id); });

// A tag that differs in one bit, a correct tag cut short and no tag at all: the final step
// refuses and releases nothing.
TEST_F(GcmObject, WrongShortOrMissingTagsAreRefused) {
    const Opened o = sealedMessage(100);
    Bytes flipped = o.sealed.tag;
    flipped[7] ^= 0x10;
    const Bytes shortened(o.sealed.tag.begin(), o.sealed.tag.begin() + 12);
    struct Case {
        const char* what;
        const Bytes* tag;
        int code;
    };
    for (const Case& c : {Case{"one bit", &flipped, Z_ERR_BAD_VALUE}, Case{"12 bytes", &shortened, Z_ERR_BAD_VALUE},
                          Case{"none", nullptr, Z_ERR_FAILED}}) {
        SCOPED_TRACE(c.what);
        Z_CR* decryptor = initialised(Z_ALG_AES_128_GCM, false, o.keyBytes, o.iv, o.aad);
        ASSERT_NE(decryptor, nullptr);
        if (c.tag != nullptr) expectTag(decryptor, *c.tag);
        processInPieces(decryptor, o.sealed.ciphertext, 3);
        Bytes tail(16, 0xAA);
        std::uint32_t length = static_cast<std::uint32_t>(tail.size());
        EXPECT_EQ(Z_CR_cipher_final(decryptor, tail.data(), &length), c.code);
        EXPECT_EQ(length, 0u);
    }
    // The right tag, for contrast.
    Z_CR* decryptor = initialised(Z_ALG_AES_128_GCM, false, o.keyBytes, o.iv, o.aad);
    ASSERT_NE(decryptor, nullptr);
    expectTag(decryptor, o.sealed.tag);
    EXPECT_EQ(streamAndFinish(decryptor, o.sealed.ciphertext, 4), o.message);
}

// One-shot decryption with a wrong tag leaves zeros where the plaintext was written; with
// the right one it gives the plaintext.
TEST_F(GcmObject, OneShotWithAWrongTagClearsItsOutput) {
    const Opened o = sealedMessage(200, 333);
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right tag" : "wrong tag");
        Bytes tag = o.sealed.tag;
        if (!right) tag[0] ^= 1;
        Z_CR* decryptor = initialised(Z_ALG_AES_128_GCM, false, o.keyBytes, o.iv, o.aad);
        ASSERT_NE(decryptor, nullptr);
        expectTag(decryptor, tag);
        Bytes out(o.message.size(), 0xAA);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        int rc = Z_CR_cipher_update(decryptor, o.sealed.ciphertext.data(),
                                    static_cast<std::uint32_t>(o.sealed.ciphertext.size()), out.data(), &length);
        if (right) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(out, o.message);
        } else {
            EXPECT_EQ(rc, Z_ERR_BAD_VALUE);
            EXPECT_EQ(out, Bytes(o.message.size(), 0));
        }
    }
}

// An encryption's one-shot gives the ciphertext; its tag is read afterwards.
TEST_F(GcmObject, OneShotEncryptionEqualsOpenSsl) {
    const Opened o = sealedMessage(300, 77);
    Z_CR* encryptor = initialised(Z_ALG_AES_128_GCM, true, o.keyBytes, o.iv, o.aad);
    ASSERT_NE(encryptor, nullptr);
    Bytes out(o.message.size());
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(Z_CR_cipher_update(encryptor, o.message.data(), static_cast<std::uint32_t>(o.message.size()), out.data(),
                                 &length),
              0);
    out.resize(length);
    EXPECT_EQ(toHex(out), toHex(o.sealed.ciphertext));
    EXPECT_EQ(toHex(tagOf(encryptor)), toHex(o.sealed.tag));
}

// GCM refuses an empty IV: an IV item without bytes, and a decryption's empty item. Without
// any IV item the object waits for one.
TEST_F(GcmObject, EmptyOrMissingIvsAreRefused) {
    const Bytes keyBytes = randomBytes(16, 400);
    Bytes buffer(kIvLength);
    for (bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        Z_CR* object = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_GCM);
        ASSERT_NE(object, nullptr);
        Z_DATA none{0, nullptr};
        EXPECT_EQ(encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), &none)
                          : Z_CR_cipher_decrypt_init(object, key(keyBytes), &none),
                  Z_ERR_BAD_LENGTH);
        Z_DATA shorter{kIvLength - 1, buffer.data()};
        EXPECT_EQ(encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), &shorter)
                          : Z_CR_cipher_decrypt_init(object, key(keyBytes), &shorter),
                  Z_ERR_BAD_LENGTH);
    }
    Z_CR* decryptor = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_GCM);
    Z_DATA empty{0, buffer.data()};
    EXPECT_EQ(Z_CR_cipher_decrypt_init(decryptor, key(keyBytes), &empty), Z_ERR_BAD_LENGTH);

    Z_CR* waiting = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_GCM);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(waiting, key(keyBytes), nullptr), 0);
    std::uint8_t in[4] = {}, out[4] = {};
    std::uint32_t length = sizeof out;
    EXPECT_EQ(Z_CR_cipher_process(waiting, in, sizeof in, out, &length), Z_ERR_INIT_NOT_CALLED);
}

// An encryption given an empty IV item with room chooses the IV, hands it back in the item and
// keeps it as its IV setting (class 16, 35002), so the object itself can tell which IV it used.
TEST_F(GcmObject, ChosenIvIsKeptAsTheIvSetting) {
    Bytes buffer(kIvLength, 0);
    Z_CR* object = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_GCM);
    ASSERT_NE(object, nullptr);
    Z_DATA chosen{0, buffer.data()};
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, key(randomBytes(16, 401)), &chosen), 0);
    ASSERT_EQ(chosen.length, kIvLength);
    ASSERT_EQ(chosen.data, buffer.data());
    EXPECT_NE(buffer, Bytes(kIvLength, 0));
    Z_ITEM* kept = nullptr;
    ASSERT_EQ(zi_node_tree_find(object->settings, 16, Z_CR_INFO_IV, nullptr, &kept, 0), 0);
    EXPECT_EQ(toHex(Bytes(kept->data, kept->data + kept->length)), toHex(buffer));
}

// Additional data comes before the data: after an update, or after the final step until
// the next init, setting 41018 is refused instead of being taken as data and lost.
TEST_F(GcmObject, AdditionalDataAfterTheDataIsRefused) {
    const Opened o = sealedMessage(600, 40);
    Z_CR* encryptor = initialised(Z_ALG_AES_128_GCM, true, o.keyBytes, o.iv, {});
    ASSERT_NE(encryptor, nullptr);
    Z_DATA aad = dataOf(o.aad);
    ASSERT_EQ(Z_CR_set_info(encryptor, kAadId, &aad), 0);
    processInPieces(encryptor, o.message, 1);
    EXPECT_EQ(Z_CR_set_info(encryptor, kAadId, &aad), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    finalOf(encryptor);
    EXPECT_EQ(toHex(tagOf(encryptor)), toHex(o.sealed.tag));
    EXPECT_EQ(Z_CR_set_info(encryptor, kAadId, &aad), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
}

}  // namespace
}  // namespace ops_test
