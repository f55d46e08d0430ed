#pragma once

// The one reader of identifier-and-length headers for code that walks DER by hand: a cursor
// over borrowed bytes that takes one element at a time. Every header is measured against what
// is left before anything past it is read, so a cursor never reaches outside the bytes it was
// given, and a refused element leaves the cursor where it was. The header reader below it also
// reads BER headers, for the decoders whose formats allow indefinite lengths.

#include <cstdint>

// Statuses of the header reader and the builder: a type of their own that no caller may drop.
enum class [[nodiscard]] ZiDerStatus : int {
    Ok = 0,
    Short,          // the input ends inside the header or the content
    BadLength,      // a length form DER forbids, or one over four octets
    Indefinite,     // an indefinite length where only definite ones may stand
    BadTag,         // a tag number over 32 bits, or one written in a longer form than it needs
    BadValue,       // a content the element's type does not allow
    BadState,       // a builder used while a child is open, or one closed twice
    TooLong,        // a content past the four-octet length limit
};

inline bool zi_der_ok(ZiDerStatus status) { return status == ZiDerStatus::Ok; }

// Class bits as they stand in the identifier octet.
inline constexpr std::uint8_t ZI_DER_UNIVERSAL = 0x00;
inline constexpr std::uint8_t ZI_DER_APPLICATION = 0x40;
inline constexpr std::uint8_t ZI_DER_CONTEXT_SPECIFIC = 0x80;
inline constexpr std::uint8_t ZI_DER_PRIVATE = 0xC0;
inline constexpr std::uint8_t ZI_DER_CLASS_BITS = 0xC0;
inline constexpr std::uint8_t ZI_DER_CONSTRUCTED_BIT = 0x20;

// Identifier octets the structures use.
inline constexpr std::uint8_t ZI_DER_BOOLEAN = 0x01;
inline constexpr std::uint8_t ZI_DER_INTEGER = 0x02;
inline constexpr std::uint8_t ZI_DER_BIT_STRING = 0x03;
inline constexpr std::uint8_t ZI_DER_OCTET_STRING = 0x04;
inline constexpr std::uint8_t ZI_DER_NULL = 0x05;
inline constexpr std::uint8_t ZI_DER_OID = 0x06;
inline constexpr std::uint8_t ZI_DER_ENUMERATED = 0x0A;
inline constexpr std::uint8_t ZI_DER_UTC_TIME = 0x17;
inline constexpr std::uint8_t ZI_DER_GENERALIZED_TIME = 0x18;
inline constexpr std::uint8_t ZI_DER_SEQUENCE = 0x30;
inline constexpr std::uint8_t ZI_DER_SET = 0x31;
inline constexpr std::uint8_t ZI_DER_CONTEXT = 0x80;
inline constexpr std::uint8_t ZI_DER_CONTEXT_CONSTRUCTED = 0xA0;

// A tag: class, form and number (any number, the high ones too).
struct ZiDerTag {
    std::uint8_t classBits = ZI_DER_UNIVERSAL;
    bool constructed = false;
    std::uint32_t number = 0;

    // The tag of a one-octet identifier (numbers below 31), e.g. ZI_DER_SEQUENCE.
    static constexpr ZiDerTag fromOctet(std::uint8_t identifier) {
        return {static_cast<std::uint8_t>(identifier & ZI_DER_CLASS_BITS), (identifier & ZI_DER_CONSTRUCTED_BIT) != 0,
                static_cast<std::uint32_t>(identifier & 0x1F)};
    }
    // [n], primitive or constructed.
    static constexpr ZiDerTag context(std::uint32_t n, bool isConstructed) {
        return {ZI_DER_CONTEXT_SPECIFIC, isConstructed, n};
    }
    friend constexpr bool operator==(const ZiDerTag&, const ZiDerTag&) = default;
};

// How strictly a header is read. DER: definite lengths in their shortest form, tag numbers in
// theirs. BER: lengths may carry leading zero octets, and a constructed element may have an
// indefinite length (its content then runs to an end-of-contents the caller looks for).
enum class ZiDerRules { Der, Ber };

