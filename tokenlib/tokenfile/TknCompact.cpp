// Compact token records: each token a scrambled 72-byte block written as two lines of
// hexadecimal text with a checksum each, and the mapping between a block and the current
// record. Birth and death travel as 24-bit counts of minutes since 1986-01-01 00:00 UTC, the
// one unit both directions use; a date outside that range is refused, never cut.

#include "tokenfile/TknContext.h"
#include "tokenfile/TknCrypto.h"
#include "tokenfile/TknFormatSteps.h"
#include "tokenfile/TknStatus.h"
#include "ZEL/SecretMemory.h"

#include <cstring>

namespace {

constexpr int kBlockBytes = 72;
constexpr int kLineBytes = 36;
constexpr int kMinLineChars = 76;
constexpr int kSerialAt = 4;
constexpr int kSeedAt = 36;
constexpr int kSeedBytes = 8;
constexpr int kBirthAt = 45;
constexpr int kDeathAt = 48;
constexpr int kTypeAt = 54;
constexpr int kDigitsAt = 56;
constexpr int kFlagsAt = 57;
constexpr int kCheckAt = 68;
constexpr int kTicksPerCount = 2;  // a count is one minute: two 30-second ticks
constexpr std::int32_t kCountLimit = 1 << 24;
constexpr int kMinDigits = 4;
constexpr int kMaxDigits = 8;
constexpr int kMinInterval = 30;
constexpr int kMaxInterval = 86400;

// The block stores a 4-bit index into this table, so the order is part of the format. Entry 0 is
// also the fallback: 90 seconds, which is not in the table, is written as 60.
constexpr int kIntervals[16] = {60, 30, 120, 180, 240, 300, 600, 1800, 3600, 7200, 14400, 28800, 43200, 86400, 15, 45};

// Type codes and the form factors they stand for.
constexpr int kTypeCodeSecond = 5;
constexpr int kTypeCodeFirst = 1;
constexpr std::uint32_t kFormFactorSecondKind = 0x20000001u;
constexpr std::uint32_t kFormFactorFirstKind = 0x10000001u;
constexpr std::uint32_t kFormFactorWithPin = 0x10000004u;
constexpr std::uint32_t kFormFactorWithoutPin = 0x10000002u;

// A character that is no hexadecimal digit counts as 0 instead of failing; in the data part, the
// line checksum over the characters themselves is what notices it.
int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Reads one byte (two digits after an optional blank) and adds its pair to the checksum.
bool readPair(const unsigned char* text, int available, int* pos, std::uint8_t* byte, std::uint32_t* sum) {
    if (*pos < available && isBlank(text[*pos])) ++*pos;
    if (*pos + 2 > available) return false;
    const unsigned char first = text[*pos];
    const unsigned char second = text[*pos + 1];
    *byte = static_cast<std::uint8_t>(hexValue(first) * 16 + hexValue(second));
    // The sum runs over the characters, not the byte: "4A" adds 0x4134. Lower-case digits
    // therefore give the same byte but another sum.
    if (sum != nullptr) *sum += static_cast<std::uint32_t>(second) * 256 + first;
    *pos += 2;
    return true;
}

int formatLine(const std::uint8_t* bytes, char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::uint32_t sum = 0;
    int n = 0;
    for (int i = 0; i < kLineBytes; ++i) {
        const char first = kDigits[bytes[i] >> 4];
        const char second = kDigits[bytes[i] & 15];
        out[n++] = first;
        out[n++] = second;
        sum += static_cast<std::uint32_t>(static_cast<unsigned char>(second)) * 256 + static_cast<unsigned char>(first);
    }
    // Only the low 16 bits of the sum are kept, low byte first: 0x1234 is written as "3412".
    const std::uint8_t low = static_cast<std::uint8_t>(sum);
    const std::uint8_t high = static_cast<std::uint8_t>(sum >> 8);
    for (const std::uint8_t b : {low, high}) {
        out[n++] = kDigits[b >> 4];
        out[n++] = kDigits[b & 15];
    }
    out[n++] = '\n';
    return n;
}

void put24(std::uint8_t* at, const std::uint8_t value[3]) { std::memcpy(at, value, 3); }

std::int32_t count24(const std::uint8_t value[3]) { return (value[0] << 16) | (value[1] << 8) | value[2]; }

// The record's date (or the header default) as a 24-bit count; an unset date counts 0.
int dateCount(const TknDateTime& date, std::uint8_t out[3]) {
    std::int32_t count = 0;
    if (date.year != -1) {
        std::int32_t ticks = 0;
        if (TknDateToTicks(&date, &ticks) != kTknOk) return kTknErrRange;
        count = ticks / kTicksPerCount;
        // The sign is tested on the ticks because -1 / 2 is 0 and would pass as a valid count.
        if (ticks < 0 || count >= kCountLimit) return kTknErrRange;
    }
    out[0] = static_cast<std::uint8_t>(count >> 16);
    out[1] = static_cast<std::uint8_t>(count >> 8);
    out[2] = static_cast<std::uint8_t>(count);
    return kTknOk;
}

// Form factors other than the two named kinds become 0, and formFactorOf then rebuilds one of the
// two PIN form factors from the PIN flag alone.
int typeCodeOf(std::uint32_t formFactor) {
    if (formFactor == kFormFactorSecondKind) return kTypeCodeSecond;
    if (formFactor == kFormFactorFirstKind) return kTypeCodeFirst;
    return 0;
}

std::uint32_t formFactorOf(int typeCode, int pinFlag) {
    if (typeCode == kTypeCodeSecond) return kFormFactorSecondKind;
    if (typeCode != 0) return kFormFactorFirstKind;
    return pinFlag != 0 ? kFormFactorWithPin : kFormFactorWithoutPin;
}

// The first index of the table with the interval; 0 for one not in the table.
int intervalIndex(int interval) {
    for (int i = 0; i < 16; ++i) {
        if (kIntervals[i] == interval) return i;
    }
    return 0;
}

// The eight seed bytes: deciphered from an enciphered Seed, else its hexadecimal digits.
void seedBytes(const TknContext* ctx, std::uint8_t out[kSeedBytes]) {
    std::memset(out, 0, kSeedBytes);
    const char* seed = ctx->Record.Seed;
    // A leading '=' marks an enciphered seed, whose base64 starts after it. Only the first 8
    // deciphered bytes go into the block.
    if (seed[0] == '=') {
        std::uint8_t block[16];
        const int n = TknDecryptValue(block, 16, seed + 1, ctx->TokenEncryptKey, ctx->Record.SN, "Seed");
        std::memcpy(out, block, static_cast<std::size_t>(n < kSeedBytes ? n : kSeedBytes));
        ZEL::secureWipe(block, sizeof block);
    } else {
        TknHexDecode(out, kSeedBytes, seed);
    }
}

std::int32_t withDefault(std::int32_t value, std::int32_t fallback) { return value != -1 ? value : fallback; }

}  // namespace

