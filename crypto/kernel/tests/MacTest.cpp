// HMAC against RFC 2202 / RFC 4231 and OpenSSL; CBC-MAC against AES-CBC under a zero IV.

#include "base/mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"

#include "harness/Bytes.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace {

using zel::test::Bytes;
using zel::test::toHex;

// Checks the keyed digests HMAC and CBC-MAC, which are driven through the ordinary digest context
// calls, against published vectors and OpenSSL. Each table row pairs a kernel digest record with
// its OpenSSL counterpart and a vector file, and the Hmac suite runs once for each row. The inner
// digest or cipher is set by a control call before any key is given, and init, update and final
// follow. Separate tests cover a context with no inner algorithm, memory that runs out during
// setup, and copied or saved states that carry on a half-read message.
struct Digest {
    const char* name;
    const Z_DIGEST_METHOD* (*method)();
    const EVP_MD* (*openssl)();
    const char* rfcFile;
};

// Two records of one algorithm, such as md5 and md5_k8, share the OpenSSL function and the vector
// file, so both must give the same answers.
const Digest kDigests[] = {
    {"md5", zi_method_md5_c_small, EVP_md5, "HMAC/rfc-2202-md5.txt"},
    {"md5_k8", zi_method_md5_k8_64, EVP_md5, "HMAC/rfc-2202-md5.txt"},
    {"sha1", zi_method_sha1_c_small32, EVP_sha1, "HMAC/rfc-2202-sha1.txt"},
    {"sha1_k8", zi_method_sha1_k8_64, EVP_sha1, "HMAC/rfc-2202-sha1.txt"},
    {"sha224", zi_method_sha224_c_small, EVP_sha224, "HMAC/rfc-4231-sha224.txt"},
    {"sha256", zi_method_sha256_c_small, EVP_sha256, "HMAC/rfc-4231-sha256.txt"},
    {"sha256_k8", zi_method_sha256_k8_64_fast, EVP_sha256, "HMAC/rfc-4231-sha256.txt"},
    {"sha384", zi_method_sha384_c_small, EVP_sha384, "HMAC/rfc-4231-sha384.txt"},
    {"sha512", zi_method_sha512_c_small, EVP_sha512, "HMAC/rfc-4231-sha512.txt"},
};

// Holds one HMAC context with the row's digest already set but no key, so a test can key it or
// leave it unkeyed.
class Hmac : public ::testing::TestWithParam<Digest> {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_mem_new_default(&mem), 0);
        ASSERT_EQ(zi_digest_ctx_new(&ctx, zi_method_hmac(), mem), ZI_ST_OK);
        // The control call takes the address of a pointer, so the const record is first put in a
        // plain void pointer.
        void* inner = const_cast<Z_DIGEST_METHOD*>(GetParam().method());
        ASSERT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_DIGEST, nullptr, &inner), ZI_ST_OK);
    }
    void TearDown() override {
        // The context is freed before the memory object it was created on.
        zi_release_done(zi_digest_ctx_free(ctx));
        zi_mem_destroy(mem);
    }
    // Asks the context itself, so the output buffer follows the inner digest chosen in SetUp.
    std::size_t macLength() {
        std::int32_t length = 0;
        EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_DIGEST_INFO_DIGEST_LENGTH, &length, nullptr), ZI_ST_OK);
        return static_cast<std::size_t>(length);
    }
    // Computes a MAC under whatever key the context now holds; init starts a new message but does
    // not change the key. The checks are EXPECT because gtest's ASSERT macros need a function
    // returning void.
    Bytes mac(const Bytes& message) {
        Bytes out(macLength());
        EXPECT_EQ(zi_digest_init(ctx), ZI_ST_OK);
        EXPECT_EQ(zi_digest_update(ctx, message.data(), static_cast<std::uint32_t>(message.size())), ZI_ST_OK);
        EXPECT_EQ(zi_digest_final(ctx, out.data()), ZI_ST_OK);
        return out;
    }
    // The buffer has room for OpenSSL's longest digest and is then cut to the length HMAC()
    // reports.
    Bytes reference(const Bytes& key, const Bytes& message) {
        Bytes out(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        HMAC(GetParam().openssl(), key.data(), static_cast<int>(key.size()), message.data(), message.size(),
             out.data(), &length);
        out.resize(length);
        return out;
    }
    Z_MEM* mem = nullptr;
    Z_DIGEST_CTX* ctx = nullptr;
};

