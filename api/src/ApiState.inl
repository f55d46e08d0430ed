#pragma once

#include "engine/manager/KelbinTokenManager.h"

#include <QMutexLocker>

namespace ZEL::Tavolix::Api {

template <typename Work>
int withSession(int handle, Work&& work) {
    if (handle == 0) return kFailure;
    PendingRefreshes pending;
    int result = kFailure;
    // The lock inside the try too: the first call makes it, and nothing may throw past a C caller.
    try {
        ApiLock lock;
        std::shared_ptr<ServiceHandleManager> table = sessionTable();
        if (!table || !table->contains(handle)) return kFailure;
        std::shared_ptr<KelbinTokenManager> manager = table->session(handle);
        if (!manager) return kFailure;
        SessionCall call{*table, *manager, handle, {}};
        result = work(call);
        pending = std::move(call.pending);
    } catch (...) {
        result = kFailure;
    }
    ServiceHandleManager::runRefreshCallbacks(pending);
    return result;
}

}  // namespace ZEL::Tavolix::Api
