// The crypto context: its info ids, its lazily made random objects and how it ends while
// they (or other objects) still hold it, its filter pairs, the algorithm-pair table and the
// key-wrap table.

#include "lookup/res_filter.h"
#include "CrFixture.h"

#include "objects/objects_items.h"
#include "objects/alg_pair.h"
#include "objects/cr_internal.h"

#include <vector>

namespace {

using testing_cr::CountingMem;
using testing_cr::CrTest;
using testing_cr::Events;
using testing_cr::takeEvents;

TEST_F(CrTest, ContextInfoIds) {
    Z_LIB_CTX* owner = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_LIB_CTX, &owner), 0);
    EXPECT_EQ(owner, lib);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_MEM, &mem), 0);
    EXPECT_EQ(mem, &counting.mem);
    Z_LOCKSET* locks = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_LOCKS, &locks), 0);
    Z_LOCKSET* libLocks = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_LOCKS, &libLocks), 0);
    EXPECT_EQ(locks, libLocks);
    int two = 0, six = 0;
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_CR_CTX_INFO_VALUE2, &two), 0);
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_CR_CTX_INFO_VALUE6, &six), 0);
    void* read = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_VALUE2, &read), 0);
    EXPECT_EQ(read, &two);
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_VALUE6, &read), 0);
    EXPECT_EQ(read, &six);
    // Objects take both values when they are made (info 30006 reads the first).
    Z_CR* o = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    ASSERT_EQ(Z_CR_get_info(o, Z_CR_INFO_CONTEXT_INFO2, &read), 0);
    EXPECT_EQ(read, &two);
    EXPECT_EQ(o->contextInfo6, &six);
    Z_CR_free(o);
    for (std::int32_t id : {3, 7, 99, 40002}) {
        EXPECT_EQ(Z_CR_CTX_get_info(ctx, id, &read), Z_ERR_NOT_SUPPORTED) << id;
        EXPECT_EQ(ctx->method->setInfo(ctx, id, &two), Z_ERR_NOT_SUPPORTED) << id;
    }
    EXPECT_EQ(ctx->method->control(ctx, 10002, 0, nullptr), Z_ERR_NOT_SUPPORTED);
}

TEST_F(CrTest, TheDefaultRandomObjectIsMadeOnce) {
    Z_CR* first = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &first), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "set alpha 49008 1"}));
    std::int32_t algorithm = 0;
    ASSERT_EQ(Z_CR_get_info(first, Z_CR_INFO_ALGORITHM, &algorithm), 0);
    EXPECT_EQ(algorithm, Z_ALG_RANDOM);
    Z_CR* again = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &again), 0);
    EXPECT_EQ(again, first);
    Z_CR* entropy = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_ENTROPY, &entropy), 0);
    EXPECT_NE(entropy, first);
    ASSERT_EQ(Z_CR_get_info(entropy, Z_CR_INFO_ALGORITHM, &algorithm), 0);
    EXPECT_EQ(algorithm, Z_ALG_RANDOM_ENTROPY);
    EXPECT_EQ(takeEvents(), (Events{"attach entropy"}));
    // Random objects use the context's locks.
    EXPECT_EQ(first->sync, ctx->locks);
    // The context is freed with both of them in the fixture's tear-down.
}

TEST_F(CrTest, ReplacingTheDefaultRandomObject) {
    Z_CR* made = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &made), 0);
    Z_CR* mine = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    ASSERT_EQ(Z_CR_random_init(mine), 0);
    takeEvents();
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_CR_CTX_INFO_RANDOM, mine), 0);
    EXPECT_EQ(takeEvents(), (Events{"detach alpha"})) << "the one made before is freed";
    Z_CR_free(mine);  // the context keeps its own reference
    Z_CR* read = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &read), 0);
    EXPECT_EQ(read, mine);
    std::uint8_t bytes[4];
    std::uint32_t written = 0;
    EXPECT_EQ(Z_CR_random_generate(read, 4, bytes, &written), 0);
    EXPECT_EQ(written, 4u);
}

// A random object that feeds from another one: both hold the context, and freeing the
// context's last outside reference still frees all three (the fixture checks the memory).
TEST_F(CrTest, TheContextEndsWhenOnlyItsRandomObjectsHoldIt) {
    Z_CR* top = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &top), 0);
    Z_CR* inner = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM);
    ASSERT_EQ(Z_CR_set_info(top, 49022, inner), 0);
    Z_CR_free(inner);
    Z_CR* entropy = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_ENTROPY, &entropy), 0);
    EXPECT_EQ(ctx->references, 4);
}

