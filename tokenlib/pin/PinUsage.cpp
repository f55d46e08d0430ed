/*
 * Turns two attribute numbers into PIN flags; the first matching test wins.
 */
#include "PinUsage.h"

namespace ZEL::Tavolix {

namespace {
constexpr int kPinTypeNone = 1;
constexpr int kPinTypeMixed = 0;
constexpr int kAddPinFob = 0;
constexpr int kAddPinMixed = 1;
}  // namespace

PinUsage pinUsageFromAttributes(int addPin, int pinType) {
    if (pinType == kPinTypeNone) return {0, 0, 0};
    // Tested before the mixed case, so AddPIN 0 with PinType 0 is fob-style.
    if (addPin == kAddPinFob) return {1, 0, 1};
    if (addPin == kAddPinMixed || pinType == kPinTypeMixed) return {1, 1, 0};
    return {0, 0, 0};
}

}  // namespace ZEL::Tavolix
