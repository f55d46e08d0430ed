#include "resources/DesktopResources.h"

#include <QtCore/qglobal.h>

#include <mutex>

// Q_INIT_RESOURCE names a function at global scope, so it is called from here.
static void registerDesktopImages() { Q_INIT_RESOURCE(desktop_images); }

namespace ZEL::Tavolix {

void ensureDesktopResources() {
    static std::once_flag once;
    std::call_once(once, registerDesktopImages);
}

}  // namespace ZEL::Tavolix
