/*
 * Talks to the controlling terminal through its own descriptor, so redirected standard streams do
 * not matter. The constructor saves the settings before changing them, and the destructor puts
 * them back only if the change succeeded. A failed open leaves a negative descriptor, which the
 * methods check before any I/O.
 */
#include "console_terminal.h"

#include "console_signals.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

ZiConsoleTerminal::ZiConsoleTerminal() {
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0 || tcgetattr(fd_, &saved_) != 0) return;
    struct termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG);
    // A read blocks until one byte arrives, with no timeout.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    restore_ = tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
}

ZiConsoleTerminal::~ZiConsoleTerminal() {
    if (fd_ < 0) return;
    if (restore_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    ::close(fd_);
}

int ZiConsoleTerminal::read_key() const {
    unsigned char key = 0;
    while (fd_ >= 0 && !ZiConsoleSignals::caught()) {
        const ssize_t n = ::read(fd_, &key, 1);
        if (n == 1) {
            const int result = key;
            key = 0;
            return result;
        }
        // Retrying returns to the loop condition, so a recorded signal ends the wait while other
        // interruptions do not.
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    lost_ = true;
    return -1;
}

void ZiConsoleTerminal::write_text(const char* text) const {
    if (fd_ < 0 || text == nullptr) return;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd_, text, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

void ZiConsoleTerminal::flush_input() const {
    if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}
