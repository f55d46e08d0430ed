#pragma once

// How every user interface of the system shows a message: the system's message dialog, run
// modally and never left hidden behind other windows. With the `AlwaysOnTop` preference the box
// itself stays on top; without it the box is lifted to the top once and then let go, so it
// comes to the front without staying there.

#include "ui/TokenMessageBox.h"

#include <QString>

#include <functional>

class QWidget;
class QWindow;

namespace ZEL::Tavolix {

// True when the box ended accepted (its left or middle button); the window's close control,
// Escape and the right button give false.
bool showTokenMessageBox(QWidget* parent, const QString& text, const int& iconKind, const int& buttonSet,
                         const int& defaultButton);

// The same, telling `closed` the answer the moment the box closes, before the box's event loop
// has returned: a thread that handed the box to the GUI thread gets its answer even when that
// thread is by then deeper in its stack (engine/runtime/GuiHandOff.h).
bool showTokenMessageBox(QWidget* parent, const QString& text, const int& iconKind, const int& buttonSet,
                         const int& defaultButton, const std::function<void(bool accepted)>& closed);

// Lifts a window to the top of the window order once, unless the `AlwaysOnTop` preference is
// set. The window lifted is the application's active modal widget when there is one, else its
// active window, else `box` itself. The window is never hidden on the way (its platform window
// takes and drops the stay-on-top hint, where changing a widget's flags would hide it).
void raiseToForeground(QWidget* box);

// Tests see each lift: the observer is called with the platform window that was lifted.
// An empty function removes it.
void setForegroundLiftObserver(std::function<void(QWindow*)> observer);

}  // namespace ZEL::Tavolix
