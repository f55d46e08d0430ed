// The normal-basis set-up, until the normal-basis arithmetic is built: no normal basis is
// supported yet, so a descriptor holding one makes no arithmetic object.

#include "kernel/gf2m/gf2m_arith.h"

ZiStatus zi_nb_setup(std::int32_t, Z_GF2M_ARITH*) { return ZI_GF2M_ST_UNSUPPORTED; }
