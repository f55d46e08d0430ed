// The password-based cipher objects: PBES1 against PBKDF1 over nettle's digests and `openssl
// enc`, PBES2 against hashlib.pbkdf2_hmac and `openssl enc` (RC5 by round trip), OpenSSL's
// PBES2 files, copies, and the refusals of the settings.

#include "OpsFixture.h"

#include "dispatch/cr_records.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "objects/pbe/key_pbe.h"
#include "provider/ops/pbe/pbe_op.h"

#include <gtest/gtest.h>
#include <nettle/md2.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ops_test::dataOf;
using ops_test::notesOf;
using ops_test::OnBuiltInList;
using ops_test::providerNote;
using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::runOpenssl;
using zel::test::toHex;

// OpenSSL 3 keeps single DES and RC2 in its legacy provider, while AES and triple DES come from
// the default one. Naming a provider on the command line stops the default one from loading by
// itself, so both have to be listed.
const std::vector<std::string> kLegacy = {"-provider", "legacy", "-provider", "default"};

// The key and IV go in as raw hex with -K and -iv, so `enc` derives nothing and writes no salt
// header: the output is bare ciphertext. Its PKCS padding stays on, so a 50-byte message gives 56
// bytes with an 8-byte block and 64 with AES. The strings carry binary data, zero bytes included.
Bytes opensslEnc(const std::string& cipher, const Bytes& key, const Bytes& iv, const Bytes& message) {
    std::vector<std::string> args = {"enc", "-" + cipher, "-K", toHex(key), "-iv", toHex(iv)};
    args.insert(args.end(), kLegacy.begin(), kLegacy.end());
    const std::string out = runOpenssl(args, std::string(message.begin(), message.end()));
    return Bytes(out.begin(), out.end());
}

// PKCS #5 PBKDF1 over nettle's digest: T_1 = H(P || S), T_i = H(T_{i-1}).
template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, std::size_t, const std::uint8_t*),
          void (*Digest)(Ctx*, std::size_t, std::uint8_t*), std::size_t Size>
Bytes pbkdf1(const Bytes& password, const Bytes& salt, int iterations) {
    // The result has the digest's full size, 16 bytes for MD2 and MD5 and 20 for SHA-1. The tests
    // cut the 16 bytes they need from its front.
    Bytes t(Size);
    Ctx ctx;
    Init(&ctx);
    Update(&ctx, password.size(), password.data());
    Update(&ctx, salt.size(), salt.data());
    Digest(&ctx, Size, t.data());
    // The hash of password and salt above already counts as the first iteration, so the loop
    // starts at 1: a count of 5 hashes four more times, and a count of 1 skips the loop.
    for (int i = 1; i < iterations; ++i) {
        Init(&ctx);
        Update(&ctx, t.size(), t.data());
        Digest(&ctx, Size, t.data());
    }
    return t;
}

// Ids other than MD2 and MD5 fall through to SHA-1, so a new digest needs its own case here or it
// is compared with SHA-1 output.
Bytes pbkdf1Of(std::int32_t digest, const Bytes& password, const Bytes& salt, int iterations) {
    switch (digest) {
    case Z_ALG_MD2: return pbkdf1<md2_ctx, md2_init, md2_update, md2_digest, MD2_DIGEST_SIZE>(password, salt, iterations);
    case Z_ALG_MD5: return pbkdf1<md5_ctx, md5_init, md5_update, md5_digest, MD5_DIGEST_SIZE>(password, salt, iterations);
    default: return pbkdf1<sha1_ctx, sha1_init, sha1_update, sha1_digest, SHA1_DIGEST_SIZE>(password, salt, iterations);
    }
}

class PbeObjects : public OnBuiltInList {
protected:
    // Encrypts (direction 1) or decrypts in one step; the code of the first failing call.
    [[nodiscard]] int run(Z_CR* object, std::int32_t direction, const Bytes* iv, const Bytes& in, Bytes* out) {
        // A null `iv` becomes a null argument to the init, which is how PBES1 runs, its IV being
        // derived along with the key. The key argument is null in both directions because the
        // object derives the key from its password.
        Z_DATA ivData = iv != nullptr ? dataOf(*iv) : Z_DATA{0, nullptr};
        const Z_DATA* ivArg = iv != nullptr ? &ivData : nullptr;
        int rc = direction == 1 ? Z_CR_cipher_encrypt_init(object, nullptr, ivArg)
                                : Z_CR_cipher_decrypt_init(object, nullptr, ivArg);
        // An init refusal is returned before `out` is touched, so tests of refusals read the
        // init's own code here.
        if (rc != 0) return rc;
        // The 32 spare bytes leave room for padding, which adds at most one block: 16 bytes with
        // AES, 8 with the other ciphers. `length` goes in as the capacity and comes back as the
        // number of bytes written.
        out->assign(in.size() + 32, 0);
        std::uint32_t length = static_cast<std::uint32_t>(out->size());
        rc = Z_CR_cipher_update(object, in.data(), static_cast<std::uint32_t>(in.size()), out->data(), &length);
        if (rc == 0) out->resize(length);
        return rc;
    }

