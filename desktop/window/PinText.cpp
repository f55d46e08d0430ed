/*
 * Masks what is typed and narrows QLineEdit's editing by overriding two of its handlers: menu and
 * keys both end in the same paste(), and keys not handled here go on to the base class.
 */
#include "window/PinText.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

namespace ZEL::Tavolix {

PinText::PinText(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setMaxLength(kPinMaxLength);
    setEchoMode(QLineEdit::Password);
    setStyleSheet(QStringLiteral("QLineEdit{lineedit-password-character: 9679; background-color: transparent;}"));
}

void PinText::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* paste = menu.addAction(tr("Paste PIN"));
    paste->setShortcut(QKeySequence(tr("Ctrl+V", "Paste shortcut command")));
    connect(paste, &QAction::triggered, this, &QLineEdit::paste);
    // exec() returns only once the menu has closed, which is why the menu can live on the stack.
    menu.exec(event->globalPos());
}

void PinText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        paste();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace ZEL::Tavolix
