// The default CT-KIP key provider against a server played by Python's cryptography: the
// server decrypts the enciphered nonce with its private key (RSAES-OAEP, SHA-1, MGF1-SHA-1,
// empty label) and derives the token key and its MAC with its own CMAC:
//   K_TOKEN = CMAC(RC, modulus || "Key generation" || RS || 00000001)
//   MAC     = CMAC(K_TOKEN, "MAC 2 Computation" || RC || 00000001)
// The provider must accept that MAC and hand out K_TOKEN as the new token's seed.

#include "ctkip/ZelDefaultCtkipProvider.h"
#include "ctkip/ZelDefaultTokenData.h"

#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
using CTKIP::ZelDefaultCtkipProvider;
using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::runPython;
using zel::test::toHex;

ZtpBytes ztp(const Bytes& bytes) { return ZtpBytes(bytes.data(), static_cast<unsigned>(bytes.size())); }
Bytes bytesOf(const ZtpBytes& s) { return s.data() == nullptr ? Bytes() : Bytes(s.data(), s.data() + s.length()); }

// A server key pair made by Python: the public key as SubjectPublicKeyInfo DER, the private
// key as PKCS #8 DER (both hex), and the modulus length in bytes.
struct ServerKey {
    std::string publicHex;
    std::string privateHex;
    std::size_t modulusBytes = 0;
};

ServerKey makeServerKey(int bits, int exponent) {
    const std::string out = runPython(R"(
import sys
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa
k = rsa.generate_private_key(public_exponent=)" + std::to_string(exponent) +
                                      ", key_size=" + std::to_string(bits) + R"()
pub = k.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
priv = k.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())
print(pub.hex(), priv.hex(), (k.key_size + 7) // 8)
)");
    ServerKey key;
    std::istringstream fields(out);
    fields >> key.publicHex >> key.privateHex >> key.modulusBytes;
    return key;
}

// What the server learns and answers: the client nonce it decrypted, the token key and the
// MAC it sends, for its nonce RS; `labelFirst` derives the key in RFC 4758's order instead.
struct ServerSide {
    Bytes clientNonce;
    Bytes tokenKey;
    Bytes mac;
};

ServerSide serverAnswers(const ServerKey& key, const Bytes& encryptedNonce, const Bytes& serverNonce,
                         bool labelFirst = false) {
    const std::string out = runPython(R"(
import sys
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import algorithms
from cryptography.hazmat.primitives.cmac import CMAC
priv_hex, ct_hex, rs_hex, order = sys.stdin.read().split()
k = serialization.load_der_private_key(bytes.fromhex(priv_hex), None)
rc = k.decrypt(bytes.fromhex(ct_hex), padding.OAEP(mgf=padding.MGF1(hashes.SHA1()), algorithm=hashes.SHA1(), label=None))
n = k.public_key().public_numbers().n
modulus = n.to_bytes((n.bit_length() + 7) // 8, 'big')
def prf(key, s):
    c = CMAC(algorithms.AES(key[:16]))
    c.update(s + (1).to_bytes(4, 'big'))
    return c.finalize()
rs = bytes.fromhex(rs_hex)
if order == 'label-first':
    ktoken = prf(rc, b'Key generation' + modulus + rs)
else:
    ktoken = prf(rc, modulus + b'Key generation' + rs)
mac = prf(ktoken, b'MAC 2 Computation' + rc)
print(rc.hex(), ktoken.hex(), mac.hex())
)",
                                      key.privateHex + " " + toHex(encryptedNonce) + " " + toHex(serverNonce) + " " +
                                          (labelFirst ? "label-first" : "modulus-first"));
    std::istringstream fields(out);
    std::string rc, tokenKey, mac;
    fields >> rc >> tokenKey >> mac;
    return {fromHex(rc), fromHex(tokenKey), fromHex(mac)};
}

ZelDefaultTokenData tokenData(const std::string& serial) {
    ZtpCompactDate noDate{};
    return ZelDefaultTokenData(ztp(Bytes(serial.begin(), serial.end())), 60, 8, true, {}, {}, {}, {}, {}, noDate,
                               OtpAlgorithmType(true, false, false, false), 0, false, {}, 0, noDate, {});
}

Bytes encryptNonce(ZelDefaultCtkipProvider& provider, const ServerKey& key) {
    ZtpBytes encrypted;
    EXPECT_EQ(provider.encryptNonce(ztp(fromHex(key.publicHex)), encrypted, {}), 0);
    return bytesOf(encrypted);
}

const Bytes kServerNonce = fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");

