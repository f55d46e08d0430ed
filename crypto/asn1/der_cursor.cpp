// The DER cursor. Headers are outside data: each octet is read only after the count left says
// it is there, and lengths are compared with what is left, never added to a position first.

#include "asn1/der_cursor.h"

#include "z_err.h"

namespace {

// Takes DER elements off a borrowed run of bytes and writes headers back. zi_der_read_header does
// the parsing; zi_der_read applies it under DER's rules, and the cursor's reading methods reach it
// with the bytes from position_ on. The typed readers work on a copy of the cursor and assign it
// back after the last check, so a refusal moves nothing. Results point into the caller's bytes,
// which must outlive them.
constexpr std::uint8_t kHighTagNumber = 0x1F;      // identifier low bits: the number follows
constexpr std::uint8_t kMoreOctets = 0x80;         // high tag number: another octet follows
constexpr std::uint8_t kSevenBits = 0x7F;
constexpr std::uint8_t kLongForm = 0x80;           // length octet: a count of length octets
constexpr std::uint8_t kIndefiniteLength = 0x80;
constexpr std::uint32_t kMaxLengthOctets = 4;
constexpr std::uint32_t kShortFormLimit = 0x80;
constexpr std::uint32_t kFirstHighNumber = 31;     // numbers below are written in the identifier
// The bits that a shift left by seven would push out of 32 bits.
constexpr std::uint32_t kTopSevenBits = 0xFE000000u;
constexpr std::uint8_t kSignBit = 0x80;

}  // namespace

// Fills a local header and copies it out only on Ok, so a refusal leaves *header as it was. pos
// never passes length, which keeps each length - pos below from wrapping.
ZiDerStatus zi_der_read_header(const std::uint8_t* data, std::uint32_t length, ZiDerRules rules, ZiDerHeader* header) {
    if (data == nullptr || length == 0) return ZiDerStatus::Short;
    ZiDerHeader h;
    h.identifier = data[0];
    h.tag.classBits = static_cast<std::uint8_t>(data[0] & ZI_DER_CLASS_BITS);
    h.tag.constructed = (data[0] & ZI_DER_CONSTRUCTED_BIT) != 0;
    std::uint32_t pos = 1;
    if ((data[0] & kHighTagNumber) != kHighTagNumber) {
        h.tag.number = data[0] & kHighTagNumber;
    } else {
        std::uint32_t number = 0;
        // Base 128, most significant group first: 1F 81 00 gives 1, then 1 << 7 | 0 = 128.
        for (bool more = true; more; ++pos) {
            if (pos >= length) return ZiDerStatus::Short;
            const std::uint8_t octet = data[pos];
            // A leading zero group pads the number: DER writes it in as few octets as it takes.
            if (pos == 1 && octet == kMoreOctets && rules == ZiDerRules::Der) return ZiDerStatus::BadTag;
            // Tested before the shift: the largest number let through is 0x01FFFFFF, which grows
            // to 0xFFFFFFFF at most.
            if ((number & kTopSevenBits) != 0) return ZiDerStatus::BadTag;
            number = number << 7 | (octet & kSevenBits);
            more = (octet & kMoreOctets) != 0;
        }
        // 1F 1E spells 30, which fits in the identifier octet, so DER refuses it; 1F 1F spells 31
        // and passes.
        if (number < kFirstHighNumber && rules == ZiDerRules::Der) return ZiDerStatus::BadTag;
        h.tag.number = number;
    }
    if (pos >= length) return ZiDerStatus::Short;
    const std::uint8_t first = data[pos++];
    if (first == kIndefiniteLength) {
        if (rules == ZiDerRules::Der) return ZiDerStatus::Indefinite;
        // The end of an indefinite content is found by walking nested elements, and a primitive
        // one has none to walk.
        if (!h.tag.constructed) return ZiDerStatus::BadLength;
        h.indefinite = true;
    } else if ((first & kLongForm) == 0) {
        h.contentLength = first;
    } else {
        const std::uint32_t count = first & kSevenBits;
        // count is 1 or more here, since 0x80 went to the indefinite branch; four octets are what
        // value can hold.
        if (count > kMaxLengthOctets) return ZiDerStatus::BadLength;
        if (count > length - pos) return ZiDerStatus::Short;
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < count; ++i) value = value << 8 | data[pos + i];
        // Both tests enforce the shortest form: 82 00 80 has a leading zero octet, and 81 7F
        // spells 127, which fits the short form. 82 01 00 passes as 256.
        if (rules == ZiDerRules::Der && (data[pos] == 0 || value < kShortFormLimit)) return ZiDerStatus::BadLength;
        pos += count;
        h.contentLength = value;
    }
    h.headerLength = pos;
    // Once this holds, headerLength + contentLength is at most length, so ZiDerElement::total()
    // cannot overflow.
    if (!h.indefinite && h.contentLength > length - pos) return ZiDerStatus::Short;
    *header = h;
    return ZiDerStatus::Ok;
}

