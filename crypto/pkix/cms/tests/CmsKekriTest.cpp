// The key-encryption-key recipient: the wrap-algorithm table, RFC 3394's vectors through the
// recipient, EnvelopedData both ways with `openssl cms -secretkey/-secretkeyid`, the key
// identifier, date and other-key attribute against asn1crypto, matching, and wrapped keys
// that fail their integrity check.

#include "CmsFixture.h"

#include "pkix/cms/cms_enveloped.h"
#include "keys/key_internal.h"
#include "objects/cr_internal.h"
#include "pkix/cms/cms_kekri.h"
#include "z_alg.h"
#include "z_err.h"
#include "z_pkey.h"
#include "z_time.h"

#include <algorithm>

namespace zel::test {
namespace {

// The tests build key-encryption-key recipients and symmetric keys on the base fixture's ctx and
// lib, and each helper that makes one records it in a list that TearDown empties. Messages cross
// in two directions: envelop() writes DER that openssl, asn1crypto or open() reads back, and
// opensslEncrypt() supplies DER that open() or a plain decode takes apart. A recipient needs its
// key-encryption key before a content key can be wrapped or unwrapped, so the helpers set that key
// first. Helpers that build things check each step themselves, while open() returns the first
// failing code for the test to judge.
class CmsKekriTest : public CmsTest {
protected:
    void TearDown() override {
        // Recipients go before the keys that were given to them, and both go before the base
        // teardown, because they were made from its ctx and lib.
        for (void* part : parts) static_cast<void>(zi_cms_part_free(part));
        for (Z_SKEY* key : keys) static_cast<void>(Z_SKEY_free(key));
        CmsTest::TearDown();
    }
    // Empty input passes a null data pointer, which makes a key object without bytes; tests hand
    // such a key to a query that fills it in. The fixture keeps ownership, so callers must not
    // free the result.
    Z_SKEY* key(const Octets& bytes) {
        Z_DATA data{static_cast<std::uint32_t>(bytes.size()), const_cast<std::uint8_t*>(bytes.data())};
        Z_SKEY* made = nullptr;
        EXPECT_EQ(Z_SKEY_new(lib, 0, bytes.empty() ? nullptr : &data, &made), 0);
        keys.push_back(made);
        return made;
    }
    // The identifier is set after the key because a key can bring an identifier of its own, as
    // VersionMatchingAndEdges shows; in this order the explicit one is the last to be set.
    void* recipient(const Octets& kek, const Octets& keyId) {
        void* part = nullptr;
        EXPECT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_KEK, &part), 0);
        parts.push_back(part);
        EXPECT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_KEK, 0, key(kek)), 0);
        Z_DATA id{static_cast<std::uint32_t>(keyId.size()), const_cast<std::uint8_t*>(keyId.data())};
        EXPECT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_KEY_ID, 0, &id), 0);
        return part;
    }
    // The bytes are copied out, so the result does not depend on the recipient afterwards. A null
    // pointer gives an empty vector, which makes a comparison fail instead of reading through
    // null.
    static Octets wrappedOf(void* part) {
        Z_DATA wrapped{};
        EXPECT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_WRAPPED_KEY, &wrapped), 0);
        return wrapped.data != nullptr ? Octets(wrapped.data, wrapped.data + wrapped.length) : Octets{};
    }
    // An EnvelopedData of `message` for one key-encryption-key recipient.
    Octets envelop(const Octets& message, std::int32_t algorithm, void* part) {
        CmsObject env;
        EXPECT_EQ(zi_cms_ctx_new_content(ctx, ZI_CMS_ENVELOPED_DATA, nullptr, &env.object), 0);
        EXPECT_EQ(Z_CMS_set_info(env.object, ZI_ENV_INFO_ALGORITHM, &algorithm), 0);
        Z_CMS_BYTES content{0, static_cast<std::uint32_t>(message.size()), const_cast<std::uint8_t*>(message.data())};
        EXPECT_EQ(Z_CMS_set_info(env.object, ZI_ENV_INFO_CONTENT, &content), 0);
        // The recipient has to be in place before the encrypt operation, since that is when the
        // new content key must reach it in wrapped form. The part also stays in the fixture's
        // list.
        EXPECT_EQ(zi_cms_enveloped_ctrl(env.object, ZI_ENV_ADD_RECIPIENT, 0, part), 0);
        EXPECT_EQ(zi_cms_enveloped_ctrl(env.object, ZI_ENV_ENCRYPT, 0, nullptr), 0);
        std::int32_t version = -1;
        EXPECT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_VERSION, &version), 0);
        std::int32_t length = 0;
        // A null buffer with capacity 0 only asks for the length. The second call gets that length
        // as its capacity and reports what it wrote, and the vector is then cut to that figure.
        EXPECT_EQ(zi_cms_enveloped_encode(env.object, 0, 0, nullptr, &length), 0);
        Octets der(static_cast<std::size_t>(length));
        EXPECT_EQ(zi_cms_enveloped_encode(env.object, 0, length, der.data(), &length), 0);
        der.resize(static_cast<std::size_t>(length));
        return der;
    }
    // Decodes, finds the recipient by key identifier, gives it the key-encryption key and decrypts.
    [[nodiscard]] int open(const Octets& der, const Octets& kek, const Octets& keyId, Octets& plain,
                           std::int32_t* version = nullptr) {
        CmsObject env;
        int rc = decode(der, ZI_CMS_ENVELOPED_DATA, ZI_CMS_INPUT_CONTENT_INFO, env);
        if (rc != 0) return rc;
        if (version != nullptr) {
            EXPECT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_VERSION, version), 0);
        }
        Z_DATA id{static_cast<std::uint32_t>(keyId.size()), const_cast<std::uint8_t*>(keyId.data())};
        // The 2 asks for a match by key identifier; 1, used in VersionMatchingAndEdges, asks by
        // certificate. The matching recipient comes back in find.result.
        ZI_CMS_FIND_PART find{2, &id, nullptr};
        rc = zi_cms_enveloped_ctrl(env.object, ZI_CMS_CTRL_FIND_PART, 0, &find);
        if (rc != 0) return rc;
        // The key-encryption key must be in the recipient before the decrypt operation, which
        // unwraps the content key with it. A wrong key is reported by the decrypt step, so its
        // code has to reach the caller unchanged.
        rc = zi_cms_part_set_info(find.result, ZI_KEKRI_INFO_KEK, 0, key(kek));
        if (rc == 0) rc = zi_cms_enveloped_ctrl(env.object, ZI_ENV_DECRYPT, 0, find.result);
        if (rc != 0) return rc;
        Z_CMS_BYTES content{1, 0, nullptr};
        rc = Z_CMS_get_info(env.object, ZI_ENV_INFO_CONTENT, &content);
        // The output is written only after every step has succeeded, so a vector that was empty
        // stays empty on failure. TamperedMessagesAreRefused depends on this.
        if (rc == 0) plain.assign(content.bytes, content.bytes + content.length);
        return rc;
    }
    // The cipher option sets the content cipher only; openssl picks the AES key wrap from the
    // length of the key-encryption key. The -binary option keeps it from converting line endings,
    // so the plaintext can be compared byte for byte.
    Octets opensslEncrypt(const Octets& message, const std::string& cipher, const Octets& kek, const Octets& keyId) {
        return opensslOut({"cms", "-encrypt", "-binary", "-in", file("in.bin", message), cipher, "-outform", "DER",
                           "-secretkey", hexOf(kek), "-secretkeyid", hexOf(keyId)});
    }
    // Only objects created directly by a test or helper belong in these lists. Recipients found
    // inside a decoded message are not added, so TearDown does not free them a second time.
    std::vector<void*> parts;
    std::vector<Z_SKEY*> keys;
};

