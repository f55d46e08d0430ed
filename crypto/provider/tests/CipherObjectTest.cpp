// Symmetric cipher objects on the built-in list against OpenSSL's EVP: the AES-CBC road of
// the system end to end, every AES mode with and without padding streamed in random splits
// (short output buffers and encryption in place included), ciphertext stealing, the 4-byte
// counter of the CTR records, RC4 and the null cipher.

#include "OpsFixture.h"
#include "OpsOracle.h"
#include "CipherStreaming.h"

#include "z_cr.h"
#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace ops_test {
namespace {

using zel::test::randomBytes;
using zel::test::toHex;

constexpr std::int32_t kPaddingTypeId = 41020;
constexpr std::int32_t kPaddingOnId = 41002;
constexpr std::int32_t kNone = 0, kPkcs5 = 1;

// The overview's road of one AES-CBC encryption: library context over the built-in list,
// crypto context, object of kind 2 for AES_128_CBC (PKCS #5 padding by default), init,
// process and final, then back.
TEST(AesCbcRoad, EqualsOpenSslEndToEnd) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_LIB_CTX* lib = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    Z_CR_CTX* ctx = nullptr;
    ASSERT_EQ(Z_CR_CTX_new(lib, 0, &ctx), 0);

    const Bytes keyBytes = randomBytes(16, 1), iv = randomBytes(16, 2), message = randomBytes(1000, 3);
    Z_DATA keyData = dataOf(keyBytes);
    Z_SKEY* key = nullptr;
    ASSERT_EQ(Z_SKEY_new(lib, 0, &keyData, &key), 0);
    Z_DATA ivData = dataOf(iv);

    Z_CR* cipher = nullptr;
    ASSERT_EQ(Z_CR_new(ctx, Z_CR_KIND_CIPHER, kAes128Cbc, 0, &cipher), 0);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(cipher, key, &ivData), 0);
    Bytes out(message.size() + 16);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(Z_CR_cipher_process(cipher, message.data(), static_cast<std::uint32_t>(message.size()), out.data(),
                                  &length),
              0);
    std::uint32_t tail = static_cast<std::uint32_t>(out.size()) - length;
    ASSERT_EQ(Z_CR_cipher_final(cipher, out.data() + length, &tail), 0);
    out.resize(length + tail);
    EXPECT_EQ(toHex(out), toHex(evpCrypt(kAes128Cbc, true, keyBytes, iv, message, true)));

    ASSERT_EQ(Z_CR_cipher_decrypt_init(cipher, key, &ivData), 0);
    Bytes back(out.size());
    length = static_cast<std::uint32_t>(back.size());
    ASSERT_EQ(Z_CR_cipher_update(cipher, out.data(), static_cast<std::uint32_t>(out.size()), back.data(), &length), 0);
    back.resize(length);
    EXPECT_EQ(back, message);

    Z_CR_free(cipher);
    Z_SKEY_free(key);
    Z_CR_CTX_free(ctx);
    Z_LIB_CTX_free(lib);
    Z_GLOBAL_cleanup();
}

struct Mode {
    std::int32_t id;
    std::size_t keyLength;
    bool block;  // whole blocks (ECB, CBC): the paddings apply
    bool iv;
};

const Mode kAesModes[] = {
    {kAes128Ecb, 16, true, false},  {kAes128Cbc, 16, true, true},   {kAes128Cfb, 16, false, true},
    {kAes128Ofb, 16, false, true},  {kAes128Ctr, 16, false, true},  {kAes192Ecb, 24, true, false},
    {kAes192Cbc, 24, true, true},   {kAes192Cfb, 24, false, true},  {kAes192Ofb, 24, false, true},
    {kAes192Ctr, 24, false, true},  {kAes256Ecb, 32, true, false},  {kAes256Cbc, 32, true, true},
    {kAes256Cfb, 32, false, true},  {kAes256Ofb, 32, false, true},  {kAes256Ctr, 32, false, true},
};

