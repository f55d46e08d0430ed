// The store value ciphers: DES against NIST's CAVP files and the openssl command, the chaining
// of partial blocks against the Python second implementation, the argument checks, and the
// round trip of both ciphers.

#include "tokenfile/StoreValueCiphers.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include "ZEL/SecretMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::randomBytes;
using zel::test::toHex;

constexpr int kKeyBits = 64;
const char* const kModelScript = ZEL_TOKENDB_MODEL;
const char* const kConstantsHeader = ZEL_TKN_CONSTANTS_HEADER;

Bytes cipher(Bytes data, const Bytes& key, bool encrypt, int selector = kStoreCipherSelectorDes) {
    data.reserve(1);  // an empty buffer is still a buffer
    const int rc = encrypt ? bufferEncrypt(data.data(), static_cast<int>(data.size()), key.data(), kKeyBits, selector)
                           : bufferDecrypt(data.data(), static_cast<int>(data.size()), key.data(), kKeyBits, selector);
    EXPECT_EQ(rc, 0);
    return data;
}

Bytes xorBlock(Bytes data, const Bytes& iv) {
    for (std::size_t i = 0; i < iv.size() && i < data.size(); ++i) data[i] ^= iv[i];
    return data;
}

// Single-key cases of the ECB and CBC files: ECB one block at a time (an 8-byte buffer is the
// block cipher alone); CBC with the file's IV folded into the first block, since the chaining
// starts from zero.
TEST(StoreValueCiphers, DesMatchesTheCavpFilesWithOneKey) {
    const char* const kinds[] = {"invperm", "permop", "subtab", "varkey", "vartext", "MMT1"};
    int cases = 0;
    for (const char* mode : {"ECB", "CBC"}) {
        for (const char* kind : kinds) {
            const std::string path = std::string("ciphers/3DES/") + mode + "/T" + mode + kind + ".rsp";
            for (const zel::test::VectorRecord& v : zel::test::loadVectors(path)) {
                const Bytes key = v.has("KEYs") ? v.bytes("KEYs") : v.bytes("KEY1");
                if (!v.has("KEYs") && (v.bytes("KEY2") != key || v.bytes("KEY3") != key)) continue;
                SCOPED_TRACE(path + " line " + std::to_string(v.line));
                const bool encrypt = v.section == "ENCRYPT";
                const Bytes in = v.bytes(encrypt ? "PLAINTEXT" : "CIPHERTEXT");
                const Bytes expected = v.bytes(encrypt ? "CIPHERTEXT" : "PLAINTEXT");
                Bytes out;
                if (std::string(mode) == "ECB") {
                    for (std::size_t i = 0; i < in.size(); i += 8) {
                        const Bytes block = cipher(Bytes(in.begin() + i, in.begin() + i + 8), key, encrypt);
                        out.insert(out.end(), block.begin(), block.end());
                    }
                } else if (encrypt) {
                    out = cipher(xorBlock(in, v.bytes("IV")), key, true);
                } else {
                    out = xorBlock(cipher(in, key, false), v.bytes("IV"));
                }
                ASSERT_EQ(toHex(out), toHex(expected));
                ++cases;
            }
        }
    }
    EXPECT_GT(cases, 500);
}

// Whole blocks are DES-CBC from a zero IV: the openssl command (legacy provider) agrees for
// keys that change from call to call, and the same key twice in a row gives the same bytes.
TEST(StoreValueCiphers, WholeBlocksAreDesCbcFromAZeroIv) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const Bytes key = randomBytes(8, seed);
        const Bytes data = randomBytes(8 * (1 + seed % 5), 100 + seed);
        const std::string expected = zel::test::runOpenssl(
            {"enc", "-des-cbc", "-nopad", "-K", toHex(key), "-iv", "0000000000000000", "-provider", "legacy",
             "-provider", "default"},
            std::string(data.begin(), data.end()));
        SCOPED_TRACE(seed);
        const Bytes out = cipher(data, key, true);
        EXPECT_EQ(toHex(out), toHex(Bytes(expected.begin(), expected.end())));
        EXPECT_EQ(toHex(cipher(data, key, true)), toHex(out));
        EXPECT_EQ(toHex(cipher(out, key, false)), toHex(data));
    }
}

