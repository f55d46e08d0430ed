/*
 * Exercises library contexts, which look up resource items by type, subtype, flag mask and match
 * data. A lookup fetches the candidates for a key and passes them through a chain of filter
 * stages, which the tests watch through an observer that writes to the shared vector gEvents.
 * Other tests change a context through setInfo and control and check how its cached shared view,
 * its duplicates and its providers follow. Many expectations are reference counts, so the order of
 * the free calls matters.
 */
#include "ResourceFixture.h"

#include "dispatch/providers.h"
#include "lookup/lib_ctx_internal.h"
#include "base/status.h"
#include "z_global.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace fixture;

class LibCtxTest : public ListContextTest<> {
protected:
    // Gives the item's name on success and the code as decimal text on failure, so a single string
    // comparison covers both: a lookup refused with Z_ERR_DENIED gives "10025".
    std::string lookup(Z_LIB_CTX* in, std::int32_t type, std::int32_t subtype, std::uint32_t mask = 0) {
        const Z_RES_ITEM* item = nullptr;
        int rc = Z_LIB_CTX_get_resource(in, type, subtype, mask, nullptr, &item);
        return rc == 0 ? nameOf(item) : std::to_string(rc);
    }
};

// Follows one context's count: 1 when made, 2 after Z_LIB_CTX_reference, then down by one with
// Z_LIB_CTX_free and again with zi_lib_ctx_free. The last release comes before Z_GLOBAL_cleanup,
// which ends the global state the context was made under.
TEST(LibCtxLifetime, NeedsInitAndAnOutPointer) {
    Z_LIB_CTX* ctx = nullptr;
    EXPECT_EQ(Z_LIB_CTX_new(kList, 0, &ctx), Z_ERR_INIT_NOT_CALLED);
    EXPECT_EQ(ctx, nullptr);
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    EXPECT_EQ(Z_LIB_CTX_new(kList, 0, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &ctx), 0);  // the built-in list
    EXPECT_EQ(ctx->references, 1);
    EXPECT_NE(ctx->locks, nullptr);  // a lock factory stands after Z_GLOBAL_init
    EXPECT_EQ(Z_LIB_CTX_reference(ctx), 0);
    EXPECT_EQ(ctx->references, 2);
    EXPECT_EQ(Z_LIB_CTX_free(ctx), 0);
    EXPECT_EQ(ctx->references, 1);
    EXPECT_EQ(zi_lib_ctx_free(ctx), 0);
    Z_GLOBAL_cleanup();
}

TEST(BuiltInList, HoldsTheErrorTextsAndDropsThePlaceholders) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_LIB_CTX* ctx = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &ctx), 0);
    const Z_RES_ITEM* item = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_resource(ctx, 4900, 200, 0, nullptr, &item), 0);
    EXPECT_EQ(item->provider, &ZI_PROVIDER_DEFAULT);
    // The list does hold entries with type 0 and subtype 0, the four placeholders counted below,
    // but a lookup does not hand them out.
    EXPECT_EQ(Z_LIB_CTX_get_resource(ctx, 0, 0, 0, nullptr, &item), Z_ERR_NOT_FOUND);

    int placeholders = 0;
    for (Z_RES_LIST entry = Z_RES_LIST_get_default(); *entry != nullptr; ++entry) {
        if ((*entry)->type != 0) continue;
        ++placeholders;
        EXPECT_EQ((*entry)->provider, &ZI_PROVIDER_DEPRECATED);
        const void* data = nullptr;
        EXPECT_EQ(Z_RES_ITEM_get_data(*entry, &data), Z_ERR_NOT_AVAILABLE);
    }
    EXPECT_EQ(placeholders, 4);
    // Set info 11 looks for an observer item, which the built-in list does not have.
    int argument = 0;
    EXPECT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_OBSERVER, &argument), Z_ERR_NOT_FOUND);
    Z_LIB_CTX_free(ctx);
    Z_GLOBAL_cleanup();
}

