#pragma once

// A token file is read whole, once, into memory, and everything read from it afterwards (the
// header, the trailer, the signature check and the records) comes from those same bytes: a
// file changed on disk between the signature check and the reading of its records changes
// nothing. Only a regular file is read: it is opened without blocking and what was opened is
// checked, so a named pipe, a device or a link to one is refused at once, and a file over the
// stated size is refused before a byte of it is read.

#include "ZEL/SecretMemory.h"

#include <cstdint>

// The largest token file read: room for many thousands of tokens (a record takes about a
// kilobyte), and a bound on the memory one file can take.
inline constexpr std::int64_t kTknMostFileBytes = 16 * 1024 * 1024;

enum class TknFileRead {
    Read,
    Missing,
    NotRegular,
    TooLarge,
    Failed
};

// Reads the regular file at `path` whole into `bytes` when it holds at most `mostBytes`.
[[nodiscard]] TknFileRead TknReadRegularFile(const char* path, std::int64_t mostBytes, ZEL::SecretBytes& bytes);

// Why a file was not read, for the log ("is not a regular file", ...); empty for Read.
const char* TknFileReadProblem(TknFileRead result);
