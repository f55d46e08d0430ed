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
    // The next keystroke, or -1 at end of input, on a read error or once a prompt-ending signal
    // arrived (ZiConsoleSignals); any of these marks the terminal lost.
    int read_key() const;
    // True once a read found no more keystrokes to come: nothing typed after it can be had.
    bool lost() const { return lost_; }
    void write_text(const char* text) const;
    // Discards typed input not read yet.
    void flush_input() const;

private:
    int fd_ = -1;
    bool restore_ = false;
    mutable bool lost_ = false;
    struct termios saved_ {};
};