// Merges the header reader's refusals into one code and writes *out only after the header is
// accepted.
int zi_der_read(const std::uint8_t* data, std::uint32_t length, ZiDerElement* out) {
    if (out == nullptr) return Z_ERR_BAD_DATA;
    ZiDerHeader header;
    if (!zi_der_ok(zi_der_read_header(data, length, ZiDerRules::Der, &header))) return Z_ERR_BAD_DATA;
    out->start = data;
    out->content = data + header.headerLength;
    out->headerLength = header.headerLength;
    out->contentLength = header.contentLength;
    out->identifier = header.identifier;
    out->tag = header.tag.number;
    return 0;
}

int ZiDerCursor::next(ZiDerElement* out) {
    if (atEnd()) return Z_ERR_BAD_DATA;
    if (const int rc = zi_der_read(data_ + position_, length_ - position_, out); rc != 0) return rc;
    position_ += out->total();  // within length_: the reader measured it against what is left
    return 0;
}

// A matching identifier with a malformed header also gives false; the cursor stays on it, so a
// later next() or finish() answers Z_ERR_BAD_DATA.
bool ZiDerCursor::nextIs(std::uint8_t identifier, ZiDerElement* out) {
    if (atEnd() || data_[position_] != identifier) return false;
    ZiDerElement element;
    if (zi_der_read(data_ + position_, length_ - position_, &element) != 0) return false;
    position_ += element.total();
    *out = element;
    return true;
}

// Compares the identifier octet alone, which cannot tell one high tag number from another;
// expectTag does that.
int ZiDerCursor::expect(std::uint8_t identifier, ZiDerElement* out) {
    if (atEnd() || data_[position_] != identifier) return Z_ERR_BAD_DATA;
    return next(out);
}

// The number of a high tag is known only after its header is read, so the copy reads first and the
// tag is compared afterwards.
int ZiDerCursor::expectTag(ZiDerTag tag, ZiDerElement* out) {
    ZiDerCursor probe = *this;
    ZiDerElement element;
    if (const int rc = probe.next(&element); rc != 0) return rc;
    if (!(element.fullTag() == tag)) return Z_ERR_BAD_DATA;
    *out = element;
    *this = probe;
    return 0;
}

// Content 00 80 gives the one octet 80, and 00 7F is refused as padded. Zero is the single octet
// 00 and keeps it, so the length returned is at least 1.
int ZiDerCursor::expectUnsigned(const std::uint8_t** magnitude, std::uint32_t* length) {
    ZiDerCursor probe = *this;
    ZiDerElement integer;
    if (const int rc = probe.expect(ZI_DER_INTEGER, &integer); rc != 0) return rc;
    const std::uint8_t* bytes = integer.content;
    std::uint32_t size = integer.contentLength;
    if (size == 0 || (bytes[0] & kSignBit) != 0) return Z_ERR_BAD_DATA;
    if (size > 1 && bytes[0] == 0) {
        // One zero octet only, and only before a top bit that would read as a sign.
        if ((bytes[1] & kSignBit) == 0) return Z_ERR_BAD_DATA;
        ++bytes;
        --size;
    }
    *magnitude = bytes;
    *length = size;
    *this = probe;
    return 0;
}

int ZiDerCursor::expectUint32(std::uint32_t* value) {
    ZiDerCursor probe = *this;
    const std::uint8_t* magnitude = nullptr;
    std::uint32_t size = 0;
    if (const int rc = probe.expectUnsigned(&magnitude, &size); rc != 0) return rc;
    // Measured after the sign octet is gone: content 00 FF FF FF FF has five octets but a
    // magnitude of four, and reads as 0xFFFFFFFF.
    if (size > sizeof(std::uint32_t)) return Z_ERR_BAD_DATA;
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < size; ++i) result = result << 8 | magnitude[i];
    *value = result;
    *this = probe;
    return 0;
}

int ZiDerCursor::finish() const { return atEnd() ? 0 : Z_ERR_BAD_DATA; }

// Gives 2 for 127, 3 for 128 (81 80) and 4 for 256 (82 01 00).
std::uint32_t zi_der_header_length(std::uint32_t contentLength) {
    std::uint32_t octets = 0;
    if (contentLength >= kShortFormLimit) {
        for (std::uint32_t rest = contentLength; rest != 0; rest >>= 8) ++octets;
    }
    return 2 + octets;
}

// out needs room for zi_der_header_length octets; no size is checked here. A length of 300
// (0x012C) gives octets = 2 and writes 82 01 2C after the identifier.
std::uint32_t zi_der_write_header(std::uint8_t identifier, std::uint32_t contentLength, std::uint8_t* out) {
    const std::uint32_t header = zi_der_header_length(contentLength);
    out[0] = identifier;
    if (header == 2) {
        out[1] = static_cast<std::uint8_t>(contentLength);
        return header;
    }
    const std::uint32_t octets = header - 2;
    out[1] = static_cast<std::uint8_t>(kLongForm | octets);
    for (std::uint32_t i = 0; i < octets; ++i) {
        out[2 + i] = static_cast<std::uint8_t>(contentLength >> (8 * (octets - 1 - i)));
    }
    return header;
}
