/* Compiled by CTest, not linked: with ZEL_DROP_STATUS=1 this C23 client drops a result the
   public header marks, and the build must refuse it; a cast to void keeps one on purpose. */
#include "pimblet/Pimblet.h"

#ifndef ZEL_DROP_STATUS
#define ZEL_DROP_STATUS 0
#endif

int32_t keepsOrDropsAControlResult(PimbletControl* control, PimbletResult* result) {
    (void)PimbletInvoke(control, PIMBLET_DISPID_TVNEXT, 0, 0, result);
#if ZEL_DROP_STATUS == 1
    PimbletInvoke(control, PIMBLET_DISPID_TVNEXT, 0, 0, result);
#endif
    return PimbletInvoke(control, PIMBLET_DISPID_TVNEXT, 0, 0, result);
}