    // An object and its copy end the same message alike (one-shot: update and final).
    void expectSameFinish(Z_CR* object, Z_CR* copy, const Bytes& message) {
        // The two outputs are compared with each other and not with an oracle, so both objects
        // must have taken the same input before the call. The call ends the message on both. A
        // failed ASSERT leaves this helper alone; the calling test goes on.
        Bytes outputs[2];
        Z_CR* both[2] = {object, copy};
        for (int i = 0; i < 2; ++i) {
            outputs[i].assign(message.size() + 32, 0);
            auto length = static_cast<std::uint32_t>(outputs[i].size());
            ASSERT_EQ(Z_CR_cipher_update(both[i], message.data(), static_cast<std::uint32_t>(message.size()),
                                         outputs[i].data(), &length),
                      0);
            outputs[i].resize(length);
        }
        EXPECT_EQ(toHex(outputs[0]), toHex(outputs[1]));
    }

    // The two zeros are the PRF and the inner cipher, which PBES1 does not take from the caller:
    // the algorithm id given to `make` already fixes digest and cipher.
    Z_CR* pbes1(std::int32_t algorithm, const Bytes& password, const Bytes& salt, std::int32_t count) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, algorithm);
        ZI_CR_PBE_PARAMS params{dataOf(password), dataOf(salt), count, 0, 0};
        EXPECT_EQ(Z_CR_set_info(object, ZI_PBE_SET_ALL, &params), 0);
        return object;
    }

    // The object's algorithm is Z_ALG_PBES2 whatever the inner cipher, which travels in the
    // parameters. Mind the order: this function takes the cipher before the PRF, while the
    // structure holds the PRF first. Both are 32-bit integers, so the compiler would not notice a
    // swap.
    Z_CR* pbes2(std::int32_t cipher, std::int32_t prf, const Bytes& password, const Bytes& salt, std::int32_t count) {
        Z_CR* object = make(Z_CR_KIND_CIPHER, Z_ALG_PBES2);
        ZI_CR_PBE_PARAMS params{dataOf(password), dataOf(salt), count, prf, cipher};
        EXPECT_EQ(Z_CR_set_info(object, ZI_PBE_SET_ALL, &params), 0);
        return object;
    }
};

// ---- PBES1 ------------------------------------------------------------------------------------

// Each PBES1 object derives 16 bytes with PBKDF1 and uses bytes 0 to 7 as the key, 8 to 15 as
// the IV: the same ciphertext as `openssl enc` given them; it decrypts back.
TEST_F(PbeObjects, Pbes1MatchesPbkdf1AndOpensslEnc) {
    struct Case {
        std::int32_t algorithm, digest;
        const char* opensslCipher;
    };
    const Bytes password = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    for (const Case& c : {Case{Z_ALG_PBE_MD2_DES, Z_ALG_MD2, "des-cbc"}, Case{Z_ALG_PBE_MD2_RC2_64, Z_ALG_MD2, "rc2-64-cbc"},
                          Case{Z_ALG_PBE_MD5_DES, Z_ALG_MD5, "des-cbc"}, Case{Z_ALG_PBE_MD5_RC2_64, Z_ALG_MD5, "rc2-64-cbc"},
                          Case{Z_ALG_PBE_SHA1_DES, Z_ALG_SHA1, "des-cbc"},
                          Case{Z_ALG_PBE_SHA1_RC2_64, Z_ALG_SHA1, "rc2-64-cbc"}}) {
        SCOPED_TRACE(c.algorithm);
        // The second argument fixes the bytes drawn, so a failing scheme can be run again with the
        // same salt and message.
        const Bytes salt = randomBytes(8, c.algorithm);
        // Multiplication and remainder bind before the addition, so a positive id gives a count
        // from 1 to 1500. An id of 300, for example, gives 2100 % 1500 = 600 and a count of 601.
        const int count = 1 + c.algorithm * 7 % 1500;
        // The length lies between 37 and 41 bytes, around the 8-byte block boundary: 37 bytes pad
        // to 40, while 40 bytes gain a whole block and become 48.
        const Bytes message = randomBytes(37 + c.algorithm % 5, c.algorithm + 1);
        const Bytes derived = pbkdf1Of(c.digest, password, salt, count);
        const Bytes key(derived.begin(), derived.begin() + 8);
        const Bytes iv(derived.begin() + 8, derived.begin() + 16);

        Bytes ours;
        // Encryption and decryption each get a fresh object, so the way back depends on the
        // settings alone and not on state left by the first run.
        ASSERT_EQ(run(pbes1(c.algorithm, password, salt, count), 1, nullptr, message, &ours), 0);
        EXPECT_EQ(toHex(ours), toHex(opensslEnc(c.opensslCipher, key, iv, message)));
        Bytes back;
        ASSERT_EQ(run(pbes1(c.algorithm, password, salt, count), 0, nullptr, ours, &back), 0);
        EXPECT_EQ(toHex(back), toHex(message));
    }
}

