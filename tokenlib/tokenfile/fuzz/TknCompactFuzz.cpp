// Fuzz target: the compact record reader over any window, with both serial widths; a record
// that reads must format back to lines that read to the same fields.

#include "TknReaderFuzz.h"

namespace {

std::vector<zel::fuzz::Seed> seeds() {
    TknCompactRecord r{};
    r.fourByteSerial = 1;
    std::strcpy(r.serial, "1234ABCD");
    r.digits = 6;
    r.interval = 60;
    r.pinFlag = 1;
    char lines[2 * kTknCompactRecordChars + 8] = {};
    int written = 0;
    if (TknFormatCompactLines(&r, lines, sizeof lines, &written) != kTknOk) return {};
    const std::string one(lines, static_cast<std::size_t>(written));
    return {tkn_fuzz::text("\x01" + one + one + "    <TKNTrailer>\n"), tkn_fuzz::text("\x00" + one + " x")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

// The first byte chooses the serial width; the rest is the window.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int width = data[0] & 1;
    static_cast<void>(tkn_fuzz::runReader(data + 1, size - 1, [width](TknContext* ctx) {
        ctx->Version = width;
        return TknParseCompactRecord(ctx);
    }, 8));
    // Lines that read must format back into lines that read to the same fields.
    TknCompactRecord first{};
    first.fourByteSerial = width;
    int consumed = 0;
    const auto* text = reinterpret_cast<const char*>(data + 1);
    if (TknParseCompactLines(text, static_cast<int>(size - 1), &first, &consumed) != kTknOk) return 0;
    if (consumed <= 0 || static_cast<std::size_t>(consumed) > size - 1) zel::fuzz::fail("consumed outside the text");
    char lines[kTknCompactRecordChars + 2] = {};
    int written = 0;
    if (TknFormatCompactLines(&first, lines, sizeof lines, &written) != kTknOk) zel::fuzz::fail("format");
    lines[written] = 'x';  // the text that must follow a record's second line
    TknCompactRecord second{};
    second.fourByteSerial = width;
    if (TknParseCompactLines(lines, written + 1, &second, &consumed) != kTknOk ||
        std::memcmp(&first, &second, sizeof first) != 0) {
        zel::fuzz::fail("compact lines do not read back");
    }
    return 0;
}
