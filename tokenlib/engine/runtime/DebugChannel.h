#pragma once

// The debugger channel (qDebug and qInfo) of a process that loads the token library. The
// library's diagnostics go there; on this platform that channel is the terminal's standard
// error, so a command would print them on every run. They pass only while the library's log
// level asks for debugging (DEBUG, read when logging is set up), or when the
// user chose Qt's own logging rules (QT_LOGGING_RULES). Warnings and worse always pass. A
// process that installs its own message handler later replaces this one.

#include <QString>

namespace ZEL::Tavolix {

// Whether the level asks for the debugger channel.
bool levelOpensDebugChannel(const QString& level);

// Opens or closes the channel for this copy of the library.
void setDebugChannelOpen(bool open);

}  // namespace ZEL::Tavolix
