// The desktop driver as a library put in front of a real launcher (LD_PRELOAD): the start-up
// tests run dunmere itself, unchanged, and read what the driver tells. Its options come from
// the environment (DesktopDriver.h).

#include "DesktopDriver.h"

namespace {

const bool kInstalled = [] {
    ZEL::Tavolix::Demo::installDesktopDriver(ZEL::Tavolix::Demo::driverOptionsFromEnvironment());
    return true;
}();

}  // namespace
