#pragma once

// The plug-in shows its messages the desktop's way (ui/DesktopMessageBox.h): the system's
// message dialog (TokenMessageBox) run modally over parent, kept on top by the desktop
// preference, answering whether the user accepted it (its left or middle button).
//
// Icon kinds: 0 none, 1 information, 2 warning, 3 critical, 4 question. Button sets (left,
// middle, right): 0 OK / Cancel, 1 Yes / No, 2 Retry / Cancel, 3 OK alone, 4 Close alone,
// any other Yes / Ok / No. The default button is given by the standard-button code of the
// platform's message box (Ok and Close the middle, Yes and Retry the left, No and Cancel the
// right).

#include "ui/DesktopMessageBox.h"

namespace ZEL::Store {

inline constexpr int kIconNone = ZEL::Tavolix::kMessageIconNone;
inline constexpr int kIconInformation = ZEL::Tavolix::kMessageIconInformation;
inline constexpr int kIconWarning = ZEL::Tavolix::kMessageIconWarning;
inline constexpr int kIconCritical = ZEL::Tavolix::kMessageIconCritical;
inline constexpr int kIconQuestion = ZEL::Tavolix::kMessageIconQuestion;

inline constexpr int kButtonsOkCancel = ZEL::Tavolix::kMessageButtonsOkCancel;
inline constexpr int kButtonsYesNo = ZEL::Tavolix::kMessageButtonsYesNo;
inline constexpr int kButtonsRetryCancel = ZEL::Tavolix::kMessageButtonsRetryCancel;
inline constexpr int kButtonsOk = ZEL::Tavolix::kMessageButtonsOk;
inline constexpr int kButtonsClose = ZEL::Tavolix::kMessageButtonsClose;

using ZEL::Tavolix::showTokenMessageBox;

}  // namespace ZEL::Store
