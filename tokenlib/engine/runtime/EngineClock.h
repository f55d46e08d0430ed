#pragma once

// The engine's clock and its pauses, one process-wide object that tests replace so that a
// timeline can be played without waiting.

#include <QDateTime>

#include <chrono>
#include <memory>

namespace ZEL::Tavolix {

class EngineClock {
public:
    virtual ~EngineClock() = default;
    virtual QDateTime now() const;
    virtual void sleep(std::chrono::milliseconds pause) const;
};

std::shared_ptr<const EngineClock> engineClock();
void setEngineClock(std::shared_ptr<const EngineClock> clock);  // null restores the system clock

}  // namespace ZEL::Tavolix
