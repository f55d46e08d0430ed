// AES and OMAC1 against published vectors: FIPS 197 Appendix C, the CAVP ECB known-answer
// and multi-block files, the SP 800-38B CMAC files (AES and, through a 64-bit cipher over
// OpenSSL's TDEA, triple DES), and random cases against Python's cryptography CMAC.

#include "ctkip/AES.h"
#include "ctkip/OMAC.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"
#include "harness/OpensslOwner.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <memory>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

std::string hexOf(const unsigned char* data, std::size_t size) { return toHex(data, size); }

// ---------------------------------------------------------------- AES

struct Fips197Case {
    // Hex text whose length sets the AES size: 32, 48 or 64 digits give a key of 16, 24 or 32
    // bytes.
    const char* key;
    const char* cipher;
};

// FIPS 197 Appendix C: the plaintext 00112233445566778899aabbccddeeff under keys 000102...
constexpr const char* kFips197Plain = "00112233445566778899aabbccddeeff";
// Keep these in rising key size: other tests pick a row by index, 0 for 128 bits, 1 for 192 and 2
// for 256.
constexpr Fips197Case kFips197[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AES, Fips197AppendixCBothDirectionsInAndOutOfPlace) {
    for (const Fips197Case& c : kFips197) {
        const Bytes key = fromHex(c.key);
        const Bytes plain = fromHex(kFips197Plain);
        AES aes;
        // The last argument is a set of directions: 1 prepares encryption, 3 encryption and
        // decryption, 0 nothing.
        aes.setKey(key.data(), static_cast<int>(key.size()), 3);
        unsigned char out[16];
        aes.encryptBlock(plain.data(), out);
        EXPECT_EQ(hexOf(out, 16), c.cipher) << c.key;
        unsigned char back[16];
        aes.decryptBlock(out, back);
        EXPECT_EQ(hexOf(back, 16), kFips197Plain);
        unsigned char block[16];
        std::memcpy(block, plain.data(), 16);
        // Input and output are the same buffer here, so the cipher must have read the whole block
        // before it writes over it.
        aes.encryptBlock(block, block);
        EXPECT_EQ(hexOf(block, 16), c.cipher);
        aes.decryptBlock(block, block);
        EXPECT_EQ(hexOf(block, 16), kFips197Plain);
    }
}

TEST(AES, SizesFollowTheKey) {
    struct Row {
        int length;
        int keyBits;
    };
    // A key length may be given in bytes or in bits, so 16 and 128 both mean a 128-bit key.
    const Row rows[] = {{16, 128}, {24, 192}, {32, 256}, {128, 128}, {192, 192}, {256, 256}};
    // Long enough for the longest row. The shorter rows read only its first 16 or 24 bytes, which
    // are just the FIPS 197 keys of those sizes.
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (const Row& row : rows) {
        AES aes;
        aes.setKey(key.data(), row.length, 1);
        EXPECT_EQ(aes.keyBits(), row.keyBits) << row.length;
        EXPECT_EQ(aes.keyBytes(), row.keyBits / 8) << row.length;
        EXPECT_EQ(aes.blockBits(), 128);
        EXPECT_EQ(aes.blockBytes(), 16);
        // The bits form of a length keys the same cipher as its bytes form.
        unsigned char out[16];
        aes.encryptBlock(fromHex(kFips197Plain).data(), out);
        // The index follows from the key size: 128 / 64 - 2 = 0, 192 / 64 - 2 = 1 and 256 / 64 - 2
        // = 2.
        EXPECT_EQ(hexOf(out, 16), kFips197[row.keyBits / 64 - 2].cipher) << row.length;
    }
}

