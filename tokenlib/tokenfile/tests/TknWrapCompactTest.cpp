// Wrapped store files (length plus 3096, round trips near every edge, fresh material per wrap,
// the size limits at open and at close) and compact records (the line checksum's byte order,
// the block's byte sum, the form-factor and interval tables, dates, a generated file).

#include "TknFileFixture.h"

#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFormatConstants.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tkn_test::ChosenEntropy;
using tkn_test::Context;

// Wrapping and unwrapping both work in place, so the buffer has the full BufferSize even for short
// content: a successful wrap of n bytes grows it to n + 3096.
TEST(TknWrap, UnwrapOfWrapReturnsTheContent) {
    Context c;
    const int size = c->BufferSize;
    // The lengths sit on the edges: nothing, one byte, both sides of 16, and size - 3097, the
    // longest content that still fits. That one wraps to size - 1 bytes, one short of BufferSize.
    for (const int n : {0, 1, 15, 16, 17, 1000, size - 3097}) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
        for (int i = 0; i < n; ++i) buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 1);
        const std::vector<std::uint8_t> content(buffer.begin(), buffer.begin() + n);
        int length = n;
        ASSERT_EQ(TknWrapBuffer(c.get(), buffer.data(), &length, size), kTknOk) << n;
        // Empty content gains no overhead. Its length stays 0, and the unwrap below must accept
        // that 0 and return it unchanged.
        EXPECT_EQ(length, n == 0 ? 0 : n + 3096) << n;
        // Short contents skip this check because it would not be reliable: with n = 0 two empty
        // vectors are equal, and a single wrapped byte can match its plain value by chance. The
        // comparison starts 1548 bytes in, half of the 3096 added.
        if (n >= 16) {
            EXPECT_NE(std::vector<std::uint8_t>(buffer.begin() + 1548, buffer.begin() + 1548 + n), content);
        }
        ASSERT_EQ(TknUnwrapBuffer(c.get(), buffer.data(), &length), kTknOk) << n;
        EXPECT_EQ(length, n);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n), content) << n;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    int length = size - 3096;  // the wrapped file would not be shorter than the buffer
    EXPECT_EQ(TknWrapBuffer(c.get(), buffer.data(), &length, size), kTknErrWrite);
    // A refused wrap must leave the caller's length as it was, so the caller still knows how much
    // content it holds.
    EXPECT_EQ(length, size - 3096);
    // The rejected lengths are one byte less than the overhead, a full BufferSize, and a tiny
    // nonzero value. A length of 0 is not among them, since the loop above shows that it unwraps
    // to empty content.
    for (const int bad : {3095, size, 1}) {
        length = bad;
        EXPECT_EQ(TknUnwrapBuffer(c.get(), buffer.data(), &length), kTknErrWrappedLength) << bad;
    }
}

// The same content is wrapped twice in one context. The results must differ as a whole, yet each
// must unwrap to the same text, so a reader cannot expect equal stores to give equal files.
TEST(TknWrap, EachWrapDrawsFreshMaterial) {
    Context c;
    const std::string content = "<?xml version=\"1.0\"?>\n<TKNBatch>\n";
    std::vector<std::vector<std::uint8_t>> wrapped;
    for (int i = 0; i < 2; ++i) {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c->BufferSize));
        std::memcpy(buffer.data(), content.data(), content.size());
        int length = static_cast<int>(content.size());
        ASSERT_EQ(TknWrapBuffer(c.get(), buffer.data(), &length, c->BufferSize), kTknOk);
        wrapped.emplace_back(buffer.begin(), buffer.begin() + length);
    }
    EXPECT_NE(wrapped[0], wrapped[1]);
    for (auto& w : wrapped) {
        // The wrapped bytes go back into a buffer of BufferSize before the unwrap, because the
        // call works in place and is given only the length of the data.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c->BufferSize));
        std::memcpy(buffer.data(), w.data(), w.size());
        int length = static_cast<int>(w.size());
        ASSERT_EQ(TknUnwrapBuffer(c.get(), buffer.data(), &length), kTknOk);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + length), content);
    }
    // Chosen material makes the wrap repeatable, and a failed draw is reported.
    ChosenEntropy entropy({1, 2, 3});
    // The chosen source is created after the two wraps compared above. Here its next draw is made
    // to fail, and the wrap has to stop with the entropy error instead of going on without
    // material.
    entropy.failNext(1);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(c->BufferSize));
    int length = 10;
    EXPECT_EQ(TknWrapBuffer(c.get(), buffer.data(), &length, c->BufferSize), kTknErrEntropy);
    // As with the size error, the length is untouched when the draw fails: 10 before the call and
    // 10 after it.
    EXPECT_EQ(length, 10);
}

