/*
 * Checks the words for error codes, the ring of sixteen recent errors kept for a thread, and the
 * list that stores entries and also posts them to that ring. The fixture's tests run between
 * Z_GLOBAL_init and Z_GLOBAL_cleanup, so thread states do not carry over from one to the next. The
 * two WithoutInit suites need a process with no global state and so depend on earlier tests having
 * cleaned up.
 */
#include "base/err_list.h"
#include "base/err_queue.h"
#include "base/global.h"
#include "base/status.h"
#include "base/thread_id.h"
#include "lookup/err_text.h"
#include "z_global.h"
#include "lookup/lib_ctx_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Z_GLOBAL_init(), 0); }
    void TearDown() override { Z_GLOBAL_cleanup(); }
};

TEST_F(ErrorTest, CodesReadAsWordsThroughTheErrorTextResource) {
    Z_LIB_CTX* ctx = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &ctx), 0);
    const Z_RES_ITEM* item = nullptr;
    ASSERT_EQ(Z_LIB_CTX_get_resource(ctx, 4900, 200, 0, nullptr, &item), 0);
    const Z_ID_NAME* table = nullptr;
    EXPECT_EQ(Z_RES_ITEM_get_data(item, &table), Z_ERR_NOT_SUPPORTED);  // the table is request 2
    ASSERT_EQ(Z_RES_ITEM_get_extra(item, &table), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(item->flags & ZI_RES_EXACT, ZI_RES_EXACT);

    struct Case {
        std::int32_t code;
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {Z_ERR_FAILED, "FAILED", "Failed"},
        {Z_ERR_EOF, "EOF", "End Of File"},
        {Z_ERR_INIT_NOT_CALLED, "INIT_NOT_CALLED", "Init not called"},
        {Z_ERR_NULL_ARG, "NULL_ARG", "NULL argument"},
        {Z_ERR_DENIED, "DENIED", "Operation denied"},
        {Z_ERR_NO_MEMORY_ALLOCATOR, "NO_MEMORY_ALLOCATOR", "No memory allocator configured"},
        {Z_ERR_PASSWORD_REQUIRED, "PASSWORD_REQUIRED", "Password required"},  // listed after 10038
        {Z_ERR_BAD_PARAMETER, "BAD_PARAMETER", "Bad parameter"},
        {0, "NONE", "None"},
    };
    for (const Case& c : cases) {
        // Column 1 is the short name and column 2 the readable text; the last argument comes back
        // when nothing is found.
        EXPECT_STREQ(zi_id_table_find(table, c.code, 1, "?"), c.name) << c.code;
        EXPECT_STREQ(zi_id_table_find(table, c.code, 2, "?"), c.text) << c.code;
    }
    // Every library code the toolkit returns has its words; 10028-10036 have none.
    for (std::int32_t code = 10001; code <= 10038; ++code) {
        // True for 10001 to 10027 without 10006 and 10007, then for 10031, 10037 and 10038. For
        // 10030 all three parts are false, so a null return is expected.
        bool hasWords = (code <= 10027 && code != 10006 && code != 10007) || code == 10031 || code >= 10037;
        EXPECT_EQ(zi_id_table_find(table, code, 1, nullptr) != nullptr, hasWords) << code;
    }
    EXPECT_STREQ(zi_id_table_find(table, 10030, 2, "fallback"), "fallback");
    EXPECT_STREQ(zi_id_table_find(table, 10001, 3, "fallback"), "fallback");
    EXPECT_STREQ(zi_id_table_find(nullptr, 10001, 1, "fallback"), "fallback");
    Z_LIB_CTX_free(ctx);
}

TEST(IdTable, SearchStopsAtTheFirstRecordWhoseColumnIsNull) {
    // The null text in record 2 ends a search of column 2 there, while a search of column 1 runs
    // on and still finds id 3. A null acts as the end mark of its column, so records behind it
    // cannot be reached through that column.
    const Z_ID_NAME table[] = {{1, "one", "first"}, {2, "two", nullptr}, {3, "three", "third"}, {0, nullptr, nullptr}};
    EXPECT_STREQ(zi_id_table_find(table, 3, 1, "-"), "three");
    EXPECT_STREQ(zi_id_table_find(table, 3, 2, "-"), "-");  // the text column ends at record 2
    EXPECT_STREQ(zi_id_table_find(table, 1, 2, "-"), "first");
}