TEST_F(CmsKekriTest, TheWrapAlgorithmTable) {
    // A row applies when the key-encryption key has its length and the content key is at least the
    // minimum and a multiple of the last size. A 32-byte content key fits, but 24 leaves 8 over 16
    // and fits no row. The zero row ends the table and is compared too, so a row added before it
    // shows up as a mismatch.
    const ZI_KEK_WRAP_ROW expected[] = {{16, 16, 16, 230}, {24, 16, 16, 231}, {32, 16, 16, 232}, {0, 0, 0, 0}};
    const ZI_KEK_WRAP_ROW* table = zi_cms_kek_wrap_alg_table();
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].kekLength, expected[i].kekLength);
        EXPECT_EQ(table[i].minimum, expected[i].minimum);
        EXPECT_EQ(table[i].multiple, expected[i].multiple);
        EXPECT_EQ(table[i].algorithm, expected[i].algorithm);
    }
}

// RFC 3394 section 4's vectors, wrapped by a recipient that chose its algorithm from the table;
// a 24-byte content key has no row and is refused unless the algorithm is set.
TEST_F(CmsKekriTest, RecipientsWrapRfc3394sVectors) {
    // All values are hex. Key wrap adds one 8-byte block, so 16 bytes of data become 24 and 32
    // become 40.
    struct Vector {
        const char *kek, *data, *wrapped;
        std::int32_t algorithm;
    };
    const Vector vectors[] = {
        {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
         "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5", Z_ALG_AES_128_KW},
        {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
         "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D", Z_ALG_AES_192_KW},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF",
         "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7", Z_ALG_AES_256_KW},
        {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
         "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
         "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21", Z_ALG_AES_256_KW},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.wrapped);
        void* part = recipient(fromHex(v.kek), octetsOf("id"));
        // Setting the content key wraps it at once with the key given in recipient(), and also
        // settles the algorithm if none was set. That is why the wrapped bytes and the algorithm
        // can be read straight afterwards.
        ASSERT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_CONTENT_KEY, 0, key(fromHex(v.data))), 0);
        EXPECT_EQ(hexOf(wrappedOf(part)), hexOf(fromHex(v.wrapped)));
        std::int32_t algorithm = 0;
        ASSERT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_WRAP_ALGORITHM, &algorithm), 0);
        EXPECT_EQ(algorithm, v.algorithm);
        // And back.
        Z_SKEY* out = key({});
        // The unwrapped key is delivered into the caller's key object, which starts without bytes,
        // so the bytes read next can only come from this call.
        ASSERT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_CONTENT_KEY, out), 0);
        Z_DATA bytes{};
        ASSERT_EQ(Z_SKEY_get_info(out, Z_SKEY_INFO_BYTES, &bytes), 0);
        EXPECT_EQ(hexOf(Octets(bytes.data, bytes.data + bytes.length)), hexOf(fromHex(v.data)));
    }
    // 24 bytes of RFC 3394 section 4.5's key data under a 256-bit key: no row fits.
    const Octets kek = fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const Octets data = fromHex("00112233445566778899AABBCCDDEEFF0001020304050607");
    void* part = recipient(kek, octetsOf("id"));
    // The key wrap itself works on 8-byte blocks and could take 24 bytes; the refusal comes from
    // the table's multiple of 16. The same recipient is used again below, so a refused key must
    // leave it usable.
    EXPECT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_CONTENT_KEY, 0, key(data)), Z_ERR_NOT_SUPPORTED);
    std::int32_t chosen = Z_ALG_AES_256_KW;
    // An algorithm set by hand takes the place of the table lookup, so the same 24 bytes are now
    // accepted and wrap to 32.
    ASSERT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_WRAP_ALGORITHM, 0, &chosen), 0);
    ASSERT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_CONTENT_KEY, 0, key(data)), 0);
    EXPECT_EQ(hexOf(wrappedOf(part)), hexOf(fromHex("A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1")));
}

