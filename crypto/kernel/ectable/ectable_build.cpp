// The table builder, on any curve through the curve's point operations.

#include "kernel/ectable/ectable.h"

#include "base/secure_mem.h"

#include <cstring>

namespace {

struct Builder {
    void* curve;
    const Z_EC_POINT_OPS* ops;
    std::uint32_t header;
    std::uint32_t width;
    std::uint32_t coordinateBytes;
    std::uint8_t* out;

    ZiStatus write(const void* point, std::uint32_t position, std::uint32_t index) const {
        const std::size_t at = zi_ec_precomp_point_offset(header, coordinateBytes, position, index);
        return ops->write_affine(curve, point, coordinateBytes, out + at);
    }

    // r = 2^w r.
    ZiStatus shift(void* r) const {
        for (std::uint32_t d = 0; d < width; ++d) {
            const ZiStatus st = ops->dbl(curve, r, r);
            if (st != ZI_ST_OK) return st;
        }
        return ZI_ST_OK;
    }
};

constexpr int kWorkPoints = 3;

ZiStatus fill(const Builder& b, void* const (&work)[kWorkPoints], const std::uint8_t* point, std::size_t pointLength,
              std::uint32_t positions) {
    void* p = work[0];
    void* q = work[1];
    void* r = work[2];
    ZiStatus st = b.ops->decode(b.curve, point, pointLength, p);
    if (st == ZI_ST_OK) st = b.ops->copy(b.curve, p, q);
    std::uint32_t multipliers[kZiEcPrecompMaxCount];
    const std::uint32_t e = zi_ec_precomp_multipliers(b.header, multipliers);
    b.out[0] = static_cast<std::uint8_t>(b.header);
    std::uint32_t i = 0;
    // Q walks through d P for d = 1, 2, ..; each stored multiplier's column is Q shifted up
    // window by window. The first column also takes the extra point past the last position.
    for (std::uint32_t d = 1; st == ZI_ST_OK && i < e; ++d) {
        if (d > 1) st = b.ops->add(b.curve, q, p, q);
        if (st != ZI_ST_OK || d != multipliers[i]) continue;
        st = b.write(q, 0, i);
        if (st == ZI_ST_OK) st = b.ops->copy(b.curve, q, r);
        const std::uint32_t last = i == 0 ? positions : positions - 1;
        for (std::uint32_t j = 1; st == ZI_ST_OK && j <= last; ++j) {
            st = b.shift(r);
            if (st == ZI_ST_OK) st = b.write(r, j, i);
        }
        ++i;
    }
    return st;
}

}  // namespace

ZiStatus zi_ec_precomp_build(void* curve, const Z_EC_POINT_OPS* ops, const Z_MPA_INT* order, std::uint32_t fieldBits,
                             const std::uint8_t* point, std::size_t pointLength, std::uint32_t header,
                             std::uint8_t* out, std::size_t capacity, std::size_t* outLength) {
    std::uint32_t width = 0, count = 0;
    ZiStatus st = zi_ec_precomp_header_parse(header, &width, &count);
    if (st != ZI_ST_OK) return st;
    const std::uint32_t coordinateBytes = (fieldBits + 7) / 8;
    const std::uint32_t orderBits = static_cast<std::uint32_t>(zi_mpa_num_bits(order));
    std::size_t size = 0;
    st = zi_ec_precomp_size(header, orderBits, coordinateBytes, &size);
    if (st != ZI_ST_OK) return st;
    if (capacity < size) return ZI_EC_ST_BUFFER_TOO_SMALL;

    // The work points, released through the curve's own operation on every path.
    void* work[kWorkPoints] = {};
    const ZEL::ScopeExit releaseWork([&] {
        for (void* workPoint : work)
            if (workPoint != nullptr) ops->point_free(curve, workPoint);
    });
    for (void*& workPoint : work) {
        st = ops->point_new(curve, &workPoint);
        if (st != ZI_ST_OK) return st;
    }
    const Builder builder{curve, ops, header, width, coordinateBytes, out};
    st = fill(builder, work, point, pointLength, zi_ec_precomp_positions(header, orderBits));
    if (st != ZI_ST_OK) {
        // A half-built table must not pass for one: without its header byte it is refused.
        std::memset(out, 0, size);
        return st;
    }
    *outLength = size;
    return ZI_ST_OK;
}
