// Time values and time objects: UTCTime, GeneralizedTime and display text against Python's
// datetime over random instants and zones, the table of texts accepted and refused, the
// integer forms, DER, arithmetic, comparison and the objects' life cycle.

#include "asn1/time_value.h"
#include "objects/time_internal.h"
#include "base/status.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zel::test::Bytes;
using zel::test::toHex;

// Each test gets its own library context, time context and one Z_TIME, and the helpers below all
// act on that one object. A value left by one call is therefore still there for the next, which is
// why several tests overwrite it before checking a result.
class TimeObjects : public ::testing::Test {
protected:
    // Each handle is made from the one before it, so the order is fixed. A failed ASSERT leaves
    // SetUp at once; the test body is then skipped but TearDown still runs, with the later
    // pointers still null from their initialisers. The kind passed for the time object is 0, which
    // ModulesAndArguments shows resolving to a module of kind 2.
    void SetUp() override {
        ASSERT_EQ(Z_GLOBAL_init(), 0);
        ASSERT_EQ(Z_LIB_CTX_new(nullptr, 0, &lib), 0);
        ASSERT_EQ(Z_TIME_CTX_new(lib, nullptr, &ctx), 0);
        ASSERT_EQ(Z_TIME_new(ctx, nullptr, 0, &time), 0);
    }
    // Releases in the reverse order of creation, so no object outlives the context it was made
    // from.
    void TearDown() override {
        Z_TIME_free(time);
        Z_TIME_CTX_free(ctx);
        Z_LIB_CTX_free(lib);
        Z_GLOBAL_cleanup();
    }
    // Passes the exact byte count, so parsing does not depend on the string's terminator, and
    // returns the library's code unchanged so that callers can test refusals as well as successes.
    [[nodiscard]] int read(std::int32_t form, const std::string& text) {
        return Z_TIME_from_string(time, form, reinterpret_cast<const std::uint8_t*>(text.data()),
                                  static_cast<std::int32_t>(text.size()));
    }
    // The zeroed 32-byte buffer leaves room for a terminator after the longest text form, the 19
    // characters of "2024:01:01:12:00:00". The result is cut at the first zero byte, so this
    // helper suits the text forms and not the integer ones. Failure gives an empty string; pass rc
    // to learn the code behind it.
    std::string write(std::int32_t form, int* rc = nullptr) {
        std::uint8_t buffer[32] = {};
        std::int32_t length = 0;
        int status = Z_TIME_to_string(time, form, buffer, &length, sizeof buffer);
        if (rc != nullptr) *rc = status;
        return status == 0 ? std::string(reinterpret_cast<char*>(buffer)) : std::string();
    }
    // Joins the signed high word and unsigned low word in unsigned arithmetic, so a negative high
    // word is never shifted as a signed value. High -1 with low 4294967295 gives -1.
    std::int64_t seconds() const {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(time->secondsHigh)) << 32) |
                                         time->secondsLow);
    }
    // The inverse of seconds(): -2 splits into high -1 and low 4294967294. It also clears the
    // nanoseconds, so a test that wants a fraction must set it after this call.
    void setSeconds(std::int64_t s) {
        time->secondsHigh = static_cast<std::int32_t>(static_cast<std::uint64_t>(s) >> 32);
        time->secondsLow = static_cast<std::uint32_t>(s);
        time->nanoseconds = 0;
    }
    Z_LIB_CTX* lib = nullptr;
    Z_TIME_CTX* ctx = nullptr;
    Z_TIME* time = nullptr;
};

