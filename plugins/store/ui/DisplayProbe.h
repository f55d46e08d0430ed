#pragma once

// Whether a widget application could start here. Making a QApplication on a display that
// cannot be opened (a stale DISPLAY after the X session ended, a Wayland socket that is gone)
// ends the whole process inside Qt; the plug-in asks first and, when the answer is no, treats
// every prompt as cancelled instead.

namespace ZEL::Store {

bool guiPlatformAvailable();

}  // namespace ZEL::Store
