// The Weber class polynomial of D: the product of (x - v) over the class invariants v of the
// reduced forms, in complex numbers whose precision follows the size of the coefficients
// (about pi sqrt(D) sum 1/A bits), then rounded to integers and reduced.

#include "kernel/ecgen/cm_class_poly.h"

#include "kernel/ecgen/cm_weber.h"
#include "kernel/ecgen/mpf_held.h"
#include "kernel/gf2m/gf2_poly.h"

#include <cmath>
#include <utility>

namespace {

using zi::mpf::Complex;
using zi::mpf::Float;
using zi::mpf::Int;
using Signed = ZEL::Scoped<Z_MPA_SIGNED>;

// Enters only the size estimate in workingSize, so these digits are enough; the coefficients are
// not computed from it.
constexpr double kPi = 3.1415926535897;
constexpr std::int32_t kExtraTerms = 16;
constexpr std::int32_t kWordBits = 64;
constexpr std::int32_t kSpareBits = 126;
// The binary mode needs only each coefficient's parity.
constexpr std::int32_t kBinaryDivisor = 10;
// Keeps the binary precision at two words or more, since the division gives 0 for a P below 10.
constexpr std::int32_t kBinaryExtraWords = 2;

using Constants = ZEL::Scoped<Z_CM_CONSTANTS>;

// The working size S = H + trunc(pi sqrt(D) sum + 1) + 16, sum over the forms of 1/A (2/A
// for a paired one).
std::int64_t workingSize(std::uint32_t D, const Z_CM_FORMS* forms) {
    double sum = 0;
    for (const Z_CM_FORM* f = forms->head; f != nullptr; f = f->next) sum += (f->paired != 0 ? 2.0 : 1.0) / f->A;
    // For D = 5 the forms are (1, 0, 5) and (2, 2, 3), neither paired: the sum is 1.5, pi sqrt(5)
    // 1.5 is about 10.5, the cast gives 11, and S = 2 + 11 + 16 = 29.
    return static_cast<std::int64_t>(forms->count) + static_cast<std::int64_t>(kPi * std::sqrt(double(D)) * sum + 1) +
           kExtraTerms;
}

// P = one more than the whole zero words after the point in e^(-S).
ZiStatus precisionFor(Z_MEM* mem, std::int64_t S, std::int32_t mode, std::int32_t* P) {
    Float minusS(mem), r(mem);
    if (ZiStatus rc = zi_mpf_set_word(static_cast<std::uint64_t>(S), minusS.get())) return rc;
    minusS->sign = 1;
    // e^(-S) starts about 1.44 S bits after the point, so 2S bits reach its leading digits. The
    // division rounds 2S bits up to whole words and adds one: S = 100 gives 326 / 64 = 5.
    const auto words = static_cast<std::int32_t>((2 * S + kSpareBits) / kWordBits);
    if (ZiStatus rc = zi_mpf_exp(minusS.get(), words, r.get())) return rc;
    // e^(-100) is about 2^(-144), which leaves two whole zero words, so P is 3 in prime mode and 3
    // / 10 + 2 = 2 in binary mode.
    std::int32_t p = r->exponent - r->mantissa.length + 1;
    if (mode == ZI_CM_MODE_BINARY) p = p / kBinaryDivisor + kBinaryExtraWords;
    *P = p;
    return ZI_ST_OK;
}

// The class polynomial, its coefficients rounded: each imaginary part must round to 0.
template <class Take>
ZiStatus roundedCoefficients(Z_MEM* mem, std::uint32_t D, const Z_CM_FORMS* forms, std::int32_t mode,
                             const Z_CANCEL_CB* callback, Take take) {
    // From here on errors travel in rc instead of returning early, so that the array is freed on
    // every path.
    Z_MPA_COMPLEX_ARRAY poly{};
    zi_mpc_array_init(mem, &poly);
    Signed re(mem), im(mem);
    ZiStatus rc = zi_cm_class_poly(D, forms, &poly, mode, callback);
    for (std::int32_t k = 0; !rc && k <= poly.degree; ++k) {
        rc = zi_mpf_to_int(&poly.items[k].im, im.get());
        // Only the magnitude is compared, so a zero that carries a sign passes too.
        if (!rc && !(im->magnitude.length == 1 && im->magnitude.words[0] == 0)) rc = ZI_CM_ST_NOT_INTEGRAL;
        if (!rc) rc = zi_mpf_to_int(&poly.items[k].re, re.get());
        // re is overwritten on the next pass, so take must use or copy the value before it
        // returns.
        if (!rc) rc = take(k, re.get());
    }
    const std::int32_t degree = poly.degree;
    zi_mpc_array_free(&poly);
    if (!rc && degree != static_cast<std::int32_t>(forms->count)) rc = ZI_CM_ST_NOT_INTEGRAL;
    return rc;
}

}  // namespace

