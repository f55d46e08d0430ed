// Digest contexts over the portable SHA-256 record: running, saving and restoring state,
// duplicating, queries and the context's life cycle. The final digests are checked against
// OpenSSL's SHA-256.

#include "KernelTestSupport.h"

#include "base/mem.h"
#include "base/status.h"
#include "z_data.h"
#include "kernel/digest.h"
#include "kernel/mac/mac.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <random>

namespace zel::test {
namespace {

// The expected value throughout: OpenSSL's one-call SHA-256.
Bytes sha256(const Bytes& data) {
    Bytes out(32);
    SHA256(data.data(), data.size(), out.data());
    return out;
}

// A context with its own memory object. The constructor creates the context but does not call
// zi_digest_init; a test that wants it calls it.
class DigestCtx {
public:
    DigestCtx() { EXPECT_EQ(zi_digest_ctx_new(ctx.out(), zi_method_sha256_c_small(), mem.get()), ZI_ST_OK); }
    void feed(const Bytes& data) {
        // A fatal assertion leaves only this helper, and it needs a void function; finish returns
        // a value and so uses EXPECT.
        ASSERT_EQ(zi_digest_update(ctx.get(), data.data(), static_cast<std::uint32_t>(data.size())), ZI_ST_OK);
    }
    Bytes finish() {
        Bytes out(32);
        EXPECT_EQ(zi_digest_final(ctx.get(), out.data()), ZI_ST_OK);
        return out;
    }
    TestMem mem;
    ZEL::UniquePtr<Z_DIGEST_CTX> ctx;  // goes before the memory it was drawn from
};

// Takes the half-open range from "from" up to but not including "to", so two slices sharing a cut
// cover each byte once.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

TEST(DigestCtx, DigestsAgreeWithOpensslForAnySplit) {
    std::mt19937_64 rng(1);
    // The lengths sit around the padding limits. The 0x80 byte and the 8-byte length still fit in
    // the last block after 55 bytes (55 + 1 + 8 = 64); from 56 on they need another block.
    for (std::size_t length : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u}) {
        Bytes data = randomBytes(length, rng());
        DigestCtx d;
        ASSERT_EQ(zi_digest_init(d.ctx.get()), ZI_ST_OK);
        // The guard avoids a remainder by zero. The cut can be 0, which also tries an empty
        // update. The generator has a fixed seed, so a failure repeats.
        std::size_t cut = length == 0 ? 0 : rng() % length;
        d.feed(slice(data, 0, cut));
        d.feed(slice(data, cut, length));
        EXPECT_EQ(toHex(d.finish()), toHex(sha256(data))) << length;

        Bytes once(32);
        // Runs on the context that was just finished, with no init between: the one-shot call has
        // to start afresh by itself.
        ASSERT_EQ(zi_digest_oneshot(d.ctx.get(), data.data(), static_cast<std::uint32_t>(length), once.data()), ZI_ST_OK);
        EXPECT_EQ(once, sha256(data));
    }
}

TEST(DigestCtx, RestoredStateFinishesLikeTheSource) {
    std::mt19937_64 rng(2);
    for (int round = 0; round < 20; ++round) {
        Bytes data = randomBytes(rng() % 300, rng());
        std::size_t cut = data.empty() ? 0 : rng() % data.size();
        DigestCtx source;
        static_cast<void>(zi_digest_init(source.ctx.get()));
        source.feed(slice(data, 0, cut));

        std::uint32_t length = 0;
        ASSERT_EQ(zi_digest_ctx_export_state(source.ctx.get(), nullptr, &length, 0), ZI_ST_OK);
        // 8 chaining words; block, count and length fields, each with its 2-byte count.
        EXPECT_EQ(length, 2 + 32 + 2 + 64 + 2 + 1 + 2 + 8);
        Bytes state(length);
        ASSERT_EQ(zi_digest_ctx_export_state(source.ctx.get(), state.data(), &length, length), ZI_ST_OK);

        DigestCtx copy;
        std::uint32_t used = 0;
        // The target has had no init call; the imported state alone must set its chaining words,
        // buffered bytes and count.
        ASSERT_EQ(zi_digest_ctx_import_state(copy.ctx.get(), state.data(), &used, length), ZI_ST_OK);
        EXPECT_EQ(used, length);
        copy.feed(slice(data, cut, data.size()));
        // The source gets the same remaining bytes after the copy, so the two must reach the same
        // digest without sharing a buffer.
        source.feed(slice(data, cut, data.size()));
        Bytes expected = sha256(data);
        EXPECT_EQ(copy.finish(), expected);
        EXPECT_EQ(source.finish(), expected);  // saving did not disturb the source
    }
}

TEST(DigestCtx, SavingIntoTooSmallABufferReportsTheFullLength) {
    DigestCtx d;
    // Seventy bytes are one hashed block and 6 bytes waiting, so the saved state has both chaining
    // words and buffered data worth keeping.
    d.feed(Bytes(70, 1));
    std::uint32_t full = 0;
    ASSERT_EQ(zi_digest_ctx_export_state(d.ctx.get(), nullptr, &full, 0), ZI_ST_OK);
    Bytes buffer(full - 1);
    std::uint32_t length = 0;
    EXPECT_EQ(zi_digest_ctx_export_state(d.ctx.get(), buffer.data(), &length, full - 1), ZI_ST_BUFFER_TOO_SMALL);
    // The needed length is reported on failure too, so a caller can allocate and try again.
    EXPECT_EQ(length, full);
}

TEST(DigestCtx, RestoringAMalformedStateIsRefused) {
    DigestCtx d;
    d.feed(Bytes(70, 1));
    std::uint32_t length = 0;
    static_cast<void>(zi_digest_ctx_export_state(d.ctx.get(), nullptr, &length, 0));
    Bytes state(length);
    static_cast<void>(zi_digest_ctx_export_state(d.ctx.get(), state.data(), &length, length));

    DigestCtx target;
    std::uint32_t used = 0;
    Bytes badCount = state;
    // The counts have their high byte first, so 32 is stored as 0 and 32, and index 1 is the low
    // byte.
    badCount[1] = 31;  // the chaining words say 31 bytes instead of 32
    EXPECT_EQ(zi_digest_ctx_import_state(target.ctx.get(), badCount.data(), &used, length), ZI_ST_BAD_DATA);
    // A state cut short by one byte gets a different status from one whose counts are wrong.
    EXPECT_EQ(zi_digest_ctx_import_state(target.ctx.get(), state.data(), &used, length - 1), ZI_ST_BUFFER_TOO_SMALL);
}

TEST(DigestCtx, DuplicateContinuesIndependently) {
    Bytes data = randomBytes(200, 3);
    DigestCtx source;
    ASSERT_EQ(zi_digest_init(source.ctx.get()), ZI_ST_OK);
    source.feed(slice(data, 0, 77));
    Z_DIGEST_CTX* copy = nullptr;
    ASSERT_EQ(zi_digest_ctx_dup(&copy, source.ctx.get()), ZI_ST_OK);
    // The source moves on before the copy does. Were any state shared, the copy's 123 bytes (77 +
    // 123 = 200) would land on top of it and spoil both digests.
    source.feed(slice(data, 77, 200));
    ASSERT_EQ(zi_digest_update(copy, data.data() + 77, 123), ZI_ST_OK);
    Bytes a(32);
    ASSERT_EQ(zi_digest_final(copy, a.data()), ZI_ST_OK);
    EXPECT_EQ(a, sha256(data));
    EXPECT_EQ(source.finish(), sha256(data));
    zi_release_done(zi_digest_ctx_free(copy));
    EXPECT_EQ(zi_digest_ctx_dup(nullptr, source.ctx.get()), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_digest_ctx_dup(&copy, nullptr), ZI_ST_NO_METHOD);
}

TEST(DigestCtx, QueriesAnswerFromTheRecord) {
    const Z_DIGEST_METHOD* m = zi_method_sha256_c_small();
    // Starts at a value that none of the answers has, so a query that writes nothing is noticed.
    std::int32_t value = -1;
    void* pointer = nullptr;
    struct {
        std::int32_t id;
        std::int32_t expected;
    } numbers[] = {{ZI_DIGEST_INFO_FAMILY, 2}, {ZI_DIGEST_INFO_BLOCK_LENGTH, 64}, {ZI_DIGEST_INFO_DIGEST_LENGTH, 32},
                   {ZI_DIGEST_INFO_USABLE, 1}};
    for (auto [id, expected] : numbers) {
        ASSERT_EQ(zi_digest_method_info(m, nullptr, id, &value, &pointer), ZI_ST_OK) << id;
        EXPECT_EQ(value, expected) << id;
    }
    // Numbers come back through the value, the name and the object identifier through the pointer.
    ASSERT_EQ(zi_digest_method_info(m, nullptr, ZI_DIGEST_INFO_NAME, &value, &pointer), ZI_ST_OK);
    EXPECT_STREQ(static_cast<const char*>(pointer), "sha256 C small");
    ASSERT_EQ(zi_digest_method_info(m, nullptr, ZI_DIGEST_INFO_OID, &value, &pointer), ZI_ST_OK);
    const auto* oid = static_cast<const Z_DATA*>(pointer);
    // The identifier is kept in its full DER form, with the tag and length bytes in front.
    EXPECT_EQ(toHex(oid->data, oid->length), "0609608648016503040201");

    std::int32_t size = 0;
    ASSERT_EQ(zi_digest_method_info(m, nullptr, ZI_DIGEST_INFO_CTX_SIZE, &size, &pointer), ZI_ST_OK);
    std::int32_t constructSize = 0;
    // A null context pointer makes the construct call a size query, and both ways of asking must
    // agree.
    ASSERT_EQ(zi_digest_ctx_construct(nullptr, m, nullptr, &constructSize, nullptr), ZI_ST_OK);
    EXPECT_EQ(size, constructSize);

    EXPECT_EQ(zi_digest_method_info(m, nullptr, 77, &value, &pointer), ZI_ST_NOT_PROVIDED);
    EXPECT_EQ(zi_digest_method_info(nullptr, nullptr, 5, &value, &pointer), ZI_ST_NO_METHOD);
}

TEST(DigestCtx, ContextsInACallersBlock) {
    const Z_DIGEST_METHOD* m = zi_method_sha256_c_small();
    std::int32_t size = 0;
    ASSERT_EQ(zi_digest_ctx_construct(nullptr, m, nullptr, &size, nullptr), ZI_ST_OK);
    // Words of 64 bits give the block its alignment. Dividing by 8 and adding 1 covers any
    // remainder: 100 bytes would take 13 words, 104 bytes.
    std::vector<std::uint64_t> block(static_cast<std::size_t>(size) / 8 + 1);
    std::int32_t small = size - 1;
    Z_DIGEST_CTX* ctx = nullptr;
    EXPECT_EQ(zi_digest_ctx_construct(&ctx, m, block.data(), &small, nullptr), ZI_ST_BAD_LENGTH);
    // The rejected length is replaced by the one needed.
    EXPECT_EQ(small, size);
    ASSERT_EQ(zi_digest_ctx_construct(&ctx, m, block.data(), &size, nullptr), ZI_ST_OK);
    Bytes data = randomBytes(99, 4), out(32);
    ASSERT_EQ(zi_digest_oneshot(ctx, data.data(), 99, out.data()), ZI_ST_OK);
    EXPECT_EQ(out, sha256(data));
    // A context that does not own its block cannot be saved.
    std::uint32_t length = 0;
    EXPECT_EQ(zi_digest_ctx_export_state(ctx, nullptr, &length, 0), ZI_ST_NOT_READY);
    zi_release_done(zi_digest_ctx_free(ctx));
}

TEST(DigestCtx, LifeCycleAndArgumentChecks) {
    EXPECT_EQ(zi_digest_init(nullptr), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_digest_update(nullptr, nullptr, 0), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_digest_final(nullptr, nullptr), ZI_ST_NULL_ARG);
    EXPECT_EQ(zi_digest_ctx_free(nullptr), ZI_ST_OK);
    Z_DIGEST_CTX* ctx = nullptr;
    // With no earlier context in the pointer there is no memory object to fall back on, so passing
    // null for it is refused.
    EXPECT_EQ(zi_digest_ctx_new(&ctx, zi_method_sha256_c_small(), nullptr), ZI_ST_NO_ALLOCATOR);
    // The missing output pointer is reported ahead of the missing memory object.
    EXPECT_EQ(zi_digest_ctx_new(nullptr, zi_method_sha256_c_small(), nullptr), ZI_ST_NULL_ARG);
}

// A memory object that counts the blocks it has handed out and not taken back, and can be
// told to refuse an allocation.
class CountingMem {
public:
    CountingMem() {
        // Starts from the system's method table and replaces two entries, which count and then
        // pass the work on. The user field leads those static functions back to this object, so it
        // must stay at its address while contexts use it.
        m_table = *zi_mem_system_method();
        m_table.allocate = allocate;
        m_table.release = release;
        m_mem.method = &m_table;
        m_mem.user = reinterpret_cast<std::uintptr_t>(this);
    }
    Z_MEM* get() { return &m_mem; }
    int outstanding() const { return m_outstanding; }
    // Lets that many more allocations succeed and refuses the rest; a negative number lifts the
    // limit.
    void refuseAfter(int allocations) { m_allowed = allocations; }

private:
    static CountingMem* self(Z_MEM* mem) { return reinterpret_cast<CountingMem*>(mem->user); }
    static ZiStatus allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
        CountingMem* c = self(mem);
        // With a limit of 1, the first call lowers it to 0 and succeeds, and the second stops
        // here. Refused or failed requests are not counted as outstanding.
        if (c->m_allowed == 0) return ZI_ST_NO_MEMORY;
        if (c->m_allowed > 0) --c->m_allowed;
        ZiStatus rc = zi_mem_system_method()->allocate(out, size, mem, flags);
        if (rc == 0) ++c->m_outstanding;
        return rc;
    }
    static ZiStatus release(void* ptr, Z_MEM* mem) {
        --self(mem)->m_outstanding;
        return zi_mem_system_method()->release(ptr, mem);
    }

