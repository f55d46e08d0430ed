#pragma once

// Closes the start-up splash once the application shows its first window (the PIN window, the
// passcode window, or a dialog of the first import), without waiting for it. Qt's own
// QSplashScreen::finish waits up to a second for one given window to appear, on the GUI
// thread, and at that point of the start-up the window it would wait for is not shown yet:
// every start would pay that second.

#include <QObject>
#include <QPointer>

class QSplashScreen;

namespace ZEL::Tavolix {

class SplashCloser : public QObject {
public:
    // Watches the application's windows while it lives; a splash that is not shown is left.
    explicit SplashCloser(QSplashScreen& splash);
    ~SplashCloser() override;
    SplashCloser(const SplashCloser&) = delete;
    SplashCloser& operator=(const SplashCloser&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QSplashScreen> m_splash;
};

}  // namespace ZEL::Tavolix