TEST_F(CmsKekriTest, MessagesOpensslWritesDecrypt) {
    // The text is 89 bytes long, which is a multiple of neither 8 nor 16, so both the triple-DES
    // and the AES cases end in a partly filled block.
    const Octets message = octetsOf(std::string(70, 'k') + " under a shared key");
    const Octets keyId = fromHex("0102030405060708");
    // The content cipher and the key-encryption key vary separately, to show that the wrap follows
    // the latter: -aes256 with a 24-byte key gives AES-192 wrap. The -des3 and -aes192 cases carry
    // 24-byte content keys, which no table row covers, yet they must open because the message
    // names its wrap algorithm.
    struct Case {
        const char* cipher;
        std::size_t kekLength;
        std::int32_t wrap;
    };
    for (const Case& c : {Case{"-aes128", 16, Z_ALG_AES_128_KW}, Case{"-aes256", 24, Z_ALG_AES_192_KW},
                          Case{"-des3", 32, Z_ALG_AES_256_KW}, Case{"-aes192", 32, Z_ALG_AES_256_KW}}) {
        SCOPED_TRACE(std::string(c.cipher) + " " + std::to_string(c.kekLength));
        const Octets kek = randomBytes(c.kekLength, c.kekLength);
        const Octets der = opensslEncrypt(message, c.cipher, kek, keyId);
        CmsObject env;
        ASSERT_EQ(decode(der, 0, ZI_CMS_INPUT_CONTENT_INFO, env), 0);
        ZI_CMS_ENTRY_AT at{0, nullptr};
        ASSERT_EQ(Z_CMS_get_info(env.object, ZI_CMS_INFO_RECIPIENT, &at), 0);
        std::int32_t number = 0;
        ASSERT_EQ(zi_cms_obj_get_info(at.result, ZI_KEKRI_INFO_KIND, &number), 0);
        EXPECT_EQ(number, static_cast<std::int32_t>(ZI_CMS_PART_KEK));
        ASSERT_EQ(zi_cms_obj_get_info(at.result, ZI_KEKRI_INFO_WRAP_ALGORITHM, &number), 0);
        EXPECT_EQ(number, c.wrap);
        Z_DATA id{};
        ASSERT_EQ(zi_cms_obj_get_info(at.result, ZI_KEKRI_INFO_KEY_ID, &id), 0);
        EXPECT_EQ(hexOf(Octets(id.data, id.data + id.length)), hexOf(keyId));
        Octets plain;
        std::int32_t version = -1;
        ASSERT_EQ(open(der, kek, keyId, plain, &version), 0);
        EXPECT_EQ(plain, message);
        EXPECT_EQ(version, 2) << "a recipient of version 4 makes the EnvelopedData version 2";
        // Written back as read.
        std::int32_t length = 0;
        // open() decoded its own copy, so this object has only been queried and never given a key.
        // Its encoding must therefore match openssl's DER byte for byte.
        ASSERT_EQ(zi_cms_enveloped_encode(env.object, 0, 0, nullptr, &length), 0);
        Octets again(static_cast<std::size_t>(length));
        ASSERT_EQ(zi_cms_enveloped_encode(env.object, 0, length, again.data(), &length), 0);
        EXPECT_EQ(hexOf(again), hexOf(der));
    }
}