    Z_MEM_METHOD m_table{};
    Z_MEM m_mem{};
    int m_outstanding = 0;
    int m_allowed = -1;  // negative: no limit
};

// Re-creating a context frees the old one, its framing's own allocations included (the
// HMAC framing's clean-up frees its inner digest context, key block and pads), and keeps
// the old context's memory object; freeing gives back everything.
TEST(DigestCtx, RecreatingFreesTheOldContextAndKeepsItsMemory) {
    CountingMem mem;
    Z_DIGEST_CTX* ctx = nullptr;
    ASSERT_EQ(zi_digest_ctx_new(&ctx, zi_method_hmac(), mem.get()), ZI_ST_OK);
    // The control call takes the address of a void pointer, hence the cast that drops const from
    // the record.
    void* inner = const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_c_small());
    ASSERT_EQ(zi_digest_ctx_ctrl(ctx, ZI_MAC_SET_DIGEST, nullptr, &inner), ZI_ST_OK);
    const Bytes key = randomBytes(20, 5);
    ASSERT_EQ(zi_digest_ctx_set_key(ctx, key.data(), static_cast<std::uint32_t>(key.size())), ZI_ST_OK);
    // Shows that the HMAC context holds further blocks besides its own; otherwise the count after
    // re-creation would prove little.
    ASSERT_GT(mem.outstanding(), 2);

    // The pointer still holds the HMAC context, so this call replaces it, and the null memory
    // argument means keeping the old one's.
    ASSERT_EQ(zi_digest_ctx_new(&ctx, zi_method_sha256_c_small(), nullptr), ZI_ST_OK);
    // What remains is the new context's single block.
    EXPECT_EQ(mem.outstanding(), 1);
    EXPECT_EQ(ctx->mem, mem.get());
    EXPECT_EQ(zi_digest_ctx_method_flags(ctx), 0x3u);
    const Bytes data = randomBytes(150, 6);
    Bytes out(32);
    ASSERT_EQ(zi_digest_oneshot(ctx, data.data(), static_cast<std::uint32_t>(data.size()), out.data()), ZI_ST_OK);
    EXPECT_EQ(out, sha256(data));
    zi_release_done(zi_digest_ctx_free(ctx));
    EXPECT_EQ(mem.outstanding(), 0);
}