TEST(Providers, NamesAndCountedLengths) {
    // The lengths of the two long names count the closing null: the first has 26 characters and a
    // length of 27, the second 27 and 28.
    EXPECT_STREQ(ZI_PROVIDER_DEFAULT.name, "ZEL GAVRO DEFAULT PROVIDER");
    EXPECT_EQ(ZI_PROVIDER_DEFAULT.nameLength, 27u);
    EXPECT_STREQ(ZI_PROVIDER_SOFTWARE.name, "ZEL GAVRO SOFTWARE PROVIDER");
    EXPECT_EQ(ZI_PROVIDER_SOFTWARE.nameLength, 28u);
    EXPECT_EQ(ZI_PROVIDER_DEPRECATED.nameLength, 10u);
    EXPECT_NE(ZI_PROVIDER_DEPRECATED.deprecated, 0);
}

TEST_F(LibCtxTest, InfoAndModeSettings) {
    // The start values are ones the calls must replace: a level of -1 and a non-null filter show
    // that 0 and null were really written.
    std::int32_t level = -1;
    Z_MEM* mem = nullptr;
    Z_LOCKSET* locks = nullptr;
    const Z_RES_FILTER* filter = &Zi_RES_FILTER_state;
    EXPECT_EQ(Z_LIB_CTX_get_info(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, &level), 0);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(Z_LIB_CTX_get_info(ctx, Z_LIB_CTX_INFO_MEM, &mem), 0);
    Z_MEM* defaultMem = nullptr;
    ASSERT_EQ(zi_mem_get_default(&defaultMem), 0);
    EXPECT_EQ(mem, defaultMem);
    EXPECT_EQ(Z_LIB_CTX_get_info(ctx, Z_LIB_CTX_INFO_LOCKS, &locks), 0);
    EXPECT_EQ(locks, ctx->locks);
    EXPECT_EQ(Z_LIB_CTX_get_info(ctx, Z_LIB_CTX_INFO_MODE_FILTER, &filter), 0);
    EXPECT_EQ(filter, nullptr);
    EXPECT_EQ(Z_LIB_CTX_get_info(ctx, 3, &level), Z_ERR_BAD_TYPE);
    EXPECT_EQ(Z_LIB_CTX_get_info(ctx, 2, nullptr), Z_ERR_NULL_ARG);

    std::int32_t five = 5;
    // 5 is past the highest level accepted here, 4, and the refused call leaves modeLevel at 0.
    EXPECT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, &five), Z_ERR_BAD_VALUE);
    EXPECT_EQ(ctx->modeLevel, 0);
    EXPECT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, nullptr), Z_ERR_NULL_ARG);
    for (std::int32_t wanted = 1; wanted <= 4; ++wanted) {
        ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, &wanted), 0);
        // A level is turned into its mode filter when it is set. Of the four, only level 1 lets an
        // item with bit 8 through under 601/142.
        EXPECT_EQ(ctx->modeFilter, zi_mode_filter_for_level(wanted));
        EXPECT_EQ(lookup(ctx, 601, 142, 8), wanted == 1 ? "fipsAlgorithm" : std::to_string(Z_ERR_NOT_FOUND));
    }
    // Setting a filter directly works out the level in reverse: the JCMVP filter gives 3, and a
    // filter that belongs to no level gives 0.
    EXPECT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_FILTER, const_cast<Z_RES_FILTER*>(&Z_MODE_FILTER_JCMVP)), 0);
    EXPECT_EQ(ctx->modeLevel, 3);
    EXPECT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_FILTER, const_cast<Z_RES_FILTER*>(&Zi_MODE_FILTER_HARDWARE)), 0);
    EXPECT_EQ(ctx->modeLevel, 0);
    EXPECT_EQ(lookup(ctx, 10, 8), "hard");  // any filter may serve as the mode filter
    EXPECT_EQ(ctx->method->setInfo(ctx, 12, nullptr), Z_ERR_BAD_TYPE);
    EXPECT_EQ(ctx->method->control(ctx, 1005, 0, nullptr), Z_ERR_BAD_TYPE);
}

