// The printers' text writers, written to a sink stream and compared as text.

#include "streams/bio_text.h"

#include "TestStreams.h"
#include "ZEL/Scoped.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zel::test;

std::string text(const SinkState& sink) { return std::string(sink.data.begin(), sink.data.end()); }

struct Sink {
    SinkState state;
    ZEL::UniquePtr<Z_BIO> stream;  // goes before the state it writes into
    Sink() {
        // Far above the longest text written here, 1023 characters, as the comparisons need each
        // text to arrive whole.
        state.chunk = 1 << 20;
        stream.reset(newSink(&state));
    }
};

TEST(BioText, HexDumpLayouts) {
    const std::uint8_t three[] = {1, 2, 3};
    std::uint8_t thirtyTwo[32];
    for (int i = 0; i < 32; ++i) thirtyTwo[i] = static_cast<std::uint8_t>(i);
    const struct {
        const char* name;
        const std::uint8_t* data;
        std::uint32_t length;
        int prefix;
        char separator;
        int indent;
        int perLine;
        std::string expected;
    } cases[] = {
        {"indented line", three, 3, 0, ':', 8, 16, "        01:02:03:\n"},
        {"inline, no break", three, 3, 0, ':', 0, 1000, "01:02:03:"},
        {"two full lines", thirtyTwo, 32, 0, ':', 8, 16,
         "        00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:\n        10:11:12:13:14:15:16:17:18:19:1a:1b:1c:1d:1e:1f:\n"},
        {"prefixed, ten a line", thirtyTwo, 12, 1, ',', 8, 10,
         "        0x00,0x01,0x02,0x03,0x04,0x05,0x06,0x07,0x08,0x09,\n        0x0a,0x0b,\n"},
        {"one a line: the first line holds two", three, 3, 0, 0, 0, 1, "0102\n03\n"},
    };
    // Sixteen a line with indent 8 is 56 wide and is collected; 1000 a line is written byte by
    // byte and gets no newline. Thirty-two bytes end exactly on a line, so no extra newline
    // follows. With one a line, byte 0 cannot end a line, byte 1 closes "0102" and byte 2 closes
    // "03".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sink sink;
        EXPECT_EQ(Z_BIO_dump_hex(sink.stream.get(), c.data, c.length, c.prefix, c.separator, c.indent, c.perLine), 1);
        EXPECT_EQ(text(sink.state), c.expected);
    }
    Sink empty;
    // An empty input answers 0 here, unlike in Z_BIO_dump_lines, which answers 1.
    EXPECT_EQ(Z_BIO_dump_hex(empty.stream.get(), three, 0, 0, ':', 0, 16), 0);
    EXPECT_EQ(Z_BIO_dump_hex(empty.stream.get(), nullptr, 3, 0, ':', 0, 16), 0);
    EXPECT_EQ(text(empty.state), "");
}

TEST(BioText, FormattedTextIsCutAt1023Characters) {
    Sink sink;
    const std::string long2000(2000, 'x');
    // The answer is the number of characters written, not the 2000 the format produced.
    EXPECT_EQ(Z_BIO_printf(sink.stream.get(), "%s", long2000.c_str()), 1023);
    EXPECT_EQ(text(sink.state), std::string(1023, 'x'));
    Sink small;
    EXPECT_EQ(Z_BIO_printf(small.stream.get(), "%s=%d\n", "n", 7), 4);
    EXPECT_EQ(text(small.state), "n=7\n");
    EXPECT_EQ(Z_BIO_printf(nullptr, "x"), 0);
}

TEST(BioText, OffsetHexAndCharacterLines) {
    std::uint8_t twenty[20];
    for (int i = 0; i < 20; ++i) twenty[i] = static_cast<std::uint8_t>(0x41 + i);
    // Replaces the 'D' (0x44), so one unprintable byte shows up as "00" and as '.'.
    twenty[3] = 0x00;
    Sink sink;
    EXPECT_EQ(Z_BIO_dump_lines(sink.stream.get(), twenty, 20), 1);
    // Twenty bytes make a full row and a row of four. The missing twelve columns are filled with
    // three spaces each, so the characters start in the same column; the character part itself is
    // not padded.
    EXPECT_EQ(text(sink.state),
              "0000 - 41 42 43 00 45 46 47 48-49 4a 4b 4c 4d 4e 4f 50   ABC.EFGHIJKLMNOP\n"
              "0010 - 51 52 53 54 " + std::string(12 * 3, ' ') + "  QRST\n");
    Sink empty;
    EXPECT_EQ(Z_BIO_dump_lines(empty.stream.get(), twenty, 0), 1);
    EXPECT_EQ(text(empty.state), "");
}

}  // namespace
