// Parameters and context: the defaults, the masks of the option words, module records, and the
// context's entries and outcome.

#include "VerifyFixture.h"

#include "dispatch/providers.h"
#include "lookup/lookup_items.h"

namespace zel::test {
namespace {

// Exercises the parameter object by setting values and reading them back, with no certificates or
// store involved. The fixture's parameters come from the built-in resource list; one test goes on
// to make a context from them and fills its chain by hand. A separate suite at the end makes
// library contexts over its own resource lists, to see which modules fresh parameters pick up.
// Failures are checked by their exact return codes.
class VerifyParamsTest : public CertTest {
protected:
    void SetUp() override {
        CertTest::SetUp();
        ASSERT_EQ(zi_verify_params_new(lib, nullptr, &params), 0);
    }
    // The parameters were made on the base fixture's library context, so they go before the base
    // tears down.
    void TearDown() override {
        static_cast<void>(zi_verify_params_free(params));
        CertTest::TearDown();
    }
    std::uint32_t flags() {
        std::uint32_t value = 0;
        EXPECT_EQ(zi_verify_params_get_flags(params, &value), 0);
        return value;
    }
    // Only for ids whose value is a 32-bit integer: the getter writes through the pointer whatever
    // type the id calls for, such as a struct for an option word.
    std::int32_t number(std::int32_t id) {
        std::int32_t value = -1;
        EXPECT_EQ(zi_verify_params_get_info(params, id, &value), 0);
        return value;
    }
    Z_VERIFY_PARAMS* params = nullptr;
};

TEST_F(VerifyParamsTest, FreshParametersHoldTheDefaults) {
    EXPECT_EQ(flags(), 0x332A418Fu);
    EXPECT_EQ(number(Z_VERIFY_PARAMS_MAX_LENGTH), 10);
    EXPECT_EQ(number(Z_VERIFY_PARAMS_EXT_OPTIONS), 127);
    // The modules of this folder are loaded: signature 0x2, extensions 0x80, CRL 0x10,
    // validity 0xC, extended validation 0xC000, name constraints 0x80000, policies 0x100000,
    // Suite B 0x400000, algorithm consistency 0x210000; the parameters themselves honour 0x141.
    std::uint32_t honoured = 0;
    ASSERT_EQ(zi_verify_params_get_info(params, Z_VERIFY_PARAMS_HONOURED, &honoured), 0);
    // The union comes to 0x79C1DF.
    EXPECT_EQ(honoured, 0x2u | 0x80 | 0x10 | 0xC | 0xC000 | 0x80000 | 0x100000 | 0x400000 | 0x210000 | 0x141);
    // Each word holds its mask's share of the default.
    const std::uint32_t masks[5] = {0x021800AE, 0x00060341, 0x38800010, 0x4561C000, 0x80000000};
    // The five masks share no bit, so the words split the default without overlap: 0x0208008E,
    // 0x00020101, 0x30000000, 0x01204000 and 0, which together give 0x332A418F again.
    for (std::int32_t i = 0; i < 5; ++i) {
        Z_VERIFY_OPTION_WORD word{i, 0};
        ASSERT_EQ(zi_verify_params_get_info(params, Z_VERIFY_PARAMS_OPTION_WORD, &word), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(word.word), masks[i] & 0x332A418Fu) << i;
    }
}

TEST_F(VerifyParamsTest, AllFlagsStoreEachWordAsItsMaskAndClearTheExtensionOptions) {
    ASSERT_EQ(zi_verify_params_set_flags(params, 0xFFFFFFFFu), 0);
    const std::uint32_t masks[5] = {0x021800AE, 0x00060341, 0x38800010, 0x4561C000, 0x80000000};
    std::uint32_t all = 0;
    for (std::int32_t i = 0; i < 5; ++i) {
        Z_VERIFY_OPTION_WORD word{i, 0};
        ASSERT_EQ(zi_verify_params_get_info(params, Z_VERIFY_PARAMS_OPTION_WORD, &word), 0);
        EXPECT_EQ(static_cast<std::uint32_t>(word.word), masks[i]);
        all |= masks[i];
    }
    // The masks cover 0xFFFFC3FF. The bits 0x3C00 belong to no word, so they do not come back even
    // though they were set.
    EXPECT_EQ(flags(), all);
    EXPECT_EQ(number(Z_VERIFY_PARAMS_EXT_OPTIONS), 0);
}

TEST_F(VerifyParamsTest, RawOptionWordsKeepUnmaskedBitsButTheCompositeDropsThem) {
    // The nearest indexes outside the valid range 0 to 4; reading and writing refuse them alike.
    for (std::int32_t bad : {5, -1}) {
        Z_VERIFY_OPTION_WORD word{bad, 0};
        EXPECT_EQ(zi_verify_params_get_info(params, Z_VERIFY_PARAMS_OPTION_WORD, &word), 10022);
        EXPECT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_OPTION_WORD, &word), 10022);
    }
    Z_VERIFY_OPTION_WORD raw{4, static_cast<std::int32_t>(0xFFFFFFFFu)};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_OPTION_WORD, &raw), 0);
    Z_VERIFY_OPTION_WORD back{4, 0};
    ASSERT_EQ(zi_verify_params_get_info(params, Z_VERIFY_PARAMS_OPTION_WORD, &back), 0);
    EXPECT_EQ(static_cast<std::uint32_t>(back.word), 0xFFFFFFFFu);
    // Word 4 contributes only its mask bit, 0x80000000, to the composite, giving 0xB32A418F,
    // although the word itself still holds all 32 bits.
    EXPECT_EQ(flags(), 0x332A418Fu | 0x80000000u);
    // 0x4000000 lies in the mask of word 3 and is clear in the default. Writing it through the raw
    // word takes the extension options from 127 to 0, as setting all flags does.
    Z_VERIFY_OPTION_WORD strict{3, 0x4000000};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_OPTION_WORD, &strict), 0);
    EXPECT_EQ(number(Z_VERIFY_PARAMS_EXT_OPTIONS), 0);
    std::int32_t unused = 0;
    EXPECT_EQ(zi_verify_params_get_info(params, 99, &unused), 10018);
    EXPECT_EQ(zi_verify_params_control(params, 2), 10011);
}

