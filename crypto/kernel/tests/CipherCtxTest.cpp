// Cipher contexts and the mode slots: keys and their bounds, re-keying from the kept copy,
// re-creation, restart and reset, the query and control ids, and saved states.

#include "KernelTestSupport.h"

#include "base/status.h"
#include "z_data.h"
#include "kernel/aes/aes.h"
#include "kernel/modes/modes.h"
#include "kernel/rc4/rc4.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zel::test {
namespace {

// A 32-byte key, so contexts given all of it run AES-256. The expected key length and the size of
// the saved state below depend on this length.
const Bytes kKey = fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const Bytes kIv = fromHex("000102030405060708090a0b0c0d0e0f");

TEST(CipherCtx, KeyLengthBoundsAndUpdatesBeforeAKey) {
    const Z_CIPHER_METHOD* m = zi_method_aes_cbc_c_tiny();
    CipherCtx ctx(m);
    std::uint8_t block[16] = {};
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 16), ZI_ST_NOT_READY);
    // One byte below and one above the record's own bounds. Both refusals must leave the context
    // without a key, which the update after them checks.
    EXPECT_EQ(zi_cipher_ctx_set_key(ctx.get(), kKey.data(), m->minKeyLength - 1, 1, 0), ZI_ST_BAD_LENGTH);
    EXPECT_EQ(zi_cipher_ctx_set_key(ctx.get(), kKey.data(), m->maxKeyLength + 1u, 1, 0), ZI_ST_BAD_LENGTH);
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 16), ZI_ST_NOT_READY);
    ASSERT_EQ(zi_cipher_ctx_set_key(ctx.get(), kKey.data(), m->minKeyLength, 1, 0), ZI_ST_OK);
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 16), ZI_ST_OK);
    // Without a key or a kept copy an uninitialised context cannot be keyed.
    CipherCtx fresh(m);
    EXPECT_EQ(zi_cipher_ctx_set_key(fresh.get(), nullptr, 16, 1, 0), ZI_ST_NOT_READY);
}

TEST(CipherCtx, AFailedKeySetUpLeavesTheContextUnkeyed) {
    // 20 bytes lie inside the record's bounds but are no AES key: the schedule set-up refuses
    // it, and the context must not go on with the schedule of an earlier key.
    CipherCtx ctx(zi_method_aes_cbc_c_tiny());
    // A valid key comes first on purpose. On a context that never had one, the last update would
    // give ZI_ST_NOT_READY anyway and prove nothing about the old schedule.
    ctx.start(Bytes(16, 1), true, kIv);
    Bytes key20(20, 2);
    EXPECT_EQ(zi_cipher_ctx_set_key(ctx.get(), key20.data(), 20, 1, 0), ZI_ST_BAD_LENGTH);
    std::uint8_t block[16] = {};
    EXPECT_EQ(zi_cipher_ctx_update(ctx.get(), block, block, 16), ZI_ST_NOT_READY);
}