TEST(AES, DirectionsAndMissingKeys) {
    const Bytes key = fromHex(kFips197[0].key);
    unsigned char block[16] = {};
    // AES reports errors by throwing a plain C string, so that is the one type caught. An
    // exception of another type leaves the lambda and fails the test.
    auto thrown = [&](auto&& operation) -> std::string {
        try {
            operation();
        } catch (const char* text) {
            return text;
        }
        return "nothing thrown";
    };
    AES unkeyed;
    EXPECT_EQ(thrown([&] { unkeyed.encryptBlock(block, block); }), "AES key not set");
    EXPECT_EQ(thrown([&] { unkeyed.decryptBlock(block, block); }), "AES key not set");

    AES none;
    none.setKey(key.data(), 16, 0);  // directions 0 does nothing
    EXPECT_EQ(thrown([&] { none.encryptBlock(block, block); }), "AES key not set");

    AES encryptOnly;
    encryptOnly.setKey(key.data(), 16, 1);
    encryptOnly.encryptBlock(block, block);
    // The text differs from the one for an object without a key: encryption is ready, and only the
    // decryption schedule is missing.
    EXPECT_EQ(thrown([&] { encryptOnly.decryptBlock(block, block); }), "AES decryption key not set");

    // Directions 0 after a key keeps that key.
    encryptOnly.setKey(fromHex(kFips197[1].key).data(), 24, 0);
    // The refused key has 192 bits, so 128 shows that the first key is still in place.
    EXPECT_EQ(encryptOnly.keyBits(), 128);

    // Zero, a negative number, the neighbours of 16 and 128, and plausible sizes that AES lacks,
    // such as 64.
    for (int length : {0, 8, 15, 17, 64, 127, 129, -16}) {
        AES odd;
        odd.setKey(key.data(), 16, 3);
        odd.setKey(key.data(), length, 3);  // an unsupported length drops the old key too
        // The expected sizes fit 32 * (rounds - 6): 10 rounds give 128 bits, and 0 rounds give 32
        // * -6 = -192.
        EXPECT_EQ(odd.keyBits(), -192) << length;  // round count 0
        EXPECT_EQ(thrown([&] { odd.encryptBlock(block, block); }), "AES key not set") << length;
    }
}

// The object's own storage after its destructor ran: round count and both schedules are zero.
TEST(AES, StorageZeroedAfterDestruction) {
    // The object is built in a buffer that the test owns, so its bytes can still be looked at once
    // the destructor has run.
    alignas(AES) unsigned char storage[sizeof(AES)];
    // A nonzero fill first, so that a zero found at the end was written by the class and was not
    // there by chance.
    std::memset(storage, 0xa5, sizeof storage);
    AES* aes = new (storage) AES;
    // The longest key in both directions fills the most of the two schedules.
    aes->setKey(fromHex(kFips197[2].key).data(), 32, 3);
    aes->~AES();
    // The leading pointer is skipped: AES is a BlockCipher with virtual functions, and the pointer
    // to their table is not key material.
    for (std::size_t i = sizeof(void*); i < sizeof(AES); ++i) {
        EXPECT_EQ(storage[i], 0) << "byte " << i;
    }
}

// Keying both directions and running blocks takes no heap memory: the schedules live in the
// object, so an AES on the stack costs nothing to make and leaves nothing behind.
TEST(AES, KeyingAndBlocksAllocateNothing) {
    unsigned char block[16] = {};
    const Bytes key = fromHex(kFips197[1].key);
    AES aes;
    // The bytes of heap in use, read after the key vector was made so that its own buffer counts
    // on both sides of the comparison.
    const std::size_t before = mallinfo2().uordblks;
    aes.setKey(key.data(), 192, 3);
    aes.encryptBlock(block, block);
    aes.decryptBlock(block, block);
    EXPECT_EQ(mallinfo2().uordblks, before);
}