TEST_F(CmsKekriTest, MessagesMadeHereOpensslDecrypts) {
    const Octets message = octetsOf("made here for a key-encryption key");
    const Octets keyId = octetsOf("shared key 7");
    // The content ciphers here have 16- or 32-byte keys, which the table accepts. A cipher with a
    // 24-byte key would need the wrap algorithm set by hand, because recipient() leaves that
    // choice to the table.
    struct Case {
        std::int32_t algorithm;
        std::size_t kekLength;
        const char* wrapName;
    };
    for (const Case& c : {Case{Z_ALG_AES_128_CBC, 16, "id-aes128-wrap"}, Case{Z_ALG_AES_256_CBC, 24, "id-aes192-wrap"},
                          Case{Z_ALG_AES_128_CBC, 32, "id-aes256-wrap"}}) {
        SCOPED_TRACE(c.wrapName);
        const Octets kek = randomBytes(c.kekLength, 100 + c.kekLength);
        const Octets der = envelop(message, c.algorithm, recipient(kek, keyId));
        const std::string path = file("env.der", der);
        const Octets opened = opensslOut({"cms", "-decrypt", "-binary", "-inform", "DER", "-in", path, "-secretkey",
                                          hexOf(kek), "-secretkeyid", hexOf(keyId)});
        EXPECT_EQ(opened, message);
        const std::string printed = runOpenssl({"cms", "-cmsout", "-print", "-inform", "DER", "-in", path});
        EXPECT_NE(printed.find(c.wrapName), std::string::npos) << printed;
        // Version 4 is the recipient's and version 2 the EnvelopedData's. The search covers the
        // whole printout, so it shows that both values occur but not where.
        EXPECT_NE(printed.find("version: 4"), std::string::npos) << printed;
        EXPECT_NE(printed.find("version: 2"), std::string::npos) << printed;
        Octets plain;
        ASSERT_EQ(open(der, kek, keyId, plain), 0);
        EXPECT_EQ(plain, message);
    }
}