void PrintTo(const Mode& mode, std::ostream* os) { *os << "algorithm " << mode.id; }

// Feeds `input` through Z_CR_cipher_process in random pieces: output buffers sometimes
// exactly as long as the piece (so produced blocks wait for the next call), sometimes
// longer, and some pieces processed in place; then the final step.
Bytes streamThrough(Z_CR* object, const Bytes& input, std::uint64_t seed) {
    return streamAndFinish(object, input, seed, 200);
}

class CipherObject : public OnBuiltInList {
protected:
    // An object of the algorithm initialised for the direction, with the padding type set
    // through setting 41020 before the init (stored while unbound, applied at binding).
    Z_CR* ready(std::int32_t algorithm, bool encrypt, const Bytes& keyBytes, const Bytes& iv, std::int32_t padding) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, algorithm);
        if (object == nullptr) return nullptr;
        EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, &padding), 0);
        Z_DATA ivData = dataOf(iv);
        int rc = encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), iv.empty() ? nullptr : &ivData)
                         : Z_CR_cipher_decrypt_init(object, key(keyBytes), iv.empty() ? nullptr : &ivData);
        EXPECT_EQ(rc, 0);
        return rc == 0 ? object : nullptr;
    }
};

class AesModes : public CipherObject, public ::testing::WithParamInterface<Mode> {};

TEST_P(AesModes, RandomSplitsEqualOpenSsl) {
    const Mode& mode = GetParam();
    std::uint64_t seed = static_cast<std::uint64_t>(mode.id) * 1000;
    for (std::int32_t padding : mode.block ? std::vector<std::int32_t>{kNone, kPkcs5} : std::vector<std::int32_t>{kNone}) {
        for (std::size_t size : {0, 1, 15, 16, 17, 31, 32, 33, 48, 100, 255, 256, 1000, 4099}) {
            if (padding == kNone && mode.block && size % 16 != 0) continue;
            ++seed;
            SCOPED_TRACE("padding " + std::to_string(padding) + ", " + std::to_string(size) + " bytes, seed " +
                         std::to_string(seed));
            const Bytes keyBytes = randomBytes(mode.keyLength, seed), message = randomBytes(size, seed + 1);
            const Bytes iv = mode.iv ? randomBytes(16, seed + 2) : Bytes{};
            const Bytes expected = evpCrypt(mode.id, true, keyBytes, iv, message, padding == kPkcs5);

            Z_CR* encryptor = ready(mode.id, true, keyBytes, iv, padding);
            ASSERT_NE(encryptor, nullptr);
            EXPECT_EQ(toHex(streamThrough(encryptor, message, seed)), toHex(expected));

            Z_CR* decryptor = ready(mode.id, false, keyBytes, iv, padding);
            ASSERT_NE(decryptor, nullptr);
            EXPECT_EQ(toHex(streamThrough(decryptor, expected, seed + 7)), toHex(message));
        }
    }
}

// After a final the object needs an init; an init without a key keeps the key and, with
// the IV given again, runs the next message as a fresh object would.
TEST_P(AesModes, ReinitWithoutKeyRunsTheNextMessage) {
    const Mode& mode = GetParam();
    const Bytes keyBytes = randomBytes(mode.keyLength, 11), message = randomBytes(64, 12);
    const Bytes iv = mode.iv ? randomBytes(16, 13) : Bytes{};
    Z_CR* object = ready(mode.id, true, keyBytes, iv, kNone);
    ASSERT_NE(object, nullptr);
    const Bytes first = streamThrough(object, message, 1);
    Z_DATA ivData = dataOf(iv);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, nullptr, mode.iv ? &ivData : nullptr), 0);
    EXPECT_EQ(streamThrough(object, message, 2), first);
    // The other direction from the same key.
    ASSERT_EQ(Z_CR_cipher_decrypt_init(object, nullptr, mode.iv ? &ivData : nullptr), 0);
    EXPECT_EQ(streamThrough(object, first, 3), message);
}