// Records the name of every stage the finder runs, and the other observer events.
std::vector<std::string> gEvents;
void onStart(void*, const Z_RES_CRITERIA* c) { gEvents.push_back("start " + std::to_string(c->subtype)); }
void onFetchFailed(void*, int code) { gEvents.push_back("fetch failed " + std::to_string(code)); }
void onFetched(void*, const Z_RES_CANDIDATES* list) { gEvents.push_back("fetched " + std::to_string(list->count)); }
// Records the stage's filter and how many candidates are left after it, so a trace shows where
// items drop out. The first parameter is the pointer that setInfo stored for the observer.
void onStage(void* context, const Z_RES_FILTER_PAIR* stage, const Z_RES_CANDIDATES* list) {
    EXPECT_EQ(context, &gEvents);
    gEvents.push_back(std::string(stage->filter->name) + " " + std::to_string(list->count));
}
void onStageFailed(void*, const Z_RES_FILTER_PAIR* stage, int code) {
    gEvents.push_back(std::string(stage->filter->name) + " failed " + std::to_string(code));
}
const Z_RES_OBSERVER_METHOD kObserver = {onStart, onFetchFailed, onFetched, onStage, onStageFailed};
// The observer is an ordinary resource item: its method table is the item's data, and the context
// finds it by type and subtype. Its list therefore has to be added before the observer argument
// can be set.
const Z_RES_ITEM kObserverItem = {ZI_RES_OBSERVER, ZI_RES_OBSERVER_SUBTYPE, 0, &kAlpha, zi_res_get_plain, nullptr, &kObserver};
const Z_RES_ITEM* const kObserverList[] = {&kObserverItem, nullptr};

// Keeps all candidates, so a stage made from it merely leaves its name in the trace.
[[nodiscard]] int passAll(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void*, const void*, Z_RES_CANDIDATES*) {
    return 0;
}
// Returns a code without touching the candidates; the finder stops there and hands the code to the
// caller.
[[nodiscard]] int refuse(const Z_RES_FILTER*, const Z_RES_CRITERIA*, const void*, const void*, Z_RES_CANDIDATES*) {
    return Z_ERR_DENIED;
}
const Z_RES_FILTER kFront1 = {1, "front1", passAll, nullptr};
const Z_RES_FILTER kFront2 = {1, "front2", passAll, nullptr};
const Z_RES_FILTER kAppend1 = {1, "append1", passAll, nullptr};
const Z_RES_FILTER kAppend2 = {1, "append2", passAll, nullptr};
const Z_RES_FILTER kExtra = {1, "extra", passAll, nullptr};
const Z_RES_FILTER kRefuse = {1, "refuse", refuse, nullptr};

TEST_F(LibCtxTest, StagesRunInFinderOrderAndReportToTheObserver) {
    gEvents.clear();
    EXPECT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_OBSERVER, &gEvents), Z_ERR_NOT_FOUND);
    EXPECT_EQ(ctx->observerArgument, nullptr);
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_LIST, 0, const_cast<Z_RES_ITEM**>(kObserverList)), 0);
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_OBSERVER, &gEvents), 0);
    void* argument = nullptr;
    EXPECT_EQ(Z_LIB_CTX_get_info(ctx, Z_LIB_CTX_INFO_OBSERVER, &argument), 0);
    EXPECT_EQ(argument, &gEvents);

    Z_RES_FILTER_PAIR pairs[] = {{&kFront1, nullptr}, {&kAppend1, nullptr}, {&kFront2, nullptr}, {&kAppend2, nullptr}};
    // An argument of 1 puts the pair at the front of the added ones and 0 puts it at the end.
    // front2 is added after front1 and so runs before it, while append1 stays ahead of append2.
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 1, &pairs[0]), 0);
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 0, &pairs[1]), 0);
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 1, &pairs[2]), 0);
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 0, &pairs[3]), 0);
    EXPECT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 0, nullptr), Z_ERR_NULL_ARG);
    std::int32_t level = 1;
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, &level), 0);

    gEvents.clear();
    Z_RES_FILTER_PAIR extra{&kExtra, nullptr};
    Z_RES_CRITERIA criteria{10, 1, 2, nullptr, 1, &extra};
    ZiCandidates<4> list(ctx->mem);  // five do not fit in four: a list of its own, freed with the holder
    ASSERT_EQ(Z_LIB_CTX_find_resources(ctx, &criteria, nullptr, list.slot()), 0);
    // Five candidates are fetched, the state filter leaves three and mask 2 leaves two. The
    // finder's own stages come first, then the added ones, then the mode filter of level 1, and
    // last the query's own pair.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"start 1", "fetched 5", "Zi_RES_FILTER_state 3", "Zi_RES_FILTER_subid 2",
                                                 "Zi_RES_FILTER_data 2", "front2 2", "front1 2", "append1 2", "append2 2",
                                                 "Z_MODE_FILTER_FIPS140 2", "extra 2"}));

    gEvents.clear();
    EXPECT_EQ(lookup(ctx, 99, 99), std::to_string(Z_ERR_NOT_FOUND));  // no stage runs for an absent key
    EXPECT_EQ(gEvents, (std::vector<std::string>{"start 99", "fetch failed 10008"}));

    gEvents.clear();
    EXPECT_EQ(lookup(ctx, 10, 7), std::to_string(Z_ERR_NOT_FOUND));  // the first empty stage ends it
    EXPECT_EQ(gEvents, (std::vector<std::string>{"start 7", "fetched 2", "Zi_RES_FILTER_state 0"}));

    gEvents.clear();
    Z_RES_FILTER_PAIR refusing{&kRefuse, nullptr};
    // Added at the front, the refusing stage runs before front2 and ends the lookup: the observer
    // gets the failure event and the caller the same code.
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 1, &refusing), 0);
    EXPECT_EQ(lookup(ctx, 10, 1), std::to_string(Z_ERR_DENIED));
    EXPECT_EQ(gEvents.back(), "refuse failed 10025");

    // A null argument turns reporting off although the observer item is still listed.
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_OBSERVER, nullptr), 0);
    gEvents.clear();
    lookup(ctx, 10, 1);
    EXPECT_TRUE(gEvents.empty());
}