// Runs one vector file, each record in the direction its section names. The texts must be whole
// 16-byte blocks, since the loop hands the cipher a full block at each step.
void runEcbFile(const std::string& file) {
    for (const auto& record : zel::test::loadVectors(file)) {
        const Bytes key = record.bytes("KEY");
        const Bytes plain = record.bytes("PLAINTEXT");
        const Bytes cipher = record.bytes("CIPHERTEXT");
        // One output buffer and one loop bound serve both directions, so the two lengths must
        // agree. A mismatch leaves this function and skips the rest of the file.
        ASSERT_EQ(plain.size(), cipher.size());
        AES aes;
        aes.setKey(key.data(), static_cast<int>(key.size()), 3);
        Bytes out(plain.size());
        const bool encrypt = record.section == "ENCRYPT";
        // ECB has no chaining, so each block of a longer message is enciphered on its own.
        for (std::size_t at = 0; at < plain.size(); at += 16) {
            if (encrypt) aes.encryptBlock(plain.data() + at, out.data() + at);
            else aes.decryptBlock(cipher.data() + at, out.data() + at);
        }
        EXPECT_EQ(toHex(out), toHex(encrypt ? cipher : plain)) << file << " line " << record.line;
    }
}

// Five kinds of file in three key sizes make 15 files.
TEST(AES, CavpEcbKnownAnswerAndMultiBlockFiles) {
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"}) {
        for (const char* bits : {"128", "192", "256"}) {
            runEcbFile(std::string("ciphers/AES/ECB/ECB") + kind + bits + ".rsp");
        }
    }
}

// ---------------------------------------------------------------- OMAC

// A 64-bit block cipher for OMAC's narrow-block path: three-key TDEA in ECB from OpenSSL.
class TdeaForTest : public BlockCipher {
public:
    ~TdeaForTest() override = default;
    int blockBits() const override { return 64; }
    int blockBytes() const override { return 8; }
    int keyBits() const override { return 192; }
    int keyBytes() const override { return 24; }
    // Copies 24 bytes whatever length is passed, so a caller must supply all three 8-byte keys.
    void setKey(const unsigned char* key, int, int) override { std::memcpy(m_key, key, sizeof m_key); }
    void encryptBlock(const unsigned char* in, unsigned char* out) override {
        zel::test::OpensslOwner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
        int written = 0;
        // The result goes into a local block first, so `in` and `out` may be the same buffer.
        unsigned char result[8];
        if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, m_key, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
            EVP_EncryptUpdate(ctx.get(), result, &written, in, 8) != 1 || written != 8) {
            throw "TDEA failed";
        }
        std::memcpy(out, result, 8);
    }
    // CMAC uses its cipher in the encrypting direction only, so a call here would show a mistake
    // in OMAC.
    void decryptBlock(const unsigned char*, unsigned char*) override { throw "not used"; }

private:
    unsigned char m_key[24] = {};
};

// A cipher whose block size OMAC does not take.
class WideBlockForTest : public TdeaForTest {
public:
    // Only the byte count changes while blockBits() still says 64, so a refusal by OMAC must rest
    // on blockBytes().
    int blockBytes() const override { return 32; }
};

// The tag is as long as the cipher's block. The 16-byte buffer holds either size, and just the
// first blockBytes() bytes are compared: 8 for TDEA, 16 for AES.
std::string omacWhole(BlockCipher& cipher, const Bytes& message) {
    OMAC omac;
    omac.init(&cipher);
    omac.update(message.data(), static_cast<unsigned int>(message.size()));
    unsigned char tag[16];
    omac.final(tag);
    return hexOf(tag, static_cast<std::size_t>(cipher.blockBytes()));
}