std::string modelChain(const Bytes& key, const Bytes& data, bool decrypt) {
    const std::string request = "{\"key\": \"" + toHex(key) + "\", \"data\": \"" + toHex(data) +
                                "\", \"decrypt\": " + (decrypt ? "true" : "false") + "}";
    const zel::test::ProcessResult r =
        zel::test::runProcess({zel::test::kSystemPython, kModelScript, "--header", kConstantsHeader, "chain"}, request);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto at = r.out.find("\"data\": \"");
    if (at == std::string::npos) return "missing";
    const auto start = at + 9;
    return r.out.substr(start, r.out.find('"', start) - start);
}

// A partial last block is XORed with the encipherment of the last ciphertext block (of the
// zero block below 8 bytes), both ways; the Python implementation agrees for 0, 5, 8, 12 and
// a few more lengths.
TEST(StoreValueCiphers, ChainingOfPartialBlocksMatchesThePythonImplementation) {
    for (const int length : {0, 1, 5, 7, 8, 12, 16, 21}) {
        const Bytes key = randomBytes(8, 7 + length);
        const Bytes data = randomBytes(static_cast<std::size_t>(length), 70 + length);
        SCOPED_TRACE(length);
        const Bytes encrypted = cipher(data, key, true);
        EXPECT_EQ(toHex(encrypted), modelChain(key, data, false));
        EXPECT_EQ(toHex(cipher(data, key, false)), modelChain(key, data, true));
        EXPECT_EQ(toHex(cipher(encrypted, key, false)), toHex(data));
    }
    // Below one block enciphering and deciphering are the same XOR.
    const Bytes key = fromHex("0123456789abcdef");
    const Bytes five = fromHex("0102030405");
    EXPECT_EQ(toHex(cipher(five, key, true)), toHex(cipher(five, key, false)));
}

TEST(StoreValueCiphers, BothCiphersGiveBackWhatTheyEnciphered) {
    for (const int selector : {kStoreCipherSelectorFeistel, kStoreCipherSelectorDes}) {
        for (int length = 0; length <= 40; ++length) {
            const Bytes key = randomBytes(8, 300 + length);
            const Bytes data = randomBytes(static_cast<std::size_t>(length), 400 + length);
            SCOPED_TRACE(testing::Message() << "selector " << selector << " length " << length);
            const Bytes out = cipher(data, key, true, selector);
            if (length >= 8) {
                EXPECT_NE(toHex(out), toHex(data));
            }
            EXPECT_EQ(toHex(cipher(out, key, false, selector)), toHex(data));
        }
    }
}

// Only selector 1 is the Feistel cipher; 0 and 2 are DES, which differs from it.
TEST(StoreValueCiphers, SelectorsAndCipherTypes) {
    EXPECT_EQ(bufferCipherType(1), kStoreCipherTypeFeistel);
    for (const int s : {0, 2, -1, 7}) EXPECT_EQ(bufferCipherType(s), kStoreCipherTypeDes) << s;
    const Bytes key = fromHex("133457799bbcdff1");
    const Bytes block = fromHex("0123456789abcdef");
    EXPECT_EQ(toHex(cipher(block, key, true, 0)), "85e813540f0ab405");  // FIPS 46 worked example
    EXPECT_EQ(toHex(cipher(block, key, true, 2)), "85e813540f0ab405");
    EXPECT_NE(toHex(cipher(block, key, true, 1)), "85e813540f0ab405");
}