// Replacing the finder drops the stages added to the old one but keeps the observer. The refusing
// stage makes the lookup fail until the new finder is in place, and the events after that show
// that the observer was carried over.
TEST_F(LibCtxTest, AReplacedFinderTakesOverTheObserver) {
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_LIST, 0, const_cast<Z_RES_ITEM**>(kObserverList)), 0);
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_OBSERVER, &gEvents), 0);
    Z_RES_FILTER_PAIR refusing{&kRefuse, nullptr};
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 0, &refusing), 0);
    EXPECT_EQ(lookup(ctx, 10, 1), std::to_string(Z_ERR_DENIED));

    EXPECT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_FINDER, nullptr), Z_ERR_NULL_ARG);
    ZI_FINDER* finder = nullptr;
    ASSERT_EQ(zi_finder_new(ctx->mem, &finder), 0);
    // The finder is made from the context's memory, and the test never frees it, as the context
    // takes it over here.
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_FINDER, finder), 0);
    gEvents.clear();
    EXPECT_EQ(lookup(ctx, 10, 1), "first");  // the old finder's stages are gone
    EXPECT_EQ(gEvents.front(), "start 1");
}

// The shared view is a context kept in ctx->shared and handed out again until ctx changes. It
// takes the mode filter and the added filters with it, refuses setInfo, duplicate and the adding
// of lists, and lives as long as its own count says, even after ctx has dropped it.
TEST_F(LibCtxTest, TheSharedViewIsCachedRefusesChangesAndFollowsTheMode) {
    std::int32_t level = 1;
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_LIB_CTX_INFO_MODE_LEVEL, &level), 0);
    Z_LIB_CTX* view = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_shared(ctx, &view), 0);
    Z_LIB_CTX* again = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_shared(ctx, &again), 0);
    EXPECT_EQ(again, view);
    EXPECT_EQ(view->references, 3);  // the cache and two holders
    EXPECT_EQ(Z_LIB_CTX_get_shared(ctx, nullptr), Z_ERR_NULL_ARG);

    EXPECT_EQ(lookup(view, 601, 142), "fipsAlgorithm");
    EXPECT_EQ(lookup(view, 10, 2, 1), "exactB");
    EXPECT_EQ(view->method->setInfo(view, Z_LIB_CTX_INFO_MODE_LEVEL, &level), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    Z_LIB_CTX* copy = nullptr;
    EXPECT_EQ(view->method->duplicate(view, nullptr, &copy), Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED);
    EXPECT_EQ(view->method->control(view, Z_LIB_CTX_CTRL_ADD_LIST, 0, const_cast<Z_RES_ITEM**>(kObserverList)),
              Z_ERR_BAD_TYPE);
    Z_LIB_CTX* self = nullptr;
    // Asking a view for its shared view returns the view itself with one more reference. That
    // makes four, the next call makes five, and the three frees below leave two: the cache's and
    // one holder's.
    EXPECT_EQ(Z_LIB_CTX_get_shared(view, &self), 0);
    EXPECT_EQ(self, view);
    EXPECT_EQ(Z_LIB_CTX_reference(view), 0);
    EXPECT_EQ(view->references, 5);
    for (int i = 0; i < 3; ++i) Z_LIB_CTX_free(view);

    // A change drops the cached view; its holders keep theirs.
    Z_RES_FILTER_PAIR hardware{&Zi_MODE_FILTER_HARDWARE, nullptr};
    // The new filter makes the cached view out of date, so the context lets go of its reference
    // and the count falls from 2 to 1. The next Z_LIB_CTX_get_shared builds a new view with the
    // hardware filter in it.
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_FILTER, 0, &hardware), 0);
    EXPECT_EQ(ctx->shared, nullptr);
    EXPECT_EQ(view->references, 1);
    Z_LIB_CTX* fresh = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_shared(ctx, &fresh), 0);
    EXPECT_NE(fresh, view);
    EXPECT_EQ(lookup(view, 10, 8), "soft");  // made before the change
    EXPECT_EQ(lookup(fresh, 10, 8), "hard");
    Z_LIB_CTX_free(view);
    Z_LIB_CTX_free(fresh);
}

