// The normal-basis arithmetic object: set-up from the degree, the bit-parallel product and the
// rotation square; the inverse is the exponentiation chain of the polynomial bases.

#include "kernel/gf2m/gf2m_normal.h"

#include "kernel/gf2m/gf2m_normal_core.h"

#include "base/mem.h"

namespace {

// The object's normal-basis data (Z_GF2M_ARITH::normal).
struct NormalData {
    std::int32_t width;     // T, the terms per table row
    std::int32_t entries;   // 1 + (m - 1) T
    std::int32_t* table;
    std::uint64_t* work;    // the windows of both multiplicands
    std::int32_t workWords;
};

// Copes with a half-built object: zi_nb_setup attaches the record before it allocates table and
// work, so either pointer may still be null. The record goes last because it holds the sizes the
// other two releases need.
void normalClear(Z_GF2M_ARITH* o) {
    auto* data = static_cast<NormalData*>(o->normal);
    if (data == nullptr) return;
    if (data->table != nullptr) {
        zi_mem_free_wipe(o->mem, data->table, static_cast<std::size_t>(data->entries) * sizeof(std::int32_t));
    }
    if (data->work != nullptr) {
        zi_mem_free_wipe(o->mem, data->work, static_cast<std::size_t>(data->workWords) * sizeof(std::uint64_t));
    }
    zi_mem_free_wipe(o->mem, data, sizeof(NormalData));
    o->normal = nullptr;
}

ZiStatus allocate(Z_MEM* mem, std::size_t bytes, void** out) {
    *out = nullptr;
    // The allocator takes a 32-bit size, so the bound is checked before the cast can cut the
    // value.
    if (bytes > 0x7FFFFFFFu || zi_mem_call_alloc(out, static_cast<std::uint32_t>(bytes), mem, 0) || *out == nullptr) {
        *out = nullptr;
        return ZI_GF2M_ST_NO_MEMORY;
    }
    return ZI_ST_OK;
}

// The Gauss type of the basis the object uses for degree m, 0 when there is none.
int basisType(std::int32_t m) {
    if (int t = zi::nb::storedGnbType(m); t != 0) return t;
    if (zi::nb::hasOnbTypeII(m)) return 2;
    if (zi::nb::hasOnbTypeI(m)) return 1;
    return 0;
}

bool sized(const Z_GF2M_ARITH* o, const Z_GF2M_ELEM* e) { return e->bits == o->m && e->words != nullptr; }

}  // namespace

ZiStatus zi_nb_setup(std::int32_t m, Z_GF2M_ARITH* o) {
    const int type = basisType(m);
    if (type == 0) return ZI_GF2M_ST_UNSUPPORTED;
    o->kind = ZI_GF2M_KIND_NORMAL;
    o->m = m;
    void* block = nullptr;
    if (ZiStatus rc = allocate(o->mem, sizeof(NormalData), &block)) return rc;
    // For m = 163 the stored type is 4, so the width is 4, the table has 1 + 162 * 4 = 649 entries
    // and the work buffer 652 + 7 + 2 = 661 words.
    auto* data = static_cast<NormalData*>(block);
    *data = NormalData{zi::nb::tableWidth(type), zi::nb::tableEntries(m, zi::nb::tableWidth(type)), nullptr, nullptr,
                       zi::nb::workWords(m)};
    // Attached before the remaining allocations, so a failure from here on leaves everything
    // reachable for normal_clear.
    o->normal = data;
    o->normal_clear = normalClear;
    if (ZiStatus rc = allocate(o->mem, static_cast<std::size_t>(data->entries) * sizeof(std::int32_t), &block)) return rc;
    data->table = static_cast<std::int32_t*>(block);
    if (ZiStatus rc = allocate(o->mem, static_cast<std::size_t>(data->workWords) * sizeof(std::uint64_t), &block)) return rc;
    data->work = static_cast<std::uint64_t*>(block);
    for (std::int32_t i = 0; i < data->workWords; ++i) data->work[i] = 0;
    if (ZiStatus rc = zi::nb::gaussianTable(m, type, data->table, data->entries)) return rc;
    // The operations are installed only once the table is complete, since zi_nb_mul reads it
    // without a check of its own.
    o->multiply = zi_nb_mul;
    o->square = zi_nb_sqr;
    o->invert = zi_gf2m_inv_exp;
    return ZI_ST_OK;
}

// The work buffer belongs to the object, so two products on one object must not overlap in time. c
// may be a or b: both are expanded into windows before c is written.
ZiStatus zi_nb_mul(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_ELEM* c) {
    if (!sized(o, a) || !sized(o, b) || !sized(o, c)) return ZI_GF2M_ST_SIZE_MISMATCH;
    const auto* data = static_cast<const NormalData*>(o->normal);
    zi::nb::multiply(o->m, data->width, data->table, a->words, b->words, c->words, data->work);
    return ZI_ST_OK;
}

ZiStatus zi_nb_sqr(Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, Z_GF2M_ELEM* c) {
    if (!sized(o, a) || !sized(o, c)) return ZI_GF2M_ST_SIZE_MISMATCH;
    // A rotation by one place, so neither the table nor the work buffer is touched.
    zi::nb::square(o->m, a->words, c->words);
    return ZI_ST_OK;
}
