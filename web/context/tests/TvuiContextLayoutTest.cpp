// The context block byte by byte: each field written through the record lands at the offset
// and width the control's side expects, touches nothing else, and the reserved bytes stay
// zero; texts are cut at a character boundary and always terminated.

#include "context/TvuiContext.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using ZEL::Tavolix::TvuiContext;

using Block = std::array<unsigned char, sizeof(TvuiContext)>;

// The layout as the control's side reads it: offset, width and the bytes a write gives.
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t width;
    // Assigns through the member's name, so the bytes land where the compiler put the field, while
    // offset and width are stated independently and can disagree with it.
    std::function<void(TvuiContext&)> write;
    // Must hold exactly width bytes, since the layout test indexes it by position within the
    // field.
    std::vector<unsigned char> expected;  // little-endian integers, or the text bytes
};

// Fills the whole array and leaves no NUL, so a field's last byte is tested too. Letters repeat
// every 26 bytes: from 'a', byte 25 is 'z' and byte 26 is 'a' again.
template <std::size_t N>
void fill(char (&field)[N], char first) {
    for (std::size_t i = 0; i < N; ++i) field[i] = static_cast<char>(first + static_cast<char>(i % 26));
}

// Has to use the same formula as fill. The width comes from the table and not from the array, so a
// member of another width shows up as a mismatch inside or just past the field. For nickname the
// last byte is 105 + 25 = 130, which both sides store as 0x82 even where char is signed.
std::vector<unsigned char> pattern(std::size_t width, char first) {
    std::vector<unsigned char> bytes(width);
    for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(first + static_cast<char>(i % 26));
    return bytes;
}

// Built on the first call and shared by the layout tests. A field added to the record needs a row
// here, or the byte count in the coverage test falls short.
const std::vector<Field>& fields() {
    static const std::vector<Field> table = {
        {"version", 0, 2, [](TvuiContext& c) { c.version = 0x0102; }, {0x02, 0x01}},
        {"userNameEmpty", 2, 2, [](TvuiContext& c) { c.userNameEmpty = -2; }, {0xFE, 0xFF}},
        {"hostWindow", 8, 8, [](TvuiContext& c) { c.hostWindow = 0x0102030405060708; },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"entryKind", 16, 4, [](TvuiContext& c) { c.entryKind = 0x11223344; }, {0x44, 0x33, 0x22, 0x11}},
        {"entryKindCopy", 20, 4, [](TvuiContext& c) { c.entryKindCopy = -1; }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"authTime", 28, 4, [](TvuiContext& c) { c.authTime = 0x0A0B0C0D; }, {0x0D, 0x0C, 0x0B, 0x0A}},
        {"pinState", 32, 4, [](TvuiContext& c) { c.pinState = 2; }, {0x02, 0x00, 0x00, 0x00}},
        {"userName", 36, 66, [](TvuiContext& c) { fill(c.userName, 'a'); }, pattern(66, 'a')},
        {"passcode", 102, 18, [](TvuiContext& c) { fill(c.passcode, 'b'); }, pattern(18, 'b')},
        {"nextPasscode", 120, 18, [](TvuiContext& c) { fill(c.nextPasscode, 'c'); }, pattern(18, 'c')},
        {"lastPin", 138, 18, [](TvuiContext& c) { fill(c.lastPin, 'd'); }, pattern(18, 'd')},
        {"pin", 156, 18, [](TvuiContext& c) { fill(c.pin, 'e'); }, pattern(18, 'e')},
        {"tokencode", 174, 18, [](TvuiContext& c) { fill(c.tokencode, 'f'); }, pattern(18, 'f')},
        {"nextTokencode", 192, 18, [](TvuiContext& c) { fill(c.nextTokencode, 'g'); }, pattern(18, 'g')},
        {"tokenSerial", 210, 14, [](TvuiContext& c) { fill(c.tokenSerial, 'h'); }, pattern(14, 'h')},
        {"nickname", 224, 26, [](TvuiContext& c) { fill(c.nickname, 'i'); }, pattern(26, 'i')},
        {"pageUrl", 250, 2048, [](TvuiContext& c) { fill(c.pageUrl, 'A'); }, pattern(2048, 'A')},
        {"pinMinLength", 2298, 1, [](TvuiContext& c) { c.pinMinLength = 0xA1; }, {0xA1}},
        {"pinMaxLength", 2299, 1, [](TvuiContext& c) { c.pinMaxLength = 0xA2; }, {0xA2}},
        {"pinChoice", 2300, 1, [](TvuiContext& c) { c.pinChoice = 0xA3; }, {0xA3}},
        {"pinAlphanumeric", 2301, 1, [](TvuiContext& c) { c.pinAlphanumeric = 0xA4; }, {0xA4}},
        {"systemPin", 2302, 18, [](TvuiContext& c) { fill(c.systemPin, 'j'); }, pattern(18, 'j')},
        {"tokenWithoutPin", 2368, 1, [](TvuiContext& c) { c.tokenWithoutPin = 0xA5; }, {0xA5}},
        {"brokerSelector", 2369, 1, [](TvuiContext& c) { c.brokerSelector = 0xA6; }, {0xA6}},
    };
    return table;
}

// Copies the object representation, reserved bytes included; this is valid because the record is
// trivially copyable and Block has its exact size.
Block bytesOf(const TvuiContext& context) {
    Block bytes;
    std::memcpy(bytes.data(), &context, sizeof context);
    return bytes;
}

