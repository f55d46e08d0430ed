#include "asn1/stack.h"
#include "base/status.h"

#include "TestMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using zel::test::TestMem;

int compareInts(const void* a, const void* b) {
    int x = **static_cast<int* const*>(a);
    int y = **static_cast<int* const*>(b);
    return (x > y) - (x < y);
}

std::vector<void*> slots(const Z_STACK* stack) {
    return std::vector<void*>(stack->data, stack->data + stack->count);
}

class StackTest : public ::testing::Test {
protected:
    void TearDown() override {
        zi_stack_free(stack);
        EXPECT_EQ(mem.liveBlocks(), 0u) << "a block was leaked";
    }
    TestMem mem;
    Z_STACK* stack = nullptr;
    int v[6] = {0, 1, 2, 3, 4, 5};
};

TEST_F(StackTest, CreatedEmptyWithFortySlots) {
    ASSERT_EQ(zi_stack_create(mem.get(), &stack), 0);
    EXPECT_EQ(stack->count, 0);
    EXPECT_EQ(stack->capacity, 40);
    EXPECT_EQ(stack->compare, nullptr);
    EXPECT_EQ(mem.sizeOf(stack->data), 40 * sizeof(void*));
    EXPECT_EQ(zi_stack_create(mem.get(), nullptr), Z_ERR_NULL_ARG);
    Z_STACK* other = nullptr;
    for (int step = 0; step < 2; ++step) {
        mem.failFrom(step);
        EXPECT_EQ(zi_stack_create(mem.get(), &other), Z_ERR_ALLOC_FAILURE);
        EXPECT_EQ(other, nullptr);
        mem.neverFail();
    }
}

TEST_F(StackTest, InsertOutsideTheRangeAppends) {
    stack = zi_stack_new(mem.get(), nullptr);
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(zi_stack_push(stack, &v[0]), 1);
    EXPECT_EQ(zi_stack_insert(stack, &v[1], -1), 2);
    EXPECT_EQ(zi_stack_insert(stack, &v[2], 7), 3);
    EXPECT_EQ(zi_stack_insert(stack, &v[3], 3), 4);  // position == count appends too
    EXPECT_EQ(zi_stack_insert(stack, &v[4], 1), 5);
    EXPECT_EQ(zi_stack_insert(stack, &v[5], 0), 6);
    EXPECT_EQ(slots(stack), (std::vector<void*>{&v[5], &v[0], &v[4], &v[1], &v[2], &v[3]}));
    EXPECT_EQ(zi_stack_insert(nullptr, &v[0], 0), 0);
}

TEST_F(StackTest, GrowsByDoublingAndFailsCleanly) {
    stack = zi_stack_new(mem.get(), nullptr);
    std::vector<int> values(200);
    for (int i = 0; i < 39; ++i) ASSERT_EQ(zi_stack_push(stack, &values[i]), i + 1);
    EXPECT_EQ(stack->capacity, 40);
    mem.failFrom(0);
    EXPECT_EQ(zi_stack_push(stack, &values[39]), 0);  // could not grow
    mem.neverFail();
    EXPECT_EQ(stack->count, 39);
    EXPECT_EQ(stack->capacity, 40);
    for (int i = 39; i < 200; ++i) ASSERT_EQ(zi_stack_push(stack, &values[i]), i + 1);
    EXPECT_EQ(stack->capacity, 320);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(stack->data[i], &values[i]);
}

TEST_F(StackTest, SetDeleteAndLast) {
    stack = zi_stack_new(mem.get(), nullptr);
    EXPECT_EQ(zi_stack_set(stack, 0, &v[0]), nullptr);  // empty
    EXPECT_EQ(zi_stack_last(stack), nullptr);
    EXPECT_EQ(zi_stack_delete(stack, 0), nullptr);
    for (int i = 0; i < 3; ++i) zi_stack_push(stack, &v[i]);
    EXPECT_EQ(zi_stack_set(stack, 1, &v[4]), &v[4]);
    EXPECT_EQ(zi_stack_set(stack, 3, &v[4]), nullptr);
    EXPECT_EQ(zi_stack_set(stack, -1, &v[4]), nullptr);
    EXPECT_EQ(zi_stack_last(stack), &v[2]);
    EXPECT_EQ(stack->count, 2);
    zi_stack_push(stack, &v[3]);
    zi_stack_push(stack, &v[5]);
    EXPECT_EQ(zi_stack_delete(stack, 1), &v[4]);
    EXPECT_EQ(zi_stack_delete(stack, 3), nullptr);
    EXPECT_EQ(slots(stack), (std::vector<void*>{&v[0], &v[3], &v[5]}));
    EXPECT_EQ(zi_stack_delete_ptr(stack, &v[3]), &v[3]);
    EXPECT_EQ(zi_stack_delete_ptr(stack, &v[3]), nullptr);
    EXPECT_EQ(slots(stack), (std::vector<void*>{&v[0], &v[5]}));
    EXPECT_EQ(zi_stack_set(nullptr, 0, &v[0]), nullptr);
    EXPECT_EQ(zi_stack_last(nullptr), nullptr);
}