[[nodiscard]] int noteModule(void* userData, Z_VERIFY_CTX*, Z_CHAIN_ENTRY*, Z_CHAIN_ENTRY*, std::int32_t) {
    ++*static_cast<int*>(userData);
    return 0;
}

TEST_F(VerifyParamsTest, AModuleWithAListedBitSetReplacesItAndANewOneIsAppended) {
    int calls = 0;
    // 0x2 is the bit set of the listed signature module, so this record takes its place; 0x800000
    // matches no listed module.
    const Zi_VERIFY_MODULE replacing{1, 0x2, nullptr, &calls, noteModule, nullptr};
    const Zi_VERIFY_MODULE added{1, 0x800000, nullptr, &calls, noteModule, nullptr};
    const std::int32_t listed = params->modules->count;
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_MODULE, const_cast<Zi_VERIFY_MODULE*>(&replacing)), 0);
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_MODULE, const_cast<Zi_VERIFY_MODULE*>(&added)), 0);
    // Two records were set but the count grows by one. The replacement keeps its predecessor's
    // place at the front, the new record goes to the end, and the list holds the caller's own
    // records, not copies.
    ASSERT_EQ(params->modules->count, listed + 1);
    EXPECT_EQ(params->modules->data[0], &replacing);
    EXPECT_EQ(params->modules->data[params->modules->count - 1], &added);
    std::uint32_t honoured = 0;
    ASSERT_EQ(zi_verify_params_get_info(params, Z_VERIFY_PARAMS_HONOURED, &honoured), 0);
    EXPECT_NE(honoured & 0x800000, 0u);
}