// The message split into two updates at every byte, and fed one byte at a time.
void expectEverySplit(BlockCipher& cipher, const Bytes& message, const std::string& expected,
                      const std::string& where) {
    const auto size = static_cast<unsigned int>(message.size());
    // Both ends are included, so an empty first update and an empty last one are tried too: a
    // 16-byte message gives 17 splits. Cuts on a block boundary matter most, because CMAC treats
    // the last block differently and a full block cannot be finished until it is known whether
    // more data follows.
    for (unsigned int cut = 0; cut <= size; ++cut) {
        OMAC omac;
        omac.init(&cipher);
        omac.update(message.data(), cut);
        omac.update(message.data() + cut, size - cut);
        unsigned char tag[16];
        omac.final(tag);
        EXPECT_EQ(hexOf(tag, static_cast<std::size_t>(cipher.blockBytes())), expected) << where << " cut " << cut;
    }
    // One byte at a time makes the object gather each block from single-byte updates, which no
    // split into two does for a longer message.
    OMAC bytewise;
    bytewise.init(&cipher);
    for (unsigned int i = 0; i < size; ++i) bytewise.update(message.data() + i, 1);
    unsigned char tag[16];
    bytewise.final(tag);
    EXPECT_EQ(hexOf(tag, static_cast<std::size_t>(cipher.blockBytes())), expected) << where << " bytewise";
}

TEST(OMAC, Sp80038bAesFilesWholeAndSplit) {
    for (const char* file : {"CMAC/nist-800-38b-aes128.txt", "CMAC/nist-800-38b-aes192.txt",
                             "CMAC/nist-800-38b-aes256.txt"}) {
        for (const auto& record : zel::test::loadVectors(file)) {
            const Bytes key = record.bytes("KEY");
            const Bytes message = record.bytes("MESSAGE");
            AES aes;
            // Encryption alone is enough, as CMAC never deciphers.
            aes.setKey(key.data(), static_cast<int>(key.size()), 1);
            const std::string where = std::string(file) + " line " + std::to_string(record.line);
            // The tags are compared as text, so the digits in the file must have the same letter
            // case as toHex writes.
            EXPECT_EQ(omacWhole(aes, message), record.text("OUTPUT")) << where;
            expectEverySplit(aes, message, record.text("OUTPUT"), where);
        }
    }
}

TEST(OMAC, Sp80038bTripleDesFileThroughAnEightByteCipher) {
    // Counted so that a file which yields no records fails the test instead of passing with
    // nothing checked.
    int cases = 0;
    for (const auto& record : zel::test::loadVectors("CMAC/nist-800-38b-3des.txt")) {
        Bytes key = record.bytes("KEY1");
        const Bytes k2 = record.bytes("KEY2");
        // A record without KEY3 is two-key triple DES, where the third key equals the first.
        const Bytes k3 = record.has("KEY3") ? record.bytes("KEY3") : record.bytes("KEY1");
        key.insert(key.end(), k2.begin(), k2.end());
        key.insert(key.end(), k3.begin(), k3.end());
        TdeaForTest tdea;
        tdea.setKey(key.data(), 24, 1);
        const Bytes message = record.bytes("MESSAGE");
        const std::string where = "3des line " + std::to_string(record.line);
        EXPECT_EQ(omacWhole(tdea, message), record.text("OUTPUT")) << where;  // 8-byte tags, Rb 0x1B
        expectEverySplit(tdea, message, record.text("OUTPUT"), where);
        ++cases;
    }
    EXPECT_GT(cases, 0);
}

