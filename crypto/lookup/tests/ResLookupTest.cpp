/*
 * Runs a table of lookups against the fixture's item list and checks which item, or which code,
 * comes back. A row of kCases sets a mode level and gives a key, a mask, match data and perhaps
 * one filter pair; Z_LIB_CTX_find_resources and the plain Z_LIB_CTX_get_resource must agree where
 * both apply. The later tests look at the whole candidate list: its order, repeated items, and who
 * frees it when it outgrows the caller's buffer.
 */
#include "ResourceFixture.h"

#include "base/status.h"
#include "z_global.h"
#include "lookup/lib_ctx_internal.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using namespace fixture;

const auto kBetaName = bytesOf("BETA", 4);
// The fifth byte is the closing null, so the text looks the same but the length of 5 does not
// match.
const auto kBetaTooLong = bytesOf("BETA", 5);
const auto kOldName = bytesOf("OLD", 3);
const ZI_PROVIDER_NAME kAlphaSetting = {5, "ALPHA"};
const int kOdd = 3, kEven = 4;

struct LookupCase {
    const char* label;
    std::int32_t type, subtype;
    std::uint32_t mask;
    const void* data;
    Z_RES_FILTER_PAIR extra;  // filter null: none
    std::int32_t level;
    const Z_RES_ITEM* item;  // expected item, or null with the expected code
    int code;
};

// Flag bits work in two ways. Normally an item must contain the mask's bits. In an exact group the
// flags must equal a mask other than 0: under 10/2, masks 3, 1 and 7 find exactA, exactB and
// exactC, while 2 finds nothing although 3 and 7 contain it.
const LookupCase kCases[] = {
    {"no mask takes the first usable", 10, 1, 0, nullptr, {}, 0, &first, 0},
    {"mask picks a containing item", 10, 1, 2, nullptr, {}, 0, &second, 0},
    {"disabled item skipped", 10, 1, 4, nullptr, {}, 0, &third, 0},
    {"deprecated provider dropped", 10, 1, 8, nullptr, {}, 0, nullptr, Z_ERR_NOT_FOUND},
    {"bits nobody has", 10, 1, 0x10000, nullptr, {}, 0, nullptr, Z_ERR_NOT_FOUND},
    {"provider filter", 10, 1, 0, nullptr, {&Z_RES_FILTER_provider, kBetaName.get()}, 0, &second, 0},
    {"provider length must agree", 10, 1, 0, nullptr, {&Z_RES_FILTER_provider, kBetaTooLong.get()}, 0, nullptr, Z_ERR_NOT_FOUND},
    {"deprecated provider by name", 10, 1, 0, nullptr, {&Z_RES_FILTER_provider, kOldName.get()}, 0, nullptr, Z_ERR_NOT_FOUND},
    {"null provider argument", 10, 1, 0, nullptr, {&Z_RES_FILTER_provider, nullptr}, 0, &first, 0},
    {"crypto object provider", 10, 1, 2, nullptr, {&zi_cr_provider_filter, &kAlphaSetting}, 0, &third, 0},
    {"exact: no mask", 10, 2, 0, nullptr, {}, 0, &exactA, 0},
    {"exact: equal bits only", 10, 2, 1, nullptr, {}, 0, &exactB, 0},
    {"exact: 3", 10, 2, 3, nullptr, {}, 0, &exactA, 0},
    {"exact: 7", 10, 2, 7, nullptr, {}, 0, &exactC, 0},
    {"exact: no equal item", 10, 2, 2, nullptr, {}, 0, nullptr, Z_ERR_NOT_FOUND},
    {"exact bit read from the first candidate", 10, 3, 1, nullptr, {}, 0, &containing, 0},
    {"match odd", 10, 4, 0, &kOdd, {}, 0, &odd, 0},
    {"match even", 10, 4, 0, &kEven, {}, 0, &even, 0},
    {"no data: only the item without match", 10, 4, 0, nullptr, {}, 0, &anyData, 0},
    {"listed twice", 10, 5, 0, nullptr, {}, 0, &twice, 0},
    {"beyond four candidates", 10, 6, 8, nullptr, {}, 0, &many6, 0},
    {"beyond four, with provider", 10, 6, 8, nullptr, {&zi_cr_provider_filter, &kAlphaSetting}, 0, &many7, 0},
    {"beyond four, mask 2", 10, 6, 2, nullptr, {}, 0, &many3, 0},
    {"all unusable", 10, 7, 0, nullptr, {}, 0, nullptr, Z_ERR_NOT_FOUND},
    {"hardware only", 10, 8, 0, nullptr, {&Zi_MODE_FILTER_HARDWARE, nullptr}, 0, &hard, 0},
    {"software only", 10, 8, 0, nullptr, {&Zi_MODE_FILTER_SOFTWARE, nullptr}, 0, &soft, 0},
    {"no mode", 601, 142, 0, nullptr, {}, 0, &plainAlgorithm, 0},
    {"FIPS 140 mode", 601, 142, 0, nullptr, {}, 1, &fipsAlgorithm, 0},
    {"FIPS 140 for SSL mode", 601, 142, 0, nullptr, {}, 2, nullptr, Z_ERR_NOT_FOUND},
    {"JCMVP mode", 601, 142, 8, nullptr, {}, 3, nullptr, Z_ERR_NOT_FOUND},
    {"modes ignore other types", 500, 1, 0, nullptr, {}, 1, &unmarkedModule, 0},
    {"absent key", 99, 99, 0, nullptr, {}, 0, nullptr, Z_ERR_NOT_FOUND},
};

