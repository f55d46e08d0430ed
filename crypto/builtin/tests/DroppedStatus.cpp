// Compiled by CTest, not linked: with ZEL_DROP_STATUS set to a case's number, the function of
// that case drops a status the toolkit hands out, and the build's flags must refuse it.
#include "asn1/ber.h"
#include "base/mem.h"
#include "base/status.h"

#ifndef ZEL_DROP_STATUS
#define ZEL_DROP_STATUS 0
#endif

ZiStatus makeStatus();
ZiBerStatus makeBerStatus();
ZiStatus (*statusFromTable)();

ZiStatus keepsOrDropsAStatus() {
#if ZEL_DROP_STATUS == 1
    makeStatus();
#endif
    return makeStatus();
}

ZiBerStatus keepsOrDropsABerStatus() {
#if ZEL_DROP_STATUS == 2
    makeBerStatus();
#endif
    return makeBerStatus();
}

ZiStatus keepsOrDropsAStatusFromATable() {
#if ZEL_DROP_STATUS == 3
    statusFromTable();
#endif
    return statusFromTable();
}

int keepsOrDropsALibraryCode(Z_MEM* mem, void** out) {
#if ZEL_DROP_STATUS == 4
    zi_mem_alloc(mem, 16, out);
#endif
    return zi_mem_alloc(mem, 16, out);
}
