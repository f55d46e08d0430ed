#pragma once

// The desktop's clock and the lengths of its waits, one process-wide object that tests
// replace: the wall-clock seconds the tokencode worker counts down with (the engine's clock),
// and every time-out of the desktop (the worker's 3000 ms stop, the single instance's
// 5000 ms answer), which a test may shorten.

#include <QtGlobal>

#include <chrono>
#include <memory>

namespace ZEL::Tavolix {

class DesktopClock {
public:
    virtual ~DesktopClock() = default;
    // Seconds since the epoch, UTC.
    virtual qint64 secondsNow() const;
    // How long a wait of `specified` lasts.
    virtual std::chrono::milliseconds wait(std::chrono::milliseconds specified) const { return specified; }
};

std::shared_ptr<const DesktopClock> desktopClock();
void setDesktopClock(std::shared_ptr<const DesktopClock> clock);  // null restores the real one

}  // namespace ZEL::Tavolix