TEST(CipherCtx, RecreationRunsTheOldCleanupAndKeyingFromTheKeptCopyUsesTheStoredDirection) {
    // Static, because a lambda can serve as a plain function pointer only without captures, and a
    // static variable needs none.
    static int cleanups = 0;
    Z_CIPHER_METHOD counted = *zi_method_aes_cbc_c_tiny();
    counted.cleanup = [](Z_CIPHER_CTX*) {
        ++cleanups;
        return ZI_ST_OK;
    };
    TestMem mem;
    Z_CIPHER_CTX* ctx = nullptr;
    ASSERT_EQ(zi_cipher_ctx_new(&ctx, &counted, mem.get()), ZI_ST_OK);
    // Keeping the key is what lets the later init work without one. Direction 0 is decryption.
    ASSERT_EQ(zi_cipher_ctx_set_key(ctx, kKey.data(), 32, 0, ZI_CIPHER_INIT_KEEP_KEY), ZI_ST_OK);

    // Same sizes: the block is reused, the kept key stays, the key status goes.
    Z_CIPHER_CTX* before = ctx;
    // No allocator is passed: an existing context can be re-created without one, whereas the last
    // check of this test shows that a new one cannot.
    ASSERT_EQ(zi_cipher_ctx_new(&ctx, zi_method_aes_cbc_core2_64(), nullptr), ZI_ST_OK);
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(ctx, before);
    std::uint8_t block[16] = {};
    EXPECT_EQ(zi_cipher_ctx_update(ctx, block, block, 16), ZI_ST_NOT_READY);

    // Init without a key re-keys from the copy with the direction stored in the feedback
    // area (decrypt, the zeroed area's), whatever direction the call names.
    ASSERT_EQ(zi_cipher_ctx_init(ctx, nullptr, nullptr, 0, 1, 0), ZI_ST_OK);
    ASSERT_EQ(zi_cipher_ctx_set_iv(ctx, kIv.data(), 16, 0), ZI_ST_OK);
    Bytes plain = randomBytes(64, 11);
    // The data is encrypted outside the context, so getting the plaintext back proves that the
    // context decrypts although the init call named direction 1.
    Bytes cipher = opensslCrypt(Mode::Cbc, kKey, kIv, plain, true);
    Bytes out(64);
    ASSERT_EQ(zi_cipher_ctx_update(ctx, out.data(), cipher.data(), 64), ZI_ST_OK);
    EXPECT_EQ(out, plain);

    // A record with 16-byte aligned areas needs a larger block; the old one's cleanup runs.
    ASSERT_EQ(zi_cipher_ctx_new(&ctx, &counted, nullptr), ZI_ST_OK);
    // Still 1: the record replaced just now was the core2_64 one, whose cleanup is not the
    // counting one. The next re-creation replaces the counted record and brings 2.
    EXPECT_EQ(cleanups, 1);
    ASSERT_EQ(zi_cipher_ctx_new(&ctx, zi_method_aes_cbc_x86_intel(), nullptr), ZI_ST_OK);
    EXPECT_EQ(cleanups, 2);
    zi_release_done(zi_cipher_ctx_free(ctx));
    EXPECT_EQ(zi_cipher_ctx_new(nullptr, &counted, mem.get()), ZI_ST_NULL_ARG);
    Z_CIPHER_CTX* none = nullptr;
    EXPECT_EQ(zi_cipher_ctx_new(&none, &counted, nullptr), ZI_ST_NO_ALLOCATOR);
}

// Runs its tests once for each AES implementation that has block-mode records; the parameter
// carries the ECB and the CBC record.
class BlockRecords : public ::testing::TestWithParam<AesRecords> {
protected:
    // Implementations whose name starts with x86_intel need the processor's AES instructions,
    // which would fault where they are missing. Those cases are skipped, not failed.
    void SetUp() override {
        if (GetParam().name.rfind("x86_intel", 0) == 0 && !processorHasAes()) GTEST_SKIP();
    }
};

// GoogleTest puts this into the test name, so implementation names must be unique and consist of
// letters, digits and underscores.
std::string implName(const ::testing::TestParamInfo<AesRecords>& info) { return info.param.name; }

TEST_P(BlockRecords, RestartForEncryptionAfterDecryptionKeying) {
    for (const Z_CIPHER_METHOD* m : {GetParam().ecb, GetParam().cbc}) {
        SCOPED_TRACE(m->name);
        Mode mode = m == GetParam().ecb ? Mode::Ecb : Mode::Cbc;
        Bytes iv = mode == Mode::Ecb ? Bytes{} : kIv;
        Bytes plain = randomBytes(80, 12);
        CipherCtx ctx(m);
        ctx.start(kKey, false, iv);
        // Restart changes the direction without a new key or IV. The expected data starts from kIv
        // both times, so a restart must also take CBC back to the saved IV; after the 80 bytes
        // encrypted first, the chaining block would otherwise be the last ciphertext block.
        ASSERT_EQ(zi_cipher_ctx_restart(ctx.get(), 1), ZI_ST_OK);
        EXPECT_EQ(ctx.update(plain), opensslCrypt(mode, kKey, iv, plain, true));
        ASSERT_EQ(zi_cipher_ctx_restart(ctx.get(), 0), ZI_ST_OK);
        EXPECT_EQ(ctx.update(opensslCrypt(mode, kKey, iv, plain, true)), plain);
    }
}

