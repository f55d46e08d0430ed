#pragma once

// The passcode window's code field: read-only; its one action copies the code without the
// blanks that group its digits, and every other key is swallowed.

#include <QLineEdit>

class QAccessibleInterface;

namespace ZEL::Tavolix {

class PasscodeText : public QLineEdit {
    Q_OBJECT
public:
    explicit PasscodeText(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A selection made with the mouse goes to the system's selection: it takes the same road
    // as every other copy of the code.
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void copyEventTriggered();
};

// The accessibility factory of the desktop: Qt's own menu interface for a menu, a line-edit
// interface with an empty name for a line edit (the code it shows is not read out), and null
// for anything else so that Qt's factories apply.
QAccessibleInterface* accessibleWidgetFactory(const QString& key, QObject* object);

}  // namespace ZEL::Tavolix