// Builds the clear block, closes it with a check byte, scrambles it and writes it as two lines.
// Fields are masked to their widths, not refused, so ranges must be checked beforehand, as
// TknFormatCompactRecord does for dates and digits.
int TknFormatCompactLines(const TknCompactRecord* record, char* output, int room, int* written) {
    if (record == nullptr || output == nullptr || written == nullptr) return kTknErrArgument;
    *written = 0;
    std::uint8_t block[kBlockBytes] = {};
    TknHexDecode(block + kSerialAt, record->fourByteSerial != 0 ? 4 : 3, record->serial);
    std::memcpy(block + kSeedAt, record->seed, kSeedBytes);
    put24(block + kBirthAt, record->birth);
    put24(block + kDeathAt, record->death);
    block[kTypeAt] = static_cast<std::uint8_t>(record->typeCode & 7);
    block[kDigitsAt] = static_cast<std::uint8_t>(((record->digits - kMinDigits) & 7) << 5);
    // PIN flag in bit 7, second flag in bit 6, interval index in bits 5 to 2: a set PIN flag with
    // 30 seconds (index 1) gives 0x84.
    block[kFlagsAt] = static_cast<std::uint8_t>(((record->pinFlag & 1) << 7) | ((record->secondFlag & 1) << 6) |
                                                ((intervalIndex(record->interval) & 15) << 2));
    unsigned sum = 0;
    for (const std::uint8_t b : block) sum += b;
    // Makes the 72 bytes add up to a multiple of 256: a sum of 291 leaves 35, so 221 is stored.
    // The check byte must still be 0 while the sum is taken, and this must come before the
    // scrambling, since the reader adds up the unscrambled bytes.
    block[kCheckAt] = static_cast<std::uint8_t>(256 - sum % 256);
    TknScrambleWords(block);
    int rc = kTknOk;
    for (int line = 0; line < 2 && rc == kTknOk; ++line) {
        if (room - *written < kTknCompactLineChars) {
            rc = kTknErrOpen;
        } else {
            *written += formatLine(block + line * kLineBytes, output + *written);
        }
    }
    ZEL::secureWipe(block, sizeof block);
    return rc;
}

