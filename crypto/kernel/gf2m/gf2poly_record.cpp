// The bit-polynomial record: memory, and reading a field polynomial from the big-endian bytes
// of a curve's field information.

#include "kernel/gf2m/gf2m.h"
#include "kernel/gf2m/gf2poly.h"

#include "base/mem.h"

#include <bit>

namespace {

constexpr int kWordBits = 64;
constexpr int kByteBits = 8;
constexpr int kPentanomialMiddleTerms = 3;  // x^k1, x^k2 and x
// The largest bit index a record may hold, and the longest field polynomial read: word buffers
// and degrees must fit the 32-bit sizes and bit counts.
constexpr std::int32_t kMaxBit = 0x3FFFFFC0;
constexpr std::uint32_t kMaxPolyBytes = 0x07FFFFFF;

}  // namespace

void zi_gf2poly_init(Z_MEM* mem, Z_GF2_POLY* p) {
    p->capacity = 0;
    p->degree = 0;
    p->kind = ZI_GF2POLY_GENERAL;
    p->value.words = nullptr;
    p->mem = mem;
}

void zi_gf2poly_free(Z_GF2_POLY* p) {
    if (p->kind == ZI_GF2POLY_GENERAL && p->capacity > 0 && p->value.words != nullptr) {
        zi_mem_free_wipe(p->mem, p->value.words, static_cast<std::size_t>(p->capacity / kByteBits));
    }
    p->capacity = 0;
    p->degree = 0;
    p->kind = ZI_GF2POLY_GENERAL;
    p->value.words = nullptr;
}

ZiStatus zi_gf2poly_reserve(std::int32_t n, Z_GF2_POLY* p) {
    if (n < 0 || n >= kMaxBit) return ZI_GF2M_ST_NO_MEMORY;
    if (n < p->capacity && p->kind == ZI_GF2POLY_GENERAL) return ZI_ST_OK;
    zi_gf2poly_free(p);
    const std::int32_t count = n / kWordBits + 1;
    void* block = nullptr;
    if (p->mem == nullptr ||
        zi_mem_call_alloc(&block, static_cast<std::uint32_t>(count * sizeof(std::uint64_t)), p->mem, 0) ||
        block == nullptr) {
        return ZI_GF2M_ST_NO_MEMORY;
    }
    p->value.words = static_cast<std::uint64_t*>(block);
    p->value.words[count - 1] = 0;
    p->capacity = count * kWordBits;
    return ZI_ST_OK;
}

ZiStatus zi_gf2poly_parse(const std::uint8_t* data, std::uint32_t length, Z_GF2_POLY* p) {
    if (length == 0 || data[0] == 0 || length > kMaxPolyBytes) return ZI_GF2M_ST_BAD_INPUT;
    const std::int32_t m = static_cast<std::int32_t>(kByteBits * (length - 1)) + std::bit_width(data[0]) - 1;
    // The set bits between the constant term and x^m, lowest first (only the first few matter).
    std::int32_t middle[kPentanomialMiddleTerms + 1] = {};
    int middleCount = 0;
    for (std::int32_t bit = 1; bit < m && middleCount <= kPentanomialMiddleTerms; ++bit) {
        if ((data[length - 1 - static_cast<std::uint32_t>(bit / kByteBits)] >> (bit % kByteBits)) & 1) {
            middle[middleCount++] = bit;
        }
    }
    const bool constantTerm = (data[length - 1] & 1) != 0;
    zi_gf2poly_free(p);
    if (constantTerm && middleCount == 1) {
        p->degree = m;
        p->kind = ZI_GF2POLY_TRINOMIAL;
        p->value.exponents = {middle[0], 0};
        return ZI_ST_OK;
    }
    if (constantTerm && middleCount == kPentanomialMiddleTerms && middle[0] == 1) {
        p->degree = m;
        p->kind = ZI_GF2POLY_PENTANOMIAL;
        p->value.exponents = {middle[2], middle[1]};
        return ZI_ST_OK;
    }
    if (ZiStatus rc = zi_gf2poly_reserve(m, p)) return rc;
    const std::int32_t count = m / kWordBits + 1;
    for (std::int32_t w = 0; w < count; ++w) p->value.words[w] = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const std::uint32_t position = length - 1 - i;  // byte index from the low end
        p->value.words[position / 8] |= std::uint64_t{data[i]} << (kByteBits * (position % 8));
    }
    p->degree = m;
    p->kind = ZI_GF2POLY_GENERAL;
    return ZI_ST_OK;
}
