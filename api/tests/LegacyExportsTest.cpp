// The legacy exports over the scripted plug-in: the implicit session, the handle-less
// exports on it, the old device record and the stubs.

#include "LegacyTestFixture.h"

#include "ApiState.h"

#include <cstring>
#include <string>

namespace {

using zel::test::LegacyTest;
using ZEL::Tavolix::Api::legacyHandle;
using ZEL::Tavolix::Api::sessionTable;

// Byte positions inside the record, used to read it raw. The serial fills 16 to 27, so the integer
// at 28 follows it directly.
constexpr std::size_t kSerialOffset = 16;
constexpr std::size_t kSerialBytes = 12;
constexpr std::size_t kPasscodeOffset = 32;
// Spans both passcode fields at once: 32 + 40 = 72, which is where the clock's seconds begin.
constexpr std::size_t kCodeFieldsBytes = 40;
constexpr std::size_t kUserNameOffset = 84;
constexpr std::size_t kNameFieldsOffset = 80;
// Runs from 80 up to 104, taking in the integer at 80 as well as the user name, and stops just
// before the integer at 104.
constexpr std::size_t kNameFieldsBytes = 24;
constexpr std::size_t kErrorTextOffset = 112;
constexpr std::size_t kBlanksOffset = 136;
// 136 + 50 = 186, so the blanks reach the very end of the record.
constexpr std::size_t kBlanksBytes = 50;

// True for an empty string too, so callers must pass a range of nonzero length for the check to
// mean anything.
bool allBytes(const std::string& bytes, char value) { return bytes.find_first_not_of(value) == std::string::npos; }

// A handle above zero is not enough: the session table must exist and still hold that handle. The
// table pointer is tested before it is used.
bool implicitSessionOpen() {
    const int handle = legacyHandle();
    return handle > 0 && sessionTable() && sessionTable()->contains(handle);
}

// ---- The record ----------------------------------------------------------------------------

TEST_F(LegacyTest, RecordHoldsItsFixedNumbersAtTheirOffsets) {
    const int h = open();
    RawRecord raw;
    ASSERT_EQ(GetDeviceInfo(h, "ignored", raw.record()), 1);
    struct Fixed {
        std::size_t offset;
        std::int32_t value;
    };
    // Pairs of byte offset and expected value. Reading by offset rather than by member name
    // catches a change of packing or field order that a comparison through the struct would miss.
    const Fixed fixed[] = {{0, 40}, {4, 5}, {8, 0}, {12, 16}, {28, 0}, {80, 0}, {104, 1}};
    for (const Fixed& f : fixed) EXPECT_EQ(raw.int32At(f.offset), f.value) << "offset " << f.offset;
    EXPECT_TRUE(allBytes(raw.textAt(kBlanksOffset, kBlanksBytes), ' '));
    // Nothing after the 186 bytes is written.
    EXPECT_EQ(raw.bytes[KELBIN32_LEGACY_RECORD_BYTES], RawRecord::kUntouched);
    EXPECT_EQ(raw.bytes[KELBIN32_LEGACY_RECORD_BYTES + 1], RawRecord::kUntouched);
}

// A serial of 12 or more characters leaves no room for a zero byte, so the field has to be read by
// length and never as a C string.
TEST_F(LegacyTest, SerialIsCutTo12BytesWithoutATerminator) {
    struct Case {
        std::string serial;
        std::string field;  // the 12 bytes at offset 16
    };
    // One serial shorter than the field, padded with zeros, one that fills it exactly, and one of
    // 14 characters that loses its last two.
    const Case cases[] = {
        {"1000", std::string("1000") + std::string(8, '\0')},
        {"123456789012", "123456789012"},
        {"12345678901234", "123456789012"},
    };
    for (const Case& c : cases) {
        // The token list is replaced before the session is opened, and each round closes its
        // session at the end, so no case runs on a session opened for another serial.
        a->tokens = {token(c.serial)};
        const int h = open();
        ASSERT_EQ(SelectToken(h, c.serial.c_str(), 0, 0), 1);
        RawRecord raw;
        ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
        EXPECT_EQ(raw.textAt(kSerialOffset, kSerialBytes), c.field) << c.serial;
        // Offset 28 is the first byte after the serial. If the 14-character serial were copied
        // whole, its "34" would land here and the integer would not be zero.
        EXPECT_EQ(raw.int32At(28), 0) << c.serial;
        closeSessions();
    }
}

TEST_F(LegacyTest, RecordCarriesTheSelectedTokensCodesAndUserName) {
    a->tokens[1].pinRequired = true;  // 1000 needs a PIN and has fob style: the empty PIN is taken
    a->tokens[1].fobStyle = true;
    const int h = open();
    ASSERT_EQ(SelectToken(h, "1000", 0, 0), 1);
    RawRecord raw;
    ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
    // The passcodes and the user name are terminated and can be compared as C strings; the serial
    // below is compared by its first four bytes instead.
    EXPECT_STREQ(raw.record()->passcode, "123456");
    EXPECT_STREQ(raw.record()->nextPasscode, "654321");
    EXPECT_STREQ(raw.record()->userName, "First Last");
    EXPECT_EQ(std::string(raw.record()->serialNumber, 4), "1000");
    EXPECT_EQ(defaultToken(), "1000");  // no selection moved
}

TEST_F(LegacyTest, CodeFieldsAreZeroWhenNoCodeCanBeHad) {
    const int h = open();
    ASSERT_EQ(SelectToken(h, "2000", 0, 0), 1);
    a->code = 9;  // the provider fails
    RawRecord raw;
    // A failing code request does not fail the export: it still returns 1, zeroes the code fields
    // and leaves the error on the session.
    ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
    EXPECT_TRUE(allBytes(raw.textAt(kPasscodeOffset, kCodeFieldsBytes), '\0'));
    EXPECT_EQ(std::string(raw.record()->serialNumber, 4), "2000");  // the token is still named
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_ENGINE);  // recorded as by any code request
}

