// Blocks that held key material are wiped before they are freed, whatever their recorded
// length; every block goes back to the memory object that allocated it.

#include "KernelTestSupport.h"

#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/digest.h"
#include "kernel/keywrap/keywrap.h"
#include "kernel/keywrap/pk_encoding.h"
#include "kernel/mac/mac.h"
#include "kernel/rc4/rc4.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>

namespace zel::test {
namespace {

const Bytes kKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kOtherKey = fromHex("000102030405060708090a0b0c0d0e0f");

Bytes exportState(Z_DIGEST_CTX* ctx) {
    std::uint32_t length = 0;
    EXPECT_EQ(zi_digest_ctx_export_state(ctx, nullptr, &length, 0), ZI_ST_OK);
    Bytes state(length);
    EXPECT_EQ(zi_digest_ctx_export_state(ctx, state.data(), &length, length), ZI_ST_OK);
    return state;
}

void importState(Z_DIGEST_CTX* ctx, const Bytes& state) {
    std::uint32_t used = 0;
    EXPECT_EQ(zi_digest_ctx_import_state(ctx, state.data(), &used, static_cast<std::uint32_t>(state.size())), ZI_ST_OK);
}

Z_DIGEST_CTX* keyedMac(LedgerMem& mem, const Z_DIGEST_METHOD* mac, int control, const void* inner, const Bytes& key) {
    Z_DIGEST_CTX* ctx = nullptr;
    EXPECT_EQ(zi_digest_ctx_new(&ctx, mac, mem.get()), ZI_ST_OK);
    void* pointer = const_cast<void*>(inner);
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, control, nullptr, &pointer), ZI_ST_OK);
    EXPECT_EQ(zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size())), ZI_ST_OK);
    EXPECT_EQ(zi_digest_init(ctx), ZI_ST_OK);
    const Bytes data = randomBytes(23, 1);
    EXPECT_EQ(zi_digest_update(ctx, data.data(), static_cast<std::uint32_t>(data.size())), ZI_ST_OK);
    return ctx;
}

// Every block freed on these paths held key material or state derived from it.
void expectEveryFreeWiped(const LedgerMem& mem) {
    EXPECT_TRUE(mem.unwipedFrees().empty()) << mem.unwipedFrees().size() << " blocks freed unwiped, the first of "
                                            << (mem.unwipedFrees().empty() ? 0 : mem.unwipedFrees()[0]) << " bytes";
    EXPECT_EQ(mem.strayFrees(), 0);
    EXPECT_EQ(mem.live(), 0u);
}

// A saved state restored into a keyed context replaces the context's key block, pads and key
// copies: the replaced buffers are wiped.
TEST(SecretsFreed, StatesRestoredOverKeyedContexts) {
    LedgerMem mem;
    const void* sha256 = zi_method_sha256_c_small();
    const void* aesCbc = zi_method_aes_cbc_c_tiny();
    Z_DIGEST_CTX* hmacSource = keyedMac(mem, zi_method_hmac(), ZI_MAC_SET_DIGEST, sha256, kKey);
    Z_DIGEST_CTX* hmacTarget = keyedMac(mem, zi_method_hmac(), ZI_MAC_SET_DIGEST, sha256, kOtherKey);
    importState(hmacTarget, exportState(hmacSource));
    Z_DIGEST_CTX* cbcSource = keyedMac(mem, zi_method_cbc_mac(), ZI_MAC_SET_CIPHER, aesCbc, kKey);
    Z_DIGEST_CTX* cbcTarget = keyedMac(mem, zi_method_cbc_mac(), ZI_MAC_SET_CIPHER, aesCbc, kOtherKey);
    importState(cbcTarget, exportState(cbcSource));
    for (Z_DIGEST_CTX* ctx : {hmacSource, hmacTarget, cbcSource, cbcTarget}) zi_release_done(zi_digest_ctx_free(ctx));

    for (const Z_CIPHER_METHOD* m : {zi_method_rc4_c_small(), zi_method_aes_ctr_c_tiny()}) {
        Z_CIPHER_CTX* source = nullptr;
        Z_CIPHER_CTX* target = nullptr;
        ASSERT_EQ(zi_cipher_ctx_new(&source, m, mem.get()), ZI_ST_OK);
        ASSERT_EQ(zi_cipher_ctx_new(&target, m, mem.get()), ZI_ST_OK);
        ASSERT_EQ(zi_cipher_ctx_set_key(source, kKey.data(), 16, 1, ZI_CIPHER_INIT_KEEP_KEY), ZI_ST_OK);
        ASSERT_EQ(zi_cipher_ctx_set_key(target, kOtherKey.data(), 16, 1, ZI_CIPHER_INIT_KEEP_KEY), ZI_ST_OK);
        std::uint32_t length = 0;
        ASSERT_EQ(zi_cipher_ctx_export_state(source, nullptr, &length, 0), ZI_ST_OK);
        Bytes state(length);
        ASSERT_EQ(zi_cipher_ctx_export_state(source, state.data(), &length, length), ZI_ST_OK);
        std::uint32_t used = 0;
        ASSERT_EQ(zi_cipher_ctx_import_state(target, state.data(), &used, length), ZI_ST_OK);
        zi_release_done(zi_cipher_ctx_free(source));
        zi_release_done(zi_cipher_ctx_free(target));
    }
    expectEveryFreeWiped(mem);
}

