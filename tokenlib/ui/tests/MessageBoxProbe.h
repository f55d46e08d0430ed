#pragma once

// Reading a shown TokenMessageBox: its message, the buttons a user sees, the default one, and
// which standard icon its icon label shows.

#include "harness/ModalDriver.h"
#include "ui/TokenMessageBox.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QtTest/QTest>

#include <stdexcept>
#include <string>

namespace zel::test {

inline QPushButton* messageButton(const ZEL::Tavolix::TokenMessageBox* box, const char* name) {
    auto* button = box->findChild<QPushButton*>(name);
    if (button == nullptr) throw std::runtime_error(std::string("no button ") + name);
    return button;
}

inline QString messageText(const ZEL::Tavolix::TokenMessageBox* box) {
    return box->findChild<QLabel*>(QStringLiteral("messageLabel"))->text();
}

// The texts of the buttons not hidden, left to right.
inline QStringList shownButtons(const ZEL::Tavolix::TokenMessageBox* box) {
    QStringList texts;
    for (const char* name : {"leftButton", "middleButton", "rightButton"}) {
        const QPushButton* button = messageButton(box, name);
        if (!button->isHidden()) texts << button->text();
    }
    return texts;
}

// The text of the default button; empty when none is the default.
inline QString defaultButtonText(const ZEL::Tavolix::TokenMessageBox* box) {
    for (const char* name : {"leftButton", "middleButton", "rightButton"}) {
        const QPushButton* button = messageButton(box, name);
        if (button->isDefault()) return button->text();
    }
    return {};
}

// Presses the shown button with this text.
inline void pressMessageButton(ZEL::Tavolix::TokenMessageBox* box, const QString& text) {
    for (const char* name : {"leftButton", "middleButton", "rightButton"}) {
        QPushButton* button = messageButton(box, name);
        if (!button->isHidden() && button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return;
        }
    }
    throw std::runtime_error("no message-box button " + text.toStdString());
}

// Enter as a user presses it: once the box is the active window and its focus has settled,
// to the widget that holds the focus (a key sent to the box itself finds the default button
// whichever has the focus).
inline void pressEnterOnceSettled(ZEL::Tavolix::TokenMessageBox* box) {
    if (!QTest::qWaitForWindowActive(box)) throw std::runtime_error("the box never became active");
    if (!QTest::qWaitFor([box] {
            QWidget* focus = QApplication::focusWidget();
            return focus != nullptr && box->isAncestorOf(focus);
        }))
        throw std::runtime_error("no focus in the box");
    QTest::qWait(50);  // whatever the focus change sets off has run
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

// The icon kind (0 none, 1 information, 2 warning, 3 critical, 4 question) whose standard
// picture the icon label shows; -1 for a picture that is none of them.
inline int shownIconKind(const ZEL::Tavolix::TokenMessageBox* box) {
    const QPixmap shown = box->findChild<QLabel*>(QStringLiteral("IconLabel"))->pixmap();
    if (shown.isNull()) return ZEL::Tavolix::kMessageIconNone;
    const struct {
        int kind;
        QStyle::StandardPixmap pixmap;
    } kinds[] = {{ZEL::Tavolix::kMessageIconInformation, QStyle::SP_MessageBoxInformation},
                 {ZEL::Tavolix::kMessageIconWarning, QStyle::SP_MessageBoxWarning},
                 {ZEL::Tavolix::kMessageIconCritical, QStyle::SP_MessageBoxCritical},
                 {ZEL::Tavolix::kMessageIconQuestion, QStyle::SP_MessageBoxQuestion}};
    for (const auto& k : kinds) {
        const QPixmap expected = box->style()->standardIcon(k.pixmap).pixmap(QSize(40, 40), QIcon::Normal, QIcon::Off);
        if (expected.toImage() == shown.toImage()) return k.kind;
    }
    return -1;
}

}  // namespace zel::test
