#include "console_prompt.h"

#include "ZEL/Scoped.h"
#include "base/global.h"
#include "base/lock.h"
#include "base/secure_mem.h"
#include "console_signals.h"
#include "console_terminal.h"
#include "z_err.h"

#include <cstring>

namespace {

// The toolkit lock that serialises console prompts of all threads; held while the user types.
constexpr int kConsoleLock = 16;

constexpr int kCtrlC = 3;
constexpr int kBackspace = 8;
constexpr int kLineFeed = 10;
constexpr int kCarriageReturn = 13;
constexpr int kCtrlU = 21;
constexpr int kDelete = 127;

void drain_line(const ZiConsoleTerminal& terminal) {
    for (;;) {
        const int key = terminal.read_key();
        if (key < 0 || key == kCtrlC || key == kLineFeed || key == kCarriageReturn) return;
    }
}

// One entry of at most size - 1 characters and the terminating zero, the line feed kept
// when it fits; true when the buffer filled before the line, end of input or Ctrl-C ended it.
bool read_entry(const ZiConsoleTerminal& terminal, char* buffer, std::size_t size) {
    std::size_t length = 0;
    bool full = true;
    while (length + 1 < size) {
        int key = terminal.read_key();
        if (key < 0 || key == kCtrlC) {
            full = false;
            break;
        }
        if (key == kBackspace || key == kDelete) {
            if (length > 0) buffer[--length] = 0;
            continue;
        }
        if (key == kCtrlU) {
            zi_mem_wipe(buffer, length);
            length = 0;
            continue;
        }
        if (key == kCarriageReturn) key = kLineFeed;
        buffer[length++] = static_cast<char>(key);
        if (key == kLineFeed) {
            full = false;
            break;
        }
    }
    buffer[length] = 0;
    return full;
}

// Reads one entry and ends it at the line feed; the rest of a line that did not fit is
// read and thrown away so it cannot become the next entry. An entry ended by Ctrl-C or end
// of input has no rest to wait for.
void read_line(const ZiConsoleTerminal& terminal, char* buffer, std::size_t size) {
    const bool full = read_entry(terminal, buffer, size);
    if (char* feed = std::strchr(buffer, kLineFeed); feed != nullptr) {
        *feed = 0;
    } else if (full) {
        drain_line(terminal);
    }
}

}  // namespace

int zi_console_read_passphrase(char* buffer, char* verification, std::int32_t size, const char* prompt,
                               std::int32_t verify) {
    if (buffer == nullptr || size < 1 || (verify != 0 && verification == nullptr)) return Z_ERR_NULL_ARG;
    const auto length = static_cast<std::size_t>(size);
    // Both entries are wiped on every way out, a throw included; the passphrase survives
    // only a read that succeeded.
    const ZEL::ScopeExit verificationWiper([&] {
        if (verify != 0) zi_mem_wipe(verification, length);
    });
    ZEL::ScopeExit bufferWiper([&] { zi_mem_wipe(buffer, length); });

    // The signals are caught before the terminal goes silent and given back after its
    // settings are restored (locals end in reverse order).
    const ZiConsoleSignals signals;
    const ZiConsoleTerminal terminal;
    // Without a terminal nothing can be typed: an empty passphrase must not pass as one read.
    if (!terminal.open()) return Z_ERR_IO;
    terminal.flush_input();
    terminal.write_text(prompt != nullptr ? prompt : "");
    read_line(terminal, buffer, length);

    // A terminal that hung up, failed or was interrupted by a signal ended the entry before
    // the user did: what it holds is not a passphrase.
    int status = terminal.lost() ? Z_ERR_IO : 0;
    if (status == 0 && verify != 0) {
        terminal.write_text("\nVerifying password - ");
        terminal.write_text(prompt != nullptr ? prompt : "");
        read_line(terminal, verification, length);
        if (terminal.lost()) {
            status = Z_ERR_IO;
        } else if (std::strcmp(buffer, verification) != 0) {
            terminal.write_text("\nVerify failure");
            status = Z_ERR_FAILED;
        }
    }
    terminal.write_text("\n");
    terminal.flush_input();
    if (status == 0) bufferWiper.dismiss();
    return status;
}

int zi_console_passphrase(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify) {
    char verification[ZI_CONSOLE_PASSPHRASE_MAX];
    const ZEL::ScopeExit verificationWiper([&] { zi_mem_wipe(verification, sizeof verification); });
    const ZiLockGuard held(zi_global_get_locks(), kConsoleLock);
    const std::int32_t capped = size > ZI_CONSOLE_PASSPHRASE_MAX ? ZI_CONSOLE_PASSPHRASE_MAX : size;
    return zi_console_read_passphrase(buffer, verification, capped, prompt, verify);
}

void zi_console_drain_line() {
    const ZiConsoleTerminal terminal;
    drain_line(terminal);
}