// The optional date and other-key attribute, written here and read by asn1crypto, then read
// back here.
TEST_F(CmsKekriTest, DateAndOtherKeyAttribute) {
    const Octets kek = randomBytes(16, 5), keyId = octetsOf("dated");
    void* part = recipient(kek, keyId);
    Z_TIME_CTX* times = nullptr;
    ASSERT_EQ(zi_cms_ctx_get_info(ctx, ZI_CMS_CTX_TIME, &times), 0);
    Z_TIME* date = nullptr;
    ASSERT_EQ(Z_TIME_new(times, nullptr, 0, &date), 0);
    // Every field after the year has a different value (02, 03, 04, 05, 06), so swapped fields
    // would show.
    const std::string text = "20310203040506Z";
    ASSERT_EQ(Z_TIME_from_string(date, Z_TIME_FORM_GENERALIZED, reinterpret_cast<const std::uint8_t*>(text.data()),
                                 static_cast<std::int32_t>(text.size())), 0);
    EXPECT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_DATE, 0, date), 0);
    // The date is freed before the message is encoded, so the recipient must not rely on the
    // caller's object once it has been set.
    Z_TIME_free(date);
    // 1.2.3.4 with an INTEGER 5 as its value.
    Octets oid = {0x2A, 0x03, 0x04}, value = {0x02, 0x01, 0x05};
    // The identifier is given as bare content bytes: 0x2A is 42, or 1 * 40 + 2, for 1.2, followed
    // by 3 and 4. The value is a whole DER element with its tag and length, which is why 020105 is
    // expected back.
    ZI_CMS_OTHER_KEY_ATTR other{3, oid.data(), 3, value.data()};
    ASSERT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_OTHER, 0, &other), 0);
    oid[0] = value[2] = 0;  // copied: the caller's bytes may change
    const Octets message = octetsOf("dated message");
    const Octets der = envelop(message, Z_ALG_AES_128_CBC, part);
    const std::string script = R"(
import sys
from asn1crypto import cms
info = cms.ContentInfo.load(bytes.fromhex(sys.stdin.read().strip()))
r = info['content']['recipient_infos'][0].chosen
kekid = r['kekid']
print(r['version'].native, kekid['key_identifier'].native.hex(), kekid['date'].native.strftime('%Y%m%d%H%M%S'),
      kekid['other']['key_attr_id'].native, kekid['other']['key_attr'].dump().hex(), r['key_encryption_algorithm']['algorithm'].native)
)";
    EXPECT_EQ(trimmed(runPython(script, hexOf(der))), "v4 " + hexOf(keyId) + " 20310203040506 1.2.3.4 020105 aes128_wrap");
    CmsObject env;
    ASSERT_EQ(decode(der, 0, ZI_CMS_INPUT_CONTENT_INFO, env), 0);
    ZI_CMS_ENTRY_AT at{0, nullptr};
    ASSERT_EQ(Z_CMS_get_info(env.object, ZI_CMS_INFO_RECIPIENT, &at), 0);
    Z_TIME* read = nullptr;
    ASSERT_EQ(zi_cms_obj_get_info(at.result, ZI_KEKRI_INFO_DATE, &read), 0);
    std::uint8_t back[32] = {};
    std::int32_t length = 0;
    ASSERT_EQ(Z_TIME_to_string(read, Z_TIME_FORM_GENERALIZED, back, &length, sizeof back), 0);
    // The string is built up to the first zero byte. The text takes 15 of the 32 zeroed bytes, so
    // a terminator is there whether or not the call writes one.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), text);
    ZI_CMS_OTHER_KEY_ATTR* readOther = nullptr;
    ASSERT_EQ(zi_cms_obj_get_info(at.result, ZI_KEKRI_INFO_OTHER, &readOther), 0);
    EXPECT_EQ(hexOf(Octets(readOther->oid, readOther->oid + readOther->oidLength)), "2a0304");
    EXPECT_EQ(hexOf(Octets(readOther->value, readOther->value + readOther->valueLength)), "020105");
    Octets plain;
    ASSERT_EQ(open(der, kek, keyId, plain), 0);
    EXPECT_EQ(plain, message);
}