TEST_F(StackTest, FindSortsOnceAndReturnsTheLowestEqualIndex) {
    stack = zi_stack_new(mem.get(), compareInts);
    int values[] = {5, 3, 9, 3, 1, 3};
    for (int& x : values) zi_stack_push(stack, &x);
    int key = 3;
    EXPECT_EQ(zi_stack_find(stack, &key), 1);  // sorted: 1 3 3 3 5 9
    EXPECT_EQ(stack->sorted, 1);
    int missing = 4;
    EXPECT_EQ(zi_stack_find(stack, &missing), -1);
    EXPECT_EQ(zi_stack_find(stack, nullptr), -1);

    int zero = 0;
    zi_stack_push(stack, &zero);
    EXPECT_EQ(stack->sorted, 0);
    EXPECT_EQ(zi_stack_find(stack, &key), 2);  // sorted again: 0 1 3 3 3 5 9
    EXPECT_EQ(*static_cast<int*>(stack->data[0]), 0);
}

TEST_F(StackTest, FindFirstKeepsTheSlotOrder) {
    stack = zi_stack_new(mem.get(), compareInts);
    int values[] = {5, 3, 9, 3};
    for (int& x : values) zi_stack_push(stack, &x);
    int key = 3;
    EXPECT_EQ(zi_stack_find_first(stack, &key), 1);
    int nine = 9;
    EXPECT_EQ(zi_stack_find_first(stack, &nine), 2);
    EXPECT_EQ(stack->sorted, 0);
    EXPECT_EQ(stack->data[0], &values[0]);

    stack->compare = nullptr;
    EXPECT_EQ(zi_stack_find_first(stack, &key), -1);
    EXPECT_EQ(zi_stack_find(stack, &values[3]), 3);  // pointer identity without a compare function
    EXPECT_EQ(zi_stack_find(stack, &key), -1);
}

TEST_F(StackTest, SearchAgreesWithSortedOrderOnRandomData) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        stack = zi_stack_new(mem.get(), compareInts);
        std::vector<int> values(1 + rng() % 150);
        for (int& x : values) x = static_cast<int>(rng() % 40);
        for (int& x : values) ASSERT_GT(zi_stack_push(stack, &x), 0);
        std::vector<int> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        for (int key = -1; key <= 41; ++key) {
            auto it = std::lower_bound(sorted.begin(), sorted.end(), key);
            int expected = it != sorted.end() && *it == key ? static_cast<int>(it - sorted.begin()) : -1;
            ASSERT_EQ(zi_stack_find(stack, &key), expected) << "key " << key;
        }
        zi_stack_free(stack);
        stack = nullptr;
    }
}

std::vector<int> freedOrder;
void recordFree(void* element) { freedOrder.push_back(*static_cast<int*>(element)); }
void recordFreeWithArg(void* argument, void* element) {
    freedOrder.push_back(*static_cast<int*>(argument) * 100 + *static_cast<int*>(element));
}

TEST_F(StackTest, ClearCallsTheFunctionFromLastToFirst) {
    stack = zi_stack_new(mem.get(), nullptr);
    zi_stack_push(stack, &v[1]);
    zi_stack_push(stack, nullptr);
    zi_stack_push(stack, &v[3]);
    freedOrder.clear();
    zi_stack_clear(stack, recordFree);
    EXPECT_EQ(freedOrder, (std::vector<int>{3, 1}));  // null slots skipped
    EXPECT_EQ(stack->count, 0);
    EXPECT_EQ(stack->data[0], nullptr);

    zi_stack_push(stack, &v[1]);
    zi_stack_push(stack, &v[2]);
    freedOrder.clear();
    int argument = 7;
    zi_stack_pop_free_with_arg(stack, &argument, recordFreeWithArg);
    stack = nullptr;
    EXPECT_EQ(freedOrder, (std::vector<int>{702, 701}));

    stack = zi_stack_new(mem.get(), nullptr);
    zi_stack_push(stack, &v[4]);
    freedOrder.clear();
    zi_stack_pop_free(stack, recordFree);
    stack = nullptr;
    EXPECT_EQ(freedOrder, (std::vector<int>{4}));
    zi_stack_reset(nullptr);
    zi_stack_clear(nullptr, recordFree);
    zi_stack_free(nullptr);
}

}  // namespace
