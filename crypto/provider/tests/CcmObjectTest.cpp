// CCM cipher objects on the built-in list against OpenSSL: the parameters set before or
// after the init, additional data and payload streamed through update in random pieces, the
// tag from the final step; the defaults, the refusals of wrong parameters and wrong tags,
// and a one-shot call with the tag after the payload.

#include "AeadOracle.h"
#include "CipherStreaming.h"
#include "OpsFixture.h"

#include "z_alg.h"
#include "z_cr.h"
#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace ops_test {
namespace {

using zel::test::randomBytes;
using zel::test::toHex;

constexpr std::int32_t kTagLengthId = 41010;
constexpr std::int32_t kLengthFieldId = 41011;
constexpr std::int32_t kNonceId = 41012;
constexpr std::int32_t kAadLengthId = 41014;
constexpr std::int32_t kPayloadLengthId = 41016;

struct CcmCase {
    std::int32_t id;
    std::size_t keyLength;
    const char* name;
};
void PrintTo(const CcmCase& c, std::ostream* os) { *os << c.name; }

const CcmCase kCcm[] = {
    {Z_ALG_AES_128_CCM, 16, "AES-128-CCM"},
    {Z_ALG_AES_192_CCM, 24, "AES-192-CCM"},
    {Z_ALG_AES_256_CCM, 32, "AES-256-CCM"},
};

struct Message {
    std::uint8_t tagLength;
    Bytes nonce, aad, payload;
};

class CcmObject : public OnBuiltInList {
protected:
    // The message's parameters as settings.
    void describe(Z_CR* object, const Message& m) {
        std::uint8_t tagLength = m.tagLength;
        ASSERT_EQ(Z_CR_set_info(object, kTagLengthId, &tagLength), 0);
        Z_DATA nonce = dataOf(m.nonce);
        ASSERT_EQ(Z_CR_set_info(object, kNonceId, &nonce), 0);
        std::int32_t aadLength = static_cast<std::int32_t>(m.aad.size());
        ASSERT_EQ(Z_CR_set_info(object, kAadLengthId, &aadLength), 0);
        std::int32_t payloadLength = static_cast<std::int32_t>(m.payload.size());
        ASSERT_EQ(Z_CR_set_info(object, kPayloadLengthId, &payloadLength), 0);
    }

    // An object of the case described before or after its init.
    Z_CR* ready(std::int32_t id, bool encrypt, const Bytes& keyBytes, const Message& m, bool settingsFirst) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, id);
        if (object == nullptr) return nullptr;
        if (settingsFirst) describe(object, m);
        int rc = encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), nullptr)
                         : Z_CR_cipher_decrypt_init(object, key(keyBytes), nullptr);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return nullptr;
        if (!settingsFirst) describe(object, m);
        return object;
    }

    // The final step of a decryption given the received tag.
    [[nodiscard]] int check(Z_CR* object, const Bytes& tag) {
        Bytes given = tag;
        std::uint32_t length = static_cast<std::uint32_t>(given.size());
        int rc = Z_CR_cipher_final(object, given.data(), &length);
        if (rc == 0) {
            EXPECT_EQ(length, 0u);
        }
        return rc;
    }

    Message message(std::uint64_t seed, std::uint8_t tagLength, std::size_t nonceLength, std::size_t aadSize,
                    std::size_t size) {
        return {tagLength, randomBytes(nonceLength, seed), randomBytes(aadSize, seed + 1), randomBytes(size, seed + 2)};
    }
};

class CcmObjects : public CcmObject, public ::testing::WithParamInterface<CcmCase> {};

TEST_P(CcmObjects, RandomSplitsEqualOpenSsl) {
    const CcmCase& c = GetParam();
    std::uint64_t seed = static_cast<std::uint64_t>(c.id) * 1000;
    struct Shape {
        std::uint8_t tagLength;
        std::size_t nonceLength, aadSize, size;
    };
    for (const Shape& s : {Shape{4, 7, 0, 0}, Shape{8, 13, 0, 1}, Shape{16, 12, 1, 16}, Shape{6, 11, 24, 33},
                           Shape{10, 8, 100, 1000}, Shape{12, 13, 5, 4099}, Shape{14, 10, 300, 0},
                           Shape{8, 13, 65279, 40}, Shape{8, 13, 65280, 40}}) {
        seed += 10;
        SCOPED_TRACE("M " + std::to_string(s.tagLength) + ", nonce " + std::to_string(s.nonceLength) + ", " +
                     std::to_string(s.aadSize) + " bytes of additional data, " + std::to_string(s.size) + " bytes");
        const Bytes keyBytes = randomBytes(c.keyLength, seed);
        const Message m = message(seed + 1, s.tagLength, s.nonceLength, s.aadSize, s.size);
        const Sealed expected = evpCcmSeal(c.name, keyBytes, m.nonce, m.tagLength, m.aad, m.payload);
        const bool settingsFirst = seed % 20 == 0;

        Z_CR* encryptor = ready(c.id, true, keyBytes, m, settingsFirst);
        ASSERT_NE(encryptor, nullptr);
        EXPECT_EQ(toHex(processInPieces(encryptor, joined(m.aad, m.payload), seed)), toHex(expected.ciphertext));
        EXPECT_EQ(toHex(finalOf(encryptor)), toHex(expected.tag));

        Z_CR* decryptor = ready(c.id, false, keyBytes, m, !settingsFirst);
        ASSERT_NE(decryptor, nullptr);
        EXPECT_EQ(toHex(processInPieces(decryptor, joined(m.aad, expected.ciphertext), seed + 5)), toHex(m.payload));
        EXPECT_EQ(check(decryptor, expected.tag), 0);
    }
}

