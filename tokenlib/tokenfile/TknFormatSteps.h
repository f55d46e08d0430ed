#pragma once

// The steps of the token batch file format that the context's open, read and write dispatch
// calls: flavour detection, the XML header and record readers and writers, the compact
// records and the wrapping of whole store files. All take the context and answer 0 or a
// status code.

#include <cstdint>

struct TknContext;

// Offset from Position of the first ':', '#' or '<' directly followed by "TKNHeader" before
// WindowEnd, or -1; sets Flavour (and Version for a compact file).
int TknDetectFlavour(TknContext* ctx);
// Offset from Position of the header's end tag "</TKNHeader", or -1.
int TknFindHeaderEnd(const TknContext* ctx);

[[nodiscard]] int TknParseXmlHeader(TknContext* ctx);
[[nodiscard]] int TknWriteXmlHeader(TknContext* ctx);
[[nodiscard]] int TknParseTokenRecord(TknContext* ctx);
[[nodiscard]] int TknFormatTokenRecord(TknContext* ctx);

// Hexadecimal text to bytes: the first min(length, 2 x byteCount) characters, '0'-'9',
// 'A'-'F' and 'a'-'f' and 0 for anything else; an odd count leaves the last byte's high half.
void TknHexDecode(std::uint8_t* out, int byteCount, const char* text);
// Bytes to upper-case digits: min(maxDigits, 2 x byteCount) of them and a terminator.
void TknHexEncode(char* out, int maxDigits, const std::uint8_t* bytes, int byteCount);

// The unpacked fields of one compact record (two text lines of a 72-byte block).
struct TknCompactRecord {
    int fourByteSerial;      // non-zero: a 4-byte serial ('#' files), 0: a 3-byte one (':' files)
    char serial[9];          // upper-case hexadecimal digits
    int digits;
    int interval;            // seconds
    int secondFlag;
    int typeCode;            // 3 bits
    int pinFlag;
    std::uint8_t birth[3];   // 24-bit counts, most significant byte first
    std::uint8_t death[3];
    std::uint8_t seed[8];
};
inline constexpr int kTknCompactLineChars = 77;
inline constexpr int kTknCompactRecordChars = 2 * kTknCompactLineChars;

[[nodiscard]] int TknParseCompactRecord(TknContext* ctx);
[[nodiscard]] int TknFormatCompactRecord(TknContext* ctx);
// The two lines of a record into `output` (room characters): 0, or -2 when the room is short
// (a first line written stays counted in `written`).
[[nodiscard]] int TknFormatCompactLines(const TknCompactRecord* record, char* output, int room, int* written);
// Two lines into a record: 0; -2 when the text ends before a whole record (nothing consumed);
// -4 a line checksum mismatch; -7 the block's byte sum is not 0 (the fields unpacked all the same).
[[nodiscard]] int TknParseCompactLines(const char* text, int available, TknCompactRecord* record, int* consumed);
// One line into 36 bytes: 0, -2 or -4 as above.
[[nodiscard]] int TknParseCompactLine(const char* text, int available, std::uint8_t bytes[36], int* consumed);

// Wraps `length` content bytes of `buffer` (room `capacity`) in place around 3096 fresh bytes
// of key material: 0 and *length + 3096; nothing to do for 0 bytes; -4 when the wrapped file
// would not be shorter than `capacity` (the content is never written unwrapped); -29, -6, -18.
[[nodiscard]] int TknWrapBuffer(TknContext* ctx, unsigned char* buffer, int* length, int capacity);
// Unwraps in place: *length - 3096; 0 for 0 bytes; -5 when not below BufferSize or below 3096.
[[nodiscard]] int TknUnwrapBuffer(TknContext* ctx, unsigned char* buffer, int* length);
// The 256-byte block whose first 16 bytes are the wrapping key, from the 3096-byte material.
void TknWrapKey(const std::uint8_t material[3096], std::uint8_t key[256]);
// The initial counter block, the same for every file.
void TknWrapCounter(std::uint8_t counter[16]);
