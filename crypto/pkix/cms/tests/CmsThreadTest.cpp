// Threads asking one CMS context for a sub-context at once: each made outside the lock, one kept
// and handed to every thread, the others released (ThreadSanitizer watches the publication).

#include "CmsFixture.h"

#include <thread>

namespace zel::test {
namespace {

constexpr int kThreads = 2;
constexpr int kRounds = 20;

using CmsThreadTest = CmsTest;

TEST_F(CmsThreadTest, LazySubContextsRaceToOneObject) {
    for (int round = 0; round < kRounds; ++round) {
        Z_CMS_CTX* fresh = nullptr;
        ASSERT_EQ(zi_cms_ctx_create(lib, nullptr, &fresh), 0);
        for (std::int32_t id : {ZI_CMS_CTX_CRYPTO, ZI_CMS_CTX_CERTS, ZI_CMS_CTX_TIME, ZI_CMS_CTX_KEYS}) {
            void* seen[kThreads] = {};
            int results[kThreads] = {-1, -1};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([&, t] { results[t] = zi_cms_ctx_get_info(fresh, id, &seen[t]); });
            }
            for (std::thread& thread : threads) thread.join();
            for (int t = 0; t < kThreads; ++t) ASSERT_EQ(results[t], 0);
            EXPECT_NE(seen[0], nullptr);
            EXPECT_EQ(seen[0], seen[1]) << id;
            void* kept = nullptr;
            ASSERT_EQ(zi_cms_ctx_get_info(fresh, id, &kept), 0);
            EXPECT_EQ(kept, seen[0]);
        }
        // References taken and dropped from both threads at once.
        std::thread other([fresh] {
            for (int i = 0; i < 50; ++i) {
                static_cast<void>(zi_cms_ctx_ctrl(fresh, ZI_CMS_CTX_REFERENCE, 0, nullptr));
                static_cast<void>(zi_cms_ctx_free(fresh));
            }
        });
        for (int i = 0; i < 50; ++i) {
            static_cast<void>(zi_cms_ctx_ctrl(fresh, ZI_CMS_CTX_REFERENCE, 0, nullptr));
            static_cast<void>(zi_cms_ctx_free(fresh));
        }
        other.join();
        EXPECT_EQ(fresh->references, 1);
        static_cast<void>(zi_cms_ctx_free(fresh));
    }
}

}  // namespace
}  // namespace zel::test
