// The RFC 3394 key wrap against the NIST SP 800-38F KW files, the RFC's own section 4
// cases (answers from python3-cryptography) and its single-block and error rules.

#include "base/mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/keywrap/keywrap.h"
#include "kernel/keywrap/pk_encoding.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

// Wraps and unwraps key data with the kernel's RFC 3394 encoding and compares the results with
// vector files, a Python library, fixed answers and a small model over OpenSSL's AES. The fixture
// creates one encoding context on a default memory object and gives it the C tiny AES-ECB record;
// run() then keys that context and makes a sizing call followed by the real one. Tests that set an
// initial value or another cipher change this shared context, and the change lasts until they
// reset it or the test ends, since gtest builds a new fixture for each test.
class Keywrap : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_mem_new_default(&mem), 0);
        ASSERT_EQ(zi_pk_encoding_new(&wrap, zi_keywrap_method(), mem), ZI_ST_OK);
        ASSERT_EQ(zi_pk_encoding_set_cipher(wrap, zi_method_aes_ecb_c_tiny()), ZI_ST_OK);
    }
    void TearDown() override {
        // The context goes before the memory object it was created on, the reverse of SetUp.
        zi_release_done(zi_pk_encoding_free(wrap));
        zi_mem_destroy(mem);
    }

    // Keys the context anew on each call, so one test can mix keys. The key setter is expected to
    // accept a key of any length used here, even 8 or 20 bytes; a bad length shows up as the
    // status of the encode or decode call. integrity is used for decoding only.
    ZiStatus run(bool encode, const Bytes& key, const Bytes& in, Bytes& out, int* integrity = nullptr) {
        EXPECT_EQ(zi_pk_encoding_set_key(wrap, key.data(), static_cast<std::uint32_t>(key.size())), ZI_ST_OK);
        std::uint32_t length = 0;
        auto n = static_cast<std::uint32_t>(in.size());
        // With a null output and zero capacity the call only reports the size needed.
        ZiStatus rc = encode ? zi_pk_encoding_encode(wrap, nullptr, &length, 0, in.data(), n)
                        : zi_pk_encoding_decode(wrap, nullptr, &length, 0, in.data(), n, integrity);
        // A refusal at the sizing call returns here with out untouched.
        if (rc != 0) return rc;
        out.assign(length, 0);
        rc = encode ? zi_pk_encoding_encode(wrap, out.data(), &length, length, in.data(), n)
                    : zi_pk_encoding_decode(wrap, out.data(), &length, length, in.data(), n, integrity);
        // The second call may write length again, so out is cut to what that call reported.
        out.resize(length);
        return rc;
    }

    Z_MEM* mem = nullptr;
    Z_PK_ENCODING* wrap = nullptr;
};

TEST_F(Keywrap, NistWrapAndUnwrapFiles) {
    for (const char* file : {"KW_AE_128.txt", "KW_AE_192.txt", "KW_AE_256.txt", "KW_AD_128.txt",
                             "KW_AD_192.txt", "KW_AD_256.txt"}) {
        // The file name gives the direction: _AE_ files wrap P into C, _AD_ files unwrap C into P.
        bool encode = std::string(file).find("_AE_") != std::string::npos;
        int cases = 0;
        for (const auto& v : zel::test::loadVectors(std::string("keywrap/kwtestvectors/") + file)) {
            if (!v.has("K")) continue;
            Bytes out;
            // Starting at -1 makes a decode that never writes the flag fail both the 0 and the 1
            // check.
            int integrity = -1;
            if (encode) {
                ASSERT_EQ(run(true, v.bytes("K"), v.bytes("P"), out), ZI_ST_OK) << file << " line " << v.line;
                EXPECT_EQ(toHex(out), v.text("C")) << file << " line " << v.line;
            } else {
                ASSERT_EQ(run(false, v.bytes("K"), v.bytes("C"), out, &integrity), ZI_ST_OK) << file;
                // An entry marked FAIL still decodes with ZI_ST_OK; just the flag tells, and the
                // output is not compared.
                if (v.has("FAIL")) {
                    EXPECT_EQ(integrity, 0) << file << " line " << v.line;
                } else {
                    EXPECT_EQ(integrity, 1) << file << " line " << v.line;
                    EXPECT_EQ(toHex(out), v.text("P")) << file << " line " << v.line;
                }
            }
            ++cases;
        }
        // A file that loaded few or no cases would otherwise pass without testing anything.
        EXPECT_GT(cases, 50) << file;
    }
}