// The scheme table's MD2 rows (no OpenSSL 3 has them) run through the PBES1 objects: the
// ciphertext of PBKDF1 over nettle's MD2 and `openssl enc`.
TEST_F(PbeObjects, Md2SchemesMatchNettleAndOpensslEnc) {
    struct Case {
        const char* oidHex;
        const char* opensslCipher;
    };
    const Bytes password = {'m', 'd', '2'};
    const Bytes salt = fromHex("F0E1D2C3B4A59687");
    const Bytes message = randomBytes(30, 5);
    // Both schemes use MD2 with the same password, salt and count, so one derivation serves both
    // rows. The 2048 here must equal the count passed to zi_key_pbe_crypt below.
    const Bytes derived = pbkdf1Of(Z_ALG_MD2, password, salt, 2048);
    const Bytes key(derived.begin(), derived.begin() + 8), iv(derived.begin() + 8, derived.begin() + 16);
    for (const Case& c : {Case{"2A864886F70D010501", "des-cbc"}, Case{"2A864886F70D010504", "rc2-64-cbc"}}) {
        const Bytes oid = fromHex(c.oidHex);
        // The item borrows the vector's memory, so the vector must outlive it and must not be
        // resized while the item is in use. The const_cast is there because the item's pointer is
        // not const; the one item written through is `out`, whose buffer is not const.
        auto item = [](const Bytes& bytes, std::int32_t tag) {
            Z_ITEM made{};
            made.data = const_cast<std::uint8_t*>(bytes.data());
            made.length = static_cast<std::int32_t>(bytes.size());
            made.tag = tag;
            return made;
        };
        // Tags 6 and 4 are ASN.1's OBJECT IDENTIFIER and OCTET STRING. The items hold contents
        // without tag and length bytes, so the kind is told by this field. The password's field
        // holds ZI_PBE_PASSWORD_TEXT instead.
        Z_ITEM oidItem = item(oid, 6), in = item(message, 4), pass = item(password, ZI_PBE_PASSWORD_TEXT),
               saltItem = item(salt, 4);
        // One extra 8-byte block is enough for the padding: the 30-byte message becomes 32 bytes
        // in a buffer of 38.
        Bytes buffer(message.size() + 8);
        Z_ITEM out = item(buffer, 4);
        ASSERT_EQ(zi_key_pbe_crypt(ctx, &out, &in, &oidItem, &pass, &saltItem, 2048, 1), 0) << c.oidHex;
        // `out.length` went in as the buffer's capacity and now holds the bytes written, so the
        // unused tail is cut off before the comparison.
        buffer.resize(static_cast<std::size_t>(out.length));
        EXPECT_EQ(toHex(buffer), toHex(opensslEnc(c.opensslCipher, key, iv, message))) << c.oidHex;
    }
}

// The settings read back from the key derivation; a key argument is refused; a copy made after
// the init goes on as the original does.
TEST_F(PbeObjects, Pbes1SettingsInitAndCopy) {
    const Bytes password = {'a', 'b', 'c'};
    const Bytes salt = fromHex("0001020304050607");
    Z_CR* object = pbes1(Z_ALG_PBE_SHA1_DES, password, salt, 5);
    // Eight bytes is the right size for a DES key, so the refusal is about a key being given at
    // all and not about its length.
    Z_SKEY* aKey = key(fromHex("0011223344556677"));
    EXPECT_EQ(Z_CR_cipher_encrypt_init(object, aKey, nullptr), Z_ERR_BAD_VALUE);
    // The same object is initialised after the refusal, which shows that a refused key leaves its
    // settings usable.
    ASSERT_EQ(Z_CR_cipher_encrypt_init(object, nullptr, nullptr), 0);
    std::int32_t count = 0;
    EXPECT_EQ(Z_CR_get_info(object, ZI_PBE_SET_ITERATIONS, &count), 0);
    EXPECT_EQ(count, 5);
    Z_DATA gotSalt{};
    EXPECT_EQ(Z_CR_get_info(object, ZI_PBE_SET_SALT, &gotSalt), 0);
    EXPECT_EQ(toHex(Bytes(gotSalt.data, gotSalt.data + gotSalt.length)), toHex(salt));
    std::int32_t unknown = 0;
    EXPECT_EQ(Z_CR_get_info(object, 41001, &unknown), Z_ERR_NOT_SUPPORTED);

    // The message is split so that the copy is made in mid-stream: 16 bytes, two whole DES blocks,
    // go in before it and 21 after it. A copy that lost the CBC chaining value would give a
    // different second part.
    const Bytes first = randomBytes(16, 3), second = randomBytes(21, 4);
    std::uint32_t length = 64;
    Bytes head(64);
    ASSERT_EQ(Z_CR_cipher_process(object, first.data(), 16, head.data(), &length), 0);
    Z_CR* copy = nullptr;
    ASSERT_EQ(object->method->duplicate(object, 0, &copy), 0);
    // The copy comes from the method table and not from `make`, so it is added to the fixture's
    // list by hand.
    objects.push_back(copy);
    expectSameFinish(object, copy, second);
}

