/* Compiled by CTest, not linked: with ZEL_DROP_STATUS=1 this C23 client drops a result the
   public header marks, and the build must refuse it; a cast to void keeps one on purpose. */
#include "kelbin32/Kelbin32.h"

#ifndef ZEL_DROP_STATUS
#define ZEL_DROP_STATUS 0
#endif

BOOL keepsOrDropsASessionResult(INT handle) {
    (void)CloseTokenService(handle);
#if ZEL_DROP_STATUS == 1
    CloseTokenService(handle);
#endif
    return CloseTokenService(handle);
}