// A wrapped key that fails its integrity check, and a wrong key-encryption key, are refused
// with a code and give no content and no key; flipped content or IV bytes give no plaintext.
TEST_F(CmsKekriTest, TamperedMessagesAreRefused) {
    const Octets message = octetsOf(std::string(48, 'w'));
    const Octets kek = randomBytes(16, 21), keyId = fromHex("AA55");
    const Octets der = opensslEncrypt(message, "-aes128", kek, keyId);
    Octets plain;
    // The untouched message must open first; otherwise the refusals below could have some other
    // cause than the changed bytes.
    ASSERT_EQ(open(der, kek, keyId, plain), 0);
    ASSERT_EQ(plain, message);
    // The wrapped key: 24 bytes after 04 18.
    const Octets header = {0x04, 0x18};
    // 0x18 is 24: a 16-byte AES-128 content key plus the 8 bytes that wrapping adds. Recipients
    // come before the encrypted content in the DER, so the search meets this field first.
    const auto at = std::search(der.begin(), der.end(), header.begin(), header.end());
    ASSERT_NE(at, der.end());
    const auto keyStart = static_cast<std::size_t>(at - der.begin()) + header.size();
    Octets badKey = der;
    badKey[keyStart + 5] ^= 0x01;
    Octets out;
    EXPECT_EQ(open(badKey, kek, keyId, out), Z_ERR_BAD_DATA);
    EXPECT_TRUE(out.empty());
    Octets wrongKek = kek;
    // The wrong key keeps its 16-byte length, so it is the integrity check that has to refuse it
    // and not a length check.
    wrongKek[0] ^= 0x80;
    EXPECT_EQ(open(der, wrongKek, keyId, out), Z_ERR_BAD_DATA);
    EXPECT_TRUE(out.empty());
    // The IV: 16 bytes after 04 10 in the content-encryption parameters.
    const Octets ivHeader = {0x04, 0x10};
    // The search starts after the 24 wrapped bytes, so a chance 04 10 among them cannot be taken
    // for the IV header.
    const auto iv = std::search(der.begin() + static_cast<std::ptrdiff_t>(keyStart + 24), der.end(), ivHeader.begin(),
                                ivHeader.end());
    ASSERT_NE(iv, der.end());
    Octets badIv = der;
    // The 2 skips the header to the first IV byte. In CBC this flips the same bit of the first
    // plaintext byte, turning 'w' (0x77) into 'v' (0x76), and leaves the padding intact, so
    // decryption can succeed with altered text.
    badIv[static_cast<std::size_t>(iv - der.begin()) + 2] ^= 0x01;
    Octets badContent = der;
    // The 48-byte message is padded to 64 bytes at the end of the DER, so this hits ciphertext
    // byte 44, in the third block. That block decrypts to garbage, and one bit changes in byte 60,
    // which is padding.
    badContent[der.size() - 20] ^= 0x01;
    for (const Octets* bad : {&badIv, &badContent}) {
        Octets opened;
        const int rc = open(*bad, kek, keyId, opened);
        // CBC has no integrity check, so an error code and a success with different text are both
        // accepted. Only getting the original message back would be wrong.
        if (rc == 0) {
            EXPECT_NE(opened, message);
        }
    }
}

// Operation 114 with a recipient that cannot unwrap leaves the object's key as it was.
TEST_F(CmsKekriTest, AFailedUnwrapKeepsTheKey) {
    const Octets kek = randomBytes(16, 31), keyId = octetsOf("k");
    const Octets der = opensslEncrypt(octetsOf("x"), "-aes128", kek, keyId);
    CmsObject env;
    ASSERT_EQ(decode(der, 0, ZI_CMS_INPUT_CONTENT_INFO, env), 0);
    Z_SKEY* before = key(randomBytes(16, 32));
    ASSERT_EQ(Z_CMS_set_info(env.object, ZI_ENV_INFO_KEY_COPY, before), 0);
    Z_SKEY* held = nullptr;
    // The object was given a copy, so the pointer to compare later is the one it holds now and not
    // the caller's key.
    ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_KEY, &held), 0);
    ZI_CMS_ENTRY_AT at{0, nullptr};
    ASSERT_EQ(Z_CMS_get_info(env.object, ZI_CMS_INFO_RECIPIENT, &at), 0);
    Octets wrong = kek;
    wrong[15] ^= 1;
    ASSERT_EQ(zi_cms_part_set_info(at.result, ZI_KEKRI_INFO_KEK, 0, key(wrong)), 0);
    EXPECT_EQ(zi_cms_enveloped_ctrl(env.object, ZI_ENV_DECRYPT, 0, at.result), Z_ERR_BAD_DATA);
    Z_SKEY* after = nullptr;
    ASSERT_EQ(Z_CMS_get_info(env.object, ZI_ENV_INFO_KEY, &after), 0);
    // Equal pointers show that the failed unwrap did not replace the held key; the key's bytes are
    // not compared.
    EXPECT_EQ(after, held);
}

