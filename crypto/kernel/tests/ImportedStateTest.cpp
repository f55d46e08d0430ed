// Saved states are outside input. A state whose numbers would index or size memory out of
// bounds is refused with 10009 and leaves the context it was offered to as it was; HMAC pads
// carry no library address and are bound to this process's tables when restored.

#include "KernelTestSupport.h"

#include "base/mem.h"
#include "base/status.h"
#include "kernel/aes/aes.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/rc4/rc4.h"
#include "kernel/sha/sha_cores.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

namespace zel::test {
namespace {

const Bytes kKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kOtherKey = fromHex("000102030405060708090a0b0c0d0e0f");
const Bytes kIv = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");

// One change to one field of a saved state: its bytes replaced ("" leaves the field empty,
// which a restore reads as "keep what the context has").
struct FieldChange {
    std::size_t field;
    const char* bytes;
};

Bytes withChanges(const Bytes& state, const std::vector<FieldChange>& changes) {
    std::vector<Bytes> fields = stateFields(state);
    for (const FieldChange& c : changes) fields.at(c.field) = fromHex(c.bytes);
    return joinStateFields(fields);
}

// ---- cipher states ----
// Fields of the mode records: 0 key length, 1 key copy, 2 auxiliary length, 3 status word,
// then the feedback area: CFB and OFB 4 direction, 5 register, 6 saved IV, 7 position; CTR 4
// direction, 5 counter, 6 saved IV, 7 keystream block, 8 position, 9 counter width.

struct MalformedCipherState {
    const char* name;
    const Z_CIPHER_METHOD* (*method)();
    std::vector<FieldChange> changes;
    bool freshTarget = false;  // offered to a context that has no key yet
    bool needsAes = false;
};

void PrintTo(const MalformedCipherState& c, std::ostream* os) { *os << c.name; }

const std::string kHex20(40, 'a'), kHex33(66, 'b'), kHex300(600, 'c'), kHex32(64, '5');

const MalformedCipherState kMalformedCipherStates[] = {
    {"CtrWidthAbove16", zi_method_aes_ctr_c_tiny, {{9, "0011"}}},
    {"CtrWidthFFFF", zi_method_aes_ctr_c_tiny, {{9, "ffff"}}},
    {"CtrWidthBelow4", zi_method_aes_ctr_c_tiny, {{9, "0003"}}},
    {"CtrPositionAtTheBlockSize", zi_method_aes_ctr_c_tiny, {{8, "0010"}}},
    {"CtrLenWidthAbove16", zi_method_aes_ctr_x86_intel_len, {{9, "0011"}}, false, true},
    {"CtrLenPositionAtTheBlockSize", zi_method_aes_ctr_x86_intel_len, {{8, "0010"}}, false, true},
    {"CtrLenPositionFFFF", zi_method_aes_ctr_x86_intel_len, {{8, "ffff"}}, false, true},
    {"CfbPositionAtTheBlockSize", zi_method_aes_cfb128_c_tiny, {{7, "0010"}}},
    {"OfbPositionFFFF", zi_method_aes_ofb128_c_tiny, {{7, "ffff"}}},
    {"KeyLengthBeyondTheKeptCopy", zi_method_aes_cbc_c_tiny, {{0, "0020"}, {1, ""}}},
    {"KeyLengthAboveTheRecordsMaximum", zi_method_aes_cbc_c_tiny, {{0, "0021"}, {1, kHex33.c_str()}}},
    {"KeyLengthTheCoreRefuses", zi_method_aes_cbc_c_tiny, {{0, "0014"}, {1, kHex20.c_str()}}},
    {"Rc4KeyLengthAboveTheMaximum", zi_method_rc4_c_small, {{0, "012c"}, {1, kHex300.c_str()}}},
    {"KeyLengthWithoutAnyKeyCopy", zi_method_aes_ecb_c_tiny, {{1, ""}}, true},
};

class MalformedCipherStates : public ::testing::TestWithParam<MalformedCipherState> {
protected:
    void SetUp() override {
        if (GetParam().needsAes && !processorHasAes()) GTEST_SKIP();
    }
    // A context keyed (with a kept copy), given an IV where the record has one, and run for
    // `bytes` bytes, so that a stream mode stands inside a block.
    static void prepare(CipherCtx& ctx, const Bytes& key, std::size_t bytes) {
        const Z_CIPHER_METHOD* m = ctx.get()->method;
        ctx.start(key, true, m->ivLength != 0 ? kIv : Bytes());
        if (m->blockSize == 1) ctx.update(randomBytes(bytes, 3));
    }
};

TEST_P(MalformedCipherStates, AreRefusedAndChangeNothing) {
    const MalformedCipherState& c = GetParam();
    CipherCtx source(c.method());
    prepare(source, kKey, 5);
    const Bytes bad = withChanges(source.exportState(), c.changes);

    CipherCtx target(c.method());
    if (!c.freshTarget) prepare(target, kOtherKey, 3);
    std::uint32_t length = 0;
    Bytes before;
    if (!c.freshTarget) before = target.exportState();
    std::uint32_t used = 0;
    EXPECT_EQ(zi_cipher_ctx_import_state(target.get(), bad.data(), &used, static_cast<std::uint32_t>(bad.size())),
              ZI_ST_BAD_DATA);
    if (c.freshTarget) {
        const Bytes block(16, 0);
        Bytes out(16);
        EXPECT_EQ(zi_cipher_ctx_update(target.get(), out.data(), block.data(), 16), ZI_ST_NOT_READY)
            << "still without a key";
        EXPECT_EQ(zi_cipher_ctx_export_state(target.get(), nullptr, &length, 0), ZI_ST_OK);
        return;
    }
    EXPECT_EQ(toHex(target.exportState()), toHex(before));
    // The refused state left the running stream alone: it goes on like an untouched twin.
    CipherCtx twin(c.method());
    prepare(twin, kOtherKey, 3);
    const Bytes more = randomBytes(40, 4);
    EXPECT_EQ(toHex(target.update(more)), toHex(twin.update(more)));
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedCipherStates, ::testing::ValuesIn(kMalformedCipherStates),
                         [](const ::testing::TestParamInfo<MalformedCipherState>& info) { return info.param.name; });

// A well-formed state still moves between contexts, the key copy with it.
TEST(ImportedCipherState, AWellFormedStateStillRestores) {
    for (const Z_CIPHER_METHOD* m : {zi_method_aes_ctr_c_tiny(), zi_method_aes_cfb128_c_tiny(), zi_method_rc4_c_small()}) {
        SCOPED_TRACE(m->name);
        CipherCtx source(m);
        source.start(kKey, true, m->ivLength != 0 ? kIv : Bytes());
        source.update(randomBytes(7, 5));
        CipherCtx target(m);
        target.start(kOtherKey, true, m->ivLength != 0 ? kIv : Bytes());
        target.importState(source.exportState());
        const Bytes more = randomBytes(33, 6);
        EXPECT_EQ(toHex(target.update(more)), toHex(source.update(more)));
    }
}

// ---- MAC states ----

// A MAC context over `mem` with its inner algorithm set and a key.
Z_DIGEST_CTX* hmacContext(Z_MEM* mem, const Z_DIGEST_METHOD* digest, const Bytes& key) {
    Z_DIGEST_CTX* ctx = nullptr;
    EXPECT_EQ(zi_digest_ctx_new(&ctx, zi_method_hmac(), mem), ZI_ST_OK);
    void* inner = const_cast<Z_DIGEST_METHOD*>(digest);
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_DIGEST, nullptr, &inner), ZI_ST_OK);
    EXPECT_EQ(zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size())), ZI_ST_OK);
    EXPECT_EQ(zi_digest_init(ctx), ZI_ST_OK);
    return ctx;
}