// RFC 3394 section 4: key data of 128, 192 and 256 bits under KEKs of the same or larger size.
TEST_F(Keywrap, Rfc3394SectionFourCases) {
    const Bytes kek = fromHex("000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F");
    const Bytes data = fromHex("00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F");
    struct Case { std::size_t kek, data; };
    // Each case takes the leading bytes of the two strings: {24, 16} wraps the first 16 data bytes
    // under the first 24 key bytes.
    for (auto [kekBytes, dataBytes] : {Case{16, 16}, Case{24, 16}, Case{32, 16}, Case{24, 24},
                                       Case{32, 24}, Case{32, 32}}) {
        Bytes k(kek.begin(), kek.begin() + static_cast<long>(kekBytes));
        Bytes p(data.begin(), data.begin() + static_cast<long>(dataBytes));
        std::string expected = zel::test::runPython(
            "from cryptography.hazmat.primitives.keywrap import aes_key_wrap\n"
            "print(aes_key_wrap(bytes.fromhex('" + toHex(k) + "'), bytes.fromhex('" + toHex(p) +
            "')).hex())\n");
        Bytes wrapped;
        ASSERT_EQ(run(true, k, p, wrapped), ZI_ST_OK);
        // Python's print ends its line, so the newline is added to this side before comparing.
        EXPECT_EQ(toHex(wrapped) + "\n", expected) << kekBytes << "/" << dataBytes;
        Bytes unwrapped;
        int integrity = -1;
        ASSERT_EQ(run(false, k, wrapped, unwrapped, &integrity), ZI_ST_OK);
        EXPECT_EQ(integrity, 1);
        EXPECT_EQ(unwrapped, p);
    }
    // The 16/16 case again, this time against a literal that does not depend on the Python
    // library.
    Bytes first;
    ASSERT_EQ(run(true, Bytes(kek.begin(), kek.begin() + 16), Bytes(data.begin(), data.begin() + 16), first), ZI_ST_OK);
    EXPECT_EQ(toHex(first), "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");  // RFC 3394 4.1
}

// A single 64-bit block is wrapped with the same six passes (the RFC itself asks for at
// least two); the model below runs those passes over OpenSSL's AES.
TEST_F(Keywrap, SingleBlockWrapFollowsTheSixPasses) {
    const Bytes key = zel::test::randomBytes(16, 7), plain = zel::test::randomBytes(8, 8);
    // a starts as the default initial value, eight bytes of A6, and r as the only data block; each
    // pass encrypts the two joined as one 16-byte AES block.
    Bytes block(16), a(8, 0xA6), r = plain;
    EVP_CIPHER_CTX* ecb = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ecb, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ecb, 0);
    // The RFC's step counter is n*j+i. With n = 1 and i = 1 it runs from 1 to 6 over the passes j
    // = 0 to 5, so it equals the pass number here.
    for (std::uint8_t t = 1; t <= 6; ++t) {
        std::copy(a.begin(), a.end(), block.begin());
        std::copy(r.begin(), r.end(), block.begin() + 8);
        int outl = 0;
        // Encrypts in place. A whole block goes in and comes out of the same update, so no final
        // call is needed.
        EVP_EncryptUpdate(ecb, block.data(), &outl, block.data(), 16);
        std::copy(block.begin(), block.begin() + 8, a.begin());
        // The counter is XORed in as a 64-bit big-endian number, so a value up to 6 touches only
        // the last byte of a.
        a[7] ^= t;
        std::copy(block.begin() + 8, block.end(), r.begin());
    }
    EVP_CIPHER_CTX_free(ecb);
    Bytes expected = a;
    expected.insert(expected.end(), r.begin(), r.end());

    Bytes wrapped;
    ASSERT_EQ(run(true, key, plain, wrapped), ZI_ST_OK);
    EXPECT_EQ(toHex(wrapped), toHex(expected));
    Bytes unwrapped;
    int integrity = -1;
    ASSERT_EQ(run(false, key, wrapped, unwrapped, &integrity), ZI_ST_OK);
    EXPECT_EQ(integrity, 1);
    EXPECT_EQ(unwrapped, plain);
}

