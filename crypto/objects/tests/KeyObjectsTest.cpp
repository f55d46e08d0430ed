// Key contexts, key objects dispatched to fake key-type modules, secret keys and the key
// search module.

#include "lookup/res_filter.h"
#include "CrFixture.h"

namespace {

using testing_cr::CountingMem;
using testing_cr::Events;
using testing_cr::takeEvents;

// Views the literal's own characters without copying them. No length travels with the pointer, so
// each caller passes one beside it.
const std::uint8_t* bytesOf(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }
// Leaves out the terminating zero: "partial" gives 7, so a decoder is handed exactly the letters.
std::uint32_t lengthOf(const char* text) { return static_cast<std::uint32_t>(std::strlen(text)); }

// A pair that keeps provider BETA's items only (the provider filter's {length; bytes} name).
Z_RES_FILTER_PAIR onlyProviderBeta() {
    // Length first, then the bytes without a terminator, so the length has to match the text: 4
    // for BETA.
    struct Name {
        std::uint32_t length;
        unsigned char bytes[4];
    };
    // Static because the returned pair holds only the address of this name; an automatic variable
    // would be gone by the time a lookup runs the filter.
    static const Name beta{4, {'B', 'E', 'T', 'A'}};
    return {&Z_RES_FILTER_provider, &beta};
}

// Fixture that runs the key layer against the fake modules and checks for leaks twice. SetUp
// stacks a library context on the fake list, the thinned default list behind it, and a key context
// over a counting memory object. TearDown first compares the number of live fake keys with the
// number at the start, then frees the context and expects its memory to hold no blocks. A test
// must therefore free its keys and give back every extra context reference it takes.
class KeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(fake::list(), 0, &lib), 0);
        // The default list without its own key-type modules and their methods (1600/2 to
        // 1600/10): the dispatch is tested against the fake modules alone.
        for (Z_RES_LIST item = Z_RES_LIST_get_default(); *item != nullptr; ++item) {
            // Both tests are needed: the subtype range, inclusive at both ends, picks out key-type
            // modules only within the ZI_RES_PKEY type. An item of another type with a subtype in
            // the same range is kept.
            const bool keyTypeMethod = (*item)->type == ZI_RES_PKEY && (*item)->subtype >= ZI_PKEY_OP_NEW &&
                                       (*item)->subtype <= ZI_PKEY_OP_COMPARE;
            if (!keyTypeMethod) defaults.push_back(*item);
        }
        // Lists are walked until a null entry, as in the loop above, so the filtered copy needs
        // its own terminator.
        defaults.push_back(nullptr);
        // The library context gets the address of the vector's storage. The vector is a member, so
        // it outlives the context freed in TearDown, and nothing may be appended to it after this
        // call, since growth could move the storage.
        ASSERT_EQ(lib->method->control(lib, Z_LIB_CTX_CTRL_ADD_LIST, 0, static_cast<void*>(defaults.data())), 0);
        // The key context alone is put on the counting memory object, so the block count in
        // TearDown is not disturbed by what the library context allocates.
        ASSERT_EQ(Z_PKEY_CTX_new_mem(lib, &counting.mem, &ctx), 0);
        // Drops whatever the set-up logged, so that a test sees only events it caused.
        fake::clearEvents();
        // A baseline rather than an assumed 0: the check in TearDown is on the difference a test
        // makes.
        liveAtStart = fake::liveKeys();
    }

    void TearDown() override {
        // Compared before the context goes, so a key the test forgot is reported as a key and not
        // only as leftover memory.
        EXPECT_EQ(fake::liveKeys(), liveAtStart) << "keys left";
        EXPECT_EQ(Z_PKEY_CTX_free(ctx), 0);
        // Read only after the context is freed, because attached data, for one, is held until
        // then.
        EXPECT_EQ(counting.live(), 0u) << "blocks of the key context's memory still held";
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
    }

    // Makes an RSA key through the fake module and sets its size, which the tests then use as the
    // mark that tells one key from another. The caller owns the key. EXPECT is used because the
    // fatal ASSERT forms cannot return from a function with a result; after a failure the key may
    // be null.
    Z_PKEY* rsa(std::int32_t bits = 1024) {
        Z_PKEY* key = nullptr;
        EXPECT_EQ(Z_PKEY_new(ctx, Z_PKEY_RSA, &key), 0);
        if (key != nullptr) {
            EXPECT_EQ(Z_PKEY_set_info(key, Z_PKEY_INFO_BITS, &bits), 0);
        }
        return key;
    }

    CountingMem counting;
    std::vector<const Z_RES_ITEM*> defaults;
    Z_LIB_CTX* lib = nullptr;
    Z_PKEY_CTX* ctx = nullptr;
    // Count of live fake keys when the test body starts.
    int liveAtStart = 0;
};

