// Several threads starting and stopping the implicit session at once: exactly one start and
// one stop succeed each round, and no second implicit session is ever made, while the
// handle-less exports are called meanwhile. Run under ThreadSanitizer too.

#include "ApiTestFixture.h"

#include "ApiState.h"

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

using zel::test::ApiTest;

inline constexpr int kThreads = 4;
inline constexpr int kRounds = 6;

class LegacyThreads : public ApiTest {
protected:
    void TearDown() override {
        static_cast<void>(StopPelora());  // a test may have stopped it already
        ApiTest::TearDown();
    }
};

TEST_F(LegacyThreads, OneStartAndOneStopWinEachRound) {
    const int before = open();
    std::barrier sync(kThreads);
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::vector<int> startsPerRound(kRounds);
    std::vector<int> stopsPerRound(kRounds);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                sync.arrive_and_wait();
                started += StartPelora();
                tagLEGACYDEVICEINFO record;
                static_cast<void>(GetPRNInfo(&record));  // fails while another thread is still opening the session
                char passcode[6 + 9];
                static_cast<void>(AddPINToPRN("123456", "", passcode));  // likewise
                sync.arrive_and_wait();
                if (t == 0) startsPerRound[round] = started.exchange(0);
                sync.arrive_and_wait();
                stopped += StopPelora();
                sync.arrive_and_wait();
                if (t == 0) stopsPerRound[round] = stopped.exchange(0);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int round = 0; round < kRounds; ++round) {
        EXPECT_EQ(startsPerRound[round], 1) << "round " << round;
        EXPECT_EQ(stopsPerRound[round], 1) << "round " << round;
    }
    // One session per round and nothing more: handles are numbered one after the other.
    EXPECT_EQ(open(), before + kRounds + 1);
}

}  // namespace
