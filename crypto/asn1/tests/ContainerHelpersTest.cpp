/*
 * Checks two container helpers: a cursor that hands out the pointers of a stack one by one, and a
 * routine that frees an attribute along with the buffers it owns. The stack is a hand-built struct
 * passed off as a Z_STACK, while the attributes come from a Z_MEM, which is destroyed after the
 * last of them has been freed.
 */
#include "asn1/array_iter.h"
#include "asn1/attr.h"
#include "base/status.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The leading fields of a pointer stack: count, then the pointer array.
struct StackHead {
    std::int32_t count;
    void** data;
};

TEST(ArrayIter, StepsThroughTheElementsAndStopsAtTheEnd) {
    int a = 1, b = 2, c = 3;
    void* slots[] = {&a, &b, &c};
    StackHead stack{3, slots};
    // Works as long as the iterator reads no field of Z_STACK past the two that StackHead lays
    // out.
    const auto* list = reinterpret_cast<const Z_STACK*>(&stack);
    std::int32_t cursor = 0;
    void* out = nullptr;
    for (void* expected : slots) {
        ASSERT_EQ(zi_array_iter_next(list, &cursor, &out), 0);
        EXPECT_EQ(out, expected);
    }
    EXPECT_EQ(cursor, 3);
    // A non-null start value, so the null check below shows that the failing call wrote it.
    out = &a;
    EXPECT_EQ(zi_array_iter_next(list, &cursor, &out), Z_ERR_BAD_RANGE);
    EXPECT_EQ(out, nullptr);
    cursor = -1;
    EXPECT_EQ(zi_array_iter_next(list, &cursor, &out), Z_ERR_BAD_RANGE);
    EXPECT_EQ(zi_array_iter_next(list, nullptr, &out), Z_ERR_BAD_RANGE);
}

TEST(AttrFree, FreesOwnedBuffersAndLeavesBorrowedOnes) {
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_new_default(&mem), 0);
    auto* owned = static_cast<Z_ATTR*>(zi_mem_alloc_ptr(mem, sizeof(Z_ATTR)));
    // Zeroing leaves the borrowed flag at 0, which marks both buffers as the attribute's own.
    std::memset(owned, 0, sizeof *owned);
    owned->type = static_cast<unsigned char*>(zi_mem_alloc_ptr(mem, 9));
    owned->value = static_cast<unsigned char*>(zi_mem_alloc_ptr(mem, 4));
    zi_attr_free(mem, owned);  // the sanitizer build reports a leak if a buffer stays

    unsigned char type[3] = {1, 2, 3}, value[1] = {4};
    auto* borrowed = static_cast<Z_ATTR*>(zi_mem_alloc_ptr(mem, sizeof(Z_ATTR)));
    std::memset(borrowed, 0, sizeof *borrowed);
    borrowed->type = type;
    borrowed->value = value;
    borrowed->borrowed = 1;
    zi_attr_free(mem, borrowed);  // freeing the stack buffers would crash here
    EXPECT_EQ(type[0], 1);
    zi_attr_free(mem, nullptr);
    zi_mem_destroy(mem);
}

}  // namespace
