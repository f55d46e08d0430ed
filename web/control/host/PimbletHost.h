#pragma once

// pimblet-host: a test host for the browser control. It finds the control through its
// registration, loads it, and runs a script of calls (HostScript.h) for a page address:
//
//   pimblet-host --page URL [--script FILE]   runs FILE, or standard input
//   pimblet-host --register LIBRARY           loads LIBRARY and has it register itself
//   pimblet-host --unregister LIBRARY         the same, removing the registration
//
// Exit status: 0 when everything ran, 1 when a line or a registration failed, 2 for a wrong
// command line, 3 when the control could not be found or loaded.

#include <QStringList>
#include <QTextStream>

namespace ZEL::Tavolix::PimbletHost {

inline constexpr int kHostDone = 0;
inline constexpr int kHostScriptFailed = 1;
inline constexpr int kHostUsage = 2;
inline constexpr int kHostNoControl = 3;

// Runs the host with these arguments (without the program name). A QApplication must exist.
[[nodiscard]] int runPimbletHost(const QStringList& arguments, QTextStream& in, QTextStream& out, QTextStream& err);

}  // namespace ZEL::Tavolix::PimbletHost