// ---- key contexts ----

TEST_F(KeyTest, ContextInfoAndSettings) {
    Z_LIB_CTX* view = nullptr;
    ASSERT_EQ(ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_LIB_CTX, &view), 0);
    Z_LIB_CTX* shared = nullptr;
    // This call hands out a reference of its own, which is freed below once the pointers are
    // compared; the view read through getInfo is not freed.
    ASSERT_EQ(Z_LIB_CTX_get_shared(lib, &shared), 0);
    EXPECT_EQ(view, shared) << "the context holds the library context's shared view";
    Z_LIB_CTX_free(shared);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(Z_PKEY_CTX_get_mem(ctx, &mem), 0);
    EXPECT_EQ(mem, &counting.mem);
    // The crypto context is made on first request and kept.
    Z_CR_CTX* first = nullptr;
    Z_CR_CTX* second = nullptr;
    ASSERT_EQ(ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_CR_CTX, &first), 0);
    ASSERT_EQ(ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_CR_CTX, &second), 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // Flags are ORed in.
    std::int32_t flags = 0x4, read = 0;
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_FLAGS, &flags), 0);
    flags = 0x10;
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_FLAGS, &flags), 0);
    ASSERT_EQ(ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_FLAGS, &read), 0);
    // 0x4 | 0x10 = 0x14; a plain assignment would leave 0x10.
    EXPECT_EQ(read, 0x14);
    EXPECT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_FLAGS, nullptr), Z_ERR_NULL_ARG);
    // Ids outside the known set are refused alike for reading and writing, while an unknown
    // control command below gets a different code, Z_ERR_BAD_TYPE.
    for (std::int32_t id : {8, 10002, 0}) {
        EXPECT_EQ(ctx->method->getInfo(ctx, id, &read), Z_ERR_NOT_SUPPORTED);
        EXPECT_EQ(ctx->method->setInfo(ctx, id, &read), Z_ERR_NOT_SUPPORTED);
    }
    EXPECT_EQ(ctx->method->control(ctx, 10009, nullptr), Z_ERR_BAD_TYPE);
}

TEST_F(KeyTest, AttachedDataAndObject) {
    // Owned data is freed when replaced and when the context goes; borrowed data is not.
    void* owned = nullptr;
    // Taken from the context's own memory object, because the context becomes the owner and frees
    // the block there; the block count in TearDown would show a miss.
    ASSERT_EQ(zi_mem_alloc(&counting.mem, 32, &owned), 0);
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_DATA, owned), 0);
    static char borrowed[8];
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_DATA, borrowed), 0);
    std::int32_t borrowedBit = ZI_PKEY_CTX_DATA_BORROWED;
    // Set after the data and before the next change. Newly set data counts as owned, so without
    // the bit the following replacement would try to free the static buffer.
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_FLAGS, &borrowedBit), 0);
    void* again = nullptr;
    ASSERT_EQ(zi_mem_alloc(&counting.mem, 16, &again), 0);
    // Leaves the static buffer alone and clears the borrowed bit, so ownership starts afresh with
    // this block.
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_DATA, again), 0);
    // Starts with all bits set, so a read that stored nothing would fail the check on the borrowed
    // bit.
    std::int32_t flags = -1;
    ASSERT_EQ(ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_FLAGS, &flags), 0);
    EXPECT_EQ(flags & ZI_PKEY_CTX_DATA_BORROWED, 0) << "new data is owned";
    // The last block is freed with the context (checked in the tear-down).

    fake::CallbackObject a = fake::makeCallbackObject();
    fake::CallbackObject b = fake::makeCallbackObject();
    // The context takes a reference of its own: the count goes from 1 to 2, and back to 1 when b
    // takes the place of a.
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_OBJECT, &a), 0);
    EXPECT_EQ(a.references, 2);
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_OBJECT, &b), 0);
    EXPECT_EQ(a.references, 1);
    EXPECT_EQ(b.references, 2);
    void* read = nullptr;
    ASSERT_EQ(ctx->method->getInfo(ctx, Z_PKEY_CTX_INFO_OBJECT, &read), 0);
    EXPECT_EQ(read, &b);
    // Null is accepted here and detaches the object. The count of b falls from 2 to 1, which also
    // shows that reading the pointer above added no reference.
    ASSERT_EQ(ctx->method->setInfo(ctx, Z_PKEY_CTX_INFO_OBJECT, nullptr), 0);
    EXPECT_EQ(b.references, 1);
}

