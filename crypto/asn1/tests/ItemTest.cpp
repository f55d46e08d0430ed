/*
 * Checks who owns the octets behind a Z_ITEM or a Z_BSTR as they are set, copied, duplicated and
 * freed, and what is left when an allocation fails. Each test works on its own TestMem, which
 * counts live blocks, keeps the contents of freed blocks for inspection and can be told to fail
 * allocations from a given index on. The fixture's TearDown demands that no block is live, so a
 * test has to free whatever the library has not taken over. To look at the frees of a single call,
 * a test calls forgetFreed just before it and reads freed after it.
 */
#include "asn1/bstr.h"
#include "asn1/item.h"
#include "base/status.h"

#include "TestMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using zel::test::TestMem;

// An empty block also counts as all zero, so the size has to be checked separately where it
// matters.
bool allZero(const std::vector<std::uint8_t>& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

class ItemTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(mem.liveBlocks(), 0u) << "a block was leaked"; }
    // GoogleTest builds a new fixture for each test, so neither a failure setting nor recorded
    // frees carry over to the next one.
    TestMem mem;
};

TEST_F(ItemTest, NewItemIsZeroedAndOwnsItsRecord) {
    Z_ITEM* item = zi_item_new(mem.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->flags, ZI_ITEM_HEAP);
    EXPECT_EQ(item->mem, mem.get());
    EXPECT_EQ(item->data, nullptr);
    // The OR of the four fields is zero only when each of them is zero.
    EXPECT_EQ(item->parentId | item->id | item->tag | item->length, 0);
    zi_item_free(item);

    // Index 0 is the very next allocation. The setting is not undone because the allocator goes
    // away with this test.
    mem.failFrom(0);
    EXPECT_EQ(zi_item_new(mem.get()), nullptr);
}

// How the flags of zi_item_set decide between copying, referring and taking over.
struct SetCase {
    const char* name;
    std::int32_t flags;
    // False both for referring and for taking over; the ownership bits tell these two apart.
    bool copied;
    std::int32_t ownership;  // resulting OWNS_DATA | WIPE bits
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class ItemSetModes : public ItemTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ItemSetModes, DataIsCopiedReferredOrTakenOver) {
    const SetCase& c = GetParam();
    Z_ITEM* item = zi_item_new(mem.get());
    ASSERT_NE(item, nullptr);
    auto* block = static_cast<std::uint8_t*>(zi_mem_alloc_ptr(mem.get(), 4));
    std::memcpy(block, "\x01\x02\x03\x04", 4);
    // A non-zero tag beforehand lets the check below show that zi_item_set resets it to 0.
    item->tag = 6;
    ASSERT_EQ(zi_item_set(item, 7, 9, block, 4, c.flags), 0);
    EXPECT_EQ(item->parentId, 7);
    EXPECT_EQ(item->id, 9);
    EXPECT_EQ(item->length, 4);
    EXPECT_EQ(item->tag, 0);
    // The data pointer differs from the block exactly when a copy was made.
    EXPECT_EQ(item->data != block, c.copied);
    EXPECT_EQ(std::memcmp(item->data, "\x01\x02\x03\x04", 4), 0);
    EXPECT_EQ(item->flags & (ZI_ITEM_OWNS_DATA | ZI_ITEM_WIPE), c.ownership);
    // Decides who frees the block. For TakeOver, copied is false and OWNS_DATA is set, so the item
    // frees it and a free here would be a second one. For Refer the ownership is 0 and for Copy
    // the item has its own block, so in both cases the test frees the original.
    bool tookOver = !c.copied && (c.ownership & ZI_ITEM_OWNS_DATA);
    if (!tookOver) zi_mem_free(mem.get(), block);
    zi_item_free(item);
}