Z_DIGEST_CTX* cbcMacContext(Z_MEM* mem, const Bytes& key) {
    Z_DIGEST_CTX* ctx = nullptr;
    EXPECT_EQ(zi_digest_ctx_new(&ctx, zi_method_cbc_mac(), mem), ZI_ST_OK);
    void* cipher = const_cast<Z_CIPHER_METHOD*>(zi_method_aes_cbc_c_tiny());
    EXPECT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_CIPHER, nullptr, &cipher), ZI_ST_OK);
    EXPECT_EQ(zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size())), ZI_ST_OK);
    EXPECT_EQ(zi_digest_init(ctx), ZI_ST_OK);
    return ctx;
}

Bytes exportDigestState(Z_DIGEST_CTX* ctx) {
    std::uint32_t length = 0;
    EXPECT_EQ(zi_digest_ctx_export_state(ctx, nullptr, &length, 0), ZI_ST_OK);
    Bytes state(length);
    EXPECT_EQ(zi_digest_ctx_export_state(ctx, state.data(), &length, length), ZI_ST_OK);
    return state;
}

void feed(Z_DIGEST_CTX* ctx, const Bytes& data) {
    ASSERT_EQ(zi_digest_update(ctx, data.data(), static_cast<std::uint32_t>(data.size())), ZI_ST_OK);
}