TEST_F(KeyTest, ContextReferencesAndStrictFree) {
    // Freeing null is an error for a key context, whereas Z_SKEY_free answers 0 for it.
    EXPECT_EQ(Z_PKEY_CTX_free(nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PKEY_CTX_reference(nullptr), Z_ERR_NULL_ARG);
    // The count goes from 1 to 2 and the free brings it back to 1. Leaving out either call would
    // upset the final free in TearDown.
    ASSERT_EQ(Z_PKEY_CTX_reference(ctx), 0);
    EXPECT_EQ(Z_PKEY_CTX_free(ctx), 0);  // one reference remains for the tear-down
    Z_PKEY_CTX* made = nullptr;
    EXPECT_EQ(Z_PKEY_CTX_new(nullptr, 0, 6, &made), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PKEY_CTX_new(lib, 0, 6, nullptr), Z_ERR_NULL_ARG);
}

// ---- key objects ----

TEST_F(KeyTest, NewKeysByType) {
    Z_PKEY* key = nullptr;
    EXPECT_EQ(Z_PKEY_new(ctx, 7, &key), Z_ERR_BAD_TYPE) << "7 has no type bit";
    // EC is a known type, so the call gets past the type check and fails only in the module
    // lookup; type 7 is stopped earlier with another code.
    EXPECT_EQ(Z_PKEY_new(ctx, Z_PKEY_EC, &key), Z_ERR_NOT_FOUND) << "no EC module in this list";
    EXPECT_EQ(Z_PKEY_new(nullptr, 6, &key), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PKEY_new(ctx, 6, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_RSA, &key), 0);
    EXPECT_EQ(Z_PKEY_get_type(key), 6);
    EXPECT_EQ(Z_PKEY_get_ctx(key), ctx);
    std::int32_t bits = 512;
    ASSERT_EQ(Z_PKEY_set_info(key, Z_PKEY_INFO_BITS, &bits), 0);
    EXPECT_EQ(Z_PKEY_get_num_bits(key), 512);
    // Two references need two frees. Both answer 0, and the live-key count in TearDown shows
    // whether the second one really destroyed the key.
    ASSERT_EQ(Z_PKEY_reference(key), 0);
    EXPECT_EQ(Z_PKEY_free(key), 0);
    EXPECT_EQ(Z_PKEY_free(key), 0);
    // Getters that return a value have no room for an error code, so null gives -1, 0 or a null
    // pointer; the calls that return a status answer Z_ERR_NULL_ARG.
    EXPECT_EQ(Z_PKEY_get_type(nullptr), -1);
    EXPECT_EQ(Z_PKEY_get_num_bits(nullptr), 0);
    EXPECT_EQ(Z_PKEY_get_ctx(nullptr), nullptr);
    EXPECT_EQ(Z_PKEY_free(nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PKEY_reference(nullptr), Z_ERR_NULL_ARG);
}

TEST_F(KeyTest, ContextPairsNarrowTheModules) {
    Z_RES_FILTER_PAIR pair = onlyProviderBeta();
    // The pair belongs to the context, so it applies to module lookups made through it. A module
    // that is filtered out gives the same Z_ERR_NOT_FOUND as one that is not there.
    ASSERT_EQ(ctx->method->control(ctx, Z_PKEY_CTX_CTRL_ADD_PAIR, &pair), 0);
    Z_PKEY* key = nullptr;
    EXPECT_EQ(Z_PKEY_new(ctx, Z_PKEY_RSA, &key), Z_ERR_NOT_FOUND) << "every key module here is ALPHA's";
}

TEST_F(KeyTest, EncodingsGoThroughTheKeyTypesModules) {
    Z_PKEY* key = rsa();
    std::uint32_t length = 0;
    // A null buffer with no room asks for the size only: 8, the length of "FULL KEY". The next
    // call does the writing.
    ASSERT_EQ(Z_PKEY_to_binary(key, 0, nullptr, &length), 0);
    EXPECT_EQ(length, 8u);
    std::uint8_t buffer[16];
    ASSERT_EQ(Z_PKEY_to_binary(key, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "FULL KEY");
    ASSERT_EQ(Z_PKEY_to_public_binary(key, sizeof buffer, buffer, &length), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "PUBLIC");
    EXPECT_EQ(Z_PKEY_to_binary(nullptr, 0, nullptr, &length), Z_ERR_NULL_ARG);
    Z_PKEY_free(key);

    Z_PKEY* dsa = nullptr;
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_DSA, &dsa), 0);
    // The two codes tell two cases apart: an encoder module that is found but has no function, and
    // a lookup that finds no module.
    EXPECT_EQ(Z_PKEY_to_binary(dsa, 0, nullptr, &length), Z_ERR_NOT_SUPPORTED) << "module without a function";
    EXPECT_EQ(Z_PKEY_to_public_binary(dsa, 0, nullptr, &length), Z_ERR_NOT_FOUND) << "no module";
    Z_PKEY_free(dsa);
}

TEST_F(KeyTest, DecodingIntoANewKey) {
    Z_PKEY* key = nullptr;
    std::uint32_t consumed = 0;
    // A null key pointer on entry asks the call to make the key, which the caller then owns.
    ASSERT_EQ(Z_PKEY_from_binary(ctx, 0, Z_PKEY_RSA, 2, bytesOf("ok"), &consumed, &key), 0);
    EXPECT_EQ(consumed, 2u);
    // The same input gives 2048 bits in the private decoding test, so the size also tells which
    // decoder ran.
    EXPECT_EQ(Z_PKEY_get_num_bits(key), 1024);
    // Into a key the caller gives: no new key.
    takeEvents();
    // The pointer now holds a key, so it is filled in place. The single "decode" event shows that
    // no other logged operation took part, and the null argument shows that the consumed count is
    // optional.
    ASSERT_EQ(Z_PKEY_from_binary(ctx, 0, Z_PKEY_RSA, 2, bytesOf("ok"), nullptr, &key), 0);
    EXPECT_EQ(takeEvents(), (Events{"decode"}));
    Z_PKEY_free(key);

    // A failure frees the key the call made.
    Z_PKEY* failed = nullptr;
    EXPECT_EQ(Z_PKEY_from_binary(ctx, 0, Z_PKEY_RSA, 3, bytesOf("bad"), nullptr, &failed), Z_ERR_BAD_DATA);
    EXPECT_EQ(failed, nullptr);
    // A DSA key can be made here but has no decoder, so the failure comes from the decoder lookup;
    // the output still stays null.
    EXPECT_EQ(Z_PKEY_from_binary(ctx, 0, Z_PKEY_DSA, 2, bytesOf("ok"), nullptr, &failed), Z_ERR_NOT_FOUND);
    EXPECT_EQ(failed, nullptr);
    EXPECT_EQ(Z_PKEY_from_binary(ctx, 0, 7, 2, bytesOf("ok"), nullptr, &failed), Z_ERR_BAD_TYPE);
    EXPECT_EQ(Z_PKEY_from_binary(nullptr, 0, 6, 2, bytesOf("ok"), nullptr, &failed), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PKEY_from_binary(ctx, 0, 6, 2, bytesOf("ok"), nullptr, nullptr), Z_ERR_NULL_ARG);
    // The fixture checks that no key is left.
}

TEST_F(KeyTest, PrivateDecodingHandsBackAPartialKey) {
    Z_PKEY* key = nullptr;
    // The exception to the rule that a failure leaves no key: the status is an error, yet the key
    // is handed over and the caller must free it.
    EXPECT_EQ(Z_PKEY_from_private_binary(ctx, nullptr, 0, Z_PKEY_RSA, lengthOf("partial"), bytesOf("partial"), nullptr,
                                         &key),
              Z_ERR_PARTIAL_KEY);
    ASSERT_NE(key, nullptr);
    Z_PKEY_free(key);
    // The freed pointer must be cleared before it is used again, since a key found in it would be
    // taken as the target to decode into.
    key = nullptr;
    ASSERT_EQ(Z_PKEY_from_private_binary(ctx, nullptr, 0, Z_PKEY_RSA, 2, bytesOf("ok"), nullptr, &key), 0);
    EXPECT_EQ(Z_PKEY_get_num_bits(key), 2048);
    Z_PKEY_free(key);
    key = nullptr;
    EXPECT_EQ(Z_PKEY_from_private_binary(ctx, nullptr, 0, Z_PKEY_RSA, 3, bytesOf("bad"), nullptr, &key),
              Z_ERR_BAD_DATA);
    EXPECT_EQ(key, nullptr);
}

TEST_F(KeyTest, ComparingKeys) {
    // Equal sizes for a and b and another for c are what make the comparisons below come out as 0
    // and 1.
    Z_PKEY* a = rsa(1024);
    Z_PKEY* b = rsa(1024);
    Z_PKEY* c = rsa(2048);
    Z_PKEY* dsa = nullptr;
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_DSA, &dsa), 0);
    // Neither of the two valid answers, so the first successful comparison has to store its
    // result.
    std::int32_t result = -1;
    // Making the keys may have logged events; emptying the log here lets the next check speak for
    // the comparison alone.
    takeEvents();
    EXPECT_EQ(Z_PKEY_cmp(a, dsa, &result), Z_ERR_BAD_DATA);
    EXPECT_TRUE(takeEvents().empty()) << "no module is asked for keys of different types";
    // The return value says whether the comparison could be made, and the result says how it came
    // out: 0 for equal, 1 for different.
    ASSERT_EQ(Z_PKEY_cmp(a, b, &result), 0);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(Z_PKEY_cmp(a, c, &result), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Z_PKEY_cmp(a, nullptr, &result), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PKEY_cmp(a, b, nullptr), Z_ERR_NULL_ARG);
    for (Z_PKEY* k : {a, b, c, dsa}) Z_PKEY_free(k);
}

