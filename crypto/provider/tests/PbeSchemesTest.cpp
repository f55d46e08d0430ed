// The password-based schemes of encrypted private keys: the PKCS #12 derivation against the
// openssl command, the scheme table's sizes and refusals, and the password forms.

#include "OpsFixture.h"

#include "objects/pbe/key_pbe.h"

#include "asn1/item.h"
#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using ops_test::OnBuiltInList;
using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::toHex;

Bytes oidOf(std::string_view hex) { return fromHex(hex); }

// Scheme identifiers (DER content octets).
const Bytes kPbeSha1Des3 = oidOf("2A864886F70D010C0103");
const Bytes kPbeSha1Rc4 = oidOf("2A864886F70D010C0101");
const Bytes kPbes2 = oidOf("2A864886F70D01050D");

Z_ITEM itemOf(const Bytes& bytes, std::int32_t tag = 0) {
    Z_ITEM item{};
    item.data = const_cast<std::uint8_t*>(bytes.data());
    item.length = static_cast<std::int32_t>(bytes.size());
    item.tag = tag;
    return item;
}

// The BMPString of 8-bit text with its two closing zero octets, as RFC 7292 feeds it.
Bytes bmpOf(const std::string& text) {
    Bytes out;
    for (unsigned char c : text) {
        out.push_back(0);
        out.push_back(c);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

Bytes opensslPkcs12Kdf(const Bytes& password, const Bytes& salt, int iterations, int length, int id) {
    std::string out = zel::test::runOpenssl({"kdf", "-keylen", std::to_string(length), "-kdfopt",
                                             "hexpass:" + toHex(password), "-kdfopt", "hexsalt:" + toHex(salt),
                                             "-kdfopt", "iter:" + std::to_string(iterations), "-kdfopt",
                                             "id:" + std::to_string(id), "-kdfopt", "digest:SHA1", "PKCS12KDF"});
    out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == ':' || c == '\n' || c == ' '; }),
              out.end());
    return fromHex(out);
}

class Pkcs12Kdf : public OnBuiltInList {
protected:
    Bytes derive(const Bytes& password, const Bytes& salt, int iterations, int length, std::uint8_t id) {
        Bytes out(static_cast<std::size_t>(length));
        Z_DATA p = ops_test::dataOf(password);
        Z_DATA s = ops_test::dataOf(salt);
        EXPECT_EQ(zi_key_pkcs12_kdf(ctx, out.data(), &p, &s, iterations, length, id, Z_ALG_SHA1), 0);
        return out;
    }
};

// Random passwords, salts, counts and lengths, for each purpose: the same bytes as OpenSSL's
// PKCS12KDF given the password as a BMPString with its closing zeros.
TEST_F(Pkcs12Kdf, MatchesOpensslForEachPurpose) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const Bytes r = randomBytes(8, seed);
        std::string text;
        for (std::size_t i = 0; i < r[0] % 40; ++i) text.push_back(static_cast<char>(' ' + randomBytes(1, seed * 97 + i)[0] % 95));
        const Bytes password = bmpOf(text);
        const Bytes salt = randomBytes(1 + r[1] % 70, seed * 13);
        const int iterations = 1 + (r[2] | (r[3] << 8)) % 2500;
        const int length = 1 + r[4] % 90;
        for (std::uint8_t id : {ZI_PKCS12_ID_KEY, ZI_PKCS12_ID_IV, ZI_PKCS12_ID_MAC}) {
            EXPECT_EQ(toHex(derive(password, salt, iterations, length, id)),
                      toHex(opensslPkcs12Kdf(password, salt, iterations, length, id)))
                << "seed " << seed << " id " << int(id);
        }
    }
}

// A count of 0 or less hashes once, as a count of 1 does.
TEST_F(Pkcs12Kdf, CountsBelowOneHashOnce) {
    const Bytes password = bmpOf("pw");
    const Bytes salt = fromHex("0102030405060708");
    const Bytes once = opensslPkcs12Kdf(password, salt, 1, 24, 1);
    EXPECT_EQ(toHex(derive(password, salt, 0, 24, 1)), toHex(once));
    EXPECT_EQ(toHex(derive(password, salt, -5, 24, 1)), toHex(once));
}