TEST_P(BlockRecords, WholeBlocksOnlyAndTheRestUntouched) {
    for (const Z_CIPHER_METHOD* m : {GetParam().ecb, GetParam().cbc}) {
        SCOPED_TRACE(m->name);
        Mode mode = m == GetParam().ecb ? Mode::Ecb : Mode::Cbc;
        Bytes iv = mode == Mode::Ecb ? Bytes{} : kIv;
        for (std::size_t length : {20u, 40u}) {
            Bytes plain = randomBytes(length, 13);
            CipherCtx ctx(m);
            ctx.start(kKey, true, iv);
            // The filler shows which bytes the update wrote. For 40 bytes, 40 - 40 % 16 = 32 are
            // encrypted and the last 8 must still be 0xEE; the call succeeds all the same and does
            // not report the remainder.
            Bytes out(length, 0xEE);
            ASSERT_EQ(zi_cipher_ctx_update(ctx.get(), out.data(), plain.data(), static_cast<std::uint32_t>(length)), ZI_ST_OK);
            std::size_t whole = length - length % 16;
            Bytes expected = opensslCrypt(mode, kKey, iv, Bytes(plain.begin(), plain.begin() + static_cast<long>(whole)),
                                          true);
            expected.resize(length, 0xEE);
            EXPECT_EQ(toHex(out), toHex(expected));
        }
    }
}

TEST_P(BlockRecords, CbcResetReturnsToTheSavedIv) {
    const Z_CIPHER_METHOD* m = GetParam().cbc;
    Bytes plain = randomBytes(48, 14);
    CipherCtx ctx(m);
    ctx.start(kKey, true, kIv);
    Bytes first = ctx.update(plain);
    // Without this reset the second update would chain on from the last block of first and give
    // other ciphertext for the same plaintext.
    ASSERT_EQ(zi_cipher_ctx_reset(ctx.get(), 0), ZI_ST_OK);
    EXPECT_EQ(ctx.update(plain), first);
    // Flag 0x2 leaves everything; bit 0 set saves the chaining block as the new IV.
    ASSERT_EQ(zi_cipher_ctx_reset(ctx.get(), 0x2), ZI_ST_OK);
    Bytes chained = ctx.update(plain);
    // The chaining block left in place is the last ciphertext block of the previous update, so the
    // reference takes the final 16 bytes of first as its IV.
    EXPECT_EQ(chained, opensslCrypt(Mode::Cbc, kKey, Bytes(first.end() - 16, first.end()), plain, true));
    ASSERT_EQ(zi_cipher_ctx_reset(ctx.get(), 0x1), ZI_ST_OK);
    void* savedIv = nullptr;
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SAVED_IV, nullptr, &savedIv), ZI_ST_OK);
    EXPECT_EQ(toHex(static_cast<std::uint8_t*>(savedIv), 16), toHex(Bytes(chained.end() - 16, chained.end())));
}

// Leaves out implementations without an ECB record, because the tests above read the name of each
// record they are given. They use the CBC record unchecked, so an implementation with ECB must
// have CBC too.
std::vector<AesRecords> blockImplementations() {
    std::vector<AesRecords> withBlocks;
    for (const AesRecords& r : allAesImplementations()) {
        if (r.ecb != nullptr) withBlocks.push_back(r);
    }
    return withBlocks;
}

INSTANTIATE_TEST_SUITE_P(AllAes, BlockRecords, ::testing::ValuesIn(blockImplementations()), implName);

