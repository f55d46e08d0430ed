// Eight threads drawing from one generator stack behind its lock layer, with the toolkit's
// mutex lock installed as the provider installs it: every request is served whole, exactly
// once, and the run is clean under ThreadSanitizer.

#include "RandTestSupport.h"

#include "base/lock.h"
#include "base/mutex_lock_factory.h"
#include "base/status.h"
#include "kernel/mac/mac.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/sha/sha_methods.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using zel::test::Bytes;
using zel::test::RandStack;
using zel::test::TestMem;

constexpr int kThreads = 8;
constexpr int kRequests = 200;
constexpr std::uint32_t kBlock = 32;

// An instantiated SHA-256 HMAC_DRBG over a pad, with whatever layers `above` lists on top.
void buildStack(RandStack& pads, RandStack& stack, std::initializer_list<const Z_RAND_METHOD*> above) {
    Z_RAND_CTX* pad = pads.push(zi_rand_otp_method());
    Bytes seed = zel::test::randomBytes(48, 42);
    ASSERT_EQ(zi_rand_ctx_seed(pad, seed.data(), 48), ZI_ST_OK);
    Z_RAND_CTX* g = stack.push(zi_rand_hmac_drbg_method());
    std::uint32_t strength = 256;
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_HMAC_METHOD,
                                   const_cast<Z_DIGEST_METHOD*>(zi_method_hmac())),
              ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_STRENGTH, &strength), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_set_info(g, ZI_RAND_CTRL_HMAC, ZI_RAND_SUB_DIGEST,
                                   const_cast<Z_DIGEST_METHOD*>(zi_method_sha256_k8_64_fast())),
              ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_ctrl(g, ZI_RAND_CTRL_SET_ENTROPY, 0, pad), ZI_ST_OK);
    ASSERT_EQ(zi_rand_ctx_ctrl(g, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr), ZI_ST_OK);
    for (const Z_RAND_METHOD* m : above) stack.push(m);
}

TEST(RandThreads, EightThreadsShareOneLockedGenerator) {
    TestMem mem;
    Z_LOCK* lock = nullptr;
    ASSERT_EQ(zi_lock_new(zi_mutex_lock_factory(), mem.get(), &lock), 0);
    RandStack pads(mem.get()), stack(mem.get());
    buildStack(pads, stack, {zi_rand_buffer_method(), zi_rand_lock_method()});
    ZI_RAND_LOCK_RECORD record = {mem.get(), zi_rand_provider_lock, 0, lock};
    ASSERT_EQ(zi_rand_ctx_set_info(stack.top(), ZI_RAND_SET_LOCK, 1, &record), ZI_ST_OK);
    // The buffer passes whole requests down, so each request is one generator call.
    ASSERT_EQ(zi_rand_ctx_ctrl(stack.top(), ZI_RAND_CTRL_SET_MODE, 1, nullptr), ZI_ST_OK);

    std::vector<std::vector<Bytes>> drawn(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRequests; ++i) {
                ZiStatus rc;
                Bytes got = zel::test::draw(stack.top(), kBlock, &rc);
                if (rc != 0 || got.size() != kBlock) ++failures[t];
                drawn[t].push_back(got);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;

    // The same number of requests from a twin on one thread gives the same blocks; under the
    // lock the threads only change who got which block.
    RandStack twinPads(mem.get()), twin(mem.get());
    buildStack(twinPads, twin, {});
    std::vector<Bytes> expected, got;
    for (int i = 0; i < kThreads * kRequests; ++i) {
        ZiStatus rc;
        expected.push_back(zel::test::draw(twin.top(), kBlock, &rc));
    }
    for (const auto& perThread : drawn) got.insert(got.end(), perThread.begin(), perThread.end());
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_TRUE(expected == got) << "every block served exactly once";
    zi_lock_release(lock);
}

}  // namespace
