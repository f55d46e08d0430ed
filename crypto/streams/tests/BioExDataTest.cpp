// Extra-data callbacks over a stand-in handler list: each registration is called with the
// stream, its slot's value (null past the end of the value list), the address of the stream's
// value list, the slot, and the registration's own two arguments; empty registrations and
// missing callbacks are passed over, and release leaves the stream without a list.

#include "streams/bio_ex_data.h"

#include "asn1/stack.h"
#include "base/mem.h"
#include "z_global.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Call {
    std::string what;
    void* stream;
    void* value;
    void* list;
    std::int32_t index;
    std::int64_t argument;
    void* userData;
    bool operator==(const Call&) const = default;
};
std::vector<Call> g_calls;

void onNew(Z_BIO* stream, void* value, ZI_BIO_EX_DATA* list, std::int32_t index, std::int64_t argument,
           void* userData) {
    g_calls.push_back({"new", stream, value, list, index, argument, userData});
}
void onFree(Z_BIO* stream, void* value, ZI_BIO_EX_DATA* list, std::int32_t index, std::int64_t argument,
            void* userData) {
    g_calls.push_back({"free", stream, value, list, index, argument, userData});
}

class BioExData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(zi_mem_get_default(&mem), 0);
        handlers = zi_stack_new(mem, nullptr);
        ASSERT_NE(handlers, nullptr);
        g_calls.clear();
    }
    void TearDown() override {
        zi_stack_free(handlers);
        Z_GLOBAL_cleanup();
    }
    Z_MEM* mem = nullptr;
    Z_STACK* handlers = nullptr;
};

TEST_F(BioExData, EveryRegistrationIsCalledWithItsSlot) {
    int user = 0;
    // Slot 0 has both callbacks, slot 1 is empty, slot 2 only releases, slot 3 only creates.
    ZI_BIO_EX_HANDLER both{11, &user, onNew, onFree};
    ZI_BIO_EX_HANDLER freeOnly{22, nullptr, nullptr, onFree};
    ZI_BIO_EX_HANDLER newOnly{33, &user, onNew, nullptr};
    for (ZI_BIO_EX_HANDLER* h : {&both, static_cast<ZI_BIO_EX_HANDLER*>(nullptr), &freeOnly, &newOnly}) {
        ASSERT_GT(zi_stack_push(handlers, h), 0);
    }
    auto* stream = reinterpret_cast<Z_BIO*>(&user);  // only passed on
    ZI_BIO_EX_DATA block{reinterpret_cast<Z_STACK*>(&user)};  // a stale pointer the creation clears
    zi_bio_ex_data_run(handlers, stream, &block);
    EXPECT_EQ(block.values, nullptr);
    void* list = &block.values;
    EXPECT_EQ(g_calls, (std::vector<Call>{{"new", stream, nullptr, list, 0, 11, &user},
                                          {"new", stream, nullptr, list, 3, 33, &user}}));

    // Two values stand in the list: slot 2's value lies past its end and reads null.
    int first = 0;
    int second = 0;
    block.values = zi_stack_new(mem, nullptr);
    ASSERT_NE(block.values, nullptr);
    ASSERT_GT(zi_stack_push(block.values, &first), 0);
    ASSERT_GT(zi_stack_push(block.values, &second), 0);
    g_calls.clear();
    zi_bio_ex_data_free(handlers, stream, &block);
    EXPECT_EQ(block.values, nullptr);  // freed (LeakSanitizer reports it otherwise)
    EXPECT_EQ(g_calls, (std::vector<Call>{{"free", stream, &first, list, 0, 11, &user},
                                          {"free", stream, nullptr, list, 2, 22, nullptr}}));
}

TEST_F(BioExData, NoHandlersOrNoBlock) {
    int user = 0;
    auto* stream = reinterpret_cast<Z_BIO*>(&user);
    ZI_BIO_EX_DATA block{zi_stack_new(mem, nullptr)};
    ASSERT_NE(block.values, nullptr);
    // Without a handler list the value list is still released.
    zi_bio_ex_data_free(nullptr, stream, &block);
    EXPECT_EQ(block.values, nullptr);
    zi_bio_ex_data_run(nullptr, stream, &block);
    EXPECT_EQ(block.values, nullptr);
    ZI_BIO_EX_HANDLER both{1, nullptr, onNew, onFree};
    ASSERT_GT(zi_stack_push(handlers, &both), 0);
    zi_bio_ex_data_run(handlers, stream, nullptr);
    zi_bio_ex_data_free(handlers, stream, nullptr);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(zi_bio_ex_data_get(nullptr, 0), nullptr);
    EXPECT_EQ(zi_bio_ex_data_get(&block, -1), nullptr);
}

}  // namespace