TEST_F(LegacyTest, WithoutASelectedTokenTheTokenFieldsAreZero) {
    // Having no selected token is not an error for this export. It returns 1 and the fixed integer
    // at 104 is still filled in.
    const int h = openWithNoTokenSelected();
    RawRecord raw;
    ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
    EXPECT_TRUE(allBytes(raw.textAt(kSerialOffset, kSerialBytes), '\0'));
    EXPECT_TRUE(allBytes(raw.textAt(kPasscodeOffset, kCodeFieldsBytes), '\0'));
    EXPECT_TRUE(allBytes(raw.textAt(kNameFieldsOffset, kNameFieldsBytes), '\0'));
    EXPECT_EQ(raw.int32At(104), 1);
}

// The error fields are a snapshot taken before the call computes its codes, so an error raised by
// the call itself shows up only in the next record.
TEST_F(LegacyTest, ErrorFieldsHoldTheErrorFromBeforeTheCall) {
    const int h = open();
    RawRecord raw;
    ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
    EXPECT_EQ(raw.record()->errorCode, 0);
    EXPECT_STREQ(raw.record()->errorText, "No Error Reported");

    EXPECT_EQ(SelectToken(h, "4000", 0, 0), 0);  // 16
    a->code = 9;
    // This selection succeeds but does not clear the 16 left by the failed one, which is why the
    // next record still reports it.
    ASSERT_EQ(SelectToken(h, "2000", 0, 0), 1);
    ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);  // its own computation fails with 32
    EXPECT_EQ(raw.record()->errorCode, 16);
    EXPECT_STREQ(raw.record()->errorText, "Error #16");
    ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
    EXPECT_EQ(raw.record()->errorCode, 32);
    // "Error #32" has nine characters, so comparing ten bytes also checks the terminating zero.
    EXPECT_EQ(raw.textAt(kErrorTextOffset, 10), std::string("Error #32", 10));
}

TEST_F(LegacyTest, RecordHoldsTheClocksSecondsLow32Bits) {
    const int h = open();
    struct Case {
        QDateTime instant;
        std::int32_t seconds;  // from `date -u +%s`
    };
    // The first instant fits a signed 32-bit integer. The second is past 2147483647 and comes out
    // negative, as only the low 32 bits are kept.
    const Case cases[] = {
        {QDateTime(QDate(2026, 3, 10), QTime(11, 0, 0), Qt::UTC), 1773140400},
        {QDateTime(QDate(2040, 1, 1), QTime(0, 0, 0), Qt::UTC), -2085978496},  // 2208988800 - 2^32
    };
    for (const Case& c : cases) {
        // The session stays open while the clock changes, so the seconds must be read at each call
        // and not once at opening.
        clock->instant = c.instant;
        RawRecord raw;
        ASSERT_EQ(GetDeviceInfo(h, nullptr, raw.record()), 1);
        EXPECT_EQ(raw.int32At(72), c.seconds);
    }
}

