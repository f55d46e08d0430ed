#pragma once

#include "base/lock.h"

// The lock factory Z_GLOBAL_init installs so that the registry, reference counts and the
// error table are safe when several threads use the toolkit at once: plain locks are
// std::mutex, read-write locks std::shared_mutex.
const Z_LOCK_FACTORY* zi_mutex_lock_factory();
