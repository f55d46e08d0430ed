// The store value ciphers keep their key state for the whole process; calls from several
// threads with different keys and ciphers at once must each get the result of their own key.

#include "tokenfile/StoreValueCiphers.h"

#include "harness/Bytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using zel::test::Bytes;
using zel::test::randomBytes;

constexpr int kThreads = 4;
constexpr int kRounds = 200;

TEST(StoreValueCiphersThreads, EachCallUsesItsOwnKey) {
    struct Work {
        Bytes key;
        Bytes data;
        Bytes expected;
        int selector;
    };
    std::vector<Work> work;
    for (int t = 0; t < kThreads; ++t) {
        Work w{randomBytes(8, 10 + t), randomBytes(24 + t, 20 + t), {}, t % 2 == 0 ? 0 : 1};
        w.expected = w.data;
        ASSERT_EQ(bufferEncrypt(w.expected.data(), static_cast<int>(w.expected.size()), w.key.data(), 64, w.selector), 0);
        work.push_back(w);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const Work& w = work[t];
            for (int round = 0; round < kRounds; ++round) {
                Bytes buffer = w.data;
                if (bufferEncrypt(buffer.data(), static_cast<int>(buffer.size()), w.key.data(), 64, w.selector) != 0 ||
                    buffer != w.expected) {
                    ++wrong;
                }
                if (bufferDecrypt(buffer.data(), static_cast<int>(buffer.size()), w.key.data(), 64, w.selector) != 0 ||
                    buffer != w.data) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
