// XTS cipher objects on the built-in list against OpenSSL: messages cut into data units of
// the length set with 41009, each unit with the next tweak, the last unit with the partial
// block after it (ciphertext stealing), streamed in random pieces both ways; and the
// refusals of unit lengths, alternative implementations and paddings.

#include "AeadOracle.h"
#include "CipherStreaming.h"
#include "OpsFixture.h"

#include "z_alg.h"
#include "z_cr.h"
#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace ops_test {
namespace {

using zel::test::randomBytes;
using zel::test::toHex;

constexpr std::int32_t kUnitLengthId = 41009;
constexpr std::int32_t kAlternativeId = 30013;
constexpr std::int32_t kPaddingOnId = 41002;
constexpr std::int32_t kPaddingTypeId = 41020;
constexpr std::size_t kTweakLength = 16;

// The tweak plus n, as a little-endian 128-bit number.
Bytes tweakPlus(Bytes tweak, std::size_t n) {
    for (std::size_t step = 0; step < n; ++step) {
        for (std::size_t i = 0; i < tweak.size() && ++tweak[i] == 0; ++i) {
        }
    }
    return tweak;
}

// The message through OpenSSL unit by unit: L / U - 1 units of U bytes, then the rest
// (U + L mod U bytes) as the last; a message shorter than a unit is one unit.
Bytes expectedXts(const std::string& name, bool encrypt, const Bytes& key, const Bytes& tweak, const Bytes& data,
                  std::size_t unit) {
    Bytes out;
    std::size_t units = data.size() < unit ? 1 : data.size() / unit;
    for (std::size_t i = 0; i < units; ++i) {
        std::size_t from = i * unit, to = i + 1 == units ? data.size() : from + unit;
        const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
        const Bytes done = evpXtsUnit(name, encrypt, key, tweakPlus(tweak, i), piece);
        out.insert(out.end(), done.begin(), done.end());
    }
    return out;
}

struct XtsCase {
    std::int32_t id;
    std::size_t keyLength;
    const char* name;
};
void PrintTo(const XtsCase& c, std::ostream* os) { *os << c.name; }

// OpenSSL has XTS with AES-128 and AES-256 only.
const XtsCase kXts[] = {
    {Z_ALG_AES_128_XTS, 32, "AES-128-XTS"},
    {Z_ALG_AES_256_XTS, 64, "AES-256-XTS"},
};

class XtsObject : public OnBuiltInList {
protected:
    Z_CR* ready(std::int32_t id, bool encrypt, const Bytes& keyBytes, const Bytes& tweak, std::int32_t unit,
                bool unitFirst) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, id);
        if (object == nullptr) return nullptr;
        if (unitFirst) {
            EXPECT_EQ(Z_CR_set_info(object, kUnitLengthId, &unit), 0);
        }
        Z_DATA tweakData = dataOf(tweak);
        int rc = encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), &tweakData)
                         : Z_CR_cipher_decrypt_init(object, key(keyBytes), &tweakData);
        EXPECT_EQ(rc, 0);
        if (rc != 0) return nullptr;
        if (!unitFirst) {
            EXPECT_EQ(Z_CR_set_info(object, kUnitLengthId, &unit), 0);
        }
        std::int32_t answer = 0;
        EXPECT_EQ(Z_CR_get_info(object, kUnitLengthId, &answer), 0);
        EXPECT_EQ(answer, unit);
        return object;
    }
};

class XtsObjects : public XtsObject, public ::testing::WithParamInterface<XtsCase> {};

