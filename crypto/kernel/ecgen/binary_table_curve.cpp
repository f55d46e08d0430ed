// Binary curves from the stored table, and the random-point check of a binary curve's order.

#include "kernel/ecgen/binary_table_curve.h"

#include "base/secure_mem.h"
#include "kernel/ec2m/ec2m_mul.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/gf2m/gf2m_normal.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"

#include <array>

namespace {

constexpr std::size_t kCountOffset = ZI_BINARY_TABLE_DATA;  // N
constexpr std::size_t kCofactorOffset = kCountOffset + 1;    // c, the cofactor over 4
constexpr std::size_t kPackedOffset = kCofactorOffset + 1;   // the packed reduction polynomial
constexpr std::uint64_t kCofactorMultiple = 4;
constexpr int kDrawBytes = 4;
constexpr int kDegreeBytes = 4;

// Field elements are held in place and freed by scope.
using Element = ZEL::Scoped<Z_GF2M_ELEM>;

// A random point of y^2 + xy = x^3 + a x^2 + b in either basis and for any degree: for a random
// x != 0, y = x z with z^2 + z = x + a + b / x^2, drawing again while that has no solution.
ZiStatus randomPoint(Z_SEEDGEN* random, Z_GF2M_ARITH* o, const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b,
                     Z_GF2M_AFFINE_POINT* P) {
    Z_MEM* mem = P->mem;
    const std::int32_t m = a->bits;
    Element inverse(mem), square(mem), beta(mem), z(mem);
    for (Element* e : {&inverse, &square, &beta, &z}) {
        if (ZiStatus rc = zi_gf2m_elem_alloc(m, e->get())) return rc;
    }
    for (int round = 0; round < ZI_MPA_MAX_DRAWS; ++round) {
        if (ZiStatus rc = zi_gf2m_random_elem(random, &P->x)) return rc;
        if (zi_bits_trim_to_length(&P->x) == ZI_ST_OK) continue;  // x = 0
        if (ZiStatus rc = o->invert(o, &P->x, inverse.get())) return rc;
        if (ZiStatus rc = o->square(o, inverse.get(), square.get())) return rc;
        if (ZiStatus rc = o->multiply(o, b, square.get(), beta.get())) return rc;
        (void)zi_gf2m_elem_add(beta.get(), a, beta.get());  // XOR: cannot fail
        (void)zi_gf2m_elem_add(beta.get(), &P->x, beta.get());
        const ZiStatus solved = zi_gf2m_solve_quadratic(random, o, beta.get(), z.get());
        if (solved == ZI_GF2M_ST_NO_SOLUTION) continue;
        if (solved) return solved;
        if (ZiStatus rc = o->multiply(o, &P->x, z.get(), &P->y)) return rc;
        P->infinity = 0;
        return ZI_ST_OK;
    }
    return ZI_EC2M_ST_NO_POINT;
}

}  // namespace

ZiStatus zi_seedgen_choose(Z_SEEDGEN* random, std::uint32_t bound, std::uint32_t* u) {
    std::uint32_t sum = 0;
    for (;;) {
        std::array<std::uint8_t, kDrawBytes> bytes{};
        if (ZiStatus rc = zi_seedgen_output(random, bytes.data(), kDrawBytes)) return rc;
        sum += static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
               static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        *u = sum % bound;
        // The block after the one that holds sum starts at sum - u + bound; a start that wrapped
        // past 2^32 means sum's block is incomplete.
        const std::uint32_t nextBlock = sum - *u + bound;
        if (nextBlock == 0 || nextBlock >= bound) return ZI_ST_OK;
    }
}

ZiStatus zi_cm_binary_check_order(Z_SEEDGEN* random, Z_EC_FIELD_DESC* field, const Z_MPA_INT* h, const Z_MPA_INT* n,
                                  const Z_GF2M_ELEM* a, const Z_GF2M_ELEM* b, Z_GF2M_AFFINE_POINT* G) {
    Z_MEM* mem = field->mem;
    const std::int32_t m = a->bits;
    Z_GF2M_ARITH* arith = nullptr;
    if (ZiStatus rc = zi_ec_field_desc_get_arith(field, &arith)) return rc;
    ZEL::UniquePtr<Z_GF2M_WORK> work;
    zi_gf2m_work_new(mem, work.out());
    ZEL::UniquePtr<Z_GF2M_AFFINE_POINT> P, Q;
    static_cast<void>(zi_gf2m_affine_point_new(mem, P.out()));  // a failure leaves it null
    static_cast<void>(zi_gf2m_affine_point_new(mem, Q.out()));
    if (work.get() == nullptr || P.get() == nullptr || Q.get() == nullptr) return ZI_GF2M_ST_NO_MEMORY;
    if (ZiStatus rc = zi_gf2m_work_setup(a, b, field, work.get())) return rc;
    if (ZiStatus rc = zi_gf2m_affine_point_alloc(m, P.get())) return rc;
    if (ZiStatus rc = zi_gf2m_affine_point_alloc(m, Q.get())) return rc;
    if (G->x.bits == 0) {
        if (ZiStatus rc = zi_gf2m_affine_point_alloc(m, G)) return rc;
    } else if (G->x.bits != m) {
        return ZI_GF2M_ST_SIZE_MISMATCH;
    }
    // On a curve of order h n every point passes at once; the bound keeps a wrong order from
    // drawing for ever.
    for (int round = 0; round < ZI_MPA_MAX_DRAWS; ++round) {
        if (ZiStatus rc = randomPoint(random, arith, a, b, P.get())) return rc;
        if (ZiStatus rc = zi_gf2m_scalar_mul(work.get(), P.get(), h, G, nullptr, 0)) return rc;
        if (G->infinity) return ZI_ST_OK;
        if (ZiStatus rc = zi_gf2m_scalar_mul(work.get(), G, n, Q.get(), nullptr, 0)) return rc;
        if (Q.get()->infinity) return ZI_ST_OK;
    }
    return ZI_CM_ST_WRONG_ORDER;
}

