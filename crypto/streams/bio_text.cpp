// The printers' text writers. Short writes are not looked at: a failing stream shortens the
// output of a printer without changing its answer.

#include "bio_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kTextBuffer = 1024;
// Serves twice: as the limit past which the hex dump stops collecting whole lines, and as the
// stack buffer of a Z_BIO_dump_lines row. A row with an eight-digit offset takes 11 + 48 + 2 + 16
// + 1 = 78 characters, so the value must not drop below that.
constexpr std::int64_t kLineWidth = 80;

void writeText(Z_BIO* stream, const std::string& text) {
    static_cast<void>(Z_BIO_write(stream, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::int32_t>(text.size())));
}

}  // namespace

int Z_BIO_printf(Z_BIO* stream, const char* format, ...) {
    if (stream == nullptr || format == nullptr) return 0;
    char buffer[kTextBuffer];
    va_list arguments;
    va_start(arguments, format);
    const int produced = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (produced < 0) return 0;
    // The length is measured again because vsnprintf answers the uncut length: 2000 characters
    // give 2000 there but 1023 here. A zero byte printed with %c ends the text early.
    return Z_BIO_write(stream, reinterpret_cast<const std::uint8_t*>(buffer),
                       static_cast<std::int32_t>(std::strlen(buffer)));
}

int Z_BIO_dump_hex(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length, std::int32_t prefixMode,
                   char separator, std::int32_t indent, std::int32_t perLine) {
    if (data == nullptr || length == 0) return 0;
    static const char kDigits[] = "0123456789abcdef";
    const std::int64_t width = (prefixMode == 1 ? 3 : 2) + (separator != 0 ? 1 : 0);
    // With no line length the whole input counts as one line. 64-bit arithmetic keeps the product
    // below from overflowing for large lengths.
    const std::int64_t span = perLine > 0 ? perLine : static_cast<std::int64_t>(length);
    // Too wide for a line: written byte by byte, with no line breaks of its own.
    const bool immediate = indent + span * width > kLineWidth;
    std::string line;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (indent > 0 && perLine > 0 && i % static_cast<std::uint32_t>(perLine) == 0) line.append(static_cast<std::size_t>(indent), ' ');
        if (prefixMode == 1) line += "0x";
        line += kDigits[data[i] >> 4];
        line += kDigits[data[i] & 0x0F];
        if (separator != 0) line += separator;
        // The first byte never ends a line by itself.
        const bool lineEnds = i != 0 && perLine > 0 && (i + 1) % static_cast<std::uint32_t>(perLine) == 0;
        if (lineEnds) line += '\n';
        if (lineEnds || immediate) {
            writeText(stream, line);
            line.clear();
        }
    }
    // A finished or immediately written line leaves nothing to flush, so a newline is added only
    // to a partial line, or when perLine is 0.
    if (!(line.empty() && perLine != 0)) {
        line += '\n';
        writeText(stream, line);
    }
    return 1;
}

int Z_BIO_dump_lines(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) return 1;
    // Comes after the length check, so null data with a length of 0 still succeeds.
    if (data == nullptr) return -1;
    constexpr std::uint32_t kPerLine = 16;
    constexpr std::uint32_t kHalf = 8;
    for (std::uint32_t offset = 0; offset < length; offset += kPerLine) {
        char line[kLineWidth];
        int at = std::snprintf(line, sizeof line, "%04x - ", static_cast<unsigned>(offset));
        for (std::uint32_t column = 0; column < kPerLine; ++column) {
            if (offset + column < length) {
                at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02x%c",
                                    data[offset + column], column + 1 == kHalf ? '-' : ' ');
            } else {
                at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "   ");
            }
        }
        at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "  ");
        for (std::uint32_t column = 0; column < kPerLine && offset + column < length; ++column) {
            const std::uint8_t c = data[offset + column];
            line[at++] = c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '.';
        }
        line[at++] = '\n';
        // Passes the counted length, since the newline overwrote snprintf's terminator and no new
        // one is added.
        if (Z_BIO_write(stream, reinterpret_cast<const std::uint8_t*>(line), at) <= 0) return -1;
    }
    return 1;
}
