#pragma once

// Helpers the GF(2) polynomial files share: a general view of any record (a sparse one is
// expanded into words for the time of a call), a scratch record released on every path, and
// moving a computed value into its target.

#include "kernel/gf2m/gf2_poly.h"

namespace zi::gf2 {

class GeneralView {
public:
    explicit GeneralView(const Z_GF2_POLY* p);
    GeneralView(const GeneralView&) = delete;
    GeneralView& operator=(const GeneralView&) = delete;
    ZiStatus status() const { return m_status; }
    const Z_GF2_POLY* get() const { return m_view; }

private:
    ZEL::Scoped<Z_GF2_POLY> m_expanded;
    const Z_GF2_POLY* m_view = nullptr;
    ZiStatus m_status{};
};

// General views of two operands; the status is the first failure.
class GeneralPair {
public:
    GeneralPair(const Z_GF2_POLY* a, const Z_GF2_POLY* b) : m_a(a), m_b(b) {}
    ZiStatus status() const { return m_a.status() ? m_a.status() : m_b.status(); }
    const Z_GF2_POLY* a() const { return m_a.get(); }
    const Z_GF2_POLY* b() const { return m_b.get(); }

private:
    GeneralView m_a;
    GeneralView m_b;
};

using ScratchPoly = ZEL::Scoped<Z_GF2_POLY>;

// Room for bits 0 .. n with every word of the buffer zero (the kernels read whole buffers).
[[nodiscard]] ZiStatus reserveZeroed(std::int32_t n, Z_GF2_POLY* p);
// The true degree (-1 for zero) of any record.
int degreeOf(const Z_GF2_POLY* p);
// Words held by a general record.
int wordCount(const Z_GF2_POLY* p);
// Hands `from`'s buffer to `to` (whose old buffer is released); both use one memory object.
void movePoly(Z_GF2_POLY* from, Z_GF2_POLY* to);

}  // namespace zi::gf2
