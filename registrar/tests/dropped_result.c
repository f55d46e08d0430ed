/* Compiled by CTest, not linked: with ZEL_DROP_STATUS=1 this C23 client drops a result the
   public header marks, and the build must refuse it; a cast to void keeps one on purpose. */
#include "cottrel/Cottrel.h"

#ifndef ZEL_DROP_STATUS
#define ZEL_DROP_STATUS 0
#endif

unsigned char keepsOrDropsARegistrarResult(const char* path) {
    (void)Import(path, 1);
#if ZEL_DROP_STATUS == 1
    Import(path, 1);
#endif
    return Import(path, 1);
}
