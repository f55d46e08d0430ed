// The public-key operations' shared machinery over recording chain methods: chain building,
// information and operation requests, handler lists and the helpers that run them, the
// random generator handed to a chain, and the exponent-size and status rules.

#include "OpsFixture.h"

#include "asn1/item.h"
#include "dispatch/cr_records.h"
#include "provider/ops/op_common.h"
#include "provider/ops/pk/pk_chain.h"
#include "provider/ops/pk/pk_handlers.h"
#include "provider/random/random_objects.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ops_test;

// What the recording methods saw.
struct Record {
    // Call log in order of arrival; tests compare it with exact sequences or clear it first.
    std::vector<std::string> events;
    std::map<std::pair<std::int32_t, std::int32_t>, Bytes> values;  // answered by get_info
    // Holds the pointer itself, keyed by {id, argument}, not a copy of what it points at. The
    // entry made through supply is the address of a dead local, so it must not be dereferenced.
    std::map<std::pair<std::int32_t, std::int32_t>, const void*> received;
    std::uint32_t lastOperation = 0;
};
// The chain methods are plain functions with no link to the fixture, so they record through this
// global. SetUp resets it for each PkMachinery test.
Record g_record;

ZiStatus operate(Z_PK_CHAIN* node, void* argument, std::uint32_t operation) {
    g_record.lastOperation = operation;
    // The label comes from the method's address and may differ between runs, so tests must not
    // compare its text.
    g_record.events.push_back("operate " + std::to_string(reinterpret_cast<std::uintptr_t>(node->method) % 97));
    if (operation == ZI_PK_OP_COMPUTE) {
        auto* args = static_cast<ZI_PK_COMPUTE_ARGS*>(argument);
        // A value derived from the input shows that the arguments arrived and the result came
        // back: a 4-octet peer value gives 5.
        args->produced = args->peerLength + 1;
    }
    if (operation == ZI_PK_OP_PARAMCHECK) *static_cast<ZI_PK_CHECK_ARGS*>(argument)->verdict = 1;
    return ZI_ST_OK;
}
ZiStatus setInfo(Z_PK_CHAIN*, std::int32_t id, std::int32_t argument, void* pointer) {
    g_record.received[{id, argument}] = pointer;
    g_record.events.push_back("set " + std::to_string(id) + "," + std::to_string(argument));
    return ZI_ST_OK;
}
// Byte values answered as {length, data}: a null data asks for the length.
ZiStatus getBytes(Z_PK_CHAIN*, std::int32_t id, std::int32_t argument, void* pointer) {
    auto found = g_record.values.find({id, argument});
    if (found == g_record.values.end()) return ZI_ST_NOT_IMPLEMENTED;
    auto* data = static_cast<Z_DATA*>(pointer);
    if (data->data != nullptr) std::memcpy(data->data, found->second.data(), found->second.size());
    // The length is written whether or not data was copied, so a caller can ask with null data,
    // allocate, then ask again.
    data->length = static_cast<std::uint32_t>(found->second.size());
    return ZI_ST_OK;
}
ZiStatus initNode(Z_PK_CHAIN*) {
    g_record.events.push_back("init");
    return ZI_ST_OK;
}
void cleanupNode(Z_PK_CHAIN*) { g_record.events.push_back("cleanup"); }

// Has an operation entry and setInfo but no information getter, so get requests need another node
// to answer them.
const Z_PK_METHOD kHead = {operate, nullptr, setInfo, nullptr, initNode, cleanupNode, 16};
// Has no operation entry, so chain building leaves it out; a hand-built node uses it to provoke
// the missing-entry status.
const Z_PK_METHOD kNoEntry = {nullptr, nullptr, setInfo, getBytes, nullptr, nullptr, 0};
// Counterpart of kHead: it answers get requests but has no setInfo, so a set request that starts
// at its node is refused.
const Z_PK_METHOD kAnswering = {operate, nullptr, nullptr, getBytes, initNode, cleanupNode, 0};
const Z_PK_METHOD* head() { return &kHead; }
const Z_PK_METHOD* noEntry() { return &kNoEntry; }
const Z_PK_METHOD* answering() { return &kAnswering; }
// Ends with a null entry. The method to be skipped sits in the middle, so the build has to link
// head straight to answering.
const ZI_PK_METHOD_FN kList[] = {head, noEntry, answering, nullptr};

