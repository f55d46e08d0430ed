#pragma once

// The one process-wide lock under which plug-in notifications are handled, one at a time
// across every plug-in and client engine. Callers that read or change what notifications
// rebuild (the engines' token lists, the aggregators and token managers above them) hold it
// too, and so does whoever destroys those objects; it is recursive because a plug-in may
// notify on the thread of a call that already holds it. (A standard mutex, so that
// ThreadSanitizer sees it.) It is not the public API's
// library-wide lock: that one, when held, is always taken first.

#include <mutex>

namespace ZEL::Tavolix {

std::recursive_mutex& pluginCallbackMutex();

}  // namespace ZEL::Tavolix