// Python writes random instants in each form (with random zones and fractions where the form
// has them) and the UTC seconds and nanoseconds they mean.
constexpr const char* kOracle = R"(
import random
from datetime import datetime, timedelta, timezone
rng = random.Random(20240229)
epoch = datetime(1970, 1, 1, tzinfo=timezone.utc)
def stamp(dt):
    return int((dt - epoch) // timedelta(seconds=1))
for _ in range(400):
    # UTCTime, 1950 to 2049, as written ("Z") and with a zone.
    s = rng.randrange(stamp(datetime(1950, 1, 1, tzinfo=timezone.utc)), stamp(datetime(2050, 1, 1, tzinfo=timezone.utc)))
    dt = epoch + timedelta(seconds=s)
    print("1", dt.strftime("%y%m%d%H%M%SZ"), s, 0, "write")
    offset = timedelta(hours=rng.randrange(-12, 13), minutes=rng.randrange(0, 60) if rng.random() < 0.5 else 0)
    if abs(offset) > timedelta(hours=12):
        offset = timedelta(hours=12) if offset > timedelta(0) else -timedelta(hours=12)
    local = dt.astimezone(timezone(offset))
    sign = "+" if offset >= timedelta(0) else "-"
    minutes = abs(offset) // timedelta(minutes=1)
    zone = "%s%02d%02d" % (sign, minutes // 60, minutes % 60)
    if 1950 <= local.year <= 2049:
        print("1", local.strftime("%y%m%d%H%M%S") + zone, s, 0, "read")
        no_seconds = local.replace(second=0)
        print("1", no_seconds.strftime("%y%m%d%H%M") + zone, stamp(no_seconds), 0, "read")
    # GeneralizedTime, years 1 to 9999, with and without a fraction and a zone.
    s = rng.randrange(stamp(datetime(1, 1, 1, tzinfo=timezone.utc)), stamp(datetime(9999, 12, 31, 23, 59, 59, tzinfo=timezone.utc)) + 1)
    dt = epoch + timedelta(seconds=s)
    text = "%04d%02d%02d%02d%02d%02d" % (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second)
    print("2", text + "Z", s, 0, "write")
    print("6", "%04d:%02d:%02d:%02d:%02d:%02d" % (dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second), s, 0, "write")
    ms = rng.randrange(0, 1000)
    print("2", text + ".%03dZ" % ms, s, ms * 1000000, "read")
    print("2", text, s, 0, "read")
    if 2 <= dt.year <= 9998:
        local = dt.astimezone(timezone(offset))
        text = "%04d%02d%02d%02d%02d%02d" % (local.year, local.month, local.day, local.hour, local.minute, local.second)
        print("2", text + zone, s, 0, "read")
        print("2", text + ",%03d" % ms + zone, s, ms * 1000000, "read")
)";

// Each line of the script's output holds five space-separated fields: form, text, seconds,
// nanoseconds and direction. Every row is parsed, but only "write" rows are also formatted back,
// because a text with a zone, a fraction or no seconds is just one of several spellings of its
// instant and would not come back as written.
TEST_F(TimeObjects, TextFormsMatchPythonDatetime) {
    std::istringstream lines(zel::test::runPython(kOracle));
    int checked = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int form = 0;
        std::string text, direction;
        long long expected = 0, nanos = 0;
        fields >> form >> text >> expected >> nanos >> direction;
        ASSERT_EQ(read(form, text), 0) << text;
        EXPECT_EQ(seconds(), expected) << text;
        EXPECT_EQ(time->nanoseconds, static_cast<std::uint32_t>(nanos)) << text;
        if (direction == "write") {
            // Sets the value from the expected seconds instead of keeping the parsed one, so a
            // parsing error cannot hide or cause a formatting error.
            setSeconds(expected);
            EXPECT_EQ(write(form), text) << expected;
        }
        ++checked;
    }
    // Guards against a script that printed little or nothing, which would otherwise pass with no
    // row checked. Each of the 400 rounds prints at least five rows, and nine when both local
    // years are in range, so a full run gives between 2000 and 3600 and normally lands near the
    // top.
    EXPECT_GT(checked, 2500);
}