// ---- PBES2 ------------------------------------------------------------------------------------

struct Pbes2Cipher {
    std::int32_t id;
    const char* opensslName;  // null: no OpenSSL cipher (RC5), checked by round trip
    // Length in bytes that the object is expected to choose by itself for this cipher; the test
    // reads it back without having set it.
    std::int32_t keyLength;
    std::int32_t ivLength;
};
// The IV length is the cipher's block size, 16 for AES and 8 for the rest. An entry added here is
// picked up by both loops of the test below, which must stay in step.
const Pbes2Cipher kPbes2Ciphers[] = {
    {Z_ALG_DES_CBC, "des-cbc", 8, 8},          {Z_ALG_RC2_CBC, "rc2-cbc", 16, 8},
    {Z_ALG_DES_EDE3_CBC, "des-ede3-cbc", 24, 8}, {Z_ALG_RC2_40_CBC, "rc2-40-cbc", 5, 8},
    {Z_ALG_RC5_CBC, nullptr, 16, 8},           {Z_ALG_AES_128_CBC, "aes-128-cbc", 16, 16},
    {Z_ALG_AES_192_CBC, "aes-192-cbc", 24, 16},  {Z_ALG_AES_256_CBC, "aes-256-cbc", 32, 16},
};
struct Prf {
    std::int32_t id;
    // Goes unchanged into the Python script as the digest name for hashlib, so it must be spelled
    // as hashlib spells it.
    const char* hashlibName;
};
const Prf kPrfs[] = {{Z_ALG_HMAC_SHA1, "sha1"},
                     {Z_ALG_HMAC_SHA224, "sha224"},
                     {Z_ALG_HMAC_SHA256, "sha256"},
                     {Z_ALG_HMAC_SHA384, "sha384"},
                     {Z_ALG_HMAC_SHA512, "sha512"}};

// Eight ciphers by five PRFs: the key is hashlib's PBKDF2 of the password, and the output that
// of `openssl enc` with that key and the IV given.
TEST_F(PbeObjects, Pbes2MatchesHashlibAndOpensslEnc) {
    // The same password stands as b"s3cret" inside the Python script below; changing one without
    // the other makes the derived keys differ.
    const Bytes password = {'s', '3', 'c', 'r', 'e', 't'};
    std::string input;
    for (const Pbes2Cipher& c : kPbes2Ciphers) {
        // The forty derivations are collected as lines of digest, salt, count and key length and
        // handed to a single Python process, instead of starting one per pair.
        for (const Prf& prf : kPrfs) {
            const Bytes salt = randomBytes(16, c.id * 7 + prf.id);
            input += std::string(prf.hashlibName) + " " + toHex(salt) + " " + std::to_string(100 + c.id) + " " +
                     std::to_string(c.keyLength) + "\n";
        }
    }
    const std::string keys = zel::test::runPython(R"(
import hashlib, sys
for line in sys.stdin.read().splitlines():
    name, salt, count, length = line.split()
    print(hashlib.pbkdf2_hmac(name, b"s3cret", bytes.fromhex(salt), int(count), int(length)).hex())
)",
                                                  input);
    // The keys come back one per line without any label, so they are matched by position: the
    // loops below must visit ciphers and PRFs in the order of the loops above.
    std::istringstream expectedKeys(keys);
    for (const Pbes2Cipher& c : kPbes2Ciphers) {
        for (const Prf& prf : kPrfs) {
            SCOPED_TRACE(std::to_string(c.id) + " " + prf.hashlibName);
            std::string keyHex;
            expectedKeys >> keyHex;
            // Draws the same salt as the first loop by repeating its arguments; the expression
            // must stay identical in both places.
            const Bytes salt = randomBytes(16, c.id * 7 + prf.id);
            const Bytes iv = randomBytes(static_cast<std::size_t>(c.ivLength), c.id + prf.id);
            const Bytes message = randomBytes(50, c.id * prf.id);
            Z_CR* object = pbes2(c.id, prf.id, password, salt, 100 + c.id);
            // The effective key bits are a setting apart from the key length. Here 16 key bytes
            // make 128 bits. The value is set before the init, and again on the decrypting object,
            // since both directions must expand the key alike.
            if (c.id == Z_ALG_RC2_CBC) {
                std::int32_t bits = 128;  // OpenSSL's rc2-cbc: as many effective bits as key bits
                ASSERT_EQ(Z_CR_set_info(object, ZI_PBE_SET_RC2_BITS, &bits), 0);
            }
            Bytes ours;
            ASSERT_EQ(run(object, 1, &iv, message, &ours), 0);
            std::int32_t keyLength = 0;
            // The key length was not among the settings given, so this checks the value the object
            // took from its cipher.
            EXPECT_EQ(Z_CR_get_info(object, ZI_PBE_SET_KEY_LENGTH, &keyLength), 0);
            EXPECT_EQ(keyLength, c.keyLength);
            if (c.opensslName != nullptr) {
                EXPECT_EQ(toHex(ours), toHex(opensslEnc(c.opensslName, fromHex(keyHex), iv, message)));
            } else {
                // Fifty bytes pad to seven 8-byte blocks, 56 bytes. The contents are covered by
                // the decryption below.
                EXPECT_EQ(ours.size(), 56u);
            }
            Z_CR* back = pbes2(c.id, prf.id, password, salt, 100 + c.id);
            if (c.id == Z_ALG_RC2_CBC) {
                std::int32_t bits = 128;
                ASSERT_EQ(Z_CR_set_info(back, ZI_PBE_SET_RC2_BITS, &bits), 0);
            }
            Bytes plain;
            ASSERT_EQ(run(back, 0, &iv, ours, &plain), 0);
            EXPECT_EQ(toHex(plain), toHex(message));
        }
    }
}

