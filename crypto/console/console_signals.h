#pragma once

#include <csignal>
#include <cstddef>

// The signals that end a console prompt: while one exchange runs, SIGINT, SIGTERM, SIGHUP and
// SIGQUIT are caught instead of ending the process with the terminal left silent. The handler
// only records the signal; the interrupted read sees it and the prompt fails, after which the
// terminal settings and then the previous handlers are put back. Nothing jumps out of a handler.
class ZiConsoleSignals {
public:
    ZiConsoleSignals();
    ~ZiConsoleSignals();
    ZiConsoleSignals(const ZiConsoleSignals&) = delete;
    ZiConsoleSignals& operator=(const ZiConsoleSignals&) = delete;

    // True once one of the signals arrived while this exchange ran.
    static bool caught();

    // SIGINT, SIGTERM, SIGHUP and SIGQUIT.
    static constexpr std::size_t kCount = 4;

private:
    struct sigaction saved_[kCount] {};
    bool installed_[kCount] = {};
};