// Gives each test a fresh two-node chain, an AES crypto object to hold stored items, and an empty
// handler list that TearDown frees.
class PkMachinery : public OnBuiltInList {
protected:
    void SetUp() override {
        OnBuiltInList::SetUp();
        // Must come before the chain is built, or the two init events that tests expect would be
        // lost.
        g_record = {};
        object = make(Z_CR_KIND_CIPHER, Z_ALG_AES_128_CBC);
        ASSERT_EQ(zi_pk_chain_build(&chain, kList, &counting), ZI_ST_OK);
    }
    void TearDown() override {
        // The chain and list go before the base fixture is torn down, because the list is released
        // through its counting memory. A test that frees the chain itself must set it to null, as
        // this call runs again.
        zi_pk_chain_free(chain);
        zi_cr_handlers_free(&counting, &list);
        OnBuiltInList::TearDown();
    }
    Z_CR* object = nullptr;
    Z_PK_CHAIN* chain = nullptr;
    ZI_HANDLER_NODE* list = nullptr;
};

TEST_F(PkMachinery, ChainBuildSkipsMethodsWithoutAnOperationEntry) {
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->method, &kHead) << "the first listed at the head";
    ASSERT_NE(chain->next, nullptr);
    EXPECT_EQ(chain->next->method, &kAnswering);
    EXPECT_EQ(chain->next->next, nullptr);
    EXPECT_NE(chain->state, nullptr);
    EXPECT_EQ((g_record.events), (std::vector<std::string>{"init", "init"}));
    zi_pk_chain_free(chain);
    chain = nullptr;
    // Two init events from the build plus two cleanup events make 4.
    EXPECT_EQ(g_record.events.size(), 4u) << "both cleaned up";
}

