// Prime-field curves by complex multiplication.

#include "kernel/ecgen/cm_curve.h"

ZiStatus zi_cm_curve_from_root_w1(Z_SEEDGEN*, std::uint32_t, const Z_FPOLY*, const Z_MPA_INT*, Z_MPA_INT*, Z_MPA_INT*,
                                  const Z_CANCEL_CB*) {
    return ZI_CM_ST_NOT_INTEGRAL;
}
ZiStatus zi_cm_curve_from_root_w4(Z_SEEDGEN*, std::uint32_t, const Z_FPOLY*, const Z_MPA_INT*, Z_MPA_INT*, Z_MPA_INT*,
                                  const Z_CANCEL_CB*) {
    return ZI_CM_ST_NOT_INTEGRAL;
}
ZiStatus zi_cm_check_order(Z_SEEDGEN*, const Z_MPA_INT*, const Z_MPA_INT*, const Z_MPA_INT*, const Z_MPA_INT*,
                           const Z_MPA_INT*, Z_ECP_POINT*) {
    return ZI_CM_ST_WRONG_ORDER;
}
ZiStatus zi_cm_curve_for_d(Z_MEM*, Z_SEEDGEN*, const Z_MPA_INT*, std::uint32_t, std::int32_t, const Z_MPA_INT*,
                           const Z_MPA_INT*, Z_MPA_INT*, Z_MPA_INT*, Z_ECP_POINT*, const Z_CANCEL_CB*) {
    return ZI_CM_ST_NO_DISCRIMINANT;
}
ZiStatus zi_cm_prime_curve_search(Z_SEEDGEN*, const Z_MPA_INT*, std::uint32_t, const Z_MPA_INT*, Z_MPA_INT*, Z_MPA_INT*,
                                  Z_ECP_POINT*, Z_MPA_INT*, Z_MPA_INT*, const Z_CANCEL_CB*) {
    return ZI_CM_ST_NO_DISCRIMINANT;
}
