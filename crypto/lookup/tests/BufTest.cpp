/*
 * Tests the growable byte buffer through its public functions and its fields, with a memory object
 * that counts live blocks, can be told to fail and records what was freed. The fixture makes an
 * empty buffer for a test and checks for leaks after freeing it. Fixed cases pin down rounding,
 * shrinking, wiping and error codes; a random run then compares the buffer with a std::string
 * after each step.
 */
#include "lookup/buf.h"
#include "base/status.h"

#include "TestMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using zel::test::TestMem;

class BufTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(zi_buf_new(nullptr, mem.get(), 0, &buf), 0); }
    void TearDown() override {
        zi_buf_free(buf);
        EXPECT_EQ(mem.liveBlocks(), 0u) << "a block was leaked";
    }
    std::string content() const { return std::string(reinterpret_cast<char*>(buf->data), buf->length); }
    TestMem mem;
    Z_BUF* buf = nullptr;
};

TEST_F(BufTest, NewBufferIsEmpty) {
    EXPECT_EQ(buf->length, 0u);
    EXPECT_EQ(buf->capacity, 0u);
    EXPECT_EQ(buf->data, nullptr);
    EXPECT_EQ(buf->mem, mem.get());
    Z_BUF* other = nullptr;
    EXPECT_EQ(zi_buf_new(nullptr, nullptr, 0, &other), Z_ERR_NULL_ARG);  // no memory, no context
    EXPECT_EQ(zi_buf_new(nullptr, mem.get(), 0, nullptr), Z_ERR_NULL_ARG);
    // Makes the next allocation fail, so the error must come from the buffer record itself.
    mem.failFrom(0);
    EXPECT_EQ(zi_buf_new(nullptr, mem.get(), 0, &other), Z_ERR_ALLOC_FAILURE);
    mem.neverFail();
}

// Capacity is the size plus 16, rounded down to a multiple of 16, which leaves room for a closing
// zero byte: 5 + 16 = 21 gives 16.
TEST_F(BufTest, AppendingFiveBytesAllocatesSixteen) {
    ASSERT_EQ(zi_buf_append(buf, "abcde", 5), 0);
    EXPECT_EQ(buf->capacity, 16u);
    EXPECT_EQ(mem.sizeOf(buf->data), 16u);
    EXPECT_EQ(buf->length, 5u);
    EXPECT_EQ(buf->data[5], 0);
    std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    zi_buf_get(buf, &data, &length);
    EXPECT_EQ(data, buf->data);
    EXPECT_EQ(length, 5);
    // Null outputs and a null buffer must be tolerated; there is no result to check beyond
    // returning.
    zi_buf_get(buf, nullptr, nullptr);
    zi_buf_get(nullptr, &data, &length);
}

// A reserve of 60 gives 64 and one of 10 wants 16. The slack of 48 is kept by default, and the
// never-shrink flag wins when both flags are passed.
TEST_F(BufTest, SmallSlackIsKeptUnlessShrinkingIsAsked) {
    ASSERT_EQ(zi_buf_reserve(buf, 60, 0), 0);
    ASSERT_EQ(buf->capacity, 64u);
    ASSERT_EQ(zi_buf_append(buf, "0123456789", 10), 0);
    std::uint8_t* block = buf->data;
    ASSERT_EQ(zi_buf_reserve(buf, 10, 0), 0);
    EXPECT_EQ(buf->capacity, 64u);  // slack 48 is below 128
    EXPECT_EQ(buf->data, block);
    ASSERT_EQ(zi_buf_reserve(buf, 10, ZI_BUF_NEVER_SHRINK | ZI_BUF_SHRINK), 0);
    EXPECT_EQ(buf->capacity, 64u);
    ASSERT_EQ(zi_buf_reserve(buf, 10, ZI_BUF_SHRINK), 0);
    EXPECT_EQ(buf->capacity, 16u);
    EXPECT_EQ(mem.sizeOf(buf->data), 16u);
    EXPECT_EQ(content(), "0123456789");
    EXPECT_EQ(buf->data[10], 0);
}

