// The per-thread error table when its bucket array cannot grow: every thread still gets a
// state of its own, and no state is freed while the table holds it.

#include "base/err_queue.h"
#include "base/global.h"
#include "base/hash_table.h"
#include "base/mem.h"
#include "base/status.h"
#include "z_global.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// A memory object over the C allocator that refuses every resize and remembers the blocks it
// handed out, so that a free of a block it does not hold (twice, or someone else's) shows.
class NoGrowthMem {
public:
    NoGrowthMem() {
        m_table = *zi_mem_system_method();
        m_table.allocate = allocate;
        m_table.resize = resize;
        m_table.release = release;
        m_mem.method = &m_table;
        m_mem.user = reinterpret_cast<std::uintptr_t>(this);
    }
    Z_MEM* get() { return &m_mem; }
    std::size_t live() {
        std::lock_guard guard(m_lock);
        return m_live.size();
    }
    int strayFrees() const { return m_strayFrees.load(); }
    int refusedResizes() const { return m_refusedResizes.load(); }

private:
    static NoGrowthMem* self(Z_MEM* mem) { return reinterpret_cast<NoGrowthMem*>(mem->user); }
    static ZiStatus allocate(void** out, std::uint32_t size, Z_MEM* mem, std::uint32_t flags) {
        ZiStatus rc = zi_mem_system_method()->allocate(out, size, mem, flags);
        if (rc == 0) {
            std::lock_guard guard(self(mem)->m_lock);
            self(mem)->m_live.insert(*out);
        }
        return rc;
    }
    static ZiStatus resize(void**, std::uint32_t, Z_MEM* mem, std::uint32_t, std::uint32_t) {
        ++self(mem)->m_refusedResizes;
        return ZI_ST_NO_MEMORY;
    }
    static ZiStatus release(void* ptr, Z_MEM* mem) {
        NoGrowthMem* m = self(mem);
        {
            std::lock_guard guard(m->m_lock);
            if (ptr != nullptr && m->m_live.erase(ptr) == 0) {
                ++m->m_strayFrees;
                return ZI_ST_OK;  // not ours to free
            }
        }
        return zi_mem_system_method()->release(ptr, mem);
    }

    Z_MEM_METHOD m_table{};
    Z_MEM m_mem{};
    std::mutex m_lock;
    std::set<void*> m_live;
    std::atomic<int> m_strayFrees{0};
    std::atomic<int> m_refusedResizes{0};
};

constexpr int kThreads = 40;

TEST(ErrorTable, EveryThreadKeepsItsStateWhenTheBucketArrayCannotGrow) {
    NoGrowthMem mem;
    ASSERT_EQ(Z_GLOBAL_init(), 0);
    ZI_HASH_TABLE* table = zi_err_table_new(mem.get());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(zi_err_state_put(table), table) << "an error table stood already";

    // The threads stay alive until all have posted, so that each has its own thread id.
    std::latch posted(kThreads);
    std::atomic<int> ownStates{0}, keptStates{0}, recorded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Z_ERR_STATE* state = zi_err_thread_state();
            const auto reason = static_cast<std::uint32_t>(100 + t);
            zi_err_put(7, 1, reason, "dir\\growth.c", t);
            if (state != zi_err_fallback_state()) {
                ++ownStates;
                if ((state->codes[state->head] & 0xFFF) == reason) ++recorded;
            }
            posted.arrive_and_wait();
            if (zi_err_thread_state() == state) ++keptStates;
        });
    }
    for (auto& thread : threads) thread.join();

    EXPECT_GT(mem.refusedResizes(), 0) << "the table never tried to grow its bucket array";
    EXPECT_EQ(ownStates.load(), kThreads);
    EXPECT_EQ(recorded.load(), kThreads);
    EXPECT_EQ(keptStates.load(), kThreads);
    EXPECT_EQ(table->items, static_cast<std::uint32_t>(kThreads));

    Z_GLOBAL_cleanup();  // the table's clean-up frees every state, then the table
    EXPECT_EQ(mem.strayFrees(), 0);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