// The wrapping key block follows the material; the counter block is the same every time.
TEST(TknWrap, KeyFollowsTheMaterialAndTheCounterIsFixed) {
    std::vector<std::uint8_t> material(kTknWrapMaterialBytes);
    ASSERT_EQ(TknGatherEntropy(material.data(), kTknWrapMaterialBytes), kTknOk);
    std::uint8_t first[256];
    std::uint8_t again[256];
    std::uint8_t other[256];
    // Two calls with the same material must agree in all 256 bytes. An unwrap depends on this,
    // since it has to arrive at the same key block again.
    TknWrapKey(material.data(), first);
    TknWrapKey(material.data(), again);
    EXPECT_EQ(std::memcmp(first, again, 256), 0);
    ASSERT_EQ(TknGatherEntropy(material.data(), kTknWrapMaterialBytes), kTknOk);
    TknWrapKey(material.data(), other);
    // Only the first 16 bytes are compared, which asks for more than a difference somewhere in the
    // 256: new material has to change the very start of the block.
    EXPECT_NE(std::memcmp(first, other, 16), 0);
    std::uint8_t c1[16];
    std::uint8_t c2[16];
    // The function receives nothing but the output array, so two calls have no input that could
    // make them differ. The variation between wraps has to come from the material.
    TknWrapCounter(c1);
    TknWrapCounter(c2);
    EXPECT_EQ(std::memcmp(c1, c2, 16), 0);
}

