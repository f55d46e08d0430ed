#pragma once

// The PIN window's field: digits only (the window's validator), pasting through its own
// one-entry menu or the paste keys, and undo and redo keys that do nothing, so a PIN typed
// before never comes back.

#include <QLineEdit>

namespace ZEL::Tavolix {

inline constexpr int kPinMaxLength = 8;

class PinText : public QLineEdit {
    Q_OBJECT
public:
    explicit PinText(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace ZEL::Tavolix
