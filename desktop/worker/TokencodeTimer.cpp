/*
 * Keeps a started mark that outlives QTimer's own active state: even a single-shot timer that has
 * fired is armed again by restart(), until stopTimer() clears the mark.
 */
#include "worker/TokencodeTimer.h"

namespace ZEL::Tavolix {

TokencodeTimer::TokencodeTimer(bool singleShot, QObject* parent) : QTimer(parent) { setSingleShot(singleShot); }

void TokencodeTimer::startWithInterval(int ms) {
    m_interval = ms;
    m_running = true;
    start(ms);
}

void TokencodeTimer::restart() {
    if (m_running) start(m_interval);
}

void TokencodeTimer::stopTimer() {
    if (!m_running) return;
    m_running = false;
    stop();
}

}  // namespace ZEL::Tavolix
