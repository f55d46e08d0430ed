/*
 * Offers the code for copying in three ways: the copy key, the context menu and a mouse selection.
 * The first two meet in copyEventTriggered() and take the whole text, the third takes only the
 * selected part; each strips the blanks before handing the code on. accessibleWidgetFactory()
 * stands apart and supplies accessibility interfaces.
 */
#include "menus/PasscodeText.h"

#include "CodeClipboard.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace ZEL::Tavolix {
namespace {

// A line edit whose accessible name is empty.
class NamelessLineEdit : public QAccessibleWidget {
public:
    explicit NamelessLineEdit(QWidget* widget) : QAccessibleWidget(widget, QAccessible::EditableText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return {};
        return QAccessibleWidget::text(t);
    }
};

}  // namespace

PasscodeText::PasscodeText(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void PasscodeText::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy Code"));
    copy->setShortcut(QKeySequence(tr("Ctrl+C", "Copy shortcut command")));
    connect(copy, &QAction::triggered, this, &PasscodeText::copyEventTriggered);
    menu.exec(event->globalPos());
}

void PasscodeText::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) copyEventTriggered();
    // Every key is taken here: neither the field nor the window acts on it.
    event->accept();
}

void PasscodeText::mouseReleaseEvent(QMouseEvent* event) {
    // The base class finishes the selection first. With "1234 5678" shown, selecting "34 56"
    // passes on "3456".
    QLineEdit::mouseReleaseEvent(event);
    if (!hasSelectedText()) return;
    QString code = selectedText();
    code.remove(QLatin1Char(' '));
    copyCodeToSelection(code);
}

void PasscodeText::copyEventTriggered() {
    QString code = text();
    code.remove(QLatin1Char(' '));
    copyCodeToClipboard(code);
}

// Qt asks with the object's class name and then with those of its base classes, so a PasscodeText
// is matched here as a QLineEdit.
QAccessibleInterface* accessibleWidgetFactory(const QString& key, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    if (key == QLatin1String("QMenu")) return new QAccessibleWidget(widget, QAccessible::PopupMenu);
    if (key == QLatin1String("QLineEdit")) return new NamelessLineEdit(widget);
    return nullptr;
}

}  // namespace ZEL::Tavolix
