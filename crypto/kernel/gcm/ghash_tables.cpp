// "gf2 8k": portable GHASH. X times H is linear in X, so it is the xor of the products of
// X's 32 nibbles, each at its place, with H: a table per nibble place holds the 16 multiples,
// and a block costs 32 lookups with no bit loop and no reduction step.

#include "kernel/gcm/gcm.h"

#include "base/secure_mem.h"

#include <cstring>

namespace {

// A GF(2^128) element as two big-endian halves: the first bit of byte 0 (the coefficient of
// x^0) is the top bit of hi.
struct U128 {
    std::uint64_t hi, lo;
};

constexpr std::uint32_t kPlaces = 32;
using Table = U128[kPlaces][16];
static_assert(sizeof(Table) == 8192);

std::uint64_t loadBe64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}
void storeBe64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// V times x: one place towards the end of the block, the bit that falls out reduced with
// x^128 = x^7 + x^2 + x + 1 (0xE1 in the first byte).
U128 timesX(U128 v) {
    std::uint64_t carry = v.lo & 1;
    v.lo = v.lo >> 1 | v.hi << 63;
    v.hi = v.hi >> 1 ^ (carry ? 0xE100000000000000ull : 0);
    return v;
}

void precompute(void* table, const std::uint8_t h[16]) {
    auto& t = *static_cast<Table*>(table);
    // H x^k for the 128 bit places k; the multiples of a nibble are xors of four of them.
    U128 powers[128];
    U128 v{loadBe64(h), loadBe64(h + 8)};
    for (U128& p : powers) {
        p = v;
        v = timesX(v);
    }
    for (std::uint32_t place = 0; place < kPlaces; ++place) {
        for (std::uint32_t n = 0; n < 16; ++n) {
            U128 sum{0, 0};
            for (std::uint32_t bit = 0; bit < 4; ++bit) {
                if (n >> (3 - bit) & 1) {
                    sum.hi ^= powers[4 * place + bit].hi;
                    sum.lo ^= powers[4 * place + bit].lo;
                }
            }
            t[place][n] = sum;
        }
    }
    zi_mem_wipe(powers, sizeof powers);
    zi_mem_wipe(&v, sizeof v);
}

inline U128 timesH(U128 x, const Table& t) {
    U128 z{0, 0};
    for (std::uint32_t i = 0; i < 16; ++i) {
        std::uint32_t shift = 60 - 4 * i;
        const U128& a = t[i][x.hi >> shift & 15];
        const U128& b = t[16 + i][x.lo >> shift & 15];
        z.hi ^= a.hi ^ b.hi;
        z.lo ^= a.lo ^ b.lo;
    }
    return z;
}

void absorb(std::uint8_t x[16], const std::uint8_t* data, std::uint32_t length, const void* table) {
    const auto& t = *static_cast<const Table*>(table);
    U128 acc{loadBe64(x), loadBe64(x + 8)};
    for (; length >= 16; length -= 16, data += 16) {
        acc.hi ^= loadBe64(data);
        acc.lo ^= loadBe64(data + 8);
        acc = timesH(acc, t);
    }
    if (length != 0) {
        std::uint8_t last[16] = {};
        std::memcpy(last, data, length);
        acc.hi ^= loadBe64(last);
        acc.lo ^= loadBe64(last + 8);
        acc = timesH(acc, t);
        zi_mem_wipe(last, sizeof last);
    }
    storeBe64(x, acc.hi);
    storeBe64(x + 8, acc.lo);
}

constexpr ZI_GHASH_METHOD kGf2_8k = {"gf2 8k", precompute, absorb, sizeof(Table)};

}  // namespace

const ZI_GHASH_METHOD* zi_ghash_gf2_8k() { return &kGf2_8k; }
