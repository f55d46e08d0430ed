#pragma once

#include <cstdint>

// The operating system's id of the calling thread; keys the per-thread error states.
std::int32_t zi_thread_id();
