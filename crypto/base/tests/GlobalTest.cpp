/*
 * Checks the process-wide registry: its reference count, its numbered slots, its control calls,
 * and the default memory object and locks that the first init installs. Inits and clean-ups must
 * balance within each test, because the registry does not belong to the fixture and TearDown
 * expects it to be gone. Clean-up order is seen through gLog, which recordCleanup fills while the
 * last Z_GLOBAL_cleanup runs and which SetUp empties.
 */
#include "base/global.h"
#include "base/mutex_lock_factory.h"
#include "base/status.h"
#include "z_global.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Clean-up callbacks record which index they ran for, and whether the default memory
// object (index 0, registered first) still stood at that moment.
struct CleanupLog {
    std::vector<int> order;
    std::vector<bool> memoryStood;
};
CleanupLog gLog;
int gTokens[ZI_GLOBAL_SLOTS];

// The object's address is the message: a pointer to gTokens[5] minus gTokens gives 5. The ints
// themselves are never read, so a test must register &gTokens[index] under that same index.
void recordCleanup(void* object) {
    gLog.order.push_back(static_cast<int>(static_cast<int*>(object) - gTokens));
    gLog.memoryStood.push_back(zi_global_get(ZI_GLOBAL_DEFAULT_MEM) != nullptr);
}

class GlobalTest : public ::testing::Test {
protected:
    void SetUp() override { gLog = {}; }
    void TearDown() override { EXPECT_EQ(zi_global_state(), nullptr) << "a test left the registry standing"; }
};

TEST_F(GlobalTest, LastCleanupRunsCleanupsInReverseRegistrationOrder) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    // 3, 5, 4 is neither rising nor falling, so the expected 4, 5, 3 cannot come from a walk over
    // the slots by index in either direction.
    for (int index : {3, 5, 4}) ASSERT_EQ(zi_global_put(index, &gTokens[index], recordCleanup), &gTokens[index]);
    ASSERT_EQ(Z_GLOBAL_init(), 0);

    Z_GLOBAL_cleanup();  // one reference remains: nothing runs
    EXPECT_TRUE(gLog.order.empty());
    EXPECT_EQ(zi_global_get(5), &gTokens[5]);

    Z_GLOBAL_cleanup();
    EXPECT_EQ(gLog.order, (std::vector<int>{4, 5, 3}));
    EXPECT_EQ(gLog.memoryStood, (std::vector<bool>{true, true, true}));  // memory goes last
    EXPECT_EQ(zi_global_state(), nullptr);
    EXPECT_EQ(zi_global_get(3), nullptr);

    Z_GLOBAL_cleanup();  // nothing installed: nothing happens
    EXPECT_EQ(gLog.order.size(), 3u);
}

TEST_F(GlobalTest, ASecondInitKeepsTheFirstDefaultMemory) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_MEM* first = nullptr;
    ASSERT_EQ(zi_mem_get_default(&first), 0);
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_MEM* second = nullptr;
    ASSERT_EQ(zi_mem_get_default(&second), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(zi_global_get(ZI_GLOBAL_DEFAULT_MEM), first);

    Z_GLOBAL_cleanup();
    void* p = nullptr;
    ASSERT_EQ(zi_mem_alloc(first, 32, &p), 0);  // still installed and usable
    zi_mem_free(first, p);
    Z_GLOBAL_cleanup();
}

TEST_F(GlobalTest, InitAfterTheLastCleanupInstallsAFreshDefaultMemory) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_MEM* first = nullptr;
    ASSERT_EQ(zi_mem_get_default(&first), 0);
    // The allocator may hand the second object the same address, so comparing pointers could not
    // tell old from new; this mark can, since it must be gone after the next init.
    first->user = 0xC0FFEE;  // a fresh object starts zero-filled
    Z_GLOBAL_cleanup();

    // Starts non-null so that the null below shows the failing call writes its out parameter.
    Z_MEM* none = first;
    EXPECT_EQ(zi_mem_get_default(&none), Z_ERR_INIT_NOT_CALLED);
    EXPECT_EQ(none, nullptr);

    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_MEM* second = nullptr;
    ASSERT_EQ(zi_mem_get_default(&second), 0);
    EXPECT_EQ(second, zi_global_get(ZI_GLOBAL_DEFAULT_MEM));
    EXPECT_EQ(second->user, 0u);
    EXPECT_STREQ(second->method->name, "system malloc");
    void* p = nullptr;
    ASSERT_EQ(zi_mem_alloc(second, 8, &p), 0);
    zi_mem_free(second, p);
    Z_GLOBAL_cleanup();
}