// Coefficient k of the product is poly[k - 1] - v poly[k]; the top one is copied and the lowest is
// -v poly[0]. For x - 2 and v = 3 this gives 1, then -2 - 3 = -5, then 6: x^2 - 5x + 6. The caller
// must have initialised result, whose memory object serves the work.
ZiStatus zi_cm_cpoly_mul_linear(const Z_MPA_COMPLEX_ARRAY* poly, const Z_MPA_COMPLEX* v, std::int32_t P,
                                Z_MPA_COMPLEX_ARRAY* result) {
    Z_MEM* mem = result->memory;
    const std::int32_t d = poly->degree;
    // The product is formed in a fresh array and moved into result, so result may be poly.
    Z_MPA_COMPLEX_ARRAY out{};
    zi_mpc_array_init(mem, &out);
    Complex product(mem);
    // The argument is the highest index, not the number of items: d + 1 makes room for d + 2
    // coefficients.
    ZiStatus rc = zi_mpc_array_alloc(static_cast<std::uint32_t>(d + 1), &out);
    if (!rc) rc = zi_mpc_copy(&poly->items[d], &out.items[d + 1]);
    for (std::int32_t k = d; !rc && k >= 0; --k) {
        rc = zi_mpc_mul(v, &poly->items[k], P, product.get());
        if (rc) break;
        if (k == 0) {
            rc = zi_mpc_copy(product.get(), &out.items[0]);
            out.items[0].re.sign ^= 1;
            out.items[0].im.sign ^= 1;
        } else {
            rc = zi_mpc_sub(&poly->items[k - 1], product.get(), P, &out.items[k]);
        }
    }
    if (!rc) {
        out.degree = d + 1;
        // The swap leaves the old storage of result in out, and the free below releases it. After
        // a failure out still holds the unfinished product and result is unchanged.
        std::swap(out, *result);
    }
    zi_mpc_array_free(&out);
    return rc;
}