TEST_P(Hmac, RfcCases) {
    int cases = 0;
    for (const auto& v : zel::test::loadVectors(GetParam().rfcFile)) {
        Bytes key = v.bytes("Key");
        // One context is keyed again for each case, so anything left over from the previous key
        // would show as a wrong MAC.
        ASSERT_EQ(zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size())), ZI_ST_OK);
        EXPECT_EQ(toHex(mac(v.bytes("Msg"))), v.text("MD")) << "line " << v.line;
        ++cases;
    }
    // Catches a vector file that loaded empty or cut short.
    EXPECT_GE(cases, 6);
}

// Keys one shorter than, equal to and one longer than the block (the longer one is digested
// first), and a message fed in pieces.
TEST_P(Hmac, AgreesWithOpensslAroundTheBlockLength) {
    // The block length depends on the inner digest: SHA-256 gives keys of 63, 64 and 65 bytes,
    // SHA-512 gives 127, 128 and 129.
    std::int32_t block = 0;
    ASSERT_EQ(zi_digest_ctx_ctrl(ctx, ZI_DIGEST_INFO_BLOCK_LENGTH, &block, nullptr), ZI_ST_OK);
    for (int delta : {-1, 0, 1}) {
        Bytes key = zel::test::randomBytes(static_cast<std::size_t>(block + delta), 40 + block + delta);
        Bytes message = zel::test::randomBytes(301, 77);
        ASSERT_EQ(zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size())), ZI_ST_OK);
        Bytes out(macLength());
        ASSERT_EQ(zi_digest_init(ctx), ZI_ST_OK);
        // The pieces are 1, 4, 13, 40 and 121 bytes, then the 122 that remain of 301, so updates
        // start and end inside blocks and some span several.
        for (std::size_t pos = 0, piece = 1; pos < message.size(); pos += piece, piece = piece * 3 + 1) {
            std::size_t n = std::min(piece, message.size() - pos);
            ASSERT_EQ(zi_digest_update(ctx, message.data() + pos, static_cast<std::uint32_t>(n)), ZI_ST_OK);
        }
        ASSERT_EQ(zi_digest_final(ctx, out.data()), ZI_ST_OK);
        EXPECT_EQ(toHex(out), toHex(reference(key, message))) << "key length " << key.size();
        // A new init restarts from the saved inner pad: same MAC without re-keying.
        EXPECT_EQ(toHex(mac(message)), toHex(out));
    }
}

TEST_P(Hmac, NoKeyIsTheEmptyKey) {
    Bytes message = zel::test::randomBytes(50, 3);
    // No key has been set since SetUp, so this init runs on a fresh, unkeyed context.
    EXPECT_EQ(toHex(mac(message)), toHex(reference(Bytes(), message)));
}

// A duplicate (inner algorithm first, then the state) and an exported state continue the
// same message exactly.
TEST_P(Hmac, DuplicateAndSavedStateContinueTheMessage) {
    Bytes key = zel::test::randomBytes(20, 8), message = zel::test::randomBytes(200, 9);
    ASSERT_EQ(zi_digest_ctx_set_key(ctx, key.data(), 20), ZI_ST_OK);
    ASSERT_EQ(zi_digest_init(ctx), ZI_ST_OK);
    // 77 bytes leave a digest with 64-byte blocks one full block on and 13 bytes into the next,
    // while a 128-byte block is still partly filled. The copy and the saved state must carry both
    // kinds of progress.
    ASSERT_EQ(zi_digest_update(ctx, message.data(), 77), ZI_ST_OK);

    Z_DIGEST_CTX* copy = nullptr;
    ASSERT_EQ(zi_digest_ctx_dup(&copy, ctx), ZI_ST_OK);
    std::uint32_t length = 0;
    // A null buffer asks for the length only; the second call writes the state.
    ASSERT_EQ(zi_digest_ctx_export_state(ctx, nullptr, &length, 0), ZI_ST_OK);
    Bytes saved(length);
    ASSERT_EQ(zi_digest_ctx_export_state(ctx, saved.data(), &length, length), ZI_ST_OK);
    Z_DIGEST_CTX* restored = nullptr;
    // The new context gets the same inner digest but no key, so all that depends on the key has to
    // come from the imported state.
    ASSERT_EQ(zi_digest_ctx_new(&restored, zi_method_hmac(), mem), ZI_ST_OK);
    void* inner = const_cast<Z_DIGEST_METHOD*>(GetParam().method());
    ASSERT_EQ(zi_digest_ctx_ctrl(restored, ZI_MAC_SET_DIGEST, nullptr, &inner), ZI_ST_OK);
    std::uint32_t consumed = 0;
    ASSERT_EQ(zi_digest_ctx_import_state(restored, saved.data(), &consumed, length), ZI_ST_OK);
    // The import must use up exactly what the export wrote.
    EXPECT_EQ(consumed, length);

    const Bytes expected = reference(key, message);
    // Each context takes the remaining 123 of the 200 bytes. ctx finishes first, so a copy that
    // shared its running state would go wrong, and its own result shows that copying and exporting
    // left it undisturbed.
    for (Z_DIGEST_CTX* c : {ctx, copy, restored}) {
        Bytes out(expected.size());
        ASSERT_EQ(zi_digest_update(c, message.data() + 77, 123), ZI_ST_OK);
        ASSERT_EQ(zi_digest_final(c, out.data()), ZI_ST_OK);
        EXPECT_EQ(toHex(out), toHex(expected));
    }
    zi_release_done(zi_digest_ctx_free(copy));
    zi_release_done(zi_digest_ctx_free(restored));
}

