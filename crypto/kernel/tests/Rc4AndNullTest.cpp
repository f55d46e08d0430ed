// RC4 against the RFC 6229 keystream files and OpenSSL; the null cipher and null digest.

#include "base/mem.h"
#include "base/status.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"
#include "kernel/null/null_algorithms.h"
#include "kernel/rc4/rc4.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>

namespace {

using zel::test::Bytes;
using zel::test::toHex;

// Each test gets a fresh memory object and works on one current context: key() creates and
// initialises it, then stream() or direct updates advance it.
class Rc4 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zi_mem_new_default(&mem), 0); }
    void TearDown() override {
        // The context was created from mem, so it goes first.
        zi_release_done(zi_cipher_ctx_free(ctx));
        zi_mem_destroy(mem);
    }
    ZiStatus key(const Bytes& k, std::uint32_t flags = 0) {
        ZiStatus rc = zi_cipher_ctx_new(&ctx, zi_method_rc4_c_small(), mem);
        if (rc != 0) return rc;
        return zi_cipher_ctx_init(ctx, nullptr, k.data(), static_cast<std::uint32_t>(k.size()), 1, flags);
    }
    // RC4 XORs its keystream into the input, so encrypting zeros exposes the keystream itself.
    // Successive calls continue from where the last one stopped; they do not start over.
    Bytes stream(std::size_t n) {
        Bytes out(n);
        Bytes zeros(n);
        EXPECT_EQ(zi_cipher_ctx_update(ctx, out.data(), zeros.data(), static_cast<std::uint32_t>(n)), ZI_ST_OK);
        return out;
    }
    Z_MEM* mem = nullptr;
    Z_CIPHER_CTX* ctx = nullptr;
};

TEST_F(Rc4, Rfc6229Keystreams) {
    for (const char* bits : {"40", "56", "64", "80", "128", "192", "256"}) {
        auto cases = zel::test::loadVectors(std::string("ciphers/ARC4/rfc-6229-") + bits + ".txt");
        for (const auto& v : cases) {
            ASSERT_EQ(key(v.bytes("KEY")), ZI_ST_OK);
            auto offset = static_cast<std::size_t>(v.number("OFFSET"));
            // The keystream is produced from byte 0 up to the end of the wanted block, and only
            // the last 16 bytes are compared. For offset 240 that means drawing 256 bytes and
            // checking 240 to 255.
            Bytes ks = stream(offset + 16);
            EXPECT_EQ(toHex(Bytes(ks.begin() + static_cast<long>(offset), ks.end())), v.text("CIPHERTEXT"))
                << bits << "-bit key, offset " << offset;
        }
    }
}

TEST_F(Rc4, AgreesWithOpensslAcrossKeyLengthsAndSplits) {
    // 1 and 256 bytes are the ends of RC4's key range, and 255 sits just inside the upper one.
    for (std::size_t keyLength : {1u, 5u, 16u, 255u, 256u}) {
        Bytes k = zel::test::randomBytes(keyLength, keyLength);
        Bytes msg = zel::test::randomBytes(1000, keyLength + 1);
        RC4_KEY ref;
        RC4_set_key(&ref, static_cast<int>(keyLength), k.data());
        Bytes expected(msg.size());
        RC4(&ref, msg.size(), msg.data(), expected.data());

        ASSERT_EQ(key(k), ZI_ST_OK);
        Bytes out(msg.size());
        std::size_t pos = 0;
        // The pieces add up to the 1000 message bytes, with cuts at 1, 64 and 564. The empty piece
        // must succeed without moving the keystream, or everything after the first byte would
        // differ from OpenSSL's single call. Changing a piece means keeping the sum equal to
        // msg.size().
        for (std::size_t piece : {1u, 0u, 63u, 500u, 436u}) {
            ASSERT_EQ(zi_cipher_ctx_update(ctx, out.data() + pos, msg.data() + pos,
                                           static_cast<std::uint32_t>(piece)), ZI_ST_OK);
            pos += piece;
        }
        EXPECT_EQ(out, expected) << "key length " << keyLength;
    }
}

TEST_F(Rc4, KeyLengthLimits) {
    // One byte over the longest RC4 key must be refused, not truncated.
    EXPECT_EQ(key(Bytes(257, 1)), ZI_ST_BAD_LENGTH);
    EXPECT_EQ(key(Bytes()), ZI_ST_NOT_READY);  // no key at all: nothing to set up
    EXPECT_EQ(key(Bytes(1, 0x42)), ZI_ST_OK);
}