TEST_F(ErrorTest, TheSeventeenthErrorOverwritesTheFirst) {
    // A put moves head on by one and then writes, so put i lands in slot i % 16: the first goes to
    // slot 1 and the sixteenth wraps to slot 0. That is why head ends at 0, with tail already at
    // 1.
    for (std::uint32_t i = 1; i <= 16; ++i) zi_err_put(1, 2, i, "queue.c", static_cast<std::int32_t>(i));
    Z_ERR_STATE* state = zi_err_thread_state();
    ASSERT_NE(state, zi_err_fallback_state());
    EXPECT_EQ(state->threadId, zi_thread_id());
    EXPECT_EQ(state->head, 0);
    EXPECT_EQ(state->tail, 1);
    for (std::uint32_t i = 1; i <= 16; ++i) {
        EXPECT_EQ(state->codes[i % 16] & 0xFFF, i) << "all sixteen are stored";
    }

    // 17 % 16 is 1, so this put replaces reason 1 and pushes tail on to 2; the other fifteen slots
    // stay as they were.
    zi_err_put(1, 2, 17, "queue.c", 17);
    EXPECT_EQ(state->head, 1);
    EXPECT_EQ(state->tail, 2);
    EXPECT_EQ(state->codes[1] & 0xFFF, 17u);
    EXPECT_EQ(state->lines[1], 17);
    for (std::uint32_t i = 2; i <= 16; ++i) EXPECT_EQ(state->codes[i % 16] & 0xFFF, i);
}

TEST_F(ErrorTest, EntriesAreMaskedPackedAndKeepTheBaseName) {
    struct Case {
        std::uint32_t library, function, reason;
        const char* file;
        std::uint32_t code;
        const char* kept;
    };
    // Library is cut to 8 bits, function and reason to 12 each: 0x1FF, 0x1234 and 5 become FF, 234
    // and 005, packed as 0xFF234005. The file name is cut after its last backslash, which leaves
    // an empty string for a trailing one, while a null name stays null.
    const Case cases[] = {
        {0x1FF, 0x1234, 0x5, "C:\\src\\crypto\\bio.c", 0xFF234005, "bio.c"},
        {0x12, 0x345, 0x1678, "plain.c", 0x12345678, "plain.c"},
        {1, 1, 1, "dir/sub/unix.c", 0x01001001, "dir/sub/unix.c"},  // forward slashes do not separate
        {2, 0, 0, "trailing\\", 0x02000000, ""},
        {3, 0, 0, nullptr, 0x03000000, nullptr},
    };
    Z_ERR_STATE* state = zi_err_thread_state();
    for (const Case& c : cases) {
        zi_err_put(c.library, c.function, c.reason, c.file, 7);
        EXPECT_EQ(state->codes[state->head], c.code);
        if (c.kept == nullptr) {
            EXPECT_EQ(state->files[state->head], nullptr);
        } else {
            EXPECT_STREQ(state->files[state->head], c.kept);
        }
        EXPECT_EQ(state->dataFlags[state->head], 0);
    }
}

TEST_F(ErrorTest, OwnedDataOfAnEntryIsFreedWhenTheEntryIsOverwritten) {
    zi_err_put(1, 1, 1, "a.c", 1);
    Z_ERR_STATE* state = zi_err_thread_state();
    int slot = (state->head + 1) % 16;  // the slot the next put writes
    // The pointer and its flag are set by hand, since a put leaves both empty. The block comes
    // from the state's own memory object.
    state->data[slot] = zi_mem_alloc_ptr(state->mem, 24);  // owned: freed on overwrite
    state->dataFlags[slot] = 1;
    zi_err_put(1, 1, 2, "a.c", 2);
    EXPECT_EQ(state->data[slot], nullptr);
    EXPECT_EQ(state->dataFlags[slot], 0);
}

TEST_F(ErrorTest, RemovingAStateStartsTheRingAfresh) {
    zi_err_put(1, 1, 1, "a.c", 1);
    zi_err_put(1, 1, 2, "a.c", 2);
    EXPECT_EQ(zi_err_thread_state()->head, 2);
    // Thread id 0 stands for the calling thread. The next call to zi_err_thread_state makes a
    // fresh state, whose head is 0 again.
    zi_err_state_remove(0);
    EXPECT_EQ(zi_err_thread_state()->head, 0);
    zi_err_state_remove(zi_thread_id());
    zi_err_state_remove(12345678);  // no such thread: nothing happens
    // The table itself outlives the states taken out of it.
    EXPECT_NE(zi_err_state_get(), nullptr);
}

TEST_F(ErrorTest, StatesOfOtherThreadsGoWithTheTable) {
    // The thread never removes its state; the last clean-up must free it (the
    // sanitizer build reports a leak otherwise).
    std::thread([] {
        for (int i = 0; i < 3; ++i) zi_err_put(5, 5, 5, "thread.c", i);
        EXPECT_NE(zi_err_thread_state(), zi_err_fallback_state());
    }).join();
    ZI_HASH_TABLE* table = zi_err_state_get();
    ASSERT_NE(table, nullptr);
    // The one item is the joined worker's: the main thread has posted nothing in this test and so
    // has no state.
    EXPECT_EQ(table->items, 1u);
}