// A second message under the same key needs only its nonce: the declared lengths stay.
TEST_P(CcmObjects, ReinitRunsTheNextMessage) {
    const CcmCase& c = GetParam();
    const Bytes keyBytes = randomBytes(c.keyLength, 50);
    Message m = message(51, 8, 12, 10, 64);
    Z_CR* object = ready(c.id, true, keyBytes, m, true);
    ASSERT_NE(object, nullptr);
    processInPieces(object, joined(m.aad, m.payload), 1);
    finalOf(object);
    m.nonce = randomBytes(12, 52);
    const Sealed expected = evpCcmSeal(c.name, keyBytes, m.nonce, 8, m.aad, m.payload);
    Z_DATA nonce = dataOf(m.nonce);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, nullptr, &nonce), 0);
    EXPECT_EQ(toHex(processInPieces(object, joined(m.aad, m.payload), 2)), toHex(expected.ciphertext));
    EXPECT_EQ(toHex(finalOf(object)), toHex(expected.tag));
}

INSTANTIATE_TEST_SUITE_P(Aes, CcmObjects, ::testing::ValuesIn(kCcm),
                         [](const ::testing::TestParamInfo<CcmCase>& info) { return std::to_string(info.param.id); });

// Without settings an object runs an 8-byte tag with a 2-byte length field: a 13-byte nonce
// given to the init and an empty message.
TEST_F(CcmObject, DefaultsAreAnEightByteTagAndATwoByteLengthField) {
    const Bytes keyBytes = randomBytes(16, 60), nonce = randomBytes(13, 61);
    Z_CR* object = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CCM);
    ASSERT_NE(object, nullptr);
    Z_DATA nonceData = dataOf(nonce);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, key(keyBytes), &nonceData), 0);
    std::uint8_t tagLength = 0, lengthField = 0;
    ASSERT_EQ(Z_CR_get_info(object, kTagLengthId, &tagLength), 0);
    ASSERT_EQ(Z_CR_get_info(object, kLengthFieldId, &lengthField), 0);
    EXPECT_EQ(tagLength, 8);
    EXPECT_EQ(lengthField, 2);
    Z_DATA stored{0, nullptr};
    ASSERT_EQ(Z_CR_get_info(object, kNonceId, &stored), 0);
    EXPECT_EQ(Bytes(stored.data, stored.data + stored.length), nonce);
    EXPECT_EQ(toHex(finalOf(object)), toHex(evpCcmSeal("AES-128-CCM", keyBytes, nonce, 8, {}, {}).tag));
}

// A wrong tag, a right tag of another length than M and a one-bit change: 10022, nothing
// released; a one-shot decryption with a wrong tag clears the payload it wrote.
TEST_F(CcmObject, WrongTagsAreRefused) {
    const Bytes keyBytes = randomBytes(16, 70);
    const Message m = message(71, 8, 12, 16, 100);
    const Sealed sealed = evpCcmSeal("AES-128-CCM", keyBytes, m.nonce, 8, m.aad, m.payload);
    const Bytes longer = evpCcmSeal("AES-128-CCM", keyBytes, m.nonce, 12, m.aad, m.payload).tag;
    Bytes flipped = sealed.tag;
    flipped[3] ^= 0x80;
    for (const Bytes* tag : std::initializer_list<const Bytes*>{&flipped, &longer}) {
        Z_CR* decryptor = ready(Z_ALG_AES_128_CCM, false, keyBytes, m, true);
        ASSERT_NE(decryptor, nullptr);
        processInPieces(decryptor, joined(m.aad, sealed.ciphertext), 3);
        EXPECT_EQ(check(decryptor, *tag), Z_ERR_BAD_DATA);
    }

    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right tag" : "wrong tag");
        Z_CR* decryptor = ready(Z_ALG_AES_128_CCM, false, keyBytes, m, true);
        ASSERT_NE(decryptor, nullptr);
        // The caller's buffer: room for the payload, then the received tag.
        const Bytes input = joined(m.aad, sealed.ciphertext);
        Bytes out = joined(Bytes(m.payload.size(), 0xAA), right ? sealed.tag : flipped);
        std::uint32_t length = static_cast<std::uint32_t>(out.size());
        int rc = Z_CR_cipher_update(decryptor, input.data(), static_cast<std::uint32_t>(input.size()), out.data(),
                                    &length);
        const Bytes written(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(m.payload.size()));
        if (right) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(length, m.payload.size());
            EXPECT_EQ(written, m.payload);
        } else {
            EXPECT_EQ(rc, Z_ERR_BAD_DATA);
            EXPECT_EQ(written, Bytes(m.payload.size(), 0));
        }
    }
}

