#pragma once

// The frame rules the desktop's frameless windows share: where a window is placed from the
// saved position, how a code is spaced for reading, how long names are cut, and how a window
// takes the outline of its skin.

#include <QImage>
#include <QPoint>
#include <QString>

class QWidget;

namespace ZEL::Tavolix {

// The amounts the saved position is corrected by: the pair stored is where the pointer put
// the window's corner, the window is moved this far from it.
inline constexpr int kFrameOffsetX = -3;
inline constexpr int kFrameOffsetY = 4;

// How far the window's frame reaches above its client area plus below it: 0 for a frameless
// window on X11.
int frameExtraHeight(const QWidget& window);

struct SavedPlacement {
    QPoint position;
    bool centred = false;  // the saved pair was not usable; the window is centred instead
};

// The position of a window from the saved LastXPosition/LastYPosition pair: used when it lies
// on the primary screen (and is not 0/0), else the window centred on that screen.
SavedPlacement savedPlacement(const QWidget& window);

// The code as the window shows it: six characters as "  123 456", eight as "1234 5678", any
// other length unchanged.
QString spacedCode(const QString& code);

// Texts longer than `max` characters cut to max - 3 characters and "...".
QString elideText(const QString& text, int max);

// Gives a frameless window the picture as background and its outline as shape.
void applyWindowSkin(QWidget* window, const QImage& image);

}  // namespace ZEL::Tavolix
