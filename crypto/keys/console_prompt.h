#pragma once

// The console passphrase prompt: the terminal (/dev/tty, else standard input) read one
// character at a time with echo off, the prompt and messages on standard error.

#include <cstdint>

// The process-wide callback's default: at most 512 characters, a 512-byte scratch for the
// second entry. 0 when a passphrase was read (and typed the same twice when verifying), 1 on
// end of input, a read error, an interrupting signal or a mismatch.
int zi_console_passphrase_cb(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify);
int zi_console_read_password(char* buffer, char* scratch, std::int32_t size, const char* prompt, std::int32_t verify);
