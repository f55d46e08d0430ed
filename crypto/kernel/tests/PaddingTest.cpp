// The final treatments of ECB and CBC messages against OpenSSL's padding and ciphertext
// stealing, and their error rules.

#include "base/mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/cipher.h"
#include "kernel/pad/cipher_pad.h"
#include "kernel/rand/rand_ctx.h"

#include "harness/Bytes.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <string>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

// OpenSSL's AES-128-CBC (optionally with its own padding or ciphertext stealing).
Bytes opensslCbc(const Bytes& key, const Bytes& iv, const Bytes& in, bool encrypt, bool pad,
                 const char* ctsMode = nullptr) {
    // Ciphertext stealing is a separate algorithm in OpenSSL, so the name chosen here decides
    // whether the mode parameter below applies.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, ctsMode ? "AES-128-CBC-CTS" : "AES-128-CBC", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Both entries start as end markers; filling the first leaves the second to terminate the
    // list.
    OSSL_PARAM params[2] = {OSSL_PARAM_END, OSSL_PARAM_END};
    if (ctsMode) {
        // A size of 0 tells OpenSSL to measure the string itself.
        params[0] = OSSL_PARAM_construct_utf8_string(OSSL_CIPHER_PARAM_CTS_MODE,
                                                     const_cast<char*>(ctsMode), 0);
    }
    EXPECT_EQ(EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0,
                                 ctsMode ? params : nullptr), 1);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    // The extra 32 bytes leave room for the block that padding can add.
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    // The whole message goes in with one call, which OpenSSL's ciphertext stealing requires.
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &m), 1);
    out.resize(static_cast<std::size_t>(n + m));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    return out;
}

// A random context that hands out a fixed byte, so ISO 10126 output is predictable.
ZiStatus fixedGenerate(Z_RAND_CTX*, std::uint8_t* out, std::uint32_t* got, std::uint32_t wanted) {
    for (std::uint32_t i = 0; i < wanted; ++i) out[i] = 0xEE;
    *got = wanted;
    return ZI_ST_OK;
}
// Reports success but hands out no bytes, so a caller that looks at the status alone would take
// unfilled padding for random data.
ZiStatus shortGenerate(Z_RAND_CTX*, std::uint8_t*, std::uint32_t* got, std::uint32_t) {
    *got = 0;
    return ZI_ST_OK;
}
// Both records fill the generate slot and leave the other function slots null, so they suit code
// that does nothing but draw bytes.
constexpr Z_RAND_METHOD kFixedRandom = {nullptr, nullptr, fixedGenerate, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
constexpr Z_RAND_METHOD kShortRandom = {nullptr, nullptr, shortGenerate, nullptr, nullptr, nullptr, nullptr, nullptr, 0};

// Holds one memory object, one cipher context slot and one random context for each test. The
// encrypt and decrypt helpers key the context afresh through keyed, so each call starts from the
// same key and IV, and a test can make many calls in any order.
class Padding : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zi_mem_new_default(&mem), 0); }
    void TearDown() override {
        // The context's memory came from mem, so the context has to go first.
        zi_release_done(zi_cipher_ctx_free(ctx));
        zi_mem_destroy(mem);
    }
    Z_CIPHER_CTX* keyed(const Z_CIPHER_METHOD* method, std::uint32_t direction) {
        // Called repeatedly within a test, this makes the context again in the same slot, which
        // also lets consecutive calls use different methods.
        EXPECT_EQ(zi_cipher_ctx_new(&ctx, method, mem), ZI_ST_OK);
        EXPECT_EQ(zi_cipher_ctx_init(ctx, nullptr, key.data(), 16, direction, 0), ZI_ST_OK);
        // ECB has no IV, so the IV is set separately and just for methods that declare one.
        if (method->ivLength) {
            EXPECT_EQ(zi_cipher_ctx_set_iv(ctx, iv.data(), 16, 0), ZI_ST_OK);
        }
        return ctx;
    }
    ZiStatus encrypt(const Z_CIPHER_PAD_METHOD* pad, const Bytes& in, Bytes& out, std::uint32_t capacity,
                     std::uint32_t flags = 0, const Z_CIPHER_METHOD* method = zi_method_aes_cbc_c_tiny()) {
        keyed(method, 1);
        // The buffer has exactly the capacity given to the kernel, so a write beyond it would
        // leave the vector's storage, where a sanitizer build can see it.
        out.assign(capacity, 0);
        std::uint32_t length = 0;
        ZiStatus rc = zi_cipher_pad_encrypt_final(pad, ctx, &random, out.data(), &length, capacity, in.data(),
                                             static_cast<std::uint32_t>(in.size()), flags);
        // After a failure out is empty, so no partial result can be compared by mistake.
        out.resize(rc == 0 ? length : 0);
        return rc;
    }
    ZiStatus decrypt(const Z_CIPHER_PAD_METHOD* pad, const Bytes& in, Bytes& out, std::uint32_t capacity,
                     std::uint32_t flags = 0, const Z_CIPHER_METHOD* method = zi_method_aes_cbc_c_tiny()) {
        // Direction 0 decrypts. Unlike encryption, removing a padding takes no random context.
        keyed(method, 0);
        out.assign(capacity, 0);
        std::uint32_t length = 0;
        ZiStatus rc = zi_cipher_pad_decrypt_final(pad, ctx, out.data(), &length, capacity, in.data(),
                                             static_cast<std::uint32_t>(in.size()), flags);
        out.resize(rc == 0 ? length : 0);
        return rc;
    }

    Z_MEM* mem = nullptr;
    Z_CIPHER_CTX* ctx = nullptr;
    // Built by hand without state or a memory object, so it needs no free call, and a test can
    // swap its method.
    Z_RAND_CTX random{&kFixedRandom, nullptr, nullptr, nullptr, 0};
    Bytes key = zel::test::randomBytes(16, 11), iv = zel::test::randomBytes(16, 12);
};