TEST(StoreValueCiphers, ArgumentChecks) {
    Bytes data = fromHex("00112233445566778899");
    const Bytes original = data;
    const Bytes key = fromHex("0123456789abcdef");
    const int n = static_cast<int>(data.size());
    const struct {
        int keyBits;
        int expected;
    } cases[] = {{0, -21}, {-5, -21}, {129, -1}, {128, 0}, {1, 0}, {64, 0}};
    for (const auto& c : cases) {
        Bytes copy = data;
        EXPECT_EQ(bufferEncrypt(copy.data(), n, key.data(), c.keyBits, 0), c.expected) << c.keyBits;
        EXPECT_EQ(bufferDecrypt(copy.data(), n, key.data(), c.keyBits, 1), c.expected) << c.keyBits;
    }
    EXPECT_EQ(bufferEncrypt(nullptr, n, key.data(), 64, 0), -1);
    EXPECT_EQ(bufferEncrypt(data.data(), n, nullptr, 64, 0), -1);
    EXPECT_EQ(bufferEncrypt(data.data(), 0, key.data(), 64, 0), 0);
    EXPECT_EQ(bufferEncrypt(data.data(), -3, key.data(), 64, 0), 0);
    EXPECT_EQ(toHex(data), toHex(original));
    EXPECT_EQ(cipherEncryptBuffer(data.data(), n, key.data(), 64, 3), -14);
    EXPECT_EQ(cipherDecryptBuffer(data.data(), n, key.data(), 0, 1), -1);
    EXPECT_EQ(cipherEncryptBuffer(data.data(), n, key.data(), 64, kStoreCipherTypeDes), 0);
    EXPECT_EQ(cipherDecryptBuffer(data.data(), n, key.data(), 64, kStoreCipherTypeDes), 0);
    EXPECT_EQ(toHex(data), toHex(original));
}

// Whether a writable mapping of the process, other than the main thread's stack, holds the
// bytes: the heap, anonymous mappings and the data segments, read through /proc/self/mem.
// Mappings of 4 GiB and more are sanitizer reservations, passed over.
bool memoryHolds(const std::uint8_t* pattern, std::size_t n) {
    constexpr std::size_t kChunk = 1 << 20;
    constexpr unsigned long kLargestMapping = 1ul << 32;
    std::ifstream maps("/proc/self/maps");
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(mem, 0);
    std::vector<std::uint8_t> chunk(kChunk);
    bool found = false;
    std::string line;
    while (!found && std::getline(maps, line)) {
        unsigned long start = 0;
        unsigned long end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
        if (perms[0] != 'r' || perms[1] != 'w' || line.find("[stack]") != std::string::npos) continue;
        if (end - start >= kLargestMapping) continue;
        for (unsigned long at = start; at < end && !found; at += kChunk - n) {
            const std::size_t length = std::min<unsigned long>(kChunk, end - at);
            const ssize_t got = ::pread(mem, chunk.data(), length, static_cast<off_t>(at));
            if (got <= 0) break;
            found = std::search(chunk.begin(), chunk.begin() + got, pattern, pattern + n) != chunk.begin() + got;
            if (static_cast<std::size_t>(got) < length) break;
        }
    }
    ::close(mem);
    return found;
}

// The key of a call (for a seed password, the first is the MD5 of the password itself) lives
// only for the call: no copy of it, nor its schedule, stays in the process-wide key state.
// The key is kept on this thread's stack alone, which the scan leaves out.
TEST(StoreValueCiphers, NoKeyStaysInMemoryAfterACall) {
    for (const int selector : {kStoreCipherSelectorDes, kStoreCipherSelectorFeistel}) {
        SCOPED_TRACE(selector);
        std::uint8_t key[kStoreCipherBlockBytes];
        {
            Bytes drawn = randomBytes(sizeof key, 0x5eed0000u + static_cast<unsigned>(selector));
            std::copy(drawn.begin(), drawn.end(), key);
            ZEL::secureWipe(drawn.data(), drawn.size());
        }
        ASSERT_FALSE(memoryHolds(key, sizeof key));
        std::uint8_t data[3 * kStoreCipherBlockBytes + 3] = {};
        ASSERT_EQ(bufferEncrypt(data, sizeof data, key, kKeyBits, selector), 0);
        ASSERT_EQ(bufferDecrypt(data, sizeof data, key, kKeyBits, selector), 0);
        EXPECT_FALSE(memoryHolds(key, sizeof key));
        ZEL::secureWipe(key, sizeof key);
    }
}

}  // namespace