TEST_F(PkMachinery, InformationAndOperations) {
    // The key is {id, argument}, matching the 2, 2 passed to the get request below.
    g_record.values[{2, 2}] = {1, 2, 3};
    // Null data makes this a length query: the answer is 3 and no octets are copied.
    Z_DATA answer{0, nullptr};
    EXPECT_EQ(zi_pk_chain_get_info(chain, 2, 2, &answer), ZI_ST_OK) << "the second node answers";
    EXPECT_EQ(answer.length, 3u);
    EXPECT_EQ(zi_pk_chain_set_info(chain, 5, 6, &answer), ZI_ST_OK);
    EXPECT_EQ(g_record.received.at({5, 6}), &answer);
    EXPECT_EQ(zi_pk_chain_get_info(nullptr, 2, 2, &answer), ZI_PK_ST_NO_CHAIN);
    // The request starts at the node it is given, here kAnswering's, so the setInfo of the earlier
    // kHead node does not help.
    EXPECT_EQ(zi_pk_chain_set_info(chain->next, 5, 6, &answer), ZI_PK_ST_NO_ENTRY) << "no set_info at that head";
    // A hand-built node on the stack with no successor: kHead cannot answer and there is nobody to
    // pass the request to.
    Z_PK_CHAIN lone{&kHead, nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(zi_pk_chain_get_info(&lone, 1, 1, &answer), ZI_PK_ST_NO_ENTRY);

    EXPECT_EQ(zi_pk_chain_paramgen(chain, 0), ZI_ST_OK);
    // The operation code is what operate received, so these checks pin the exact value each helper
    // sends to the method.
    EXPECT_EQ(g_record.lastOperation, 0x8100u);
    std::int32_t verdict = 0;
    EXPECT_EQ(zi_pk_chain_paramcheck(chain, &verdict, 0), ZI_ST_OK);
    EXPECT_EQ(g_record.lastOperation, 0x6100u);
    EXPECT_EQ(verdict, 1);
    EXPECT_EQ(zi_pk_chain_keygen(chain, 0), ZI_ST_OK);
    EXPECT_EQ(g_record.lastOperation, 0x8040u);
    std::uint8_t out[8], peer[4] = {};
    std::uint32_t produced = 0;
    EXPECT_EQ(zi_pk_chain_compute(chain, out, &produced, sizeof out, peer, sizeof peer, 0), ZI_ST_OK);
    EXPECT_EQ(g_record.lastOperation, 0x4080u);
    EXPECT_EQ(produced, 5u);
    EXPECT_EQ(zi_pk_chain_keygen(nullptr, 0), ZI_PK_ST_NO_CHAIN);
    Z_PK_CHAIN bare{&kNoEntry, nullptr, nullptr, 0, nullptr};
    EXPECT_EQ(zi_pk_chain_keygen(&bare, 0), ZI_PK_ST_NO_ENTRY);
}

// The rows sit on both sides of each step to show that upper limits are inclusive: 1024 still
// gives 160 while 1025 gives 192, and 3072 gives 256 while 3073 gives 288.
TEST(PkRules, ExponentBitsForPrimeSizes) {
    const std::pair<std::uint32_t, std::uint32_t> rows[] = {
        {128, 32},   {256, 32},   {1024, 160}, {1025, 192}, {1536, 192}, {1537, 224},
        {2048, 224}, {2049, 256}, {3072, 256}, {3073, 288}, {4095, 288}, {4096, 288},
    };
    for (const auto& [prime, expected] : rows) {
        std::uint32_t bits = 0;
        EXPECT_EQ(zi_dh_exponent_bits(prime, &bits), 0);
        EXPECT_EQ(bits, expected) << prime;
    }
}

// The mapping does not go by ranges: 262 and 264 give 5 while 263 between them gives 7. The last
// four rows, such as 502 and 1204, pass through unchanged.
TEST(PkRules, MathLibraryAStatuses) {
    const std::pair<int, int> rows[] = {{0, 0},     {100, 5},  {257, 5},  {262, 5},    {263, 7},   {264, 5},
                                        {267, 5},   {268, 10}, {256, 16}, {1001, 16},  {505, 10},  {1008, 10},
                                        {1012, 5},  {1203, 5}, {502, 502}, {506, 506}, {1204, 1204}, {10001, 10001}};
    for (const auto& [status, mapped] : rows) EXPECT_EQ(zi_mpa_status_map(status), mapped) << status;
}

// ---- handler lists ------------------------------------------------------------------------------

[[nodiscard]] int recordGet(Z_CR*, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* out) {
    *static_cast<std::int32_t*>(out) = handler->itemId;
    return 0;
}

// Two handlers share id 40001 and differ in item id, which recordGet returns, so the value 2
// identifies the second one as the one chosen.
TEST_F(PkMachinery, TheLaterArrayElementAnswers) {
    const Z_CR_PARAM_HANDLER array[] = {
        {40001, recordGet, nullptr, 0, 1, 9},
        {40001, recordGet, nullptr, 0, 2, 9},
        {40002, zi_cr_int_setting_get, zi_cr_param_set_int, ZI_PK_CACHED, 7, 35},
    };
    // Adding leaves the list in reverse array order, so the later of two entries with the same id
    // comes first.
    ASSERT_EQ(zi_cr_param_handlers_add(&counting, &list, array, 3), 0);
    std::int32_t value = 0;
    EXPECT_EQ(zi_cr_param_get(object, chain, list, 40001, &value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(zi_cr_param_set(object, chain, list, 40001, &value), Z_ERR_NOT_SUPPORTED) << "no setter";
    EXPECT_EQ(zi_cr_param_get(object, chain, list, 49999, &value), Z_ERR_NOT_SUPPORTED);
    std::int32_t bits = 2048;
    EXPECT_EQ(zi_cr_param_set(object, chain, list, 40002, &bits), 0);
    // The recording chain has no value for class 35, item 7, so 2048 can come only from what the
    // setter stored on the object.
    EXPECT_EQ(zi_cr_param_get(object, chain, list, 40002, &value), 0);
    EXPECT_EQ(value, 2048) << "read from the item list";
}

// Both handlers name item 5 of class 40. The first read fetches it from the chain and stores it on
// the object; the cached handler then finds it there without a chain.
TEST_F(PkMachinery, DataFromTheChainIsCached) {
    g_record.values[{40, 5}] = {9, 8, 7, 6, 5};
    const Z_CR_PARAM_HANDLER fresh = {40003, zi_cr_param_get_data, zi_cr_param_set_data, 0, 5, 40};
    const Z_CR_PARAM_HANDLER cachedOnly = {40003, zi_cr_param_get_data, nullptr, ZI_PK_CACHED, 5, 40};
    Z_DATA data{0, nullptr};
    EXPECT_EQ(zi_cr_param_get_data(object, nullptr, &fresh, &data), Z_ERR_INVALID_STATE) << "no chain";
    // Nothing has been stored yet, so a cached handler reports a missing item, where the uncached
    // one complained of the missing chain.
    EXPECT_EQ(zi_cr_param_get_data(object, nullptr, &cachedOnly, &data), Z_ERR_NOT_FOUND);
    ASSERT_EQ(zi_cr_param_get_data(object, chain, &fresh, &data), 0);
    EXPECT_EQ(Bytes(data.data, data.data + data.length), (Bytes{9, 8, 7, 6, 5}));
    // With the chain's values cleared and a null chain passed next, the object's stored copy is
    // the one source left.
    g_record.values.clear();
    ASSERT_EQ(zi_cr_param_get_data(object, nullptr, &cachedOnly, &data), 0);
    EXPECT_EQ(Bytes(data.data, data.data + data.length), (Bytes{9, 8, 7, 6, 5}));
    EXPECT_EQ(zi_cr_param_set_data(object, chain, &fresh, nullptr), Z_ERR_NULL_ARG);
    const Z_CR_PARAM_HANDLER asInt = {40004, zi_cr_int_setting_get, nullptr, ZI_PK_CACHED, 5, 40};
    std::int32_t value = 0;
    EXPECT_EQ(zi_cr_int_setting_get(object, chain, &asInt, &value), Z_ERR_BAD_TYPE) << "a byte item";
}

// Items go to the chain in list order; a missing item is supplied, tolerated or refused.
[[nodiscard]] int supply(Z_CR*, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler) {
    std::int32_t made = 99;
    // The chain reports a ZiStatus, while item handlers return the library's int error codes, so
    // the status is mapped here.
    return zi_err_map_status(zi_pk_chain_set_info(chain, handler->itemClass, handler->itemId, &made));
}

TEST_F(PkMachinery, ItemsReachTheChain) {
    // The last two numbers are item id and item class: the integer is stored as item 1 of class
    // 51, the data as item 1 of class 50.
    const Z_CR_PARAM_HANDLER setters[] = {{40301, nullptr, zi_cr_param_set_int, 0, 1, 51},
                                          {40306, nullptr, zi_cr_param_set_data, 0, 1, 50}};
    ASSERT_EQ(zi_cr_param_handlers_add(&counting, &list, setters, 2), 0);
    std::int32_t bits = 1024;
    Bytes prime = {0xFF, 0xFB};
    Z_DATA primeData = dataOf(prime);
    ASSERT_EQ(zi_cr_param_set(object, chain, list, 40301, &bits), 0);
    ASSERT_EQ(zi_cr_param_set(object, chain, list, 40306, &primeData), 0);
    // A second list, separate from the fixture's, so the test has to free it itself.
    ZI_HANDLER_NODE* items = nullptr;
    // Rows start with item id and class. The first two items were stored above; item 2 is absent
    // and made by supply; item 3 is absent but optional.
    const Z_CR_ITEM_HANDLER handlers[] = {
        {1, 51, 0, zi_pk_chain_set_int_item, nullptr},
        {1, 50, 0, zi_pk_chain_set_data_item, nullptr},
        {2, 50, 0, nullptr, supply},
        {3, 50, ZI_PK_OPTIONAL, nullptr, nullptr},
    };
    ASSERT_EQ(zi_cr_item_handlers_add(&counting, &items, handlers, 4), 0);
    EXPECT_EQ(zi_cr_items_apply(object, chain, items), 0);
    // The optional item 3 comes first and leaves no event, then supply sends item 2, then the two
    // stored items follow. Both init events date from SetUp.
    EXPECT_EQ((g_record.events), (std::vector<std::string>{"init", "init", "set 50,2", "set 50,1", "set 51,1"}))
        << "the list runs in reverse array order";
    const auto* applied = static_cast<const Z_DATA*>(g_record.received.at({50, 1}));
    ASSERT_NE(applied, nullptr);
    // Freeing also resets the pointer to null, so the same variable can start a new list.
    zi_cr_handlers_free(&counting, &items);
    // Item 4 is not stored, has no supplier and is not marked optional, so applying the list must
    // fail.
    const Z_CR_ITEM_HANDLER required[] = {{4, 50, 0, nullptr, nullptr}};
    ASSERT_EQ(zi_cr_item_handlers_add(&counting, &items, required, 1), 0);
    EXPECT_EQ(zi_cr_items_apply(object, chain, items), Z_ERR_NOT_FOUND);
    zi_cr_handlers_free(&counting, &items);
    EXPECT_EQ(items, nullptr);
}

// Key components: roles select the descriptors; a failure outside the tolerated ones notes
// reason 1701 and stops.
[[nodiscard]] int refuseComponent(Z_CR*, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void*) {
    g_record.events.push_back("component " + std::to_string(handler->id));
    return Z_ERR_NOT_FOUND;
}
[[nodiscard]] int takeComponent(Z_CR*, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void*) {
    g_record.events.push_back("component " + std::to_string(handler->id));
    return 0;
}

// The list runs backwards through the array: 17, 18, 22, 16. The role argument picks the
// descriptors to run, and the last argument names the flag that makes a failure tolerable.
TEST_F(PkMachinery, ComponentChecksFollowRolesAndTolerance) {
    const Z_CR_PARAM_HANDLER components[] = {
        {16, nullptr, takeComponent, ZI_PK_PUBLIC | ZI_PK_PRIVATE, 1, 33},
        {22, nullptr, refuseComponent, ZI_PK_PRIVATE | ZI_PK_OPTIONAL, 7, 33},
        {18, nullptr, refuseComponent, ZI_PK_PRIVATE, 3, 33},
        {17, nullptr, takeComponent, ZI_PK_PUBLIC, 2, 33},
    };
    ASSERT_EQ(zi_cr_param_handlers_add(&counting, &list, components, 4), 0);
    g_record.events.clear();
    EXPECT_EQ(zi_cr_checks_run(object, nullptr, list, ZI_PK_PUBLIC, ZI_PK_OPTIONAL), 0);
    // 18 and 22 carry the private role alone and are passed over; 16 carries both roles and runs.
    EXPECT_EQ((g_record.events), (std::vector<std::string>{"component 17", "component 16"}));
    g_record.events.clear();
    EXPECT_EQ(zi_cr_checks_run(object, nullptr, list, ZI_PK_PRIVATE, ZI_PK_OPTIONAL), Z_ERR_NOT_FOUND);
    // 17 is public and skipped, then 18 fails without the optional flag, so 22 and 16 are never
    // reached.
    EXPECT_EQ((g_record.events), (std::vector<std::string>{"component 18"}));
    // The reason is compared with the low 12 bits of the latest note, so the mask drops the higher
    // bits.
    EXPECT_EQ(notesOf(object).back() & 0xFFF, static_cast<std::uint32_t>(ZI_PK_REASON_COMPONENT));
}

// The chain's random: the crypto context's default random object, reached through its own
// random context; one given through the random setting is held with a reference.
TEST_F(PkMachinery, TheChainGetsTheContextsRandom) {
    Z_PK_OP_STATE state{};
    state.chain = chain;
    // The 1 and 2 are the class and item under which the chain receives the random, hence the {1,
    // 2} key below.
    ASSERT_EQ(zi_cr_chain_set_random(object, &state, 1, 2), 0);
    Z_CR* shared = nullptr;
    ASSERT_EQ(Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &shared), 0);
    Z_RAND_CTX* top = nullptr;
    ASSERT_EQ(Z_CR_get_info(shared, ZI_RANDOM_STACK_TOP, &top), 0);
    // What the chain receives is the random context on top of the object's stack, not the crypto
    // object.
    EXPECT_EQ(g_record.received.at({1, 2}), top);
    EXPECT_EQ(state.bridge, nullptr) << "a random object with a stack needs no bridge";

    Z_CR* given = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_HMAC_SHA1);
    const Z_CR_PARAM_HANDLER setter = {30011, nullptr, zi_cr_param_set_random, 0, 2, 1};
    ASSERT_EQ(zi_cr_param_set_random(object, chain, &setter, given), 0);
    // The setter's descriptor ends in item 2, class 1; the lookup takes class first, then item.
    const Z_ITEM* item = zi_op_stored(object, 1, 2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(zi_cr_chain_apply_random(object, &state, item), 0);
    Z_RAND_CTX* givenTop = nullptr;
    ASSERT_EQ(Z_CR_get_info(given, ZI_RANDOM_STACK_TOP, &givenTop), 0);
    EXPECT_EQ(g_record.received.at({1, 2}), givenTop);
    // Algorithm 100013 is not among the provider's: the crypto context's creation error
    // (no implementation available) passes through.
    std::int32_t seed = 1;
    // Starts at -1 so that a 0 afterwards proves the lookup wrote it. The lookup itself succeeds
    // and reports nothing available, which the creation error below depends on.
    std::int32_t available = -1;
    ASSERT_EQ(Z_CR_CTX_lookup(ctx, Z_CR_KIND_RANDOM, 100013, 0, &available), 0);
    EXPECT_EQ(available, 0);
    EXPECT_EQ(zi_cr_param_set_random_by_seed(object, chain, &setter, &seed), Z_ERR_NOT_AVAILABLE);
    // Drops the random stored on the object, so the lookup that follows finds no item.
    zi_cr_param_release_random(object);
    EXPECT_EQ(zi_op_stored(object, 1, 2), nullptr);
    zi_cr_op_data_release(&state);
}

}  // namespace