// A reset with the key kept starts the keystream over; saving and restoring mid-stream
// continues it exactly.
TEST_F(Rc4, ResetRestartsAndSavedStateContinues) {
    // The key is kept so that the resets below can set the keystream up again without being handed
    // it a second time.
    ASSERT_EQ(key(zel::test::randomBytes(16, 9), ZI_CIPHER_INIT_KEEP_KEY), ZI_ST_OK);
    Bytes first = stream(40);
    ASSERT_EQ(zi_cipher_ctx_reset(ctx, 0), ZI_ST_OK);
    EXPECT_EQ(stream(40), first);

    // Back to byte 0 once more, so that the 17 bytes here and the 23 drawn later line up with the
    // 40 in first.
    ASSERT_EQ(zi_cipher_ctx_reset(ctx, 0), ZI_ST_OK);
    Bytes head = stream(17);
    std::uint32_t length = 0;
    // With no buffer, the call only reports the size needed; the second call then passes that size
    // as the capacity.
    ASSERT_EQ(zi_cipher_ctx_export_state(ctx, nullptr, &length, 0), ZI_ST_OK);
    Bytes saved(length);
    ASSERT_EQ(zi_cipher_ctx_export_state(ctx, saved.data(), &length, length), ZI_ST_OK);

    Z_CIPHER_CTX* other = nullptr;
    // This context is never initialised with a key, so whatever it produces can come only from the
    // imported state.
    ASSERT_EQ(zi_cipher_ctx_new(&other, zi_method_rc4_c_small(), mem), ZI_ST_OK);
    std::uint32_t consumed = 0;
    ASSERT_EQ(zi_cipher_ctx_import_state(other, saved.data(), &consumed, length), ZI_ST_OK);
    EXPECT_EQ(consumed, length);
    Bytes tail(23), zeros(23);
    ASSERT_EQ(zi_cipher_ctx_update(other, tail.data(), zeros.data(), 23), ZI_ST_OK);
    // The restored context must yield bytes 17 to 39 of the uninterrupted stream.
    EXPECT_EQ(toHex(tail), toHex(Bytes(first.begin() + 17, first.end())));
    // The fixture frees only its own ctx, so this one is released here, while mem still exists.
    zi_release_done(zi_cipher_ctx_free(other));
}

TEST(NullAlgorithms, CipherCopiesAndDigestIsEmpty) {
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_new_default(&mem), 0);
    Z_CIPHER_CTX* cipher = nullptr;
    ASSERT_EQ(zi_cipher_ctx_new(&cipher, zi_method_cipher_null(), mem), ZI_ST_OK);
    ASSERT_EQ(zi_cipher_ctx_init(cipher, nullptr, nullptr, 0, 1, 0), ZI_ST_OK);  // no key needed
    Bytes in = zel::test::randomBytes(33, 1), out(33);
    ASSERT_EQ(zi_cipher_ctx_update(cipher, out.data(), in.data(), 33), ZI_ST_OK);
    EXPECT_EQ(out, in);
    zi_release_done(zi_cipher_ctx_free(cipher));

    Z_DIGEST_CTX* digest = nullptr;
    ASSERT_EQ(zi_digest_ctx_new(&digest, zi_method_digest_null(), mem), ZI_ST_OK);
    // Known non-zero contents make a stray write by the final call visible, even a write of zeros.
    std::uint8_t sentinel[4] = {1, 2, 3, 4};
    ASSERT_EQ(zi_digest_init(digest), ZI_ST_OK);
    ASSERT_EQ(zi_digest_update(digest, in.data(), 33), ZI_ST_OK);
    ASSERT_EQ(zi_digest_final(digest, sentinel), ZI_ST_OK);
    EXPECT_EQ(toHex(sentinel, 4), "01020304");  // nothing written
    // Starting at -1 shows that the query really stored the zero expected below.
    std::int32_t length = -1;
    ASSERT_EQ(zi_digest_method_info(zi_method_digest_null(), nullptr, ZI_DIGEST_INFO_DIGEST_LENGTH,
                                    &length, nullptr), ZI_ST_OK);
    EXPECT_EQ(length, 0);
    // Both contexts came from mem, so they are released before it is destroyed.
    zi_release_done(zi_digest_ctx_free(digest));
    zi_mem_destroy(mem);
}

}  // namespace