// 300 rounds to 304 and 100 to 112. The slack of 192 reaches the limit of 128, so the block
// shrinks without a flag.
TEST_F(BufTest, LargeSlackIsGivenBack) {
    ASSERT_EQ(zi_buf_reserve(buf, 300, 0), 0);
    ASSERT_EQ(buf->capacity, 304u);
    ASSERT_EQ(zi_buf_append(buf, "xyz", 3), 0);
    ASSERT_EQ(zi_buf_reserve(buf, 100, 0), 0);  // slack 192
    EXPECT_EQ(buf->capacity, 112u);
    EXPECT_EQ(content(), "xyz");
}

// The 40 bytes must be cut to fit a capacity of 16: 15 of them stay and the last place holds the
// zero byte.
TEST_F(BufTest, ShrinkingBelowTheLengthCutsItCleanly) {
    std::string text(40, 'q');
    // Varying letters make a shifted or partial copy visible, which a run of one letter would
    // hide.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(zi_buf_append(buf, text.data(), 40), 0);
    ASSERT_EQ(zi_buf_reserve(buf, 10, ZI_BUF_SHRINK), 0);
    EXPECT_EQ(buf->capacity, 16u);
    EXPECT_EQ(buf->length, 15u);  // wanted capacity - 1
    EXPECT_EQ(content(), text.substr(0, 15));  // every byte still in use is carried over
    EXPECT_EQ(buf->data[15], 0);
}

// Here the mark sits in the buffer's own flags rather than in an argument. Extending from capacity
// 0 forces a growth, which must clear it.
TEST_F(BufTest, GrowthClearsTheNeverShrinkMark) {
    buf->flags = ZI_BUF_NEVER_SHRINK;
    ASSERT_EQ(zi_buf_extend(buf, 3), 0);
    EXPECT_EQ(buf->flags & ZI_BUF_NEVER_SHRINK, 0u);
    EXPECT_EQ(buf->length, 3u);
    EXPECT_EQ(buf->data[3], 0);
}