INSTANTIATE_TEST_SUITE_P(Aes, AesModes, ::testing::ValuesIn(kAesModes),
                         [](const ::testing::TestParamInfo<Mode>& info) { return std::to_string(info.param.id); });

// Padding switched on and off through setting 41002 of a bound object before its first update.
TEST_F(CipherObject, PaddingOnAndOffThroughTheSwitch) {
    const Bytes keyBytes = randomBytes(16, 21), iv = randomBytes(16, 22), message = randomBytes(48, 23);
    Z_CR* object = ready(kAes128Cbc, true, keyBytes, iv, kPkcs5);
    ASSERT_NE(object, nullptr);
    std::int32_t off = 0;
    ASSERT_EQ(Z_CR_set_info(object, kPaddingOnId, &off), 0);
    std::int32_t answer = -1;
    ASSERT_EQ(Z_CR_get_info(object, kPaddingOnId, &answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(toHex(streamThrough(object, message, 5)), toHex(evpCrypt(kAes128Cbc, true, keyBytes, iv, message, false)));

    Z_DATA ivData = dataOf(iv);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, nullptr, &ivData), 0);
    std::int32_t on = 1;
    ASSERT_EQ(Z_CR_set_info(object, kPaddingOnId, &on), 0);
    ASSERT_EQ(Z_CR_get_info(object, kPaddingTypeId, &answer), 0);
    EXPECT_EQ(answer, kPkcs5);
    EXPECT_EQ(toHex(streamThrough(object, message, 6)), toHex(evpCrypt(kAes128Cbc, true, keyBytes, iv, message, true)));
}

// Ciphertext stealing (CBC-CS3: the last two blocks always swapped) against OpenSSL's CS3.
TEST_F(CipherObject, CiphertextStealingEqualsOpenSslCs3) {
    struct Case {
        std::int32_t id;
        std::size_t keyLength;
    };
    std::uint64_t seed = 300;
    for (const Case& c : {Case{kAes128Cts, 16}, Case{kAes192Cts, 24}, Case{kAes256Cts, 32}}) {
        for (std::size_t size : {16, 17, 31, 32, 33, 47, 48, 64, 100, 1000}) {
            ++seed;
            SCOPED_TRACE(std::to_string(c.id) + ", " + std::to_string(size) + " bytes");
            const Bytes keyBytes = randomBytes(c.keyLength, seed), iv = randomBytes(16, seed + 1);
            const Bytes message = randomBytes(size, seed + 2);
            const Bytes expected = evpCts(c.id, true, keyBytes, iv, message);
            Z_CR* encryptor = make(Z_CR_KIND_CIPHER, c.id);
            Z_DATA ivData = dataOf(iv);
            ASSERT_EQ(Z_CR_cipher_encrypt_init(encryptor, key(keyBytes), &ivData), 0);
            std::int32_t type = -1;
            ASSERT_EQ(Z_CR_get_info(encryptor, kPaddingTypeId, &type), 0);
            EXPECT_EQ(type, 4096);
            EXPECT_EQ(toHex(streamThrough(encryptor, message, seed)), toHex(expected));

            Z_CR* decryptor = make(Z_CR_KIND_CIPHER, c.id);
            ASSERT_EQ(Z_CR_cipher_decrypt_init(decryptor, key(keyBytes), &ivData), 0);
            EXPECT_EQ(toHex(streamThrough(decryptor, expected, seed + 5)), toHex(message));
        }
    }
}

