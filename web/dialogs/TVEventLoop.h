#pragma once

// An event loop that ends each run at the next tick of its own repeating timer, so a caller
// can serve its events and look at something between runs. The timer starts when the loop
// is made and keeps running between runs.

#include <QEventLoop>

#include <chrono>

class QTimerEvent;

namespace ZEL::Tavolix {

class TVEventLoop : public QEventLoop {
    Q_OBJECT
public:
    explicit TVEventLoop(std::chrono::milliseconds tick, QObject* parent = nullptr);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    int m_timerId = 0;
};

}  // namespace ZEL::Tavolix
