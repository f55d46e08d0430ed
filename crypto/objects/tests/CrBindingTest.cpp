// Binding crypto objects to implementations: what each kind does when it is initialised
// again, the flags the constructors and capability queries work with, the start-up request,
// refused records and the error notes of failed binds.

#include "lookup/res_filter.h"
#include "CrFixture.h"

#include <algorithm>

namespace {

using namespace testing_cr;

// ---- re-initialising a bound object, per kind ----

struct Rebinding {
    std::int32_t kind;
    Events again;         // initialised again, the same items available
    Events otherFirst;    // initialised again after restricting lookups to provider BETA
};

void PrintTo(const Rebinding& r, std::ostream* out) { *out << "kind " << r.kind; }

// Four rules show up here. Kinds 1, 6, 10 and 11 detach and attach again even when the lookup
// gives the same item. Kinds 2, 5 and 7 keep the binding while the item is the same and change it
// when the lookup gives another. Kind 4 does likewise but logs no init, hence its empty list.
// Kinds 3, 8 and 9 stay with their first implementation, even after the restriction to BETA.
const Rebinding kRebinding[] = {
    {1, {"detach alpha", "attach alpha", "init-encrypt alpha"}, {"detach alpha", "attach beta", "init-encrypt beta"}},
    {2, {"init-encrypt alpha"}, {"detach alpha", "attach beta", "init-encrypt beta"}},
    {3, {"init alpha"}, {"init alpha"}},
    {4, {}, {"detach alpha", "attach beta"}},
    {5, {"init alpha"}, {"detach alpha", "attach beta", "init beta"}},
    {6, {"detach alpha", "attach alpha", "init-sign alpha"}, {"detach alpha", "attach beta", "init-sign beta"}},
    {7, {"init-compute alpha"}, {"detach alpha", "attach beta", "init-compute beta"}},
    {8, {"init alpha"}, {"init alpha"}},
    {9, {"set alpha 40001 3", "init alpha"}, {"set alpha 40001 3", "init alpha"}},
    {10, {"detach alpha", "attach alpha"}, {"detach alpha", "attach beta"}},
    {11, {"detach alpha", "attach alpha", "init-wrap alpha"}, {"detach alpha", "attach beta", "init-wrap beta"}},
};

class RebindingTest : public CrTest, public ::testing::WithParamInterface<Rebinding> {};

TEST_P(RebindingTest, FollowsTheKindsRule) {
    const Rebinding& r = GetParam();
    Z_CR* o = make(r.kind, fake::fullAlgorithm(r.kind), flagsFor(r.kind));
    ASSERT_NE(o, nullptr);
    std::int32_t three = 3;
    // Kinds 8 and 9 get info 40001 before the first bind. Kind 9 hands the stored value to its
    // implementation again at each later init, seen as `set alpha 40001 3`; kind 8 logs no such
    // call.
    if (r.kind == 8 || r.kind == 9) {
        ASSERT_EQ(Z_CR_set_info(o, 40001, &three), 0);
    }
    ASSERT_EQ(bind(o), 0);
    // Just the attach is compared, as the events after it differ by kind. Taking the events also
    // empties the log, so the next comparison sees the second bind alone.
    EXPECT_EQ(takeEvents().front(), "attach alpha");

    ASSERT_EQ(bind(o), 0);
    EXPECT_EQ(takeEvents(), r.again);

    Z_DATA beta = dataOf("BETA");
    // Setting the name does not touch the existing binding: no event is logged for it, and the
    // effect, if the kind has one, comes with the next bind.
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, &beta), 0);
    ASSERT_EQ(bind(o), 0);
    EXPECT_EQ(takeEvents(), r.otherFirst);

    // The object reports the provider of what it is bound to.
    Z_DATA provider{};
    ASSERT_EQ(Z_CR_get_info(o, Z_CR_INFO_PROVIDER_NAME, &provider), 0);
    // The expectation is derived from the table: kinds whose list has no `attach beta` must still
    // answer ALPHA, although the name last set was BETA.
    bool rebound = std::find(r.otherFirst.begin(), r.otherFirst.end(), "attach beta") != r.otherFirst.end();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(provider.data), provider.length), rebound ? "BETA" : "ALPHA");
    Z_CR_free(o);
    EXPECT_EQ(takeEvents().back(), rebound ? "detach beta" : "detach alpha");
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RebindingTest, ::testing::ValuesIn(kRebinding),
                         [](const ::testing::TestParamInfo<Rebinding>& info) {
                             return "kind" + std::to_string(info.param.kind);
                         });