// OpenSSL's `-topk8 -v2 aes-256-cbc -v2prf hmacWithSHA512` output opens with our PBES2 object
// given the parameters the file carries.
TEST_F(PbeObjects, OpensslPbes2FilesOpen) {
    // `genpkey` writes PEM and `pkcs8` turns it into unencrypted PKCS #8 in DER. These bytes are
    // both the input of the encryption below and the plaintext expected back.
    const std::string key = runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-outform", "DER"},
                                       runOpenssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}));
    // The rounds use counts 1000 to 1002 and passwords pw0 to pw2, so a count or password that is
    // not taken from the settings would show.
    for (int round = 0; round < 3; ++round) {
        const std::string file = runOpenssl({"pkcs8", "-topk8", "-v2", "aes-256-cbc", "-v2prf", "hmacWithSHA512", "-iter",
                                             std::to_string(1000 + round), "-inform", "DER", "-outform", "DER",
                                             "-passout", "pass:pw" + std::to_string(round)},
                                            key);
        // salt, count, IV and the encrypted data, read from the file by pyasn1.
        const std::string fields = zel::test::runPython(R"(
import sys
from pyasn1.codec.der import decoder
epki, _ = decoder.decode(bytes.fromhex(sys.stdin.read().strip()))
params = epki[0][1]
kdf, scheme = params[0], params[1]
print(bytes(kdf[1][0]).hex(), int(kdf[1][1]), str(kdf[1][2][0]) if len(kdf[1]) > 2 else "-", str(scheme[0]))
print(bytes(scheme[1]).hex(), bytes(epki[1]).hex())
)",
                                                        toHex(Bytes(file.begin(), file.end())));
        // Reading by whitespace joins the script's two output lines into one run of fields. The
        // script prints "-" when the file names no PRF, which keeps the later fields in their
        // places.
        std::istringstream in(fields);
        std::string salt, prfOid, cipherOid, iv, data;
        int count = 0;
        in >> salt >> count >> prfOid >> cipherOid >> iv >> data;
        // The object below is built with fixed ids for HMAC-SHA512 and AES-256-CBC, so these
        // checks confirm first that the file really uses those two.
        EXPECT_EQ(prfOid, "1.2.840.113549.2.11");
        EXPECT_EQ(cipherOid, "2.16.840.1.101.3.4.1.42");
        EXPECT_EQ(count, 1000 + round);
        const std::string pw = "pw" + std::to_string(round);
        Z_CR* object = pbes2(Z_ALG_AES_256_CBC, Z_ALG_HMAC_SHA512, Bytes(pw.begin(), pw.end()), fromHex(salt), count);
        const Bytes ivBytes = fromHex(iv);
        Bytes plain;
        ASSERT_EQ(run(object, 0, &ivBytes, fromHex(data), &plain), 0);
        // The decrypted data is the whole PKCS #8 structure, so equality also shows that the
        // padding was removed.
        EXPECT_EQ(toHex(plain), toHex(Bytes(key.begin(), key.end())));
    }
}

// ---- PBES2 refusals ---------------------------------------------------------------------------

class Pbes2Settings : public PbeObjects {
protected:
    // A bound PBES2 object for the cipher: settings reach its implementation directly.
    Z_CR* bound(std::int32_t cipher) {
        // A one-byte password, a one-byte salt and a count of 1 keep the derivation cheap, as
        // these tests look at the settings and not at the derived key.
        Z_CR* object = pbes2(cipher, Z_ALG_HMAC_SHA256, {'p'}, {'s'}, 1);
        // Sixteen bytes serve the AES ciphers, and the init is expected to accept the same IV for
        // those with 8-byte blocks.
        const Bytes iv(16, 0);
        Z_DATA ivData = dataOf(iv);
        // The init is what binds the object. Before it, a setting is stored and answered with 0,
        // so a bad value would not be refused at the call that sets it.
        EXPECT_EQ(Z_CR_cipher_encrypt_init(object, nullptr, &ivData), 0) << cipher;
        return object;
    }
    [[nodiscard]] int set(Z_CR* object, std::int32_t id, std::int32_t value) {
        return Z_CR_set_info(object, id, &value);
    }
    // The note has to match in both reason and place, so the same reason recorded elsewhere does
    // not count. It may stand anywhere among the object's notes.
    bool noted(Z_CR* object, std::int32_t reason) {
        for (std::uint32_t code : notesOf(object)) {
            if (code == providerNote(reason, ZI_PBE_PLACE_PBES2_SETTINGS)) return true;
        }
        return false;
    }
};

