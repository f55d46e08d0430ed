// The cipher objects of DES, triple DES, Camellia, RC2 and RC5 on the built-in list: every
// mode streamed in random pieces both ways, with and without padding, against OpenSSL's EVP
// (its legacy provider for DES, triple DES and RC2). OpenSSL has no RC5: its ECB object
// meets the published RC5-32/12/16 examples, and the other RC5 modes, ciphertext stealing
// included, are built here from those blocks by their textbook definitions.

#include "AeadOracle.h"
#include "CipherStreaming.h"
#include "OpsFixture.h"

#include "z_alg.h"
#include "z_cr.h"
#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ops_test {
namespace {

using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::toHex;

// The setting ids are written as numbers and go to Z_CR_set_info and Z_CR_get_info with a pointer
// to a 32-bit integer.
constexpr std::int32_t kPaddingTypeId = 41020;
constexpr std::int32_t kEffectiveBitsId = 41001;
constexpr std::int32_t kNone = 0, kPkcs5 = 1;

// One row ties an object's id to OpenSSL's name for the same cipher. The id alone does not
// identify a row: Z_ALG_RC2_CBC stands in the table with a 16-byte and a 7-byte key.
struct Legacy {
    std::int32_t id;
    std::size_t keyLength;
    const char* name;  // OpenSSL's
    std::size_t blockSize;
    bool block;  // ECB or CBC: whole blocks, the paddings apply
    // When false, the test passes an empty IV, which ready() turns into a null pointer for the
    // init.
    bool iv;
    unsigned rc2Bits;  // RC2: the effective key bits OpenSSL is told (the key's length in bits)
};
void PrintTo(const Legacy& c, std::ostream* os) { *os << c.name; }

// Each pair of id and key length must stay unique, because the test names are built from the two.
// In the RC2 rows the last column is eight times the key length, so 7 bytes give 56 and 11 bytes
// give 88; a mismatch would make OpenSSL run another key schedule than the object.
const Legacy kLegacy[] = {
    {Z_ALG_DES_ECB, 8, "DES-ECB", 8, true, false, 0},
    {Z_ALG_DES_CBC, 8, "DES-CBC", 8, true, true, 0},
    {Z_ALG_DES_CFB64, 8, "DES-CFB", 8, false, true, 0},
    {Z_ALG_DES_OFB, 8, "DES-OFB", 8, false, true, 0},
    {Z_ALG_DES_EDE, 16, "DES-EDE", 8, true, false, 0},
    {Z_ALG_DES_EDE3, 24, "DES-EDE3", 8, true, false, 0},
    {Z_ALG_DES_EDE_CBC, 16, "DES-EDE-CBC", 8, true, true, 0},
    {Z_ALG_DES_EDE3_CBC, 24, "DES-EDE3-CBC", 8, true, true, 0},
    {Z_ALG_DES_EDE_CFB64, 16, "DES-EDE-CFB", 8, false, true, 0},
    {Z_ALG_DES_EDE3_CFB64, 24, "DES-EDE3-CFB", 8, false, true, 0},
    {Z_ALG_DES_EDE_OFB64, 16, "DES-EDE-OFB", 8, false, true, 0},
    {Z_ALG_DES_EDE3_OFB64, 24, "DES-EDE3-OFB", 8, false, true, 0},
    {Z_ALG_CAM_128_ECB, 16, "CAMELLIA-128-ECB", 16, true, false, 0},
    {Z_ALG_CAM_128_CBC, 16, "CAMELLIA-128-CBC", 16, true, true, 0},
    {Z_ALG_CAM_128_CFB, 16, "CAMELLIA-128-CFB", 16, false, true, 0},
    {Z_ALG_CAM_128_OFB, 16, "CAMELLIA-128-OFB", 16, false, true, 0},
    {Z_ALG_CAM_192_ECB, 24, "CAMELLIA-192-ECB", 16, true, false, 0},
    {Z_ALG_CAM_192_CBC, 24, "CAMELLIA-192-CBC", 16, true, true, 0},
    {Z_ALG_CAM_192_CFB, 24, "CAMELLIA-192-CFB", 16, false, true, 0},
    {Z_ALG_CAM_192_OFB, 24, "CAMELLIA-192-OFB", 16, false, true, 0},
    {Z_ALG_CAM_256_ECB, 32, "CAMELLIA-256-ECB", 16, true, false, 0},
    {Z_ALG_CAM_256_CBC, 32, "CAMELLIA-256-CBC", 16, true, true, 0},
    {Z_ALG_CAM_256_CFB, 32, "CAMELLIA-256-CFB", 16, false, true, 0},
    {Z_ALG_CAM_256_OFB, 32, "CAMELLIA-256-OFB", 16, false, true, 0},
    {Z_ALG_RC2_ECB, 16, "RC2-ECB", 8, true, false, 128},
    {Z_ALG_RC2_CBC, 16, "RC2-CBC", 8, true, true, 128},
    {Z_ALG_RC2_CBC, 7, "RC2-CBC", 8, true, true, 56},
    {Z_ALG_RC2_CFB, 16, "RC2-CFB", 8, false, true, 128},
    {Z_ALG_RC2_OFB, 11, "RC2-OFB", 8, false, true, 88},
    {Z_ALG_RC2_40_CBC, 5, "RC2-40-CBC", 8, true, true, 40},
};

class CipherObjects : public OnBuiltInList {
protected:
    // Returns an object with its padding set and its init done, or nullptr when either the
    // creation or the init failed. Callers test the pointer with ASSERT_NE before they stream. An
    // empty IV becomes a null pointer, which is how the ECB cases start.
    Z_CR* ready(std::int32_t id, bool encrypt, const Bytes& keyBytes, const Bytes& iv, std::int32_t padding) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, id);
        if (object == nullptr) return nullptr;
        // The padding is set before the init, and for the stream modes too, so that no case
        // depends on the object's default.
        EXPECT_EQ(Z_CR_set_info(object, kPaddingTypeId, &padding), 0);
        Z_DATA ivData = dataOf(iv);
        int rc = encrypt ? Z_CR_cipher_encrypt_init(object, key(keyBytes), iv.empty() ? nullptr : &ivData)
                         : Z_CR_cipher_decrypt_init(object, key(keyBytes), iv.empty() ? nullptr : &ivData);
        EXPECT_EQ(rc, 0);
        return rc == 0 ? object : nullptr;
    }
};