// The row's name becomes the test's suffix, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Digests, Hmac, ::testing::ValuesIn(kDigests),
                         [](const auto& info) { return std::string(info.param.name); });

// A context can be created before its digest is chosen. Calls that need the digest return
// ZI_ST_NO_METHOD, while the key length query is answered without one.
TEST(HmacRecord, QueriesWithoutAnInnerDigest) {
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_new_default(&mem), 0);
    Z_DIGEST_CTX* ctx = nullptr;
    ASSERT_EQ(zi_digest_ctx_new(&ctx, zi_method_hmac(), mem), ZI_ST_OK);
    std::int32_t value = 0;
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_DIGEST_INFO_DIGEST_LENGTH, &value, nullptr), ZI_ST_NO_METHOD);
    EXPECT_EQ(zi_digest_init(ctx), ZI_ST_NO_METHOD);
    Bytes key(4, 1);
    EXPECT_EQ(zi_digest_ctx_set_key(ctx, key.data(), 4), ZI_ST_NO_METHOD);
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_KEY_LENGTH, &value, nullptr), ZI_ST_OK);
    EXPECT_EQ(value, 16);
    // Control 77 gets ZI_ST_NOT_PROVIDED, which keeps an unsupported request apart from a missing
    // digest.
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, 77, &value, nullptr), ZI_ST_NOT_PROVIDED);
    zi_release_done(zi_digest_ctx_free(ctx));
    zi_mem_destroy(mem);
}

// A memory object that hands out a set number of blocks and refuses the rest.
class RationedMem {
public:
    // Copies the system table and replaces just its allocate entry, so the other operations stay
    // the system's. m_mem points at this object's own table and at the object itself, so the
    // object must stay in place while in use.
    explicit RationedMem(int blocks) : m_left(blocks) {
        m_table = *zi_mem_system_method();
        m_table.allocate = allocate;
        m_mem.method = &m_table;
        m_mem.user = reinterpret_cast<std::uintptr_t>(this);
    }
    Z_MEM* get() { return &m_mem; }

private:
    // The ration counts allocations, not live blocks: freeing a block does not give its share
    // back.
    static ZiStatus allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
        auto* self = reinterpret_cast<RationedMem*>(mem->user);
        if (self->m_left == 0) return ZI_ST_NO_MEMORY;
        --self->m_left;
        return zi_mem_system_method()->allocate(out, size, mem, flags);
    }
    Z_MEM_METHOD m_table{};
    Z_MEM m_mem{};
    int m_left;
};