// The key lengths each cipher takes; a mismatch is noted (1808, 1805) and gives 10018.
TEST_F(Pbes2Settings, KeyLengthsByCipher) {
    struct Case {
        std::int32_t cipher;
        std::vector<std::int32_t> taken, refused;
    };
    // RC2 and RC5 take a range, so their rows probe its ends: RC2 takes 1 and 128 bytes and
    // refuses 0 and 129. DES, triple DES, AES and the 40-bit RC2 take a single length; triple DES
    // refuses the 16 bytes of a two-key form.
    const Case cases[] = {
        {Z_ALG_DES_CBC, {8}, {7, 9, 16}},         {Z_ALG_RC2_CBC, {1, 5, 128}, {0, 129}},
        {Z_ALG_DES_EDE3_CBC, {24}, {16, 32}},     {Z_ALG_AES_192_CBC, {24}, {16, 32}},
        {Z_ALG_RC2_40_CBC, {5}, {4, 8}},          {Z_ALG_RC5_CBC, {1, 16, 255}, {0, 257}},
        {Z_ALG_AES_128_CBC, {16}, {24, 8, 32}},   {Z_ALG_AES_256_CBC, {32}, {16, 24}},
    };
    for (const Case& c : cases) {
        Z_CR* object = bound(c.cipher);
        for (std::int32_t length : c.taken) {
            EXPECT_EQ(set(object, ZI_PBE_SET_KEY_LENGTH, length), 0) << c.cipher << " " << length;
            std::int32_t got = 0;
            EXPECT_EQ(Z_CR_get_info(object, ZI_PBE_SET_KEY_LENGTH, &got), 0);
            EXPECT_EQ(got, length);
        }
        for (std::int32_t length : c.refused) {
            // The cipher's key length and the derivation's output length are separate settings,
            // and both are held to the cipher's rule.
            EXPECT_EQ(set(object, ZI_PBE_SET_KEY_LENGTH, length), Z_ERR_BAD_VALUE) << c.cipher << " " << length;
            EXPECT_EQ(set(object, ZI_PBE_SET_KDF_KEY_LENGTH, length), Z_ERR_BAD_VALUE) << c.cipher << " " << length;
        }
        // Looked up once after the loop, so it shows that the refusals left the note, not which
        // length did.
        EXPECT_TRUE(noted(object, ZI_PBE_REASON_KEY_LENGTH)) << c.cipher;
    }
}