TEST_F(CrTest, CipherInitWithoutKeyKeepsTheBoundImplementation) {
    Z_CR* o = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    // Unbound, a missing key still looks one up.
    ASSERT_EQ(Z_CR_cipher_decrypt_init(o, nullptr, nullptr), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "init-decrypt alpha"}));
    Z_DATA beta = dataOf("BETA");
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, &beta), 0);
    // On a bound object the new provider name has no effect while the key is missing. The lookup
    // is run again once a key is passed, and the next init then moves to BETA.
    ASSERT_EQ(Z_CR_cipher_encrypt_init(o, nullptr, nullptr), 0);
    EXPECT_EQ(takeEvents(), (Events{"init-encrypt alpha"}));
    ASSERT_EQ(Z_CR_cipher_encrypt_init(o, skey, nullptr), 0);
    EXPECT_EQ(takeEvents(), (Events{"detach alpha", "attach beta", "init-encrypt beta"}));
    Z_CR_free(o);
}

TEST_F(CrTest, MacInitWithoutKeyNeedsASuitableBoundImplementation) {
    Z_CR* unbound = make(Z_CR_KIND_MAC, Z_ALG_HMAC_SHA256);
    EXPECT_EQ(Z_CR_mac_init(unbound, nullptr), Z_ERR_NULL_ARG);
    // The return code is the same for both refusals in this test, so the notes tell them apart: 5
    // when nothing is bound, 6 when the bound item does not suit.
    EXPECT_EQ(notesOf(unbound), (std::vector<std::uint32_t>{noteCode(9, 5)}));

    // Flags 0 leave nothing of the item's flags once the direction bit is taken out.
    Z_CR* plain = make(Z_CR_KIND_MAC, Z_ALG_HMAC_SHA256, 0);
    ASSERT_EQ(Z_CR_mac_init(plain, skey), 0);
    EXPECT_EQ(Z_CR_mac_init(plain, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(notesOf(plain), (std::vector<std::uint32_t>{noteCode(9, 6)}));

    // 0x84 has two bits set, so something is left to match after one is taken out. The binding
    // made by the verify init then serves a compute init as well, without a new attach.
    Z_CR* suited = make(Z_CR_KIND_MAC, Z_ALG_HMAC_SHA256, 0x84);
    ASSERT_EQ(Z_CR_mac_verify_init(suited, skey), 0);
    takeEvents();
    EXPECT_EQ(Z_CR_mac_init(suited, nullptr), 0);
    EXPECT_EQ(Z_CR_mac_verify_init(suited, nullptr), 0);
    EXPECT_EQ(takeEvents(), (Events{"reinit-compute alpha", "reinit-verify alpha"}));
    for (Z_CR* o : {unbound, plain, suited}) Z_CR_free(o);
}

// ---- constructor flags and capability queries ----

struct FlagCase {
    const char* name;
    std::int32_t kind;
    std::int32_t algorithm;
    std::int32_t flags;
    int code;               // of creation
    std::int32_t stored;    // flags the object keeps (30009)
    std::int32_t lookup;    // Z_CR_CTX_lookup's answer
    // Finding no suitable item is an answer and not a failure, so those rows pair the creation
    // code 10009 with lookup code 0 and answer 0. Flags that contradict themselves, 0x78, make the
    // query fail as well.
    int lookupCode;
};

void PrintTo(const FlagCase& c, std::ostream* out) { *out << c.name; }

// For asymmetric objects two flags combine into one stored operation: 0x20 or 0x40 picks the key
// side and 0x08 or 0x10 the direction, so 0x20 | 0x08 = 0x28 is kept as 0x800 and 0x40 | 0x10 =
// 0x50 as 0x4000. 0x68 holds both 0x28 and 0x48, and the first gives 0x800. A lone 0x08 forms no
// pair and is stored as 0. Ciphers and key wraps given 0 take both sides, 0x18 and 0x60000, which
// is why a decrypt-only cipher is refused by default but accepted with 0x10.
const FlagCase kFlagCases[] = {
    {"asym_all_four_directions", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x78, 10021, 0, 0, 10021},
    {"asym_public_encrypt", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x28, 0, 0x800, 2, 0},
    {"asym_public_decrypt", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x30, 0, 0x1000, 2, 0},
    {"asym_private_encrypt", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x48, 0, 0x2000, 2, 0},
    {"asym_private_decrypt", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x50, 0, 0x4000, 2, 0},
    {"asym_first_pair_wins", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x68, 0, 0x800, 2, 0},
    {"asym_lone_direction_dropped", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x08, 0, 0, 2, 0},
    {"asym_no_operation_asks_nothing", Z_CR_KIND_ASYM, 777, 0, 0, 0, 2, 0},
    {"asym_operation_not_offered", Z_CR_KIND_ASYM, Z_ALG_RSA_PKCS1, 0x880, 10009, 0, 0, 0},
    {"cipher_both_directions_by_default", Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC, 0, 0, 0x18, 2, 0},
    {"cipher_one_direction", Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC, 0x8, 0, 0x8, 2, 0},
    {"cipher_missing_direction", Z_CR_KIND_CIPHER, fake::kDecryptOnlyCipher, 0, 10009, 0, 0, 0},
    {"cipher_offered_direction", Z_CR_KIND_CIPHER, fake::kDecryptOnlyCipher, 0x10, 0, 0x10, 2, 0},
    {"cipher_null_algorithm", Z_CR_KIND_CIPHER, 0, 0, 0, 0x18, 2, 0},
    {"digest_null_algorithm", Z_CR_KIND_DIGEST, 0, 0, 0, 0, 2, 0},
    {"digest_unknown", Z_CR_KIND_DIGEST, 777, 0, 10009, 0, 0, 0},
    {"digest_of_another_kind", Z_CR_KIND_DIGEST, Z_ALG_AES_128_CBC, 0, 10009, 0, 0, 0},
    {"digest_software_only", Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0x8000, 0, 0, 2, 0},
    {"digest_hardware_only", Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0x10000, 10009, 0, 0, 0},
    {"hardware_item_software_only", Z_CR_KIND_DIGEST, fake::kHardwareDigest, 0x8000, 10009, 0, 0, 0},
    {"hardware_item_hardware_only", Z_CR_KIND_DIGEST, fake::kHardwareDigest, 0x10000, 0, 0, 2, 0},
    {"signature_no_direction_asks_nothing", Z_CR_KIND_SIGNATURE, 777, 0, 0, 0, 2, 0},
    {"signature_sign", Z_CR_KIND_SIGNATURE, Z_ALG_SHA1_RSA, 0x2, 0, 0x2, 2, 0},
    {"signature_unknown_sign", Z_CR_KIND_SIGNATURE, 777, 0x2, 10009, 0, 0, 0},
    {"keywrap_default_sides", Z_CR_KIND_KEYWRAP, Z_ALG_AES_128_KW, 0, 0, 0x60000, 2, 0},
    {"keywrap_wrap_side", Z_CR_KIND_KEYWRAP, Z_ALG_AES_128_KW, 0x40000, 0, 0x40000, 2, 0},
};

class FlagTest : public CrTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagTest, CreationAndLookupAgree) {
    const FlagCase& c = GetParam();
    Z_CR* o = nullptr;
    // With no operation in the flags, asymmetric and signature objects can be made even for the
    // unknown algorithm 777. A digest has no such choice of direction, so there 777 is refused at
    // once.
    EXPECT_EQ(Z_CR_new(ctx, c.kind, c.algorithm, c.flags, &o), c.code);
    if (o != nullptr) {
        std::int32_t stored = -1;
        EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_FLAGS, &stored), 0);
        EXPECT_EQ(stored, c.stored);
        Z_CR_free(o);
    }
    // Starts at -1 because the answer has to be written in each case, including the 0 expected
    // when the call itself fails.
    std::int32_t answer = -1;
    // Creation takes algorithm 0 as the kind's null algorithm, whereas the query is given that
    // algorithm by name. The rows with 0 are ciphers and digests, so this two-way choice is
    // enough.
    std::int32_t algorithm =
        c.algorithm == 0 ? (c.kind == Z_CR_KIND_CIPHER ? Z_ALG_CIPHER_NULL : Z_ALG_DIGEST_NULL) : c.algorithm;
    EXPECT_EQ(Z_CR_CTX_lookup(ctx, c.kind, algorithm, c.flags, &answer), c.lookupCode);
    EXPECT_EQ(answer, c.lookup);
}