// Additional data given as setting 41018 counts as given: update then reports the payload
// only.
TEST_F(CcmObject, AdditionalDataAsASetting) {
    const Bytes keyBytes = randomBytes(16, 85);
    const Message m = message(86, 8, 13, 30, 64);
    const Sealed sealed = evpCcmSeal("AES-128-CCM", keyBytes, m.nonce, 8, m.aad, m.payload);
    Z_CR* encryptor = ready(Z_ALG_AES_128_CCM, true, keyBytes, m, true);
    ASSERT_NE(encryptor, nullptr);
    Z_DATA aad = dataOf(m.aad);
    ASSERT_EQ(Z_CR_set_info(encryptor, 41018, &aad), 0);
    EXPECT_EQ(toHex(processInPieces(encryptor, m.payload, 7)), toHex(sealed.ciphertext));
    EXPECT_EQ(toHex(finalOf(encryptor)), toHex(sealed.tag));
}

// A one-shot encryption puts the tag directly after the ciphertext.
TEST_F(CcmObject, OneShotEncryptionEndsWithTheTag) {
    const Bytes keyBytes = randomBytes(32, 80);
    const Message m = message(81, 16, 7, 33, 200);
    const Sealed sealed = evpCcmSeal("AES-256-CCM", keyBytes, m.nonce, 16, m.aad, m.payload);
    Z_CR* encryptor = ready(Z_ALG_AES_256_CCM, true, keyBytes, m, false);
    ASSERT_NE(encryptor, nullptr);
    const Bytes input = joined(m.aad, m.payload);
    Bytes out(m.payload.size() + 16);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(Z_CR_cipher_update(encryptor, input.data(), static_cast<std::uint32_t>(input.size()), out.data(), &length),
              0);
    out.resize(length);
    EXPECT_EQ(toHex(out), toHex(joined(sealed.ciphertext, sealed.tag)));
}

// Parameters outside SP 800-38C are refused with the context's answer, and so is a length
// field that contradicts the nonce given; more payload than declared, and a final step
// before the declared payload is complete, fail.
TEST_F(CcmObject, WrongParametersAreRefused) {
    const Bytes keyBytes = randomBytes(16, 90);
    Z_CR* object = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CCM);
    ASSERT_NE(object, nullptr);
    Z_DATA nonceData{0, nullptr};
    const Bytes twelve = randomBytes(12, 91);
    nonceData = dataOf(twelve);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, key(keyBytes), &nonceData), 0);
    for (std::uint8_t tagLength : {0, 2, 5, 15, 18}) {
        EXPECT_EQ(Z_CR_set_info(object, kTagLengthId, &tagLength), Z_ERR_BAD_VALUE) << int{tagLength};
    }
    for (std::uint8_t lengthField : {1, 9}) {
        EXPECT_EQ(Z_CR_set_info(object, kLengthFieldId, &lengthField), Z_ERR_BAD_VALUE) << int{lengthField};
    }
    std::uint8_t two = 2, three = 3;
    EXPECT_EQ(Z_CR_set_info(object, kLengthFieldId, &two), Z_ERR_BAD_VALUE) << "a 12-byte nonce has L = 3";
    EXPECT_EQ(Z_CR_set_info(object, kLengthFieldId, &three), 0);
    for (std::size_t length : {6, 14}) {
        const Bytes nonce = randomBytes(length, 92);
        Z_DATA data = dataOf(nonce);
        EXPECT_EQ(Z_CR_set_info(object, kNonceId, &data), Z_ERR_BAD_VALUE) << length;
    }
    // A 13-byte nonce moves the length field to 2 with it.
    const Bytes thirteen = randomBytes(13, 93);
    Z_DATA data = dataOf(thirteen);
    ASSERT_EQ(Z_CR_set_info(object, kNonceId, &data), 0);
    std::uint8_t lengthField = 0;
    ASSERT_EQ(Z_CR_get_info(object, kLengthFieldId, &lengthField), 0);
    EXPECT_EQ(lengthField, 2);

    std::int32_t payload = 10;
    ASSERT_EQ(Z_CR_set_info(object, kPayloadLengthId, &payload), 0);
    std::uint8_t in[11] = {}, out[11] = {};
    std::uint32_t length = sizeof out;
    EXPECT_EQ(Z_CR_cipher_process(object, in, 11, out, &length), Z_ERR_BUFFER_TOO_SMALL);
    length = sizeof out;
    ASSERT_EQ(Z_CR_cipher_process(object, in, 9, out, &length), 0);
    std::uint8_t tag[16];
    length = sizeof tag;
    EXPECT_EQ(Z_CR_cipher_final(object, tag, &length), Z_ERR_BAD_DATA);

    // No key, no object: a key of another length than the item's is refused.
    Z_CR* other = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CCM);
    EXPECT_EQ(Z_CR_cipher_encrypt_init(other, key(randomBytes(24, 94)), &data), Z_ERR_BAD_LENGTH);
}

}  // namespace
}  // namespace ops_test