TEST(CipherCtx, StreamModesGiveTheSameOutputForAnySplit) {
    Bytes data = randomBytes(33, 15);
    for (const Z_CIPHER_METHOD* m : {zi_method_aes_cfb128_c_tiny(), zi_method_aes_ofb128_c_tiny(),
                                     zi_method_aes_ctr_c_tiny(), zi_method_aes_ctr_core2_64()}) {
        SCOPED_TRACE(m->name);
        CipherCtx whole(m);
        whole.start(kKey, true, kIv);
        Bytes once = whole.update(data);
        CipherCtx pieces(m);
        pieces.start(kKey, true, kIv);
        Bytes out;
        // The pieces of 1, 15 and 17 bytes cover a stop inside a block, one that ends exactly at
        // byte 16, and a piece with a whole block and one byte more.
        for (auto [from, to] : {std::pair{0, 1}, {1, 16}, {16, 33}}) {
            Bytes p = pieces.update(Bytes(data.begin() + from, data.begin() + to));
            out.insert(out.end(), p.begin(), p.end());
        }
        EXPECT_EQ(out, once);
    }
}

// A new IV after a partial block starts the stream afresh: the position goes back to 0, so
// the rest of the old keystream block is neither reused nor left unapplied.
TEST(CipherCtx, ANewIvAfterAPartialBlockClearsThePosition) {
    const Bytes data = randomBytes(37, 16);
    const Bytes otherIv = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    for (const AesRecords& impl : allAesImplementations()) {
        if (impl.name.rfind("x86_intel", 0) == 0 && !processorHasAes()) continue;
        for (Mode mode : {Mode::Cfb, Mode::Ofb, Mode::Ctr}) {
            // Not every implementation has a record for each stream mode; a null one is passed
            // over.
            const Z_CIPHER_METHOD* m = impl.record(mode);
            if (m == nullptr) continue;
            SCOPED_TRACE(m->name);
            // Both directions matter for CFB, where the ciphertext is fed back: it is the output
            // when encrypting and the input when decrypting.
            for (bool encrypt : {true, false}) {
                CipherCtx used(m);
                used.start(kKey, encrypt, kIv);
                // Five bytes leave 11 bytes of the keystream block unused. If the position stayed
                // at 5, the next update would start inside a block instead of at the start of the
                // new stream.
                used.update(Bytes(data.begin(), data.begin() + 5));
                ASSERT_EQ(zi_cipher_ctx_set_iv(used.get(), otherIv.data(), 16, 0), ZI_ST_OK);
                CipherCtx fresh(m);
                fresh.start(kKey, encrypt, otherIv);
                EXPECT_EQ(toHex(used.update(data)), toHex(fresh.update(data))) << "encrypt " << encrypt;
            }
        }
    }
}