TEST_F(CmsKekriTest, VersionMatchingAndEdges) {
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_KEK, &part), 0);
    parts.push_back(part);
    Z_DATA id{};
    EXPECT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_KEY_ID, &id), Z_ERR_NOT_FOUND);
    ZI_CMS_OTHER_KEY_ATTR* other = nullptr;
    EXPECT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_OTHER, &other), Z_ERR_NOT_FOUND);
    Z_TIME* date = nullptr;
    EXPECT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_DATE, &date), Z_ERR_NOT_FOUND);
    std::int32_t length = 0;
    // This recipient has no identifier, date, attribute or key yet. Absent fields, and encoding
    // without them, answer not found, while wrapping or unwrapping without a key-encryption key
    // answers not available.
    EXPECT_EQ(zi_cms_kekri_encode_der(part, 0, nullptr, &length), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_CONTENT_KEY, 0, key(randomBytes(16, 1))), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_CONTENT_KEY, key({})), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(zi_cms_obj_get_info(part, 9999, &length), Z_ERR_NOT_SUPPORTED);

    // A key's own identifier becomes the recipient's.
    Z_SKEY* kek = key(randomBytes(16, 2));
    Z_DATA label{5, reinterpret_cast<std::uint8_t*>(const_cast<char*>("label"))};
    // The label must be on the key before the key is given to the recipient, since that call is
    // where the identifier is taken over.
    ASSERT_EQ(zi_skey_set_info(kek, 18187, &label), 0);
    ASSERT_EQ(zi_cms_part_set_info(part, ZI_KEKRI_INFO_KEK, 0, kek), 0);
    ASSERT_EQ(zi_cms_obj_get_info(part, ZI_KEKRI_INFO_KEY_ID, &id), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id.data), id.length), "label");

    // Matching: by key identifier only, never an empty one, never by certificate.
    Z_DATA same{5, label.data};
    Z_DATA empty{0, label.data};
    // These views share the label's bytes and differ only in length. Four bytes give "labe", so a
    // prefix must not count as a match.
    Z_DATA differs{4, label.data};
    ZI_CMS_FIND_PART find{2, &same, nullptr};
    ASSERT_EQ(zi_cms_item_ctrl(part, ZI_CMS_CTRL_FIND_PART, 0, &find), 0);
    EXPECT_EQ(find.result, part);
    for (Z_DATA* other : {&empty, &differs}) {
        // The result is preset to the recipient, so a null afterwards proves that the call cleared
        // it. No match is still a return of 0, so callers have to look at the result.
        find = {2, other, part};
        ASSERT_EQ(zi_cms_item_ctrl(part, ZI_CMS_CTRL_FIND_PART, 0, &find), 0);
        EXPECT_EQ(find.result, nullptr);
    }
    // The identifier is the one that matched above and only the lookup kind changes, so the null
    // result is due to the kind.
    find = {1, &same, part};
    ASSERT_EQ(zi_cms_item_ctrl(part, ZI_CMS_CTRL_FIND_PART, 0, &find), 0);
    EXPECT_EQ(find.result, nullptr);

    // Version 4 whatever the decoded element said.
    const Octets kekBytes = randomBytes(16, 3);
    const Octets der = opensslEncrypt(octetsOf("v"), "-aes128", kekBytes, octetsOf("v"));
    // This is the INTEGER 4 followed by the tag of the SEQUENCE that holds the key identifier. The
    // fourth byte makes a chance match elsewhere less likely.
    const Octets versionFour = {0x02, 0x01, 0x04, 0x30};
    auto at = std::search(der.begin(), der.end(), versionFour.begin(), versionFour.end());
    ASSERT_NE(at, der.end());
    Octets three = der;
    // Offset 2 is the integer's value byte. Replacing 4 with 3 keeps every length in the DER
    // correct, so the message still decodes.
    three[static_cast<std::size_t>(at - der.begin()) + 2] = 0x03;
    CmsObject env;
    ASSERT_EQ(decode(three, 0, ZI_CMS_INPUT_CONTENT_INFO, env), 0);
    ZI_CMS_ENTRY_AT entry{0, nullptr};
    ASSERT_EQ(Z_CMS_get_info(env.object, ZI_CMS_INFO_RECIPIENT, &entry), 0);
    std::int32_t version = 0;
    ASSERT_EQ(zi_cms_obj_get_info(entry.result, ZI_KEKRI_INFO_VERSION, &version), 0);
    EXPECT_EQ(version, 4);
}

}  // namespace
}  // namespace zel::test
