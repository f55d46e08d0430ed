#pragma once

#include <cstddef>
#include <cstdint>

// The console passphrase prompt: reads a line from the controlling terminal without echo,
// lets the user edit it and, when asked, reads it a second time and compares the two. It
// keeps to the toolkit's passphrase-callback form (buffer, size, prompt, verify) -> status.

// The callback form the resource item (2800, 10) carries as its data.
using ZI_PASSPHRASE_FN = int (*)(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify);

// The largest entry the prompt reads, terminating zero included; larger sizes are capped.
inline constexpr std::int32_t ZI_CONSOLE_PASSPHRASE_MAX = 512;

// Serialises the exchange over all threads of the process with the toolkit's console lock,
// caps the size and reads with a verification buffer of its own, which is wiped afterwards.
[[nodiscard]] int zi_console_passphrase(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify);

// 10017 for a null buffer, a size below 1, or a null verification buffer with verify set;
// 10002 when the process has no terminal, or when the terminal ends (hangs up, fails) or one of
// SIGINT, SIGTERM, SIGHUP and SIGQUIT arrives before an entry was completed; 0, or 10001 when
// the two entries differ. The verification buffer is wiped on every way
// out, and the first buffer too whenever the result is not 0.
[[nodiscard]] int zi_console_read_passphrase(char* buffer, char* verification, std::int32_t size, const char* prompt,
                                             std::int32_t verify);

// Reads and discards keystrokes up to the end of the current line.
void zi_console_drain_line();