// A duplicate starts with the same index pointer, and adding a list gives the changed side an
// index of its own, so lookups in the other context stay as they were. A null memory object means
// that of the original.
TEST_F(LibCtxTest, ADuplicateSharesTheIndexUntilOneSideChanges) {
    Z_LIB_CTX* copy = nullptr;
    ASSERT_EQ(ctx->method->duplicate(ctx, nullptr, &copy), 0);
    EXPECT_EQ(copy->lists.index, ctx->lists.index);
    EXPECT_EQ(copy->mem, ctx->mem);
    EXPECT_EQ(copy->locks, ctx->locks);

    static const Z_RES_ITEM kLate = {10, 9, 0, &kAlpha, zi_res_get_plain, nullptr, "late"};
    static const Z_RES_ITEM* const kLateList[] = {&kLate, nullptr};
    ASSERT_EQ(copy->method->control(copy, Z_LIB_CTX_CTRL_ADD_LIST, 0, const_cast<Z_RES_ITEM**>(kLateList)), 0);
    EXPECT_NE(copy->lists.index, ctx->lists.index);
    EXPECT_EQ(lookup(copy, 10, 9), "late");
    EXPECT_EQ(lookup(ctx, 10, 9), std::to_string(Z_ERR_NOT_FOUND));
    EXPECT_EQ(lookup(copy, 10, 1, 4), "third");
    EXPECT_EQ(copy->method->control(copy, Z_LIB_CTX_CTRL_ADD_LIST, 0, nullptr), Z_ERR_NULL_ARG);

    Z_MEM* other = nullptr;
    ASSERT_EQ(zi_mem_new_default(&other), 0);
    Z_LIB_CTX* elsewhere = nullptr;
    // This copy uses another memory object, so it has to be freed before that object is destroyed.
    ASSERT_EQ(copy->method->duplicate(copy, other, &elsewhere), 0);
    EXPECT_EQ(elsewhere->mem, other);
    Z_LIB_CTX_free(copy);  // the index lives on with the second copy
    EXPECT_EQ(lookup(elsewhere, 10, 9), "late");
    Z_LIB_CTX_free(elsewhere);
    zi_mem_destroy(other);
}