// The texts of the accept/reject table: each read (or refused) with its code, and the UTC
// time it means.
TEST_F(TimeObjects, AcceptsAndRefusesTexts) {
    struct Case {
        std::int32_t form;
        const char* text;
        int rc;
        const char* utc;  // GeneralizedTime of the result
    };
    // Two-digit years turn at 50: "49" is 2049 and "50" is 1950. A zone is subtracted to reach
    // UTC, so midnight at +0100 is 23:00 the day before and midnight at -0130 is 01:30. The
    // refusal codes differ by form: form 1 answers Z_ERR_BAD_DATA for a wrong shape and a wrong
    // value alike, while forms 2 and 6 answer Z_ERR_BAD_FORMAT for a wrong shape and
    // Z_ERR_BAD_DATA for a field out of range.
    const Case cases[] = {
        {1, "491231235959Z", 0, "20491231235959Z"},
        {1, "500101000000Z", 0, "19500101000000Z"},
        {1, "0001010000+0100", 0, "19991231230000Z"},
        {1, "0001010000Z", 0, "20000101000000Z"},
        {1, "000101000000-0130", 0, "20000101013000Z"},
        {1, "000101000060Z", 0, "20000101000059Z"},  // seconds 60 read as 59
        {1, "240101120000", Z_ERR_BAD_DATA, nullptr},       // no zone
        {1, "2401011200", Z_ERR_BAD_DATA, nullptr},         // no zone
        {1, "2401011200X", Z_ERR_BAD_DATA, nullptr},        // bad zone
        {1, "240101120000+1300", Z_ERR_BAD_DATA, nullptr},  // zone hours above 12
        {1, "240101120000+0160", Z_ERR_BAD_DATA, nullptr},  // zone minutes above 59
        {1, "241301120000Z", Z_ERR_BAD_DATA, nullptr},      // month 13
        {1, "240001120000Z", Z_ERR_BAD_DATA, nullptr},      // month 0
        {1, "240230120000Z", Z_ERR_BAD_DATA, nullptr},      // 30 February
        {1, "240101240000Z", Z_ERR_BAD_DATA, nullptr},      // hour 24
        {1, "240101126000Z", Z_ERR_BAD_DATA, nullptr},      // minute 60
        {1, "240101120061Z", Z_ERR_BAD_DATA, nullptr},      // second 61
        {1, "24010112Z", Z_ERR_BAD_DATA, nullptr},         // too few fields
        {1, "24O101120000Z", Z_ERR_BAD_DATA, nullptr},      // a letter in the digits
        {1, "2401011200+01Z", Z_ERR_BAD_DATA, nullptr},     // a zone where the seconds go
        {2, "20240229120000.5Z", 0, "20240229120000Z"},
        {2, "20230229120000.5Z", Z_ERR_BAD_DATA, nullptr},  // 2023 has no 29 February
        {2, "20240101120000", 0, "20240101120000Z"},        // no zone: UTC
        {2, "20240101120000z", 0, "20240101120000Z"},
        {2, "20240101120000+0200", 0, "20240101100000Z"},
        {2, "20240101120000.123456-0030", 0, "20240101123000Z"},
        {2, "20240101120000X", Z_ERR_BAD_FORMAT, nullptr},  // bad zone character
        {2, "20240101120000+02", Z_ERR_BAD_FORMAT, nullptr},
        {2, "202401011200", Z_ERR_BAD_FORMAT, nullptr},     // fewer than six fields
        {2, "20241301120000Z", Z_ERR_BAD_DATA, nullptr},
        {2, "21000229000000Z", Z_ERR_BAD_DATA, nullptr},    // 2100 is not a leap year
        {2, "20000229000000Z", 0, "20000229000000Z"},       // 2000 is
        {6, "2024:02:29:12:00:00", 0, "20240229120000Z"},
        {6, "2024-02-29:12:00:00", Z_ERR_BAD_FORMAT, nullptr},
        {6, "2024:02:29:12:00", Z_ERR_BAD_FORMAT, nullptr},
        {6, "2024:02:29:12:00:00:00", Z_ERR_BAD_FORMAT, nullptr},
        {6, "2024:02:30:12:00:00", Z_ERR_BAD_DATA, nullptr},
        {5, "20240101120000Z", Z_ERR_BAD_FORMAT, nullptr},  // no such form
    };
    for (const Case& c : cases) {
        // One second before the epoch matches no expected time in the table, so a read that
        // reports success without storing anything fails the comparison instead of passing on the
        // previous row's value.
        setSeconds(-1);
        EXPECT_EQ(read(c.form, c.text), c.rc) << c.text;
        if (c.utc != nullptr) {
            EXPECT_EQ(write(Z_TIME_FORM_GENERALIZED), c.utc) << c.text;
        }
    }
}

