/*
 * Filters the application's events until a top-level widget other than the splash is shown, then
 * closes the splash and stops filtering.
 */
#include "startup/SplashCloser.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSplashScreen>
#include <QWidget>

namespace ZEL::Tavolix {

SplashCloser::SplashCloser(QSplashScreen& splash) : m_splash(&splash) {
    if (splash.isVisible()) QCoreApplication::instance()->installEventFilter(this);
}

SplashCloser::~SplashCloser() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool SplashCloser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType() && watched != m_splash) {
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && m_splash) {
            m_splash->close();
            QCoreApplication::instance()->removeEventFilter(this);
        }
    }
    // False passes the event on to its receiver, so the window being shown still gets its Show.
    return false;
}

}  // namespace ZEL::Tavolix