// The whole exchange for each server key size and exponent: the server reads the nonce, and
// the token key the provider hands out is the one the server derived.
TEST(CtkipKeyProvider, TheServerReadsTheNonceAndTheProviderDerivesItsTokenKey) {
    const struct {
        int bits;
        int exponent;
    } cases[] = {{1024, 65537}, {1024, 3}, {2048, 65537}, {3072, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, e = " + std::to_string(c.exponent));
        const ServerKey key = makeServerKey(c.bits, c.exponent);
        ZelDefaultCtkipProvider provider;
        const Bytes encrypted = encryptNonce(provider, key);
        EXPECT_EQ(encrypted.size(), key.modulusBytes);
        const ServerSide server = serverAnswers(key, encrypted, kServerNonce);
        EXPECT_EQ(server.clientNonce.size(), 16u);

        ZelDefaultTokenData data = tokenData("000123456789");
        std::shared_ptr<ZelTokenImportData> imported;
        ASSERT_EQ(provider.generateToken(0, ztp(server.mac), ztp(kServerNonce), &data, imported), 0);
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(toHex(bytesOf(imported->seed())), toHex(server.tokenKey));
        EXPECT_EQ(bytesOf(imported->serialNumber()), Bytes({'0', '0', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    }
}

TEST(CtkipKeyProvider, TwoProvidersMakeDifferentNonces) {
    const ServerKey key = makeServerKey(1024, 65537);
    ZelDefaultCtkipProvider first;
    ZelDefaultCtkipProvider second;
    const ServerSide a = serverAnswers(key, encryptNonce(first, key), kServerNonce);
    const ServerSide b = serverAnswers(key, encryptNonce(second, key), kServerNonce);
    EXPECT_NE(toHex(a.clientNonce), toHex(b.clientNonce));
}

// Every MAC the server might send that is not the right one is refused with 6, and no token
// is handed out: one byte short, one bit changed, and the MAC of a server that derives the key
// in RFC 4758's label-first order.
TEST(CtkipKeyProvider, AWrongMacIsRefusedAndGivesNoToken) {
    const ServerKey key = makeServerKey(1024, 65537);
    ZelDefaultCtkipProvider provider;
    const Bytes encrypted = encryptNonce(provider, key);
    const ServerSide server = serverAnswers(key, encrypted, kServerNonce);
    const ServerSide labelFirst = serverAnswers(key, encrypted, kServerNonce, true);

    Bytes shorter(server.mac.begin(), server.mac.end() - 1);
    Bytes flipped = server.mac;
    flipped[7] ^= 0x10;
    ZelDefaultTokenData data = tokenData("000123456789");
    for (const Bytes& mac : {shorter, flipped, labelFirst.mac, Bytes()}) {
        std::shared_ptr<ZelTokenImportData> imported;
        EXPECT_EQ(provider.generateToken(0, ztp(mac), ztp(kServerNonce), &data, imported),
                  ZelDefaultCtkipProvider::kMacMismatch)
            << toHex(mac);
        EXPECT_EQ(imported, nullptr);
    }
    // The right one still passes afterwards.
    std::shared_ptr<ZelTokenImportData> imported;
    EXPECT_EQ(provider.generateToken(0, ztp(server.mac), ztp(kServerNonce), &data, imported), 0);
}

// Failures that leave the exchange with 1: a server key the RSA road does not take, a flag
// other than 0, and a token asked for before any nonce was made.
TEST(CtkipKeyProvider, WhatCannotBeComputedGivesOne) {
    ZelDefaultCtkipProvider provider;
    ZtpBytes encrypted;
    EXPECT_EQ(provider.encryptNonce(ztp(fromHex("300d06092a864886f70d0101010500")), encrypted, {}),
              ZelDefaultCtkipProvider::kFailed);
    EXPECT_EQ(provider.encryptNonce(ztp(Bytes()), encrypted, {}), ZelDefaultCtkipProvider::kFailed);
    EXPECT_TRUE(bytesOf(encrypted).empty());

    ZelDefaultTokenData data = tokenData("1");
    std::shared_ptr<ZelTokenImportData> imported;
    ZelDefaultCtkipProvider fresh;
    EXPECT_EQ(fresh.generateToken(0, ztp(Bytes(16, 0)), ztp(kServerNonce), &data, imported),
              ZelDefaultCtkipProvider::kFailed);

    const ServerKey key = makeServerKey(1024, 65537);
    ZelDefaultCtkipProvider keyed;
    const ServerSide server = serverAnswers(key, encryptNonce(keyed, key), kServerNonce);
    EXPECT_EQ(keyed.generateToken(1, ztp(server.mac), ztp(kServerNonce), &data, imported),
              ZelDefaultCtkipProvider::kFailed);
    EXPECT_EQ(imported, nullptr);

    ZtpBytes result;
    EXPECT_EQ(keyed.deriveKeyAndVerify(0, ztp(kServerNonce), ztp(server.mac), &data, result), 1);
    EXPECT_EQ(keyed.reservedQuery1(), 3);
    EXPECT_EQ(keyed.reservedQuery2(), 3);
    EXPECT_EQ(keyed.reservedQuery3(), 1);
}

}  // namespace
