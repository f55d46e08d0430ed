// Threads and the error queue: eight threads each record an error on a certificate of their
// own and then remove their thread's record; the table is left without them, and nothing races.

#include "CertFixture.h"

#include "base/err_queue.h"
#include "base/global.h"
#include "base/lock.h"
#include "base/thread_id.h"
#include "cert/cert_methods.h"

#include <atomic>
#include <thread>
#include <vector>

namespace zel::test {
namespace {

constexpr int kThreads = 8;

class CertThreadTest : public CertTest {};

// The threads stop at a gate after recording their errors, the main thread finds their eight
// records, and then opens the gate and checks that they are gone. Keeping the threads alive until
// then also keeps their ids distinct.
TEST_F(CertThreadTest, ThreadRecordsAreRemovedFromEightThreads) {
    std::atomic<int> recorded{0};
    std::atomic<bool> go{false};
    std::vector<std::int32_t> ids(kThreads, 0);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop variable changes while the threads run.
        // Each thread writes only its own elements of ids and failures.
        threads.emplace_back([&, t] {
            Z_CERT* cert = nullptr;
            if (Z_CERT_new(ctx, nullptr, Z_CERT_TYPE_X509, &cert) != 0) {
                failures[t] = 1;
                return;
            }
            if (zi_cert_put_error(cert, 35, 100 + t, 1, "thread.cpp", t) != 0) failures[t] = 2;
            // The id must be stored before the counter is raised: the atomic increment is what
            // makes it visible to the main thread.
            ids[t] = zi_thread_id();
            static_cast<void>(Z_CERT_free(cert));
            ++recorded;
            while (!go.load()) std::this_thread::yield();
            // The argument 0 stands for the calling thread, so this has to run inside the thread
            // whose record is to go.
            zi_err_state_remove(0);
        });
    }
    while (recorded.load() < kThreads) std::this_thread::yield();
    ZI_HASH_TABLE* table = zi_err_state_get();
    ASSERT_NE(table, nullptr);
    {
        // The guard sits in a block of its own so that the lock is released before the gate opens.
        // Held across the joins, it would block a worker that needs it to remove its record.
        ZiLockGuard held(zi_global_get_locks(), ZI_LOCK_ERR_TABLE);
        for (std::int32_t id : ids) {
            // A lookup needs just the thread id, so the rest of the key stays zero.
            Z_ERR_STATE key{};
            key.threadId = id;
            EXPECT_NE(zi_hash_table_lookup(table, &key), nullptr) << id;
        }
    }
    go = true;
    // After the joins the removals are complete, and failures can be read without a race.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    ZiLockGuard held(zi_global_get_locks(), ZI_LOCK_ERR_TABLE);
    for (std::int32_t id : ids) {
        Z_ERR_STATE key{};
        key.threadId = id;
        EXPECT_EQ(zi_hash_table_lookup(table, &key), nullptr) << id;
    }
}

}  // namespace
}  // namespace zel::test
