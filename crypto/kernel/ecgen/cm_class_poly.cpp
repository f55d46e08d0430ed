// The Weber class polynomial in complex numbers and its reductions.

#include "kernel/ecgen/cm_class_poly.h"

ZiStatus zi_cm_cpoly_mul_linear(const Z_MPA_COMPLEX_ARRAY*, const Z_MPA_COMPLEX*, std::int32_t, Z_MPA_COMPLEX_ARRAY*) {
    return ZI_CM_ST_PRECISION;
}
ZiStatus zi_cm_class_poly(std::uint32_t, const Z_CM_FORMS*, Z_MPA_COMPLEX_ARRAY*, std::int32_t, const Z_CANCEL_CB*,
                          std::int32_t*) {
    return ZI_CM_ST_PRECISION;
}
ZiStatus zi_cm_class_poly_mod_p(std::uint32_t, const Z_CM_FORMS*, const Z_MPA_INT*, Z_FPOLY*, const Z_CANCEL_CB*) {
    return ZI_CM_ST_PRECISION;
}
ZiStatus zi_cm_class_poly_mod_2(Z_MEM*, std::uint32_t, const Z_CM_FORMS*, Z_GF2_POLY*, const Z_CANCEL_CB*) {
    return ZI_CM_ST_PRECISION;
}
