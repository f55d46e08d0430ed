// EC parameter generation: request checks, the binary drivers (curves by complex multiplication
// and from the stored table) and the release of their output.

#include "ecc/ec_paramgen.h"
#include "ecc/ec_paramgen_write.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_status.h"
#include "kernel/ec2m/ec2m.h"
#include "kernel/ecgen/binary_table_curve.h"
#include "kernel/ecgen/cm_binary_curve.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/gf2m/gf2m.h"

#include <array>
#include <cstring>
#include <vector>

using zi::paramgen::code;
using zi::paramgen::putNumber;
using zi::paramgen::putString;

namespace {

constexpr std::int32_t kPrimeField = 0;
// A field type the driver does not take, or a base point at infinity.
constexpr int kBadFieldOrPoint = ZI_EC_ST_NULL;
constexpr std::size_t kDegreeBytes = 4;  // a normal basis's degree in the field information

bool inRange(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// The checks both kinds share once the field type is known to fit.
[[nodiscard]] int checkSizes(const Z_EC_PARAMGEN_REQUEST* request, std::int32_t maxFieldBits) {
    if (!inRange(request->fieldBits, ZI_EC_PARAMGEN_MIN_FIELD_BITS, maxFieldBits)) return ZI_EC_ST_BAD_SIZE;
    if (!inRange(request->orderBits, 1, request->fieldBits)) return ZI_EC_ST_BAD_SIZE;
    if (!inRange(request->cofactorBound, 1, ZI_EC_PARAMGEN_MAX_COFACTOR_BOUND)) return ZI_EC_ST_BAD_SIZE;
    return 0;
}

[[nodiscard]] int setUp(Z_EC_PARAMGEN_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMGEN_REQUEST* request) {
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->mem = mem;
    ctx->fieldBits = request->fieldBits;
    ctx->orderBits = request->orderBits;
    ctx->cofactorBound = request->cofactorBound;
    ctx->variant = request->variant;
    ctx->output.curve.mem = mem;
    ctx->output.curve.domainForm = request->kind;
    ctx->output.curve.fieldType = request->fieldType;
    ctx->output.curve.bits = request->fieldBits;
    ctx->state = ZI_EC_PARAMGEN_READY;
    return 0;
}

// The curve generator's results, owned by scope.
struct BinaryCurve {
    explicit BinaryCurve(Z_MEM* mem) {
        zi_ec_field_desc_init(mem, &field);
        zi_gf2m_elem_init(mem, &a);
        zi_gf2m_elem_init(mem, &b);
        zi_mpa_init(mem, &h);
        zi_mpa_init(mem, &n);
        (void)zi_gf2m_affine_point_new(mem, &G);
    }
    ~BinaryCurve() {
        zi_gf2m_affine_point_free(G);
        zi_mpa_free(&n);
        zi_mpa_free(&h);
        zi_gf2m_elem_free(&b);
        zi_gf2m_elem_free(&a);
        zi_ec_field_desc_clear(&field);
    }
    BinaryCurve(const BinaryCurve&) = delete;
    BinaryCurve& operator=(const BinaryCurve&) = delete;

    Z_EC_FIELD_DESC field{};
    Z_GF2M_ELEM a{}, b{};
    Z_GF2M_AFFINE_POINT* G = nullptr;
    Z_MPA_INT h{}, n{};
};

// The binary curve's strings, then its arithmetic.
[[nodiscard]] int writeBinary(Z_EC_PARAMGEN_CTX* ctx, BinaryCurve& c) {
    const std::int32_t m = ctx->fieldBits;
    const auto L = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(m));
    Z_EC_CURVE_PART& out = ctx->output.curve;
    const auto fieldRoom = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(m + 1));
    if (int rc = putString(ctx, fieldRoom, &out.field, [&](std::uint8_t* bytes, std::uint32_t* written) {
            std::int32_t type = 0;
            return code(zi_ec_field_desc_to_bytes(&c.field, &type, fieldRoom, written, bytes));
        })) {
        return rc;
    }
    if (int rc = putString(ctx, L, &out.a, [&](std::uint8_t* bytes, std::uint32_t* written) {
            return code(zi_gf2m_elem_to_bytes(&c.a, L, written, bytes));
        })) {
        return rc;
    }
    if (int rc = putString(ctx, L, &out.b, [&](std::uint8_t* bytes, std::uint32_t* written) {
            return code(zi_gf2m_elem_to_bytes(&c.b, L, written, bytes));
        })) {
        return rc;
    }
    if (int rc = putString(ctx, 2 * L + 1, &out.base, [&](std::uint8_t* bytes, std::uint32_t* written) {
            return code(zi_gf2m_affine_point_to_octets(c.G, 2 * L + 1, written, bytes));
        })) {
        return rc;
    }
    if (int rc = putNumber(ctx, &c.n, &out.order)) return rc;
    if (int rc = putNumber(ctx, &c.h, &out.cofactor)) return rc;
    // Both bases get the binary-curve arithmetic, so a key made on the record can use it.
    return zi_ec_arith_install(&ctx->output, out.fieldType);
}

// The output record replaced by the curve's strings; G at infinity is refused.
int finishBinary(Z_EC_PARAMGEN_CTX* ctx, BinaryCurve& c, Z_EC_CURVE_RECORD** out) {
    if (c.G->infinity) return kBadFieldOrPoint;
    zi_ec_paramgen_free(ctx);
    if (int rc = writeBinary(ctx, c)) {
        zi_ec_paramgen_free(ctx);
        return rc;
    }
    *out = &ctx->output;
    return 0;
}

