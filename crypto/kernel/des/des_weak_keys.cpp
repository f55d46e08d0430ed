// The DES key check: the 4 weak, 12 semi-weak and 48 possibly weak keys. They are the keys
// whose halves C and D after PC-1 each repeat one of the 4-bit patterns 0000, 1111, 0101,
// 1010, 0011, 0110, 1100 or 1001, so that the key schedule yields only one, two or four
// distinct round keys. Listed here with odd parity; the comparison ignores parity bits.

#include "kernel/des/des.h"

#include "base/status.h"
#include "z_data.h"

#include <cstdint>

namespace {

constexpr std::uint64_t kWeakKeys[64] = {
    // weak
    0x0101010101010101, 0xFEFEFEFEFEFEFEFE, 0xE0E0E0E0F1F1F1F1, 0x1F1F1F1F0E0E0E0E,
    // semi-weak, in pairs
    0x01FE01FE01FE01FE, 0xFE01FE01FE01FE01, 0x1FE01FE00EF10EF1, 0xE01FE01FF10EF10E,
    0x01E001E001F101F1, 0xE001E001F101F101, 0x1FFE1FFE0EFE0EFE, 0xFE1FFE1FFE0EFE0E,
    0x011F011F010E010E, 0x1F011F010E010E01, 0xE0FEE0FEF1FEF1FE, 0xFEE0FEE0FEF1FEF1,
    // possibly weak
    0x1F1F01010E0E0101, 0x011F1F01010E0E01, 0x01011F1F01010E0E, 0x1F01011F0E01010E,
    0xFEFEE0E0FEFEF1F1, 0xE0FEFEE0F1FEFEF1, 0xE0E0FEFEF1F1FEFE, 0xFEE0E0FEFEF1F1FE,
    0xFE1FE001FE0EF101, 0xE01FFE01F10EFE01, 0xE001FE1FF101FE0E, 0xFE01E01FFE01F10E,
    0x1FFE01E00EFE01F1, 0x01FE1FE001FE0EF1, 0x01E01FFE01F10EFE, 0x1FE001FE0EF101FE,
    0xE0E00101F1F10101, 0xFEFE1F1FFEFE0E0E, 0xFEE01F01FEF10E01, 0xE0FE011FF1FE010E,
    0xFEFE0101FEFE0101, 0xE0FE1F01F1FE0E01, 0xE0E01F1FF1F10E0E, 0xFEE0011FFEF1010E,
    0x01E0E00101F1F101, 0x1FFEFE1F0EFEFE0E, 0x1FE0FE010EF1FE01, 0x01FEE01F01FEF10E,
    0x1FFEE0010EFEF101, 0x01FEFE0101FEFE01, 0x01E0FE1F01F1FE0E, 0x1FE0E01F0EF1F10E,
    0x0101E0E00101F1F1, 0x1F1FFEFE0E0EFEFE, 0x1F01FEE00E01FEF1, 0x011FE0FE010EF1FE,
    0x1F1FE0E00E0EF1F1, 0x011FFEE0010EFEF1, 0x0101FEFE0101FEFE, 0x1F01E0FE0E01F1FE,
    0xE00101E0F10101F1, 0xFE1F1FFEFE0E0EFE, 0xFE011FE0FE010EF1, 0xE01F01FEF10E01FE,
    0xFE1F01E0FE0E01F1, 0xE01F1FE0F10E0EF1, 0xE0011FFEF1010EFE, 0xFE0101FEFE0101FE,
};

constexpr std::uint64_t kWithoutParity = 0xFEFEFEFEFEFEFEFE;

std::uint64_t loadBe64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

int zi_des_weak_key_check(const Z_DATA* key) {
    if (key == nullptr) return Z_ERR_NULL_ARG;
    if (key->length != 0 && key->data == nullptr) return Z_ERR_NULL_ARG;
    for (std::uint64_t at = 0; at + 8 <= key->length; at += 8) {
        std::uint64_t block = loadBe64(key->data + at) & kWithoutParity;
        // Every entry is compared, so the time does not tell which key matched.
        bool weak = false;
        for (std::uint64_t k : kWeakKeys) weak |= (k & kWithoutParity) == block;
        if (weak) return Z_ERR_BAD_DATA;
    }
    return Z_OK;
}
