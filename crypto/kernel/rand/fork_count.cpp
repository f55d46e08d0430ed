#include "kernel/rand/fork_count.h"

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<std::uint64_t> gForks{0};
std::once_flag gWatching;

// Runs in the child, before fork() returns there.
void countChild() { gForks.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

std::uint64_t zi_rand_fork_count() {
    // A shared object that holds its own copy of the toolkit drops its handler when unloaded.
    std::call_once(gWatching, [] { pthread_atfork(nullptr, nullptr, countChild); });
    return gForks.load(std::memory_order_relaxed);
}