// The text is 13 characters long, so a length of 13 stops before "junk". The second input is
// passed with its full size of 17 bytes, and the zero after "Z" ends it before "99". A length of
// 12 cuts off the "Z" itself, leaving a UTCTime with no zone, which is refused.
TEST_F(TimeObjects, TheTextEndsAtTheLengthOrAZeroByte) {
    const std::string text = "491231235959Zjunk";
    ASSERT_EQ(Z_TIME_from_string(time, 1, reinterpret_cast<const std::uint8_t*>(text.data()), 13), 0);
    EXPECT_EQ(write(2), "20491231235959Z");
    const char withZero[] = "491231235959Z\0" "99";
    ASSERT_EQ(Z_TIME_from_string(time, 1, reinterpret_cast<const std::uint8_t*>(withZero), sizeof withZero), 0);
    EXPECT_EQ(Z_TIME_from_string(time, 1, reinterpret_cast<const std::uint8_t*>(text.data()), 12), Z_ERR_BAD_DATA);
}

TEST_F(TimeObjects, WritingChecksRangesAndBuffers) {
    ASSERT_EQ(read(2, "20500101000000Z"), 0);
    int rc = 0;
    write(1, &rc);
    EXPECT_EQ(rc, Z_ERR_BAD_RANGE) << "2050 is outside UTCTime";
    // The refused write must leave the time itself untouched, so the same instant still comes out
    // in the wider form.
    EXPECT_EQ(write(2), "20500101000000Z");
    ASSERT_EQ(read(2, "20240101120000Z"), 0);
    // "240101120000Z" is 13 characters, so it fits here without its terminating zero but not with
    // it. The call refuses and reports the 14 bytes it needs.
    std::uint8_t small[13];
    std::int32_t length = 0;
    EXPECT_EQ(Z_TIME_to_string(time, 1, small, &length, sizeof small), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 14);
    EXPECT_EQ(write(6), "2024:01:01:12:00:00");
    EXPECT_EQ(Z_TIME_to_string(time, 9, small, &length, sizeof small), Z_ERR_BAD_FORMAT);
}

// Years far beyond any form's range: the 400-year Gregorian cycle is 146097 days, so adding
// whole cycles to a date keeps its month and day. A year past 32 bits once lost its high bits
// before the range check and came out as a plausible year (2328 here) instead of 10019.
TEST_F(TimeObjects, YearsBeyond32BitsAreOutOfEveryRange) {
    // The LL suffix makes the product 64-bit: one cycle is 12622780800 seconds, already too large
    // for 32 bits. The largest multiple used below, 21474838 cycles, is about 2.7e17 and still
    // fits in 64 bits.
    constexpr std::int64_t kCycleSeconds = 146097LL * 86400;
    constexpr std::int64_t kJanuary2024 = 1704067200;  // 2024-01-01T00:00:00Z
    struct Case {
        std::int64_t cycles;
        const char* label;  // the year, and what its low 32 bits read as
    };
    // 10737419 cycles are 4294967600 years, just over 2^32, so 2024 plus that leaves 2328 in the
    // low 32 bits. The other rows leave 1720 and 2632. All three would pass as four-digit years,
    // so a truncated year would be written out instead of refused, on the negative side as well.
    for (const Case& c : {Case{10737419, "4294969624 (2^32 + 2328)"}, Case{-10737419, "-4294965576 (1720 - 2^32)"},
                          Case{2 * 10737419, "8589937224 (2^33 + 2632)"}}) {
        SCOPED_TRACE(c.label);
        setSeconds(kJanuary2024 + c.cycles * kCycleSeconds);
        for (std::int32_t form : {Z_TIME_FORM_UTC, Z_TIME_FORM_GENERALIZED, Z_TIME_FORM_DISPLAY}) {
            int rc = 0;
            EXPECT_EQ(write(form, &rc), "") << "form " << form;
            EXPECT_EQ(rc, Z_ERR_BAD_RANGE) << "form " << form;
        }
        Z_TIME_FIELDS f{};
        EXPECT_EQ(Z_TIME_get_fields(time, &f), Z_ERR_BAD_RANGE) << "the record's year has 32 bits; got " << f.year;
    }
    // The same date 19 cycles on is in range and keeps its month and day.
    setSeconds(kJanuary2024 + 19 * kCycleSeconds);
    EXPECT_EQ(write(Z_TIME_FORM_GENERALIZED), "96240101000000Z");
}