// Keying a MAC allocates its pads and key copies: when the memory runs out at any of those
// steps the MAC reports the memory layer's status, which callers see as Z_ERR_ALLOC_FAILURE
// (an allocation failure once came back as a library code and read as an I/O error).
TEST(MacMemory, RunningOutWhileKeyingReportsNoMemory) {
    // The control code and an untyped inner record let one loop drive both HMAC and CBC-MAC.
    struct Case {
        const char* name;
        const Z_DIGEST_METHOD* (*mac)();
        std::int32_t setInner;
        void* inner;
    };
    const Case cases[] = {
        {"hmac-sha256", zi_method_hmac, ZI_MAC_SET_DIGEST, const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small())},
        {"cbc-mac-aes", zi_method_cbc_mac, ZI_MAC_SET_CIPHER, const_cast<Z_CIPHER_METHOD*>(zi_method_aes_cbc_c_tiny())},
    };
    // 16 bytes is a valid AES-128 key and also a usable HMAC key.
    const Bytes key(16, 0x0b);
    for (const Case& c : cases) {
        bool keyed = false;
        int refusedWhileKeying = 0;
        // Each round allows one block more than the last, so the refusal moves on to a later
        // allocation until the whole sequence succeeds. The limit of 64 ends the loop if it never
        // does, and the check on keyed then fails.
        for (int blocks = 0; !keyed && blocks < 64; ++blocks) {
            RationedMem mem(blocks);
            Z_DIGEST_CTX* ctx = nullptr;
            ZiStatus rc = zi_digest_ctx_new(&ctx, c.mac(), mem.get());
            void* inner = c.inner;
            // Each step runs only if those before it succeeded, so rc keeps the first failure.
            if (!rc) rc = zi_digest_ctx_ctrl(ctx, c.setInner, nullptr, &inner);
            if (!rc) {
                rc = zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size()));
                // Counts refusals inside the keying call alone; those during creation or init do
                // not add to it.
                if (rc) ++refusedWhileKeying;
            }
            if (!rc) rc = zi_digest_init(ctx);
            keyed = !rc;
            if (rc) {
                EXPECT_EQ(rc, ZI_ST_NO_MEMORY) << c.name << " with " << blocks << " blocks: status " << rc.number();
                EXPECT_EQ(zi_err_map_status(rc), Z_ERR_ALLOC_FAILURE) << c.name << " with " << blocks << " blocks";
            }
            // Runs after failed rounds too, so a context whose keying stopped halfway is also
            // freed, and before mem goes out of scope at the end of the round.
            zi_release_done(zi_digest_ctx_free(ctx));
        }
        EXPECT_TRUE(keyed) << c.name;
        // Without this the test could pass with every refusal falling outside the keying call.
        EXPECT_GT(refusedWhileKeying, 0) << c.name << ": keying never ran out of memory";
    }
}

// Unlike the Hmac fixture this one sets no inner algorithm, so each test picks a cipher and the
// refusals without one can be checked.
class CbcMac : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zi_mem_new_default(&mem), 0);
        ASSERT_EQ(zi_digest_ctx_new(&ctx, zi_method_cbc_mac(), mem), ZI_ST_OK);
    }
    void TearDown() override {
        zi_release_done(zi_digest_ctx_free(ctx));
        zi_mem_destroy(mem);
    }
    // Returns the status instead of checking it, because a refusal is the expected result for an
    // ECB cipher.
    ZiStatus setCipher(const Z_CIPHER_METHOD* cipher) {
        void* p = const_cast<Z_CIPHER_METHOD*>(cipher);
        return zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_CIPHER, nullptr, &p);
    }
    Z_MEM* mem = nullptr;
    Z_DIGEST_CTX* ctx = nullptr;
};

