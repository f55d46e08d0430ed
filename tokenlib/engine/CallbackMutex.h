#pragma once

// The one process-wide lock under which plug-in notifications are handled, one at a time
// across every plug-in and client engine. It is not the public API's library-wide lock.

#include <QMutex>

namespace ZEL::Tavolix {

QMutex& pluginCallbackMutex();

}  // namespace ZEL::Tavolix
