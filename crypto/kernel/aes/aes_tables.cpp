/*
 * Computes the AES tables at compile time from arithmetic in GF(2^8). The S-box comes first, its
 * inverse is read off from it, and the round tables combine both with the MixColumns factors. The
 * last block of definitions publishes the results under the names declared in the header.
 */
#include "kernel/aes/aes_tables.h"

#include <array>

namespace zi_aes {
namespace {

constexpr std::uint8_t xtime(std::uint8_t x) {
    // The cast drops bit 8: 0x80 becomes 0x100 ^ 0x1b, stored as 0x1b.
    return static_cast<std::uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Shift-and-add product: mul(0x63, 3) is 0x63 ^ 0xc6 = 0xa5.
constexpr std::uint8_t mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::uint8_t rotl8(std::uint8_t x, int k) {
    return static_cast<std::uint8_t>((x << k) | (x >> (8 - k)));
}

constexpr std::array<std::uint8_t, 256> makeSbox() {
    std::array<std::uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        std::uint8_t inv = 0;
        // Zero has no inverse, so the search is skipped and s[0] becomes 0x63.
        for (int y = 1; y < 256 && x != 0; ++y) {
            if (mul(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y)) == 1) {
                inv = static_cast<std::uint8_t>(y);
                break;
            }
        }
        s[x] = static_cast<std::uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return s;
}

constexpr auto kS = makeSbox();

constexpr std::array<std::uint8_t, 256> makeInvSbox() {
    std::array<std::uint8_t, 256> inv{};
    // The S-box is a permutation, so every entry gets written exactly once.
    for (int x = 0; x < 256; ++x) inv[kS[x]] = static_cast<std::uint8_t>(x);
    return inv;
}

constexpr auto kIS = makeInvSbox();

constexpr std::uint32_t pack(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    return b0 | static_cast<std::uint32_t>(b1) << 8 | static_cast<std::uint32_t>(b2) << 16 |
           static_cast<std::uint32_t>(b3) << 24;
}

template <typename F>
constexpr std::array<std::uint32_t, 256> table32(F f) {
    std::array<std::uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) t[x] = f(x);
    return t;
}

template <typename F>
constexpr std::array<std::uint64_t, 256> table64(F f) {
    std::array<std::uint64_t, 256> t{};
    for (int x = 0; x < 256; ++x) t[x] = f(x);
    return t;
}

// Entry 0 has S = 0x63, giving bytes c6 63 63 a5, the word 0xa56363c6.
constexpr auto kTe = table32([](int x) { return pack(mul(kS[x], 2), kS[x], kS[x], mul(kS[x], 3)); });
constexpr auto kTd = table32([](int x) {
    return pack(mul(kIS[x], 14), mul(kIS[x], 9), mul(kIS[x], 13), mul(kIS[x], 11));
});

constexpr std::array<std::uint8_t, 30> makeRoundConstants() {
    std::array<std::uint8_t, 30> r{};
    r[0] = 1;
    for (int i = 1; i < 30; ++i) r[i] = xtime(r[i - 1]);
    return r;
}

constexpr auto kRcon = makeRoundConstants();

// Spot checks that stop the build if the arithmetic above is broken.
static_assert(kS[0x00] == 0x63 && kS[0x53] == 0xed && kIS[0x63] == 0x00);
static_assert(kRcon[9] == 0x36);

}  // namespace

// The extern declarations in the header give these constants external linkage; constinit
// guarantees they are ready before any dynamic initialization.
alignas(64) constinit const std::array<std::uint8_t, 256> kSbox = kS;
alignas(64) constinit const std::array<std::uint8_t, 256> kInvSbox = kIS;
constinit const std::array<std::uint8_t, 30> kRoundConstants = kRcon;
alignas(64) constinit const std::array<std::uint32_t, 256> kEncTable = kTe;
alignas(64) constinit const std::array<std::uint32_t, 256> kDecTable = kTd;
alignas(64) constinit const std::array<std::uint64_t, 256> kEncTable2 =
    table64([](int x) { return kTe[x] | static_cast<std::uint64_t>(kTe[x]) << 32; });
alignas(64) constinit const std::array<std::uint64_t, 256> kDecTable2 =
    table64([](int x) { return kTd[x] | static_cast<std::uint64_t>(kTd[x]) << 32; });
// S sits at byte 4 so that loads at offsets 4, 3, 2 and 1 put it in byte 0, 1, 2 and 3, with zeros
// elsewhere.
alignas(64) constinit const std::array<std::uint64_t, 256> kEncLast2 =
    table64([](int x) { return static_cast<std::uint64_t>(kS[x]) << 32; });
alignas(64) constinit const std::array<std::uint64_t, 256> kDecLast2 =
    table64([](int x) { return kIS[x] | static_cast<std::uint64_t>(kIS[x]) << 32; });

}  // namespace zi_aes
