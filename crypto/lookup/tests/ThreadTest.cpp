/*
 * Runs eight threads at once against the toolkit's shared state and checks that it is consistent
 * once they have joined. One test has each thread start and clean up the toolkit for itself, with
 * contexts and errors in between; another shares a single context and counts its references; the
 * last has the threads compete for one global slot. In each, Z_GLOBAL_init comes before other
 * toolkit work and is matched by a Z_GLOBAL_cleanup after the contexts are freed.
 */
#include "ResourceFixture.h"

#include "base/err_list.h"
#include "base/err_queue.h"
#include "base/global.h"
#include "base/status.h"
#include "base/thread_id.h"
#include "z_global.h"
#include "lookup/lib_ctx_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

// Calls body(t) on kThreads threads for t from 0 to 7 and returns when all have finished. The
// joins let the threads use the latch, body and the caller's locals by reference.
template <typename Body>
void runTogether(Body body) {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads may still be
        // starting.
        threads.emplace_back([&, t] {
            // No body runs until the last thread has arrived, which makes the calls overlap as
            // much as possible.
            start.arrive_and_wait();
            body(t);
        });
    }
    for (auto& thread : threads) thread.join();
}

// Every thread starts and ends the toolkit on its own, so the registry is installed and
// forgotten again and again while other threads use it.
TEST(Threads, ThreadsInitialisePostErrorsAndCleanUpAtOnce) {
    ASSERT_EQ(zi_global_state(), nullptr);
    std::atomic<int> failures{0};
    runTogether([&](int t) {
        for (int round = 0; round < 60; ++round) {
            if (Z_GLOBAL_init() != 0) ++failures;
            Z_LIB_CTX* ctx = nullptr;
            // Odd rounds pass no list and look up (4900, 200); even rounds use the fixture list
            // and its long candidate run (10, 6).
            if (Z_LIB_CTX_new(round % 2 ? nullptr : fixture::kList, 0, &ctx) != 0) {
                ++failures;
                // The early exit must still undo this round's Z_GLOBAL_init, or the final null
                // check on the global state would fail.
                Z_GLOBAL_cleanup();
                continue;
            }
            const Z_RES_ITEM* item = nullptr;
            if (Z_LIB_CTX_get_resource(ctx, round % 2 ? 4900 : 10, round % 2 ? 200 : 6, 0, nullptr, &item) != 0) {
                ++failures;
            }
            Z_LIB_CTX* view = nullptr;
            if (Z_LIB_CTX_get_shared(ctx, &view) != 0) ++failures;

            Zi_ERR_LIST* list = nullptr;
            if (zi_err_list_new(nullptr, &list) != 0) ++failures;
            for (int i = 0; i < 20; ++i) {
                auto reason = static_cast<std::uint32_t>(i);
                // Entries 0, 4, 8, 12 and 16 go to the private list and the other fifteen to the
                // thread's own queue. The last, 19, is queued, so the newest code must carry 19 in
                // its low 12 bits.
                if (i % 4 == 0) {
                    if (zi_err_list_push(list, zi_err_entry_new(nullptr, 7, static_cast<std::uint32_t>(t), reason, "t.c", i)) != 0) ++failures;
                }
                else zi_err_put(7, static_cast<std::uint32_t>(t), reason, "dir\\t.c", i);
            }
            Z_ERR_STATE* state = zi_err_thread_state();
            if (state == zi_err_fallback_state() || state->threadId != zi_thread_id() ||
                (state->codes[state->head] & 0xFFF) != 19) {
                ++failures;
            }
            zi_err_list_free(list);
            if (round % 3 == 0) zi_err_state_remove(0);
            Z_LIB_CTX_free(view);
            Z_LIB_CTX_free(ctx);
            Z_GLOBAL_cleanup();
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(zi_global_state(), nullptr);
}

// One context shared by every thread: references, lookups and the shared view.
TEST(Threads, OneContextServesEveryThread) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    Z_LIB_CTX* ctx = nullptr;
    ASSERT_EQ(Z_LIB_CTX_new(fixture::kList, 0, &ctx), 0);
    std::atomic<int> failures{0};
    runTogether([&](int t) {
        for (int round = 0; round < 300; ++round) {
            if (Z_LIB_CTX_reference(ctx) != 0) ++failures;
            const Z_RES_ITEM* item = nullptr;
            // many6 is the first (10, 6) item whose flags, 0x9, contain 8.
            if (Z_LIB_CTX_get_resource(ctx, 10, 6, 8, nullptr, &item) != 0 || item != &fixture::many6) ++failures;
            Z_LIB_CTX* view = nullptr;
            if (Z_LIB_CTX_get_shared(ctx, &view) != 0) ++failures;
            // exactA comes first and asks for exact selection, so its 0x3 does not match 1 and
            // exactB does.
            if (Z_LIB_CTX_get_resource(view, 10, 2, 1, nullptr, &item) != 0 || item != &fixture::exactB) ++failures;
            Z_LIB_CTX_free(view);
            zi_err_put(3, static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(round), "shared.c", round);
            Z_LIB_CTX_free(ctx);
        }
    });
    EXPECT_EQ(failures.load(), 0);
    // Every reference taken in the loop was given back, leaving the one from Z_LIB_CTX_new.
    EXPECT_EQ(ctx->references, 1);
    ASSERT_NE(ctx->shared, nullptr);
    EXPECT_EQ(ctx->shared->references, 1);  // only the cache holds it now
    ZI_HASH_TABLE* table = zi_err_state_get();
    ASSERT_NE(table, nullptr);
    EXPECT_GE(table->items, 1u);
    Z_LIB_CTX_free(ctx);
    Z_GLOBAL_cleanup();
}

std::atomic<int> gRaceCleanups{0};
void countCleanup(void*) { ++gRaceCleanups; }

TEST(Threads, OnePutWinsARace) {
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    int tokens[kThreads];
    std::atomic<void*> winners[kThreads];
    // Start-up may have registered entries already, so the count is compared with this baseline.
    std::int32_t registeredBefore = zi_global_state()->registered;
    runTogether([&](int t) { winners[t] = zi_global_put(15, &tokens[t], countCleanup); });
    // Losing threads must get the winner's pointer back, not their own token.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(winners[t].load(), winners[0].load());
    EXPECT_EQ(zi_global_state()->registered, registeredBefore + 1);
    Z_GLOBAL_cleanup();
    // Eight callbacks were offered, but only the one stored with the winning token may run.
    EXPECT_EQ(gRaceCleanups.load(), 1);
}

}  // namespace
