// The table format: headers, widths, stored multipliers, sizes and point positions.

#include "kernel/ectable/ectable.h"

namespace {

// The window width of each header byte; 0 for bytes that are no header.
std::uint32_t widthOf(std::uint32_t header) {
    switch (header) {
    case kZiEcPrecompHeaderW2: return 2;
    case kZiEcPrecompHeaderW4: return 4;
    case kZiEcPrecompHeaderW5: return 5;
    case kZiEcPrecompHeaderW6: return 6;
    default: return 0;
    }
}

// d must not be zero, since __builtin_ctz(0) is undefined; the loop that calls this starts at 1.
// For example, 4 (two trailing zeros) is stored, while 6 (one) is left out because it is twice the
// stored 3.
bool evenTrailingZeros(std::uint32_t d) { return (__builtin_ctz(d) % 2) == 0; }

// Field elements below 32 bytes take the widest window, up to 38 bytes the next.
constexpr std::uint32_t kWidth6BelowBytes = 32;
constexpr std::uint32_t kWidth5UpToBytes = 38;

}  // namespace

std::uint32_t zi_ec_precomp_multipliers(std::uint32_t header, std::uint32_t* out) {
    const std::uint32_t w = widthOf(header);
    if (w == 0) return 0;
    std::uint32_t count = 0;
    // The top digit 2^(w-1) is included because recoding turns only larger values negative. Header
    // 16 tests 1 to 8 and drops 2, 6 and 8; header 64 keeps 21 of 1 to 32, exactly filling
    // kZiEcPrecompMaxCount.
    for (std::uint32_t d = 1; d <= (1u << (w - 1)); ++d)
        if (evenTrailingZeros(d)) out[count++] = d;
    return count;
}

std::uint32_t zi_ec_precomp_count(std::uint32_t header) {
    // Counting by running the enumeration itself keeps e in step with the list of multipliers.
    std::uint32_t scratch[kZiEcPrecompMaxCount];
    return zi_ec_precomp_multipliers(header, scratch);
}

std::uint32_t zi_ec_precomp_width(std::uint32_t fieldBytes) {
    if (fieldBytes < kWidth6BelowBytes) return 6;
    if (fieldBytes <= kWidth5UpToBytes) return 5;
    return 4;
}

ZiStatus zi_ec_precomp_header_parse(std::uint32_t header, std::uint32_t* width, std::uint32_t* count) {
    const std::uint32_t w = widthOf(header);
    if (w == 0) return ZI_EC_ST_BAD_TABLE;
    *width = w;
    *count = zi_ec_precomp_count(header);
    return ZI_ST_OK;
}

std::uint32_t zi_ec_precomp_positions(std::uint32_t header, std::uint32_t orderBits) {
    const std::uint32_t w = widthOf(header);
    // Rounds up so a partial top window gets its own position: 256 bits at w = 5 give 260 / 5 =
    // 52. The zero test also prevents a division by zero.
    return w == 0 ? 0 : (orderBits + w - 1) / w;
}

ZiStatus zi_ec_precomp_size(std::uint32_t header, std::uint32_t orderBits, std::uint32_t coordinateBytes,
                            std::size_t* size) {
    std::uint32_t w = 0, e = 0;
    const ZiStatus st = zi_ec_precomp_header_parse(header, &w, &e);
    if (st != ZI_ST_OK) return st;
    // Header 16 with 256 order bits and 32-byte coordinates gives 64 * 5 + 1 = 321 points, so
    // 20545 bytes.
    const std::size_t points = static_cast<std::size_t>(zi_ec_precomp_positions(header, orderBits)) * e + 1;
    *size = 2 * static_cast<std::size_t>(coordinateBytes) * points + 1;
    return ZI_ST_OK;
}

std::size_t zi_ec_precomp_point_offset(std::uint32_t header, std::uint32_t coordinateBytes, std::uint32_t position,
                                       std::uint32_t index) {
    const std::size_t e = zi_ec_precomp_count(header);
    // Position B with index 0 lands on the final carry point, which ends exactly at the table's
    // size.
    return 1 + 2 * static_cast<std::size_t>(coordinateBytes) * (position * e + index);
}