TEST(CipherCtx, MethodQueries) {
    const Z_CIPHER_METHOD* m = zi_method_aes_ctr_c_tiny();
    struct {
        std::int32_t id, expected;
    } numbers[] = {{ZI_CIPHER_INFO_BLOCK_SIZE, 1}, {ZI_CIPHER_INFO_MIN_KEY, 16}, {ZI_CIPHER_INFO_MAX_KEY, 32},
                   {ZI_CIPHER_INFO_DEFAULT_KEY, 16}, {ZI_CIPHER_INFO_IV_LENGTH, 16},
                   {ZI_CIPHER_INFO_CTX_SIZE, 264 + 54}, {ZI_CIPHER_INFO_WORD14, 1}, {ZI_CIPHER_INFO_USABLE, 1}};
    for (auto [id, expected] : numbers) {
        // Starts at -1, which no entry expects, so a query that succeeds without writing its value
        // fails the comparison.
        std::int32_t value = -1;
        void* pointer = nullptr;
        ASSERT_EQ(zi_cipher_method_info(m, nullptr, id, &value, &pointer, nullptr), ZI_ST_OK) << id;
        EXPECT_EQ(value, expected) << id;
    }
    void* pointer = nullptr;
    std::int32_t value = 0;
    ASSERT_EQ(zi_cipher_method_info(m, nullptr, ZI_CIPHER_INFO_NAME, &value, &pointer, nullptr), ZI_ST_OK);
    EXPECT_STREQ(static_cast<const char*>(pointer), "aes-ctr C tiny");
    ASSERT_EQ(zi_cipher_method_info(zi_method_aes_cbc_c_tiny(), nullptr, ZI_CIPHER_INFO_OID, &value, &pointer, nullptr), ZI_ST_OK);
    auto* oid = static_cast<const Z_DATA*>(pointer);
    // The item is the whole DER encoding with tag 06 and length 09. The first two arcs share a
    // byte, 2 * 40 + 16 = 96 = 0x60, and 840 = 6 * 128 + 72 becomes 86 48.
    EXPECT_EQ(toHex(oid->data, oid->length), "0609608648016503040102");  // 2.16.840.1.101.3.4.1.2
    ASSERT_EQ(zi_cipher_method_info(m, nullptr, ZI_CIPHER_INFO_OID, &value, &pointer, nullptr), ZI_ST_OK);
    oid = static_cast<const Z_DATA*>(pointer);
    EXPECT_EQ(toHex(oid->data, oid->length), "0603510101");
    EXPECT_EQ(zi_cipher_method_info(m, nullptr, 99, &value, &pointer, nullptr), ZI_ST_NOT_PROVIDED);
    EXPECT_EQ(zi_cipher_method_info(nullptr, nullptr, 1, &value, &pointer, nullptr), ZI_ST_NULL_ARG);
    // Unlike 99, id 31 is answered, with 0 and a null pointer. The pointer still held the OID from
    // the query before, so the check shows that it is overwritten.
    ASSERT_EQ(zi_cipher_method_info(m, nullptr, 31, &value, &pointer, nullptr), ZI_ST_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(pointer, nullptr);
}

// The record form of the flags query answers without a context.
TEST(CipherCtx, RecordFlags) {
    struct {
        const Z_CIPHER_METHOD* method;
        std::uint32_t flags;
    } records[] = {
        {zi_method_aes_ecb_c_tiny(), ZI_CIPHER_MODE_ECB | ZI_CIPHER_EXPORTABLE},
        {zi_method_aes_cbc_c_tiny(), ZI_CIPHER_MODE_CBC | ZI_CIPHER_EXPORTABLE},
        {zi_method_aes_ctr_c_tiny(), ZI_CIPHER_MODE_CTR | ZI_CIPHER_EXPORTABLE},
        {zi_method_aes_cbc_x86_intel(), ZI_CIPHER_MODE_CBC | ZI_CIPHER_ALIGN16 | ZI_CIPHER_EXPORTABLE},
        {zi_method_rc4_c_small(), ZI_CIPHER_EXPORTABLE},
    };
    // Whole flag words are compared, so an extra flag fails as well as a missing one.
    for (const auto& r : records) EXPECT_EQ(zi_cipher_method_flags(r.method), r.flags) << r.method->name;
    EXPECT_EQ(zi_cipher_method_flags(nullptr), 0u);
}

TEST(CipherCtx, UsabilityFollowsTheProcessor) {
    for (bool withAes : {false, true}) {
        // Bit 25 in this feature word is the one CPUID sets for the AES instructions. The
        // x86_intel record must follow it, while the other two stay usable with or without it.
        SyntheticCpu cpu("GenuineIntel", 0x000306C3, withAes ? 1u << 25 : 0u, 0x178BFBFF);
        EXPECT_EQ(zi_cipher_method_query_len(zi_method_aes_cbc_x86_intel(), nullptr, ZI_CIPHER_INFO_USABLE),
                  withAes ? 1 : 0);
        EXPECT_EQ(zi_cipher_method_query_len(zi_method_aes_cbc_c_tiny(), nullptr, ZI_CIPHER_INFO_USABLE), 1);
        EXPECT_EQ(zi_cipher_method_query_len(zi_method_aes_cbc_core2_64(), nullptr, ZI_CIPHER_INFO_USABLE), 1);
    }
}

TEST(CipherCtx, ContextIds) {
    CipherCtx ctx(zi_method_aes_ctr_c_tiny());
    ctx.start(kKey, true, kIv);
    Z_DATA item{0, nullptr};
    // Numbers come back in the length field of the item, whose data pointer is not used for them;
    // pointers come back through the last argument.
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_KEY_LENGTH, &item, nullptr), ZI_ST_OK);
    EXPECT_EQ(item.length, 32u);
    void* copy = nullptr;
    // This relies on start having kept a copy of the key.
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_KEY_COPY, nullptr, &copy), ZI_ST_OK);
    EXPECT_EQ(toHex(static_cast<std::uint8_t*>(copy), 32), toHex(kKey));
    ASSERT_EQ(zi_cipher_ctx_ctrl_data(ctx.get(), ZI_CIPHER_CTRL_SET_AUX, 40, nullptr), ZI_ST_OK);
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_GET_AUX, &item, nullptr), ZI_ST_OK);
    EXPECT_EQ(item.length, 40u);
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_AUX, nullptr, nullptr), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_REFUSED, &item, nullptr), ZI_ST_BAD_PARAMETER);
    EXPECT_EQ(zi_cipher_ctx_ctrl(nullptr, 4, &item, nullptr), ZI_ST_NULL_ARG);

    // Counter width: clamped to 4..16 and reported back.
    for (auto [asked, stored] : {std::pair{2u, 4u}, {20u, 16u}, {9u, 9u}}) {
        item.length = asked;
        ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_COUNTER_WIDTH, &item, nullptr), ZI_ST_OK);
        // The item works in both directions: it brings the width asked for and returns the one
        // stored, so 2 comes back as 4, 20 as 16, and 9 unchanged.
        EXPECT_EQ(item.length, stored);
    }
    // Position: read, set, refused without a value or past the block.
    ctx.update(Bytes(5, 0));
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_POSITION, &item, nullptr), ZI_ST_OK);
    EXPECT_EQ(item.length, 5u);
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_POSITION, nullptr, nullptr), ZI_ST_NULL_ARG);
    // Positions run from 0 to 15 within the 16-byte block, so 16 is the first value refused.
    item.length = 16;
    EXPECT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_POSITION, &item, nullptr), ZI_ST_BAD_PARAMETER);
    item.length = 7;
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SET_POSITION, &item, nullptr), ZI_ST_OK);
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_DIRECTION, &item, nullptr), ZI_ST_OK);
    EXPECT_EQ(item.length, 1u);
    // A control id no mode knows: success, value 0 and a null pointer.
    item.length = 5;
    // Both outputs are filled beforehand, the length with 5 and the pointer with an address, so
    // that 0 and null can only come from the call.
    void* p = &item;
    ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), 18, &item, &p), ZI_ST_OK);
    EXPECT_EQ(item.length, 0u);
    EXPECT_EQ(p, nullptr);
}

