/*
 * Asks Linux for the calling thread's kernel id through gettid.
 */
#include "base/thread_id.h"

#include <unistd.h>

std::int32_t zi_thread_id() { return static_cast<std::int32_t>(gettid()); }
