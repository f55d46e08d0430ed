#pragma once

// The look the desktop application sets once at start-up: its style sheet, style and icon.

#include <QString>

class QApplication;

namespace ZEL::Tavolix {

// The dialog rules followed by the font rules.
QString applicationStyleSheet();

// Style sheet, the "Fusion" style (the classic one is not in Qt 6) and the window icon.
void applyApplicationLook(QApplication& application);

}  // namespace ZEL::Tavolix
