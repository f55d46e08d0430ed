// Many threads over many sessions: every code request answers, every answer is the one the
// device gives, and nothing deadlocks. Run under ThreadSanitizer too.

#include "ApiTestFixture.h"

#include "platform/SettingsLocator.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdlib.h>
#include <thread>
#include <vector>

namespace {

using zel::test::ApiTest;

inline constexpr int kThreads = 16;
inline constexpr int kSessions = 8;

int requestsPerThread() {
    if (const char* forced = std::getenv("ZEL_API_THREAD_REQUESTS")) return std::atoi(forced);
    // 10^4 each in a plain build; the instrumented builds take a tenth unless asked for all.
    const char* slow = std::getenv("ZEL_TEST_SLOW");
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    return slow != nullptr && std::strcmp(slow, "1") == 0 ? 10000 : 1000;
#else
    (void)slow;
    return 10000;
#endif
}

// Every code request selects its token and so stores the DefaultToken setting; the settings
// go to a memory file system so that the disk's flushes do not set the pace.
class ApiThreads : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        char pattern[] = "/dev/shm/zel-api-threads-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) {
            memorySettings = pattern;
            env.set(ZEL::Platform::kSettingsRootVariable, memorySettings.string());
            registerPlugin(ENGINE_TEST_SCRIPTED_PLUGIN);
        }
    }
    void TearDown() override {
        ApiTest::TearDown();
        if (!memorySettings.empty()) std::filesystem::remove_all(memorySettings);
    }
    std::filesystem::path memorySettings;
};

TEST_F(ApiThreads, SixteenThreadsOverEightSessions) {
    std::vector<int> sessions;
    for (int i = 0; i < kSessions; ++i) sessions.push_back(open());
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::atomic<int> refreshed{0};
    ClosesSessions closeFirst{this};
    for (int s : sessions) {
        ASSERT_EQ(SetRefreshCallback(s, [](void* c) { ++*static_cast<std::atomic<int>*>(c); }, &refreshed), 1);
    }
    const int requests = requestsPerThread();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const char* serials[] = {"1000", "2000", "3000"};
            for (int i = 0; i < requests; ++i) {
                const int session = sessions[static_cast<std::size_t>((t + i) % kSessions)];
                const char* serial = serials[(t + i) % 3];
                const bool next = (i % 2) == 1;
                char pass[17];
                char code[17];
                INT seconds = 0;
                const BOOL ok = next ? GetNextCode(session, serial, "", &seconds, pass, code)
                                     : GetCurrentCode(session, serial, "", &seconds, pass, code);
                if (ok != 1) {
                    ++failed;
                    continue;
                }
                const bool onB = std::strcmp(serial, "3000") == 0;
                const char* expected = onB ? (next ? "222222" : "111111") : (next ? "654321" : "123456");
                if (std::strcmp(code, expected) != 0 || std::strcmp(pass, expected) != 0 || seconds != 17) ++wrong;
                if (t == 0 && i % 500 == 0 && !SetTokenLabel(session, "1000", "busy"))
                    ++wrong;  // spreads to the others
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(refreshed.load(), (requests + 499) / 500 * (kSessions - 1));
}

// A plug-in tells of changes from a thread of its own while other threads list tokens and ask
// for codes: the engine's token lists are rebuilt by the notices and read by the calls, and
// neither sees the other half done.
TEST_F(ApiThreads, PluginNoticesWhileCallsRun) {
    std::vector<int> sessions;
    for (int i = 0; i < 4; ++i) sessions.push_back(open());
    ClosesSessions closeFirst{this};
    ASSERT_NE(a->callback, nullptr);
    const int requests = requestsPerThread() / 10;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread plugin([&] {
        const int tokensChanged = ZEL::kZtpNotifyTokensChanged;
        while (!done) a->callback->notify(&tokensChanged);
    });
    std::vector<std::thread> callers;
    for (int session : sessions) {
        callers.emplace_back([&, session] {
            for (int i = 0; i < requests; ++i) {
                INT count = 0;
                INT selected = 0;
                UINT size = 0;
                static_cast<void>(
                    EnumToken(session, &count, &selected, nullptr, &size));  // the size probe fails by design
                char pass[17];
                char code[17];
                INT seconds = 0;
                if (count != 3 || GetCurrentCode(session, "1000", "", &seconds, pass, code) != 1 ||
                    std::strcmp(code, "123456") != 0) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    done = true;
    plugin.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