TEST_F(KeyTest, CopyingKeys) {
    Z_PKEY* key = rsa(3072);
    Z_PKEY* copy = nullptr;
    ASSERT_EQ(Z_PKEY_dup(key, nullptr, 0, &copy), 0);
    EXPECT_NE(copy, key);
    EXPECT_EQ(Z_PKEY_get_num_bits(copy), 3072);
    // With null as the second argument the copy ends up in the source key's context.
    EXPECT_EQ(Z_PKEY_get_ctx(copy), ctx);
    // A size of 1 cannot be mistaken for the source's, so 3072 afterwards can only have come from
    // the copy.
    Z_PKEY* target = rsa(1);
    ASSERT_EQ(Z_PKEY_copy(key, target, 0), 0);
    EXPECT_EQ(Z_PKEY_get_num_bits(target), 3072);
    EXPECT_EQ(Z_PKEY_copy(key, nullptr, 0), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_PKEY_dup(nullptr, nullptr, 0, &copy), Z_ERR_NULL_ARG);
    // A key type whose table has no copy slot.
    Z_PKEY* dsa = nullptr;
    ASSERT_EQ(Z_PKEY_new(ctx, Z_PKEY_DSA, &dsa), 0);
    // The target is an RSA key, so the types differ as well, but the missing copy slot is what
    // gets reported.
    EXPECT_EQ(Z_PKEY_copy(dsa, target, 0), Z_ERR_NOT_SUPPORTED);
    Z_PKEY* none = nullptr;
    EXPECT_EQ(Z_PKEY_dup(dsa, nullptr, 0, &none), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(none, nullptr);
    for (Z_PKEY* k : {key, copy, target, dsa}) Z_PKEY_free(k);
}

TEST_F(KeyTest, FindTypeMethod) {
    const ZI_PKEY_MODULE* module = nullptr;
    // The type is checked before any lookup, hence a code other than the Z_ERR_NOT_FOUND for a
    // class without a module.
    EXPECT_EQ(zi_pkey_find_type_method(ctx, ZI_PKEY_OP_ENCODE, 7, ZI_PKEY_CLASS_CODEC, &module), Z_ERR_BAD_TYPE);
    ASSERT_EQ(zi_pkey_find_type_method(ctx, ZI_PKEY_OP_ENCODE, Z_PKEY_RSA, ZI_PKEY_CLASS_CODEC, &module), 0);
    EXPECT_NE(module->function, nullptr);
    EXPECT_EQ(zi_pkey_find_type_method(ctx, ZI_PKEY_OP_ENCODE, Z_PKEY_RSA, 0x40000, &module), Z_ERR_NOT_FOUND)
        << "another class bit";
}

// ---- key search ----

TEST_F(KeyTest, KeySearchWalksEverySource) {
    Z_PKEY* key = rsa();
    ZI_PKEY_SEARCH* search = nullptr;
    ASSERT_EQ(zi_pkey_search_new(ctx, nullptr, &search), 0);
    void* element = nullptr;
    // The same answer as at the end of a search, so a caller cannot tell a search that was never
    // started from one that has run out.
    EXPECT_EQ(search->method->control(search, ZI_PKEY_SEARCH_NEXT, &element), Z_ERR_NOT_FOUND) << "not started";
    EXPECT_EQ(search->method->control(search, ZI_PKEY_SEARCH_START, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(search->method->control(search, ZI_PKEY_SEARCH_START, key), 0);
    // Emptied after the start and before the first step. The source events expected below
    // therefore come from the NEXT calls: sources are asked as the walk reaches them, not when it
    // starts.
    takeEvents();
    std::vector<int> found;
    while (search->method->control(search, ZI_PKEY_SEARCH_NEXT, &element) == 0) {
        found.push_back(*static_cast<int*>(element));
    }
    // Comparing the whole vector fixes the order too, and shows that no element comes twice.
    EXPECT_EQ(found, (std::vector<int>{100, 101, 300}));
    EXPECT_EQ(takeEvents(), (Events{"source 0", "source 1", "source 2"}));
    EXPECT_EQ(search->method->control(search, 9, nullptr), Z_ERR_BAD_TYPE);
    // Restarting drops the earlier results; a pair can keep sources out.
    Z_RES_FILTER_PAIR pair = onlyProviderBeta();
    // This pair is added to the search and not to the key context, and the search is started again
    // for it. With no source from BETA the walk ends at its first step.
    ASSERT_EQ(search->method->control(search, ZI_PKEY_SEARCH_ADD_PAIR, &pair), 0);
    ASSERT_EQ(search->method->control(search, ZI_PKEY_SEARCH_START, key), 0);
    EXPECT_EQ(search->method->control(search, ZI_PKEY_SEARCH_NEXT, &element), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_pkey_search_free(search), 0);
    Z_PKEY_free(key);
}

// A plain TEST without the fixture, because the fixture always puts the fake list in front. It
// therefore does its own set-up and releases everything in the reverse order.
TEST(KeySearch, TheBuiltInListHasNoSources) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_LIB_CTX* lib = nullptr;
    // A null list adds no fake items, so only the built-in resources can be found.
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
    Z_PKEY_CTX* ctx = nullptr;
    ASSERT_EQ(Z_PKEY_CTX_new(lib, 0, 0, &ctx), 0);
    ZI_PKEY_SEARCH* search = nullptr;
    ASSERT_EQ(zi_pkey_search_new(ctx, nullptr, &search), 0);
    // A search started on the built-in list ends at once. The key is held only while the
    // search is running, so a bare table with a reference slot serves.
    void* element = nullptr;
    EXPECT_EQ(search->method->control(search, ZI_PKEY_SEARCH_NEXT, &element), Z_ERR_NOT_FOUND);
    zi_pkey_search_free(search);
    Z_PKEY_CTX_free(ctx);
    Z_LIB_CTX_free(lib);
    Z_GLOBAL_cleanup();
}

// ---- secret keys ----

TEST_F(KeyTest, SecretKeyBytes) {
    Z_SKEY* key = nullptr;
    ASSERT_EQ(Z_SKEY_new(lib, 0, nullptr, &key), 0);
    Z_DATA read{};
    // An unset value is reported as an error and not as empty data.
    EXPECT_EQ(Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &read), Z_ERR_NOT_FOUND);
    std::uint8_t raw[5] = {1, 2, 3, 4, 5};
    // The length comes first, then the pointer; the setter takes the address of this pair and not
    // of the raw bytes.
    Z_DATA bytes{5, raw};
    ASSERT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_BYTES, &bytes), 0);
    ASSERT_EQ(Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &read), 0);
    EXPECT_EQ(read.length, 5u);
    EXPECT_NE(read.data, raw) << "the key holds a copy";
    EXPECT_EQ(std::memcmp(read.data, raw, 5), 0);
    std::uint32_t length = 0;
    ASSERT_EQ(zi_skey_get_length(key, &length), 0);
    EXPECT_EQ(length, 5u);
    // Removal is itself a set operation, whose value is the address of the id to remove.
    std::int32_t which = Z_SKEY_INFO_BYTES;
    ASSERT_EQ(zi_skey_set_info(key, Z_SKEY_SET_REMOVE, &which), 0);
    EXPECT_EQ(Z_SKEY_get_info(key, Z_SKEY_INFO_BYTES, &read), Z_ERR_NOT_FOUND);
    // The length was derived from the bytes, so it goes with them, and the code differs from the
    // one for reading the missing bytes.
    EXPECT_EQ(zi_skey_get_length(key, &length), Z_ERR_NOT_SUPPORTED);
    // A key without bytes that knows its length through item 20015.
    std::int32_t known = 24;
    // The item carries the number as the 4 bytes of an int32 in memory order, and the length call
    // gives back the same 24.
    Z_DATA item{4, reinterpret_cast<std::uint8_t*>(&known)};
    ASSERT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_LENGTH, &item), 0);
    ASSERT_EQ(zi_skey_get_length(key, &length), 0);
    EXPECT_EQ(length, 24u);
    EXPECT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_BYTES, nullptr), Z_ERR_BAD_VALUE);
    // A length of 3 with no data behind it is refused, as is a null descriptor, so neither reaches
    // the copying.
    Z_DATA noData{3, nullptr};
    EXPECT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_BYTES, &noData), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_SKEY_free(key), 0);
    EXPECT_EQ(Z_SKEY_free(nullptr), 0);
}