TEST_F(Padding, Pkcs5MatchesOpensslAtEveryBoundary) {
    // The lengths sit at and beside block multiples. A multiple of 16 is the special case, because
    // a whole block of padding is added to it.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 55u, 56u, 63u, 64u, 111u, 112u, 127u, 128u}) {
        Bytes plain = zel::test::randomBytes(n, n);
        // Rounds up to the next multiple above n: 0 and 15 give 16, while 16 and 17 give 32.
        std::uint32_t capacity = static_cast<std::uint32_t>(n / 16 * 16 + 16);
        Bytes ours;
        ASSERT_EQ(encrypt(zi_cipher_pad_pkcs5_method(), plain, ours, capacity), ZI_ST_OK) << n;
        // Key and IV are the fixture's, and OpenSSL pads for itself, so padding and chaining are
        // compared together.
        EXPECT_EQ(toHex(ours), toHex(opensslCbc(key, iv, plain, true, true))) << n;
        Bytes back;
        ASSERT_EQ(decrypt(zi_cipher_pad_pkcs5_method(), ours, back, capacity), ZI_ST_OK) << n;
        EXPECT_EQ(back, plain) << n;
        // One byte short of the rounded size is refused before anything is written.
        EXPECT_EQ(encrypt(zi_cipher_pad_pkcs5_method(), plain, ours, capacity - 1),
                  ZI_ST_BUFFER_TOO_SMALL) << n;
    }
}

TEST_F(Padding, Pkcs5AcceptsEcb) {
    Bytes plain = zel::test::randomBytes(20, 1), out;
    // 20 bytes take 12 bytes of padding to reach 32. The ECB method is passed explicitly because
    // the helpers default to CBC.
    ASSERT_EQ(encrypt(zi_cipher_pad_pkcs5_method(), plain, out, 32, 0, zi_method_aes_ecb_c_tiny()), ZI_ST_OK);
    EXPECT_EQ(out.size(), 32u);
    Bytes back;
    ASSERT_EQ(decrypt(zi_cipher_pad_pkcs5_method(), out, back, 32, 0, zi_method_aes_ecb_c_tiny()), ZI_ST_OK);
    EXPECT_EQ(back, plain);
}