// A store is written wrapped, read back by a second context, and then the size limits are tried at
// open and during writing. The contexts share only the file, the password and the same settings.
TEST(TknWrap, WrappedStoreFilesAtOpenAndClose) {
    zel::test::TempDir dir;
    const auto path = dir / "store.tvtid";
    {
        Context c;
        // The buffer is enlarged before TknOpen to make room for twenty XML tokens together with
        // the wrapping overhead. The last part of this test keeps the default size and runs out of
        // room.
        ASSERT_EQ(TknSetBufferSize(c.get(), 1800000), kTknOk);
        ASSERT_EQ(TknEnableWrapping(c.get()), kTknOk);
        ASSERT_EQ(TknOpen(c.get(), path.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
        ASSERT_EQ(TknSetFlavour(c.get(), kTknFlavourXml), kTknOk);
        ASSERT_EQ(TknSetName(c.get(), "Store"), kTknOk);
        // Only the first byte is 9 and the others are zero. TknSetSeed is given 128 bits, so it
        // concerns the first 16 bytes of the array.
        std::uint8_t seed[256] = {9};
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(TknSetSN(c.get(), ("S" + std::to_string(i)).c_str()), kTknOk);
            ASSERT_EQ(TknSetSeed(c.get(), seed, 128), kTknOk);
            ASSERT_EQ(TknWriteToken(c.get()), kTknOk);
        }
        ASSERT_EQ(TknClose(c.get()), kTknOk);
    }
    const std::string wrapped = zel::test::readFile(path);
    // Unwrapped XML would show tag names such as TKNBatch, so finding no "TKN" at all indicates
    // that the markup was not written in clear.
    EXPECT_EQ(wrapped.find("TKN"), std::string::npos);
    {
        Context c;
        ASSERT_EQ(TknSetBufferSize(c.get(), 1800000), kTknOk);
        ASSERT_EQ(TknEnableWrapping(c.get()), kTknOk);
        ASSERT_EQ(TknOpen(c.get(), path.c_str(), kTknModeRead, "pass", nullptr), kTknOk);
        int read = 0;
        // The loop ends on the first result other than kTknOk, whatever it is. The count of 20 is
        // therefore what shows that no token was lost.
        for (int rc = TknReadFirstToken(c.get()); rc == kTknOk; rc = TknReadNextToken(c.get())) ++read;
        EXPECT_EQ(read, 20);
    }
    // At open: under 3096 bytes -5, exactly 3096 (empty content) -25, BufferSize or more -2.
    const struct {
        std::size_t bytes;
        int rc;
    } sizes[] = {{3095, kTknErrWrappedLength}, {3096, kTknErrNoMoreData}, {30000, kTknErrOpen}};
    for (const auto& s : sizes) {
        const auto file = dir / "sized.tvtid";
        // The filler is no real wrapped content, so the result is decided by length. For 3096
        // bytes the content is 3096 - 3096 = 0 bytes long, which passes the length check and then
        // has nothing to read.
        zel::test::writeFile(file, std::string(s.bytes, 'w'));
        Context c;
        ASSERT_EQ(TknEnableWrapping(c.get()), kTknOk);
        EXPECT_EQ(TknOpen(c.get(), file.c_str(), kTknModeRead, "pass", nullptr), s.rc) << s.bytes;
    }
    // Content that cannot be wrapped is refused at close and never reaches the disk in clear.
    const auto tooLong = dir / "long.tvtid";
    Context c;
    ASSERT_EQ(TknEnableWrapping(c.get()), kTknOk);
    ASSERT_EQ(TknOpen(c.get(), tooLong.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
    ASSERT_EQ(TknSetFlavour(c.get(), kTknFlavourXml), kTknOk);
    ASSERT_EQ(TknSetName(c.get(), "Store"), kTknOk);
    std::uint8_t seed[256] = {9};
    int rc = kTknOk;
    // With the default buffer size, tokens are added until one is refused. The bound of 100 keeps
    // the loop finite, and rc holds the code of the first failure for the check after it.
    for (int i = 0; rc == kTknOk && i < 100; ++i) {
        ASSERT_EQ(TknSetSN(c.get(), ("S" + std::to_string(i)).c_str()), kTknOk);
        ASSERT_EQ(TknSetSeed(c.get(), seed, 128), kTknOk);
        rc = TknWriteToken(c.get());
    }
    EXPECT_EQ(rc, kTknErrWrite);
    EXPECT_NE(TknClose(c.get()), kTknOk);
    // The file must not exist at all, not even empty. This only holds if TknOpen in write mode
    // creates nothing on disk and the failed close leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(tooLong));
}

namespace {

// The line checksum as the format defines it, computed here from the digits.
std::string lineWithChecksum(const std::string& digits) {
    // Pairs of characters are added, not the byte values they spell. A line of 72 digits has 36
    // pairs, so the sum stays far inside an unsigned, and only its low 16 bits are printed.
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        // The second character of each pair is the high half. For "12" this gives 0x32 * 256 +
        // 0x31 = 0x3231, which is printed low byte first as "3132".
        sum += static_cast<unsigned char>(digits[i + 1]) * 256u + static_cast<unsigned char>(digits[i]);
    }
    char tail[6];
    std::snprintf(tail, sizeof tail, "%02X%02X", sum & 0xFF, (sum >> 8) & 0xFF);
    return digits + tail;
}

// The baseline record that the tests copy and change one field at a time. Fields not set here, the
// birth date among them, are zero from the value initialisation.
TknCompactRecord sampleRecord() {
    TknCompactRecord r{};
    r.fourByteSerial = 1;
    std::strcpy(r.serial, "1234ABCD");
    r.digits = 6;
    r.interval = 60;
    r.pinFlag = 1;
    r.typeCode = 0;
    const std::uint8_t seed[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    std::memcpy(r.seed, seed, 8);
    r.death[0] = 0x12;
    return r;
}

// Formats a record as its two lines, 2 * 77 = 154 characters. EXPECT is used because the fatal
// ASSERT macros need a function that returns void, so a failure is recorded and the helper still
// returns.
std::string compactLines(const TknCompactRecord& r) {
    char text[200] = {};
    int written = 0;
    EXPECT_EQ(TknFormatCompactLines(&r, text, sizeof text, &written), kTknOk);
    EXPECT_EQ(written, 154);
    return std::string(text, static_cast<std::size_t>(written));
}

// Opens "#" + lines + trailer as a compact file and reads its first record.
int readCompactFile(const std::filesystem::path& path, const std::string& body, Context& c) {
    // The trailer is more than decoration: a compact line counts as complete only when some text
    // follows it, so the second line of the record needs something after its newline.
    zel::test::writeFile(path, "#" + body + "    <TKNTrailer>\n    </TKNTrailer>\n</TKNBatch>\n");
    const int rc = TknOpen(c.get(), path.c_str(), kTknModeRead, nullptr, nullptr);
    // An open error is returned as it is, without trying to read. The context belongs to the
    // caller, which can look at the record after this returns.
    return rc != kTknOk ? rc : TknReadFirstToken(c.get());
}

}  // namespace

// The X after the newline is the following text that the parser needs to accept a line. Consumed
// counts 72 digits, 4 checksum characters and the newline, 77 in all, and leaves the X unread.
TEST(TknCompact, LineChecksumIsLowByteFirst) {
    const std::string digits = "A3650571A3417ED6DAA705C3B3CA58A212AA20105395D9C8A49538D51BD34A2032DC6065";
    ASSERT_EQ(lineWithChecksum(digits).substr(72), "3AB5");
    std::uint8_t bytes[36];
    int consumed = 0;
    const std::string good = digits + "3AB5\nX";
    EXPECT_EQ(TknParseCompactLine(good.c_str(), static_cast<int>(good.size()), bytes, &consumed), kTknOk);
    EXPECT_EQ(consumed, 77);
    EXPECT_EQ(bytes[0], 0xA3);
    // The same two checksum bytes in the other order must fail. This fixes the byte order, which a
    // round trip through one's own formatter and parser could not show.
    const std::string swapped = digits + "B53A\nX";
    EXPECT_EQ(TknParseCompactLine(swapped.c_str(), static_cast<int>(swapped.size()), bytes, &consumed), kTknErrWrite);
    // Lower-case digits read the same bytes but sum other characters.
    std::string lower = digits;
    // The cast to unsigned char keeps the argument in the range std::tolower accepts. The checksum
    // has to be computed again, since 'a' is 0x61 where 'A' is 0x41.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string lowerLine = lineWithChecksum(lower) + "\n\tX";
    EXPECT_EQ(TknParseCompactLine(lowerLine.c_str(), static_cast<int>(lowerLine.size()), bytes, &consumed), kTknOk);
    EXPECT_EQ(bytes[0], 0xA3);
    // White space after the newline is consumed along with the line: 76 characters, the newline
    // and the tab make 78.
    EXPECT_EQ(consumed, 78);
    // Without text after the line the record is not complete yet.
    const std::string last = digits + "3AB5\n  ";
    EXPECT_EQ(TknParseCompactLine(last.c_str(), static_cast<int>(last.size()), bytes, &consumed), kTknErrOpen);
}

TEST(TknCompact, BlockByteSumMustBeZero) {
    const std::string lines = compactLines(sampleRecord()) + "X";
    TknCompactRecord r{};
    // The serial width is set before parsing because the two lines are passed without the leading
    // '#' or ':' that marks it in a file.
    r.fourByteSerial = 1;
    int consumed = 0;
    ASSERT_EQ(TknParseCompactLines(lines.c_str(), static_cast<int>(lines.size()), &r, &consumed), kTknOk);
    EXPECT_STREQ(r.serial, "1234ABCD");
    EXPECT_EQ(consumed, 154);
    // One byte of line 2 changed, its line checksum made right again: the block sum fails.
    std::string second = lines.substr(77, 72);
    // The digit at index 10 is the high half of the sixth byte, and it always changes. The byte
    // moves by a nonzero multiple of 16 below 256, so the block sum cannot come out the same even
    // modulo 256.
    second[10] = second[10] == '0' ? '1' : '0';
    const std::string edited = lines.substr(0, 77) + lineWithChecksum(second) + "\nX";
    EXPECT_EQ(TknParseCompactLines(edited.c_str(), static_cast<int>(edited.size()), &r, &consumed), kTknErrRange);
    // A block with a wrong sum is still consumed in full, unlike the incomplete line below, where
    // 75 characters are fewer than the 76 of one line and consumed is 0.
    EXPECT_EQ(consumed, 154);
    EXPECT_EQ(TknParseCompactLines(lines.c_str(), 75, &r, &consumed), kTknErrOpen);
    EXPECT_EQ(consumed, 0);
    char small[100];
    int written = 0;
    const TknCompactRecord sample = sampleRecord();
    EXPECT_EQ(TknFormatCompactLines(&sample, small, sizeof small, &written), kTknErrOpen);
    // The first line of 77 characters fits into 100, the second does not. Written reports the 77
    // already stored, although the call fails.
    EXPECT_EQ(written, 77);
}

TEST(TknCompact, FormFactorIntervalAndDateTables) {
    zel::test::TempDir dir;
    const struct {
        int typeCode;
        int pin;
        std::uint32_t formFactor;
    } forms[] = {{5, 0, 0x20000001u}, {3, 1, 0x10000001u}, {1, 0, 0x10000001u}, {0, 1, 0x10000004u}, {0, 0, 0x10000002u}};
    // Type code 0 takes its form factor from the PIN flag: 0x10000004 with it, 0x10000002 without.
    // The path is reused, so each round overwrites the file and reads it with a new context.
    for (const auto& f : forms) {
        TknCompactRecord r = sampleRecord();
        r.typeCode = f.typeCode;
        r.pinFlag = f.pin;
        Context c;
        ASSERT_EQ(readCompactFile(dir / "f.tvtid", compactLines(r), c), kTknOk);
        int value = 0;
        EXPECT_EQ(TknGetFormFactor(c.get(), &value), kTknOk);
        EXPECT_EQ(static_cast<std::uint32_t>(value), f.formFactor) << f.typeCode;
        EXPECT_EQ(TknGetAddPIN(c.get(), &value), kTknOk);
        EXPECT_EQ(value, f.pin);
        EXPECT_EQ(c->Record.Keypad, f.pin);
    }
    const struct {
        int written;
        int read;
    } intervals[] = {{60, 60},     {30, 30},     {120, 120},     {180, 180},     {240, 240},   {300, 300},
                     {600, 600},   {1800, 1800}, {3600, 3600},   {7200, 7200},   {14400, 14400}, {28800, 28800},
                     {43200, 43200}, {86400, 86400}, {15, 15}, {45, 45}, {50, 60}, {90000, 60}};
    // Intervals the format cannot express are not refused when written: 50 and 90000 both come
    // back as 60. Anyone who needs another value has to check it before writing.
    for (const auto& i : intervals) {
        TknCompactRecord r = sampleRecord();
        r.interval = i.written;
        Context c;
        ASSERT_EQ(readCompactFile(dir / "i.tvtid", compactLines(r), c), kTknOk);
        EXPECT_EQ(c->Record.Interval, i.read) << i.written;
    }
    // A count of 0 is 1986-01-01 00:00:00; a count is one minute.
    TknCompactRecord r = sampleRecord();
    r.birth[2] = 0;
    r.death[0] = 0;
    r.death[1] = 0;
    // The last of the three bytes is the lowest. A count of 61 minutes is one hour and one minute,
    // hence the expected 01:01 on 1986-01-01.
    r.death[2] = 61;
    Context c;
    ASSERT_EQ(readCompactFile(dir / "d.tvtid", compactLines(r), c), kTknOk);
    TknDateTime d{};
    ASSERT_EQ(TknGetBirth(c.get(), &d), kTknOk);
    EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second}),
              (std::vector<int>{1986, 1, 1, 0, 0, 0}));
    ASSERT_EQ(TknGetDeath(c.get(), &d), kTknOk);
    EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute}), (std::vector<int>{1986, 1, 1, 1, 1}));
    EXPECT_EQ(c->Record.Alg, 0);
    EXPECT_EQ(c->Record.Precision, -1);
    EXPECT_EQ(c->Record.SeedBits, 64);
    std::uint8_t seed[16] = {};
    int bits = 0;
    EXPECT_EQ(TknGetSeed(c.get(), seed, &bits, 16), kTknOk);
    EXPECT_EQ(bits, 64);
    EXPECT_EQ(std::vector<std::uint8_t>(seed, seed + 8),
              (std::vector<std::uint8_t>{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE}));
    // The last argument is the room in bytes. The seed has 64 / 8 = 8 bytes, so room for 7 is
    // refused instead of returning part of the seed.
    EXPECT_EQ(TknGetSeed(c.get(), seed, &bits, 7), kTknErrFieldTooLong);
    // A ':' file has three-byte serials.
    TknCompactRecord three = sampleRecord();
    three.fourByteSerial = 0;
    std::strcpy(three.serial, "ABCDEF");
    // The file is written directly because readCompactFile puts '#' in front. With ':' the serial
    // is three bytes, six hex digits.
    zel::test::writeFile(dir / "colon.tvtid", ":" + compactLines(three) + "    <TKNTrailer>\n    </TKNTrailer>\n");
    Context colon;
    ASSERT_EQ(TknOpen(colon.get(), (dir / "colon.tvtid").c_str(), kTknModeRead, nullptr, nullptr), kTknOk);
    ASSERT_EQ(TknReadFirstToken(colon.get()), kTknOk);
    EXPECT_STREQ(colon->Record.SN, "ABCDEF");
}