// The lambda at the end turns each case's name into the test name's suffix, so the names have to
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Flags, ItemSetModes,
    ::testing::Values(SetCase{"Refer", 0, false, 0},
                      SetCase{"Copy", ZI_ITEM_COPY, true, ZI_ITEM_OWNS_DATA},
                      SetCase{"CopyForWiping", ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE, true,
                              ZI_ITEM_OWNS_DATA | ZI_ITEM_WIPE},
                      SetCase{"TakeOver", ZI_ITEM_TAKE_OVER, false, ZI_ITEM_OWNS_DATA},
                      SetCase{"TakeOverForWiping", ZI_ITEM_TAKE_OVER | ZI_ITEM_MARK_WIPE, false,
                              ZI_ITEM_OWNS_DATA | ZI_ITEM_WIPE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ItemTest, ReplacingAnOwnedBlockForWipingWipesTheOldOne) {
    Z_ITEM* item = zi_item_new(mem.get());
    ASSERT_EQ(zi_item_set(item, 1, 2, "secret", 6, ZI_ITEM_COPY), 0);
    mem.forgetFreed();
    // The old block was stored without the wipe mark. It is wiped all the same, so the mark given
    // with the new data has to take effect before the old block is released.
    ASSERT_EQ(zi_item_set(item, 1, 2, "newkey", 6, 0x22), 0);
    ASSERT_EQ(mem.freed().size(), 1u);
    EXPECT_EQ(mem.freed()[0].size(), 6u);
    EXPECT_TRUE(allZero(mem.freed()[0])) << "the old block was freed unwiped";
    EXPECT_EQ(item->flags & ZI_ITEM_WIPE, ZI_ITEM_WIPE);

    // The wipe mark stays with the item and covers its next block too.
    mem.forgetFreed();
    ASSERT_EQ(zi_item_set(item, 1, 2, "again!", 6, ZI_ITEM_COPY), 0);
    EXPECT_TRUE(allZero(mem.freed().at(0)));
    mem.forgetFreed();
    zi_item_free(item);
    // The order matters to the next check: index 0 is the data block, which has to be zero, and
    // index 1 is the record itself.
    ASSERT_EQ(mem.freed().size(), 2u);  // data, then the record
    EXPECT_TRUE(allZero(mem.freed()[0]));
}

TEST_F(ItemTest, UnwipedBlocksAreFreedAsTheyAre) {
    Z_ITEM* item = zi_item_new(mem.get());
    ASSERT_EQ(zi_item_set(item, 0, 0, "plain", 5, ZI_ITEM_COPY), 0);
    mem.forgetFreed();
    // Setting null data with length 0 empties the item and releases the block it owned. With no
    // wipe mark on the item, the octets reach the allocator unchanged.
    ASSERT_EQ(zi_item_set(item, 0, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(mem.freed().size(), 1u);
    EXPECT_EQ(std::string(mem.freed()[0].begin(), mem.freed()[0].end()), "plain");
    EXPECT_EQ(item->flags & ZI_ITEM_OWNS_DATA, 0);
    zi_item_free(item);
}

TEST_F(ItemTest, RepointingAtItsOwnBlockKeepsTheBlock) {
    Z_ITEM* item = zi_item_new(mem.get());
    ASSERT_EQ(zi_item_set(item, 0, 0, "abcdef", 6, ZI_ITEM_COPY), 0);
    std::uint8_t* own = item->data;
    // The new pointer equals the one already owned. Releasing the old block as usual would leave
    // the item pointing at freed memory, so the block is kept and only the length shrinks, from 6
    // to 3. It is still freed once, by zi_item_free.
    ASSERT_EQ(zi_item_set(item, 3, 4, own, 3, ZI_ITEM_TAKE_OVER), 0);
    EXPECT_EQ(item->data, own);
    EXPECT_EQ(std::memcmp(item->data, "abc", 3), 0);  // still readable: not freed
    zi_item_free(item);
}

TEST_F(ItemTest, IntegerItemsKeepTheirValueInTheLength) {
    Z_ITEM* item = zi_item_new(mem.get());
    // With null data the length is stored as given, even when negative, and ZI_ITEM_COPY has
    // nothing to copy, so no block is allocated and the item owns nothing.
    ASSERT_EQ(zi_item_set(item, 5, 6, nullptr, -42, ZI_ITEM_COPY), 0);
    EXPECT_EQ(item->data, nullptr);
    EXPECT_EQ(item->length, -42);
    EXPECT_EQ(item->flags & ZI_ITEM_OWNS_DATA, 0);
    zi_item_free(item);
}

TEST_F(ItemTest, SetRefusesWithoutMemoryAndKeepsTheItemOnFailure) {
    Z_ITEM bare{};
    // An item without an allocator is refused even for a plain reference, which would need no
    // allocation.
    EXPECT_EQ(zi_item_set(&bare, 1, 1, "x", 1, 0), Z_ERR_NO_MEMORY_ALLOCATOR);
    EXPECT_EQ(zi_item_set(nullptr, 1, 1, "x", 1, 0), Z_ERR_NULL_ARG);

    Z_ITEM* item = zi_item_new(mem.get());
    ASSERT_EQ(zi_item_set(item, 1, 2, "old", 3, ZI_ITEM_COPY), 0);
    // A successful set would reset the tag, so finding 4 afterwards shows that the failed call did
    // not get that far.
    item->tag = 4;
    std::uint8_t* before = item->data;
    mem.failFrom(0);
    // The new block has to be obtained before anything in the item changes; releasing the old data
    // first would lose it when the allocation fails.
    EXPECT_EQ(zi_item_set(item, 8, 9, "newer", 5, ZI_ITEM_COPY), Z_ERR_ALLOC_FAILURE);
    mem.neverFail();
    EXPECT_EQ(item->data, before);
    EXPECT_EQ(item->length, 3);
    EXPECT_EQ(item->parentId, 1);
    EXPECT_EQ(item->tag, 4);
    EXPECT_EQ(std::memcmp(item->data, "old", 3), 0);
    zi_item_free(item);
}

TEST_F(ItemTest, CopyFollowsTheSourceOwnership) {
    Z_ITEM* owner = zi_item_new(mem.get());
    ASSERT_EQ(zi_item_set(owner, 3, 4, "key!", 4, ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE), 0);
    owner->tag = 4;
    Z_ITEM* copy = zi_item_new(mem.get());
    // No copy flag is passed, yet the data is copied: two items owning one block would free it
    // twice. The wipe mark goes along, so the second copy of the key is wiped too.
    ASSERT_EQ(zi_item_copy(copy, owner, 0), 0);
    EXPECT_NE(copy->data, owner->data);  // an owning source is always copied
    EXPECT_EQ(copy->flags & (ZI_ITEM_OWNS_DATA | ZI_ITEM_WIPE), ZI_ITEM_OWNS_DATA | ZI_ITEM_WIPE);
    // zi_item_set leaves the tag at 0, so a copy has to carry the source's tag over in addition to
    // the data.
    EXPECT_EQ(copy->tag, 4);
    EXPECT_EQ(copy->parentId, 3);
    EXPECT_EQ(copy->id, 4);

    Z_ITEM view{};
    // A record on the stack needs its allocator filled in by hand, since zi_item_set refuses an
    // item without one. It only refers to its data, so it is not freed at the end.
    view.mem = mem.get();
    ASSERT_EQ(zi_item_set(&view, 0, 1, "ref", 3, 0), 0);
    view.tag = 12;
    // The destination still owns the copied key here; that block has to be released on the way or
    // TearDown would count it.
    ASSERT_EQ(zi_item_copy(copy, &view, 0), 0);
    EXPECT_EQ(copy->data, view.data);  // a referring source is referred to
    EXPECT_EQ(copy->flags & ZI_ITEM_OWNS_DATA, 0);
    EXPECT_EQ(copy->tag, 12);
    // The copy flag forces a separate block even though the source only refers to its data.
    ASSERT_EQ(zi_item_copy(copy, &view, ZI_ITEM_COPY), 0);
    EXPECT_NE(copy->data, view.data);
    EXPECT_EQ(zi_item_copy(nullptr, &view, 0), Z_ERR_NULL_ARG);
    zi_item_free(copy);
    zi_item_free(owner);
}

TEST_F(ItemTest, DupMakesAnOwningCopy) {
    Z_ITEM view{};
    view.mem = mem.get();
    ASSERT_EQ(zi_item_set(&view, 2, 3, "bytes", 5, 0), 0);
    // The arguments are the destination, the source, the allocator and extra flags. A null
    // destination asks for a new record, and the data is copied although the source merely refers
    // to it.
    Z_ITEM* dup = zi_item_dup(nullptr, &view, nullptr, ZI_ITEM_MARK_WIPE);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->mem, mem.get());  // the source's memory when none is given
    EXPECT_NE(dup->data, view.data);
    EXPECT_EQ(dup->flags, ZI_ITEM_HEAP | ZI_ITEM_OWNS_DATA | ZI_ITEM_WIPE);
    zi_item_free(dup);

    // The record comes first and then the data: failing at each step leaks nothing.
    for (int step = 0; step < 2; ++step) {
        mem.failFrom(step);
        EXPECT_EQ(zi_item_dup(nullptr, &view, mem.get(), 0), nullptr) << step;
        mem.neverFail();
    }
    // A caller's destination is handed back even when the copy failed.
    Z_ITEM* target = zi_item_new(mem.get());
    mem.failFrom(0);
    // The record exists already, so the failing allocation is the one for the data. A non-null
    // result therefore does not prove that the copy succeeded when the caller supplied the
    // destination.
    EXPECT_EQ(zi_item_dup(target, &view, nullptr, 0), target);
    mem.neverFail();
    zi_item_free(target);
}

TEST_F(ItemTest, GetDataAndFreeToleratesNull) {
    // The non-null pointer and the length 5 are markers that the call has to overwrite; the
    // pointer is not dereferenced.
    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(1);
    std::int32_t length = 5;
    zi_item_get_data(nullptr, &data, &length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    zi_item_free(nullptr);
}

// Reuses the allocator and the leak check under a suite name of its own.
class BstrTest : public ItemTest {};

TEST_F(BstrTest, ModesCopyReferOrTakeOver) {
    Z_BSTR s{};
    s.mem = mem.get();
    const char text[] = "hello";
    ASSERT_EQ(zi_bstr_set(&s, ZI_BSTR_COPY, text, 5), 0);
    EXPECT_NE(s.data, reinterpret_cast<const std::uint8_t*>(text));
    EXPECT_EQ(s.flags, ZI_BSTR_OWNS_DATA);
    EXPECT_EQ(std::memcmp(zi_bstr_get_data(&s), "hello", 5), 0);
    zi_mem_free(mem.get(), s.data);  // set does not release the previous content

    ASSERT_EQ(zi_bstr_set(&s, ZI_BSTR_REFER, text, 5), 0);
    EXPECT_EQ(s.data, reinterpret_cast<const std::uint8_t*>(text));
    EXPECT_EQ(s.flags, 0);

    void* block = zi_mem_alloc_ptr(mem.get(), 3);
    ASSERT_EQ(zi_bstr_set(&s, ZI_BSTR_TAKE_OVER, block, 3), 0);
    EXPECT_EQ(s.flags, ZI_BSTR_OWNS_DATA);
    EXPECT_EQ(s.length, 3);
    // The string record is on the stack and lacks ZI_BSTR_HEAP, so only its data block is
    // released.
    EXPECT_EQ(zi_bstr_free(&s), 0);  // frees the block taken over

    // An unknown mode is an error only when there is data to store; the loop below passes the same
    // mode with null data and gets 0.
    EXPECT_EQ(zi_bstr_set(&s, 3, text, 5), Z_ERR_BAD_VALUE);
    EXPECT_EQ(zi_bstr_set(nullptr, 0, text, 5), Z_ERR_NULL_ARG);
    // Null data clears the string whatever the mode, so it has to be handled before the mode is
    // checked. The fields are filled beforehand to make the clearing visible. The data is a local
    // array marked as owned, which would go wrong if zi_bstr_set tried to free it.
    for (std::int32_t mode : {0, 1, 2, 3, -1}) {
        s.data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(text));
        s.length = 5;
        s.flags = ZI_BSTR_OWNS_DATA;
        EXPECT_EQ(zi_bstr_set(&s, mode, nullptr, 5), 0) << mode;
        EXPECT_EQ(s.data, nullptr);
        EXPECT_EQ(s.length, 0);
        EXPECT_EQ(s.flags, 0);
    }
}

TEST_F(BstrTest, CopyFailureLeavesTheStringAlone) {
    Z_BSTR s{};
    s.mem = mem.get();
    ASSERT_EQ(zi_bstr_set(&s, ZI_BSTR_REFER, "abc", 3), 0);
    mem.failFrom(0);
    // The string has to keep its old reference until the new block exists, so its data and flags
    // are as they were before the call.
    EXPECT_EQ(zi_bstr_set(&s, ZI_BSTR_COPY, "xyz", 3), Z_ERR_ALLOC_FAILURE);
    mem.neverFail();
    EXPECT_EQ(std::memcmp(s.data, "abc", 3), 0);
    EXPECT_EQ(s.flags, 0);
}

TEST_F(BstrTest, DupCopiesIntoANewRecord) {
    Z_BSTR source{};
    source.mem = mem.get();
    ASSERT_EQ(zi_bstr_set(&source, ZI_BSTR_REFER, "data", 4), 0);
    // A null allocator means the source's own. The copy owns its octets even though the source
    // only refers to them.
    Z_BSTR* copy = zi_bstr_dup(&source, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->flags, ZI_BSTR_HEAP | ZI_BSTR_OWNS_DATA);
    EXPECT_NE(copy->data, source.data);
    EXPECT_EQ(copy->length, 4);
    EXPECT_EQ(std::memcmp(copy->data, "data", 4), 0);
    zi_bstr_free(copy);

    Z_BSTR empty{};
    empty.mem = mem.get();
    // An empty source needs no data block, so the new record carries the heap flag alone and owns
    // no data.
    copy = zi_bstr_dup(&empty, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->data, nullptr);
    EXPECT_EQ(copy->length, 0);
    EXPECT_EQ(copy->flags, ZI_BSTR_HEAP);
    zi_bstr_free(copy);

    // Step 0 fails the first allocation. Step 1 lets it through and fails the second, so the block
    // already made has to be given back before null is returned.
    for (int step = 0; step < 2; ++step) {
        mem.failFrom(step);
        EXPECT_EQ(zi_bstr_dup(&source, mem.get()), nullptr) << step;
        mem.neverFail();
    }
    EXPECT_EQ(zi_bstr_dup(nullptr, mem.get()), nullptr);
    EXPECT_EQ(zi_bstr_free(nullptr), 0);
}

}  // namespace
