#pragma once

// Driving modal dialogs from GUI tests: every GUI test of the tree scripts its dialogs through
// these, so a dialog shown by exec() is answered from inside its own event loop.

#include <QApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <QPointer>

#include <functional>
#include <stdexcept>
#include <string>

namespace zel::test {

// How long a test waits for a dialog or a worker before it fails.
inline constexpr int kWaitMs = 30'000;
// How often a watcher looks for the dialog: often enough that no test waits on it, seldom enough
// that a test waiting for a dialog leaves the processor to the tests running beside it.
inline constexpr int kModalPollMs = 5;

namespace detail {

// Polls for a modal widget that `wanted` accepts and hands it to `act`, once. A dialog that never
// comes up ends the watch after kWaitMs; whatever modal widget is up then is closed, so the test
// goes on to fail its own checks instead of hanging in that widget's event loop.
inline void watchModal(std::function<bool(QWidget*)> wanted, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(kModalPollMs);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(timer, &QTimer::timeout, [timer, wanted, act, waited] {
        QWidget* widget = QApplication::activeModalWidget();
        if (widget != nullptr && wanted(widget)) {
            timer->stop();
            timer->deleteLater();
            act(widget);
        } else if (waited.hasExpired(kWaitMs)) {
            timer->stop();
            timer->deleteLater();
            qWarning() << "the awaited modal dialog did not come up";
            if (widget != nullptr) widget->close();
        }
    });
    timer->start();
}

}  // namespace detail

// Runs `act` on the GUI thread from inside the dialog's own event loop, as soon as a modal
// widget of the wanted type is up.
template <typename T>
void whenModal(std::function<void(T*)> act) {
    detail::watchModal([](QWidget* widget) { return qobject_cast<T*>(widget) != nullptr; },
                       [act](QWidget* widget) { act(qobject_cast<T*>(widget)); });
}

// Answers, with `act`, each modal widget of the wanted type that comes up while it lives: for
// dialogs that may or may not appear (a refusal's message box), so that one that never came
// leaves no watcher behind to catch a later test's dialog.
template <typename T>
class ModalAnswerer {
public:
    explicit ModalAnswerer(std::function<void(T*)> act) {
        m_timer.setInterval(kModalPollMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this, act] {
            auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            if (widget == nullptr || widget == m_answered) return;
            m_answered = widget;
            act(widget);
        });
        m_timer.start();
    }
    ModalAnswerer(const ModalAnswerer&) = delete;
    ModalAnswerer& operator=(const ModalAnswerer&) = delete;

private:
    QTimer m_timer;
    QPointer<T> m_answered;
};

// The same for a modal widget known by its class name alone: a dialog of a library loaded at
// run time, whose class (and meta-object) this program does not share.
inline void whenModalNamed(const char* className, std::function<void(QWidget*)> act) {
    const std::string wanted(className);
    detail::watchModal([wanted](QWidget* widget) { return wanted == widget->metaObject()->className(); },
                       std::move(act));
}

// Clicks the push button with this object name.
inline void click(QWidget* dialog, const char* buttonName) {
    auto* button = dialog->findChild<QPushButton*>(buttonName);
    if (button == nullptr) throw std::runtime_error(std::string("no button ") + buttonName);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Replaces the text of the line edit with this object name, typed key by key.
inline void type(QWidget* dialog, const char* lineName, const QString& text) {
    auto* line = dialog->findChild<QLineEdit*>(lineName);
    if (line == nullptr) throw std::runtime_error(std::string("no line ") + lineName);
    line->clear();
    QTest::keyClicks(line, text);
}

}  // namespace zel::test
