#pragma once

#include <QString>

namespace ZEL::Tavolix {

// The desktop's logging set-up: the token library's one-time set-up of the process
// (engine/runtime/LibraryLogging.h), with its diagnostics on the debugger channel, under the
// desktop's logger name.
void initializeDesktopLogging(const QString& loggerName);

}  // namespace ZEL::Tavolix
