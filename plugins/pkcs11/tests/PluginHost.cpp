/*
 * Runs each plug-in test inside a small host of its own. SetUp resets the fake module and the
 * counters, installs the counting allocator and a clock that the test controls, and TearDown
 * checks that the test left no use, buffer or thread behind. The clock and sleep counters are
 * static, so the plug-in's clock functions reach them without holding a fixture.
 */
#include "PluginHost.h"

#include "CountingAllocator.h"
#include "harness/Process.h"

namespace zel::test {

std::atomic<std::time_t> PluginHostTest::s_now{0};
std::atomic<long long> PluginHostTest::s_slept{0};
std::atomic<int> PluginHostTest::s_sleeps{0};

Bytes bytesOf(const std::string& text) {
    return Bytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

std::string textOf(const Bytes& s) {
    // The length is passed along, so zero bytes inside the text survive.
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

std::string textOf(const ZEL::Tavolix::ZtpString<char>& s) {
    return s.data() == nullptr ? std::string() : std::string(s.data(), s.length());
}

void PluginHostTest::SetUp() {
    fake_otp_reset();
    resetAllocationCounts();
    ASSERT_EQ(ZEL_ZTP_SetAllocator(countingAllocate, countingRelease), 0);
    settings.configure();
    s_now = std::time(nullptr);
    s_slept = 0;
    s_sleeps = 0;
    ZEL::Brandle::setPluginClock({[] { return s_now.load(); },
                                  [](std::chrono::milliseconds pause) {
                                      // A pause is only recorded and returns at once; s_now does
                                      // not move with it.
                                      s_slept += pause.count();
                                      ++s_sleeps;
                                  }});
}

void PluginHostTest::TearDown() {
    EXPECT_EQ(ZEL::Brandle::providerUseCount(), 0) << "the test gave back every provider";
    EXPECT_EQ(ZEL::Brandle::dllInfoUseCount(), 0) << "the test gave back every information object";
    const AllocationCounts counts = allocationCounts();
    EXPECT_EQ(counts.outstanding(), 0u) << "every buffer came back to the host's free";
    EXPECT_EQ(counts.releasedNotWiped, 0u) << "every buffer was wiped first";
    // Threads may end a little after the release that stops them, so this polls instead of looking
    // once.
    EXPECT_TRUE(eventually([] { return threadsNamed("QThread") == 0; }))
        << "every thread the plug-in started has exited";
    ZEL::Brandle::setPluginClock({});
    static_cast<void>(ZEL_ZTP_SetAllocator(nullptr, nullptr));
    fake_otp_reset();
}

}  // namespace zel::test