// Raw mode takes the last block as already decrypted, so malformed paddings can be shown
// directly.
TEST_F(Padding, MalformedPaddingsAreRefused) {
    // Each block carries two expected results, because PKCS#5 checks every padding byte and ISO
    // 10126 just the final length byte. In the third row the last byte 0a claims ten bytes,
    // positions 6 to 15; position 6 holds 0b, which PKCS#5 refuses and ISO 10126 takes as random
    // fill.
    struct Case { const char* name; std::string block; ZiStatus pkcs5, iso; };
    const Case cases[] = {
        {"last byte 0", "000102030405060708090a0b0c0d0e00", ZI_ST_BAD_DATA, ZI_ST_BAD_DATA},
        {"last byte 17", "00000000000000000000000000000011", ZI_ST_BAD_DATA, ZI_ST_BAD_DATA},
        {"first padding byte differs", "0001020304050b0a0a0a0a0a0a0a0a0a", ZI_ST_BAD_DATA, ZI_ST_OK},
        {"middle padding byte differs", "000102030405060a0a0a0b0a0a0a0a0a", ZI_ST_BAD_DATA, ZI_ST_OK},
        {"full block of 16", "10101010101010101010101010101010", ZI_ST_OK, ZI_ST_OK},
        {"one byte of 1", "00000000000000000000000000000001", ZI_ST_OK, ZI_ST_OK},
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_EQ(decrypt(zi_cipher_pad_pkcs5_method(), fromHex(c.block), out, 16, ZI_PAD_RAW), c.pkcs5) << c.name;
        EXPECT_EQ(decrypt(zi_cipher_pad_iso10126_method(), fromHex(c.block), out, 16, ZI_PAD_RAW), c.iso) << c.name;
    }
    Bytes out;
    // Raw mode takes a single block. These 32 bytes end in a well-formed padding of 16, so the
    // length alone causes the error.
    EXPECT_EQ(decrypt(zi_cipher_pad_pkcs5_method(), Bytes(32, 16), out, 32, ZI_PAD_RAW), ZI_ST_BAD_LENGTH);
    // Without raw mode the length must still be a multiple of 16, and 17 is not.
    EXPECT_EQ(decrypt(zi_cipher_pad_pkcs5_method(), Bytes(17, 1), out, 32), ZI_ST_BAD_LENGTH);
}

TEST_F(Padding, Iso10126UsesRandomFillAndALengthByte) {
    Bytes plain = zel::test::randomBytes(21, 5), out;
    ASSERT_EQ(encrypt(zi_cipher_pad_iso10126_method(), plain, out, 32), ZI_ST_OK);
    // Decrypting with OpenSSL's padding switched off leaves the padding bytes visible.
    Bytes decrypted = opensslCbc(key, iv, out, false, false);
    Bytes expected = plain;
    // 21 bytes need 11 more to reach 32: ten fill bytes from the fixed generator, then the count
    // 11, which includes itself.
    expected.insert(expected.end(), 10, 0xEE);
    expected.push_back(11);
    EXPECT_EQ(toHex(decrypted), toHex(expected));

    Bytes back;
    ASSERT_EQ(decrypt(zi_cipher_pad_iso10126_method(), out, back, 32), ZI_ST_OK);
    EXPECT_EQ(back, plain);

    // Two blocks, the second all padding: an output of exactly one block is enough.
    Bytes twoBlocks = zel::test::randomBytes(16, 6);
    Bytes padded = twoBlocks;
    // Fill of 0x77 differs from the length byte, and decryption must accept it as it is.
    padded.insert(padded.end(), 15, 0x77);
    padded.push_back(16);
    Bytes cipherText = opensslCbc(key, iv, padded, true, false);
    ASSERT_EQ(decrypt(zi_cipher_pad_iso10126_method(), cipherText, back, 16), ZI_ST_OK);
    EXPECT_EQ(back, twoBlocks);

    // The generator now returns success with no bytes; the padding has to notice the short count
    // and fail.
    random.method = &kShortRandom;
    EXPECT_EQ(encrypt(zi_cipher_pad_iso10126_method(), plain, out, 32), ZI_ST_FAILED);
    Z_RAND_CTX* none = nullptr;
    std::uint32_t length = 0;
    // The encrypt helper passes its own random context every time, so the null one needs a direct
    // call, and the context has to be keyed by hand first.
    keyed(zi_method_aes_cbc_c_tiny(), 1);
    EXPECT_EQ(zi_cipher_pad_encrypt_final(zi_cipher_pad_iso10126_method(), ctx, none, out.data(), &length,
                                          32, plain.data(), 21, 0), ZI_ST_NULL_ARG);
}