INSTANTIATE_TEST_SUITE_P(Constructors, FlagTest, ::testing::ValuesIn(kFlagCases),
                         [](const ::testing::TestParamInfo<FlagCase>& info) { return std::string(info.param.name); });

TEST_F(CrTest, LookupOfAnUnknownKindAnswersNothing) {
    std::int32_t answer = -1;
    EXPECT_EQ(Z_CR_CTX_lookup(ctx, 12, 162, 0, &answer), 0);
    EXPECT_EQ(answer, 0);
    Z_CR* o = nullptr;
    EXPECT_EQ(Z_CR_new(ctx, 12, 162, 0, &o), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_CR_new(ctx, 0, 162, 0, &o), Z_ERR_BAD_VALUE);
}

// ---- items that are refused or asked first ----

Z_CR* makeWithItem(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm, const Z_RES_ITEM* item,
                   std::int32_t flags = 0) {
    Z_CR* o = nullptr;
    // The control request carries an item chosen by the caller, which lets a test make an object
    // for an algorithm that has no item of its own, such as 4242 below. The new object comes back
    // through `&o`.
    ZI_CR_NEW_REQUEST request{kind, algorithm, flags, nullptr, item, &o};
    EXPECT_EQ(ctx->method->control(ctx, Z_CR_CTX_CTRL_NEW_OBJECT, 0, &request), 0);
    return o;
}

