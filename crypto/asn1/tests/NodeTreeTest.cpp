/*
 * Runs a growable array of items, keyed by a parent id and an id, through adding, finding,
 * replacing, removing, copying and compacting. The fixture makes a heap tree from a tracking
 * memory object, and its teardown frees that tree before counting live blocks, so a test must free
 * any other tree or item it still owns. A test that frees the fixture's tree itself sets the
 * pointer to null. Allocation failures are switched on with failFrom and must be switched off with
 * neverFail before the test goes on to calls that need memory.
 */
#include "asn1/node_tree.h"
#include "base/status.h"

#include "TestMem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::test::TestMem;

std::string bytesOf(const Z_ITEM* item) {
    return std::string(reinterpret_cast<const char*>(item->data), static_cast<std::size_t>(item->length));
}

// An empty block also counts as all zero, so a true result says something only about a block that
// has bytes.
bool allZero(const std::vector<std::uint8_t>& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

class NodeTreeTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, which then
    // passes a null tree to the free call.
    void SetUp() override { tree = zi_node_tree_new(mem.get()); ASSERT_NE(tree, nullptr); }
    void TearDown() override {
        zi_node_tree_free(tree);
        EXPECT_EQ(mem.liveBlocks(), 0u) << "a block was leaked";
    }
    std::vector<std::pair<int, int>> ids() const {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < tree->count; ++i) out.emplace_back(tree->items[i]->parentId, tree->items[i]->id);
        return out;
    }
    // With a null position the search starts at the first item, so duplicates yield the earliest
    // one. Zero for either id acts as a wildcard, and any error code becomes null.
    Z_ITEM* find(int parentId, int id) {
        Z_ITEM* item = nullptr;
        return zi_node_tree_find(tree, parentId, id, nullptr, &item, 0) == 0 ? item : nullptr;
    }
    TestMem mem;
    Z_NODE_TREE* tree = nullptr;
};

TEST_F(NodeTreeTest, NewAndInitialisedTrees) {
    EXPECT_EQ(tree->flags, ZI_NODE_TREE_HEAP);
    EXPECT_EQ(tree->mem, mem.get());
    EXPECT_EQ(tree->count, 0);
    Z_NODE_TREE embedded;
    // The filler makes sure the values checked below were written by the init call and were not
    // zero by chance.
    std::memset(&embedded, 0xAB, sizeof embedded);
    ASSERT_EQ(zi_node_tree_init(&embedded, mem.get()), 0);
    EXPECT_EQ(embedded.flags, 0);
    EXPECT_EQ(embedded.items, nullptr);
    EXPECT_EQ(embedded.compacted, nullptr);
    EXPECT_EQ(embedded.mem, mem.get());
    ASSERT_EQ(zi_node_tree_add(&embedded, 1, 2, 4, "abc", 3, ZI_ITEM_COPY), 0);
    zi_node_tree_free(&embedded);  // frees what it holds, not the record
    EXPECT_EQ(zi_node_tree_init(nullptr, mem.get()), Z_ERR_NULL_ARG);
    mem.failFrom(0);
    EXPECT_EQ(zi_node_tree_new(mem.get()), nullptr);
    mem.neverFail();
}

TEST_F(NodeTreeTest, AddCopiesOrRefersAndKeepsTheTag) {
    char text[] = "value";
    ASSERT_EQ(zi_node_tree_add(tree, 48, 1, 6, text, 5, ZI_ITEM_COPY), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 48, 2, 4, text, 5, 0), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 48, 3, 2, nullptr, 65537, ZI_ITEM_COPY), 0);  // an integer
    // Changing the source after the adds separates the two modes: the copied item still reads
    // value, the referring one reads Value.
    text[0] = 'V';
    Z_ITEM* copied = find(48, 1);
    Z_ITEM* referred = find(48, 2);
    Z_ITEM* number = find(48, 3);
    ASSERT_TRUE(copied && referred && number);
    EXPECT_EQ(bytesOf(copied), "value");
    EXPECT_EQ(bytesOf(referred), "Value");
    EXPECT_EQ(copied->tag, 6);
    EXPECT_EQ(referred->tag, 4);
    EXPECT_EQ(copied->flags & ZI_ITEM_OWNS_DATA, ZI_ITEM_OWNS_DATA);
    EXPECT_EQ(referred->flags & ZI_ITEM_OWNS_DATA, 0);
    EXPECT_EQ(number->tag, 2);
    EXPECT_EQ(number->length, 65537);
    EXPECT_EQ(zi_node_tree_add(nullptr, 1, 1, 0, nullptr, 0, 0), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_node_tree_insert(tree, nullptr, 0), Z_ERR_NULL_ARG);
}