// HMAC moved from SHA-512 (128-byte key block) to SHA-256 (64 bytes) keeps no block longer
// than its recorded length, so the whole block is wiped when it goes.
TEST(SecretsFreed, HmacKeyBlockAfterTheDigestChanges) {
    LedgerMem mem;
    const Bytes longKey = randomBytes(128, 2);
    Z_DIGEST_CTX* ctx = keyedMac(mem, zi_method_hmac(), ZI_MAC_SET_DIGEST, zi_method_sha512_c_small(), longKey);
    void* sha256 = const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small());
    ASSERT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_DIGEST, nullptr, &sha256), ZI_ST_OK);
    ASSERT_EQ(zi_digest_ctx_set_key(ctx, kKey.data(), static_cast<std::uint32_t>(kKey.size())), ZI_ST_OK);
    zi_release_done(zi_digest_ctx_free(ctx));
    expectEveryFreeWiped(mem);
}

// Re-made under another memory object, an encoding object or a cipher context gives its old
// block back to the object that made it and allocates from the new one.
TEST(MemoryOwnership, RemakingUnderAnotherMemoryObject) {
    LedgerMem first, second;
    Z_PK_ENCODING* encoding = nullptr;
    ASSERT_EQ(zi_pk_encoding_new(&encoding, zi_keywrap_method(), first.get()), ZI_ST_OK);
    ASSERT_EQ(zi_pk_encoding_set_key(encoding, kKey.data(), 16), ZI_ST_OK);
    ASSERT_EQ(zi_pk_encoding_new(&encoding, zi_keywrap_method(), second.get()), ZI_ST_OK);
    EXPECT_EQ(encoding->mem, second.get());
    zi_release_done(zi_pk_encoding_free(encoding));

    Z_CIPHER_CTX* ctx = nullptr;
    ASSERT_EQ(zi_cipher_ctx_new(&ctx, zi_method_aes_cbc_c_tiny(), first.get()), ZI_ST_OK);
    ASSERT_EQ(zi_cipher_ctx_new(&ctx, zi_method_aes_ecb_c_tiny(), second.get()), ZI_ST_OK);
    EXPECT_EQ(ctx->mem, second.get());
    const std::size_t before = second.allocations();
    ASSERT_EQ(zi_cipher_ctx_set_key(ctx, kKey.data(), 16, 1, ZI_CIPHER_INIT_KEEP_KEY), ZI_ST_OK);
    EXPECT_EQ(second.allocations(), before + 1) << "the key copy comes from the new memory object";
    zi_release_done(zi_cipher_ctx_free(ctx));

    for (const LedgerMem* mem : {&first, &second}) {
        EXPECT_EQ(mem->strayFrees(), 0);
        EXPECT_EQ(mem->live(), 0u);
    }
}

}  // namespace
}  // namespace zel::test