TEST(CipherCtx, IvLengthAndNullIv) {
    for (const Z_CIPHER_METHOD* m :
         {zi_method_aes_cbc_c_tiny(), zi_method_aes_cfb128_c_tiny(), zi_method_aes_ctr_c_tiny()}) {
        SCOPED_TRACE(m->name);
        CipherCtx ctx(m);
        ctx.start(kKey, true, kIv);
        Bytes iv8(8, 1);
        EXPECT_EQ(zi_cipher_ctx_set_iv(ctx.get(), iv8.data(), 8, 0), ZI_ST_BAD_LENGTH);
        // A null IV succeeds and leaves the saved one as it was, as the comparison with kIv shows.
        EXPECT_EQ(zi_cipher_ctx_set_iv(ctx.get(), nullptr, 16, 0), ZI_ST_OK);
        void* saved = nullptr;
        ASSERT_EQ(zi_cipher_ctx_ctrl(ctx.get(), ZI_CIPHER_CTRL_SAVED_IV, nullptr, &saved), ZI_ST_OK);
        EXPECT_EQ(toHex(static_cast<std::uint8_t*>(saved), 16), toHex(kIv));
        Bytes other(16, 9);
        ASSERT_EQ(zi_cipher_ctx_set_iv(ctx.get(), other.data(), 0, 0), ZI_ST_OK);  // 0: the record's length
        // Reads through the pointer fetched before the new IV was set: the saved IV is rewritten
        // in place inside the context, so a caller holding this pointer sees it change.
        EXPECT_EQ(toHex(static_cast<std::uint8_t*>(saved), 16), toHex(other));
    }
}