TEST_F(BufTest, WipingBufferZeroesReplacedAndFreedBlocks) {
    buf->flags = ZI_BUF_WIPE;
    ASSERT_EQ(zi_buf_append(buf, "secret", 6), 0);
    // Forgets earlier frees so that the count below covers the move alone: 6 + 20 = 26 bytes no
    // longer fit in 16.
    mem.forgetFreed();
    ASSERT_EQ(zi_buf_extend(buf, 20), 0);  // moves to a larger block
    ASSERT_EQ(mem.freed().size(), 1u);
    const auto& old = mem.freed()[0];
    EXPECT_TRUE(std::all_of(old.begin(), old.end(), [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(buf->data, "secret", 6), 0);
    mem.forgetFreed();
    zi_buf_free(buf);
    // TearDown frees buf again, so it has to be null by then.
    buf = nullptr;
    ASSERT_EQ(mem.freed().size(), 2u);  // the block, then the record
    // Checks the 26 bytes that were in use, not the unused tail of the block.
    EXPECT_TRUE(std::all_of(mem.freed()[0].begin(), mem.freed()[0].begin() + 26,
                            [](std::uint8_t b) { return b == 0; }));
}

// Both calls need more than the 16 bytes at hand, so they must allocate and fail; pointer, content
// and capacity have to survive that.
TEST_F(BufTest, FailedGrowthLeavesTheBufferAsItWas) {
    ASSERT_EQ(zi_buf_append(buf, "abc", 3), 0);
    std::uint8_t* block = buf->data;
    mem.failFrom(0);
    EXPECT_EQ(zi_buf_append(buf, "0123456789abcdef", 16), Z_ERR_ALLOC_FAILURE);
    EXPECT_EQ(zi_buf_extend(buf, 100), Z_ERR_ALLOC_FAILURE);
    mem.neverFail();
    EXPECT_EQ(buf->data, block);
    EXPECT_EQ(content(), "abc");
    EXPECT_EQ(buf->capacity, 16u);
}

TEST_F(BufTest, BadArguments) {
    EXPECT_EQ(zi_buf_append(nullptr, "a", 1), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_buf_extend(nullptr, 1), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_buf_reserve(nullptr, 1, 0), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_buf_append(buf, nullptr, 1), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_buf_extend(buf, -1), Z_ERR_BAD_LENGTH);
    EXPECT_EQ(zi_buf_reserve(buf, -5, 0), Z_ERR_BAD_LENGTH);
    // A null source is accepted when the length is 0, unlike the one-byte case above.
    EXPECT_EQ(zi_buf_append(buf, nullptr, 0), 0);
    zi_buf_free(nullptr);
}

// The source lies inside the block being replaced: 10 + 8 = 18 bytes need a capacity of 32, so the
// bytes must be read before the old block is gone.
TEST_F(BufTest, AppendingItsOwnBytesSurvivesTheMove) {
    ASSERT_EQ(zi_buf_append(buf, "0123456789", 10), 0);
    ASSERT_EQ(zi_buf_append(buf, buf->data + 2, 8), 0);  // needs a bigger block
    EXPECT_EQ(content(), "012345678923456789");
}

// Random appends, extensions and reservations against a plain string model.
TEST_F(BufTest, BehavesLikeAStringUnderRandomOperations) {
    // The fixed seed repeats the same sequence on each run, so a reported step can be reproduced.
    std::mt19937 rng(20240611);
    std::string model;
    for (int step = 0; step < 3000; ++step) {
        int op = static_cast<int>(rng() % 4);
        if (op == 0) {
            std::string chunk(rng() % 40, '\0');
            for (char& c : chunk) c = static_cast<char>('a' + rng() % 26);
            ASSERT_EQ(zi_buf_append(buf, chunk.data(), static_cast<std::int32_t>(chunk.size())), 0);
            model += chunk;
        } else if (op == 1) {
            auto n = static_cast<std::int32_t>(rng() % 20);
            ASSERT_EQ(zi_buf_extend(buf, n), 0);
            // The test assumes nothing about the value of newly extended bytes, so it fills them
            // itself to match the model.
            std::memset(buf->data + buf->length - n, 'X', static_cast<std::size_t>(n));
            model.append(static_cast<std::size_t>(n), 'X');
        } else {
            auto size = static_cast<std::int32_t>(rng() % 600);
            std::uint32_t flags = op == 3 ? ZI_BUF_SHRINK : 0;
            // Restates the buffer's rounding and shrinking rules. The outcome must be worked out
            // before the call, since it depends on the old capacity; op 2 passes no flag and op 3
            // asks for shrinking.
            std::uint32_t wanted = (static_cast<std::uint32_t>(size) + 16) & ~15u;
            bool shrinks = wanted < buf->capacity && (flags == ZI_BUF_SHRINK || buf->capacity - wanted >= 128);
            ASSERT_EQ(zi_buf_reserve(buf, size, flags), 0);
            // A shrink cuts the text to leave room for the zero byte: wanted 32 with 40 bytes in
            // use leaves 31.
            if (shrinks && model.size() >= wanted) model.resize(wanted - 1);
            if (wanted > buf->capacity) FAIL() << "reserve left less room than asked";
        }
        ASSERT_EQ(content(), model) << "step " << step;
        ASSERT_EQ(buf->data[buf->length], 0);
        ASSERT_EQ(buf->capacity % 16, 0u);
        ASSERT_GT(buf->capacity, buf->length);
        ASSERT_EQ(mem.sizeOf(buf->data), buf->capacity);
        // Empties both sides but keeps the buffer's capacity, so later reservations also meet a
        // large block with little in it.
        if (model.size() > 4000) model.clear(), buf->length = 0, buf->data[0] = 0;
    }
}

}  // namespace