TEST_F(GlobalTest, PutKeepsTheFirstWriterAndRefusesIndicesOutOfRange) {
    int a = 0, b = 0;
    EXPECT_EQ(zi_global_put(9, &a, nullptr), nullptr);  // no registry yet
    EXPECT_EQ(zi_global_get(9), nullptr);

    ASSERT_EQ(Z_GLOBAL_init(), 0);
    EXPECT_EQ(zi_global_put(9, &a, nullptr), &a);
    EXPECT_EQ(zi_global_put(9, &b, nullptr), &a);
    // Put answers with the slot's holder, so a null object on a filled slot reads it without
    // changing it.
    EXPECT_EQ(zi_global_put(9, nullptr, nullptr), &a);
    EXPECT_EQ(zi_global_put(10, nullptr, nullptr), nullptr);  // a null object fills nothing
    EXPECT_EQ(zi_global_get(10), nullptr);
    // Valid indices run from 0 to 21: 22 is the first past the end, and 21 is still accepted
    // below.
    for (int bad : {22, 23, -1}) {
        EXPECT_EQ(zi_global_put(bad, &b, nullptr), nullptr) << bad;
        EXPECT_EQ(zi_global_get(bad), nullptr) << bad;
    }
    EXPECT_EQ(zi_global_get(21), nullptr);
    EXPECT_EQ(zi_global_put(21, &b, nullptr), &b);
    Z_GLOBAL_cleanup();
}

TEST_F(GlobalTest, ControlsAddReferencesAndCreateTheRegistryLockOnce) {
    EXPECT_EQ(zi_global_control(ZI_GLOBAL_CTRL_ADD_REF, nullptr), Z_ERR_INIT_NOT_CALLED);
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_GLOBAL_STATE* state = zi_global_state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->method->header.version, 1);
    EXPECT_EQ(state->references, 1);

    EXPECT_EQ(zi_global_control(ZI_GLOBAL_CTRL_LOCK_FACTORY, nullptr), Z_ERR_NULL_ARG);
    Z_LOCK* lock = state->lock;
    // Init has already made the registry lock, so a valid factory is accepted here but the
    // existing lock stays in place.
    EXPECT_EQ(zi_global_control(ZI_GLOBAL_CTRL_LOCK_FACTORY, zi_mutex_lock_factory()), 0);
    EXPECT_EQ(state->lock, lock);
    EXPECT_EQ(zi_global_control(3, nullptr), Z_ERR_NOT_SUPPORTED);

    // Counts like another init: references go from 1 to 2, and it takes two clean-ups to remove
    // the registry.
    EXPECT_EQ(zi_global_control(ZI_GLOBAL_CTRL_ADD_REF, nullptr), 0);
    EXPECT_EQ(state->references, 2);
    Z_GLOBAL_cleanup();
    EXPECT_EQ(zi_global_state(), state);
    Z_GLOBAL_cleanup();
}

TEST_F(GlobalTest, FirstInitSwitchesLockingOn) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    EXPECT_EQ(zi_global_get(ZI_GLOBAL_LOCK_FACTORY), zi_mutex_lock_factory());
    Z_LOCKSET* locks = zi_global_get_locks();
    ASSERT_NE(locks, nullptr);
    EXPECT_EQ(locks->count, ZI_LOCKSET_SIZE);
    EXPECT_NE(zi_global_state()->lock, nullptr);
    EXPECT_NE(zi_lockset_get_lock(locks, ZI_LOCK_ERR_TABLE), nullptr);
    Z_GLOBAL_cleanup();
    EXPECT_EQ(zi_global_get_locks(), nullptr);
}

}  // namespace
