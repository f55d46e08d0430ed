/*
 * Exercises the memory object and its helpers: allocation, growth, duplication, byte comparison
 * and the mapping of status numbers to library codes. The fixture's tests share no state, since
 * each gets a fresh default object before it runs and returns its blocks to that object before
 * teardown destroys it. The failure test instead builds an object by hand over a changed method
 * table, to see what callers get when the allocator refuses.
 */
#include "base/mem.h"
#include "base/status.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class MemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zi_mem_new_default(&mem), 0); }
    void TearDown() override { zi_mem_destroy(mem); }
    Z_MEM* mem = nullptr;
};

TEST_F(MemTest, DefaultObjectWrapsTheCAllocator) {
    EXPECT_STREQ(mem->method->name, "system malloc");
    EXPECT_EQ(mem->parent, nullptr);
    void* p = nullptr;
    ASSERT_EQ(zi_mem_alloc(mem, 0, &p), 0);  // a zero-size request still gives a usable byte
    static_cast<char*>(p)[0] = 1;
    zi_mem_free(mem, p);
    EXPECT_EQ(zi_mem_new_default(nullptr), Z_ERR_NULL_ARG);
}

TEST_F(MemTest, ZeroedGrowthKeepsOldBytes) {
    void* p = nullptr;
    ASSERT_EQ(zi_mem_alloc(mem, 4, &p), 0);
    std::memcpy(p, "abcd", 4);
    void* before = p;
    // Growing from 4 to 4 changes nothing, so the block must keep its address.
    EXPECT_EQ(zi_mem_realloc(mem, 4, 4, &p), 0);
    EXPECT_EQ(p, before);
    ASSERT_EQ(zi_mem_realloc_zero(mem, 4, 16, &p), 0);
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(static_cast<unsigned char*>(p)[i], 0) << i;
    zi_mem_free_wipe(mem, p, 16);
}

TEST_F(MemTest, DuplicationAndTexts) {
    void* copy = nullptr;
    ASSERT_EQ(zi_mem_dup(mem, "xyz", 3, &copy), 0);
    EXPECT_EQ(std::memcmp(copy, "xyz", 3), 0);
    zi_mem_free(mem, copy);

    char* text = nullptr;
    ASSERT_EQ(zi_str_dup(mem, "hello", &text), 0);
    EXPECT_STREQ(text, "hello");
    char* again = text;
    EXPECT_EQ(zi_str_dup(mem, "other", &again), Z_ERR_BAD_DATA);  // target already holds a text
    EXPECT_EQ(again, text);
    char* none = nullptr;
    EXPECT_EQ(zi_str_dup(mem, nullptr, &none), Z_ERR_NULL_ARG);
    zi_mem_free(mem, text);
}

TEST(MemCompare, BytesOrderByContentThenLength) {
    EXPECT_LT(zi_bytes_compare("ab", 2, "abc", 3), 0);
    EXPECT_GT(zi_bytes_compare("abc", 3, "ab", 2), 0);
    EXPECT_EQ(zi_bytes_compare("abc", 3, "abc", 3), 0);
    // The first differing byte decides before the length does: b sorts after abc although it is
    // shorter.
    EXPECT_GT(zi_bytes_compare("b", 1, "abc", 3), 0);
}

// A memory object whose allocator always fails: its status reaches callers as library codes.
ZiStatus failAllocate(void**, std::uint32_t, Z_MEM*, std::uint32_t) { return ZI_ST_NO_MEMORY; }

TEST(MemFailure, AllocatorFailureIsMappedToAllocFailure) {
    // The table is copied, so swapping one entry leaves the system's own table as it was.
    Z_MEM_METHOD failing = *zi_mem_system_method();
    failing.allocate = failAllocate;
    Z_MEM mem{nullptr, &failing, 0, 0};
    void* p = nullptr;
    EXPECT_EQ(zi_mem_alloc(&mem, 8, &p), Z_ERR_ALLOC_FAILURE);
    EXPECT_EQ(zi_mem_alloc_ptr(&mem, 8), nullptr);
    EXPECT_EQ(zi_mem_realloc(&mem, 0, 8, &p), Z_ERR_ALLOC_FAILURE);  // a null pointer allocates
    // This lower call answers with the raw status rather than a Z_ERR code.
    EXPECT_EQ(zi_mem_call_realloc(nullptr, 8, &mem, 0, 0), ZI_ST_NULL_ARG);
}

TEST(StatusMap, LowerLayerNumbersBecomeLibraryCodes) {
    struct Case { std::int32_t status, code; };
    // Several statuses may share one code: 10043, 10000 and -5 become 10001, while 0 stays
    // success.
    for (auto [status, code] : {Case{0, 0}, Case{10003, 10005}, Case{10012, 10017},
                                Case{10011, 10016}, Case{10039, 10021}, Case{10042, 10022},
                                Case{10043, 10001}, Case{-5, 10001}, Case{10000, 10001}}) {
        EXPECT_EQ(zi_err_map_status(ZiStatus{status}), code) << status;
    }
}

}  // namespace
