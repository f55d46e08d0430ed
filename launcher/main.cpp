// dunmere, the launcher of the desktop application: it loads libfennick.so from the desktop's
// install folder and runs its StartTavolix with its own command line. The launcher's own exit
// code is 0 after every run of the desktop; a failure is told in a box instead. Without a
// display there is nothing to run on: it says so and ends with its own code. Asked for its
// help, it prints it and ends, display or not.

#include "DesktopLoader.h"
#include "LauncherError.h"
#include "LauncherHelp.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace ZEL::Tavolix;
    if (isLauncherHelpRequest(argc, argv)) {
        std::fputs(kLauncherHelpText, stdout);
        return 0;
    }
    if (!windowsCanBeShown()) {
        std::fprintf(stderr, "%s: %s\n", kLauncherErrorTitle, kNoDisplayText);
        return kNoDisplayExitCode;
    }
    try {
        const StartTavolixEntry start = loadDesktopLibrary();
        if (start(argc, argv) != 0) showLauncherError(kCriticalErrorText);
    } catch (...) {
        showLauncherError(kCriticalErrorText);
    }
    return 0;
}
