// Matrices over GF(2) for the change between bases: m rows of m bits, inversion by
// Gauss-Jordan elimination and the product.

#include "kernel/gf2m/gf2m_normal.h"

#include "base/mem.h"

#include <utility>

namespace {

// Inverts and multiplies square bit matrices whose rows are field-element records, with column c
// in word c / 64 of a row. A matrix is emptied by the init call, then given zeroed rows, and can
// then go to the inversion or the product, which first check that sizes agree and rows exist. Both
// work by adding whole rows.
bool bitAt(const Z_GF2M_ELEM& row, std::int32_t c) { return ((row.words[c / 64] >> (c % 64)) & 1U) != 0; }

void xorRow(Z_GF2M_ELEM& target, const Z_GF2M_ELEM& source) { (void)zi_gf2m_elem_add(&target, &source, &target); }

bool sameSize(const Z_GF2_MATRIX* a, const Z_GF2_MATRIX* b) { return a->m == b->m && a->rows != nullptr && b->rows != nullptr; }

}  // namespace

void zi_gf2_matrix_init(Z_MEM* mem, Z_GF2_MATRIX* a) {
    a->m = 0;
    a->rows = nullptr;
    a->mem = mem;
}

ZiStatus zi_gf2_matrix_alloc(std::int32_t m, Z_GF2_MATRIX* a) {
    if (m <= 0 || m > 0xFFFF) return ZI_GF2M_ST_NO_MEMORY;
    void* block = nullptr;
    if (zi_mem_call_alloc(&block, static_cast<std::uint32_t>(m * sizeof(Z_GF2M_ELEM)), a->mem, 0) || block == nullptr) {
        return ZI_GF2M_ST_NO_MEMORY;
    }
    a->rows = static_cast<Z_GF2M_ELEM*>(block);
    a->m = m;
    // Every row is initialised before the first one gets words, so after a failure halfway the
    // caller can still pass the matrix to zi_gf2_matrix_free.
    for (std::int32_t r = 0; r < m; ++r) zi_gf2m_elem_init(a->mem, &a->rows[r]);
    for (std::int32_t r = 0; r < m; ++r) {
        if (ZiStatus rc = zi_gf2m_elem_alloc(m, &a->rows[r])) return rc;
        for (std::int32_t w = 0; w < zi_gf2m_words_for_bits(m); ++w) a->rows[r].words[w] = 0;
    }
    return ZI_ST_OK;
}

void zi_gf2_matrix_free(Z_GF2_MATRIX* a) {
    if (a->rows != nullptr) {
        for (std::int32_t r = 0; r < a->m; ++r) zi_gf2m_elem_free(&a->rows[r]);
        zi_mem_free_wipe(a->mem, a->rows, static_cast<std::size_t>(a->m) * sizeof(Z_GF2M_ELEM));
    }
    a->rows = nullptr;
    a->m = 0;
}

ZiStatus zi_gf2_matrix_invert(const Z_GF2_MATRIX* a, Z_GF2_MATRIX* b) {
    if (!sameSize(a, b)) return ZI_GF2_MATRIX_ST_SIZE;
    const std::int32_t m = a->m;
    Z_GF2_MATRIX work;
    zi_gf2_matrix_init(a->mem, &work);
    ZiStatus rc = zi_gf2_matrix_alloc(m, &work);
    // Elimination destroys its input, so it runs on a copy; a is fully read before b is written,
    // which lets b be the same matrix.
    for (std::int32_t r = 0; !rc && r < m; ++r) rc = zi_gf2m_elem_copy(&a->rows[r], &work.rows[r]);
    for (std::int32_t r = 0; !rc && r < m; ++r) {
        for (std::int32_t w = 0; w < zi_gf2m_words_for_bits(m); ++w) b->rows[r].words[w] = 0;
        b->rows[r].words[r / 64] = std::uint64_t{1} << (r % 64);
    }
    for (std::int32_t c = 0; !rc && c < m; ++c) {
        std::int32_t pivot = c;
        while (pivot < m && !bitAt(work.rows[pivot], c)) ++pivot;
        // No row from c down has a one in column c, so the rank is below m; b is then left half
        // transformed.
        if (pivot == m) {
            rc = ZI_GF2_MATRIX_ST_SINGULAR;
            break;
        }
        // Both matrices get the same swaps and additions, so b is the inverse once work has become
        // the identity.
        std::swap(work.rows[pivot], work.rows[c]);
        std::swap(b->rows[pivot], b->rows[c]);
        for (std::int32_t r = 0; r < m; ++r) {
            if (r == c || !bitAt(work.rows[r], c)) continue;
            xorRow(work.rows[r], work.rows[c]);
            xorRow(b->rows[r], b->rows[c]);
        }
    }
    zi_gf2_matrix_free(&work);
    return rc;
}

// Row r of the product is the sum of those rows k of b for which bit k of row r of a is set: bits
// 0 and 2 give row 0 + row 2. c must be distinct from a and b, as its rows are cleared while
// theirs are still being read.
ZiStatus zi_gf2_matrix_mul(const Z_GF2_MATRIX* a, const Z_GF2_MATRIX* b, Z_GF2_MATRIX* c) {
    if (!sameSize(a, b) || !sameSize(a, c)) return ZI_GF2_MATRIX_ST_SIZE;
    const std::int32_t m = a->m;
    for (std::int32_t r = 0; r < m; ++r) {
        Z_GF2M_ELEM& out = c->rows[r];
        for (std::int32_t w = 0; w < zi_gf2m_words_for_bits(m); ++w) out.words[w] = 0;
        for (std::int32_t k = 0; k < m; ++k) {
            if (bitAt(a->rows[r], k)) xorRow(out, b->rows[k]);
        }
    }
    return ZI_ST_OK;
}