TEST_F(VerifyParamsTest, AContextCopiesThePolicySettingsAndAnswersItsEntries) {
    std::int32_t one = 1;
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_EXPLICIT_POLICY, &one), 0);
    const std::uint8_t oid[] = {0x55, 0x1D, 0x20, 0x00};
    Z_BSTR policy{nullptr, const_cast<std::uint8_t*>(oid), 4, 0, nullptr};
    policy.mem = params->mem;
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_POLICY_ADD, &policy), 0);
    Z_VERIFY_CTX* ctx = nullptr;
    // The context is made after both settings, because it takes them over from the parameters at
    // creation.
    ASSERT_EQ(zi_verify_ctx_new(params, nullptr, &ctx), 0);
    std::int32_t value = -1;
    ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_EXPLICIT_POLICY, &value), 0);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(zi_verify_ctx_get_status(ctx, &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(zi_verify_ctx_get_entry_count(ctx, &value), 0);
    EXPECT_EQ(value, 0);
    Z_STACK* set = nullptr;
    ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POLICY_SET, &set), 0);
    ASSERT_EQ(set->count, 1);
    EXPECT_NE(static_cast<Z_BSTR*>(set->data[0])->data, oid);  // a copy

    Z_CHAIN_ENTRY* entry = nullptr;
    ASSERT_EQ(zi_chain_entry_new(params, nullptr, 0, &entry), 0);
    // On an empty chain position 2 is refused and position 1 accepted, which puts the entry at
    // index 0. The refused call leaves the entry with the caller, so it can be added again.
    EXPECT_EQ(zi_verify_ctx_add_chain_entry(ctx, 2, entry), 10021);
    ASSERT_EQ(zi_verify_ctx_add_chain_entry(ctx, 1, entry), 0);
    // Starts as non-null, so the null read at index 1 proves the getter wrote it. One past the
    // last entry is a null with return code 0; index 2 is an error.
    Z_CHAIN_ENTRY* at = entry;
    ASSERT_EQ(zi_verify_ctx_get_chain_cert(ctx, 1, &at), 0);
    EXPECT_EQ(at, nullptr);
    EXPECT_EQ(zi_verify_ctx_get_chain_cert(ctx, 2, &at), 10018);
    ASSERT_EQ(zi_verify_ctx_get_chain_cert(ctx, 0, &at), 0);
    EXPECT_EQ(at, entry);
    // The position is kept as given, though the chain has only one entry.
    ASSERT_EQ(zi_verify_ctx_set_error(ctx, 7, 3), 0);
    ASSERT_EQ(zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POSITION, &value), 0);
    EXPECT_EQ(value, 3);
    ASSERT_EQ(zi_verify_ctx_free(ctx), 0);
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

[[nodiscard]] int never(void*, Z_VERIFY_CTX*, Z_CHAIN_ENTRY*, Z_CHAIN_ENTRY*, std::int32_t) { return 0; }
// The two records are equal in every field, so only their addresses tell which one was listed.
const Zi_VERIFY_MODULE kFirst{1, 0x800000, nullptr, nullptr, never, nullptr};
const Zi_VERIFY_MODULE kSecond{1, 0x800000, nullptr, nullptr, never, nullptr};
const Z_RES_ITEM kFirstItem{ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                            &kFirst};
const Z_RES_ITEM kSecondItem{ZI_RES_VERIFY, ZI_RES_VERIFY_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                             &kSecond};

// A library context over the given module items and the path-validation objects of the
// built-in list, without its modules.
std::vector<const Z_RES_ITEM*> listWith(std::vector<const Z_RES_ITEM*> modules) {
    // The given modules stay ahead of the built-in objects and keep their order, which decides
    // between two with the same bit set. The null at the end marks where the list stops, as no
    // length is passed with it.
    for (Z_RES_LIST item = zi_verify_items(); *item != nullptr; ++item) {
        if ((*item)->subtype != ZI_RES_VERIFY_MODULE) modules.push_back(*item);
    }
    for (Z_RES_LIST item = zi_lookup_items(); *item != nullptr; ++item) modules.push_back(*item);
    modules.push_back(nullptr);
    return modules;
}

TEST(VerifyParamsListTest, OnlyTheFirstOfTwoModulesWithOneBitSetIsListedAndNoneIsNoFailure) {
    // This suite has no fixture, so it does the global initialisation itself.
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    for (const bool withModules : {true, false}) {
        SCOPED_TRACE(withModules);
        // The vector owns the array the library context is made from; it lives until the end of
        // the pass, after that context is freed.
        const auto items = withModules ? listWith({&kFirstItem, &kSecondItem}) : listWith({});
        Z_LIB_CTX* lib = nullptr;
        ASSERT_EQ(Z_LIB_CTX_new(items.data(), 0, &lib), 0);
        Z_VERIFY_PARAMS* params = nullptr;
        ASSERT_EQ(zi_verify_params_new(lib, nullptr, &params), 0);
        // In a resource list the first of two equal bit sets wins, the reverse of setting a module
        // on existing parameters, where the later one replaces. An empty module list still yields
        // working parameters.
        ASSERT_EQ(params->modules->count, withModules ? 1 : 0);
        if (withModules) {
            EXPECT_EQ(params->modules->data[0], &kFirst);
        }
        std::uint32_t honoured = 0;
        ASSERT_EQ(zi_verify_params_get_info(params, Z_VERIFY_PARAMS_HONOURED, &honoured), 0);
        // Either 0x800141 or, without modules, the 0x141 the parameters honour themselves.
        EXPECT_EQ(honoured, (withModules ? 0x800000u : 0u) | 0x141u);
        static_cast<void>(zi_verify_params_free(params));
        static_cast<void>(Z_LIB_CTX_free(lib));
    }
}

}  // namespace
}  // namespace zel::test