TEST(TknCompact, GeneratedFileRoundTrips) {
    zel::test::TempDir dir;
    const auto path = dir / "compact.tvtid";
    // The last two values agree with the date: 2001-02-03 is a Saturday, 6 counted from Sunday as
    // 0, and the 34th day of its year.
    const TknDateTime birth{2001, 2, 3, 4, 5, 0, 0, 6, 34};
    const TknDateTime death{2017, 11, 1, 0, 0, 0, 0, 3, 305};
    {
        Context c;
        ASSERT_EQ(TknOpen(c.get(), path.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
        // Digits and interval are set once as defaults, and no token sets its own, so reading 8
        // and 30 from every record shows that the defaults reach the block.
        ASSERT_EQ(TknSetDefDigits(c.get(), 8), kTknOk);
        ASSERT_EQ(TknSetDefInterval(c.get(), 30), kTknOk);
        for (int i = 0; i < 5; ++i) {
            char sn[13];
            std::snprintf(sn, sizeof sn, "%08X", 0xA0000000u + static_cast<unsigned>(i));
            ASSERT_EQ(TknSetSN(c.get(), sn), kTknOk);
            std::uint8_t seed[256] = {};
            // Each token gets its own run of values, 16 * i + j. Token 3 starts at 48, so a seed
            // attached to the wrong serial would be noticed.
            for (int j = 0; j < 16; ++j) seed[j] = static_cast<std::uint8_t>(16 * i + j);
            ASSERT_EQ(TknSetSeed(c.get(), seed, 128), kTknOk);
            ASSERT_EQ(TknSetBirth(c.get(), &birth), kTknOk);
            ASSERT_EQ(TknSetDeath(c.get(), &death), kTknOk);
            ASSERT_EQ(TknSetAddPIN(c.get(), i % 2), kTknOk);
            // Only the last token sets a form factor. The others show the value that follows from
            // the PIN flag alone, alternating with i % 2.
            if (i == 4) {
                ASSERT_EQ(TknSetFormFactor(c.get(), 0x20000001), kTknOk);
            }
            ASSERT_EQ(TknWriteToken(c.get()), kTknOk);
        }
        ASSERT_EQ(TknClose(c.get()), kTknOk);
    }
    const std::string text = zel::test::readFile(path);
    EXPECT_EQ(text.rfind("#", 0), 0u);
    // Index 77 is the newline of the first line: the '#' at 0, then 72 digits and 4 checksum
    // characters at 1 to 76.
    EXPECT_EQ(text[1 + 76], '\n');
    Context c;
    ASSERT_EQ(TknOpen(c.get(), path.c_str(), kTknModeRead, nullptr, nullptr), kTknOk);
    int read = 0;
    int rc = TknReadFirstToken(c.get());
    // The counter goes up after the next read, so inside the body it is the index of the current
    // token. Declaring rc outside the loop keeps the result that ended it.
    for (; rc == kTknOk; rc = TknReadNextToken(c.get()), ++read) {
        char sn[13];
        std::snprintf(sn, sizeof sn, "%08X", 0xA0000000u + static_cast<unsigned>(read));
        EXPECT_STREQ(c->Record.SN, sn);
        std::uint8_t seed[16];
        int bits = 0;
        ASSERT_EQ(TknGetSeed(c.get(), seed, &bits, 16), kTknOk);
        EXPECT_EQ(seed[0], 16 * read);
        EXPECT_EQ(seed[7], 16 * read + 7);
        int value = 0;
        EXPECT_EQ(TknGetDigits(c.get(), &value), kTknOk);
        EXPECT_EQ(value, 8);
        EXPECT_EQ(TknGetInterval(c.get(), &value), kTknOk);
        EXPECT_EQ(value, 30);
        EXPECT_EQ(TknGetAddPIN(c.get(), &value), kTknOk);
        EXPECT_EQ(value, read % 2);
        EXPECT_EQ(TknGetFormFactor(c.get(), &value), kTknOk);
        EXPECT_EQ(static_cast<std::uint32_t>(value), read == 4 ? 0x20000001u : read % 2 ? 0x10000004u : 0x10000002u);
        TknDateTime d{};
        ASSERT_EQ(TknGetBirth(c.get(), &d), kTknOk);
        EXPECT_EQ((std::vector<int>{d.year, d.month, d.day, d.hour, d.minute}), (std::vector<int>{2001, 2, 3, 4, 5}));
        ASSERT_EQ(TknGetDeath(c.get(), &d), kTknOk);
        EXPECT_EQ((std::vector<int>{d.year, d.month, d.day}), (std::vector<int>{2017, 11, 1}));
    }
    EXPECT_EQ(read, 5);
    // In a compact file the end of the records shows as kTknErrRead, when the trailer is reached
    // in place of another record.
    EXPECT_EQ(rc, kTknErrRead);
}

// A date past the 24-bit range, before 1986, or a digit count the block cannot carry is
// refused, never cut to fit.
TEST(TknCompact, ValuesTheBlockCannotCarryAreRefused) {
    zel::test::TempDir dir;
    // With one count per minute from 1986, the largest 24-bit count, 16777215, falls on 2017-11-24
    // at 20:15. 2018-01-01 would need 16830720, while 2017-11-01 needs 16742880 and fits.
    const TknDateTime late{2018, 1, 1, 0, 0, 0, 0, 1, 1};
    const TknDateTime early{1985, 12, 31, 0, 0, 0, 0, 2, 365};
    const TknDateTime fits{2017, 11, 1, 0, 0, 0, 0, 3, 305};
    const struct {
        const TknDateTime* death;
        int digits;
        int rc;
    } cases[] = {{&fits, 6, kTknOk}, {&late, 6, kTknErrRange}, {&early, 6, kTknErrRange}, {&fits, -1, kTknErrRange}};
    for (const auto& k : cases) {
        Context c;
        ASSERT_EQ(TknOpen(c.get(), (dir / "x.tvtid").c_str(), kTknModeWrite, nullptr, nullptr), kTknOk);
        ASSERT_EQ(TknSetSN(c.get(), "00000001"), kTknOk);
        std::uint8_t seed[256] = {};
        ASSERT_EQ(TknSetSeed(c.get(), seed, 64), kTknOk);
        ASSERT_EQ(TknSetDeath(c.get(), k.death), kTknOk);
        // The -1 in the table means that no digit count is set. That case has a date that fits, so
        // the range error it expects comes from the digits.
        if (k.digits > 0) {
            ASSERT_EQ(TknSetDigits(c.get(), k.digits), kTknOk);
        }
        // The refusal comes from TknWriteToken. The setters above accept the same dates without an
        // error, so a caller has to check the result of the write.
        EXPECT_EQ(TknWriteToken(c.get()), k.rc) << k.death->year << " " << k.digits;
    }
}