TEST(ErrorQueueWithoutInit, ErrorsGoToTheFallbackState) {
    ASSERT_EQ(zi_global_state(), nullptr);
    Z_ERR_STATE* fallback = zi_err_fallback_state();
    // The fallback state may already hold entries from earlier, so the test compares with the head
    // it finds; from 15 the next slot is 0.
    int head = fallback->head;
    zi_err_put(9, 9, 9, "x\\y.c", 3);
    EXPECT_EQ(zi_err_thread_state(), fallback);
    EXPECT_EQ(fallback->head, (head + 1) % 16);
    EXPECT_EQ(fallback->codes[fallback->head], zi_err_pack(9, 9, 9));
    EXPECT_STREQ(fallback->files[fallback->head], "y.c");
    EXPECT_EQ(zi_err_state_get(), nullptr);
}

TEST_F(ErrorTest, ErrorListsKeepTheirEntriesAndPostThemToTheQueue) {
    Zi_ERR_LIST* list = nullptr;
    EXPECT_EQ(zi_err_list_new(nullptr, nullptr), Z_ERR_NULL_ARG);
    ASSERT_EQ(zi_err_list_new(nullptr, &list), 0);
    EXPECT_EQ(zi_err_list_next(list, 0), nullptr);
    EXPECT_EQ(zi_err_list_next(list, ZI_ERR_LIST_LAST), nullptr);

    for (int i = 0; i < 6; ++i) {  // beyond the first capacity
        Zi_ERR_ENTRY* entry = zi_err_entry_new(nullptr, 0x21, 0x3, static_cast<std::uint32_t>(i), "D:\\x\\list.c", 100 + i);
        ASSERT_NE(entry, nullptr);
        // Push stores the entry and also posts it to the calling thread's ring, where the file is
        // cut to its base name.
        ASSERT_EQ(zi_err_list_push(list, entry), 0);
        Z_ERR_STATE* state = zi_err_thread_state();
        EXPECT_EQ(state->codes[state->head], zi_err_pack(0x21, 3, static_cast<std::uint32_t>(i)));
        EXPECT_STREQ(state->files[state->head], "list.c");
        EXPECT_EQ(state->lines[state->head], 100 + i);
    }
    std::uint32_t code = 0;
    // The last entry packs library 0x21, function 3 and reason 5 into 0x21003005. Reading it does
    // not move the list's position, since the loop below still starts at the first entry.
    EXPECT_EQ(zi_err_entry_code(zi_err_list_next(list, ZI_ERR_LIST_LAST), &code), 0);
    EXPECT_EQ(code, 0x21003005u);
    EXPECT_EQ(zi_err_list_next(list, 0), zi_err_list_next(list, 0));  // without bit 0 it stays put
    for (int i = 0; i < 6; ++i) {
        Zi_ERR_ENTRY* entry = zi_err_list_next(list, ZI_ERR_LIST_ADVANCE);
        ASSERT_NE(entry, nullptr);
        const char* file = nullptr;
        std::int32_t line = 0;
        EXPECT_EQ(zi_err_entry_location(entry, &file, &line), 0);
        EXPECT_STREQ(file, "D:\\x\\list.c");  // the entry keeps the whole name
        EXPECT_EQ(line, 100 + i);
    }
    EXPECT_EQ(zi_err_list_next(list, ZI_ERR_LIST_ADVANCE), nullptr);
    EXPECT_EQ(zi_err_list_clear(list), 0);
    EXPECT_EQ(zi_err_list_next(list, ZI_ERR_LIST_LAST), nullptr);

    EXPECT_EQ(zi_err_list_push(list, nullptr), Z_ERR_NULL_ARG);
    // A failed push leaves the entry with the caller, who must free it; the six entries pushed
    // above are left to the list.
    Zi_ERR_ENTRY* orphan = zi_err_entry_new(nullptr, 1, 2, 3, "o.c", 1);
    EXPECT_EQ(zi_err_list_push(nullptr, orphan), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_err_thread_state()->codes[zi_err_thread_state()->head], zi_err_pack(1, 2, 3));  // posted first
    zi_err_entry_free(orphan);
    EXPECT_EQ(zi_err_entry_code(nullptr, &code), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_err_entry_location(nullptr, nullptr, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_err_list_clear(nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_err_list_next(nullptr, 0), nullptr);
    EXPECT_EQ(zi_err_list_free(nullptr), 0);
    EXPECT_EQ(zi_err_list_free(list), 0);
}

// Without Z_GLOBAL_init there is no default memory object to fall back on, so a null one is
// refused: the list reports a code, while the entry constructor can only return null. An explicit
// object is enough to make a list, and is destroyed after the list that was allocated from it.
TEST(ErrorListWithoutInit, NeedsAMemoryObject) {
    Zi_ERR_LIST* list = nullptr;
    EXPECT_EQ(zi_err_list_new(nullptr, &list), Z_ERR_INIT_NOT_CALLED);
    EXPECT_EQ(zi_err_entry_new(nullptr, 1, 1, 1, "f", 1), nullptr);
    Z_MEM* mem = nullptr;
    ASSERT_EQ(zi_mem_new_default(&mem), 0);
    ASSERT_EQ(zi_err_list_new(mem, &list), 0);
    EXPECT_EQ(list->mem, mem);
    zi_err_list_free(list);
    zi_mem_destroy(mem);
}

}  // namespace
