// One crypto context shared by threads that each make and use their own objects: the
// context's reference count, its kind-module cache and its lazily made random object are
// shared (run under ThreadSanitizer too).

#include "CrFixture.h"

#include <latch>
#include <set>
#include <thread>

namespace {

using testing_cr::CrTest;

constexpr int kThreads = 8;

TEST_F(CrTest, ThreadsShareOneContext) {
    std::latch start(kThreads);
    std::vector<Z_CR*> randoms(kThreads, nullptr);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            if (Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_RANDOM, &randoms[t]) != 0) ++failures[t];
            for (int round = 0; round < 50; ++round) {
                Z_CR* digest = nullptr;
                if (Z_CR_new(ctx, Z_CR_KIND_DIGEST, Z_ALG_SHA256, 0, &digest) != 0) {
                    ++failures[t];
                    continue;
                }
                std::uint8_t out[8];
                std::uint32_t length = sizeof out;
                if (Z_CR_digest(digest, reinterpret_cast<const std::uint8_t*>("abc"), 3, out, &length) != 0) {
                    ++failures[t];
                }
                Z_CR* copy = nullptr;
                if (digest->method->duplicate(digest, 0, &copy) != 0) ++failures[t];
                Z_CR_free(copy);
                Z_CR_free(digest);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(std::set<Z_CR*>(randoms.begin(), randoms.end()).size(), 1u) << "one default random object";
    EXPECT_EQ(ctx->references, 2) << "the caller's and the random object's";
}

}  // namespace
