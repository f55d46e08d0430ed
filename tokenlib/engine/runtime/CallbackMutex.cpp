#include "engine/runtime/CallbackMutex.h"

namespace ZEL::Tavolix {

std::recursive_mutex& pluginCallbackMutex() {
    static std::recursive_mutex mutex;  // made on first use, lives for the process
    return mutex;
}

}  // namespace ZEL::Tavolix
