/*
 * Ends exec() with 0 when the loop's own timer fires, and passes every other timer's event to
 * QEventLoop.
 */
#include "dialogs/TVEventLoop.h"

#include <QTimerEvent>

namespace ZEL::Tavolix {

TVEventLoop::TVEventLoop(std::chrono::milliseconds tick, QObject* parent) : QEventLoop(parent) {
    m_timerId = startTimer(tick);
}

void TVEventLoop::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timerId)
        exit(0);
    else
        QEventLoop::timerEvent(event);
}

}  // namespace ZEL::Tavolix