// The CTR records count in the last four bytes of the counter block only: the bytes before
// them never change, where OpenSSL would carry into them.
TEST_F(CipherObject, CounterRunsInTheLastFourBytes) {
    const Bytes keyBytes = randomBytes(16, 41);
    Bytes iv = randomBytes(16, 42);
    for (int i = 12; i < 16; ++i) iv[i] = 0xFF;
    iv[15] = 0xFE;
    const Bytes message = randomBytes(64, 43);
    Bytes counters;
    for (std::uint32_t n = 0; n < 4; ++n) {
        Bytes block = iv;
        std::uint32_t low = 0xFFFFFFFEu + n;  // wraps modulo 2^32
        block[12] = static_cast<std::uint8_t>(low >> 24);
        block[13] = static_cast<std::uint8_t>(low >> 16);
        block[14] = static_cast<std::uint8_t>(low >> 8);
        block[15] = static_cast<std::uint8_t>(low);
        counters.insert(counters.end(), block.begin(), block.end());
    }
    const Bytes stream = evpAesBlocks(keyBytes, counters);
    Bytes expected(message.size());
    for (std::size_t i = 0; i < message.size(); ++i) expected[i] = message[i] ^ stream[i];

    Z_CR* object = ready(kAes128Ctr, true, keyBytes, iv, kNone);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(toHex(streamThrough(object, message, 44)), toHex(expected));
    EXPECT_NE(toHex(expected), toHex(evpCrypt(kAes128Ctr, true, keyBytes, iv, message, false)))
        << "the case must reach the difference";
}

// The stream ciphers without blocks: RC4 of any key length, the 40-bit RC4 and the null cipher.
TEST_F(CipherObject, StreamCiphersEqualOpenSsl) {
    struct Case {
        std::int32_t id;
        std::size_t keyLength;
    };
    std::uint64_t seed = 500;
    for (const Case& c : {Case{kRc4, 16}, Case{kRc4, 1}, Case{kRc4, 64}, Case{kRc4With40BitKey, 5},
                          Case{kCipherNull, 8}}) {
        for (std::size_t size : {0, 1, 7, 1000}) {
            ++seed;
            SCOPED_TRACE(std::to_string(c.id) + " with a " + std::to_string(c.keyLength) + "-byte key, " +
                         std::to_string(size) + " bytes");
            const Bytes keyBytes = randomBytes(c.keyLength, seed), message = randomBytes(size, seed + 1);
            const Bytes expected = evpCrypt(c.id, true, keyBytes, {}, message, false);
            Z_CR* encryptor = ready(c.id, true, keyBytes, {}, kPkcs5);  // no padding for stream ciphers
            ASSERT_NE(encryptor, nullptr);
            std::int32_t type = -1;
            ASSERT_EQ(Z_CR_get_info(encryptor, kPaddingTypeId, &type), 0);
            EXPECT_EQ(type, kNone);
            EXPECT_EQ(toHex(streamThrough(encryptor, message, seed)), toHex(expected));
            Z_CR* decryptor = ready(c.id, false, keyBytes, {}, kNone);
            ASSERT_NE(decryptor, nullptr);
            EXPECT_EQ(toHex(streamThrough(decryptor, expected, seed + 3)), toHex(message));
        }
    }
}

// One-shot through Z_CR_cipher_update: the update and final in one call.
TEST_F(CipherObject, OneShotIsUpdateAndFinal) {
    const Bytes keyBytes = randomBytes(32, 61), iv = randomBytes(16, 62), message = randomBytes(77, 63);
    Z_CR* object = ready(kAes256Cbc, true, keyBytes, iv, kPkcs5);
    ASSERT_NE(object, nullptr);
    Bytes out(message.size() + 16);
    std::uint32_t length = static_cast<std::uint32_t>(out.size());
    ASSERT_EQ(Z_CR_cipher_update(object, message.data(), static_cast<std::uint32_t>(message.size()), out.data(),
                                 &length),
              0);
    out.resize(length);
    EXPECT_EQ(toHex(out), toHex(evpCrypt(kAes256Cbc, true, keyBytes, iv, message, true)));
}

}  // namespace
}  // namespace ops_test