// Each refused setting: its code and the note it leaves.
TEST_F(Pbes2Settings, RefusedSettings) {
    // The three objects are shared by the whole table, so a refused setting must leave its object
    // able to answer the next one.
    Z_CR* aes = bound(Z_ALG_AES_128_CBC);
    Z_CR* rc2 = bound(Z_ALG_RC2_CBC);
    Z_CR* rc5 = bound(Z_ALG_RC5_CBC);
    struct Case {
        Z_CR* object;
        std::int32_t id, value;
        int code;
        std::int32_t reason;  // 0: no note to look for
    };
    // Two kinds of refusal are told apart. A setting that does not belong to the cipher, such as
    // RC2 bits on AES, gives Z_ERR_NOT_SUPPORTED; one that belongs but has a bad value gives
    // Z_ERR_BAD_VALUE. For RC2 bits, 0 and 1025 lie just outside 1 to 1024.
    const Case cases[] = {
        {aes, ZI_PBE_SET_ITERATIONS, 0, Z_ERR_BAD_VALUE, ZI_PBE_REASON_ZERO_COUNT},
        {aes, ZI_PBE_SET_ITERATIONS, -1, Z_ERR_BAD_VALUE, ZI_PBE_REASON_ZERO_COUNT},
        {aes, ZI_PBE_SET_CIPHER, Z_ALG_AES_128_ECB, Z_ERR_BAD_VALUE, ZI_PBE_REASON_BAD_ID},
        {aes, ZI_PBE_SET_CIPHER, Z_ALG_PBES2, Z_ERR_BAD_VALUE, ZI_PBE_REASON_BAD_ID},
        {aes, ZI_PBE_SET_PRF, Z_ALG_HMAC_MD5, Z_ERR_BAD_VALUE, ZI_PBE_REASON_BAD_ID},
        {aes, ZI_PBE_SET_RC2_BITS, 64, Z_ERR_NOT_SUPPORTED, ZI_PBE_REASON_NOT_RC2},
        {aes, ZI_PBE_SET_RC5_ROUNDS, 12, Z_ERR_NOT_SUPPORTED, ZI_PBE_REASON_NOT_RC5},
        {rc2, ZI_PBE_SET_RC2_BITS, 0, Z_ERR_BAD_VALUE, ZI_PBE_REASON_RC2_BITS},
        {rc2, ZI_PBE_SET_RC2_BITS, 1025, Z_ERR_BAD_VALUE, ZI_PBE_REASON_RC2_BITS},
        {rc2, ZI_PBE_SET_RC5_BLOCK, 8, Z_ERR_NOT_SUPPORTED, ZI_PBE_REASON_NOT_RC5},
        {rc5, ZI_PBE_SET_RC2_BITS, 64, Z_ERR_NOT_SUPPORTED, ZI_PBE_REASON_NOT_RC2},
        {rc5, ZI_PBE_SET_RC5_BLOCK, 12, Z_ERR_BAD_VALUE, ZI_PBE_REASON_RC5_BLOCK},
        {rc5, ZI_PBE_SET_RC5_ROUNDS, 20, Z_ERR_BAD_VALUE, ZI_PBE_REASON_RC5_ROUNDS},
        {rc5, ZI_PBE_SET_RC5_WORD, 32, Z_ERR_BAD_VALUE, ZI_PBE_REASON_RC5_WORD},
        {aes, 12345, 1, Z_ERR_NOT_SUPPORTED, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.object, c.id, c.value), c.code) << c.id << " = " << c.value;
        if (c.reason != 0) {
            EXPECT_TRUE(noted(c.object, c.reason)) << c.id << " = " << c.value;
        }
    }
    Z_DATA none{0, nullptr};
    EXPECT_EQ(Z_CR_set_info(aes, ZI_PBE_SET_PASSWORD, nullptr), Z_ERR_NULL_ARG);
    // The pointer is not null, so the refusal can come from the zero length alone.
    Z_DATA empty{0, reinterpret_cast<std::uint8_t*>(const_cast<char*>(""))};
    EXPECT_EQ(Z_CR_set_info(aes, ZI_PBE_SET_PASSWORD, &empty), Z_ERR_BAD_VALUE);
    EXPECT_TRUE(noted(aes, ZI_PBE_REASON_EMPTY_PASSWORD));
    // A length of 4 without data contradicts itself and is refused, while `none`, with length 0
    // and the same null pointer, is accepted below as an empty salt.
    Z_DATA lyingSalt{4, nullptr};
    EXPECT_EQ(Z_CR_set_info(aes, ZI_PBE_SET_SALT, &lyingSalt), Z_ERR_NULL_ARG);
    EXPECT_TRUE(noted(aes, ZI_PBE_REASON_NULL_SALT));
    EXPECT_EQ(Z_CR_set_info(aes, ZI_PBE_SET_SALT, &none), 0) << "an empty salt is a salt";

    // Accepted RC2 and RC5 values reach the inner cipher.
    EXPECT_EQ(set(rc2, ZI_PBE_SET_RC2_BITS, 40), 0);
    std::int32_t bits = 0;
    EXPECT_EQ(Z_CR_get_info(rc2, ZI_PBE_SET_RC2_BITS, &bits), 0);
    EXPECT_EQ(bits, 40);
}

// RC5 rounds: 255 is passed to the inner cipher, which refuses more rounds than it has: the
// object never runs with fewer rounds than asked.
TEST_F(Pbes2Settings, Rc5RoundsBeyondTheCipherAreRefused) {
    Z_CR* rc5 = bound(Z_ALG_RC5_CBC);
    EXPECT_EQ(set(rc5, ZI_PBE_SET_RC5_ROUNDS, 16), 0);
    std::int32_t rounds = 0;
    EXPECT_EQ(Z_CR_get_info(rc5, ZI_PBE_SET_RC5_ROUNDS, &rounds), 0);
    EXPECT_EQ(rounds, 16);
    // The inner cipher takes the number and refuses it when the key is set up again.
    static_cast<void>(set(rc5, ZI_PBE_SET_RC5_ROUNDS, 255));
    const Bytes rc5Iv(8, 0);
    Z_DATA rc5IvData = dataOf(rc5Iv);
    // The code is left open: what matters is that the init fails once the inner cipher has been
    // asked for 255 rounds.
    EXPECT_NE(Z_CR_cipher_encrypt_init(rc5, nullptr, &rc5IvData), 0);

    // Set before the object is bound, the refusal comes with the init.
    Z_CR* fresh = pbes2(Z_ALG_RC5_CBC, Z_ALG_HMAC_SHA1, {'p'}, {'s'}, 1);
    // This object has not been initialised, so the value is stored unchecked and `run` below
    // returns the init's refusal.
    EXPECT_EQ(set(fresh, ZI_PBE_SET_RC5_ROUNDS, 255), 0) << "kept for the binding";
    const Bytes iv(8, 0);
    Bytes out;
    EXPECT_NE(run(fresh, 1, &iv, Bytes(8, 1), &out), 0);
}

