#pragma once

// The launcher's own options, answered before the desktop is loaded or a display is needed.

namespace ZEL::Tavolix {

inline constexpr const char* kLauncherHelpText =
    "Usage: tavolix [-s | -d | FILE]\n"
    "Starts the software-token desktop: the current user's tokens and their codes.\n"
    "\n"
    "  FILE        import the tokens of a token file (.tvtid) when the desktop has started\n"
    "  -s, -d      bring a running desktop to the front (as started by the session)\n"
    "  -h, --help  show this help and end\n"
    "\n"
    "One desktop runs in a session: started again, the running one comes to the front and\n"
    "takes over a file to import. The desktop needs a graphical display; without one it says\n"
    "so and ends with status 2. A failure of the desktop is shown in a message box; the\n"
    "status is then 0, as after every run of the desktop.\n";

// True when the command line asks for the help: one argument, "-h" or "--help".
bool isLauncherHelpRequest(int argc, const char* const* argv);

}  // namespace ZEL::Tavolix
