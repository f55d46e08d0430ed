#include "console_signals.h"

#include <atomic>
#include <iterator>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Process-wide, as the prompt's exchange is: the lock of the console prompt lets one run at a time.
std::atomic<int> g_caught{0};

extern "C" void zi_console_on_signal(int number) { g_caught.store(number); }

}  // namespace

static_assert(std::size(kSignals) == ZiConsoleSignals::kCount, "one saved handler per caught signal");

ZiConsoleSignals::ZiConsoleSignals() {
    struct sigaction action {};
    action.sa_handler = zi_console_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a signal ends the blocked read
    g_caught.store(0);
    for (std::size_t i = 0; i < kCount; ++i) installed_[i] = ::sigaction(kSignals[i], &action, &saved_[i]) == 0;
}

ZiConsoleSignals::~ZiConsoleSignals() {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (installed_[i]) static_cast<void>(::sigaction(kSignals[i], &saved_[i], nullptr));
    }
    g_caught.store(0);
}

bool ZiConsoleSignals::caught() { return g_caught.load() != 0; }