// Starts from the constant 1 and multiplies in one linear factor per form, two for a paired one,
// so the degree ends at forms->count. On an error poly may hold a partial product, which the
// caller still has to free.
ZiStatus zi_cm_class_poly(std::uint32_t D, const Z_CM_FORMS* forms, Z_MPA_COMPLEX_ARRAY* poly, std::int32_t mode,
                          const Z_CANCEL_CB* callback, std::int32_t* precision) {
    Z_MEM* mem = poly->memory;
    const std::int64_t S = workingSize(D, forms);
    std::int32_t P = 0;
    if (ZiStatus rc = precisionFor(mem, S, mode, &P)) return rc;
    // Tested after the binary reduction, so binary mode accepts an unreduced P up to 5179 (517 + 2
    // = 519).
    if (P > ZI_CM_MAX_PRECISION) return ZI_CM_ST_PRECISION;
    if (precision != nullptr) *precision = P;

    Constants constants(mem);
    if (ZiStatus rc = zi_cm_constants_set(D, P, constants.get())) return rc;
    const double s = static_cast<double>(S);
    // Taken from the full S in both modes, even where P was reduced; S = 29 gives 10.
    const auto G = static_cast<std::int32_t>(std::sqrt(s * std::log(s)) + 1);

    if (ZiStatus rc = zi_mpc_array_alloc(0, poly)) return rc;
    if (ZiStatus rc = zi_mpc_set_word(1, &poly->items[0])) return rc;
    poly->degree = 0;
    Complex v(mem);
    for (const Z_CM_FORM* f = forms->head; f != nullptr; f = f->next) {
        if (zi_cancel_cb_poll(callback) != 0) return ZI_MPA_ST_CANCELLED;
        if (ZiStatus rc = zi_cm_weber_value(D, f->A, f->i, f->C, constants.get(), P, G, v.get())) return rc;
        if (ZiStatus rc = zi_cm_cpoly_mul_linear(poly, v.get(), P, poly)) return rc;
        if (f->paired != 0) {
            // The twin form has the conjugate value. The two factors multiply to x^2 - 2 Re(v) x +
            // |v|^2, which is real, so imaginary parts cancel up to rounding.
            v->im.sign ^= 1;
            if (ZiStatus rc = zi_cm_cpoly_mul_linear(poly, v.get(), P, poly)) return rc;
        }
    }
    return ZI_ST_OK;
}

ZiStatus zi_cm_class_poly_mod_p(std::uint32_t D, const Z_CM_FORMS* forms, const Z_MPA_INT* p, Z_FPOLY* poly,
                                const Z_CANCEL_CB* callback) {
    Z_MEM* mem = p->memory;
    if (ZiStatus rc = zi_fpoly_ensure(static_cast<std::int32_t>(forms->count), poly)) return rc;
    Int reduced(mem);
    auto take = [&](std::int32_t k, const Z_MPA_SIGNED* c) -> ZiStatus {
        // With p = 7, c = -10 leaves 3 and is stored as 7 - 3 = 4, while c = -14 leaves 0 and is
        // stored as 0.
        if (ZiStatus rc = zi_mpa_mod(&c->magnitude, p, reduced.get())) return rc;
        const bool zero = reduced->length == 1 && reduced->words[0] == 0;
        // A negative c is p - (|c| mod p), and 0 when p divides it.
        if (c->sign != 0 && !zero) return zi_mpa_sub(p, reduced.get(), &poly->coeffs[k]);
        return zi_mpa_copy(reduced.get(), &poly->coeffs[k]);
    };
    if (ZiStatus rc = roundedCoefficients(mem, D, forms, ZI_CM_MODE_PRIME, callback, take)) return rc;
    // Set only after every coefficient has been stored.
    poly->degree = static_cast<std::int32_t>(forms->count);
    return ZI_ST_OK;
}

ZiStatus zi_cm_class_poly_mod_2(Z_MEM* memory, std::uint32_t D, const Z_CM_FORMS* forms, Z_GF2_POLY* poly,
                                const Z_CANCEL_CB* callback) {
    const auto degree = static_cast<std::int32_t>(forms->count);
    if (ZiStatus rc = zi_gf2poly_reserve(degree, poly)) return rc;
    // The bits are ORed in below, so words left from earlier use must be cleared first.
    for (std::int32_t w = 0; w < poly->capacity / kWordBits; ++w) poly->value.words[w] = 0;
    auto take = [&](std::int32_t k, const Z_MPA_SIGNED* c) -> ZiStatus {
        // The sign can be ignored because c and -c have the same parity. Coefficient 70 goes to
        // bit 6 of word 1.
        if ((c->magnitude.words[0] & 1) != 0) poly->value.words[k / kWordBits] |= std::uint64_t{1} << (k % kWordBits);
        return ZI_ST_OK;
    };
    if (ZiStatus rc = roundedCoefficients(memory, D, forms, ZI_CM_MODE_BINARY, callback, take)) return rc;
    zi_gf2poly_normalize(degree, poly);
    return ZI_ST_OK;
}
