/*
 * Checks the wipe and the constant-time comparison by their results; timing is not measured.
 */
#include "base/secure_mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

TEST(SecureMem, WipeZeroesExactlyTheGivenRange) {
    std::array<std::uint8_t, 64> buffer;
    buffer.fill(0xA5);
    // Offset 8 plus 40 bytes ends at 48, leaving 8 guard bytes before and 16 after.
    zi_mem_wipe(buffer.data() + 8, 40);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 8, [](auto b) { return b == 0xA5; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + 8, buffer.begin() + 48, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + 48, buffer.end(), [](auto b) { return b == 0xA5; }));
    zi_mem_wipe(nullptr, 16);  // nothing to wipe, no crash
    zi_mem_wipe(buffer.data(), 0);
}

TEST(SecureMem, ConstantTimeEqualityFindsAnyDifferingByte) {
    std::array<std::uint8_t, 32> a{}, b{};
    EXPECT_TRUE(zi_mem_equal_ct(a.data(), b.data(), a.size()));
    for (std::size_t i = 0; i < a.size(); ++i) {
        b = a;
        b[i] ^= 0x80;
        EXPECT_FALSE(zi_mem_equal_ct(a.data(), b.data(), a.size())) << i;
    }
    // b still differs in its last byte here, yet a length of 0 compares nothing and counts as
    // equal.
    EXPECT_TRUE(zi_mem_equal_ct(a.data(), b.data(), 0));
}

}  // namespace