// gtest finds this by argument-dependent lookup and prints the label; without it a failing case
// would be shown as raw bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.label; }

class ResLookupTest : public ListContextTest<::testing::TestWithParam<LookupCase>> {};

TEST_P(ResLookupTest, GivesTheExpectedItemOrCode) {
    const LookupCase& c = GetParam();
    std::int32_t level = c.level;
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, &level), 0);
    const Z_RES_ITEM* found = nullptr;
    // The pair count decides whether extra is looked at, so its address can be passed even when it
    // is empty.
    Z_RES_CRITERIA criteria{c.type, c.subtype, c.mask, c.data, c.extra.filter ? 1 : 0, &c.extra};
    ZiCandidates<4> list(ctx->mem);
    int rc = Z_LIB_CTX_find_resources(ctx, &criteria, nullptr, list.slot());
    if (rc == 0) found = list->items[0];
    EXPECT_EQ(rc, c.code);
    EXPECT_EQ(nameOf(found), nameOf(c.item));

    // Z_LIB_CTX_get_resource has no parameter for filter pairs, so rows with one are left out.
    if (c.extra.filter == nullptr) {  // the plain lookup agrees
        const Z_RES_ITEM* item = nullptr;
        EXPECT_EQ(Z_LIB_CTX_get_resource(ctx, c.type, c.subtype, c.mask, c.data, &item), c.code);
        EXPECT_EQ(nameOf(item), nameOf(c.item));
    }
}

INSTANTIATE_TEST_SUITE_P(FixtureList, ResLookupTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LookupCase>& info) {
                             std::string name;
                             // gtest takes letters, digits and underscores in a test name, so
                             // "exact: 3" becomes exact__3. Names must also differ, so two labels
                             // that differ in punctuation alone would clash.
                             for (const char* p = info.param.label; *p != 0; ++p) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             }
                             return name;
                         });

// Reuses the context set-up for TEST_F tests, which have no parameter and so must not call
// GetParam.
class LookupListTest : public ResLookupTest {};

std::vector<std::string> namesOf(const Z_RES_CANDIDATES* list) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < list->count; ++i) names.push_back(nameOf(list->items[i]));
    return names;
}