// *consumed stays 0 while the line is incomplete but is set even when the checksum fails, so the
// caller can step over a damaged line.
int TknParseCompactLine(const char* text, int available, std::uint8_t bytes[36], int* consumed) {
    const auto* t = reinterpret_cast<const unsigned char*>(text);
    int pos = 0;
    std::uint32_t sum = 0;
    *consumed = 0;
    for (int i = 0; i < kLineBytes; ++i) {
        if (!readPair(t, available, &pos, &bytes[i], &sum)) return kTknErrOpen;
    }
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    if (!readPair(t, available, &pos, &low, nullptr) || !readPair(t, available, &pos, &high, nullptr)) {
        return kTknErrOpen;
    }
    while (pos < available && (isBlank(t[pos]) || t[pos] == '\r' || t[pos] == '\n')) ++pos;
    // At the end of the text more of the line end may still follow, so a line counts as complete
    // only once some other character is in view.
    if (pos >= available) return kTknErrOpen;
    *consumed = pos;
    return (sum & 0xFFFF) == ((static_cast<std::uint32_t>(high) << 8) | low) ? kTknOk : kTknErrWrite;
}

// record->fourByteSerial is input: the caller sets it before the call, and it decides whether 8 or
// 6 serial digits are produced.
int TknParseCompactLines(const char* text, int available, TknCompactRecord* record, int* consumed) {
    *consumed = 0;
    if (text == nullptr || record == nullptr || available < kMinLineChars) return kTknErrOpen;
    std::uint8_t block[kBlockBytes];
    int first = 0;
    int rc = TknParseCompactLine(text, available, block, &first);
    int second = 0;
    if (rc == kTknOk) rc = TknParseCompactLine(text + first, available - first, block + kLineBytes, &second);
    // An incomplete second line gives back the first as well, so the record is read again as a
    // whole. A checksum failure in the first line steps over that line only, as second is still 0.
    if (rc != kTknOk) {
        *consumed = rc == kTknErrOpen ? 0 : first + second;
        ZEL::secureWipe(block, sizeof block);
        return rc;
    }
    // The same call as in the writer undoes the scrambling, so it has to remain its own inverse.
    TknScrambleWords(block);
    TknHexEncode(record->serial, record->fourByteSerial != 0 ? 8 : 6, block + kSerialAt, record->fourByteSerial != 0 ? 4 : 3);
    std::memcpy(record->seed, block + kSeedAt, kSeedBytes);
    std::memcpy(record->birth, block + kBirthAt, 3);
    std::memcpy(record->death, block + kDeathAt, 3);
    record->typeCode = block[kTypeAt] & 7;
    record->digits = (block[kDigitsAt] >> 5) + kMinDigits;
    record->interval = kIntervals[(block[kFlagsAt] >> 2) & 15];
    record->pinFlag = (block[kFlagsAt] >> 7) & 1;
    record->secondFlag = (block[kFlagsAt] >> 6) & 1;
    unsigned sum = 0;
    // The check byte is part of the sum, so an intact block gives 0 modulo 256. The record is
    // already filled by now, seed included, so the caller must wipe the seed on failure too.
    for (const std::uint8_t b : block) sum += b;
    ZEL::secureWipe(block, sizeof block);
    *consumed = first + second;
    return sum % 256 == 0 ? kTknOk : kTknErrRange;
}