// The integer forms are big-endian two's complement. The size argument sets the width when
// writing, and a size too small for the value is refused with the needed length reported:
// 0x0102030405 takes five bytes, so six gain a leading zero and four fail.
TEST_F(TimeObjects, IntegerForms) {
    setSeconds(0x0102030405LL);
    std::uint8_t buffer[8];
    std::int32_t length = 0;
    ASSERT_EQ(Z_TIME_to_string(time, Z_TIME_FORM_SECONDS, buffer, &length, 6), 0);
    EXPECT_EQ(toHex(buffer, length), "000102030405") << "sign-filled to the buffer's size";
    EXPECT_EQ(Z_TIME_to_string(time, Z_TIME_FORM_SECONDS, buffer, &length, 4), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 5);
    setSeconds(-2);
    ASSERT_EQ(Z_TIME_to_string(time, Z_TIME_FORM_SECONDS, buffer, &length, 3), 0);
    EXPECT_EQ(toHex(buffer, 3), "fffffe");
    // 1000 seconds are 1000000 ms, or 0x0f4240. Reading 1000007 ms back divides by 1000 and gives
    // 1000 whole seconds.
    setSeconds(1000);
    ASSERT_EQ(Z_TIME_to_string(time, Z_TIME_FORM_MILLISECONDS, buffer, &length, 4), 0);
    EXPECT_EQ(toHex(buffer, 4), "000f4240");
    const std::uint8_t ms[] = {0x00, 0x0f, 0x42, 0x47};  // 1000007 ms
    ASSERT_EQ(Z_TIME_from_string(time, Z_TIME_FORM_MILLISECONDS, ms, 4), 0);
    EXPECT_EQ(seconds(), 1000);
    // Nine bytes are more than a 64-bit value can hold. The refusal goes by length alone, since
    // the number they spell would fit.
    const std::uint8_t nine[9] = {};
    EXPECT_EQ(Z_TIME_from_string(time, Z_TIME_FORM_SECONDS, nine, 9), Z_ERR_BAD_DATA);
    EXPECT_EQ(Z_TIME_from_string(time, Z_TIME_FORM_MILLISECONDS, nine, 9), Z_ERR_BAD_DATA);
}

TEST_F(TimeObjects, BrokenDownRecord) {
    ASSERT_EQ(read(2, "20240229123456Z"), 0);
    Z_TIME_FIELDS f{};
    ASSERT_EQ(Z_TIME_get_fields(time, &f), 0);
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.month, 1) << "months count from 0";
    EXPECT_EQ(f.day, 29);
    EXPECT_EQ(f.hours, 12);
    EXPECT_EQ(f.minutes, 34);
    EXPECT_EQ(f.seconds, 56);
    // Moves the object to the epoch first, so the text checked next can only have come from the
    // record.
    setSeconds(0);
    ASSERT_EQ(Z_TIME_from_string(time, Z_TIME_FORM_FIELDS, reinterpret_cast<const std::uint8_t*>(&f), sizeof f), 0);
    EXPECT_EQ(write(2), "20240229123456Z");
    // With months counted from 0, December is 11 and 12 is the first value out of range.
    f.month = 12;
    EXPECT_EQ(Z_TIME_from_string(time, Z_TIME_FORM_FIELDS, reinterpret_cast<const std::uint8_t*>(&f), sizeof f),
              Z_ERR_BAD_DATA);
    EXPECT_EQ(Z_TIME_from_string(time, Z_TIME_FORM_FIELDS, reinterpret_cast<const std::uint8_t*>(&f), 23),
              Z_ERR_BAD_DATA);
    std::uint8_t small[20];
    std::int32_t length = 0;
    EXPECT_EQ(Z_TIME_to_string(time, Z_TIME_FORM_FIELDS, small, &length, sizeof small), Z_ERR_BUFFER_TOO_SMALL);
}