TEST_F(LookupListTest, FindResourcesGivesEverySurvivorInListOrder) {
    Z_RES_CRITERIA criteria{10, 6, 1, nullptr, 0, nullptr};
    ZI_CANDIDATE_BUFFER<4> small;
    // The call gets the address of this pointer and may replace it. The first search does not fit,
    // so its list comes back in a block from the context's memory, which the test frees itself.
    Z_RES_CANDIDATES* list = small.list();
    ASSERT_EQ(Z_LIB_CTX_find_resources(ctx, &criteria, nullptr, &list), 0);
    ASSERT_NE(list, small.list());  // seven candidates do not fit in four
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"many1", "many2", "many3", "many4", "many5", "many6", "many7"}));
    zi_mem_free(ctx->mem, list);

    ZI_CANDIDATE_BUFFER<8> large;
    list = large.list();
    ASSERT_EQ(Z_LIB_CTX_find_resources(ctx, &criteria, nullptr, &list), 0);
    EXPECT_EQ(list, large.list());
    EXPECT_EQ(list->count, 7);

    Z_RES_CRITERIA repeated{10, 5, 0, nullptr, 0, nullptr};
    list = large.list();
    // On entry count tells the call how much room there is, and the last search left 7 in it, so
    // it is set back to 8 before the buffer is used again.
    large.count = 8;
    ASSERT_EQ(Z_LIB_CTX_find_resources(ctx, &repeated, nullptr, &list), 0);
    // An item listed twice is reported once, at its first place.
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"twice", "between"}));

    EXPECT_EQ(Z_LIB_CTX_find_resources(ctx, nullptr, nullptr, &list), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_LIB_CTX_find_resources(ctx, &criteria, nullptr, nullptr), Z_ERR_NULL_ARG);
}

// A context's own pairs go ahead of the query's. Joined lists longer than the room kept in
// place live in a block from memory (the sanitized run checks that it is given back).
TEST_F(LookupListTest, ContextPairsJoinTheQuerysAtAnyLength) {
    const Z_RES_FILTER_PAIR beta{&Z_RES_FILTER_provider, kBetaName.get()};
    const Z_RES_FILTER_PAIR old{&Z_RES_FILTER_provider, kOldName.get()};
    // With the query's four pairs the joined lists have 5, 9 and 13 entries.
    for (std::int32_t leading : {1, 5, 9}) {
        std::vector<Z_RES_FILTER_PAIR> own(static_cast<std::size_t>(leading), beta), asked(4, beta);
        Z_RES_CRITERIA query{10, 1, 0, nullptr, 4, asked.data()};
        for (bool askOld : {false, true}) {
            // The differing pair is the very last one, so a joined list cut short would lose it
            // and find "second" where nothing is expected.
            asked.back() = askOld ? old : beta;
            ZiCandidates<4> list(ctx->mem);
            int rc = zi_lib_ctx_find_with_pairs(ctx, own.data(), leading, &query, ctx->mem, list.slot());
            // No item is both BETA's and OLD's.
            EXPECT_EQ(rc, askOld ? Z_ERR_NOT_FOUND : 0) << leading << " own pairs";
            if (rc == 0) {
                EXPECT_EQ(nameOf(list->items[0]), "second") << leading << " own pairs";
            }
        }
    }
}

TEST_F(LookupListTest, ItemDataReachesTheCallerThroughTheLookup) {
    const char* data = nullptr;
    ASSERT_EQ(zi_lib_ctx_get_resource_data(ctx, 10, 1, 2, nullptr, &data), 0);
    EXPECT_STREQ(data, "second");
    // The same item is found, but it answers the data request and not the one for functions, so
    // the code comes from the item and not from the search.
    EXPECT_EQ(zi_lib_ctx_get_resource_func(ctx, 10, 1, 2, nullptr, &data), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(zi_lib_ctx_get_resource_data(ctx, 10, 7, 0, nullptr, &data), Z_ERR_NOT_FOUND);
    EXPECT_EQ(Z_LIB_CTX_get_resource(ctx, 10, 1, 0, nullptr, nullptr), Z_ERR_NULL_ARG);
}

}  // namespace
