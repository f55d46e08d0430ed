#pragma once

#include <QString>

namespace ZEL::Tavolix {

// The folder of the desktop's per-user rendezvous files (the single-instance socket and its
// lock, the named-event locks): $XDG_RUNTIME_DIR when it names a folder, else a folder of our
// own under the system's temporary folder, made with mode 0700. Empty when the folder cannot
// be made or is not safe: another user owns it, or others may enter it.
QString desktopRuntimeFolder();

// A file name for one rendezvous: every character outside letters, digits, '-', '_' and '.'
// becomes '_' (event names carry backslashes and braces).
QString rendezvousFileName(const QString& name);

}  // namespace ZEL::Tavolix