TEST_P(XtsObjects, DataUnitsInRandomSplitsEqualOpenSsl) {
    const XtsCase& c = GetParam();
    std::uint64_t seed = static_cast<std::uint64_t>(c.id) * 100;
    for (std::int32_t unit : {16, 32, 512}) {
        for (std::size_t size : {16, 17, 31, 32, 33, 100, 512, 513, 1024, 1040, 1500}) {
            seed += 10;
            SCOPED_TRACE("units of " + std::to_string(unit) + ", " + std::to_string(size) + " bytes");
            const Bytes keyBytes = randomBytes(c.keyLength, seed), tweak = randomBytes(kTweakLength, seed + 1);
            const Bytes message = randomBytes(size, seed + 2);
            const Bytes expected = expectedXts(c.name, true, keyBytes, tweak, message, static_cast<std::size_t>(unit));
            const bool unitFirst = seed % 20 == 0;

            Z_CR* encryptor = ready(c.id, true, keyBytes, tweak, unit, unitFirst);
            ASSERT_NE(encryptor, nullptr);
            EXPECT_EQ(toHex(streamAndFinish(encryptor, message, seed)), toHex(expected));
            Z_CR* decryptor = ready(c.id, false, keyBytes, tweak, unit, !unitFirst);
            ASSERT_NE(decryptor, nullptr);
            EXPECT_EQ(toHex(streamAndFinish(decryptor, expected, seed + 5)), toHex(message));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Aes, XtsObjects, ::testing::ValuesIn(kXts),
                         [](const ::testing::TestParamInfo<XtsCase>& info) { return std::to_string(info.param.id); });

// AES-192 XTS (no OpenSSL counterpart) comes back to the message, and differs from it.
TEST_F(XtsObject, Aes192RoundTrips) {
    const Bytes keyBytes = randomBytes(48, 1), tweak = randomBytes(kTweakLength, 2), message = randomBytes(777, 3);
    Z_CR* encryptor = ready(Z_ALG_AES_192_XTS, true, keyBytes, tweak, 64, true);
    ASSERT_NE(encryptor, nullptr);
    const Bytes sealed = streamAndFinish(encryptor, message, 4);
    EXPECT_NE(sealed, message);
    Z_CR* decryptor = ready(Z_ALG_AES_192_XTS, false, keyBytes, tweak, 64, false);
    ASSERT_NE(decryptor, nullptr);
    EXPECT_EQ(streamAndFinish(decryptor, sealed, 5), message);
}

// With units of 32 bytes, one unit is held back until the final step processes it whole.
TEST_F(XtsObject, TheLastUnitWaitsForTheFinalStep) {
    const Bytes keyBytes = randomBytes(32, 10), tweak = randomBytes(kTweakLength, 11), message = randomBytes(32, 12);
    Z_CR* encryptor = ready(Z_ALG_AES_128_XTS, true, keyBytes, tweak, 32, false);
    ASSERT_NE(encryptor, nullptr);
    Bytes out(32);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(Z_CR_cipher_process(encryptor, message.data(), 32, out.data(), &length), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(toHex(finalOf(encryptor)), toHex(evpXtsUnit("AES-128-XTS", true, keyBytes, tweak, message)));
}

// A one-shot call runs the units and the last one in the same call.
TEST_F(XtsObject, OneShotEqualsOpenSsl) {
    const Bytes keyBytes = randomBytes(64, 20), tweak = randomBytes(kTweakLength, 21), message = randomBytes(1000, 22);
    Z_CR* encryptor = ready(Z_ALG_AES_256_XTS, true, keyBytes, tweak, 256, true);
    ASSERT_NE(encryptor, nullptr);
    Bytes out(message.size());
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(Z_CR_cipher_update(encryptor, message.data(), static_cast<std::uint32_t>(message.size()), out.data(),
                                 &length),
              0);
    out.resize(length);
    EXPECT_EQ(toHex(out), toHex(expectedXts("AES-256-XTS", true, keyBytes, tweak, message, 256)));
}

// A state saved between pieces continues in a new object (told the unit length first) as
// the first would have; a state that does not describe the XTS layout is refused.
TEST_F(XtsObject, SavedStateContinuesInANewObject) {
    constexpr std::int32_t kSavedStateId = 30023;
    const Bytes keyBytes = randomBytes(32, 40), tweak = randomBytes(kTweakLength, 41), message = randomBytes(300, 42);
    const Bytes expected = expectedXts("AES-128-XTS", true, keyBytes, tweak, message, 64);
    for (std::size_t cut : {0, 10, 64, 100, 200}) {
        SCOPED_TRACE("cut " + std::to_string(cut));
        Z_CR* first = ready(Z_ALG_AES_128_XTS, true, keyBytes, tweak, 64, true);
        ASSERT_NE(first, nullptr);
        Bytes got = processInPieces(first, Bytes(message.begin(), message.begin() + static_cast<std::ptrdiff_t>(cut)), 1);
        Z_DATA size{0, nullptr};
        ASSERT_EQ(Z_CR_get_info(first, kSavedStateId, &size), 0);
        Bytes state(size.length);
        Z_DATA stateData = dataOf(state);
        ASSERT_EQ(Z_CR_get_info(first, kSavedStateId, &stateData), 0);

        Z_CR* second = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_XTS);
        std::int32_t unit = 64;
        ASSERT_EQ(Z_CR_set_info(second, kUnitLengthId, &unit), 0);
        ASSERT_EQ(Z_CR_set_info(second, kSavedStateId, &stateData), 0);
        const Bytes rest = streamAndFinish(second, Bytes(message.begin() + static_cast<std::ptrdiff_t>(cut), message.end()), 2);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(toHex(got), toHex(expected));

        // The same state without its hold-back flag (0x800 of the flags after the name).
        const std::size_t flagsAt = 10 + (std::size_t{state[6]} << 24 | std::size_t{state[7]} << 16 |
                                          std::size_t{state[8]} << 8 | state[9]);
        ASSERT_LT(flagsAt + 3, state.size());
        Bytes altered = state;
        altered[flagsAt + 2] &= static_cast<std::uint8_t>(~0x08);
        Z_DATA alteredData = dataOf(altered);
        Z_CR* third = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_XTS);
        ASSERT_EQ(Z_CR_set_info(third, kUnitLengthId, &unit), 0);
        EXPECT_EQ(Z_CR_set_info(third, kSavedStateId, &alteredData), Z_ERR_INVALID_STATE);
    }
}

// Units shorter than a block or longer than SP 800-38E allows, an alternative
// implementation, a padding and unbuffered running are refused; so is a message shorter
// than a block at the final step.
TEST_F(XtsObject, RefusalsOfSettingsAndShortMessages) {
    const Bytes keyBytes = randomBytes(32, 30), tweak = randomBytes(kTweakLength, 31);
    Z_CR* object = ready(Z_ALG_AES_128_XTS, true, keyBytes, tweak, 16, false);
    ASSERT_NE(object, nullptr);
    for (std::int32_t unit : {-1, 0, 15, (1 << 24) + 1}) {
        EXPECT_EQ(Z_CR_set_info(object, kUnitLengthId, &unit), Z_ERR_BAD_VALUE) << unit;
    }
    std::int32_t number = 0;
    EXPECT_EQ(Z_CR_set_info(object, kAlternativeId, &number), Z_ERR_NOT_SUPPORTED);
    number = 1;
    EXPECT_EQ(Z_CR_set_info(object, kPaddingOnId, &number), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, &number), Z_ERR_NOT_SUPPORTED);
    number = 0;
    EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, &number), 0);

    const Bytes shortMessage = randomBytes(15, 32);
    Bytes out(16);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(Z_CR_cipher_process(object, shortMessage.data(), 15, out.data(), &length), 0);
    EXPECT_EQ(length, 0u);
    length = static_cast<std::uint32_t>(out.size());
    EXPECT_NE(Z_CR_cipher_final(object, out.data(), &length), 0);

    // A key that is not two AES keys of the item's length.
    Z_CR* other = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_XTS);
    Z_DATA tweakData = dataOf(tweak);
    EXPECT_EQ(Z_CR_cipher_encrypt_init(other, key(randomBytes(40, 33)), &tweakData), Z_ERR_BAD_LENGTH);
}

}  // namespace
}  // namespace ops_test
