#pragma once

// Time providers: plug-ins that tell the time instead of the system clock.

#include <cstdint>

namespace ZEL::Tavolix {

// Room for a braced GUID text and its terminator.
inline constexpr int kTimeProviderIdSize = 39;

class ITimeProvider {
public:
    virtual ~ITimeProvider() {}
    // 0 with the current time in seconds since 1970 UTC; 1 on failure.
    [[nodiscard]] virtual int currentTime(std::uint32_t* seconds) = 0;
    // Writes the provider's braced GUID text and a terminator into kTimeProviderIdSize bytes; 0.
    [[nodiscard]] virtual int id(char* text) = 0;
};

class ITimeProviderLoader {
public:
    virtual ~ITimeProviderLoader() {}
    virtual ITimeProvider* provider() = 0;  // the time provider in effect
};

}  // namespace ZEL::Tavolix
