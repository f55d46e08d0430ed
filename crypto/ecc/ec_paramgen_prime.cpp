// The prime-field driver of EC parameter generation: a prime of the field size from random
// seeds, a curve over it by complex multiplication, and the curve written as byte strings.

#include "ecc/ec_paramgen.h"
#include "ecc/ec_paramgen_write.h"

#include "ecc/ec_arith.h"
#include "ecc/ec_status.h"
#include "kernel/ecgen/cm_curve.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/ecp/ecp_octets.h"
#include "kernel/mpa/mpa_prime.h"
#include "kernel/rand/seedgen.h"
#include "ZEL/SecretMemory.h"

using zi::paramgen::code;
using zi::paramgen::putNumber;
using zi::paramgen::putString;

namespace {

using zi::mpf::Int;

constexpr std::int32_t kPrimeField = 0;
constexpr std::uint8_t kUncompressed = 0x04;
constexpr int kBigEndianSeed = 0;  // the prime search reads the seed bytes big-endian

struct PrimeCurve {
    explicit PrimeCurve(Z_MEM* mem) : p(mem), a(mem), b(mem), h(mem), n(mem) {}
    Int p, a, b, h, n;
    ZEL::UniquePtr<Z_ECP_POINT> G;  // the base point
};

// The value is padded with leading zeros to exactly `width` bytes, unlike `putNumber`, whose
// length follows the value.
[[nodiscard]] int fixedNumber(Z_EC_PARAMGEN_CTX* ctx, const Z_MPA_INT* value, std::uint32_t width,
                              ZI_EC_BYTES* target) {
    return putString(ctx, width, target, [&](std::uint8_t* out, std::uint32_t* written) {
        return code(zi_mpa_to_bytes_fixed(value, width, width, written, out));
    });
}

// Each string belongs to the context's record as soon as it is made. A failure part way leaves the
// earlier ones there, and the caller has to release them.
[[nodiscard]] int writePrime(Z_EC_PARAMGEN_CTX* ctx, PrimeCurve& c) {
    // Whole bytes, rounded up: 521 bits give L = 66, so the base point below takes 2 * 66 + 1 =
    // 133 bytes.
    const auto L = static_cast<std::uint32_t>((ctx->fieldBits + 7) / 8);
    Z_EC_CURVE_PART& out = ctx->output.curve;
    if (int rc = fixedNumber(ctx, c.p.get(), L, &out.field)) return rc;
    if (int rc = putNumber(ctx, c.a.get(), &out.a)) return rc;
    if (int rc = putNumber(ctx, c.b.get(), &out.b)) return rc;
    const Z_ECP_POINT* G = c.G.get();
    // Both coordinates need the full width L, because a reader finds y only by its offset 1 + L.
    // With L = 32, x fills bytes 1 to 32 and y bytes 33 to 64.
    if (int rc = putString(ctx, 2 * L + 1, &out.base, [&](std::uint8_t* bytes, std::uint32_t* written) {
            bytes[0] = kUncompressed;
            std::uint32_t part = 0;
            if (ZiStatus rc = zi_mpa_to_bytes_fixed(&G->x, L, L, &part, bytes + 1)) return code(rc);
            if (ZiStatus rc = zi_mpa_to_bytes_fixed(&G->y, L, L, &part, bytes + 1 + L)) return code(rc);
            *written = 2 * L + 1;
            return 0;
        })) {
        return rc;
    }
    if (int rc = putNumber(ctx, c.n.get(), &out.order)) return rc;
    if (int rc = putNumber(ctx, c.h.get(), &out.cofactor)) return rc;
    return zi_ec_arith_install(&ctx->output, kPrimeField);
}

}  // namespace

int zi_ec_paramgen_prime_run(Z_EC_PARAMGEN_CTX* ctx, Z_EC_CURVE_RECORD** out, Z_SEEDGEN* random,
                             const Z_CANCEL_CB* cancel) {
    if (ctx == nullptr || out == nullptr || random == nullptr) return ZI_EC_ST_NULL;
    if (ctx->state != ZI_EC_PARAMGEN_READY) return ZI_EC_ST_WRONG_STATE;
    Z_MEM* mem = ctx->mem;
    // Results are gathered here first, so a search that fails or is stopped leaves the context's
    // previous output untouched.
    PrimeCurve c(mem);
    if (zi::ecp::pointNew(mem, c.G.out()) != ZI_ST_OK) return ZI_EC_ST_NO_MEMORY;
    Int bound(mem), e(mem);
    // The smallest number of `orderBits` bits: 160 gives 2^159.
    if (ZiStatus rc = zi_mpa_set_pow2(ctx->orderBits - 1, bound.get())) return code(rc);
    if (ZiStatus rc = zi_mpa_set_word(1, e.get())) return code(rc);
    // The probable-prime test marks the record it is handed while it runs.
    Z_CANCEL_CB poll{};
    if (cancel != nullptr) poll = *cancel;
    Z_CANCEL_CB* callback = cancel != nullptr ? &poll : nullptr;
    // The random seed, wiped when it goes.
    const auto seedLength = static_cast<std::uint32_t>((ctx->fieldBits + 7) / 8);
    ZEL::SecretBytes seed(seedLength);
    // No round limit: the loop ends with a curve, an error or a stop from the callback.
    for (;;) {
        if (ZiStatus rc = zi_seedgen_output(random, seed.data(), seedLength)) return code(rc);
        const ZiStatus found = zi_prime_search(1, 0, kBigEndianSeed, seed.data(), seedLength, ctx->fieldBits, e.get(),
                                               c.p.get(), callback);
        // This seed led to no prime, so the next round draws a new one over it.
        if (found == ZI_MPA_ST_NO_PRIME_IN_WINDOW) continue;
        if (found) return code(found);
        const ZiStatus curve =
            zi_cm_prime_curve_search(random, c.p.get(), static_cast<std::uint32_t>(ctx->cofactorBound), bound.get(),
                                     c.a.get(), c.b.get(), c.G.get(), c.h.get(), c.n.get(), callback);
        // This prime has no usable discriminant. Another search over the same p would not help, so
        // a new prime is drawn.
        if (curve == ZI_CM_ST_NO_DISCRIMINANT) continue;
        if (curve) return code(curve);
        break;
    }
    // A point at infinity has no x and y for the uncompressed form, so it is refused before the
    // old output is released.
    if (c.G.get()->infinity) return ZI_EC_ST_NULL;
    // A second run on the same context would otherwise leak the strings of the first; pointers
    // into them end here.
    zi_ec_paramgen_free(ctx);
    if (int rc = writePrime(ctx, c)) {
        // Releases whatever strings were written before the failure, so no half-filled record
        // remains.
        zi_ec_paramgen_free(ctx);
        return rc;
    }
    *out = &ctx->output;
    return 0;
}