Bytes finish(Z_DIGEST_CTX* ctx, std::size_t length) {
    Bytes out(length);
    EXPECT_EQ(zi_digest_final(ctx, out.data()), ZI_ST_OK);
    return out;
}

enum class Mac { HmacSha256, CbcMacAes };

struct MalformedMacState {
    const char* name;
    Mac mac;
    std::vector<FieldChange> changes;
};

void PrintTo(const MalformedMacState& c, std::ostream* os) { *os << c.name; }

// HMAC-SHA-256's fields: 0 to 3 the inner digest (core, block, count, length words), then 4
// key block length, 5 key block, 6 digest length, 7 saved state length, 8 inner pad, 9 outer
// pad, 10 raw-copy flag. CBC-MAC's: 0 key length, 1 key copy, 2 buffered count, 3 block size,
// 4 partial block, then the cipher context's.
const MalformedMacState kMalformedMacStates[] = {
    {"HmacSavedLengthBelowTheImages", Mac::HmacSha256, {{7, "00000008"}, {8, "0000000000000000"}, {9, "0000000000000000"}}},
    {"HmacKeyBlockLengthBeyondItsBuffer", Mac::HmacSha256, {{4, "00000080"}, {5, ""}}},
    {"HmacKeyBlockShorterThanTheDigestsBlock", Mac::HmacSha256, {{4, "00000020"}, {5, kHex32.c_str()}}},
    {"HmacWithoutItsKeyBlock", Mac::HmacSha256, {{5, ""}}},
    {"HmacDigestLengthBeyondTheOutput", Mac::HmacSha256, {{6, "000000c8"}}},
    {"HmacRawCopyFlagOtherThan0Or1", Mac::HmacSha256, {{10, "02"}}},
    {"HmacOnlyOnePad", Mac::HmacSha256, {{8, ""}}},
    {"CbcMacBufferedAWholeBlock", Mac::CbcMacAes, {{2, "10"}}},
    {"CbcMacBlockSizeBeyondThePartialBlock", Mac::CbcMacAes, {{3, "20"}}},
};

class MalformedMacStates : public ::testing::TestWithParam<MalformedMacState> {
protected:
    void SetUp() override { ASSERT_EQ(zi_mem_new_default(&mem), 0); }
    void TearDown() override { zi_mem_destroy(mem); }
    Z_DIGEST_CTX* make(const Bytes& key) {
        return GetParam().mac == Mac::HmacSha256 ? hmacContext(mem, zi_method_sha256_c_small(), key)
                                                 : cbcMacContext(mem, key);
    }
    std::size_t macLength() const { return GetParam().mac == Mac::HmacSha256 ? 32 : 16; }
    Z_MEM* mem = nullptr;
};

TEST_P(MalformedMacStates, AreRefusedAndChangeNothing) {
    Z_DIGEST_CTX* source = make(kKey);
    feed(source, randomBytes(21, 7));
    const Bytes bad = withChanges(exportDigestState(source), GetParam().changes);

    Z_DIGEST_CTX* target = make(kOtherKey);
    feed(target, randomBytes(9, 8));
    const Bytes before = exportDigestState(target);
    std::uint32_t used = 0;
    EXPECT_EQ(zi_digest_ctx_import_state(target, bad.data(), &used, static_cast<std::uint32_t>(bad.size())),
              ZI_ST_BAD_DATA);
    EXPECT_EQ(toHex(exportDigestState(target)), toHex(before));

    Z_DIGEST_CTX* twin = make(kOtherKey);
    feed(twin, randomBytes(9, 8));
    const Bytes more = randomBytes(50, 9);
    feed(target, more);
    feed(twin, more);
    EXPECT_EQ(toHex(finish(target, macLength())), toHex(finish(twin, macLength())));
    zi_release_done(zi_digest_ctx_free(twin));
    zi_release_done(zi_digest_ctx_free(target));
    zi_release_done(zi_digest_ctx_free(source));
}