// A duplicate whose state buffer cannot be allocated fails with the allocator's status,
// frees the half-made copy and leaves the pointer null; the source carries on.
TEST(DigestCtx, FailedDuplicateFreesTheCopy) {
    CountingMem mem;
    Z_DIGEST_CTX* source = nullptr;
    ASSERT_EQ(zi_digest_ctx_new(&source, zi_method_sha256_c_small(), mem.get()), ZI_ST_OK);
    ASSERT_EQ(zi_digest_init(source), ZI_ST_OK);
    const Bytes data = randomBytes(100, 7);
    ASSERT_EQ(zi_digest_update(source, data.data(), 40), ZI_ST_OK);

    mem.refuseAfter(1);  // the copy's block, but not the buffer for the saved state
    Z_DIGEST_CTX* copy = nullptr;
    EXPECT_EQ(zi_digest_ctx_dup(&copy, source), ZI_ST_NO_MEMORY);
    EXPECT_EQ(copy, nullptr);
    // Only the source's block is left, so the copy's block was given back.
    EXPECT_EQ(mem.outstanding(), 1);

    mem.refuseAfter(-1);
    // The source had taken 40 bytes before the failure. Feeding the other 60 and matching the
    // digest of all 100 shows that the failed attempt changed nothing in it.
    ASSERT_EQ(zi_digest_update(source, data.data() + 40, 60), ZI_ST_OK);
    Bytes out(32);
    ASSERT_EQ(zi_digest_final(source, out.data()), ZI_ST_OK);
    EXPECT_EQ(out, sha256(data));
    zi_release_done(zi_digest_ctx_free(source));
    EXPECT_EQ(mem.outstanding(), 0);
}

}  // namespace
}  // namespace zel::test
