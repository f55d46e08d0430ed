// The optimal-normal-basis table from its field polynomial: the normal element is the class
// of x in the polynomial basis of f, and the products beta_0 * beta_j are read in the normal
// basis through the change-of-basis matrix. Also the SHA-1 seed generators of the curve code.

#include "kernel/gf2m/gf2m_normal.h"

#include "kernel/gf2m/gf2_poly.h"
#include "kernel/gf2m/gf2m_elem_scratch.h"
#include "kernel/gf2m/gf2m_normal_core.h"

#include "kernel/digest.h"
#include "kernel/rand/seedgen.h"

#include "base/secure_mem.h"
#include "z_fresh_random.h"

#include <vector>

namespace {

// Fresh bytes a seed generator starts from: more than its SHA-1 state holds.
constexpr std::size_t kFreshSeedBytes = 32;

// Frees the matrices and the descriptor on every path.
struct TableWork {
    explicit TableWork(Z_MEM* mem) {
        zi_ec_field_desc_init(mem, &field);
        for (Z_GF2_MATRIX* x : {&a, &aInverse, &c, &product}) zi_gf2_matrix_init(mem, x);
    }
    ~TableWork() {
        for (Z_GF2_MATRIX* x : {&a, &aInverse, &c, &product}) zi_gf2_matrix_free(x);
        zi_ec_field_desc_clear(&field);
    }
    TableWork(const TableWork&) = delete;
    TableWork& operator=(const TableWork&) = delete;

    Z_EC_FIELD_DESC field{};
    Z_GF2_MATRIX a{};
    Z_GF2_MATRIX aInverse{};
    Z_GF2_MATRIX c{};
    Z_GF2_MATRIX product{};
};

}  // namespace

ZiStatus zi_nb_table_compute(const Z_GF2_POLY* f, std::int32_t t, std::int32_t capacity, std::int32_t* table) {
    const std::int32_t m = f->degree;
    if (m < 2 || t < 1) return ZI_GF2M_ST_UNSUPPORTED;
    if (capacity < zi::nb::tableEntries(m, t)) return ZI_NB_ST_TABLE_TOO_SMALL;
    Z_MEM* mem = f->mem;
    TableWork work(mem);
    // The polynomial basis of f, through the descriptor that reads its bytes.
    {
        Z_GF2_POLY general;
        zi_gf2poly_init(mem, &general);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(m / 8 + 1));
        std::uint32_t length = 0;
        ZiStatus rc = zi_gf2poly_add(f, &general, &general);
        if (!rc) rc = zi_gf2poly_to_bytes(&general, static_cast<std::uint32_t>(bytes.size()), &length, bytes.data());
        zi_gf2poly_free(&general);
        std::int32_t degree = 0;
        if (!rc) rc = zi_ec_field_desc_set(&work.field, ZI_EC_FIELD_TYPE_POLY, bytes.data(), length, &degree);
        if (rc) return rc;
    }
    Z_GF2M_ARITH* arith = nullptr;
    if (ZiStatus rc = zi_ec_field_desc_get_arith(&work.field, &arith)) return rc;
    for (Z_GF2_MATRIX* x : {&work.a, &work.aInverse, &work.c, &work.product}) {
        if (ZiStatus rc = zi_gf2_matrix_alloc(m, x)) return rc;
    }
    zi::gf2m::ScratchElem g(mem);
    if (ZiStatus rc = zi::gf2m::allocZeroed(m, g)) return rc;
    g.get()->words[0] = 2;  // z
    // Row j of A is g^(2^j), row j of C is g^(2^j) * g.
    if (ZiStatus rc = zi_gf2m_elem_copy(g.get(), &work.a.rows[0])) return rc;
    for (std::int32_t j = 0; j < m; ++j) {
        if (j > 0) {
            if (ZiStatus rc = arith->square(arith, &work.a.rows[j - 1], &work.a.rows[j])) return rc;
        }
        if (ZiStatus rc = arith->multiply(arith, &work.a.rows[j], g.get(), &work.c.rows[j])) return rc;
    }
    if (ZiStatus rc = zi_gf2_matrix_invert(&work.a, &work.aInverse)) return rc;
    if (ZiStatus rc = zi_gf2_matrix_mul(&work.c, &work.aInverse, &work.product)) return rc;
    // Row j of the product now holds beta_0 * beta_j in the normal basis: bit s is beta_s.
    std::vector<std::vector<char>> products(static_cast<std::size_t>(m), std::vector<char>(static_cast<std::size_t>(m)));
    for (std::int32_t j = 0; j < m; ++j) {
        const Z_GF2M_ELEM& row = work.product.rows[j];
        for (std::int32_t s = 0; s < m; ++s) {
            products[static_cast<std::size_t>(j)][static_cast<std::size_t>(s)] =
                static_cast<char>((row.words[s / 64] >> (s % 64)) & 1U);
        }
    }
    return zi::nb::tableFromProducts(m, t, products, table, capacity);
}

ZiStatus zi_sha1_seedgen_init(Z_SEEDGEN** generator, Z_MEM* mem) {
    *generator = nullptr;
    const Z_DIGEST_METHOD* sha1 = zi_digest_sha1_cpu_method();
    if (sha1 == nullptr || zi_seedgen_digest_new(mem, sha1, generator) || *generator == nullptr) {
        *generator = nullptr;
        return ZI_SEEDGEN_ST_NO_DIGEST;
    }
    return ZI_ST_OK;
}

void zi_sha1_seedgen_free(Z_SEEDGEN* generator) {
    if (generator != nullptr) zi_seedgen_digest_free(generator);
}

ZiStatus zi_gf2m_fresh_seedgen_new(Z_SEEDGEN** generator, Z_MEM* mem) {
    if (ZiStatus rc = zi_sha1_seedgen_init(generator, mem)) return rc;
    std::uint8_t seed[kFreshSeedBytes];
    ZiStatus rc = Z_RAND_fresh_bytes(seed, sizeof seed) == 0 ? ZI_ST_OK : ZI_ST_FAILED;
    if (!rc) rc = zi_seedgen_seed(*generator, seed, sizeof seed);
    zi_mem_wipe(seed, sizeof seed);
    if (rc) {
        zi_sha1_seedgen_free(*generator);
        *generator = nullptr;
    }
    return rc;
}
