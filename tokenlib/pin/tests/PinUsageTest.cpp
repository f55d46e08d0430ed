// The PIN usage of a token description: every AddPIN of {-1, 0, 1, 2} against every PinType
// of {-1, 0, 1, 5}, the rows written out from the rule a provisioning server and a token
// file both rely on (PinType 1 never needs a PIN; AddPIN 0 is a fob-style PIN; AddPIN 1, or
// PinType 0 with another AddPIN, a mixed one).

#include "pin/PinUsage.h"

#include <gtest/gtest.h>

namespace ZEL::Tavolix {
namespace {

struct Row {
    int addPin;
    int pinType;
    PinUsage expected;
};

constexpr PinUsage kNone{0, 0, 0};
constexpr PinUsage kFob{1, 0, 1};
constexpr PinUsage kMixed{1, 1, 0};

TEST(PinUsageFromAttributes, EveryAddPinAgainstEveryPinType) {
    const Row rows[] = {
        {-1, -1, kNone}, {-1, 0, kMixed}, {-1, 1, kNone}, {-1, 5, kNone},
        {0, -1, kFob},   {0, 0, kFob},    {0, 1, kNone},  {0, 5, kFob},
        {1, -1, kMixed}, {1, 0, kMixed},  {1, 1, kNone},  {1, 5, kMixed},
        {2, -1, kNone},  {2, 0, kMixed},  {2, 1, kNone},  {2, 5, kNone},
    };
    for (const Row& row : rows) {
        const PinUsage usage = pinUsageFromAttributes(row.addPin, row.pinType);
        EXPECT_EQ(usage, row.expected) << "AddPIN " << row.addPin << " PinType " << row.pinType << ": {"
                                       << int(usage.pinRequired) << ", " << int(usage.pinMixed) << ", "
                                       << int(usage.fobStyle) << "}";
    }
}

}  // namespace
}  // namespace ZEL::Tavolix