// A provider object: slot 5 hands out its list (request 3) and takes references
// (request 4); slot 2 releases one.
struct Provider {
    // Stands first in the object, because the context is handed a bare pointer and has to reach
    // the slots through it.
    const void* method;
    int references;
};
int providerRelease(void* p) { return --static_cast<Provider*>(p)->references; }
[[nodiscard]] int providerControl(void* p, std::int32_t request, void* argument) {
    // Static, because the list is still in use after this function has returned.
    static const Z_RES_ITEM kOwn = {10, 10, 0, &kBeta, zi_res_get_plain, nullptr, "provided"};
    static const Z_RES_ITEM* const kOwnList[] = {&kOwn, nullptr};
    if (request == ZI_PROVIDER_REQ_LIST) {
        *static_cast<Z_RES_LIST*>(argument) = kOwnList;
        return 0;
    }
    if (request == ZI_PROVIDER_REQ_REFERENCE) {
        ++static_cast<Provider*>(p)->references;
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}
struct ProviderTable {
    Z_METHOD_HEADER header;
    ZI_SLOT slots[5];
};
// Slots are counted from 1, so array index 1 is slot 2, the release, and index 4 is slot 5, the
// control. The casts erase the signatures, so a function put in the wrong slot would still
// compile.
const ProviderTable kProviderTable = {ZI_METHOD_HEADER_V1,
                                      {nullptr, reinterpret_cast<ZI_SLOT>(providerRelease), nullptr, nullptr,
                                       reinterpret_cast<ZI_SLOT>(providerControl)}};

TEST_F(LibCtxTest, ProvidersAddTheirListsAndAreHeldUntilTheContextGoes) {
    // The count starts at 1 for the test itself. The context adds one, its duplicate one and the
    // duplicate's shared view one, which makes 4.
    Provider provider{&kProviderTable, 1};
    EXPECT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_PROVIDER, 0, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(ctx->method->control(ctx, Z_LIB_CTX_CTRL_ADD_PROVIDER, 0, &provider), 0);
    EXPECT_EQ(provider.references, 2);
    EXPECT_EQ(lookup(ctx, 10, 10), "provided");

    Z_LIB_CTX* copy = nullptr;
    ASSERT_EQ(ctx->method->duplicate(ctx, nullptr, &copy), 0);
    EXPECT_EQ(provider.references, 3);
    Z_LIB_CTX* view = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_shared(copy, &view), 0);
    EXPECT_EQ(provider.references, 4);
    // This gives back the holder's reference only; the cached one keeps the view, and with it the
    // provider, until copy goes. Freeing copy then takes the count from 4 to 2.
    Z_LIB_CTX_free(view);
    Z_LIB_CTX_free(copy);  // frees the cached view too
    EXPECT_EQ(provider.references, 2);
    Z_LIB_CTX_free(ctx);
    // Cleared because the context has been released here and the fixture must not use it again.
    ctx = nullptr;
    EXPECT_EQ(provider.references, 1);
}

// The function passes object straight back through out and succeeds when context, memory and item
// are all non-null, so a 0 below shows that the call handed each of them over.
const ZI_MODULE_RECORD kModule = {
    "module",
    [](Z_LIB_CTX* ctx, Z_MEM* mem, const Z_RES_ITEM* item, void* object, void** out) {
        *out = object;
        return ctx != nullptr && mem != nullptr && item != nullptr ? 0 : Z_ERR_FAILED;
    },
};
const Z_RES_ITEM kModuleItem = {20, 1, 0, &kAlpha, zi_res_get_plain, nullptr, &kModule};

