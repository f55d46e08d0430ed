/*
 * Keeps the process-wide clock in a function-local holder, built on first use with a factory for
 * the default clock, and bases that clock on Qt's local time and a sleep of the calling thread.
 */
#include "engine/runtime/EngineClock.h"

#include "platform/ProcessWide.h"

#include <thread>

namespace ZEL::Tavolix {
namespace {

ZEL::Platform::ProcessWide<const EngineClock>& current() {
    static ZEL::Platform::ProcessWide<const EngineClock> clock([] { return std::make_shared<const EngineClock>(); });
    return clock;
}

}  // namespace

QDateTime EngineClock::now() const { return QDateTime::currentDateTime(); }

void EngineClock::sleep(std::chrono::milliseconds pause) const { std::this_thread::sleep_for(pause); }

std::shared_ptr<const EngineClock> engineClock() { return current().get(); }
void setEngineClock(std::shared_ptr<const EngineClock> clock) { current().set(std::move(clock)); }

}  // namespace ZEL::Tavolix
