/*
 * Holds the desktop's clock in a function-local static, so it is ready at first use whatever the
 * order of static initialisation, and takes the default clock's seconds from the engine's clock.
 */
#include "DesktopClock.h"

#include "engine/runtime/EngineClock.h"
#include "platform/ProcessWide.h"

namespace ZEL::Tavolix {
namespace {

ZEL::Platform::ProcessWide<const DesktopClock>& current() {
    static ZEL::Platform::ProcessWide<const DesktopClock> clock([] { return std::make_shared<const DesktopClock>(); });
    return clock;
}

}  // namespace

qint64 DesktopClock::secondsNow() const { return engineClock()->now().toSecsSinceEpoch(); }

std::shared_ptr<const DesktopClock> desktopClock() { return current().get(); }
void setDesktopClock(std::shared_ptr<const DesktopClock> clock) { current().set(std::move(clock)); }

}  // namespace ZEL::Tavolix