TEST_F(Keywrap, CorruptionIsReportedByFlagNotByStatus) {
    const Bytes key = zel::test::randomBytes(32, 1), plain = zel::test::randomBytes(40, 2);
    Bytes wrapped;
    ASSERT_EQ(run(true, key, plain, wrapped), ZI_ST_OK);
    // 40 bytes wrap to 48, and steps of 7 hit bytes 0, 7, 14, 21, 28, 35 and 42, which touches
    // each of the six 8-byte blocks at least once.
    for (std::size_t i = 0; i < wrapped.size(); i += 7) {
        Bytes bad = wrapped;
        bad[i] ^= 0x01;
        Bytes out;
        int integrity = -1;
        EXPECT_EQ(run(false, key, bad, out, &integrity), ZI_ST_OK);
        EXPECT_EQ(integrity, 0) << "byte " << i;
    }
}

TEST_F(Keywrap, ErrorCodes) {
    const Bytes key = zel::test::randomBytes(16, 3);
    Bytes out;
    int integrity = 0;
    EXPECT_EQ(run(false, key, Bytes(8), out, &integrity), ZI_ST_BAD_LENGTH);  // unwrap needs 2 blocks
    EXPECT_EQ(run(true, key, Bytes(12), out), ZI_ST_BAD_LENGTH);             // not whole blocks
    EXPECT_EQ(run(true, key, Bytes(), out), ZI_ST_BAD_LENGTH);

    std::uint32_t length = 0;
    // Wrapping 16 bytes gives 24, so a capacity of 20 is too small. Unwrapping 24 gives 16, which
    // would fit, so the second call fails for its null integrity pointer and not for space.
    Bytes in(16), small(20);
    EXPECT_EQ(zi_pk_encoding_encode(wrap, small.data(), &length, 20, in.data(), 16), ZI_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(zi_pk_encoding_decode(wrap, small.data(), &length, 20, Bytes(24).data(), 24, nullptr),
              ZI_ST_NULL_ARG);

    // The setter takes a value of the wrong length; the error comes when the value is used.
    ASSERT_EQ(zi_pk_encoding_set_value(wrap, Bytes(4, 1).data(), 4), ZI_ST_OK);
    EXPECT_EQ(run(true, key, in, out), ZI_ST_BAD_PARAMETER);  // an initial value must be 8 bytes
    // Null with length 0 brings back the default value. Without this the 4-byte value would still
    // be set during the key checks below.
    ASSERT_EQ(zi_pk_encoding_set_value(wrap, nullptr, 0), ZI_ST_OK);

    EXPECT_EQ(run(true, Bytes(8, 1), in, out), ZI_ST_KEY_MISSING);   // shorter than AES allows
    EXPECT_EQ(run(true, Bytes(20, 1), in, out), ZI_ST_KEY_MISSING);  // not an AES key length

    // Comes last because it replaces the context's cipher. The CBC record is accepted here and
    // refused when the wrap runs.
    ASSERT_EQ(zi_pk_encoding_set_cipher(wrap, zi_method_aes_cbc_c_tiny()), ZI_ST_OK);
    EXPECT_EQ(run(true, key, in, out), ZI_ST_WRONG_INNER_CIPHER);
}

TEST_F(Keywrap, AlternativeInitialValueAndQueries) {
    const Bytes key = zel::test::randomBytes(16, 4), plain = zel::test::randomBytes(16, 5);
    const Bytes iv = fromHex("0102030405060708");
    // Set once for both runs below: the value has to survive the re-keying that run() does each
    // time.
    ASSERT_EQ(zi_pk_encoding_set_value(wrap, iv.data(), 8), ZI_ST_OK);
    Bytes wrapped, unwrapped;
    int integrity = -1;
    ASSERT_EQ(run(true, key, plain, wrapped), ZI_ST_OK);
    ASSERT_EQ(run(false, key, wrapped, unwrapped, &integrity), ZI_ST_OK);
    EXPECT_EQ(integrity, 1);
    ASSERT_EQ(zi_pk_encoding_set_value(wrap, nullptr, 0), ZI_ST_OK);  // back to A6...: integrity fails
    ASSERT_EQ(run(false, key, wrapped, unwrapped, &integrity), ZI_ST_OK);
    EXPECT_EQ(integrity, 0);

    void* name = nullptr;
    // The answer comes back through the last argument as a pointer to the name.
    EXPECT_EQ(zi_pk_encoding_query(wrap, 16, nullptr, &name), ZI_ST_OK);
    EXPECT_STREQ(static_cast<const char*>(name), "rfc3394 aeskw");
    EXPECT_EQ(zi_pk_encoding_query(nullptr, 16, nullptr, &name), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_pk_encoding_method_flags(zi_keywrap_method()), 0x200u);
}

}  // namespace
