/*
 * Probes the library's mutex with a timed lock attempt; the answer can be outdated once returned.
 */
#include "translation/LibraryBusy.h"

#include "ApiState.h"

namespace ZEL::Tavolix {

bool tokenLibraryBusy(std::chrono::milliseconds patience) {
    QMutex& library = Api::apiMutex();
    if (!library.tryLock(static_cast<int>(patience.count()))) return true;
    library.unlock();
    return false;
}

}  // namespace ZEL::Tavolix
