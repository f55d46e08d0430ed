#pragma once

// Driving modal dialogs from a test: the action runs on the GUI thread from inside the
// dialog's own event loop, as soon as a modal widget of the wanted type is up.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

namespace zel::test {

template <typename T>
void whenModal(std::function<void(T*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(widget);
        }
    });
    timer->start();
}

inline void click(QWidget* dialog, const char* buttonName) {
    auto* button = dialog->findChild<QPushButton*>(buttonName);
    if (button == nullptr) throw std::runtime_error(std::string("no button ") + buttonName);
    QTest::mouseClick(button, Qt::LeftButton);
}

inline void type(QWidget* dialog, const char* lineName, const QString& text) {
    auto* line = dialog->findChild<QLineEdit*>(lineName);
    if (line == nullptr) throw std::runtime_error(std::string("no line ") + lineName);
    line->clear();
    QTest::keyClicks(line, text);
}

// Presses the message box's button with this text.
inline void press(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    throw std::runtime_error("no message-box button " + text.toStdString());
}

inline constexpr int kWaitMs = 30'000;

}  // namespace zel::test
