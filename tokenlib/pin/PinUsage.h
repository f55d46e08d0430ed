#pragma once

// How a token description's AddPIN and PinType numbers become the token's PIN flags. The
// CT-KIP provisioning data and the token-file import both read their tokens' PIN usage here.

#include <cstdint>

namespace ZEL::Tavolix {

// Three flags, each 0 or 1. Callers take the first and the third.
struct PinUsage {
    std::uint8_t pinRequired = 0;  // the token's PIN-required flag
    std::uint8_t pinMixed = 0;     // set with pinRequired by AddPIN 1 and by PinType 0 with AddPIN other than 0
    std::uint8_t fobStyle = 0;     // the token's fob-style flag
    bool operator==(const PinUsage&) const = default;
};
static_assert(sizeof(PinUsage) == 3);

// AddPIN 0 or 1 or another number, PinType a number; -1 stands for a missing value.
// PinType 1 needs no PIN; else AddPIN 0 gives {1, 0, 1}, AddPIN 1 {1, 1, 0}, and any other
// AddPIN {1, 1, 0} with PinType 0 and no PIN with any other PinType.
PinUsage pinUsageFromAttributes(int addPin, int pinType);

}  // namespace ZEL::Tavolix
