#pragma once

// Pieces every web dialog builds the same way: the button row, the help link, the critical
// message that keeps a dialog open, and the check that a form's texts fit its fixed size.

#include <QFont>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace ZEL::Tavolix {

struct ButtonRow {
    QWidget* row = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;  // null when the row has no Cancel
};

// "layoutWidget" with the horizontal layout "hboxLayout" (spacing 6, no margins): a spacer,
// then "okButton" and, when asked, "cancelButton".
ButtonRow makeButtonRow(QWidget* dialog, bool withCancel);

// The forms' own font: "Verdana" at 8 points, normal weight (the platform falls back to a
// font it has).
QFont formFont();

// A push button's texts: the text and its accessible name, the text followed by "button".
void setButtonText(QPushButton* button, const QString& text);

// A label whose rich text is one link; reachable by tab, click and wheel, its link usable by
// mouse and keyboard, in the help links' own small font.
QLabel* makeHelpLink(QWidget* dialog, const char* objectName);

// The critical message with one OK button, over `parent`.
void showCriticalMessage(QWidget* parent, const QString& text);

}  // namespace ZEL::Tavolix
