// Threads that start together: the shared random source is made exactly once, and wrapper
// objects made and dropped at once share no toolkit context.

#include "CountingOsRandom.h"

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/Gavro_CryptoFactory.h"
#include "ZEL/Crypto/Gavro_CryptoHash.h"
#include "wrapper/os_random.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace ZEL::Crypto;

// The number of threads each test starts and the number StartLine waits for. The two must stay
// equal: with fewer threads they would spin for ever, with more the first would leave early.
constexpr int kThreads = 8;

// Holds every thread until all have started, so their first calls overlap.
class StartLine {
public:
    void arriveAndWait() {
        // The count only goes up, so one StartLine serves one start: a second round would find 8
        // already reached and pass straight through.
        m_waiting.fetch_add(1);
        while (m_waiting.load() < kThreads) std::this_thread::yield();
    }

private:
    std::atomic<int> m_waiting{0};
};

TEST(WrapperThreads, OverlappingFirstCallsMakeOneSharedSource) {
    detail::setOsRandomCall(wrapper_test::countingRandom);
    StartLine start;
    // Sized before the threads start, with one slot for each: a thread writes only its own
    // element, so no lock is needed, and the joins make the writes visible to the checks.
    std::vector<SecureRandom*> seen(kThreads, nullptr);
    std::vector<int> drawn(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            auto random = getSharedSecureRandom();
            seen[t] = random.get();
            Bytes bytes(64);
            if (random) drawn[t] = random->nextBytes(bytes);
        });
    }
    for (auto& thread : threads) thread.join();
    // Taken out before the first ASSERT, which returns from the test when it fails and would leave
    // the counting call installed.
    detail::setOsRandomCall(nullptr);

    // Checked first, because eight null pointers would also compare equal.
    ASSERT_NE(seen[0], nullptr);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
        EXPECT_EQ(drawn[t], CRYPTO_OK) << "thread " << t;
    }
    EXPECT_EQ(wrapper_test::gProbes.load(), 1) << "the generator was opened more than once";
}

TEST(WrapperThreads, ObjectsMadeAndDroppedAtOnce) {
    StartLine start;
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arriveAndWait();
            for (int i = 0; i < 50; ++i) {
                auto factory = std::make_shared<Gavro_CryptoFactory>();
                // The key length follows the thread: 16, 24 and 32 bytes for t = 0, 1 and 2, then
                // 16 again for t = 3.
                auto key = factory->createSecretKey(CRYPTO_SECRET_KEY, Bytes(16 + 8 * (t % 3), static_cast<unsigned char>(i)));
                if (key) made.fetch_add(1);
                // Either outcome will do, but an exception that left the thread function would end
                // the process through std::terminate.
                try {
                    factory->createRecode(0, CRYPTO_SECRET_KEY);
                } catch (const CryptoFactoryException&) {
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(made.load(), kThreads * 50);
}

TEST(WrapperThreads, CiphersAndDigestsRunAtOnceAndAgreeWithOneThread) {
    const Bytes key(32, 0x5a), iv(16, 0xa5), plain(64, 0x3c);
    Bytes expectedCipher, expectedDigest;
    ASSERT_TRUE(aesEncryptBuffer(iv, key, plain, expectedCipher, true));
    ASSERT_EQ(Gavro_CryptoHash::create(CRYPTO_SHA256)->digest(plain, expectedDigest), CRYPTO_OK);

    StartLine start;
    std::atomic<int> agreed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arriveAndWait();
            for (int i = 0; i < 25; ++i) {
                Bytes cipher, back, digest;
                bool ok = aesEncryptBuffer(iv, key, plain, cipher, true) && aesDecryptBuffer(iv, key, cipher, back, true) &&
                          Gavro_CryptoHash::create(CRYPTO_SHA256)->digest(plain, digest) == CRYPTO_OK;
                // Counted rather than asserted in the thread: 8 threads of 25 rounds must give
                // 200, and one failed or differing round leaves the sum short.
                if (ok && cipher == expectedCipher && back == plain && digest == expectedDigest) agreed.fetch_add(1);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(agreed.load(), kThreads * 25);
}

}  // namespace
