// The key-transport recipient against `openssl cms -encrypt -recip` and python3-cryptography:
// recipients openssl writes are decoded, matched and give the content key that decrypts the
// content; recipients made here carry the key to the private key. A ciphertext that does not
// decrypt gives a random key of the expected length, as a wrong key does.

#include "CmsRecipientFixture.h"

#include "KernelTestSupport.h"

#include "z_err.h"

#include <sstream>

namespace zel::test {
namespace {

// The recipient info and the encrypted content of an EnvelopedData file (asn1crypto).
constexpr const char* kSplit =
    "import sys\nfrom asn1crypto import cms\n"
    "ci = cms.ContentInfo.load(open(sys.stdin.read().strip(), 'rb').read())\n"
    "env = ci['content']\n"
    "eci = env['encrypted_content_info']\n"
    "print(env['recipient_infos'][0].chosen.dump().hex())\n"
    "print(eci['content_encryption_algorithm']['algorithm'].native)\n"
    "print(eci['content_encryption_algorithm']['parameters'].native.hex())\n"
    "print(eci['encrypted_content'].native.hex())\n";

// Decrypts CBC content with PKCS #7 padding (python3-cryptography).
constexpr const char* kOpen =
    "import sys\nfrom cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
    "from cryptography.hazmat.primitives import padding\n"
    "name, key, iv, data = sys.stdin.read().split()\n"
    "key, iv, data = bytes.fromhex(key), bytes.fromhex(iv), bytes.fromhex(data)\n"
    "alg = algorithms.AES(key) if name.startswith('aes') else algorithms.TripleDES(key)\n"
    "d = Cipher(alg, modes.CBC(iv)).decryptor()\n"
    "p = d.update(data) + d.finalize()\n"
    "u = padding.PKCS7(alg.block_size).unpadder()\n"
    "print((u.update(p) + u.finalize()).hex())\n";

TEST_F(CmsRecipientTest, RecipientsOpensslWritesGiveTheContentKey) {
    const Octets message = octetsOf("enveloped for one recipient");
    const std::string input = file("in.bin", message);
    struct Case {
        const char* option;
        std::size_t keyLength;
    };
    for (const Case& c : {Case{"-aes128", 16}, Case{"-aes192", 24}, Case{"-aes256", 32}, Case{"-des3", 24}}) {
        SCOPED_TRACE(c.option);
        const Octets enveloped = opensslOut({"cms", "-encrypt", "-binary", "-in", input, c.option, "-outform", "DER",
                                             "-recip", mine.certPath});
        std::istringstream split(runPython(kSplit, file("env.der", enveloped)));
        std::string ktriHex, algorithm, ivHex, contentHex;
        split >> ktriHex >> algorithm >> ivHex >> contentHex;
        void* part = decodePart(fromHex(ktriHex));

        std::int32_t version = -1, kind = 0;
        ASSERT_EQ(zi_cms_obj_get_info(part, ZI_KTRI_VERSION, &version), 0);
        EXPECT_EQ(version, 0);
        ASSERT_EQ(zi_cms_obj_get_info(part, ZI_KTRI_KIND, &kind), 0);
        EXPECT_EQ(kind, static_cast<std::int32_t>(ZI_CMS_PART_KEY_TRANSPORT));
        // It matches its own certificate only.
        ZI_CMS_FIND_PART find{1, mine.cert, nullptr};
        ASSERT_EQ(zi_cms_item_ctrl(part, ZI_CMS_CTRL_FIND_PART, 0, &find), 0);
        EXPECT_EQ(find.result, part);
        find = {1, other.cert, nullptr};
        ASSERT_EQ(zi_cms_item_ctrl(part, ZI_CMS_CTRL_FIND_PART, 0, &find), 0);
        EXPECT_EQ(find.result, nullptr);
        find = {2, mine.cert, part};
        ASSERT_EQ(zi_cms_item_ctrl(part, ZI_CMS_CTRL_FIND_PART, 0, &find), 0);
        EXPECT_EQ(find.result, nullptr);

        Octets key;
        EXPECT_EQ(contentKey(part, c.keyLength, key), Z_ERR_NOT_AVAILABLE);  // no private key yet
        ASSERT_EQ(zi_cms_part_set_info(part, ZI_KTRI_PRIVATE_KEY, 0, mine.privateKey), 0);
        ASSERT_EQ(contentKey(part, c.keyLength, key), 0);
        ASSERT_EQ(key.size(), c.keyLength);
        const std::string opened =
            trimmed(runPython(kOpen, algorithm + " " + hexOf(key) + " " + ivHex + " " + contentHex));
        EXPECT_EQ(opened, hexOf(message));
        // Without a length to stand in for, the key is what the ciphertext held.
        Octets plain;
        ASSERT_EQ(contentKey(part, 0, plain), 0);
        EXPECT_EQ(plain, key);
        // Written back as it was read.
        std::int32_t length = 0;
        ASSERT_EQ(zi_cms_ktri_encode_der(part, 0, nullptr, &length), 0);
        Octets again(static_cast<std::size_t>(length));
        ASSERT_EQ(zi_cms_ktri_encode_der(part, 0, again.data(), &length), 0);
        EXPECT_EQ(hexOf(again), ktriHex);
    }
}

TEST_F(CmsRecipientTest, ARecipientMadeFromACertificateCarriesTheKeyToItsPrivateKey) {
    void* part = nullptr;
    ASSERT_EQ(zi_cms_part_create(ctx, nullptr, ZI_CMS_PART_KEY_TRANSPORT, &part), 0);
    parts.push_back(part);
    ASSERT_EQ(zi_cms_part_set_info(part, ZI_KTRI_CERTIFICATE, 0, mine.cert), 0);
    const Octets keyBytes = fromHex("000102030405060708090a0b0c0d0e0f");
    Z_DATA bytes{16, const_cast<std::uint8_t*>(keyBytes.data())};
    Z_SKEY* key = nullptr;
    ASSERT_EQ(Z_SKEY_new(lib, 0, &bytes, &key), 0);
    ASSERT_EQ(zi_cms_part_set_info(part, ZI_KTRI_CONTENT_KEY, 0, key), 0);
    Z_DATA encrypted{};
    ASSERT_EQ(zi_cms_obj_get_info(part, ZI_KTRI_ENCRYPTED_KEY, &encrypted), 0);
    EXPECT_EQ(encrypted.length, 256u);
    const Octets first(encrypted.data, encrypted.data + encrypted.length);
    // With 0x100 an encrypted key already there stays.
    ASSERT_EQ(zi_cms_part_set_info(part, ZI_KTRI_CONTENT_KEY, ZI_KTRI_KEEP_KEY, key), 0);
    ASSERT_EQ(zi_cms_obj_get_info(part, ZI_KTRI_ENCRYPTED_KEY, &encrypted), 0);
    EXPECT_EQ(Octets(encrypted.data, encrypted.data + encrypted.length), first);
    static_cast<void>(Z_SKEY_free(key));

    std::int32_t length = 0;
    ASSERT_EQ(zi_cms_ktri_encode_der(part, 0, nullptr, &length), 0);
    Octets der(static_cast<std::size_t>(length));
    ASSERT_EQ(zi_cms_ktri_encode_der(part, 0, der.data(), &length), 0);
    // asn1crypto reads it; python3-cryptography opens the key with the private key.
    static_cast<void>(runOpenssl({"x509", "-in", mine.certPath, "-outform", "DER", "-out", (dir / "mine.der").string()}));
    const std::string again = trimmed(runPython(
        "import sys\nfrom asn1crypto import cms, x509\n"
        "from cryptography.hazmat.primitives import serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import padding\n"
        "der, keyPath, certPath = sys.stdin.read().split()\n"
        "r = cms.KeyTransRecipientInfo.load(bytes.fromhex(der))\n"
        "cert = x509.Certificate.load(open(certPath, 'rb').read())\n"
        "rid = r['rid'].chosen\n"
        "key = serialization.load_pem_private_key(open(keyPath, 'rb').read(), None)\n"
        "print(r['version'].native, r['key_encryption_algorithm']['algorithm'].native,\n"
        "      rid['issuer'] == cert.issuer, rid['serial_number'].native == cert.serial_number,\n"
        "      key.decrypt(r['encrypted_key'].native, padding.PKCS1v15()).hex())\n",
        hexOf(der) + " " + mine.keyPath + " " + (dir / "mine.der").string()));
    EXPECT_EQ(again, "v0 rsaes_pkcs1v15 True True 000102030405060708090a0b0c0d0e0f");
}

TEST_F(CmsRecipientTest, FailuresToDecryptLookLikeAWrongKey) {
    const std::string input = file("in.bin", octetsOf("tamper"));
    const Octets enveloped = opensslOut({"cms", "-encrypt", "-binary", "-in", input, "-aes128", "-outform", "DER",
                                         "-recip", mine.certPath});
    std::istringstream split(runPython(kSplit, file("env.der", enveloped)));
    std::string ktriHex;
    split >> ktriHex;
    void* good = decodePart(fromHex(ktriHex));
    ASSERT_EQ(zi_cms_part_set_info(good, ZI_KTRI_PRIVATE_KEY, 0, mine.privateKey), 0);
    Octets trueKey;
    ASSERT_EQ(contentKey(good, 16, trueKey), 0);

    // A flipped byte in the encrypted key (bad padding), and the right ciphertext opened with
    // another recipient's key: both answer 0 with 16 bytes that are not the key, each time new.
    Z_DATA encrypted{};
    ASSERT_EQ(zi_cms_obj_get_info(good, ZI_KTRI_ENCRYPTED_KEY, &encrypted), 0);
    Octets flipped(encrypted.data, encrypted.data + encrypted.length);
    flipped[10] ^= 0x40;
    void* damaged = decodePart(fromHex(ktriHex));
    Z_DATA flippedData{static_cast<std::uint32_t>(flipped.size()), flipped.data()};
    ASSERT_EQ(zi_cms_part_set_info(damaged, ZI_KTRI_ENCRYPTED_KEY, 0, &flippedData), 0);
    ASSERT_EQ(zi_cms_part_set_info(damaged, ZI_KTRI_PRIVATE_KEY, 0, mine.privateKey), 0);
    void* wrongKey = decodePart(fromHex(ktriHex));
    ASSERT_EQ(zi_cms_part_set_info(wrongKey, ZI_KTRI_PRIVATE_KEY, 0, other.privateKey), 0);
    for (void* part : {damaged, wrongKey}) {
        Octets first, second;
        ASSERT_EQ(contentKey(part, 16, first), 0);
        ASSERT_EQ(contentKey(part, 16, second), 0);
        EXPECT_EQ(first.size(), 16u);
        EXPECT_NE(first, trueKey);
        EXPECT_NE(first, second);
        // Without a length to stand in for, both fail with the same answer.
        Octets none;
        EXPECT_EQ(contentKey(part, 0, none), Z_ERR_FAILED);
    }
    // A key of the wrong expected length is no better than a wrong key.
    Octets longer;
    ASSERT_EQ(contentKey(good, 32, longer), 0);
    EXPECT_EQ(longer.size(), 32u);
    EXPECT_NE(Octets(longer.begin(), longer.begin() + 16), trueKey);
}

// The decrypted content key is wiped before its memory goes back: key-transport decryption run
// over a memory object that notes every block freed with a byte not zero, for a key that opens
// (of a known length and of none), and for one that does not open (the random stand-in path).
TEST_F(CmsRecipientTest, DecryptedContentKeyIsWipedBeforeItsMemoryGoesBack) {
    const std::string input = file("in.bin", octetsOf("wiped"));
    const Octets enveloped =
        opensslOut({"cms", "-encrypt", "-binary", "-in", input, "-aes128", "-outform", "DER", "-recip", mine.certPath});
    std::istringstream split(runPython(kSplit, file("env.der", enveloped)));
    std::string ktriHex;
    split >> ktriHex;
    const Octets der = fromHex(ktriHex);
    struct Case {
        const char* name;
        Z_PKEY* key;
        std::size_t expected;
    };
    LedgerMem ledger;
    for (const Case& c :
         {Case{"opens, 16 bytes expected", mine.privateKey, 16}, Case{"opens, no length known", mine.privateKey, 0},
          Case{"another key: the stand-in", other.privateKey, 16}}) {
        SCOPED_TRACE(c.name);
        void* part = nullptr;
        std::int32_t consumed = 0;
        ASSERT_EQ(zi_cms_part_new(ctx, ledger.get(), 0, ZI_CMS_PART_KEY_TRANSPORT,
                                  static_cast<std::int32_t>(der.size()), der.data(), &consumed, &part),
                  0);
        ASSERT_EQ(zi_cms_part_set_info(part, ZI_KTRI_PRIVATE_KEY, 0, c.key), 0);
        const std::size_t allocations = ledger.allocations();
        const std::vector<std::size_t> before = ledger.unwipedFrees();
        Octets key;
        const int rc = contentKey(part, c.expected, key);
        EXPECT_TRUE(rc == 0 || (c.expected == 0 && rc == Z_ERR_FAILED)) << rc;
        EXPECT_GT(ledger.allocations(), allocations) << "the decryption did not run over the ledger";
        EXPECT_EQ(ledger.unwipedFrees(), before);
        static_cast<void>(zi_cms_part_free(part));
    }
    EXPECT_EQ(ledger.strayFrees(), 0);
}

}  // namespace
}  // namespace zel::test