TEST(OMAC, RandomCasesAgainstPythonCryptography) {
    // The fixed seed gives the same 200 cases on each run, so a failing case number can be
    // reproduced.
    std::mt19937 random(20261214);
    std::ostringstream input;
    std::vector<std::string> ours;
    for (int i = 0; i < 200; ++i) {
        // Cycles through the key sizes: i = 0, 1, 2 give 16, 24 and 32 bytes, then 16 again.
        const int keySize = 16 + 8 * (i % 3);
        Bytes key(static_cast<std::size_t>(keySize));
        // From 0 to 299 bytes, so empty messages, part blocks and messages of many blocks can
        // occur.
        Bytes message(random() % 300);
        for (auto& b : key) b = static_cast<std::uint8_t>(random());
        for (auto& b : message) b = static_cast<std::uint8_t>(random());
        AES aes;
        aes.setKey(key.data(), keySize, 1);
        ours.push_back(omacWhole(aes, message));
        // An empty message is sent as a dash, because split() would drop an empty field and the
        // script expects two on each line.
        input << toHex(key) << ' ' << (message.empty() ? "-" : toHex(message)) << '\n';
    }
    const std::string script =
        "import sys\n"
        "from cryptography.hazmat.primitives.cmac import CMAC\n"
        "from cryptography.hazmat.primitives.ciphers import algorithms\n"
        "for line in sys.stdin:\n"
        "    k, m = line.split()\n"
        "    c = CMAC(algorithms.AES(bytes.fromhex(k)))\n"
        "    c.update(b'' if m == '-' else bytes.fromhex(m))\n"
        "    print(c.finalize().hex())\n";
    // The cases go through a single Python run, which answers one line for each in the same order.
    std::istringstream theirs(zel::test::runPython(script, input.str()));
    std::string line;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // Stops at the first missing answer, as when the script ended early. Otherwise the last
        // line read would be compared again.
        ASSERT_TRUE(std::getline(theirs, line));
        EXPECT_EQ(ours[i], line) << "case " << i;
    }
}

std::string thrownBy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const char* text) {
        return text;
    }
    return "nothing thrown";
}

TEST(OMAC, FailuresAndFinishedState) {
    OMAC omac;
    unsigned char tag[16];
    const unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(thrownBy([&] { omac.init(nullptr); }), "Invalid block cipher");
    WideBlockForTest wide;
    EXPECT_EQ(thrownBy([&] { omac.init(&wide); }), "Block size not supported");
    // Neither failed init may leave the object half ready, so update and final must still refuse.
    EXPECT_EQ(thrownBy([&] { omac.update(data, 4); }), "OMAC computation not initialized");
    EXPECT_EQ(thrownBy([&] { omac.final(tag); }), "OMAC computation not initialized");

    AES aes;
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    aes.setKey(key.data(), 128, 1);
    omac.init(&aes);
    omac.final(tag);
    EXPECT_EQ(hexOf(tag, 16), "bb1d6929e95937287fa37d129b756746");  // the empty message
    unsigned char again[16] = {};
    // A second final without an init repeats the tag. The buffer was zeroed, so the match cannot
    // be left over from before.
    omac.final(again);
    EXPECT_EQ(hexOf(again, 16), "bb1d6929e95937287fa37d129b756746");
    // Once final has run, more data is refused until the next init.
    EXPECT_EQ(thrownBy([&] { omac.update(data, 4); }), "OMAC computation not initialized");
    // init starts over.
    omac.init(&aes);
    // Exactly one full block, which CMAC ends with its other subkey and without padding, unlike
    // the empty message above.
    omac.update(fromHex("6bc1bee22e409f96e93d7e117393172a").data(), 16);
    omac.final(tag);
    EXPECT_EQ(hexOf(tag, 16), "070a16b46b4d4144f79bdd9dd04a287c");
}

TEST(OMAC, StorageZeroedAfterDestruction) {
    alignas(OMAC) unsigned char storage[sizeof(OMAC)];
    std::memset(storage, 0xa5, sizeof storage);
    AES aes;
    aes.setKey(fromHex("2b7e151628aed2a6abf7158809cf4f3c").data(), 16, 1);
    OMAC* omac = new (storage) OMAC;
    omac->init(&aes);
    const unsigned char data[5] = {1, 2, 3, 4, 5};
    // Five bytes are less than a block and final is not called, so the object is destroyed in the
    // middle of a computation with input still pending.
    omac->update(data, 5);
    omac->~OMAC();
    // The first pointer's worth of bytes is left out, and the rest must be zero, padding included.
    for (std::size_t i = sizeof(void*); i < sizeof(OMAC); ++i) EXPECT_EQ(storage[i], 0) << "byte " << i;
}

}  // namespace
