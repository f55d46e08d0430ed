#include "engine/CallbackMutex.h"

namespace ZEL::Tavolix {

QMutex& pluginCallbackMutex() {
    static QMutex mutex;  // made on first use, lives for the process
    return mutex;
}

}  // namespace ZEL::Tavolix
