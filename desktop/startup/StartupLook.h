#pragma once

// The look the desktop application sets once at start-up: its style sheet, style and icon.

#include <QPixmap>
#include <QString>

class QApplication;

namespace ZEL::Tavolix {

// The dialog rules followed by the font rules.
QString applicationStyleSheet();

// Style sheet, the "Fusion" style (the classic one is not in Qt 6) and the window icon.
void applyApplicationLook(QApplication& application);

// The splash screen's picture: the splash image with the product's name written beside its
// logo.
QPixmap splashPicture();

}  // namespace ZEL::Tavolix