TEST_F(KeyTest, SecretKeyItemsFilterAndCompanion) {
    std::uint8_t raw[3] = {7, 8, 9};
    Z_DATA bytes{3, raw};
    Z_SKEY* key = nullptr;
    // On the counting memory, so anything the key or its copy fails to free shows up in TearDown.
    ASSERT_EQ(Z_SKEY_new_mem(lib, &counting.mem, 0, &bytes, &key), 0);
    Z_DATA label{5, reinterpret_cast<std::uint8_t*>(const_cast<char*>("label"))};
    ASSERT_EQ(zi_skey_set_info(key, 18187, &label), 0);
    Z_DATA read{};
    ASSERT_EQ(Z_SKEY_get_info(key, 18187, &read), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.data), read.length), "label");
    EXPECT_EQ(Z_SKEY_get_info(key, 18186, &read), Z_ERR_NOT_FOUND);
    int argument = 0;
    ASSERT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_FILTER, const_cast<Z_RES_FILTER*>(&Zi_MODE_FILTER_SOFTWARE)), 0);
    // Only the address matters in this test; the filter is stored and read back but not run here.
    ASSERT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_FILTER_ARGUMENT, &argument), 0);
    fake::CallbackObject companion = fake::makeCallbackObject();
    // Null is refused here, unlike the key context's object slot, where it detaches.
    EXPECT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_COMPANION, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(zi_skey_set_info(key, Z_SKEY_INFO_COMPANION, &companion), 0);
    // One reference is the test's and one the key's; the copy below adds a third.
    EXPECT_EQ(companion.references, 2);

    Z_SKEY* copy = nullptr;
    ASSERT_EQ(Z_SKEY_dup(key, &copy), 0);
    EXPECT_EQ(companion.references, 3) << "the copy shares the companion";
    Z_MEM* mem = nullptr;
    ASSERT_EQ(Z_SKEY_get_info(copy, Z_SKEY_INFO_MEM, &mem), 0);
    EXPECT_EQ(mem, &counting.mem) << "a copy without a memory object takes the key's";
    ASSERT_EQ(Z_SKEY_get_info(copy, Z_SKEY_INFO_BYTES, &read), 0);
    EXPECT_EQ(read.length, 3u);
    EXPECT_EQ(std::memcmp(read.data, raw, 3), 0);
    ASSERT_EQ(Z_SKEY_get_info(copy, 18187, &read), 0);
    EXPECT_EQ(read.length, 5u);
    const Z_RES_FILTER* filter = nullptr;
    ASSERT_EQ(Z_SKEY_get_info(copy, Z_SKEY_INFO_FILTER, &filter), 0);
    EXPECT_EQ(filter, &Zi_MODE_FILTER_SOFTWARE);
    // Removing the item from the copy and then reading it from the original shows that the two do
    // not share storage.
    std::int32_t gone = 18187;
    ASSERT_EQ(zi_skey_set_info(copy, Z_SKEY_SET_REMOVE, &gone), 0);
    EXPECT_EQ(Z_SKEY_get_info(copy, 18187, &read), Z_ERR_NOT_FOUND);
    EXPECT_EQ(Z_SKEY_get_info(key, 18187, &read), 0) << "the original keeps its item";
    Z_SKEY_free(copy);
    Z_SKEY_free(key);
    // Each key gives back its reference, 3 to 1, and the test's own remains.
    EXPECT_EQ(companion.references, 1);
    EXPECT_EQ(Z_SKEY_dup(nullptr, &copy), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_SKEY_get_info(nullptr, 20014, &read), Z_ERR_NULL_ARG);
    Z_SKEY* none = nullptr;
    EXPECT_EQ(Z_SKEY_new(nullptr, 0, nullptr, &none), Z_ERR_NULL_ARG);
}