TEST_F(LegacyTest, DeviceInfoFrame) {
    RawRecord raw;
    EXPECT_EQ(GetDeviceInfo(0, nullptr, raw.record()), 0);
    const int h = open();
    EXPECT_EQ(GetDeviceInfo(h + 100, nullptr, raw.record()), 0);  // unknown: nothing written
    EXPECT_EQ(raw.bytes[0], RawRecord::kUntouched);
    // Here the handle is valid, so there is a session to record the bad argument on, unlike with
    // the two handles above.
    EXPECT_EQ(GetDeviceInfo(h, nullptr, nullptr), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
}

// ---- The implicit session ----------------------------------------------------------------------

TEST_F(LegacyTest, StartOpensTheImplicitSessionOnTheDefaultToken) {
    setDefaultToken("3000");
    ASSERT_EQ(StartPelora(), 1);
    ASSERT_TRUE(implicitSessionOpen());
    EXPECT_EQ(defaultToken(), "3000");
    RawRecord raw;
    ASSERT_EQ(GetPRNInfo(raw.record()), 1);
    EXPECT_EQ(std::string(raw.record()->serialNumber, 4), "3000");
    EXPECT_STREQ(raw.record()->passcode, "111111");
    // The size probe of the start-up leaves its error on the session.
    EXPECT_EQ(raw.record()->errorCode, KELBIN32_ERROR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(raw.record()->errorText, "Error #17");
}

TEST_F(LegacyTest, StartTwiceGivesZeroAndKeepsTheFirstSession) {
    ASSERT_EQ(StartPelora(), 1);
    const int first = legacyHandle();
    // The second start must not disturb the running session: same handle, still in the table.
    EXPECT_EQ(StartPelora(), 0);
    EXPECT_EQ(legacyHandle(), first);
    EXPECT_TRUE(implicitSessionOpen());
    // No second session was made: the next handle follows the first.
    EXPECT_EQ(open(), first + 1);
}

// Zero from the start does not mean that nothing was opened. Without tokens the session remains
// and has to be stopped, whereas a start that finds one already running also gives zero.
TEST_F(LegacyTest, StartWithoutTokensGivesZeroAndLeavesTheSessionOpen) {
    a->tokens.clear();
    b->tokens.clear();
    EXPECT_EQ(StartPelora(), 0);
    EXPECT_TRUE(implicitSessionOpen());
    EXPECT_EQ(StopPelora(), 1);
    EXPECT_EQ(legacyHandle(), 0);
}

TEST_F(LegacyTest, StopClosesTheImplicitSession) {
    EXPECT_EQ(StopPelora(), 0);  // none yet
    ASSERT_EQ(StartPelora(), 1);
    const int handle = legacyHandle();
    EXPECT_EQ(StopPelora(), 1);
    EXPECT_EQ(legacyHandle(), 0);
    EXPECT_FALSE(sessionTable()->contains(handle));
    EXPECT_EQ(StopPelora(), 0);
    ASSERT_EQ(StartPelora(), 1);  // a new one can be started
    // The handle of the stopped session is not handed out again at once, so a stale copy of it
    // does not reach the new session.
    EXPECT_GT(legacyHandle(), handle);
}

TEST_F(LegacyTest, HandlelessExportsWorkOnTheImplicitSession) {
    ASSERT_EQ(StartPelora(), 1);
    EXPECT_EQ(GetPRNInfo(nullptr), 0);  // refused before the session is asked: nothing recorded
    // Still the error left by the start-up, which shows that the null record added none of its
    // own.
    EXPECT_EQ(lastError(legacyHandle()), KELBIN32_ERROR_BUFFER_TOO_SMALL);
    INT count = -1;
    INT selected = -1;
    UINT size = 0;
    // With no buffer the call returns 0 yet fills in the count and the needed size; that size is
    // then passed back with the real buffer.
    EXPECT_EQ(SetEnumTokenInfo(&count, &selected, nullptr, &size), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(size, 3 * sizeof(tagTOKENBASICINFO));
    tagTOKENBASICINFO records[3];
    ASSERT_EQ(SetEnumTokenInfo(&count, &selected, records, &size), 1);
    EXPECT_STREQ(records[0].serialNumber, "1000");
    EXPECT_STREQ(records[2].serialNumber, "3000");

    // The last two arguments have no effect on the outcome here: the selection succeeds with 7 and
    // 8 as it does elsewhere with zeros.
    ASSERT_EQ(GetSelectTokenInfo("2000", 7, 8), 1);
    RawRecord raw;
    ASSERT_EQ(GetPRNInfo(raw.record()), 1);
    EXPECT_EQ(std::string(raw.record()->serialNumber, 4), "2000");

    EXPECT_EQ(GetSelectTokenInfo("4000", 0, 0), 0);
    ASSERT_EQ(GetPRNInfo(raw.record()), 1);
    EXPECT_EQ(raw.record()->errorCode, KELBIN32_ERROR_NO_SUCH_TOKEN);
    EXPECT_EQ(GetSelectTokenInfo(nullptr, 0, 0), 0);
    ASSERT_EQ(GetPRNInfo(raw.record()), 1);
    EXPECT_EQ(raw.record()->errorCode, KELBIN32_ERROR_BAD_ARGUMENT);

}

// The handle-less exports do not fall back on another open session. They return 0, leave the
// outputs as they were and record nothing on that session.
TEST_F(LegacyTest, HandlelessExportsFailWithoutTheImplicitSession) {
    const int h = open();  // a session of its own is not used
    INT count = -1;
    INT selected = -1;
    UINT size = 0;
    EXPECT_EQ(SetEnumTokenInfo(&count, &selected, nullptr, &size), 0);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(GetSelectTokenInfo("1000", 0, 0), 0);
    RawRecord raw;
    EXPECT_EQ(GetPRNInfo(raw.record()), 0);
    EXPECT_EQ(raw.bytes[0], RawRecord::kUntouched);
    EXPECT_EQ(lastError(h), 0);
}

TEST_F(LegacyTest, AddPinFollowsTheImplicitSessionsFobStyleToken) {
    setDefaultToken("3000");  // fob style
    ASSERT_EQ(StartPelora(), 1);
    // Room for the six-digit code, a PIN and the terminator; the longest result below,
    // "ab12123456", needs 11 bytes.
    char out[6 + 9];
    // With a fob style token the PIN 0000 adds nothing, so the code comes back unchanged instead
    // of as "0000123456".
    ASSERT_EQ(AddPINToPRN("123456", "0000", out), 1);
    EXPECT_STREQ(out, "123456");
    ASSERT_EQ(AddPINToPRN("123456", "ab12", out), 1);  // letters allowed, the PIN goes first
    EXPECT_STREQ(out, "ab12123456");
    ASSERT_EQ(GetSelectTokenInfo("1000", 0, 0), 1);  // no fob style: digits mixed in
    // The PIN is added to the rightmost digits, each modulo 10 without a carry: 3, 4, 5, 6 plus 9
    // give 2, 3, 4, 5, and the leading 12 stays.
    ASSERT_EQ(AddPINToPRN("123456", "9999", out), 1);
    EXPECT_STREQ(out, "122345");
    // Letters cannot be added digit by digit, so the PIN accepted for the fob style token is
    // refused once 1000 is selected.
    EXPECT_EQ(AddPINToPRN("123456", "ab12", out), 0);
}

// ---- The stubs ----------------------------------------------------------------------------------

TEST_F(LegacyTest, StubsGiveTheirFixedResultsAndRecordNothing) {
    const int h = open();
    tagLEGACYDEVICEINFO record{};
    struct Case {
        const char* call;
        BOOL result;
        BOOL expected;
    };
    // The stubs run while this table is being built, so their results are already stored when the
    // loop compares them. NewPinMode depends on its first argument alone: nonzero, even negative,
    // gives 1 and zero gives 0, whatever the other two are.
    const Case cases[] = {
        {"SetPRNInfo (5)", SetPRNInfo(5), 0},
        {"ConfigToken (1, 2, 3, 4, 5)", ConfigToken(1, 2, 3, 4, 5), 0},
        {"SetTokenTime (h, 2)", SetTokenTime(h, 2), 0},
        {"DeactivateDevice (h, record)", DeactivateDevice(h, &record), 0},
        {"NewPinMode (7, 0, 0)", NewPinMode(7, 0, 0), 1},
        {"NewPinMode (0, 0, 0)", NewPinMode(0, 0, 0), 0},
        {"NewPinMode (-1, 0, 0)", NewPinMode(-1, 0, 0), 1},
        {"NewPinMode (1, 9, 9)", NewPinMode(1, 9, 9), 1},
        {"NewPinMode (0, 9, 9)", NewPinMode(0, 9, 9), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
    // Two of the stubs were given this live handle, and returning 0 still left no error on its
    // session.
    EXPECT_EQ(lastError(h), 0);
}

}  // namespace