TEST_F(TimeObjects, Der) {
    std::int32_t tag = 0;
    std::uint8_t buffer[20];
    // length works both ways: it carries the buffer's capacity in and the number of bytes written
    // out. It must be reset before each call, or the next one would see the previous text's length
    // as its capacity.
    std::int32_t length = sizeof buffer;
    ASSERT_EQ(read(2, "20491231235959Z"), 0);
    ASSERT_EQ(zi_time_to_der(time, Z_TIME_DER_UTC_OR_GENERALIZED, &tag, buffer, &length), 0);
    EXPECT_EQ(tag, Z_DER_UTC_TIME);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "491231235959Z");
    // With either type allowed, the year decides: the last second of 2049 is still a UTCTime, and
    // the first of 2050 becomes a GeneralizedTime. Allowing only UTCTime turns the same 2050
    // instant into a range error.
    ASSERT_EQ(read(2, "20500101000000Z"), 0);
    length = sizeof buffer;
    ASSERT_EQ(zi_time_to_der(time, Z_TIME_DER_UTC_OR_GENERALIZED, &tag, buffer, &length), 0);
    EXPECT_EQ(tag, Z_DER_GENERALIZED_TIME);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), "20500101000000Z");
    length = sizeof buffer;
    EXPECT_EQ(zi_time_to_der(time, Z_TIME_DER_UTC, &tag, buffer, &length), Z_ERR_BAD_RANGE);
    const std::string utc = "700101000001Z";
    ASSERT_EQ(zi_time_set_from_der(time, Z_DER_UTC_TIME, reinterpret_cast<const std::uint8_t*>(utc.data()), 13), 0);
    EXPECT_EQ(seconds(), 1);
    // A DER INTEGER is read as big-endian seconds since the epoch, so 01 00 is 256. The same two
    // bytes under tag 4 are refused, so the tag alone selects how the content is read.
    const std::uint8_t integer[] = {0x01, 0x00};
    ASSERT_EQ(zi_time_set_from_der(time, Z_DER_INTEGER, integer, 2), 0);
    EXPECT_EQ(seconds(), 256);
    EXPECT_EQ(zi_time_set_from_der(time, 4, integer, 2), Z_ERR_BAD_DATA);
}

// The second argument is the time to add to, and null stands for the epoch, so adding -1 to null
// gives high -1 and low 4294967295. The next steps cross the 32-bit boundary both ways: 0xFFFFFFFF
// plus 1 carries into the high word, and taking 2 away borrows it back. They also use one object
// as source and destination.
TEST_F(TimeObjects, AddingSecondsCarriesAndBorrows) {
    ASSERT_EQ(Z_TIME_add_seconds(time, nullptr, -1), 0);
    EXPECT_EQ(time->secondsHigh, -1);
    EXPECT_EQ(time->secondsLow, 4294967295u);
    setSeconds(0xFFFFFFFFLL);
    ASSERT_EQ(Z_TIME_add_seconds(time, time, 1), 0);
    EXPECT_EQ(seconds(), 0x100000000LL);
    ASSERT_EQ(Z_TIME_add_seconds(time, time, -2), 0);
    EXPECT_EQ(seconds(), 0xFFFFFFFELL);
    time->nanoseconds = 7;
    ASSERT_EQ(Z_TIME_add_seconds(time, nullptr, 5), 0);
    EXPECT_EQ(seconds(), 5);
    EXPECT_EQ(time->nanoseconds, 7u) << "the destination's nanoseconds stay";
    EXPECT_EQ(Z_TIME_add_seconds(nullptr, nullptr, 1), Z_ERR_NULL_ARG);
}