TEST_F(KeyTest, SecretKeyItemsAreANodeTree) {
    std::uint8_t raw[3] = {7, 8, 9};
    Z_DATA bytes{3, raw};
    Z_SKEY* key = nullptr;
    ASSERT_EQ(Z_SKEY_new_mem(lib, &counting.mem, 0, &bytes, &key), 0);
    Z_DATA label{5, const_cast<std::uint8_t*>(bytesOf("label"))};
    ASSERT_EQ(zi_skey_set_info(key, 18187, &label), 0);
    Z_NODE_TREE* tree = nullptr;
    // This is the key's own tree and not a snapshot: later writes through either one show in the
    // other. The test does not free it.
    ASSERT_EQ(Z_SKEY_get_info(key, Z_SKEY_INFO_ITEMS, &tree), 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->count, 1) << "the key bytes are not an item";
    Z_ITEM* item = nullptr;
    // Items of a secret key sit under parent 1, with the item number as their id.
    ASSERT_EQ(zi_node_tree_find(tree, 1, 18187, nullptr, &item, 0), 0);
    EXPECT_EQ(item->tag, 256);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(item->data), item->length), "label");
    EXPECT_TRUE(item->flags & ZI_ITEM_WIPE);

    // What is put into the tree is what the key answers; a second write replaces.
    ASSERT_EQ(zi_node_tree_add(tree, 1, 18193, 256, "abc", 3, ZI_ITEM_COPY), 0);
    Z_DATA read{};
    ASSERT_EQ(Z_SKEY_get_info(key, 18193, &read), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(read.data), read.length), "abc");
    Z_DATA relabel{2, const_cast<std::uint8_t*>(bytesOf("re"))};
    // Writing an id that is already there replaces the item, so the count stays at 2: 18187 and
    // 18193.
    ASSERT_EQ(zi_skey_set_info(key, 18187, &relabel), 0);
    EXPECT_EQ(tree->count, 2);
    // Looked up again, because the item found earlier may have been freed by the replacement.
    ASSERT_EQ(zi_node_tree_find(tree, 1, 18187, nullptr, &item, 0), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(item->data), item->length), "re");

    // A duplicate has its own tree of copied items.
    Z_SKEY* copy = nullptr;
    ASSERT_EQ(Z_SKEY_dup(key, &copy), 0);
    Z_NODE_TREE* copied = nullptr;
    ASSERT_EQ(Z_SKEY_get_info(copy, Z_SKEY_INFO_ITEMS, &copied), 0);
    ASSERT_NE(copied, tree);
    ASSERT_EQ(copied->count, 2);
    // The copy keeps the order, so items are compared by index: equal ids and bytes, but different
    // data pointers.
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(copied->items[i]->id, tree->items[i]->id);
        EXPECT_NE(copied->items[i]->data, tree->items[i]->data);
        EXPECT_EQ(std::memcmp(copied->items[i]->data, tree->items[i]->data, tree->items[i]->length), 0);
    }
    std::int32_t gone = 18193;
    // Removing from the original after the duplication tests independence the other way round: its
    // tree loses the item while the copy's still has 2.
    ASSERT_EQ(zi_skey_set_info(key, Z_SKEY_SET_REMOVE, &gone), 0);
    EXPECT_EQ(zi_node_tree_find(tree, 1, 18193, nullptr, &item, 0), Z_ERR_NOT_FOUND);
    EXPECT_EQ(copied->count, 2);
    Z_SKEY_free(copy);
    Z_SKEY_free(key);
}

}  // namespace