ZiStatus zi_binary_table_curve(Z_SEEDGEN* random, std::int32_t m, std::int32_t fieldType, Z_EC_FIELD_DESC* field,
                               Z_GF2M_ELEM* a, Z_GF2M_ELEM* b, Z_GF2M_AFFINE_POINT* G, Z_MPA_INT* h, Z_MPA_INT* n,
                               const Z_CANCEL_CB* callback) {
    if (m < ZI_BINARY_TABLE_FIRST_DEGREE || m > ZI_BINARY_TABLE_LAST_DEGREE) return ZI_GF2M_ST_SIZE_MISMATCH;
    const std::uint8_t* record =
        zi_binary_curve_table().data() + static_cast<std::size_t>(m - ZI_BINARY_TABLE_FIRST_DEGREE) * ZI_BINARY_TABLE_RECORD;
    const std::uint32_t count = record[kCountOffset];
    const std::uint32_t packed =
        static_cast<std::uint32_t>(record[kPackedOffset]) | static_cast<std::uint32_t>(record[kPackedOffset + 1]) << 8;
    const auto L = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(m));
    // The record's data bytes hold the N curves, the order and the image of z.
    if (count == 0 || (count + 2) * L > ZI_BINARY_TABLE_DATA) return ZI_GF2M_ST_BAD_INPUT;

    if (fieldType == ZI_EC_FIELD_TYPE_POLY) {
        if (ZiStatus rc = zi_ec_field_desc_set_packed(field, m, packed)) return rc;
    } else if (fieldType == ZI_EC_FIELD_TYPE_NORMAL) {
        const std::array<std::uint8_t, kDegreeBytes> degree = {0, 0, static_cast<std::uint8_t>(m >> 8),
                                                              static_cast<std::uint8_t>(m)};
        std::int32_t bits = 0;
        if (ZiStatus rc = zi_ec_field_desc_set(field, fieldType, degree.data(), kDegreeBytes, &bits)) return rc;
    } else {
        return ZI_GF2M_ST_UNSUPPORTED;
    }
    Z_GF2M_ARITH* arith = nullptr;
    if (ZiStatus rc = zi_ec_field_desc_get_arith(field, &arith)) return rc;

    // Elements the caller used before are released first and made again at this degree.
    zi_gf2m_elem_free(a);
    zi_gf2m_elem_free(b);
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, a)) return rc;
    for (std::int32_t i = 0; i < zi_gf2m_words_for_bits(m); ++i) a->words[i] = 0;
    if (zi_cancel_cb_poll(callback)) return ZI_MPA_ST_CANCELLED;

    std::uint32_t u = 0;
    if (ZiStatus rc = zi_seedgen_choose(random, count, &u)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, b)) return rc;
    if (ZiStatus rc = zi_gf2m_elem_from_bytes(record + u * L, L, b)) return rc;
    if (fieldType == ZI_EC_FIELD_TYPE_NORMAL) {
        Element image(field->mem), polynomial(field->mem);
        if (ZiStatus rc = zi_gf2m_elem_alloc(m, image.get())) return rc;
        if (ZiStatus rc = zi_gf2m_elem_from_bytes(record + (count + 1) * L, L, image.get())) return rc;
        if (ZiStatus rc = zi_gf2m_elem_alloc(m, polynomial.get())) return rc;
        if (ZiStatus rc = zi_gf2m_elem_copy(b, polynomial.get())) return rc;
        if (ZiStatus rc = zi_gf2m_poly_eval(arith, polynomial.get(), image.get(), b)) return rc;
    }
    // A Galois conjugate b^(2^t) has the same order.
    std::uint32_t t = 0;
    if (ZiStatus rc = zi_seedgen_choose(random, static_cast<std::uint32_t>(m), &t)) return rc;
    Element square(field->mem);
    if (ZiStatus rc = zi_gf2m_elem_alloc(m, square.get())) return rc;
    for (std::uint32_t i = 0; i < t; ++i) {
        if (ZiStatus rc = arith->square(arith, b, square.get())) return rc;
        if (ZiStatus rc = zi_gf2m_elem_copy(square.get(), b)) return rc;
    }
    if (ZiStatus rc = zi_mpa_from_bytes(record + count * L, L, n)) return rc;
    if (ZiStatus rc = zi_mpa_set_word(kCofactorMultiple * record[kCofactorOffset], h)) return rc;
    return zi_cm_binary_check_order(random, field, h, n, a, b, G);
}