TEST_F(TimeObjects, CompareAndDuplicate) {
    Z_TIME* other = nullptr;
    ASSERT_EQ(Z_TIME_new(ctx, nullptr, 2, &other), 0);
    struct Case {
        std::int64_t a, b;
        std::uint32_t nanoA, nanoB;
        int expected;
    };
    // The rows separate the parts of the ordering. -1 against 0 needs a signed high word,
    // 0x100000000 against 0xFFFFFFFF needs the high word to outrank a larger low word, and -5 with
    // 9 ns against -4 shows nanoseconds counting only when the seconds are equal.
    for (const Case& c : {Case{5, 5, 0, 0, 0}, Case{-1, 0, 0, 0, -1}, Case{0x100000000LL, 0xFFFFFFFFLL, 0, 0, 1},
                          Case{5, 5, 2, 1, 1}, Case{-5, -4, 9, 0, -1}}) {
        setSeconds(c.a);
        time->nanoseconds = c.nanoA;
        other->secondsHigh = static_cast<std::int32_t>(static_cast<std::uint64_t>(c.b) >> 32);
        other->secondsLow = static_cast<std::uint32_t>(c.b);
        other->nanoseconds = c.nanoB;
        // 9 is not a possible outcome of the comparison, so a call that succeeds without storing a
        // result is caught.
        std::int32_t result = 9;
        ASSERT_EQ(Z_TIME_compare(time, other, &result), 0);
        EXPECT_EQ(result, c.expected) << c.a << " " << c.b;
    }
    setSeconds(-3);
    std::int32_t result = 0;
    ASSERT_EQ(Z_TIME_compare(time, nullptr, &result), 0);
    EXPECT_EQ(result, -1) << "null is the epoch";
    time->nanoseconds = 99;
    // The duplicate is a separate object that the caller must free. The source is given 99 ns
    // beforehand so that the zero in the copy shows the fraction was dropped.
    Z_TIME* copy = nullptr;
    ASSERT_EQ(Z_TIME_dup(time, nullptr, &copy), 0);
    EXPECT_EQ(copy->secondsHigh, time->secondsHigh);
    EXPECT_EQ(copy->secondsLow, time->secondsLow);
    EXPECT_EQ(copy->nanoseconds, 0u) << "the copy carries the seconds only";
    Z_TIME_free(copy);
    Z_TIME_free(other);
    EXPECT_EQ(Z_TIME_dup(nullptr, nullptr, &copy), Z_ERR_NULL_ARG);
}

// Stands in for the system clock. The nonzero nanoseconds let the test see that both parts of the
// reading reach the object.
[[nodiscard]] int fixedClock(std::int64_t* seconds, std::uint32_t* nanoseconds) {
    *seconds = 1700000000;
    *nanoseconds = 123;
    return 0;
}

TEST_F(TimeObjects, SetNowReadsTheClock) {
    // The hook takes no time object or context, so it is not tied to this fixture and has to be
    // cleared by hand once the reading is taken.
    zi_time_set_clock_for_testing(fixedClock);
    ASSERT_EQ(Z_TIME_set_now(time), 0);
    zi_time_set_clock_for_testing(nullptr);
    EXPECT_EQ(seconds(), 1700000000);
    EXPECT_EQ(time->nanoseconds, 123u);
    EXPECT_EQ(Z_TIME_set_now(nullptr), Z_ERR_NULL_ARG);
}

// SetUp asked for kind 0, which names no particular module, and got the one of kind 2; a specific
// kind with no module behind it is an error instead. The remaining calls check that null arguments
// give an error code, while freeing null is accepted, which TearDown needs when SetUp stops early.
TEST_F(TimeObjects, ModulesAndArguments) {
    EXPECT_EQ(time->method->header.kind, 2);
    EXPECT_EQ(time->ctx, ctx);
    Z_TIME* none = nullptr;
    EXPECT_EQ(Z_TIME_new(ctx, nullptr, 3, &none), Z_ERR_NOT_FOUND) << "no module of kind 3";
    EXPECT_EQ(Z_TIME_new(nullptr, nullptr, 0, &none), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_TIME_CTX_new(nullptr, nullptr, &ctx), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_TIME_to_string(nullptr, 1, nullptr, nullptr, 0), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_TIME_get_fields(time, nullptr), Z_ERR_NULL_ARG);
    Z_TIME_free(nullptr);
    EXPECT_EQ(Z_TIME_CTX_free(nullptr), 0);
}

}  // namespace