TEST_F(Pkcs12Kdf, RefusesNullArguments) {
    Bytes out(8);
    Z_DATA p{0, nullptr};
    EXPECT_EQ(zi_key_pkcs12_kdf(nullptr, out.data(), &p, &p, 1, 8, 1, Z_ALG_SHA1), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_key_pkcs12_kdf(ctx, nullptr, &p, &p, 1, 8, 1, Z_ALG_SHA1), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_key_pkcs12_kdf(ctx, out.data(), nullptr, &p, 1, 8, 1, Z_ALG_SHA1), Z_ERR_NULL_ARG);
    Z_DATA lying{5, nullptr};
    EXPECT_EQ(zi_key_pkcs12_kdf(ctx, out.data(), &lying, &p, 1, 8, 1, Z_ALG_SHA1), Z_ERR_NULL_ARG);
}

// ---- the crypt routine ------------------------------------------------------------------

class PbeCrypt : public OnBuiltInList {
protected:
    // Our encryption or decryption, or the code it gave.
    [[nodiscard]] int crypt(const Bytes& oid, const Bytes& input, const Bytes& password, std::int32_t passwordTag,
                            const Bytes& salt, std::int32_t iterations, std::int32_t direction, Bytes* out) {
        Z_ITEM oidItem = itemOf(oid);
        Z_ITEM in = itemOf(input);
        Z_ITEM pass = itemOf(password, passwordTag);
        Z_ITEM saltItem = itemOf(salt);
        Bytes buffer(input.size() + 16, 0xEE);
        Z_ITEM output = itemOf(buffer);
        int rc = zi_key_pbe_crypt(ctx, &output, &in, &oidItem, &pass, &saltItem, iterations, direction);
        if (rc == 0) *out = Bytes(buffer.begin(), buffer.begin() + output.length);
        return rc;
    }
};

// The 3-key triple-DES scheme: key (ID 1, 24 octets) and IV (ID 2, 8 octets) from the same
// password, salt and count, then DES-EDE3-CBC with padding: `openssl enc` with that key and IV.
TEST_F(PbeCrypt, TripleDesDerivesKeyAndIvWithIdsOneAndTwo) {
    const Bytes salt = fromHex("A1B2C3D4E5F60718");
    const Bytes message = randomBytes(45, 7);
    const Bytes key = opensslPkcs12Kdf(bmpOf("hi"), salt, 2048, 24, 1);
    const Bytes iv = opensslPkcs12Kdf(bmpOf("hi"), salt, 2048, 8, 2);
    const std::string expected = zel::test::runOpenssl(
        {"enc", "-des-ede3-cbc", "-K", toHex(key), "-iv", toHex(iv), "-provider", "legacy", "-provider", "default"},
        std::string(message.begin(), message.end()));
    Bytes ours;
    ASSERT_EQ(crypt(kPbeSha1Des3, message, {'h', 'i'}, ZI_PBE_PASSWORD_TEXT, salt, 2048, 1, &ours), 0);
    EXPECT_EQ(toHex(ours), toHex(Bytes(expected.begin(), expected.end())));
    Bytes back;
    ASSERT_EQ(crypt(kPbeSha1Des3, ours, {'h', 'i'}, ZI_PBE_PASSWORD_TEXT, salt, 2048, 0, &back), 0);
    EXPECT_EQ(toHex(back), toHex(message));
}