TEST_F(CrTest, ObjectsKeepTheirContext) {
    Z_CR* digest = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    Z_CR* random = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &random), 0);
    Z_CR_CTX_free(ctx);
    ctx = nullptr;
    std::uint8_t out[8];
    std::uint32_t length = sizeof out;
    EXPECT_EQ(Z_CR_digest(digest, reinterpret_cast<const std::uint8_t*>("abc"), 3, out, &length), 0);
    EXPECT_NE(counting.live(), 0u);
    Z_CR_free(digest);
    EXPECT_EQ(counting.live(), 0u) << "the last object took the context and its random object with it";
}

// The built-in list without its RANDOM item: the context cannot make its default random.
TEST_F(CrTest, MakingTheDefaultRandomCanFail) {
    std::vector<const Z_RES_ITEM*> items;
    for (Z_RES_LIST l = Z_RES_LIST_get_default(); *l != nullptr; ++l) {
        if (!((*l)->type == ZI_RES_CR_IMPL && (*l)->subtype == Z_ALG_RANDOM)) items.push_back(*l);
    }
    items.push_back(nullptr);
    Z_LIB_CTX* builtIn = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(items.data(), 0, &builtIn), 0);
    Z_CR_CTX* plain = nullptr;
    ASSERT_EQ(Z_CR_CTX_new(builtIn, 0, &plain), 0);
    Z_CR* random = nullptr;
    EXPECT_EQ(Z_CR_CTX_get_info(plain, Z_CR_CTX_INFO_RANDOM, &random), Z_ERR_NOT_AVAILABLE);
    EXPECT_EQ(random, nullptr);
    Z_CR_CTX_free(plain);
    Z_LIB_CTX_free(builtIn);
}

// Drops the items of provider ALPHA.
[[nodiscard]] int dropAlpha(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void*, const void*,
                            Z_RES_CANDIDATES* list) {
    std::int32_t kept = 0;
    for (std::int32_t i = 0; i < list->count; ++i) {
        if (list->items[i]->provider != &fake::kAlpha) list->items[kept++] = list->items[i];
    }
    list->count = kept;
    return 0;
}
const Z_RES_FILTER kDropAlpha = {1, "drop alpha", dropAlpha, nullptr};

// The context's pairs join every lookup it makes, its kind modules' too: a pair that kept
// only one provider's items would leave no kind module to make objects with.
TEST_F(CrTest, ContextPairsJoinEveryLookup) {
    Z_RES_FILTER_PAIR pair{&kDropAlpha, nullptr};
    EXPECT_EQ(ctx->method->control(ctx, Z_CR_CTX_CTRL_ADD_PAIR, 0, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(ctx->method->control(ctx, Z_CR_CTX_CTRL_ADD_PAIR, 0, &pair), 0);
    for (std::int32_t kind : {2, 3, 6}) {
        Z_CR* o = make(kind, fake::fullAlgorithm(kind));
        ASSERT_EQ(bind(o), 0);
        EXPECT_EQ(takeEvents().front(), "attach beta") << "kind " << kind;
        Z_CR_free(o);
        takeEvents();
    }
    const Z_RES_ITEM* item = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, Z_ALG_SHA256, 0, nullptr, 0, nullptr, &item), 0);
    EXPECT_EQ(item->provider, &fake::kBeta);
}

TEST_F(CrTest, GetResourceAppliesTheGivenPairs) {
    static const ZI_PROVIDER_NAME beta{4, "BETA"};
    Z_RES_FILTER_PAIR pair{&zi_cr_provider_filter, &beta};
    const Z_RES_ITEM* item = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, Z_ALG_SHA256, 0, nullptr, 0, nullptr, &item), 0);
    EXPECT_EQ(item->provider, &fake::kAlpha);
    ASSERT_EQ(Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, Z_ALG_SHA256, 0, nullptr, 1, &pair, &item), 0);
    EXPECT_EQ(item->provider, &fake::kBeta);
    EXPECT_EQ(Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, 4711, 0, nullptr, 0, nullptr, &item),
              Z_ERR_NOT_FOUND);
    EXPECT_EQ(Z_CR_CTX_get_resource(nullptr, nullptr, ZI_RES_CR_IMPL, Z_ALG_SHA256, 0, nullptr, 0, nullptr, &item),
              Z_ERR_NULL_ARG);
}