// One header as read.
struct ZiDerHeader {
    ZiDerTag tag;
    std::uint8_t identifier = 0;      // the first identifier octet as read
    std::uint32_t headerLength = 0;   // identifier and length octets
    std::uint32_t contentLength = 0;  // 0 for an indefinite length
    bool indefinite = false;
};

// Reads the header at the start of `length` bytes. A definite content must fit in what is left.
ZiDerStatus zi_der_read_header(const std::uint8_t* data, std::uint32_t length, ZiDerRules rules, ZiDerHeader* header);

// One definite-length element.
struct ZiDerElement {
    const std::uint8_t* start = nullptr;    // the identifier octet
    const std::uint8_t* content = nullptr;  // the first content octet
    std::uint32_t headerLength = 0;
    std::uint32_t contentLength = 0;
    std::uint8_t identifier = 0;  // the first octet: class, form and (low) tag number
    std::uint32_t tag = 0;        // the tag number
    std::uint32_t total() const { return headerLength + contentLength; }
    std::uint8_t tagClass() const { return identifier & ZI_DER_CLASS_BITS; }
    bool constructed() const { return (identifier & ZI_DER_CONSTRUCTED_BIT) != 0; }
    ZiDerTag fullTag() const { return {tagClass(), constructed(), tag}; }
};

// Reads the element at the start of [data, data + length) under DER's rules: 0, or
// Z_ERR_BAD_DATA for a header that is cut short, indefinite, longer than four length octets,
// not in its shortest form or runs past the end.
[[nodiscard]] int zi_der_read(const std::uint8_t* data, std::uint32_t length, ZiDerElement* out);

// Walks the elements of one content run in order. Every call that fails leaves the cursor
// where it was.
class ZiDerCursor {
public:
    ZiDerCursor() = default;
    ZiDerCursor(const std::uint8_t* data, std::uint32_t length) : data_(data), length_(data == nullptr ? 0 : length) {}
    explicit ZiDerCursor(const ZiDerElement& parent) : ZiDerCursor(parent.content, parent.contentLength) {}

    bool atEnd() const { return position_ >= length_; }
    std::uint32_t position() const { return position_; }
    std::uint32_t left() const { return length_ - position_; }
    // The next element; Z_ERR_BAD_DATA at the end or for a malformed header.
    [[nodiscard]] int next(ZiDerElement* out);
    // The next element when its identifier octet is `identifier`; false (nothing consumed) when
    // the run has ended or another element stands there.
    [[nodiscard]] bool nextIs(std::uint8_t identifier, ZiDerElement* out);
    // The next element, which must carry `identifier`: Z_ERR_BAD_DATA otherwise.
    [[nodiscard]] int expect(std::uint8_t identifier, ZiDerElement* out);
    // The same for any tag, high tag numbers included.
    [[nodiscard]] int expectTag(ZiDerTag tag, ZiDerElement* out);
    // A non-negative INTEGER in DER's shortest form: its magnitude, the sign octet dropped.
    [[nodiscard]] int expectUnsigned(const std::uint8_t** magnitude, std::uint32_t* length);
    // A non-negative INTEGER that fits in 32 bits.
    [[nodiscard]] int expectUint32(std::uint32_t* value);
    // 0 when the run is used up, Z_ERR_BAD_DATA for bytes left over.
    [[nodiscard]] int finish() const;

private:
    const std::uint8_t* data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t position_ = 0;
};

// The longest header zi_der_write_header writes: the identifier and four length octets.
inline constexpr std::uint32_t ZI_DER_MAX_SHORT_HEADER = 6;
// The length of a header for `contentLength` bytes of content under a one-octet identifier.
std::uint32_t zi_der_header_length(std::uint32_t contentLength);
// Writes the one-octet identifier and the shortest length; returns the octets written.
std::uint32_t zi_der_write_header(std::uint8_t identifier, std::uint32_t contentLength, std::uint8_t* out);
