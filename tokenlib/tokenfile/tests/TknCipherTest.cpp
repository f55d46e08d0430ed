// Counter mode, the CBC-MAC and base64 of the token files against outside oracles: the
// vectors package (RFC 3686 counter mode, CAVP CBCMMT128), the openssl command and RFC 4648.

#include "tokenfile/Aes128.h"
#include "tokenfile/TknBase64.h"
#include "tokenfile/TknStatus.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

#include <string>

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

namespace {

// Counter mode, the CBC-MAC and base64 are run on fixed or random input and compared with vectors,
// openssl output or literal strings. ctr and mac each key a fresh Aes128Scope, so no call inherits
// a key, an IV or pending bytes from another. mac sets the IV, resets, feeds its pieces and then
// finishes. ctr takes the counter by reference because Aes128Ctr advances it and the tests inspect
// where it ends.
Bytes ctr(const Bytes& key, Bytes data, Bytes& counter) {
    Aes128Scope aes;
    EXPECT_EQ(aes.start(key.data()), kTknOk);
    EXPECT_EQ(Aes128Ctr(aes.get(), data.data(), static_cast<int>(data.size()), counter.data()), kTknOk);
    return data;
}

// Each piece becomes an update of its own, and the split matters: bytes left over from one update
// do not join the next, so pieces of 20 and 10 bytes give another MAC than one piece of 30.
Bytes mac(const Bytes& key, const Bytes& iv, const std::vector<Bytes>& pieces) {
    Aes128Scope aes;
    EXPECT_EQ(aes.start(key.data()), kTknOk);
    EXPECT_EQ(Aes128SetIv(aes.get(), iv.data()), kTknOk);
    EXPECT_EQ(Aes128Reset(aes.get()), kTknOk);
    for (const Bytes& p : pieces) EXPECT_EQ(Aes128MacUpdate(aes.get(), p.data(), static_cast<int>(p.size())), kTknOk);
    Bytes out(16);
    EXPECT_EQ(Aes128MacFinal(aes.get(), out.data()), kTknOk);
    return out;
}

// The CBC-MAC of whole blocks is the last block of their CBC encryption, so the final 16 bytes of
// the output are kept. The data must be a multiple of 16 bytes and not empty, because -nopad takes
// no partial block and the pointer steps back 16 bytes from the end.
std::string opensslLastCbcBlock(const Bytes& key, const Bytes& iv, const Bytes& data) {
    const std::string out = zel::test::runOpenssl(
        {"enc", "-aes-128-cbc", "-nopad", "-K", toHex(key.data(), key.size()), "-iv", toHex(iv.data(), iv.size())},
        std::string(data.begin(), data.end()));
    return toHex(reinterpret_cast<const std::uint8_t*>(out.data()) + out.size() - 16, 16);
}

}  // namespace

TEST(TknCounterMode, Rfc3686VectorsFromTheVectorsPackage) {
    for (const auto& v : zel::test::loadVectors("ciphers/AES/CTR/aes-128-ctr.txt")) {
        Bytes counter = v.bytes("IV");
        EXPECT_EQ(toHex(ctr(v.bytes("KEY"), v.bytes("PLAINTEXT"), counter)), toHex(v.bytes("CIPHERTEXT"))) << v.line;
    }
}

TEST(TknCounterMode, CarriesLikeOpensslAndAdvancesPerFullBlock) {
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes start = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfc00ffff");
    // 70 bytes are four full blocks and 6 bytes over; the partial block is enciphered too but does
    // not advance the counter.
    const Bytes data = zel::test::randomBytes(70, 31);
    Bytes counter = start;
    const Bytes ours = ctr(key, data, counter);
    const std::string theirs = zel::test::runOpenssl(
        {"enc", "-aes-128-ctr", "-K", toHex(key.data(), key.size()), "-iv", toHex(start.data(), start.size())},
        std::string(data.begin(), data.end()));
    EXPECT_EQ(toHex(ours), toHex(reinterpret_cast<const std::uint8_t*>(theirs.data()), theirs.size()));
    // Four full blocks: 00 FF FF carried to 01 00 00, then three more.
    EXPECT_EQ(toHex(counter), "f0f1f2f3f4f5f6f7f8f9fafbfc010003");

    struct Case {
        int length;
        int increments;
    };
    for (const Case c : {Case{16, 1}, Case{20, 1}, Case{32, 2}, Case{15, 0}}) {
        Bytes k = start;
        static_cast<void>(ctr(key, Bytes(static_cast<std::size_t>(c.length)), k));
        // The last byte starts at ff, so no increment leaves ff, one gives 00 and two give 01; the
        // cast drops the carry, as 0xff + 2 = 0x101 becomes 0x01.
        EXPECT_EQ(k[15], static_cast<std::uint8_t>(0xff + c.increments)) << c.length;
    }
}

TEST(TknCbcMac, OneUpdateEqualsTheLastCbcBlockOfCbcmmt128) {
    for (const auto& v : zel::test::loadVectors("ciphers/AES/CBC/CBCMMT128.rsp")) {
        if (v.section != "ENCRYPT") continue;
        const Bytes ct = v.bytes("CIPHERTEXT");
        EXPECT_EQ(toHex(mac(v.bytes("KEY"), v.bytes("IV"), {v.bytes("PLAINTEXT")})), toHex(ct.data() + ct.size() - 16, 16))
            << v.line;
    }
}

