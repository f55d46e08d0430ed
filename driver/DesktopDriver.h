#pragma once

// A driver for the desktop application that runs inside its process without the application
// knowing: a Qt start-up routine, registered before the desktop library makes its
// application object, watches every window the application shows, tells each on standard
// output, answers the dialogs a person would answer, and ends the run once the wanted state is
// reached. The headless demonstration and the start-up tests drive the real desktop with it;
// the desktop library has no switch of its own for it.
//
// Lines written (one each, flushed at once):
//   SHOWN <class> <title>       a top-level window was shown
//   HIDDEN <class>              a window told of was hidden or closed
//   BOX <text>                  a message box, answered with its default button
//   PASSWORD <file>             the file password dialog, answered with the given password
//   CONFIRMED <text>            the import confirmation, answered OK
//   IMPORT-DIALOG               the Import Token dialog, cancelled
//   SELECT-DEVICE               the device choice, answered with the first device (the store)
//   CODE <digits>               the passcode window shows this code
//   SCREENSHOT <name> <path>    a picture saved
//   QUIT                        the driver ended the event loop
//   TIMEOUT <path>              the wanted state never came; the screen is saved there

#include <QString>

namespace ZEL::Tavolix::Demo {

// When the driver ends the run.
enum class DriverEnd {
    FirstCode,  // the passcode window shows a code and the wanted confirmations were answered
    Settled,    // a main window is up and nothing new was shown for a while
    Never,      // the run goes on until the application ends it (or the time-out)
};

struct DriverOptions {
    QString screenshotFolder;  // empty: no pictures
    QString filePassword;      // typed into the file password dialog; empty: the dialog is cancelled
    int confirmationsBeforeEnd = 0;
    DriverEnd end = DriverEnd::FirstCode;
    int timeoutSeconds = 60;
};

// Exit status of a run whose wanted state never came.
inline constexpr int kDriverTimeoutExit = 3;

// Registers the routine; call before the application object exists (it runs in that object's
// constructor).
void installDesktopDriver(const DriverOptions& options);

// The same options from the environment: ZEL_DRIVER_SHOTS, ZEL_DRIVER_FILE_PASSWORD,
// ZEL_DRIVER_CONFIRMATIONS, ZEL_DRIVER_END ("code", "settled" or "never"), ZEL_DRIVER_TIMEOUT (seconds).
DriverOptions driverOptionsFromEnvironment();

}  // namespace ZEL::Tavolix::Demo
