// EC parameter generation: request checks, the stored-curve driver and the release of its output.

#include "ecc/ec_paramgen.h"

#include "base/mem.h"
#include "base/secure_mem.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_status.h"
#include "kernel/ec2m/ec2m.h"
#include "kernel/ecgen/binary_table_curve.h"
#include "kernel/gf2m/gf2_poly.h"
#include "kernel/gf2m/gf2m.h"

#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kPrimeField = 0;
// A field type the driver does not take, or a base point at infinity.
constexpr int kBadFieldOrPoint = ZI_EC_ST_NULL;

bool inRange(std::int32_t value, std::int32_t low, std::int32_t high) { return value >= low && value <= high; }

// The checks both kinds share once the field type is known to fit.
int checkSizes(const Z_EC_PARAMGEN_REQUEST* request, std::int32_t maxFieldBits) {
    if (!inRange(request->fieldBits, ZI_EC_PARAMGEN_MIN_FIELD_BITS, maxFieldBits)) return ZI_EC_ST_BAD_SIZE;
    if (!inRange(request->orderBits, 1, request->fieldBits)) return ZI_EC_ST_BAD_SIZE;
    if (!inRange(request->cofactorBound, 1, ZI_EC_PARAMGEN_MAX_COFACTOR_BOUND)) return ZI_EC_ST_BAD_SIZE;
    return 0;
}

int setUp(Z_EC_PARAMGEN_CTX* ctx, Z_MEM* mem, const Z_EC_PARAMGEN_REQUEST* request) {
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

// A curve code from a generator status.
int code(ZiStatus status) { return status.number(); }

// A fresh string from the context's memory holding what `write` produces in at most `room`
// bytes, allocated at its exact length so that the release wipes all of it.
template <class Write>
int fill(Z_EC_PARAMGEN_CTX* ctx, std::uint32_t room, ZI_EC_BYTES* target, Write write) {
    std::vector<std::uint8_t> scratch(room);
    std::uint32_t written = 0;
    int rc = write(scratch.data(), &written);
    void* block = nullptr;
    if (rc == 0 && (written == 0 || zi_mem_alloc(ctx->mem, written, &block) != 0 || block == nullptr)) {
        rc = ZI_EC_ST_NO_MEMORY;
    }
    if (rc == 0) {
        std::memcpy(block, scratch.data(), written);
        *target = {static_cast<const std::uint8_t*>(block), written};
    }
    zi_mem_wipe(scratch.data(), scratch.size());
    return rc;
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

int writeNumber(Z_EC_PARAMGEN_CTX* ctx, const Z_MPA_INT* value, ZI_EC_BYTES* target) {
    const auto length = static_cast<std::uint32_t>((zi_mpa_num_bits(value) + 7) / 8);
    return fill(ctx, length == 0 ? 1 : length, target, [&](std::uint8_t* out, std::uint32_t* written) {
        return code(zi_mpa_to_bytes(value, length == 0 ? 1 : length, written, out));
    });
}

// The binary curve's strings, then its arithmetic.
int writeBinary(Z_EC_PARAMGEN_CTX* ctx, BinaryCurve& c) {
    const std::int32_t m = ctx->fieldBits;
    const auto L = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(m));
    Z_EC_CURVE_PART& out = ctx->output.curve;
    const auto fieldRoom = static_cast<std::uint32_t>(zi_gf2m_bytes_for_bits(m + 1));
    if (int rc = fill(ctx, fieldRoom, &out.field, [&](std::uint8_t* bytes, std::uint32_t* written) {
            std::int32_t type = 0;
            return code(zi_ec_field_desc_to_bytes(&c.field, &type, fieldRoom, written, bytes));
        })) {
        return rc;
    }
    if (int rc = fill(ctx, L, &out.a, [&](std::uint8_t* bytes, std::uint32_t* written) {
            return code(zi_gf2m_elem_to_bytes(&c.a, L, written, bytes));
        })) {
        return rc;
    }
    if (int rc = fill(ctx, L, &out.b, [&](std::uint8_t* bytes, std::uint32_t* written) {
            return code(zi_gf2m_elem_to_bytes(&c.b, L, written, bytes));
        })) {
        return rc;
    }
    if (int rc = fill(ctx, 2 * L + 1, &out.base, [&](std::uint8_t* bytes, std::uint32_t* written) {
            return code(zi_gf2m_affine_point_to_octets(c.G, 2 * L + 1, written, bytes));
        })) {
        return rc;
    }
    if (int rc = writeNumber(ctx, &c.n, &out.order)) return rc;
    if (int rc = writeNumber(ctx, &c.h, &out.cofactor)) return rc;
    // Normal bases have no curve arithmetic to install: the record stays without one.
    if (out.fieldType == ZI_EC_FIELD_TYPE_POLY) return zi_ec_arith_install(&ctx->output, out.fieldType);
    return 0;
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
    if (c.G->infinity) return kBadFieldOrPoint;
    zi_ec_paramgen_free(ctx);
    if (int rc = writeBinary(ctx, c)) {
        zi_ec_paramgen_free(ctx);
        return rc;
    }
    *out = &ctx->output;
    return 0;
}

void zi_ec_paramgen_free(Z_EC_PARAMGEN_CTX* ctx) {
    if (ctx == nullptr || ctx->output.curve.mem == nullptr) return;
    zi_ec_params_wipe_fields(&ctx->output.curve);
}