class LegacyCiphers : public CipherObjects, public ::testing::WithParamInterface<Legacy> {};

// Each size takes a fresh key, message and IV from its own seed, so a failing case repeats
// exactly. The object's ciphertext is compared with OpenSSL's as hex, padding included, then a
// second object turns the ciphertext back into the message.
TEST_P(LegacyCiphers, RandomSplitsEqualOpenSsl) {
    const Legacy& c = GetParam();
    std::uint64_t seed = static_cast<std::uint64_t>(c.id) * 1000 + c.keyLength;
    // CFB and OFB take any length as it is, so they run once without padding; ECB and CBC run both
    // ways.
    for (std::int32_t padding : c.block ? std::vector<std::int32_t>{kNone, kPkcs5} : std::vector<std::int32_t>{kNone}) {
        // The sizes lie on and beside the block borders of 8 and 16 bytes, with longer ones to
        // cross many pieces.
        for (std::size_t size : {0, 1, 7, 8, 9, 15, 16, 17, 33, 100, 1000, 4099}) {
            // Without padding a block mode takes whole blocks only. Of these sizes, 0, 8, 16 and
            // 1000 remain for 8-byte blocks, but just 0 and 16 for Camellia.
            if (padding == kNone && c.block && size % c.blockSize != 0) continue;
            seed += 10;
            SCOPED_TRACE("padding " + std::to_string(padding) + ", " + std::to_string(size) + " bytes");
            const Bytes keyBytes = randomBytes(c.keyLength, seed), message = randomBytes(size, seed + 1);
            const Bytes iv = c.iv ? randomBytes(c.blockSize, seed + 2) : Bytes{};
            const Bytes expected = evpByName(c.name, true, keyBytes, iv, message, padding == kPkcs5, c.rc2Bits);

            Z_CR* encryptor = ready(c.id, true, keyBytes, iv, padding);
            ASSERT_NE(encryptor, nullptr);
            EXPECT_EQ(toHex(streamAndFinish(encryptor, message, seed)), toHex(expected));
            Z_CR* decryptor = ready(c.id, false, keyBytes, iv, padding);
            ASSERT_NE(decryptor, nullptr);
            // The decryptor gets OpenSSL's ciphertext, not the encryptor's, so a mistake shared by
            // both directions of the object cannot cancel out.
            EXPECT_EQ(toHex(streamAndFinish(decryptor, expected, seed + 5)), toHex(message));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Legacy, LegacyCiphers, ::testing::ValuesIn(kLegacy),
                         [](const ::testing::TestParamInfo<Legacy>& info) {
                             // GoogleTest allows letters, digits and underscores in these names,
                             // which rules out OpenSSL's hyphenated ones. The key length keeps the
                             // two RC2-CBC rows apart.
                             return std::to_string(info.param.id) + "_" + std::to_string(info.param.keyLength);
                         });

// RC2 runs with the key's length in bits unless effective bits were set: the object then
// answers the bits it took, and a setting made first is kept.
TEST_F(CipherObjects, Rc2EffectiveBitsFollowTheKeyUnlessSet) {
    const Bytes keyBytes = randomBytes(16, 1), iv = randomBytes(8, 2), message = randomBytes(64, 3);
    Z_CR* object = ready(Z_ALG_RC2_CBC, true, keyBytes, iv, kPkcs5);
    ASSERT_NE(object, nullptr);
    std::int32_t bits = 0;
    ASSERT_EQ(Z_CR_get_info(object, kEffectiveBitsId, &bits), 0);
    EXPECT_EQ(bits, 128);

    // This object is made without ready(), so its padding is left at the default. The comparison
    // below asks OpenSSL for padded output, 72 bytes for the 64-byte message, and so pins that
    // default as well.
    Z_CR* set = make(Z_CR_KIND_CIPHER, Z_ALG_RC2_CBC);
    ASSERT_NE(set, nullptr);
    std::int32_t sixtyFour = 64;
    ASSERT_EQ(Z_CR_set_info(set, kEffectiveBitsId, &sixtyFour), 0);
    Z_DATA ivData = dataOf(iv);
    // The key still has 128 bits; had the init replaced the setting by the key's length, both the
    // ciphertext and the bits read back would differ from those for 64.
    ASSERT_EQ(Z_CR_cipher_encrypt_init(set, key(keyBytes), &ivData), 0);
    EXPECT_EQ(toHex(streamAndFinish(set, message, 4)), toHex(evpByName("RC2-CBC", true, keyBytes, iv, message, true, 64)));
    ASSERT_EQ(Z_CR_get_info(set, kEffectiveBitsId, &bits), 0);
    EXPECT_EQ(bits, 64);
}

// With the key check on, a key holding a weak DES block is refused; two-key triple DES takes
// 16-byte keys only.
TEST_F(CipherObjects, DesKeyCheckAndTwoKeyLengths) {
    constexpr std::int32_t kKeyCheckId = 41019;
    // The second key has an ordinary first half and a semi-weak DES key, 01fe01fe01fe01fe, as its
    // second half. It is refused only if the check looks at each 8-byte part and not just the
    // first.
    const Bytes weak = fromHex("0101010101010101"), semiWeakInside = fromHex("001122334455667701fe01fe01fe01fe");
    const Bytes iv = randomBytes(8, 1);
    Z_DATA ivData = dataOf(iv);
    struct Case {
        std::int32_t id;
        const Bytes* keyBytes;
    };
    // Three objects separate the causes: the same key passes with the check off and fails with it
    // on, and a random key of the same length passes with it on. The refusal thus comes from the
    // key's content.
    for (const Case& c : {Case{Z_ALG_DES_CBC, &weak}, Case{Z_ALG_DES_EDE_CBC, &semiWeakInside}}) {
        SCOPED_TRACE(c.id);
        Z_CR* unchecked = make(Z_CR_KIND_CIPHER, c.id);
        EXPECT_EQ(Z_CR_cipher_encrypt_init(unchecked, key(*c.keyBytes), &ivData), 0);
        Z_CR* checked = make(Z_CR_KIND_CIPHER, c.id);
        std::int32_t on = 1;
        ASSERT_EQ(Z_CR_set_info(checked, kKeyCheckId, &on), 0);
        EXPECT_EQ(Z_CR_cipher_encrypt_init(checked, key(*c.keyBytes), &ivData), Z_ERR_BAD_DATA);
        Z_CR* good = make(Z_CR_KIND_CIPHER, c.id);
        ASSERT_EQ(Z_CR_set_info(good, kKeyCheckId, &on), 0);
        EXPECT_EQ(Z_CR_cipher_encrypt_init(good, key(randomBytes(c.keyBytes->size(), 2)), &ivData), 0);
    }
    Z_CR* twoKey = make(Z_CR_KIND_CIPHER, Z_ALG_DES_EDE_CBC);
    // 24 bytes would fit three-key triple DES; the two-key object must refuse them, not cut them
    // to 16.
    EXPECT_EQ(Z_CR_cipher_encrypt_init(twoKey, key(randomBytes(24, 3)), &ivData), Z_ERR_BAD_LENGTH);
}

// The key check is an object setting, not a property the implementation must have: it held
// for the first init only, and every later init failed to find an implementation (10008),
// good key or weak. Each init of one object checks its own key.
TEST_F(CipherObjects, TheKeyCheckHoldsForEveryInit) {
    constexpr std::int32_t kKeyCheckId = 41019;
    const Bytes weak = fromHex("0101010101010101"), iv = randomBytes(8, 4), message = randomBytes(24, 5);
    Z_DATA ivData = dataOf(iv);
    Z_CR* object = make(Z_CR_KIND_CIPHER, Z_ALG_DES_CBC);
    std::int32_t on = 1, padding = kNone;
    ASSERT_EQ(Z_CR_set_info(object, kKeyCheckId, &on), 0);
    ASSERT_EQ(Z_CR_set_info(object, kPaddingTypeId, &padding), 0);
    // From the second round on, the good init follows a refused one, so the loop also shows that a
    // refusal leaves the object usable. The message has 24 bytes, three whole blocks, because
    // padding is off.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const Bytes good = randomBytes(8, 10 + round);
        ASSERT_EQ(Z_CR_cipher_encrypt_init(object, key(good), &ivData), 0);
        EXPECT_EQ(toHex(streamAndFinish(object, message, 1)), toHex(evpByName("DES-CBC", true, good, iv, message, false)));
        EXPECT_EQ(Z_CR_cipher_encrypt_init(object, key(weak), &ivData), Z_ERR_BAD_DATA);
        std::int32_t check = 0;
        ASSERT_EQ(Z_CR_get_info(object, kKeyCheckId, &check), 0);
        EXPECT_EQ(check, 1);
    }
}

// ---- RC5-32/12/16 --------------------------------------------------------------------------

constexpr std::size_t kRc5Block = 8;

// The helpers build the expected output of the other modes from single blocks of the ECB object.
// Those expectations are therefore only as good as that object, which the published examples pin
// on their own.
class Rc5Objects : public CipherObjects {
protected:
    // Raw RC5 blocks through the ECB object without padding.
    Bytes blocks(const Bytes& keyBytes, const Bytes& data, bool encrypt) {
        Z_CR* ecb = ready(Z_ALG_RC5_ECB, encrypt, keyBytes, {}, kNone);
        if (ecb == nullptr) return {};
        return streamAndFinish(ecb, data, 1);
    }
    Bytes block(const Bytes& keyBytes, const Bytes& data) { return blocks(keyBytes, data, true); }

    // Takes the first n bytes of each input, so a partial last block can meet a full block of key
    // stream.
    static Bytes xored(const Bytes& a, const Bytes& b, std::size_t n) {
        Bytes out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
        return out;
    }

    // CBC over whole blocks (the caller pads).
    Bytes cbc(const Bytes& keyBytes, const Bytes& iv, const Bytes& data) {
        // The chain value starts as the IV and is then the ciphertext block just made. The data
        // must be a multiple of 8 bytes, since each step slices a full block.
        Bytes out, chain = iv;
        for (std::size_t at = 0; at < data.size(); at += kRc5Block) {
            Bytes in(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + kRc5Block));
            chain = block(keyBytes, xored(in, chain, kRc5Block));
            out.insert(out.end(), chain.begin(), chain.end());
        }
        return out;
    }

    // 64-bit CFB and OFB, the last block possibly partial.
    Bytes feedback(const Bytes& keyBytes, const Bytes& iv, const Bytes& data, bool cfb) {
        Bytes out, shift = iv;
        for (std::size_t at = 0; at < data.size(); at += kRc5Block) {
            // For 17 bytes the steps take 8, 8 and 1 bytes.
            std::size_t n = std::min(kRc5Block, data.size() - at);
            Bytes stream = block(keyBytes, shift);
            Bytes in(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n));
            Bytes done = xored(in, stream, n);
            out.insert(out.end(), done.begin(), done.end());
            // CFB feeds back the ciphertext, OFB the raw key stream. A partial CFB block would be
            // too short to encrypt again, but it can only be the last one, after which the loop
            // ends.
            shift = cfb ? done : stream;
        }
        return out;
    }

    static Bytes pkcs5(Bytes data) {
        // The pad is 1 to 8 bytes, never 0: 9 bytes of data get seven bytes of value 7, while 8
        // bytes or none get a whole block of value 8.
        std::size_t pad = kRc5Block - data.size() % kRc5Block;
        data.insert(data.end(), pad, static_cast<std::uint8_t>(pad));
        return data;
    }

    // CBC-CS3: CBC over the message zero-padded to whole blocks, the last two blocks swapped
    // and the one that ends up last cut to the length of the message's last part.
    Bytes cs3(const Bytes& keyBytes, const Bytes& iv, const Bytes& data) {
        std::size_t blocksNeeded = (data.size() + kRc5Block - 1) / kRc5Block;
        Bytes padded = data;
        padded.resize(blocksNeeded * kRc5Block, 0);
        Bytes c = cbc(keyBytes, iv, padded);
        // A single block has no neighbour to swap with, so the result is plain CBC.
        if (blocksNeeded < 2) return c;
        // The length of the last part is 1 to 8. For 17 bytes there are three blocks and the last
        // part is 1, so the output is C1, C3 and the first byte of C2, 17 bytes again. For 16
        // bytes nothing is cut, yet the two blocks are still swapped.
        std::size_t last = data.size() - (blocksNeeded - 1) * kRc5Block;
        Bytes out(c.begin(), c.end() - 2 * static_cast<std::ptrdiff_t>(kRc5Block));
        out.insert(out.end(), c.end() - static_cast<std::ptrdiff_t>(kRc5Block), c.end());
        auto secondLast = c.end() - 2 * static_cast<std::ptrdiff_t>(kRc5Block);
        out.insert(out.end(), secondLast, secondLast + static_cast<std::ptrdiff_t>(last));
        return out;
    }
};

