/*
 * Runs a modal message box and brings it to the front. Showing the box queues a lift and blocks in
 * exec(); the lift then runs inside that loop, raises the chosen window and reports it to an
 * observer slot shared by the process under a mutex. The preference is read once for the box's
 * flags and again when the lift runs.
 */
#include "ui/DesktopMessageBox.h"

#include "ui/DesktopPreferences.h"

#include <QApplication>
#include <QMutex>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace ZEL::Tavolix {
namespace {

struct LiftObserver {
    QMutex mutex;
    std::function<void(QWindow*)> observer;
};

LiftObserver& liftObserver() {
    static LiftObserver slot;
    return slot;
}

void reportLift(QWindow* window) {
    std::function<void(QWindow*)> observer;
    {
        // Copied under the lock and called after its release, so an observer may itself call
        // setForegroundLiftObserver: QMutex is not recursive.
        QMutexLocker lock(&liftObserver().mutex);
        observer = liftObserver().observer;
    }
    if (observer) observer(window);
}

QWidget* liftTarget(QWidget* box) {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    return box;
}

}  // namespace

void setForegroundLiftObserver(std::function<void(QWindow*)> observer) {
    QMutexLocker lock(&liftObserver().mutex);
    liftObserver().observer = std::move(observer);
}

void raiseToForeground(QWidget* box) {
    if (readAlwaysOnTop()) return;
    QWidget* target = liftTarget(box);
    if (target == nullptr) return;
    QWidget* top = target->window();
    // Null while the top-level widget has no platform window; the hint steps are then skipped and
    // the observer receives null.
    QWindow* window = top->windowHandle();
    QCoreApplication::processEvents();
    if (window != nullptr) {
        window->setFlag(Qt::WindowStaysOnTopHint, true);
        QCoreApplication::processEvents();
        window->setFlag(Qt::WindowStaysOnTopHint, false);
    }
    top->raise();
    top->activateWindow();
    reportLift(window);
}

bool showTokenMessageBox(QWidget* parent, const QString& text, const int& iconKind, const int& buttonSet,
                         const int& defaultButton) {
    return showTokenMessageBox(parent, text, iconKind, buttonSet, defaultButton, {});
}

bool showTokenMessageBox(QWidget* parent, const QString& text, const int& iconKind, const int& buttonSet,
                         const int& defaultButton, const std::function<void(bool accepted)>& closed) {
    const Qt::WindowFlags flags = readAlwaysOnTop() ? Qt::WindowStaysOnTopHint : Qt::WindowFlags();
    TokenMessageBox box(buttonSet, defaultButton, text, iconKind, parent, flags);
    if (closed) {
        // Capturing `closed` by reference holds because this call stays in exec() until the box
        // has finished.
        QObject::connect(&box, &QDialog::finished, &box,
                         [&closed](int result) { closed(result == QDialog::Accepted); });
    }
    // The lift runs first thing in the box's own event loop: lifting processes pending
    // events, and an answer that arrives among them must find the box's loop already running.
    QTimer::singleShot(0, &box, [&box] { raiseToForeground(&box); });
    return box.exec() == QDialog::Accepted;
}

}  // namespace ZEL::Tavolix
