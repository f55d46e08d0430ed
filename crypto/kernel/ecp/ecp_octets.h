#pragma once

// Points as octet strings (SEC 1 2.3.3 and 2.3.4): compressed (0x02 or 0x03, then x),
// uncompressed (0x04, x, y) and hybrid (0x06 or 0x07 with the parity of y, then x, y), each
// coordinate ceil(bits(p) / 8) bytes big-endian. A point read from outside is checked whole:
// its prefix, its length, both coordinates below p, and the curve equation.

#include "kernel/ecp/ecp_point.h"

#include <cstddef>
#include <cstdint>

inline constexpr ZiStatus ZI_ECP_ST_BAD_MODULUS{500};
inline constexpr ZiStatus ZI_ECP_ST_INFINITY{501};
inline constexpr ZiStatus ZI_ECP_ST_INVALID_POINT{502};
inline constexpr ZiStatus ZI_ECP_ST_BUFFER_TOO_SMALL{505};

// The affine point of a prime curve, coordinates in normal form below p.
struct Z_ECP_POINT {
    std::uint32_t infinity;
    Z_MPA_INT x;
    Z_MPA_INT y;
    Z_MEM* memory;
};

namespace zi::ecp {

enum class PointForm { Compressed, Uncompressed, Hybrid };

// The encoding of a finite point: 501 at infinity, 505 when the buffer is too small.
[[nodiscard]] ZiStatus pointToOctets(const Curve& c, const JPoint& p, PointForm form, std::uint8_t* buffer,
                                     std::size_t capacity, std::size_t* outLength);
// Reads and checks a point from outside: 502 for a wrong prefix or length, a coordinate not
// below p, an x with no point, or a point off the curve.
[[nodiscard]] ZiStatus pointFromOctets(Z_MEM* mem, const Curve& c, const std::uint8_t* bytes, std::size_t length, JPoint* p);
// A coordinate of fieldBytes big-endian bytes into field form (the Montgomery form of a generic
// prime); false, nothing written, when the value is not below p.
[[nodiscard]] bool coordinateFromBytes(const Curve& c, const std::uint8_t* in, std::uint64_t* v);
// y (field form) with y^2 = x^3 + ax + b and y mod 2 = parity; 502 when x has no point.
[[nodiscard]] ZiStatus decompressY(Z_MEM* mem, const Curve& c, const std::uint64_t* x, int parity, std::uint64_t* y);
// A public point's check: finite, on the curve and of order n (n Q = infinity); else 502.
[[nodiscard]] ZiStatus publicPointCheck(const Curve& c, const JPoint& q);

// The record's life cycle: 16 when the record cannot be allocated.
[[nodiscard]] ZiStatus pointNew(Z_MEM* mem, Z_ECP_POINT** out);
void pointFree(Z_ECP_POINT* p);
// Between the record (normal form) and the Jacobian point.
[[nodiscard]] ZiStatus pointToRecord(const Curve& c, const JPoint& p, Z_ECP_POINT* r);
[[nodiscard]] ZiStatus pointFromRecord(const Curve& c, const Z_ECP_POINT& r, JPoint* p);

}  // namespace zi::ecp

// A point record owned by a UniquePtr is freed as pointNew made it.
ZEL_DELETER(Z_ECP_POINT, zi::ecp::pointFree);