TEST_F(NodeTreeTest, FindWalksAllMatchesAndWrapsOnRequest) {
    ASSERT_EQ(zi_node_tree_add(tree, 5, 7, 0, "first", 5, 0), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 5, 8, 0, "other", 5, 0), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 5, 7, 0, "second", 6, 0), 0);
    // The position goes in as the index to start from and comes out one past the match. With
    // matches at 0 and 2 it runs 0, 1, 3, and a search from 3, the count, finds nothing.
    std::int32_t position = 0;
    Z_ITEM* item = nullptr;
    ASSERT_EQ(zi_node_tree_find(tree, 5, 7, &position, &item, 0), 0);
    EXPECT_EQ(bytesOf(item), "first");
    EXPECT_EQ(position, 1);
    ASSERT_EQ(zi_node_tree_find(tree, 5, 7, &position, &item, 0), 0);
    EXPECT_EQ(bytesOf(item), "second");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(zi_node_tree_find(tree, 5, 7, &position, &item, 0), Z_ERR_NOT_FOUND);
    EXPECT_EQ(item, nullptr);  // the out item is cleared first
    ASSERT_EQ(zi_node_tree_find(tree, 5, 7, &position, &item, ZI_NODE_FIND_WRAP), 0);
    EXPECT_EQ(bytesOf(item), "first");
    EXPECT_EQ(position, 1);
    // Wrapping stops before the start: from 1 the only other match is the second.
    ASSERT_EQ(zi_node_tree_find(tree, 5, 7, &position, &item, ZI_NODE_FIND_WRAP), 0);
    EXPECT_EQ(bytesOf(item), "second");
    position = 1;
    ASSERT_EQ(zi_node_tree_find(tree, 5, 8, &position, &item, ZI_NODE_FIND_WRAP), 0);
    // Wrapping makes one round at most, so ids that no item has end in not found instead of an
    // endless loop.
    position = 2;
    EXPECT_EQ(zi_node_tree_find(tree, 9, 9, &position, &item, ZI_NODE_FIND_WRAP), Z_ERR_NOT_FOUND);
}

TEST_F(NodeTreeTest, ZeroIdsMatchAnything) {
    ASSERT_EQ(zi_node_tree_add(tree, 5, 7, 0, "a", 1, 0), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 6, 7, 0, "b", 1, 0), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 6, 9, 0, "c", 1, 0), 0);
    // Starting at 1 passes over a, which would match parent 0 and id 7 as well. The match b moves
    // the position to 2, where c is next.
    std::int32_t position = 1;
    Z_ITEM* item = nullptr;
    ASSERT_EQ(zi_node_tree_find(tree, 0, 7, &position, &item, 0), 0);
    EXPECT_EQ(bytesOf(item), "b");
    ASSERT_EQ(zi_node_tree_find(tree, 6, 0, &position, &item, 0), 0);
    EXPECT_EQ(bytesOf(item), "c");
    position = 2;
    ASSERT_EQ(zi_node_tree_find(tree, 0, 0, &position, &item, 0), 0);  // the item at the start
    EXPECT_EQ(bytesOf(item), "c");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(zi_node_tree_find(tree, 0, 0, &position, &item, 0), Z_ERR_NOT_FOUND);
}

TEST_F(NodeTreeTest, FindRefusesBadArguments) {
    Z_ITEM* item = nullptr;
    EXPECT_EQ(zi_node_tree_find(nullptr, 1, 1, nullptr, &item, 0), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_node_tree_find(tree, 1, 1, nullptr, &item, 0), Z_ERR_NOT_FOUND);  // empty
    ASSERT_EQ(zi_node_tree_add(tree, 1, 1, 0, nullptr, 0, 0), 0);
    // A start may be from 0 to the count inclusive. With one item, -1 and 2 are refused, while 1
    // is accepted and simply finds nothing.
    for (std::int32_t start : {-1, 2}) {
        std::int32_t position = start;
        EXPECT_EQ(zi_node_tree_find(tree, 1, 1, &position, &item, 0), Z_ERR_BAD_RANGE) << start;
    }
    std::int32_t position = 1;
    EXPECT_EQ(zi_node_tree_find(tree, 1, 1, &position, &item, 0), Z_ERR_NOT_FOUND);
}

