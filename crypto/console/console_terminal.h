#pragma once

#include <termios.h>

// The controlling terminal for one exchange: opened on "/dev/tty" with echo, line editing
// and signal keys off, so every keystroke (Ctrl-C and Ctrl-U included) reaches the prompt
// unechoed; the previous settings are restored and the terminal closed when it goes.
class ZiConsoleTerminal {
public:
    ZiConsoleTerminal();
    ~ZiConsoleTerminal();
    ZiConsoleTerminal(const ZiConsoleTerminal&) = delete;
    ZiConsoleTerminal& operator=(const ZiConsoleTerminal&) = delete;

    bool open() const { return fd_ >= 0; }
    // The next keystroke, or -1 at end of input.
    int read_key() const;
    void write_text(const char* text) const;
    // Discards typed input not read yet.
    void flush_input() const;

private:
    int fd_ = -1;
    bool restore_ = false;
    struct termios saved_ {};
};