TEST(TknCbcMac, TwentyThenTenDropsThePendingBytes) {
    const Bytes key = zel::test::randomBytes(16, 1), iv = zel::test::randomBytes(16, 2);
    const Bytes data = zel::test::randomBytes(30, 3);
    const Bytes first(data.begin(), data.begin() + 20), second(data.begin() + 20, data.end());
    // After 20 bytes 4 are pending; the next 10 start a block of their own, four zeros after them.
    Bytes expectedInput(data.begin(), data.begin() + 16);
    expectedInput.insert(expectedInput.end(), second.begin(), second.end());
    // 16 + 10 = 26 bytes, so six zeros fill the second block; bytes 16 to 19 of the data appear
    // nowhere in it.
    expectedInput.resize(32, 0);
    const Bytes pieces = mac(key, iv, {first, second});
    EXPECT_EQ(toHex(pieces), opensslLastCbcBlock(key, iv, expectedInput));
    // A single update over the same 30 bytes keeps bytes 16 to 19, so its MAC must differ.
    EXPECT_NE(toHex(pieces), toHex(mac(key, iv, {data})));

    // 64 bytes make four blocks, 80 five: the last one is encrypted by the final step.
    for (int n : {64, 80}) {
        const Bytes m = zel::test::randomBytes(static_cast<std::size_t>(n), 4);
        EXPECT_EQ(toHex(mac(key, iv, {m})), opensslLastCbcBlock(key, iv, m)) << n;
    }
}

TEST(TknCbcMac, RefusalsAndTheOneShotForm) {
    Aes128Context aes{};
    ASSERT_EQ(Aes128Init(&aes), kTknOk);
    const Bytes key(16, 7);
    std::uint8_t out[16];
    EXPECT_EQ(Aes128MacUpdate(nullptr, out, 1), kTknErrArgument);
    // No key has been set yet, so these codes come from the arguments alone, with a different
    // number for null data than for a negative length.
    EXPECT_EQ(Aes128MacUpdate(&aes, nullptr, 1), -2);
    EXPECT_EQ(Aes128MacUpdate(&aes, out, -1), -5);
    EXPECT_EQ(Aes128MacFinal(&aes, nullptr), -2);
    EXPECT_EQ(Aes128Mac(&aes, out, out, 16, nullptr, nullptr), -3);
    const Bytes data = zel::test::randomBytes(40, 9);
    // The one-shot form keys the context itself, so Init is enough beforehand. A null IV must act
    // like sixteen zero bytes, and the 40 bytes are filled with zeros to 48, as the openssl input
    // below shows.
    ASSERT_EQ(Aes128Mac(&aes, out, data.data(), 40, key.data(), nullptr), kTknOk);
    Aes128Free(&aes);
    EXPECT_EQ(toHex(out, 16), opensslLastCbcBlock(key, Bytes(16, 0), [&] {
                  Bytes padded = data;
                  padded.resize(48, 0);
                  return padded;
              }()));
}

TEST(TknBase64, Rfc4648VectorsAndCapacity) {
    // Lengths 1 to 6 cover each remainder modulo 3 twice: one byte over gives two padding signs,
    // two bytes give one, and none gives no padding.
    const std::pair<std::string, std::string> cases[] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : cases) {
        char out[16] = {};
        const int n = TknBase64Encode(out, 16, reinterpret_cast<const std::uint8_t*>(plain.data()),
                                      static_cast<int>(plain.size()));
        EXPECT_EQ(std::string(out, static_cast<std::size_t>(n)), encoded);
        std::uint8_t back[16];
        const int m = TknBase64Decode(back, 16, encoded.data(), static_cast<int>(encoded.size()));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<std::size_t>(m)), plain);
    }
    const Bytes sixteen = zel::test::randomBytes(16, 5);
    char text[32];
    // 16 bytes are five groups of three and one byte over, so six groups of four characters, 24 in
    // all.
    ASSERT_EQ(TknBase64Encode(text, 32, sixteen.data(), 16), 24);
    EXPECT_EQ(std::string(text + 22, 2), "==");
    // A buffer that is too small gives a shorter count and no error code: 23 / 4 leaves five whole
    // groups.
    EXPECT_EQ(TknBase64Encode(text, 23, sixteen.data(), 16), 20);  // cut at the last whole group
    EXPECT_EQ(TknBase64Encode(text, 32, sixteen.data(), 0), 0);
    // The calls above reused text, so it is filled again before decoding.
    ASSERT_EQ(TknBase64Encode(text, 32, sixteen.data(), 16), 24);
    std::uint8_t decoded[16];
    EXPECT_EQ(TknBase64Decode(decoded, 16, text, 24), 16);
    EXPECT_EQ(TknBase64Decode(decoded, 16, text, 23), 15);  // a short tail is ignored
    // The capacity may fall inside a group: three groups give 9 bytes and the fourth adds just
    // one.
    EXPECT_EQ(TknBase64Decode(decoded, 10, text, 24), 10);  // stops at the capacity
    EXPECT_EQ(toHex(decoded, 10), toHex(sixteen.data(), 10));
}