// The MAC is the last block of AES-CBC under a zero IV over the zero-padded message.
TEST_F(CbcMac, IsTheLastCbcBlockOfTheZeroPaddedMessage) {
    ASSERT_EQ(setCipher(zi_method_aes_cbc_c_tiny()), ZI_ST_OK);
    for (std::size_t keyLength : {16u, 24u, 32u}) {
        Bytes key = zel::test::randomBytes(keyLength, keyLength);
        ASSERT_EQ(zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(keyLength)), ZI_ST_OK);
        // The lengths include no data, exact multiples of the 16-byte block, and one byte either
        // side of a block.
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u, 128u, 129u, 300u}) {
            Bytes message = zel::test::randomBytes(n, n + keyLength);
            Bytes padded = message;
            // Rounds up to whole blocks: 17 becomes 32, 16 stays 16 and 0 stays 0, so a full last
            // block gets no extra padding block.
            padded.resize((n + 15) / 16 * 16, 0);
            Bytes expected(16, 0);
            // With no message there is no CBC block to take, and the expected MAC stays sixteen
            // zero bytes.
            if (!padded.empty()) {
                EVP_CIPHER_CTX* e = EVP_CIPHER_CTX_new();
                const EVP_CIPHER* aes = keyLength == 16 ? EVP_aes_128_cbc()
                                        : keyLength == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
                Bytes iv(16, 0), out(padded.size());
                int outl = 0;
                EVP_EncryptInit_ex(e, aes, nullptr, key.data(), iv.data());
                EVP_CIPHER_CTX_set_padding(e, 0);
                // The input is whole blocks, so this update yields all the output and no final
                // call is needed.
                EVP_EncryptUpdate(e, out.data(), &outl, padded.data(), static_cast<int>(padded.size()));
                EVP_CIPHER_CTX_free(e);
                expected.assign(out.end() - 16, out.end());
            }
            Bytes mac(16);
            ASSERT_EQ(zi_digest_init(ctx), ZI_ST_OK);
            // A length of 100 is split into 33 and 67, which puts the break inside a block;
            // lengths 0 and 1 make the first update empty.
            std::size_t split = n / 3;
            ASSERT_EQ(zi_digest_update(ctx, message.data(), static_cast<std::uint32_t>(split)), ZI_ST_OK);
            ASSERT_EQ(zi_digest_update(ctx, message.data() + split, static_cast<std::uint32_t>(n - split)), ZI_ST_OK);
            ASSERT_EQ(zi_digest_final(ctx, mac.data()), ZI_ST_OK);
            EXPECT_EQ(toHex(mac), toHex(expected)) << "key " << keyLength << " length " << n;
        }
    }
}

TEST_F(CbcMac, RefusesNonCbcCiphersAndAnswersQueries) {
    // The ECB record is refused when it is set and does not become the context's cipher, so keying
    // and init below still find none.
    EXPECT_EQ(setCipher(zi_method_aes_ecb_c_tiny()), ZI_ST_WRONG_MODE);
    Bytes key(16, 1);
    EXPECT_EQ(zi_digest_ctx_set_key(ctx, key.data(), 16), ZI_ST_NO_METHOD);
    EXPECT_EQ(zi_digest_init(ctx), ZI_ST_NO_METHOD);
    // A refused cipher does not block a later valid one. The queries below are answered before any
    // key is set.
    ASSERT_EQ(setCipher(zi_method_aes_cbc_core2_64()), ZI_ST_OK);
    std::int32_t value = 0;
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_DIGEST_INFO_DIGEST_LENGTH, &value, nullptr), ZI_ST_OK);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_KEY_LENGTH, &value, nullptr), ZI_ST_OK);
    EXPECT_EQ(value, 16);
    void* cipher = nullptr;
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_GET_CIPHER, nullptr, &cipher), ZI_ST_OK);
    // The very record that was set comes back, compared by address.
    EXPECT_EQ(cipher, zi_method_aes_cbc_core2_64());
}

TEST_F(CbcMac, DuplicateContinuesTheMessage) {
    ASSERT_EQ(setCipher(zi_method_aes_cbc_c_tiny()), ZI_ST_OK);
    Bytes key = zel::test::randomBytes(16, 2), message = zel::test::randomBytes(70, 3);
    ASSERT_EQ(zi_digest_ctx_set_key(ctx, key.data(), 16), ZI_ST_OK);
    ASSERT_EQ(zi_digest_init(ctx), ZI_ST_OK);
    // 21 bytes are one full block and 5 more, so the copy needs both the chaining value and the
    // partly filled block.
    ASSERT_EQ(zi_digest_update(ctx, message.data(), 21), ZI_ST_OK);
    Z_DIGEST_CTX* copy = nullptr;
    ASSERT_EQ(zi_digest_ctx_dup(&copy, ctx), ZI_ST_OK);
    Bytes a(16), b(16);
    // Both contexts take the remaining 49 of the 70 bytes, ctx first. The two MACs are compared
    // with each other; the comparison with OpenSSL is made in the padding test above.
    for (auto [c, out] : {std::pair{ctx, &a}, std::pair{copy, &b}}) {
        ASSERT_EQ(zi_digest_update(c, message.data() + 21, 49), ZI_ST_OK);
        ASSERT_EQ(zi_digest_final(c, out->data()), ZI_ST_OK);
    }
    EXPECT_EQ(toHex(a), toHex(b));
    zi_release_done(zi_digest_ctx_free(copy));
}

}  // namespace