TEST_F(Padding, ModeRules) {
    Bytes in(32, 1), out;
    // 32 bytes are whole blocks and 48 leaves room for padding, so the mode is the one thing these
    // calls can be refused for. Of the three treatments, PKCS#5 alone is shown to accept ECB.
    EXPECT_EQ(encrypt(zi_cipher_pad_iso10126_method(), in, out, 48, 0, zi_method_aes_ecb_c_tiny()), ZI_ST_WRONG_MODE);
    EXPECT_EQ(decrypt(zi_cipher_pad_iso10126_method(), in, out, 48, 0, zi_method_aes_ecb_c_tiny()), ZI_ST_WRONG_MODE);
    EXPECT_EQ(encrypt(zi_cipher_cts_method(), in, out, 48, 0, zi_method_aes_ecb_c_tiny()), ZI_ST_WRONG_MODE);
    EXPECT_EQ(encrypt(zi_cipher_cts_method(), in, out, 48, ZI_PAD_RAW), ZI_ST_UNKNOWN_ID);
    // Stealing needs at least one full block to take bytes from.
    EXPECT_EQ(encrypt(zi_cipher_cts_method(), Bytes(15, 1), out, 48), ZI_ST_BAD_LENGTH);
    // The output is as long as the input, so 31 is one byte short for 32.
    EXPECT_EQ(encrypt(zi_cipher_cts_method(), in, out, 31), ZI_ST_BUFFER_TOO_SMALL);

    std::uint32_t value = 0;
    // The number selects which property is asked for, and a number the method does not know, such
    // as 3 for PKCS#5, is an error.
    EXPECT_EQ(zi_cipher_pad_info(zi_cipher_cts_method(), 1, &value), ZI_ST_OK);
    EXPECT_EQ(value, ZI_PAD_HOLDS_TWO_BLOCKS);
    EXPECT_EQ(zi_cipher_pad_info(zi_cipher_pad_iso10126_method(), 4, &value), ZI_ST_OK);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(zi_cipher_pad_info(zi_cipher_pad_pkcs5_method(), 2, &value), ZI_ST_OK);
    EXPECT_EQ(value, 0x00030004u);
    EXPECT_EQ(zi_cipher_pad_info(zi_cipher_pad_pkcs5_method(), 3, &value), ZI_ST_UNKNOWN_ID);
}