TEST_F(CrTest, MarkedItemsAreAskedBeforeUse) {
    Z_CR* o = make(3, fake::kMarkedDigest);
    fake::startupAnswer = Z_ERR_DENIED;
    // The answer to the start-up request is passed on unchanged, and the refusal comes before the
    // attach: of the two `startup marked` events below, the first has no attach after it.
    EXPECT_EQ(Z_CR_digest_init(o), Z_ERR_DENIED);
    EXPECT_EQ(notesOf(o), (std::vector<std::uint32_t>{noteCode(4, 2)}));
    EXPECT_EQ(fake::lastStartup.version, 1);
    EXPECT_EQ(fake::lastStartup.ctx, ctx);
    EXPECT_EQ(fake::lastStartup.mode, 1);
    EXPECT_EQ(fake::lastStartup.argument, nullptr);
    fake::startupAnswer = 0;
    EXPECT_EQ(Z_CR_digest_init(o), 0);
    EXPECT_EQ(takeEvents(), (Events{"startup marked", "startup marked", "attach marked", "init marked"}));
    // Unmarked items are not asked.
    Z_CR* plain = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    ASSERT_EQ(Z_CR_digest_init(plain), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "init alpha"}));
    Z_CR_free(o);
    Z_CR_free(plain);
}

TEST_F(CrTest, RecordsOfAnotherKindOrVersionAreRefused) {
    for (std::int32_t algorithm : {fake::kWrongKindDigest, fake::kVersion2Digest}) {
        Z_CR* o = makeWithItem(ctx, 3, algorithm, fake::item(algorithm));
        // Both records are turned down before their attach is called, so the log stays empty to
        // the end of the test and there is nothing to detach.
        EXPECT_EQ(Z_CR_digest_init(o), Z_ERR_NOT_FOUND);
        EXPECT_EQ(notesOf(o), (std::vector<std::uint32_t>{noteCode(4, 3)}));
        EXPECT_EQ(o->impl, nullptr);
        Z_CR_free(o);
    }
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(CrTest, AFailedLookupIsNoted) {
    Z_CR* o = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    Z_DATA nobody = dataOf("NOBODY");
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, &nobody), 0);
    EXPECT_EQ(Z_CR_digest_init(o), Z_ERR_NOT_FOUND);
    // The second number tells which step of the digest init failed: 1 is the lookup, 2 the
    // start-up request and 3 the check of the record's kind and version.
    EXPECT_EQ(notesOf(o), (std::vector<std::uint32_t>{noteCode(4, 1)}));
    // A later init clears the notes of the earlier one.
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, nullptr), 0);
    EXPECT_EQ(Z_CR_digest_init(o), 0);
    EXPECT_TRUE(notesOf(o).empty());
    Z_CR_free(o);
}

TEST_F(CrTest, ANewProviderNameReplacesTheRestriction) {
    Z_CR* o = make(Z_CR_KIND_DIGEST, Z_ALG_SHA256);
    Z_DATA nobody = dataOf("NOBODY");
    Z_DATA beta = dataOf("BETA");
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, &nobody), 0);
    ASSERT_EQ(Z_CR_set_info(o, Z_CR_INFO_PROVIDER_NAME, &beta), 0);
    // One pair, following the name that is stored now.
    std::int32_t pairs = 0;
    for (std::int32_t i = 0; i < o->pairCount; ++i) pairs += o->pairs[i].filter == &zi_cr_provider_filter;
    EXPECT_EQ(pairs, 1);
    ASSERT_EQ(Z_CR_digest_init(o), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach beta", "init beta"}));
    Z_CR_free(o);
}

