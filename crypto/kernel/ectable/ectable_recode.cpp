// Signed window recoding of a scalar for the fixed-base tables.

#include "kernel/ectable/ectable.h"

#include "base/mem.h"
#include "base/secure_mem.h"

#include <cstring>

namespace {

constexpr int kWordBits = 64;
constexpr std::int32_t kTypeTwice = 2;

// The w bits of k from bit `first` up, least significant first; bits above k are zero.
std::uint32_t windowOf(const Z_MPA_INT* k, std::uint32_t first, std::uint32_t w) {
    std::uint32_t v = 0;
    for (std::uint32_t b = 0; b < w; ++b) {
        const std::uint32_t bit = first + b;
        const std::int32_t word = static_cast<std::int32_t>(bit / kWordBits);
        // The length test comes before the read, so a window reaching past the top word adds
        // zeros. At width 5 the last window of a 256-bit k covers bits 255 to 259, and only bit
        // 255 lies in its four words.
        if (word < k->length) v |= static_cast<std::uint32_t>((k->words[word] >> (bit % kWordBits)) & 1) << b;
    }
    return v;
}

std::size_t arrayBytes(std::int32_t positions) { return sizeof(std::int32_t) * static_cast<std::size_t>(positions); }

}  // namespace

void zi_ec_recoding_init(Z_MEM* memory, Z_EC_RECODING* r) {
    std::memset(r, 0, sizeof *r);
    r->memory = memory;
    r->maxType = kTypeTwice;
}

void zi_ec_recoding_free(Z_EC_RECODING* r) {
    // Both arrays are sized by positions, so the count is cleared only after they are freed. They
    // are wiped because the digits give the scalar away.
    if (r->types != nullptr) zi_mem_free_wipe(r->memory, r->types, arrayBytes(r->positions));
    if (r->indices != nullptr) zi_mem_free_wipe(r->memory, r->indices, arrayBytes(r->positions));
    r->types = nullptr;
    r->indices = nullptr;
    r->positions = 0;
}

ZiStatus zi_ec_recode(const Z_MPA_INT* k, std::uint32_t header, Z_EC_RECODING* r) {
    std::uint32_t w = 0, e = 0;
    const ZiStatus st = zi_ec_precomp_header_parse(header, &w, &e);
    if (st != ZI_ST_OK) return st;
    // The old arrays go only after the header has parsed: a bad header leaves an earlier recoding
    // as it was, a failed allocation leaves an empty one.
    zi_ec_recoding_free(r);
    r->maxType = kTypeTwice;

    // Each digit 0 .. 2^(w-1): a stored multiplier (type 1) or twice the stored d / 2 (type 2).
    std::uint32_t multipliers[kZiEcPrecompMaxCount];
    zi_ec_precomp_multipliers(header, multipliers);
    const std::uint32_t half = 1u << (w - 1);
    std::int32_t typeOf[kZiEcPrecompHeaderW6 / 2 + 1] = {};
    std::int32_t indexOf[kZiEcPrecompHeaderW6 / 2 + 1] = {};
    for (std::uint32_t i = 0; i < e; ++i) {
        typeOf[multipliers[i]] = 1;
        indexOf[multipliers[i]] = static_cast<std::int32_t>(i);
    }
    // A d without a stored multiplier has an odd number of trailing zero bits, so d / 2 is stored
    // and one doubling is enough. At width 4, 2, 6 and 8 take the indices of 1, 3 and 4.
    for (std::uint32_t d = 2; d <= half; d += 2) {
        if (typeOf[d] != 0) continue;
        typeOf[d] = kTypeTwice;
        indexOf[d] = indexOf[d / 2];
    }

    const std::uint32_t bits = static_cast<std::uint32_t>(zi_mpa_num_bits(k));
    const std::uint32_t windows = (bits + w - 1) / w;
    // One position more than there are windows, for the carry out of the top one: 163 bits at
    // width 2 give 82 windows and 83 positions.
    const std::int32_t positions = static_cast<std::int32_t>(windows) + 1;
    void* types = nullptr;
    void* indices = nullptr;
    if (zi_mem_alloc_zero(r->memory, static_cast<std::uint32_t>(arrayBytes(positions)), &types) != 0)
        return ZI_EC_ST_NO_MEMORY;
    if (zi_mem_alloc_zero(r->memory, static_cast<std::uint32_t>(arrayBytes(positions)), &indices) != 0) {
        zi_mem_free(r->memory, types);
        return ZI_EC_ST_NO_MEMORY;
    }
    // Stored only once both allocations have succeeded, so r never holds one array without the
    // other.
    r->types = static_cast<std::int32_t*>(types);
    r->indices = static_cast<std::int32_t*>(indices);
    r->positions = positions;

    std::uint32_t carry = 0;
    for (std::uint32_t j = 0; j < windows; ++j) {
        std::int32_t v = static_cast<std::int32_t>(windowOf(k, j * w, w) + carry);
        carry = 0;
        // Digits stay between 1 - half and half, which keeps the magnitude inside typeOf and
        // indexOf. At width 4, 8 stays 8, 9 becomes -7 with a carry, and 15 plus a carry becomes 0
        // with a carry.
        if (v > static_cast<std::int32_t>(half)) {
            v -= static_cast<std::int32_t>(1u << w);
            carry = 1;
        }
        const std::int32_t magnitude = v < 0 ? -v : v;
        r->types[j] = v < 0 ? -typeOf[magnitude] : typeOf[magnitude];
        r->indices[j] = indexOf[magnitude];
    }
    // The carry is 0 or 1, which is already the right type: nothing, or multiplier 1 at index 0.
    r->types[windows] = static_cast<std::int32_t>(carry);
    r->indices[windows] = 0;
    return ZI_ST_OK;
}
