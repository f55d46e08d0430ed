#pragma once

// The plug-in's own build of the desktop's message-box function: runs the system's message
// dialog (TokenMessageBox) modally over parent and answers whether the user accepted it (its
// left or middle button).
//
// Icon kinds: 0 none, 1 information, 2 warning, 3 critical, 4 question. Button sets (left,
// middle, right): 0 OK / Cancel, 1 Yes / No, 2 Retry / Cancel, 3 OK alone, 4 Close alone,
// any other Yes / Ok / No. The default button is given by the standard-button code of the
// platform's message box (Ok and Close the middle, Yes and Retry the left, No and Cancel the
// right).

#include <QString>

class QWidget;

namespace ZEL::Store {

inline constexpr int kIconNone = 0;
inline constexpr int kIconInformation = 1;
inline constexpr int kIconWarning = 2;
inline constexpr int kIconCritical = 3;
inline constexpr int kIconQuestion = 4;

inline constexpr int kButtonsOkCancel = 0;
inline constexpr int kButtonsYesNo = 1;
inline constexpr int kButtonsRetryCancel = 2;
inline constexpr int kButtonsOk = 3;
inline constexpr int kButtonsClose = 4;

bool showTokenMessageBox(QWidget* parent, const QString& text, int iconKind, int buttonSet, int defaultButton);

}  // namespace ZEL::Store