// Without a cipher the object cannot start; a PRF it does not know ends the init with 10018;
// a key argument is refused.
TEST_F(Pbes2Settings, InitRefusals) {
    // The password is set, so what stops this object is the missing cipher, and the code is
    // Z_ERR_FAILED and not Z_ERR_BAD_VALUE.
    Z_CR* noCipher = make(Z_CR_KIND_CIPHER, Z_ALG_PBES2);
    Bytes pw = {'p'};
    Z_DATA password = dataOf(pw);
    ASSERT_EQ(Z_CR_set_info(noCipher, ZI_PBE_SET_PASSWORD, &password), 0);
    const Bytes iv(16, 0);
    Bytes out;
    EXPECT_EQ(run(noCipher, 1, &iv, Bytes(16, 1), &out), Z_ERR_FAILED);

    // The cipher settings of an object without a cipher, straight to its slots (the object
    // layer keeps settings of an unbound object for its binding).
    Z_CR* slots = make(Z_CR_KIND_CIPHER, Z_ALG_PBES2);
    // Attaching by hand bypasses the object layer, so the test must also call the matching detach
    // when it is done with the slots.
    ASSERT_EQ(zi_pbes2_op_impl.base.attach(slots, nullptr), 0);
    for (std::int32_t id : {ZI_PBE_SET_RC2_BITS, ZI_PBE_SET_RC5_ROUNDS, ZI_PBE_SET_KEY_LENGTH}) {
        // Bound objects accept 16 as RC5 rounds and as an AES-128 key length, so the refusal comes
        // from the missing cipher and not from the number.
        std::int32_t value = 16;
        EXPECT_EQ(zi_pbes2_op_impl.base.setInfo(slots, id, &value), Z_ERR_FAILED) << id;
    }
    EXPECT_TRUE(noted(slots, ZI_PBE_REASON_NO_CIPHER));
    EXPECT_EQ(zi_pbe_cipher_init(slots, nullptr, nullptr, 1), Z_ERR_FAILED);
    static_cast<void>(zi_pbes2_op_impl.base.detach(slots));

    Z_CR* unknownPrf = make(Z_CR_KIND_CIPHER, Z_ALG_PBES2);
    ASSERT_EQ(Z_CR_set_info(unknownPrf, ZI_PBE_SET_PASSWORD, &password), 0);
    std::int32_t cipher = Z_ALG_AES_128_CBC;
    ASSERT_EQ(Z_CR_set_info(unknownPrf, ZI_PBE_SET_CIPHER, &cipher), 0);
    EXPECT_EQ(run(unknownPrf, 1, &iv, Bytes(16, 1), &out), Z_ERR_BAD_VALUE) << "no PRF set";
    std::int32_t hmacMd5 = Z_ALG_HMAC_MD5;
    // The 0 also shows that the failed init above left the object unbound: a bound one refuses
    // this PRF at once, as the table in RefusedSettings expects.
    ASSERT_EQ(Z_CR_set_info(unknownPrf, ZI_PBE_SET_PRF, &hmacMd5), 0) << "kept for the binding";
    EXPECT_EQ(run(unknownPrf, 1, &iv, Bytes(16, 1), &out), Z_ERR_BAD_VALUE) << "PRF 50105";

    Z_CR* keyed = bound(Z_ALG_AES_128_CBC);
    Z_DATA ivData = dataOf(iv);
    // Sixteen bytes fit AES-128, so the key is refused for being given and not for its size.
    EXPECT_EQ(Z_CR_cipher_encrypt_init(keyed, key(Bytes(16, 7)), &ivData), Z_ERR_BAD_VALUE);
}

// A copy goes on as the original does, with its own password and inner cipher.
TEST_F(Pbes2Settings, CopyRunsAlike) {
    // `bound` has run the init but no data has gone in, so the copy is taken at the start of a
    // message, unlike the PBES1 copy made in mid-stream.
    Z_CR* object = bound(Z_ALG_AES_256_CBC);
    Z_CR* copy = nullptr;
    ASSERT_EQ(object->method->duplicate(object, 0, &copy), 0);
    objects.push_back(copy);
    ZI_CR_PBE_PARAMS a{}, b{};
    ASSERT_EQ(Z_CR_get_info(object, ZI_PBE_SET_ALL, &a), 0);
    ASSERT_EQ(Z_CR_get_info(copy, ZI_PBE_SET_ALL, &b), 0);
    // Different addresses show that the copy holds its own password buffer, so releasing or
    // changing one object's password does not reach the other.
    EXPECT_NE(a.password.data, b.password.data);
    EXPECT_EQ(b.innerCipher, Z_ALG_AES_256_CBC);
    EXPECT_EQ(b.prf, Z_ALG_HMAC_SHA256);
    expectSameFinish(object, copy, randomBytes(40, 9));
}

}  // namespace
