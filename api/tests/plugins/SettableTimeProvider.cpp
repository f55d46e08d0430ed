// A time provider of the tests' own whose time the test sets: it answers the seconds in the
// environment variable SETTABLE_TIME_SECONDS at every call (and fails without one), under
// SETTABLE_TIME_GUID. Standard tokens' codes are checked at chosen moments through it.

#include "plugin/PluginExports.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class SettableTimeProvider final : public ZEL::Tavolix::ITimeProvider {
public:
    int currentTime(std::uint32_t* seconds) override {
        const char* text = std::getenv("SETTABLE_TIME_SECONDS");
        if (text == nullptr || *text == 0) return 1;
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(text, &end, 10);
        if (errno != 0 || *end != 0 || value > 0xffffffffull) return 1;
        *seconds = static_cast<std::uint32_t>(value);
        return 0;
    }
    int id(char* text) override {
        std::memcpy(text, SETTABLE_TIME_GUID, std::strlen(SETTABLE_TIME_GUID) + 1);
        return 0;
    }
};

}  // namespace

TEST_EXPORT ZEL::Tavolix::ITimeProvider* ZEL_CreateTimeProviderInstance() { return new SettableTimeProvider(); }

TEST_EXPORT void ZEL_ReleaseTimeProviderInstance(ZEL::Tavolix::ITimeProvider* provider) { delete provider; }