TEST_F(LibCtxTest, ItemCallsAndSearchCriteria) {
    int object = 0;
    void* out = nullptr;
    EXPECT_EQ(zi_res_item_call(ctx, ctx->mem, &kModuleItem, &object, &out), 0);
    EXPECT_EQ(out, &object);
    // A null out pointer must be caught before the module's function runs, as that function writes
    // through it.
    EXPECT_EQ(zi_res_item_call(ctx, ctx->mem, &kModuleItem, &object, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_res_item_call(ctx, ctx->mem, nullptr, &object, &out), Z_ERR_NULL_ARG);

    ZI_SEARCH_CRITERIA* criteria = nullptr;
    EXPECT_EQ(zi_search_criteria_new(nullptr, nullptr, &criteria), Z_ERR_NULL_ARG);
    // With a null memory object the criteria take that of the context, and are given back to it at
    // the end.
    ASSERT_EQ(zi_search_criteria_new(ctx, nullptr, &criteria), 0);
    EXPECT_EQ(criteria->ctx, ctx);
    EXPECT_EQ(criteria->mem, ctx->mem);
    EXPECT_EQ(criteria->flags & 1, 1);
    zi_mem_free(criteria->mem, criteria);
}

// Runs each getData function with requests it answers and some it refuses. A refused request gives
// Z_ERR_NOT_SUPPORTED, while a placeholder gives Z_ERR_NOT_AVAILABLE for data and extra alike.
TEST(ItemData, GetDataBehaviours) {
    static const char* const kPointed = "pointed";
    static const ZI_RES_PAIR kPair = {"first word", "second word"};
    static const auto kHeld = bytesOf("\x06\x09\x2a", 3);
    static const ZI_RES_PAIR kMatching = {"matching data", kHeld.get()};
    const Z_RES_ITEM plain = {1, 1, 0, &kAlpha, zi_res_get_plain, nullptr, "plain"};
    const Z_RES_ITEM extra = {1, 1, 0, &kAlpha, zi_res_get_extra, nullptr, "extra"};
    // This item holds the address of the pointer, which is followed once more to reach the string.
    const Z_RES_ITEM indirect = {1, 1, 0, &kAlpha, zi_res_get_indirect, nullptr, &kPointed};
    const Z_RES_ITEM pair = {1, 1, 0, &kAlpha, zi_res_get_pair, nullptr, &kPair};
    const Z_RES_ITEM matching = {1, 1, 0, &kAlpha, zi_res_get_matching, nullptr, &kMatching};
    const Z_RES_ITEM placeholder = {0, 0, 0, &ZI_PROVIDER_DEPRECATED, zi_res_get_placeholder, nullptr, nullptr};
    const Z_RES_ITEM silent = {1, 1, 0, &kAlpha, nullptr, nullptr, "silent"};

    struct Case {
        const Z_RES_ITEM* item;
        int request;  // 1 data, 2 extra
        int code;
        const char* value;
    };
    const Case cases[] = {
        {&plain, 1, 0, "plain"},          {&plain, 2, Z_ERR_NOT_SUPPORTED, nullptr},
        {&extra, 1, Z_ERR_NOT_SUPPORTED, nullptr}, {&extra, 2, 0, "extra"},
        {&indirect, 1, 0, "pointed"},     {&pair, 1, 0, "first word"},
        {&pair, 2, 0, "second word"},     {&matching, 1, 0, "matching data"},
        {&placeholder, 1, Z_ERR_NOT_AVAILABLE, nullptr}, {&placeholder, 2, Z_ERR_NOT_AVAILABLE, nullptr},
        {&silent, 1, Z_ERR_NOT_SUPPORTED, nullptr},
    };
    for (const Case& c : cases) {
        const char* value = nullptr;
        int rc = c.request == 1 ? Z_RES_ITEM_get_data(c.item, &value) : Z_RES_ITEM_get_extra(c.item, &value);
        EXPECT_EQ(rc, c.code) << static_cast<const void*>(c.item) << " request " << c.request;
        if (c.value != nullptr) {
            EXPECT_STREQ(value, c.value);
        }
    }
    const void* out = nullptr;
    EXPECT_EQ(Z_RES_ITEM_get_data(nullptr, &out), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_RES_ITEM_get_data(&plain, nullptr), Z_ERR_NULL_ARG);

    // A match needs equal length and equal bytes: a prefix of two bytes fails, and so does 06 09
    // 2b against 06 09 2a.
    auto same = bytesOf("\x06\x09\x2a", 3);
    auto shorter = bytesOf("\x06\x09\x2a", 2);
    auto other = bytesOf("\x06\x09\x2b", 3);
    EXPECT_EQ(matching.getData(&matching, ZI_RES_REQ_MATCH_BYTES, const_cast<ZI_BYTES*>(same.get())), 0);
    EXPECT_EQ(matching.getData(&matching, ZI_RES_REQ_MATCH_BYTES, const_cast<ZI_BYTES*>(shorter.get())), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(matching.getData(&matching, ZI_RES_REQ_MATCH_BYTES, const_cast<ZI_BYTES*>(other.get())), Z_ERR_NOT_SUPPORTED);
    const ZI_BYTES* held = nullptr;
    EXPECT_EQ(matching.getData(&matching, ZI_RES_REQ_HELD_BYTES, &held), 0);
    EXPECT_EQ(held, kHeld.get());
}

}  // namespace
