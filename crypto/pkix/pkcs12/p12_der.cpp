// The DER writer and readers shared by the PKCS #12 encoder and decoder.

#include "p12_der.h"

#include "z_err.h"

#include <cstring>

// Builds DER elements by appending to a growing byte string, and takes apart elements that a
// cursor has already parsed. Nesting works inside out: a caller fills a body string first and then
// wraps it with zi_p12_put, because the header needs the finished content length. The readers
// check an element's form before they use its content.
void zi_p12_put(ZiP12Bytes& out, std::uint8_t identifier, const std::uint8_t* content, std::uint32_t length) {
    std::uint8_t header[8];
    const std::uint32_t headerLength = zi_der_write_header(identifier, length, header);
    out.insert(out.end(), header, header + headerLength);
    if (length != 0) out.insert(out.end(), content, content + length);
}

void zi_p12_put(ZiP12Bytes& out, std::uint8_t identifier, const ZiP12Bytes& content) {
    zi_p12_put(out, identifier, content.data(), static_cast<std::uint32_t>(content.size()));
}

void zi_p12_put_integer(ZiP12Bytes& out, std::uint32_t value) {
    std::uint8_t bytes[5];
    std::uint32_t n = 0;
    // Big-endian without leading zero octets, plus one zero octet when the top bit is set.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto octet = static_cast<std::uint8_t>(value >> shift);
        // The shift != 0 test keeps the last octet, so 0 is written as one zero octet; 128 becomes
        // 00 80 and 256 becomes 01 00.
        if (n == 0 && octet == 0 && shift != 0) continue;
        if (n == 0 && (octet & 0x80) != 0) bytes[n++] = 0;
        bytes[n++] = octet;
    }
    zi_p12_put(out, ZI_DER_INTEGER, bytes, n);
}

void zi_p12_put_raw(ZiP12Bytes& out, const std::uint8_t* bytes, std::uint32_t length) {
    if (length != 0) out.insert(out.end(), bytes, bytes + length);
}

int zi_p12_explicit(const ZiDerElement& outer, ZiDerElement* inner) {
    if (!outer.constructed()) return Z_ERR_BAD_FORMAT;
    ZiDerCursor c(outer);
    if (c.next(inner) != 0 || !c.atEnd()) return Z_ERR_BAD_FORMAT;
    return 0;
}

int zi_p12_read_count(const ZiDerElement& integer, std::int32_t* value) {
    if (integer.identifier != ZI_DER_INTEGER || integer.contentLength == 0) return Z_ERR_BAD_FORMAT;
    // Negative numbers, non-minimal forms and anything past 31 bits are not a count.
    if ((integer.content[0] & 0x80) != 0) return Z_ERR_BAD_FORMAT;
    if (integer.contentLength > 1 && integer.content[0] == 0 && (integer.content[1] & 0x80) == 0) {
        return Z_ERR_BAD_FORMAT;
    }
    // With the top bit already known to be clear, four octets reach at most 7F FF FF FF, so the
    // cast below cannot go negative; 128 arrives as 00 80 and passes.
    if (integer.contentLength > 4) return Z_ERR_BAD_FORMAT;
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < integer.contentLength; ++i) v = (v << 8) | integer.content[i];
    *value = static_cast<std::int32_t>(v);
    return 0;
}

bool zi_p12_oid_is(const ZiDerElement& oid, const std::uint8_t* bytes, std::uint32_t length) {
    // The length test comes first, so memcmp does not read past the element's content.
    return oid.identifier == ZI_DER_OID && oid.contentLength == length &&
           std::memcmp(oid.content, bytes, length) == 0;
}
