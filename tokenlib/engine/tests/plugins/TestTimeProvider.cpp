// A time provider of the tests' own that tells a fixed time, built into several shared
// objects: TEST_TIME_GUID (braced text) and TEST_TIME_SECONDS choose what it reports;
// TEST_TIME_NO_RELEASE leaves out the release export.

#include "plugin/PluginExports.h"

#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class FixedTimeProvider final : public ZEL::Tavolix::ITimeProvider {
public:
    int currentTime(std::uint32_t* seconds) override {
        *seconds = TEST_TIME_SECONDS;
        return 0;
    }
    int id(char* text) override {
        std::memcpy(text, TEST_TIME_GUID, std::strlen(TEST_TIME_GUID) + 1);
        return 0;
    }
};

int g_released = 0;

}  // namespace

TEST_EXPORT ZEL::Tavolix::ITimeProvider* ZEL_CreateTimeProviderInstance() { return new FixedTimeProvider(); }

#ifndef TEST_TIME_NO_RELEASE
TEST_EXPORT void ZEL_ReleaseTimeProviderInstance(ZEL::Tavolix::ITimeProvider* provider) {
    ++g_released;
    delete provider;
}
#endif

TEST_EXPORT int TestTime_Released() { return g_released; }