INSTANTIATE_TEST_SUITE_P(Rows, MalformedMacStates, ::testing::ValuesIn(kMalformedMacStates),
                         [](const ::testing::TestParamInfo<MalformedMacState>& info) { return info.param.name; });

// HMAC-SHA-512 saves its pads as raw images of the SHA-512 state, whose core holds a pointer
// to the round constants. The exported bytes carry no such address, and an image restored
// with a pointer of another process (here: a table of zeros) computes with this process's.
TEST(ImportedHmacState, RawPadsCarryNoAddressAndRebindOnRestore) {
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_new_default(&mem), 0);
    Z_DIGEST_CTX* plain = nullptr;
    ASSERT_EQ(zi_digest_ctx_new(&plain, zi_method_sha512_c_small(), mem), ZI_ST_OK);
    const std::uint64_t* table = static_cast<ZI_SHA512_STATE*>(plain->core)->k;
    ASSERT_NE(table, nullptr);
    Bytes address(sizeof table);
    std::memcpy(address.data(), &table, sizeof table);

    const Bytes message = randomBytes(300, 10);
    Z_DIGEST_CTX* source = hmacContext(mem, zi_method_sha512_c_small(), kKey);
    feed(source, Bytes(message.begin(), message.begin() + 100));
    const Bytes state = exportDigestState(source);
    EXPECT_EQ(std::search(state.begin(), state.end(), address.begin(), address.end()), state.end())
        << "the exported state holds the address of the round constants";

    // Fields 0 to 3 are the inner SHA-512 state, 8 and 9 the pads (raw images, core first).
    std::vector<Bytes> fields = stateFields(state);
    ASSERT_EQ(fields.size(), 11u);
    ASSERT_EQ(fields[10], Bytes{1}) << "raw-copy pads";
    static const std::uint64_t zeros[80] = {};
    const std::uint64_t* stale = zeros;
    for (std::size_t pad : {8u, 9u}) {
        ASSERT_GE(fields[pad].size(), sizeof(ZI_SHA512_STATE));
        std::memcpy(fields[pad].data() + offsetof(ZI_SHA512_STATE, k), &stale, sizeof stale);
    }
    Z_DIGEST_CTX* target = hmacContext(mem, zi_method_sha512_c_small(), kOtherKey);
    const Bytes moved = joinStateFields(fields);
    std::uint32_t used = 0;
    ASSERT_EQ(zi_digest_ctx_import_state(target, moved.data(), &used, static_cast<std::uint32_t>(moved.size())), ZI_ST_OK);
    feed(target, Bytes(message.begin() + 100, message.end()));
    Bytes expected(64);
    unsigned int length = 0;
    HMAC(EVP_sha512(), kKey.data(), static_cast<int>(kKey.size()), message.data(), message.size(), expected.data(),
         &length);
    EXPECT_EQ(toHex(finish(target, 64)), toHex(expected));
    zi_release_done(zi_digest_ctx_free(target));
    zi_release_done(zi_digest_ctx_free(source));
    zi_release_done(zi_digest_ctx_free(plain));
    zi_mem_destroy(mem);
}

// The digest framings: a restored count of buffered bytes beyond the block is refused.
TEST(ImportedDigestState, BufferedCountBeyondTheBlockIsRefused) {
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_new_default(&mem), 0);
    struct {
        const Z_DIGEST_METHOD* (*method)();
        const char* position;
    } rows[] = {{zi_method_sha256_c_small, "40"}, {zi_method_sha256_k8_64_fast, "ff"}, {zi_method_sha512_c_small, "80"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.method()->name);
        Z_DIGEST_CTX* ctx = nullptr;
        ASSERT_EQ(zi_digest_ctx_new(&ctx, row.method(), mem), ZI_ST_OK);
        feed(ctx, randomBytes(10, 11));
        const Bytes before = exportDigestState(ctx);
        // Fields: 0 the chaining words, 1 the block, 2 the buffered count, 3 the length words.
        const Bytes bad = withChanges(before, {{2, row.position}});
        std::uint32_t used = 0;
        EXPECT_EQ(zi_digest_ctx_import_state(ctx, bad.data(), &used, static_cast<std::uint32_t>(bad.size())),
                  ZI_ST_BAD_DATA);
        EXPECT_EQ(toHex(exportDigestState(ctx)), toHex(before));
        zi_release_done(zi_digest_ctx_free(ctx));
    }
    zi_mem_destroy(mem);
}

}  // namespace
}  // namespace zel::test