TEST_F(NodeTreeTest, ReplaceSwapsTheItemOfTheSameIds) {
    ASSERT_EQ(zi_node_tree_add(tree, 2, 1, 0, "keep", 4, ZI_ITEM_COPY), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 2, 2, 0, "old", 3, ZI_ITEM_COPY), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 2, 2, 0, "new", 3, ZI_ITEM_COPY | ZI_ITEM_REPLACE), 0);
    EXPECT_EQ(ids(), (std::vector<std::pair<int, int>>{{2, 1}, {2, 2}}));
    EXPECT_EQ(bytesOf(find(2, 2)), "new");
    EXPECT_EQ(bytesOf(find(2, 1)), "keep");
    ASSERT_EQ(zi_node_tree_add(tree, 2, 3, 0, "added", 5, ZI_ITEM_REPLACE), 0);  // nothing to replace
    EXPECT_EQ(tree->count, 3);
    // Zero ids are values of their own here, not wildcards.
    ASSERT_EQ(zi_node_tree_add(tree, 0, 0, 0, "zero", 4, ZI_ITEM_REPLACE), 0);
    // Had the zeros matched as wildcards, an existing item would have been replaced and the count
    // would still be 3.
    EXPECT_EQ(tree->count, 4);
}

TEST_F(NodeTreeTest, StoredItemsBelongToTheTree) {
    Z_ITEM* item = zi_item_new(mem.get());
    ASSERT_EQ(zi_item_set(item, 3, 4, "owned", 5, ZI_ITEM_COPY), 0);
    // On success the tree keeps this very pointer and frees it later, so the test must not free
    // the item.
    ASSERT_EQ(zi_node_tree_insert(tree, item, ZI_ITEM_STORE), 0);
    EXPECT_EQ(find(3, 4), item);
    // The replacement and the item to be replaced are one object here; freeing the old one first
    // would leave a dangling pointer in the tree.
    EXPECT_EQ(zi_node_tree_insert(tree, item, ZI_ITEM_STORE | ZI_ITEM_REPLACE), 0);
    EXPECT_EQ(tree->count, 1);
    EXPECT_EQ(find(3, 4), item);  // storing the same item again changes nothing

    Z_NODE_TREE bare{};
    Z_ITEM* loose = zi_item_new(mem.get());
    EXPECT_EQ(zi_node_tree_insert(&bare, loose, ZI_ITEM_STORE), Z_ERR_NO_MEMORY_ALLOCATOR);
    // A refused insertion leaves ownership with the caller.
    zi_item_free(loose);
}

// Each new capacity is the old one plus its half, rounded down, plus 20: 0 gives 20, 20 gives 50,
// 50 gives 95, 95 gives 95 + 47 + 20 = 162, and 162 gives 263.
TEST_F(NodeTreeTest, GrowsByHalfPlusTwenty) {
    std::vector<int> capacities;
    for (int i = 1; i <= 200; ++i) {
        ASSERT_EQ(zi_node_tree_add(tree, 9, i, 0, nullptr, i, 0), 0);
        if (capacities.empty() || capacities.back() != tree->capacity) capacities.push_back(tree->capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{20, 50, 95, 162, 263}));
    for (int i = 1; i <= 200; ++i) {
        Z_ITEM* item = find(9, i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->length, i);
    }
}

TEST_F(NodeTreeTest, FailedInsertionsLeaveTheTreeAsItWas) {
    for (int i = 1; i <= 20; ++i) ASSERT_EQ(zi_node_tree_add(tree, 1, i, 0, "x", 1, ZI_ITEM_COPY), 0);
    // The array must be exactly full, otherwise the next add would not need to enlarge it and the
    // third step below would not fail.
    ASSERT_EQ(tree->capacity, 20);
    const auto before = ids();
    // The item, its data, then the array: each failing step is undone.
    for (int step = 0; step < 3; ++step) {
        mem.failFrom(step);
        EXPECT_EQ(zi_node_tree_add(tree, 1, 99, 0, "y", 1, ZI_ITEM_COPY), Z_ERR_ALLOC_FAILURE) << step;
        mem.neverFail();
        EXPECT_EQ(ids(), before);
    }
    // The new item is allocated but its data copy fails. The old item has to survive, so it may
    // only go once the new one is complete.
    mem.failFrom(1);
    EXPECT_EQ(zi_node_tree_add(tree, 1, 5, 0, "new", 3, ZI_ITEM_COPY | ZI_ITEM_REPLACE), Z_ERR_ALLOC_FAILURE);
    mem.neverFail();
    EXPECT_EQ(ids(), before);
    EXPECT_EQ(bytesOf(find(1, 5)), "x");
}