TEST(CipherCtx, SavedStates) {
    CipherCtx ctx(zi_method_aes_cbc_c_tiny());
    ctx.start(kKey, false, kIv);
    std::uint32_t full = 0;
    // Without a buffer the call just reports the size. Each value is stored behind a two-byte
    // length, which makes 4 + 34 + 6 + 6 + 4 + 18 + 18 = 90 bytes here.
    ASSERT_EQ(zi_cipher_ctx_export_state(ctx.get(), nullptr, &full, 0), ZI_ST_OK);
    // key length, key copy, aux length, status, direction, chaining block, saved IV
    EXPECT_EQ(full, (2u + 2) + (2 + 32) + (2 + 4) + (2 + 4) + (2 + 2) + (2 + 16) + (2 + 16));
    Bytes state(full);
    std::uint32_t length = 0;
    // One byte too few is refused, yet the needed size is still reported, so a caller can allocate
    // and try again.
    EXPECT_EQ(zi_cipher_ctx_export_state(ctx.get(), state.data(), &length, full - 1), ZI_ST_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, full);
    ASSERT_EQ(zi_cipher_ctx_export_state(ctx.get(), state.data(), &length, full), ZI_ST_OK);

    CipherCtx target(zi_method_aes_cbc_c_tiny());
    std::uint32_t used = 0;
    Bytes bad = state;
    bad[1] = 3;  // key length stored in 3 bytes instead of 2
    EXPECT_EQ(zi_cipher_ctx_import_state(target.get(), bad.data(), &used, full), ZI_ST_BAD_DATA);
    EXPECT_EQ(zi_cipher_ctx_import_state(target.get(), state.data(), &used, full - 1), ZI_ST_BUFFER_TOO_SMALL);
    std::uint8_t block[16] = {};
    // Neither failed import may leave the target keyed, not even the truncated one, whose key
    // bytes were intact.
    EXPECT_EQ(zi_cipher_ctx_update(target.get(), block, block, 16), ZI_ST_NOT_READY);

    // A context keyed without a kept copy saves no key; its state cannot key a fresh context.
    CipherCtx noCopy(zi_method_aes_cbc_c_tiny());
    // The last argument is 0 and not ZI_CIPHER_INIT_KEEP_KEY. The context itself works, but its
    // state has no key from which another context could rebuild the schedule.
    ASSERT_EQ(zi_cipher_ctx_set_key(noCopy.get(), kKey.data(), 32, 1, 0), ZI_ST_OK);
    Bytes keyless = noCopy.exportState();
    CipherCtx fresh(zi_method_aes_cbc_c_tiny());
    fresh.importState(keyless);
    EXPECT_EQ(zi_cipher_ctx_update(fresh.get(), block, block, 16), ZI_ST_NOT_READY);

    // Records without state export.
    Z_CIPHER_METHOD plain = *zi_method_aes_cbc_c_tiny();
    // The flag is cleared in a copy, as the original record is shared and constant. The copy is
    // declared before the context that uses it and so outlives it.
    plain.flags &= ~ZI_CIPHER_EXPORTABLE;
    CipherCtx closed(&plain);
    EXPECT_EQ(zi_cipher_ctx_export_state(closed.get(), nullptr, &length, 0), ZI_ST_NOT_PROVIDED);
    // The state passed in is a valid one, so the refusal comes from the missing flag and not from
    // the data.
    EXPECT_EQ(zi_cipher_ctx_import_state(closed.get(), state.data(), &used, full), ZI_ST_NOT_PROVIDED);
}

}  // namespace
}  // namespace zel::test