TEST_F(CrTest, AFailedAttachLeavesTheObjectUnbound) {
    for (std::int32_t kind : {3, 4}) {
        Z_CR* o = make(kind, fake::fullAlgorithm(kind));
        fake::attachAnswer = Z_ERR_ALLOC_FAILURE;
        EXPECT_EQ(bind(o), Z_ERR_ALLOC_FAILURE);
        EXPECT_EQ(o->impl, nullptr);
        // The detach is called even though the attach failed, so an implementation's detach has to
        // cope with a state that was set up partly or not at all.
        EXPECT_EQ(takeEvents(), (Events{"attach alpha", "detach alpha"})) << "kind " << kind;
        Z_CR_free(o);
    }
}

// Kind 9 has implementation items of its own, and binds to them.
TEST_F(CrTest, ParameterGenerationBindsToItsItems) {
    Z_CR* o = make(9, 9109);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->method->init(o, nullptr, nullptr), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha", "init alpha"}));
    Z_CR_free(o);
    // Without an item for the algorithm, it can still be made (given an item) and freed, and
    // its init finds nothing.
    Z_CR* orphan = makeWithItem(ctx, 9, 4242, fake::item(9109));
    // The item given at creation does not help here: init looks up the object's own algorithm,
    // 4242, and fails at that step. Kind 10, in the next test, does bind the item it is given.
    EXPECT_EQ(orphan->method->init(orphan, nullptr, nullptr), Z_ERR_NOT_FOUND);
    EXPECT_EQ(notesOf(orphan), (std::vector<std::uint32_t>{noteCode(10, 1)}));
    Z_CR_free(orphan);
}

TEST_F(CrTest, KeyDerivationBindsAtCreation) {
    Z_CR* o = make(Z_CR_KIND_KDF, Z_ALG_KDF_X963_SHA1);
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o->impl, nullptr);
    std::int32_t version = 0;
    EXPECT_EQ(Z_CR_get_info(o, Z_CR_INFO_PROVIDER_VERSION, &version), 0);
    EXPECT_EQ(version, 1);
    EXPECT_EQ(takeEvents(), (Events{"attach alpha"}));
    // An item given at creation is the one bound.
    Z_CR* given = makeWithItem(ctx, 10, 60009, fake::item(60009) + 0);
    // Compared by address: the object must hold the very item it was given.
    EXPECT_EQ(given->implItem, fake::item(60009));
    Z_CR_free(o);
    Z_CR_free(given);
}

TEST_F(CrTest, KeyFilterPairsJoinTheLookup) {
    // A secret key that keeps its lookups to provider BETA.
    static const ZI_PROVIDER_NAME beta{4, "BETA"};
    ASSERT_EQ(zi_skey_set_info(skey, Z_SKEY_INFO_FILTER, const_cast<Z_RES_FILTER*>(&zi_cr_provider_filter)), 0);
    // `beta` is static, so the stored pointer stays valid beyond the test body. The 4 in it is the
    // length of BETA, and the casts are there because the setter takes a non-const pointer.
    ASSERT_EQ(zi_skey_set_info(skey, Z_SKEY_INFO_FILTER_ARGUMENT, const_cast<ZI_PROVIDER_NAME*>(&beta)), 0);
    Z_CR* cipher = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(cipher, skey, nullptr), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach beta", "init-encrypt beta"}));
    // Only for that lookup: the object's own pairs are unchanged.
    EXPECT_EQ(cipher->pairCount, 0);
    // A duplicate of the key keeps the filter with its argument: it reaches BETA as well.
    Z_SKEY* copy = nullptr;
    ASSERT_EQ(Z_SKEY_dup(skey, &copy), 0);
    Z_CR* second = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
    ASSERT_EQ(Z_CR_cipher_encrypt_init(second, copy, nullptr), 0);
    EXPECT_EQ(takeEvents(), (Events{"attach beta", "init-encrypt beta"}));
    Z_CR_free(second);
    Z_SKEY_free(copy);
    // Drops the detach logged when `second` was freed, which would otherwise lead the list
    // compared below.
    takeEvents();
    Z_CR* wrap = make(Z_CR_KIND_KEYWRAP, Z_ALG_AES_128_KW);
    ASSERT_EQ(Z_CR_wrap_init(wrap, skey, 0), 0);
    // Unwrapping is given key bytes, which carry no filter.
    ASSERT_EQ(Z_CR_unwrap_init(wrap, reinterpret_cast<const std::uint8_t*>("0123456789abcdef"), 16), 0);
    // The change to alpha on unwrapping shows that the filter of the wrapping key was not kept in
    // the object.
    EXPECT_EQ(takeEvents(),
              (Events{"attach beta", "init-wrap beta", "detach beta", "attach alpha", "init-unwrap alpha"}));
    Z_CR_free(cipher);
    Z_CR_free(wrap);
}

}  // namespace
