// The hand-off test's reports to leave out, beside the harness's own. While the GUI thread
// waits for the library's lock it serves its events, and painting the windows then hands
// image work to Qt's own thread pool, under Qt's locks, which ThreadSanitizer cannot see
// (Debian's Qt is not built for it): it sees only the memory handed over, inside QtCore and
// QtGui. Races in our own code (the worker, the hand-off, the lock wait, the store) stay
// watched.
#define ZEL_TSAN_MORE_SUPPRESSIONS "race:libQt6Core.so.6\nrace:libQt6Gui.so.6\n"
#include "harness/TsanSuppressions.cpp"