// The password forms of a PKCS #12 row: 8-bit text becomes a BMPString with its two closing
// zeros (a two-character password enters as six octets); a BMPString with a byte-order mark
// loses the mark, a little-endian one is turned around; octets are used as given.
TEST_F(PbeCrypt, PasswordForms) {
    const Bytes salt = fromHex("0011223344556677");
    const Bytes message = randomBytes(20, 11);
    auto encrypt = [&](const Bytes& password, std::int32_t tag, Bytes* out) {
        return crypt(kPbeSha1Des3, message, password, tag, salt, 3, 1, out);
    };
    Bytes asText, asOctets, littleEndian, bigEndian, octetsNoEnd;
    ASSERT_EQ(encrypt({'h', 'i'}, ZI_PBE_PASSWORD_TEXT, &asText), 0);
    ASSERT_EQ(encrypt({0, 'h', 0, 'i', 0, 0}, ZI_PBE_PASSWORD_OCTETS, &asOctets), 0);
    ASSERT_EQ(encrypt({0xFF, 0xFE, 'h', 0, 'i', 0}, ZI_PBE_PASSWORD_BMP, &littleEndian), 0);
    ASSERT_EQ(encrypt({0xFE, 0xFF, 0, 'h', 0, 'i'}, ZI_PBE_PASSWORD_BMP, &bigEndian), 0);
    ASSERT_EQ(encrypt({0, 'h', 0, 'i'}, ZI_PBE_PASSWORD_OCTETS, &octetsNoEnd), 0);
    EXPECT_EQ(toHex(asText), toHex(asOctets));
    EXPECT_EQ(toHex(littleEndian), toHex(bigEndian));
    EXPECT_EQ(toHex(littleEndian), toHex(octetsNoEnd)) << "a marked BMPString gets no closing zeros";
    EXPECT_NE(toHex(asText), toHex(octetsNoEnd));

    Bytes out;
    EXPECT_EQ(encrypt({0, 'h', 0, 'i'}, ZI_PBE_PASSWORD_BMP, &out), Z_ERR_BAD_DATA) << "no byte-order mark";
    EXPECT_EQ(encrypt({0xFF}, ZI_PBE_PASSWORD_BMP, &out), Z_ERR_BAD_DATA);
    EXPECT_EQ(encrypt({0xFF, 0xFE, 'h'}, ZI_PBE_PASSWORD_BMP, &out), Z_ERR_BAD_DATA) << "half a code unit";
    EXPECT_EQ(encrypt({'h', 'i'}, 12, &out), Z_ERR_FAILED) << "no password type";
    // The PKCS #5 rows take octets and text as given: both forms encrypt alike.
    const Bytes pkcs5 = oidOf("2A864886F70D01050A");
    Bytes text5, octets5;
    ASSERT_EQ(crypt(pkcs5, message, {'h', 'i'}, ZI_PBE_PASSWORD_TEXT, salt, 3, 1, &text5), 0);
    ASSERT_EQ(crypt(pkcs5, message, {'h', 'i'}, ZI_PBE_PASSWORD_OCTETS, salt, 3, 1, &octets5), 0);
    EXPECT_EQ(toHex(text5), toHex(octets5));
    EXPECT_EQ(crypt(pkcs5, message, {'h', 'i'}, ZI_PBE_PASSWORD_TEXT, salt, -1, 1, &out), Z_ERR_BAD_VALUE);
}

// PBES2 is no scheme of the table; null arguments are refused.
TEST_F(PbeCrypt, Refusals) {
    Bytes out;
    EXPECT_EQ(crypt(kPbes2, Bytes(8), {'p'}, ZI_PBE_PASSWORD_TEXT, Bytes(8), 1, 1, &out), Z_ERR_FAILED);
    Z_ITEM oid = itemOf(kPbeSha1Des3);
    Bytes buffer(32);
    Z_ITEM item = itemOf(buffer);
    EXPECT_EQ(zi_key_pbe_crypt(ctx, &item, &item, &oid, &item, nullptr, 1, 1), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_key_pbe_crypt(nullptr, &item, &item, &oid, &item, &item, 1, 1), Z_ERR_NULL_ARG);
    Z_ITEM lying = itemOf(buffer);
    lying.data = nullptr;
    EXPECT_EQ(zi_key_pbe_crypt(ctx, &item, &lying, &oid, &item, &item, 1, 1), Z_ERR_NULL_ARG);
}

// ---- the scheme table ---------------------------------------------------------------------

TEST(PbeSchemeTable, OutputLengthPadsBlockCiphersOnly) {
    Z_ITEM des3 = itemOf(kPbeSha1Des3);
    Z_ITEM rc4 = itemOf(kPbeSha1Rc4);
    struct Case {
        Z_ITEM* oid;
        std::int32_t in, out;
    };
    for (const Case& c : {Case{&des3, 16, 24}, Case{&des3, 0, 8}, Case{&des3, 15, 16}, Case{&des3, 17, 24},
                          Case{&rc4, 16, 16}, Case{&rc4, 0, 0}}) {
        std::int32_t length = -1;
        EXPECT_EQ(zi_key_pbe_output_length(c.oid, c.in, &length), 0);
        EXPECT_EQ(length, c.out) << c.in;
    }
    std::int32_t length = 0;
    Z_ITEM pbes2 = itemOf(kPbes2);
    EXPECT_EQ(zi_key_pbe_output_length(&pbes2, 16, &length), Z_ERR_FAILED);
    EXPECT_EQ(zi_key_pbe_output_length(nullptr, 16, &length), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_key_pbe_output_length(&des3, INT32_MAX, &length), Z_ERR_BAD_LENGTH);
    // A prefix of a known identifier is not that identifier.
    Bytes cut(kPbeSha1Des3.begin(), kPbeSha1Des3.end() - 1);
    Z_ITEM prefix = itemOf(cut);
    EXPECT_EQ(zi_key_pbe_lookup(&prefix), nullptr);
}

}  // namespace
