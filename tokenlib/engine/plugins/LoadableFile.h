#pragma once

// Plug-ins and time providers are loaded from regular files only. Loading opens the file: a
// FIFO would block the loading thread for ever (with the library's locks held) and a device
// or socket would hand over whatever it gives.

#include <QString>

namespace ZEL::Tavolix {

// True when the path (links followed) names a regular file.
bool isLoadableFile(const QString& path);

}  // namespace ZEL::Tavolix