TEST(TvuiContextLayout, EachFieldLandsAtItsOffsetAndWidthAndNowhereElse) {
    ASSERT_EQ(sizeof(TvuiContext), 2376u);
    for (const Field& f : fields()) {
        SCOPED_TRACE(f.name);
        // Guards the index into expected below, which runs up to width - 1.
        ASSERT_EQ(f.expected.size(), f.width);
        // A fresh zeroed record for each row, so a non-zero byte can only come from this row's
        // write.
        TvuiContext context{};
        f.write(context);
        const Block bytes = bytesOf(context);
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i >= f.offset && i < f.offset + f.width)
                ASSERT_EQ(bytes[i], f.expected[i - f.offset]) << "byte " << i;
            else
                ASSERT_EQ(bytes[i], 0) << "byte " << i << " outside the field";
        }
    }
}

TEST(TvuiContextLayout, TheNamedFieldsLeaveOnlyTheReservedBytes) {
    // One flag per byte of the record, set once a row of the table claims that byte.
    std::array<bool, sizeof(TvuiContext)> named{};
    for (const Field& f : fields())
        for (std::size_t i = f.offset; i < f.offset + f.width; ++i) {
            // Tested before it is set, so a second row claiming the same byte stops the test and
            // no byte is counted twice below.
            ASSERT_FALSE(named[i]) << f.name << " overlaps at " << i;
            named[i] = true;
        }
    // Every field written at once: the reserved ranges are all that stays zero.
    TvuiContext context{};
    for (const Field& f : fields()) f.write(context);
    const Block bytes = bytesOf(context);
    // Offset and width of each gap: 4 + 4 + 48 + 6 = 62 bytes, which leaves 2314 for the named
    // fields.
    const std::pair<std::size_t, std::size_t> reserved[] = {{4, 4}, {24, 4}, {2320, 48}, {2370, 6}};
    std::size_t reservedCount = 0;
    for (const auto& [offset, width] : reserved) {
        reservedCount += width;
        for (std::size_t i = offset; i < offset + width; ++i) {
            EXPECT_FALSE(named[i]) << i;
            EXPECT_EQ(bytes[i], 0) << i;
        }
    }
    std::size_t namedCount = 0;
    for (bool n : named) namedCount += n ? 1 : 0;
    // Named and reserved bytes do not overlap, so a sum of 2376 means that no byte is left
    // unaccounted for.
    EXPECT_EQ(namedCount + reservedCount, sizeof(TvuiContext));
}

TEST(TvuiContextText, WritesCutAtACharacterBoundaryAndAlwaysTerminate) {
    const std::string euro = "\xE2\x82\xAC";  // a three-byte character
    // The target is pin, 18 bytes wide, so 17 are left for text. With 16 letters and the euro
    // sign, byte 17 is a continuation byte and the cut moves back to 16. With 14 letters the sign
    // ends at byte 16, byte 17 is 'y', and all 17 bytes stay. Nine two-byte letters are 18 bytes
    // and keep eight.
    const struct {
        const char* what;
        std::string text;
        std::string stored;
    } cases[] = {
        {"short", "1234", "1234"},
        {"exactly width - 1", std::string(17, '7'), std::string(17, '7')},
        {"one byte over", std::string(18, '8'), std::string(17, '8')},
        {"a character across the cut", std::string(16, 'x') + euro, std::string(16, 'x')},
        {"a character ending at the cut", std::string(14, 'x') + euro + "y", std::string(14, 'x') + euro},
        {"two-byte letters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TvuiContext context{};
        std::memset(context.pin, 'Z', sizeof context.pin);  // an older, longer text
        ZEL::Tavolix::writeContextText(context.pin, c.text);
        EXPECT_EQ(std::string(ZEL::Tavolix::contextText(context.pin)), c.stored);
        // Covers the terminating NUL and the rest of the field, where any 'Z' left over would
        // show.
        for (std::size_t i = c.stored.size(); i < sizeof context.pin; ++i) EXPECT_EQ(context.pin[i], 0) << i;
        // tokencode starts at 174, right after pin (156 + 18), so a write one byte too long would
        // land here.
        EXPECT_EQ(context.tokencode[0], 0) << "the next field is untouched";
    }
}

// The room is 65 bytes. Byte 65 is the last byte of the three-byte character, so the cut steps
// back over 64 to 63 and the whole character is dropped.
TEST(TvuiContextText, AUserNameOf70BytesKeepsWholeCharactersWithin65) {
    // 63 ASCII bytes, then a three-byte character across byte 65, then more.
    const std::string name = std::string(63, 'u') + "\xE2\x82\xAC" + "rest";
    ASSERT_EQ(name.size(), 70u);
    TvuiContext context{};
    ZEL::Tavolix::writeContextText(context.userName, name);
    EXPECT_EQ(std::string(ZEL::Tavolix::contextText(context.userName)), std::string(63, 'u'));
    // Written over the shorter name without clearing the record; single-byte text uses all 65
    // bytes.
    ZEL::Tavolix::writeContextText(context.userName, std::string(70, 'v'));
    EXPECT_EQ(std::string(ZEL::Tavolix::contextText(context.userName)), std::string(65, 'v'));
    // Byte 101 of the block is the last of userName and must hold the NUL.
    EXPECT_EQ(bytesOf(context)[36 + 65], 0);
}

TEST(TvuiContextText, AnUnterminatedFieldIsReadWithinItsWidth) {
    TvuiContext context{};
    std::memset(context.tokenSerial, '9', sizeof context.tokenSerial);
    // nickname begins right where tokenSerial ends (210 + 14 = 224). Filling it with non-zero
    // bytes means that a read past the width would pick up 'n' and fail the comparison, not stop
    // at a zero by luck.
    std::memset(context.nickname, 'n', sizeof context.nickname);
    EXPECT_EQ(std::string(ZEL::Tavolix::contextText(context.tokenSerial)), std::string(14, '9'));
}

}  // namespace
