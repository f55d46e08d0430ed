#pragma once

// A strict DER element reader for the certificate module's structures: one header at a time,
// definite lengths only, every length checked against the bytes that remain before anything
// is read through it. The writers build headers in their shortest form.

#include <cstdint>

struct ZiDerElement {
    const std::uint8_t* start = nullptr;    // the identifier octet
    const std::uint8_t* content = nullptr;  // the first content octet
    std::uint32_t headerLength = 0;
    std::uint32_t contentLength = 0;
    std::uint8_t identifier = 0;  // the first octet: class, form and (low) tag number
    std::uint32_t tag = 0;        // the tag number
    std::uint32_t total() const { return headerLength + contentLength; }
    std::uint8_t tagClass() const { return identifier & 0xC0; }
    bool constructed() const { return (identifier & 0x20) != 0; }
};

// Identifier octets the structures use.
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

// Reads the element at the start of [data, data + length): 0, or Z_ERR_BAD_DATA for a header
// that is cut short, indefinite, longer than four length octets, not in its shortest form or
// runs past the end.
[[nodiscard]] int zi_der_read(const std::uint8_t* data, std::uint32_t length, ZiDerElement* out);

// Walks the elements of one content run in order.
class ZiDerCursor {
public:
    ZiDerCursor(const std::uint8_t* data, std::uint32_t length) : data_(data), length_(length) {}
    explicit ZiDerCursor(const ZiDerElement& parent) : data_(parent.content), length_(parent.contentLength) {}

    bool atEnd() const { return position_ >= length_; }
    std::uint32_t position() const { return position_; }
    // The next element; Z_ERR_BAD_DATA at the end or for a malformed header.
    [[nodiscard]] int next(ZiDerElement* out);
    // The next element when its identifier octet is `identifier`; false (nothing consumed) when
    // the run has ended or another element stands there.
    [[nodiscard]] bool nextIs(std::uint8_t identifier, ZiDerElement* out);
    // The next element, which must carry `identifier`: Z_ERR_BAD_DATA otherwise.
    [[nodiscard]] int expect(std::uint8_t identifier, ZiDerElement* out);

private:
    const std::uint8_t* data_;
    std::uint32_t length_;
    std::uint32_t position_ = 0;
};

// The length of a header for `contentLength` bytes of content under a one-octet identifier.
std::uint32_t zi_der_header_length(std::uint32_t contentLength);
// Writes the one-octet identifier and the shortest length; returns the octets written.
std::uint32_t zi_der_write_header(std::uint8_t identifier, std::uint32_t contentLength, std::uint8_t* out);
