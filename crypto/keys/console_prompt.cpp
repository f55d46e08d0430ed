// The console prompt. Echo is turned off through termios and restored on every way out;
// only SIGINT, SIGTERM, SIGHUP and SIGQUIT are caught, and only while the prompt runs: their
// handler records the signal and the interrupted read ends the prompt with a failure, after
// which the terminal and the handlers are put back. Nothing jumps out of a handler.

#include "keys/console_prompt.h"

#include "ZEL/SecretMemory.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr std::int32_t kMaxPassphrase = 512;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> g_caught{0};
std::mutex g_oneAtATime;

extern "C" void onSignal(int number) { g_caught.store(number); }

void toStderr(const char* text) {
    const std::size_t length = std::strlen(text);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(STDERR_FILENO, text + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The input and what must be put back when the prompt ends.
class Console {
public:
    Console() {
        m_fd = ::open("/dev/tty", O_RDONLY | O_CLOEXEC);
        m_owned = m_fd >= 0;
        if (!m_owned) m_fd = STDIN_FILENO;
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: a signal ends the read
        g_caught.store(0);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            m_handlersSaved[i] = ::sigaction(kSignals[i], &action, &m_saved[i]) == 0;
        }
        if (::tcgetattr(m_fd, &m_terminal) == 0) {
            termios quiet = m_terminal;
            quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
            m_terminalSaved = ::tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() {
        toStderr("\n");
        if (m_terminalSaved) static_cast<void>(::tcsetattr(m_fd, TCSAFLUSH, &m_terminal));
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            if (m_handlersSaved[i]) static_cast<void>(::sigaction(kSignals[i], &m_saved[i], nullptr));
        }
        if (m_owned) static_cast<void>(::close(m_fd));
        g_caught.store(0);
    }

    // One character: 1 read, 0 end of input, -1 error or signal.
    int readChar(char* c) {
        for (;;) {
            if (g_caught.load() != 0) return -1;
            const ssize_t n = ::read(m_fd, c, 1);
            if (n == 1) return 1;
            if (n == 0) return 0;
            if (errno != EINTR || g_caught.load() != 0) return -1;
        }
    }

    // One entry into buffer (size bytes, terminator included): 0, or 1 on end, error or signal.
    int readLine(char* buffer, std::int32_t size) {
        std::int32_t stored = 0;
        bool lineEnd = false;
        while (stored < size - 1) {
            char c = 0;
            if (readChar(&c) != 1) {
                buffer[stored] = '\0';
                return 1;
            }
            if (c == '\r') c = '\n';
            buffer[stored++] = c;
            if (c == '\n') {
                lineEnd = true;
                break;
            }
        }
        buffer[stored] = '\0';
        if (lineEnd) {
            buffer[stored - 1] = '\0';
            return 0;
        }
        // What does not fit is read and dropped up to the end of the line.
        for (;;) {
            char c = 0;
            if (readChar(&c) != 1) return 1;
            if (c == '\n' || c == '\r') return 0;
        }
    }

private:
    int m_fd = -1;
    bool m_owned = false;
    termios m_terminal{};
    bool m_terminalSaved = false;
    struct sigaction m_saved[std::size(kSignals)] {};
    bool m_handlersSaved[std::size(kSignals)] = {};
};

}  // namespace

int zi_console_read_password(char* buffer, char* scratch, std::int32_t size, const char* prompt, std::int32_t verify) {
    if (buffer == nullptr || size <= 0 || (verify != 0 && scratch == nullptr)) return 1;
    std::lock_guard<std::mutex> one(g_oneAtATime);
    Console console;
    toStderr(prompt != nullptr ? prompt : "");
    if (console.readLine(buffer, size) != 0) {
        ZEL::secureWipe(buffer, static_cast<std::size_t>(size));
        return 1;
    }
    if (verify == 0) return 0;
    toStderr("\nVerifying password - ");
    toStderr(prompt != nullptr ? prompt : "");
    int result = console.readLine(scratch, size);
    if (result == 0 && std::strcmp(buffer, scratch) != 0) {
        toStderr("\nVerify failure");
        result = 1;
    }
    ZEL::secureWipe(scratch, static_cast<std::size_t>(size));
    if (result != 0) ZEL::secureWipe(buffer, static_cast<std::size_t>(size));
    return result;
}

int zi_console_passphrase_cb(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify) {
    char scratch[kMaxPassphrase];
    const int rc = zi_console_read_password(buffer, scratch, size < kMaxPassphrase ? size : kMaxPassphrase, prompt, verify);
    ZEL::secureWipe(scratch, sizeof scratch);
    return rc;
}
