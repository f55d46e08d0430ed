#pragma once

// The passcode window's timers (the one-second code tick and the three-minute hide timer): a
// QTimer that remembers its interval and whether it was started, so a caller may pause it with
// QTimer::stop() and resume it with restart().

#include <QTimer>

namespace ZEL::Tavolix {

class TokencodeTimer : public QTimer {
public:
    TokencodeTimer(bool singleShot, QObject* parent);

    void startWithInterval(int ms);
    // Starts again with the remembered interval when started and not stopped with stopTimer().
    void restart();
    void stopTimer();
    bool isMarkedRunning() const { return m_running; }

private:
    int m_interval = 0;
    bool m_running = false;
};

}  // namespace ZEL::Tavolix