TEST_F(NodeTreeTest, RemoveTakesTheFirstMatchAndClosesTheGap) {
    for (int id : {1, 2, 1, 3}) ASSERT_EQ(zi_node_tree_add(tree, 4, id, 0, "abc", 3, ZI_ITEM_COPY), 0);
    EXPECT_EQ(zi_node_tree_remove(tree, 4, 1), 0);
    EXPECT_EQ(ids(), (std::vector<std::pair<int, int>>{{4, 2}, {4, 1}, {4, 3}}));
    EXPECT_EQ(zi_node_tree_remove(tree, 4, 7), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_node_tree_remove(nullptr, 4, 1), Z_ERR_NULL_ARG);
}

TEST_F(NodeTreeTest, CopyMakesAnIndependentTree) {
    ASSERT_EQ(zi_node_tree_add(tree, 1, 1, 4, "owned", 5, ZI_ITEM_COPY), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 1, 2, 6, "shared", 6, 0), 0);
    // With no destination and no memory object, the call makes a new tree that takes its memory
    // object from the source.
    Z_NODE_TREE* copy = zi_node_tree_copy(nullptr, tree, nullptr, ZI_ITEM_STORE);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mem, mem.get());
    ASSERT_EQ(copy->count, 2);
    EXPECT_NE(copy->items[0], tree->items[0]);
    EXPECT_NE(copy->items[0]->data, tree->items[0]->data);  // owned data is copied
    EXPECT_EQ(copy->items[1]->data, tree->items[1]->data);  // referred data stays referred
    EXPECT_EQ(copy->items[0]->tag, 4);
    zi_node_tree_free(copy);

    copy = zi_node_tree_copy(nullptr, tree, mem.get(), ZI_ITEM_COPY);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->items[1]->data, tree->items[1]->data);
    zi_node_tree_free(copy);

    // Record, array, first item and its data succeed; the second item fails.
    mem.failFrom(4);
    // Null is all the caller gets, so the half-built tree must be freed inside the call; TearDown
    // would count its blocks.
    EXPECT_EQ(zi_node_tree_copy(nullptr, tree, nullptr, ZI_ITEM_COPY), nullptr);
    mem.neverFail();
    Z_NODE_TREE* destination = zi_node_tree_new(mem.get());
    // The record exists already, so one allocation fewer than above precedes the second item:
    // array, item, data.
    mem.failFrom(3);
    EXPECT_EQ(zi_node_tree_copy(destination, tree, nullptr, ZI_ITEM_COPY), nullptr);
    mem.neverFail();
    EXPECT_EQ(destination->count, 1);  // a caller's tree keeps what was inserted
    zi_node_tree_free(destination);
    EXPECT_EQ(zi_node_tree_copy(nullptr, nullptr, mem.get(), 0), nullptr);
}

TEST_F(NodeTreeTest, CompactionPutsAllBytesInOneBlock) {
    ASSERT_EQ(zi_node_tree_add(tree, 1, 1, 0, "alpha", 5, ZI_ITEM_COPY), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 1, 2, 2, nullptr, 300, 0), 0);  // an integer: no bytes
    ASSERT_EQ(zi_node_tree_add(tree, 1, 3, 0, "beta", 4, 0), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 1, 4, 0, "gamma", 5, ZI_ITEM_COPY), 0);
    const std::size_t liveBefore = mem.liveBlocks();
    ASSERT_EQ(zi_node_tree_compact(tree, 0), 0);
    ASSERT_NE(tree->compacted, nullptr);
    // The size is 5 + 4 + 5 bytes; the integer's 300 is a value and adds nothing. The items then
    // point at offsets 0, 5 and 9.
    EXPECT_EQ(mem.sizeOf(tree->compacted), 14u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(tree->compacted), 14), "alphabetagamma");
    EXPECT_EQ(find(1, 1)->data, tree->compacted);
    EXPECT_EQ(find(1, 3)->data, tree->compacted + 5);
    EXPECT_EQ(find(1, 4)->data, tree->compacted + 9);
    EXPECT_EQ(find(1, 2)->data, nullptr);
    // The items now point into the shared block, so a remaining owning flag would make the tree
    // free addresses inside it.
    for (int id : {1, 3, 4}) EXPECT_EQ(find(1, id)->flags & ZI_ITEM_OWNS_DATA, 0);
    Z_ITEM* reserved = find(ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->length, 0);  // nothing asked for wiping
    // Two owned blocks gone; the block, the reserved item (and a larger array) came.
    EXPECT_EQ(mem.liveBlocks(), liveBefore - 2 + 2);
    mem.forgetFreed();
    zi_node_tree_free(tree);
    // TearDown would otherwise free the same tree a second time.
    tree = nullptr;
    ASSERT_FALSE(mem.freed().empty());
    EXPECT_EQ(std::string(mem.freed()[0].begin(), mem.freed()[0].end()), "alphabetagamma");
}