// RFC 3962 Appendix B: AES-128 "chicken teriyaki", IV 0, CBC-CS3 (the last two blocks
// always swapped).
TEST_F(Padding, CtsMatchesRfc3962AppendixB) {
    // keyed reads these members on every call, so replacing the random ones here affects all the
    // calls below.
    key = fromHex("636869636b656e207465726979616b69");
    iv = Bytes(16, 0);
    const Bytes input = fromHex(
        "4920776f756c64206c696b65207468652047656e6572616c20476175277320"
        "436869636b656e2c20706c656173652c20616e6420776f6e746f6e20736f75702e");
    struct Case { std::size_t length; const char* output; };
    // Each row encrypts a prefix of the 64-byte input. At 17 bytes the output is the full last
    // block followed by 97, the first byte of the block before it. At 32 the two blocks still
    // change places, though nothing needs stealing.
    const Case cases[] = {
        {17, "c6353568f2bf8cb4d8a580362da7ff7f97"},
        {31, "fc00783e0efdb2c1d445d4c8eff7ed2297687268d6ecccc0c07b25e25ecfe5"},
        {32, "39312523a78662d5be7fcbcc98ebf5a897687268d6ecccc0c07b25e25ecfe584"},
        {47, "97687268d6ecccc0c07b25e25ecfe584b3fffd940c16a18c1b5549d2f838029e"
             "39312523a78662d5be7fcbcc98ebf5"},
        {48, "97687268d6ecccc0c07b25e25ecfe5849dad8bbb96c4cdc03bc103e1a194bbd8"
             "39312523a78662d5be7fcbcc98ebf5a8"},
        {64, "97687268d6ecccc0c07b25e25ecfe58439312523a78662d5be7fcbcc98ebf5a8"
             "4807efe836ee89a526730dbc2f7bc8409dad8bbb96c4cdc03bc103e1a194bbd8"},
    };
    for (const auto& c : cases) {
        Bytes plain(input.begin(), input.begin() + static_cast<long>(c.length)), out, back;
        // Capacity equals the message length in both directions, as stealing adds no bytes.
        ASSERT_EQ(encrypt(zi_cipher_cts_method(), plain, out, static_cast<std::uint32_t>(c.length)), ZI_ST_OK);
        EXPECT_EQ(toHex(out), c.output) << c.length;
        ASSERT_EQ(decrypt(zi_cipher_cts_method(), out, back, static_cast<std::uint32_t>(c.length)), ZI_ST_OK);
        EXPECT_EQ(back, plain) << c.length;
    }
}

// Against OpenSSL's CS1 order: for a message of more than one block, CS1 writes
// C(n-1)* || C(n) at the end where ours writes C(n) || C(n-1)*.
TEST_F(Padding, CtsAgreesWithOpensslCs1Reordered) {
    for (std::size_t n : {16u, 17u, 20u, 31u, 32u, 33u, 47u, 48u, 49u, 100u, 128u}) {
        Bytes plain = zel::test::randomBytes(n, 100 + n);
        Bytes cs1 = opensslCbc(key, iv, plain, true, false, "CS1");
        Bytes expected = cs1;
        // A single block has no predecessor to swap with, so both orders give the same 16 bytes.
        if (n > 16) {
            // d is the size of the last plaintext piece, 1 to 16, and tail is where the last two
            // pieces start. For n = 20, d is 4 and tail is 0; for n = 48 they are 16 and 16.
            std::size_t d = n % 16 == 0 ? 16 : n % 16;
            std::size_t tail = n - d - 16;
            // For n = 20, CS1 holds the 4-byte piece at 0 to 3 and the full block at 4 to 19; the
            // copies below put the block at 0 to 15 and the piece at 16 to 19.
            Bytes partial(cs1.begin() + static_cast<long>(tail), cs1.begin() + static_cast<long>(tail + d));
            Bytes last(cs1.end() - 16, cs1.end());
            std::copy(last.begin(), last.end(), expected.begin() + static_cast<long>(tail));
            std::copy(partial.begin(), partial.end(), expected.begin() + static_cast<long>(tail + 16));
        }
        Bytes out, back;
        ASSERT_EQ(encrypt(zi_cipher_cts_method(), plain, out, static_cast<std::uint32_t>(n)), ZI_ST_OK);
        EXPECT_EQ(toHex(out), toHex(expected)) << n;
        ASSERT_EQ(decrypt(zi_cipher_cts_method(), out, back, static_cast<std::uint32_t>(n)), ZI_ST_OK);
        EXPECT_EQ(back, plain) << n;
    }
}

}  // namespace