// The examples of the RC5 paper, each ciphertext the next plaintext, through the ECB object.
TEST_F(Rc5Objects, EcbMeetsThePublishedExamples) {
    // The rows depend on their order, because each one encrypts the ciphertext of the row before;
    // the first encrypts eight zero bytes.
    const std::pair<const char*, const char*> chain[] = {
        {"00000000000000000000000000000000", "21a5dbee154b8f6d"},
        {"915f4619be41b2516355a50110a9ce91", "f7c013ac5b2b8952"},
        {"783348e75aeb0f2fd7b169bb8dc16787", "2f42b3b70369fc92"},
        {"dc49db1375a5584f6485b413b5f12baf", "65c178b284d197cc"},
        {"5269f149d41ba0152497574d7f153125", "eb44e415da319824"},
    };
    Bytes plain(kRc5Block, 0);
    for (const auto& [keyHex, ciphertext] : chain) {
        SCOPED_TRACE(keyHex);
        EXPECT_EQ(toHex(blocks(fromHex(keyHex), plain, true)), ciphertext);
        EXPECT_EQ(toHex(blocks(fromHex(keyHex), fromHex(ciphertext), false)), toHex(plain));
        plain = fromHex(ciphertext);
    }
}

TEST_F(Rc5Objects, ModesInRandomSplitsEqualTheirDefinitions) {
    std::uint64_t seed = 9000;
    for (std::size_t size : {0, 1, 7, 8, 9, 17, 100, 1000}) {
        seed += 10;
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const Bytes keyBytes = randomBytes(16, seed), iv = randomBytes(kRc5Block, seed + 1);
        const Bytes message = randomBytes(size, seed + 2);
        struct Case {
            std::int32_t id;
            std::int32_t padding;
            Bytes expected;
        };
        // The padded CBC case gets its padding from pkcs5() here and from the object there, so the
        // object receives the bare message.
        std::vector<Case> cases = {
            {Z_ALG_RC5_CBC, kPkcs5, cbc(keyBytes, iv, pkcs5(message))},
            {Z_ALG_RC5_CFB, kNone, feedback(keyBytes, iv, message, true)},
            {Z_ALG_RC5_OFB, kNone, feedback(keyBytes, iv, message, false)},
        };
        if (size % kRc5Block == 0) {
            cases.push_back({Z_ALG_RC5_CBC_NO_PAD, kNone, cbc(keyBytes, iv, message)});
            // This expectation comes from the ECB object itself, cut into pieces by another seed.
            // It shows that the split does not matter; the values are pinned by the published
            // examples.
            cases.push_back({Z_ALG_RC5_ECB, kNone, blocks(keyBytes, message, true)});
        }
        // Ciphertext stealing needs at least one block.
        if (size >= kRc5Block) cases.push_back({Z_ALG_RC5_CTS, kNone, cs3(keyBytes, iv, message)});
        for (const Case& c : cases) {
            SCOPED_TRACE("algorithm " + std::to_string(c.id));
            const Bytes ivOrNone = c.id == Z_ALG_RC5_ECB ? Bytes{} : iv;
            Z_CR* encryptor = ready(c.id, true, keyBytes, ivOrNone, c.padding);
            ASSERT_NE(encryptor, nullptr);
            EXPECT_EQ(toHex(streamAndFinish(encryptor, message, seed + 3)), toHex(c.expected));
            Z_CR* decryptor = ready(c.id, false, keyBytes, ivOrNone, c.padding);
            ASSERT_NE(decryptor, nullptr);
            EXPECT_EQ(toHex(streamAndFinish(decryptor, c.expected, seed + 4)), toHex(message));
        }
    }
}

}  // namespace
}  // namespace ops_test