// With a mode level set on the library context, only items with the mode's mark remain.
TEST_F(CrTest, ModeLevelsReachCryptoObjects) {
    std::int32_t level = 1;
    ASSERT_EQ(lib->method->setInfo(lib, Z_LIB_CTX_INFO_MODE_LEVEL, &level), 0);
    std::int32_t answer = -1;
    ASSERT_EQ(Z_CR_CTX_lookup(ctx, Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0, &answer), 0);
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(Z_CR_CTX_lookup(ctx, 3, fake::kMarkedDigest, 0, &answer), 0);
    EXPECT_EQ(answer, 2);
    level = 0;
    ASSERT_EQ(lib->method->setInfo(lib, Z_LIB_CTX_INFO_MODE_LEVEL, &level), 0);
}

// ---- the algorithm-pair table ----

// The rows are written as numbers: they pin the table to the published identifiers.
TEST_F(CrTest, AlgorithmPairs) {
    struct Row {
        std::int32_t combined, digest, scheme;
    };
    for (Row row : {Row{65, 64, 6}, Row{130, 162, 6}, Row{10109, 64, 10108}, Row{10115, 165, 10114},
                    Row{8, 4, 6}, Row{276, 164, 116}, Row{236, 164, 10204}}) {
        std::int32_t combined = -1, digest = -1, scheme = -1;
        ASSERT_EQ(Z_CR_CTX_alg_from_pair(ctx, row.digest, row.scheme, &combined), 0);
        EXPECT_EQ(combined, row.combined);
        ASSERT_EQ(Z_CR_CTX_alg_to_pair(ctx, row.combined, &digest, &scheme), 0);
        EXPECT_EQ(digest, row.digest);
        EXPECT_EQ(scheme, row.scheme);
    }
    std::int32_t combined = -1, digest = -1, scheme = -1;
    EXPECT_EQ(Z_CR_CTX_alg_from_pair(ctx, 162, 10204 + 1, &combined), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(combined, 0);
    EXPECT_EQ(Z_CR_CTX_alg_to_pair(ctx, 162, &digest, &scheme), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(digest, 0);
    EXPECT_EQ(scheme, 0);
    EXPECT_EQ(Z_CR_CTX_alg_to_pair(ctx, 0, &digest, &scheme), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Z_CR_CTX_alg_from_pair(nullptr, 64, 6, &combined), Z_ERR_NULL_ARG);
    // The table item answers request 2 only.
    const void* data = nullptr;
    EXPECT_EQ(Z_RES_ITEM_get_data(zi_alg_pair_item(), &data), Z_ERR_NOT_SUPPORTED);
    ASSERT_EQ(Z_RES_ITEM_get_extra(zi_alg_pair_item(), &data), 0);
    // Every combined id is unique, and so is every pair: each row can be found both ways.
    const auto* rows = static_cast<const ZI_ALG_PAIR*>(data);
    int count = 0;
    for (const ZI_ALG_PAIR* row = rows; row->combined != 0; ++row, ++count) {
        std::int32_t c = 0, a = 0, b = 0;
        ASSERT_EQ(Z_CR_CTX_alg_from_pair(ctx, row->first, row->second, &c), 0);
        EXPECT_EQ(c, row->combined);
        ASSERT_EQ(Z_CR_CTX_alg_to_pair(ctx, row->combined, &a, &b), 0);
        EXPECT_EQ(a, row->first);
        EXPECT_EQ(b, row->second);
    }
    EXPECT_EQ(count, 27);
}

// ---- key-wrap algorithms of key-encryption-key recipients ----

std::int32_t wrapAlgorithmFor(Z_CR_CTX* ctx, std::int32_t kekLength, std::int32_t keyLength,
                              std::int32_t flags = 0x80000) {
    for (const ZI_KEK_WRAP_ROW* row = zi_cms_kek_wrap_alg_table(); row->kekLength != 0; ++row) {
        if (row->kekLength != kekLength || keyLength < row->minimum || keyLength % row->multiple != 0) continue;
        std::int32_t answer = 0;
        if (Z_CR_CTX_lookup(ctx, 11, row->algorithm, flags, &answer) == 0 && answer == 2) return row->algorithm;
    }
    return 0;
}

TEST_F(CrTest, KeyWrapAlgorithmForARecipient) {
    EXPECT_EQ(wrapAlgorithmFor(ctx, 24, 32), 231);
    EXPECT_EQ(wrapAlgorithmFor(ctx, 16, 16), 230);
    EXPECT_EQ(wrapAlgorithmFor(ctx, 32, 32), 232);
    EXPECT_EQ(wrapAlgorithmFor(ctx, 24, 20), 0) << "not a multiple of 16";
    EXPECT_EQ(wrapAlgorithmFor(ctx, 16, 16, 0x80000 | 0x10000), 0) << "no hardware implementation in these lists";
}

}  // namespace
