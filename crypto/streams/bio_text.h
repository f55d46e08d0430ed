#pragma once

// Text writers of the toolkit's printers: formatted text and a configurable hex dump, both
// written through Z_BIO_write.

#include "z_bio.h"

#include <cstdint>

// Formats with the C library's printf rules into a 1024-byte buffer (longer text is cut to
// 1023 characters) and writes the text; what Z_BIO_write answers, 0 for a null stream.
int Z_BIO_printf(Z_BIO* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Writes bytes as two lower-case hex digits each, "0x" before each with prefix mode 1 and the
// separator character after each when it is not 0, `indent` spaces at the start of each line
// of `perLine` bytes. 1, or 0 (writing nothing) for null data or a length of 0.
int Z_BIO_dump_hex(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length, std::int32_t prefixMode,
                   char separator, std::int32_t indent, std::int32_t perLine);

// The offset, hex and character dump, 16 bytes a line: "%04x - ", sixteen "%02x" columns
// followed by '-' after the eighth and ' ' after the others (three spaces for a byte past the
// end), two spaces, the printable bytes (others as '.'), "\n". 1, or -1 when a line could not
// be written; an empty input writes nothing.
int Z_BIO_dump_lines(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length);
