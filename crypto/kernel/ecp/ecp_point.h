#pragma once

// Points of a prime curve y^2 = x^3 + ax + b in Jacobian coordinates (x = X/Z^2, y = Y/Z^3,
// Z = 0 the point at infinity) over the field arithmetic, and the curve record they need.

#include "kernel/ecp/ecp_field.h"

#include <cstddef>
#include <cstdint>

namespace zi::ecp {

// A curve's domain parameters as big-endian hexadecimal text.
struct CurveParams {
    const char* name;
    const char* p;
    const char* a;
    const char* b;
    const char* gx;
    const char* gy;
    const char* n;
};

// The NIST prime curves by name ("P-192", "P-224", "P-256", "P-384", "P-521"); null otherwise.
const CurveParams* namedCurve(const char* name);

inline constexpr int kMaxOrderWords = kMaxFieldWords + 1;

enum class CoefficientA { MinusThree, Zero, General };

struct Curve {
    Field f;
    Element a{};  // field form
    Element b{};
    CoefficientA aKind = CoefficientA::General;
    Element gx{};  // the base point, field form
    Element gy{};
    std::uint64_t n[kMaxOrderWords] = {};
    int orderWords = 0;
    int orderBits = 0;
    int fieldBytes = 0;  // ceil(bits of p / 8)
};

// ZI_MPA_ST_BAD_MODULUS for an unusable prime; conversion codes pass through.
[[nodiscard]] ZiStatus curveSetup(Z_MEM* mem, const CurveParams& params, Curve* c);

// The curve's numbers as big-endian byte strings, as parameter records carry them.
struct CurveBytes {
    const std::uint8_t* p;
    std::size_t pLength;
    const std::uint8_t* a;
    std::size_t aLength;
    const std::uint8_t* b;
    std::size_t bLength;
    const std::uint8_t* n;
    std::size_t nLength;
};
// curveSetup from byte strings; the base point is left zero for the caller to load.
[[nodiscard]] ZiStatus curveSetupFromBytes(Z_MEM* mem, const CurveBytes& bytes, Curve* c);

struct JPoint {
    Element x{};
    Element y{};
    Element z{};  // zero: the point at infinity
};

bool pointIsInfinity(const Curve& c, const JPoint& p);
void pointSetInfinity(JPoint* p);
// An affine point (field form) as a projective one with Z = one.
void pointFromAffine(const Curve& c, const std::uint64_t* x, const std::uint64_t* y, JPoint* p);
void pointDouble(const Curve& c, const JPoint& p, JPoint* r);
// r = p + q; either may be the point at infinity, and they may be equal or opposite. r may
// alias p or q.
void pointAdd(const Curve& c, const JPoint& p, const JPoint& q, JPoint* r);
// r = p + (x, y) for an affine point (field form) by the mixed sum; p may be the point at
// infinity, equal or opposite. r may alias p.
void pointAddAffine(const Curve& c, const JPoint& p, const std::uint64_t* x, const std::uint64_t* y, JPoint* r);
// The mixed sum p + (x, y) by its formulas alone, without a look at the special cases: h and
// rr report H and R, zero when the points are equal (both) or opposite (h only). A p at
// infinity gives a meaningless r. For callers that choose the result by masks. r may alias p.
void pointAddAffineCore(const Curve& c, const JPoint& p, const std::uint64_t* x, const std::uint64_t* y, JPoint* r,
                        std::uint64_t* h, std::uint64_t* rr);
// Affine coordinates (field form) of a finite point; false for the point at infinity.
bool pointToAffine(const Curve& c, const JPoint& p, std::uint64_t* x, std::uint64_t* y);
// Whether the affine point (field form) satisfies the curve equation.
bool pointOnCurve(const Curve& c, const std::uint64_t* x, const std::uint64_t* y);

// The scalar (big-endian bytes, any length) modulo the order, as kMaxOrderWords words, in
// steps that depend only on max(kLength, the order's byte length), not on the value.
[[nodiscard]] ZiStatus scalarReduce(const Curve& c, const std::uint8_t* k, std::size_t kLength, std::uint64_t* out);

// The same for a public scalar: one of no more bits than the order (below 2n) takes the one
// subtraction it may need, so its time follows the value; a longer one the reduction above.
[[nodiscard]] ZiStatus scalarReducePublic(const Curve& c, const std::uint8_t* k, std::size_t kLength,
                                          std::uint64_t* out);

// k P for a public scalar (big-endian bytes, any length): signed digits of width 5 over the odd
// multiples P .. 15P; its time follows the scalar's bits. k = 0 (or a multiple of the order)
// gives infinity.
[[nodiscard]] ZiStatus scalarMulPublic(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength,
                                       const JPoint& p, JPoint* r);
// k P for a secret scalar: a fixed 4-bit window over the order's width with every table entry
// read for every window and the special cases chosen by masks, so the steps taken do not
// depend on the scalar's bits or length. The result equals scalarMulPublic's.
[[nodiscard]] ZiStatus scalarMulSecret(Z_MEM* mem, const Curve& c, const std::uint8_t* k, std::size_t kLength,
                                       const JPoint& p, JPoint* r);

}  // namespace zi::ecp