TEST_F(NodeTreeTest, CompactionWipesWhenAnyItemHoldsASecret) {
    ASSERT_EQ(zi_node_tree_add(tree, 1, 1, 0, "secret", 6, ZI_ITEM_COPY | ZI_ITEM_MARK_WIPE), 0);
    ASSERT_EQ(zi_node_tree_add(tree, 1, 2, 0, "public", 6, ZI_ITEM_COPY), 0);  // the last item does not wipe
    mem.forgetFreed();
    ASSERT_EQ(zi_node_tree_compact(tree, 0), 0);
    ASSERT_GE(mem.freed().size(), 1u);
    EXPECT_TRUE(allZero(mem.freed()[0])) << "the secret's own block was freed unwiped";
    // One marked item is enough to have the whole block wiped, so the recorded length is 6 + 6
    // bytes, not just the secret's 6.
    EXPECT_EQ(find(ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID)->length, 12);
    mem.forgetFreed();
    zi_node_tree_free(tree);
    tree = nullptr;
    EXPECT_TRUE(allZero(mem.freed().at(0))) << "the compacted block was freed unwiped";
}

TEST_F(NodeTreeTest, RecordedWipeLengthFollowsTheCurrentBlock) {
    ASSERT_EQ(zi_node_tree_add(tree, 1, 1, 0, "0123456789abcdef", 16, ZI_ITEM_COPY), 0);
    ASSERT_EQ(zi_node_tree_compact(tree, ZI_ITEM_MARK_WIPE), 0);
    EXPECT_EQ(find(ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID)->length, 16);
    // A smaller block later: the old length must not outlive the old block.
    ASSERT_EQ(zi_node_tree_remove(tree, 1, 1), 0);
    // The second block is 4 bytes long; a wipe still using the recorded 16 would write 12 bytes
    // past its end.
    ASSERT_EQ(zi_node_tree_add(tree, 1, 2, 0, "tiny", 4, ZI_ITEM_COPY), 0);
    mem.forgetFreed();
    ASSERT_EQ(zi_node_tree_compact(tree, 0), 0);
    EXPECT_EQ(mem.sizeOf(tree->compacted), 4u);
    const std::int32_t recorded = find(ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID)->length;
    // Both results keep the wipe inside the block: 0 skips it and 4 covers it exactly.
    EXPECT_TRUE(recorded == 0 || recorded == 4) << recorded;
    // The earlier block, holding secrets, was wiped as it went.
    bool sawOldBlock = false;
    for (const auto& block : mem.freed()) {
        // The old block is recognised by its 16 bytes. The flag makes the test fail if no such
        // block was freed, when the loop would have checked nothing.
        if (block.size() != 16) continue;
        sawOldBlock = true;
        EXPECT_TRUE(allZero(block));
    }
    EXPECT_TRUE(sawOldBlock);
}

TEST_F(NodeTreeTest, CompactionWithoutBytesOrMemoryChangesNothing) {
    ASSERT_EQ(zi_node_tree_add(tree, 1, 1, 2, nullptr, 7, 0), 0);
    ASSERT_EQ(zi_node_tree_compact(tree, 0), 0);
    EXPECT_EQ(tree->compacted, nullptr);
    EXPECT_NE(find(ZI_NODE_COMPACT_PARENT, ZI_NODE_COMPACT_ID), nullptr);

    ASSERT_EQ(zi_node_tree_add(tree, 1, 2, 0, "abc", 3, ZI_ITEM_COPY), 0);
    std::uint8_t* before = find(1, 2)->data;
    // The shared block cannot be allocated, and the item must still point at its own bytes, so
    // pointers may move only after that allocation succeeds.
    mem.failFrom(0);
    EXPECT_EQ(zi_node_tree_compact(tree, 0), Z_ERR_ALLOC_FAILURE);
    mem.neverFail();
    EXPECT_EQ(find(1, 2)->data, before);
    EXPECT_EQ(tree->compacted, nullptr);
    EXPECT_EQ(zi_node_tree_compact(nullptr, 0), Z_ERR_NULL_ARG);

    Z_NODE_TREE bare{};
    zi_node_tree_free(&bare);  // no memory object: nothing to do
    zi_node_tree_free(nullptr);
}

}  // namespace
