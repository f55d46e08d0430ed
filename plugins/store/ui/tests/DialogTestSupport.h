#pragma once

// Driving the plug-in's dialogs from a test (whenModal runs an action inside a modal
// dialog's own event loop).

#include "ui/tests/MessageBoxProbe.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

namespace zel::test {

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

inline constexpr int kWaitMs = 30'000;

}  // namespace zel::test
