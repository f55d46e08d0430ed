#pragma once

// The value of the Weber class invariant at one reduced form, computed numerically from
// Dedekind's eta function through its pentagonal series.

#include "kernel/ecgen/mpf.h"

#include <cstdint>

struct Z_MEM;

// The Weber function a form takes.
inline constexpr std::int32_t ZI_CM_WEBER_F = 0;
inline constexpr std::int32_t ZI_CM_WEBER_F1 = 1;
inline constexpr std::int32_t ZI_CM_WEBER_F2 = 2;

// I (1, or 3 when 3 divides D), K and e of D, from D mod 3 and D mod 8.
void zi_cm_weber_params(std::uint32_t D, std::int32_t* I, std::int32_t* K, std::int32_t* e);

// What every form of one D shares, at the working precision.
struct Z_CM_CONSTANTS {
    std::int32_t I;
    std::int32_t K;
    std::int32_t e;
    Z_MPA_FLOAT pi;
    Z_MPA_COMPLEX zeta;  // e^(i pi e / 24)
    Z_MPA_FLOAT cK;      // 2^(-K/6)
    Z_MPA_FLOAT sqrt2;
    Z_MEM* memory;
};

void zi_cm_constants_init(Z_MEM* memory, Z_CM_CONSTANTS* constants);
void zi_cm_constants_free(Z_CM_CONSTANTS* constants);
ZEL_VALUE_INIT(Z_CM_CONSTANTS, zi_cm_constants_init);
ZEL_VALUE_RELEASE(Z_CM_CONSTANTS, zi_cm_constants_free);
// Fills the record for D at P words.
[[nodiscard]] ZiStatus zi_cm_constants_set(std::uint32_t D, std::int32_t P, Z_CM_CONSTANTS* constants);
// pi at P words after the point.
[[nodiscard]] ZiStatus zi_cm_pi(std::int32_t P, Z_MPA_FLOAT* pi);

// The kind of Weber function of the form and the integers L, M and N of its multiplier.
void zi_cm_form_multiplier(std::uint32_t D, std::uint32_t A, std::uint32_t C, std::int32_t* kind, std::int64_t* L,
                           std::int32_t* M, std::int32_t* N);

// E(x) = prod (1 - x^n) by the pentagonal series, over j = 1 .. floor(G/2) + 1.
[[nodiscard]] ZiStatus zi_cm_eta_series(const Z_MPA_COMPLEX* x, std::int32_t P, std::int32_t G, Z_MPA_COMPLEX* result);

// The Weber function value of `kind` at the form (A, 2i, C).
[[nodiscard]] ZiStatus zi_cm_weber_eta_quotient(std::int32_t kind, std::uint32_t D, std::uint32_t A, std::uint32_t i,
                                                const Z_CM_CONSTANTS* constants, std::int32_t P, std::int32_t G,
                                                Z_MPA_COMPLEX* value);

// The class invariant of the form (A, 2i, C): N c_K zeta^(L B / 2) F^e, cubed when I = 3.
[[nodiscard]] ZiStatus zi_cm_weber_value(std::uint32_t D, std::uint32_t A, std::uint32_t i, std::uint32_t C,
                                         const Z_CM_CONSTANTS* constants, std::int32_t P, std::int32_t G,
                                         Z_MPA_COMPLEX* value);