// The field of the first binary driver: a polynomial basis over the table's reduction
// polynomial (the irreducible-polynomial search above the table's degrees), or the normal
// basis of the degree.
[[nodiscard]] int binaryField(const Z_EC_PARAMGEN_CTX* ctx, Z_EC_FIELD_DESC* field) {
    const std::int32_t m = ctx->fieldBits;
    if (ctx->output.curve.fieldType == ZI_EC_FIELD_TYPE_NORMAL) {
        const std::array<std::uint8_t, kDegreeBytes> degree = {0, 0, static_cast<std::uint8_t>(m >> 8),
                                                               static_cast<std::uint8_t>(m)};
        std::int32_t bits = 0;
        return code(zi_ec_field_desc_set(field, ZI_EC_FIELD_TYPE_NORMAL, degree.data(), kDegreeBytes, &bits));
    }
    if (m <= ZI_EC_REDUCTION_LAST_DEGREE) {
        std::uint32_t packed = 0;
        if (int rc = zi_ec_reduction_packed(m, &packed)) return rc;
        return code(zi_ec_field_desc_set_packed(field, m, packed));
    }
    ZEL::Scoped<Z_GF2_POLY> polynomial(ctx->mem);
    if (ZiStatus rc = zi_gf2poly_find_irreducible(m, polynomial.get())) return code(rc);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(zi_gf2m_bytes_for_bits(m + 1)));
    std::uint32_t length = 0;
    if (ZiStatus rc =
            zi_gf2poly_to_bytes(polynomial.get(), static_cast<std::uint32_t>(bytes.size()), &length, bytes.data())) {
        return code(rc);
    }
    std::int32_t bits = 0;
    if (ZiStatus rc = zi_ec_field_desc_set(field, ZI_EC_FIELD_TYPE_POLY, bytes.data(), length, &bits)) return code(rc);
    // Read from bytes, the polynomial is held by its exponents alone, which have no byte form
    // for the output: the descriptor keeps the full record, as the table's polynomials do.
    return code(zi_gf2poly_copy(polynomial.get(), field->value.poly));
}

}  // namespace

int zi_ec_paramgen_prime_init(Z_EC_PARAMGEN_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMGEN_REQUEST* request) {
    if (ctx == nullptr || request == nullptr) return ZI_EC_ST_NULL;
    if (request->fieldType != kPrimeField) return kBadFieldOrPoint;
    if (int rc = checkSizes(request, ZI_EC_PARAMGEN_MAX_PRIME_BITS)) return rc;
    return setUp(ctx, mem, request);
}

int zi_ec_paramgen_binary_init(Z_EC_PARAMGEN_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMGEN_REQUEST* request) {
    if (ctx == nullptr || request == nullptr) return ZI_EC_ST_NULL;
    if (request->fieldType != ZI_EC_FIELD_TYPE_NORMAL && request->fieldType != ZI_EC_FIELD_TYPE_POLY) {
        return kBadFieldOrPoint;
    }
    if (int rc = checkSizes(request, ZI_EC_PARAMGEN_MAX_BINARY_BITS)) return rc;
    return setUp(ctx, mem, request);
}

int zi_ec_paramgen_binary_run2(Z_EC_PARAMGEN_CTX* ctx, Z_EC_CURVE_RECORD** out, Z_SEEDGEN* random,
                               const Z_CANCEL_CB* cancel) {
    if (ctx == nullptr || out == nullptr || random == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_EC_PARAMGEN_READY) return ZI_EC_ST_WRONG_STATE;
    BinaryCurve c(ctx->mem);
    if (c.G == nullptr) return code(ZI_GF2M_ST_NO_MEMORY);
    if (ZiStatus rc = zi_binary_table_curve(random, ctx->fieldBits, ctx->output.curve.fieldType, &c.field, &c.a, &c.b,
                                            c.G, &c.h, &c.n, cancel)) {
        return code(rc);
    }
    return finishBinary(ctx, c, out);
}

int zi_ec_paramgen_binary_run(Z_EC_PARAMGEN_CTX* ctx, Z_EC_CURVE_RECORD** out, Z_SEEDGEN* random,
                              const Z_CANCEL_CB* cancel) {
    if (ctx == nullptr || out == nullptr || random == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_EC_PARAMGEN_READY) return ZI_EC_ST_WRONG_STATE;
    BinaryCurve c(ctx->mem);
    if (c.G == nullptr) return code(ZI_GF2M_ST_NO_MEMORY);
    const std::int32_t m = ctx->fieldBits;
    if (int rc = binaryField(ctx, &c.field)) return rc;
    // The order bound is one bit above the prime driver's: 2^b for b order bits.
    zi::mpf::Int bound(ctx->mem);
    if (ZiStatus rc = zi_mpa_set_pow2(ctx->orderBits, bound.get())) return code(rc);
    if (ZiStatus rc =
            zi_cm_binary_curve_search(ctx->mem, random, &c.field, m, static_cast<std::uint32_t>(ctx->cofactorBound),
                                      bound.get(), &c.a, &c.b, c.G, &c.h, &c.n, cancel)) {
        return code(rc);
    }
    return finishBinary(ctx, c, out);
}

void zi_ec_paramgen_free(Z_EC_PARAMGEN_CTX* ctx) {
    if (ctx == nullptr || ctx->output.curve.mem == nullptr) return;
    zi_ec_params_wipe_fields(&ctx->output.curve);
}

int zi::paramgen::putNumber(Z_EC_PARAMGEN_CTX* ctx, const Z_MPA_INT* value, ZI_EC_BYTES* target) {
    const auto length = static_cast<std::uint32_t>((zi_mpa_num_bits(value) + 7) / 8);
    const std::uint32_t room = length == 0 ? 1 : length;
    return putString(ctx, room, target, [&](std::uint8_t* out, std::uint32_t* written) {
        return code(zi_mpa_to_bytes(value, room, written, out));
    });
}