int TknParseCompactRecord(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    TknCompactRecord c{};
    c.fourByteSerial = ctx->Version;
    int consumed = 0;
    const int rc = TknParseCompactLines(reinterpret_cast<const char*>(ctx->WorkBuffer) + ctx->Position,
                                        ctx->WindowEnd - ctx->Position, &c, &consumed);
    // Moves on even after a failed checksum, so the next call does not meet the same damaged text.
    // For incomplete text consumed is 0 and the position stays put for a retry with more data.
    ctx->Position += consumed;
    if (rc == kTknErrOpen) return kTknErrNoMoreData;
    if (rc != kTknOk) {
        ZEL::secureWipe(c.seed, sizeof c.seed);
        return kTknErrNoOutput;
    }
    TknTokenRecord& r = ctx->Record;
    std::memcpy(r.SN, c.serial, sizeof c.serial);
    // The seed is kept as plain digits with no leading '=', the form seedBytes reads without
    // deciphering.
    TknHexEncode(r.Seed, 2 * kSeedBytes, c.seed, kSeedBytes);
    ZEL::secureWipe(c.seed, sizeof c.seed);
    r.SeedBits = 8 * kSeedBytes;
    // The largest count doubled, 33554430, fits 32 bits. A count of 0, which the writer uses for
    // an unset date, is converted like any other and not turned back into unset.
    static_cast<void>(TknDateFromTicks(&r.Birth, count24(c.birth) * kTicksPerCount));
    static_cast<void>(TknDateFromTicks(&r.Death, count24(c.death) * kTicksPerCount));
    r.Digits = c.digits;
    r.Interval = c.interval;
    r.Alg = r.Mode = r.TimeDerivedSeeds = r.AppDerivedSeeds = r.LocalPIN = 0;
    // The block does not carry these; -1 leaves them to the header defaults.
    r.Precision = r.SmallWin = r.MediumWin = r.LargeWin = r.ProtLevel = r.Revision = -1;
    r.AddPIN = r.Keypad = c.pinFlag;
    r.FormFactor = formFactorOf(c.typeCode, c.pinFlag);
    r.UserFirstName[0] = '\0';
    return kTknOk;
}

int TknFormatCompactRecord(TknContext* ctx) {
    if (ctx == nullptr) return kTknErrArgument;
    const TknTokenRecord& r = ctx->Record;
    TknCompactRecord c{};
    // The writer marks every compact file with '#', so its serials are the four-byte ones the
    // reader expects after that marker.
    c.fourByteSerial = 1;
    std::memcpy(c.serial, r.SN, 8);
    c.serial[8] = '\0';
    const TknDateTime birth = r.Birth.year != -1 ? r.Birth : ctx->DefBirth;
    const TknDateTime death = r.Death.year != -1 ? r.Death : ctx->DefDeath;
    if (dateCount(birth, c.birth) != kTknOk || dateCount(death, c.death) != kTknOk) return kTknErrRange;
    c.digits = withDefault(r.Digits, ctx->DefDigits);
    // Without this the 3-bit mask would fold other values into range: 12 digits would be written
    // as 4.
    if (c.digits < kMinDigits || c.digits > kMaxDigits) return kTknErrRange;
    // The lines carry only intervals from 30 seconds to a day; others are written as index 0.
    c.interval = withDefault(r.Interval, ctx->DefInterval);
    if (c.interval < kMinInterval || c.interval > kMaxInterval) c.interval = kIntervals[0];
    c.pinFlag = withDefault(r.AddPIN, ctx->DefAddPIN) != 0 ? 1 : 0;
    c.typeCode = typeCodeOf(static_cast<std::uint32_t>(withDefault(static_cast<std::int32_t>(r.FormFactor), ctx->DefFormFactor)));
    // The clear seed is fetched last, after the checks that return early, so the single wipe below
    // covers it.
    seedBytes(ctx, c.seed);
    int written = 0;
    const int rc = TknFormatCompactLines(&c, reinterpret_cast<char*>(ctx->WorkBuffer) + ctx->Position,
                                         ctx->BufferSize - ctx->Position, &written);
    ZEL::secureWipe(c.seed, sizeof c.seed);
    // Advances by what was written, even when only the first line fitted.
    ctx->Position += written;
    return rc == kTknOk ? kTknOk : kTknErrWrite;
}
