/*
 * Converts between raw BER bytes and element records, one element at a time. Reading leaves the
 * content pointer inside the caller's buffer, so that buffer must outlive the record; measuring a
 * whole element repeats the header read until its end is found. For output, the setters fill a
 * record and mark its lengths for computing. The size and write functions then share the same
 * octet counters, so a buffer sized by one fits what the other writes.
 */
#include "asn1/ber.h"

#include <cstring>

namespace {

// Octets the tag number takes after the first identifier octet (0 in the short form).
int tagOctets(std::uint32_t tag) {
    // Five identifier bits hold the tag, and 31 is reserved to announce the long form.
    if (tag <= 30) return 0;
    // Seven bits per octet: tag 200 needs 2, since 200 >> 7 is 1 and 200 >> 14 is 0. Stopping at 5
    // covers 32 bits and avoids a shift by 35, which would be undefined.
    int n = 1;
    while (n < 5 && (tag >> (7 * n)) != 0) ++n;
    return n;
}

// Octets after the first length octet (0 for the short and the indefinite forms).
int lengthOctets(const Z_BER_NODE* element) {
    std::uint32_t length = element->contentLength;
    // Both forms use a single length octet, which callers count separately.
    if ((element->identifier & ZI_BER_INDEFINITE) || length < 128) return 0;
    if (length < 0x100) return 1;
    if (length < 0x10000) return 2;
    if (length < 0x1000000) return 3;
    return 4;
}

}  // namespace

// Needed before a record's first use: zi_ber_read_header and zi_ber_item_set change single state
// bits and would keep stray ones.
ZiBerStatus zi_ber_item_init(Z_BER_NODE* element) {
    std::memset(element, 0, sizeof *element);
    return ZI_BER_OK;
}

// Checks only that the header fits. The content may reach past length, so the caller must compare
// contentLength itself. On failure nothing but the recompute bit may have changed.
ZiBerStatus zi_ber_read_header(Z_BER_NODE* element, const std::uint8_t* data, std::int32_t length) {
    if (element == nullptr || data == nullptr || length < 2) return ZI_BER_TOO_SHORT;
    std::int32_t pos = 0;
    const std::uint8_t first = data[pos++];
    std::uint8_t identifier = first & 0xE0;
    std::uint32_t tag = first & 0x1F;
    if (tag == 31) {
        tag = 0;
        for (int octets = 1;; ++octets) {
            if (pos >= length) return ZI_BER_TOO_SHORT;
            const std::uint8_t b = data[pos++];
            // At most five tag octets are taken. With the first octet, the length byte and four
            // length octets that makes 11, exactly the size of the header array.
            if (octets == 5 && (b & 0x80)) return ZI_BER_TAG_TOO_LARGE;
            // A tag number beyond 32 bits would silently lose its high bits.
            if (tag > (0xFFFFFFFFu >> 7)) return ZI_BER_TAG_TOO_LARGE;
            tag = (tag << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
    }

    if (pos >= length) return ZI_BER_TOO_SHORT;
    const std::uint8_t lengthByte = data[pos++];
    std::uint32_t contentLength = 0;
    element->state &= ~ZI_BER_RECOMPUTE;
    if (lengthByte < 0x80) {
        contentLength = lengthByte;
    } else if (lengthByte == 0x80) {
        identifier |= ZI_BER_INDEFINITE;
        // An indefinite primitive element has no end anybody could find.
        if (!(identifier & ZI_BER_CONSTRUCTED)) element->state |= ZI_BER_RECOMPUTE;
    } else {
        const int n = lengthByte & 0x7F;
        // More than four octets would not fit the 32-bit contentLength.
        if (n > 4) return ZI_BER_BAD_LENGTH;
        // The long form also needs at least one byte after its length octets: 04 81 80 passed as
        // just three bytes is too short.
        if (pos + n >= length) return ZI_BER_TOO_SHORT;
        // Big-endian: 82 01 2C gives 1 * 256 + 44 = 300.
        for (int i = 0; i < n; ++i) contentLength = (contentLength << 8) | data[pos++];
    }

    element->identifier = identifier;
    element->tag = tag;
    element->headerLength = static_cast<std::uint8_t>(pos);
    element->content = data + pos;
    element->contentLength = contentLength;
    std::memcpy(element->header, data, static_cast<std::size_t>(pos));
    return ZI_BER_OK;
}

// Returns the number of octets written. out needs room for zi_ber_header_size bytes, and
// contentLength must already be final.
int zi_ber_write_header(const Z_BER_NODE* element, std::uint8_t* out) {
    int pos = 0;
    const std::uint8_t classAndForm = element->identifier & 0xE0;
    const int octets = tagOctets(element->tag);
    if (octets == 0) {
        out[pos++] = classAndForm | static_cast<std::uint8_t>(element->tag);
    } else {
        out[pos++] = classAndForm | 0x1F;
        // Highest septet first, with the top bit set on all but the last: tag 200 becomes 81 48
        // after the first octet.
        for (int i = octets - 1; i >= 0; --i) {
            auto septet = static_cast<std::uint8_t>((element->tag >> (7 * i)) & 0x7F);
            out[pos++] = i > 0 ? (septet | 0x80) : septet;
        }
    }
    if (element->identifier & ZI_BER_INDEFINITE) {
        out[pos++] = 0x80;
        return pos;
    }
    const int n = lengthOctets(element);
    if (n == 0) {
        out[pos++] = static_cast<std::uint8_t>(element->contentLength);
    } else {
        out[pos++] = static_cast<std::uint8_t>(0x80 | n);
        for (int i = n - 1; i >= 0; --i) {
            out[pos++] = static_cast<std::uint8_t>(element->contentLength >> (8 * i));
        }
    }
    return pos;
}

int zi_ber_header_size(const Z_BER_NODE* element) {
    return 1 + tagOctets(element->tag) + 1 + lengthOctets(element);
}

// Accepts universal tags only. SEQUENCE and SET must be constructed and every other tag primitive,
// so an OCTET STRING in constructed form is refused. Negative tags are rejected before the cast
// could make them large valid numbers.
ZiBerStatus zi_ber_check_tag(const Z_BER_NODE* element, std::int32_t tag) {
    if (element == nullptr || tag < 0 || element->tag != static_cast<std::uint32_t>(tag)) {
        return ZI_BER_UNEXPECTED_TAG;
    }
    if ((element->identifier & ZI_BER_CLASS_MASK) != 0) return ZI_BER_UNEXPECTED_TAG;
    const bool constructed = (element->identifier & ZI_BER_CONSTRUCTED) != 0;
    const bool wantConstructed = tag == ZI_BER_TAG_SEQUENCE || tag == ZI_BER_TAG_SET;
    return constructed == wantConstructed ? ZI_BER_OK : ZI_BER_UNEXPECTED_TAG;
}

void zi_ber_item_set(Z_BER_NODE* element, std::int32_t classBits, std::int32_t tag,
                     const std::uint8_t* data, std::int32_t length, std::int32_t identifierBits,
                     std::int32_t stateBits, Z_MEM* mem) {
    element->state |= ZI_BER_RECOMPUTE;
    // The 2F mask lets the constructed bit and the low marker bits through, so the class can come
    // only from classBits.
    element->identifier = static_cast<std::uint8_t>((classBits & 0xC0) | (identifierBits & 0x2F));
    // Only universal SEQUENCE and SET become constructed by themselves; under another class the
    // caller passes that bit in identifierBits.
    if ((classBits & 0xC0) == 0 && (tag == ZI_BER_TAG_SEQUENCE || tag == ZI_BER_TAG_SET)) {
        element->identifier |= ZI_BER_CONSTRUCTED;
    }
    element->tag = static_cast<std::uint32_t>(tag);
    element->content = data;
    element->contentLength = static_cast<std::uint32_t>(length);
    // Added to the existing bits rather than replacing them, so earlier state survives a second
    // call.
    element->state |= static_cast<std::uint8_t>(stateBits);
    element->mem = mem;
}

// Swaps the content and keeps tag, identifier and owner. The pointer is stored as it is and the
// previous block is not freed.
void zi_ber_item_set_data(Z_BER_NODE* element, const std::uint8_t* data, std::int32_t length) {
    element->content = data;
    element->contentLength = static_cast<std::uint32_t>(length);
    element->state |= ZI_BER_RECOMPUTE;
}

bool zi_ber_is_eoc(const Z_BER_NODE* element) {
    // The indefinite bit must be tested because such an element also has contentLength 0: 00 80
    // would otherwise pass as an end marker.
    return (element->identifier & (ZI_BER_CLASS_MASK | ZI_BER_CONSTRUCTED | ZI_BER_INDEFINITE)) == 0 &&
           element->tag == ZI_BER_TAG_EOC && element->contentLength == 0;
}

// Stores header plus content size in total, which is written only on success. Bytes after the
// element are ignored.
ZiBerStatus zi_ber_count_elements(const std::uint8_t* data, std::int32_t length, std::int32_t* total) {
    if (total == nullptr) return ZI_BER_TOO_SHORT;
    Z_BER_NODE element{};
    ZiBerStatus rc = zi_ber_read_header(&element, data, length);
    if (rc != ZI_BER_OK) return rc;
    // 64 bits wide because a content length can reach 4294967295, which would overflow a 32-bit
    // position.
    std::int64_t pos = element.headerLength;
    if (!(element.identifier & ZI_BER_INDEFINITE)) {
        // A definite element measures itself.
        pos += element.contentLength;
        if (pos > length) return ZI_BER_BAD_LENGTH;
        *total = static_cast<std::int32_t>(pos);
        return ZI_BER_OK;
    }
    // depth counts the indefinite elements still open; definite ones are skipped whole. For 30 80
    // 04 01 AA 00 00, pos goes 2, 5, 7, and depth reaches 0 with a total of 7.
    for (int depth = 1; depth > 0;) {
        if (pos >= length) return ZI_BER_BAD_LENGTH;
        rc = zi_ber_read_header(&element, data + pos, static_cast<std::int32_t>(length - pos));
        if (rc != ZI_BER_OK) return rc;
        pos += element.headerLength;
        if ((element.identifier & ZI_BER_CLASS_MASK) == 0 && element.tag == ZI_BER_TAG_EOC) {
            --depth;
            pos += element.contentLength;
        } else if (element.identifier & ZI_BER_INDEFINITE) {
            ++depth;
        } else {
            pos += element.contentLength;
        }
    }
    // The last skip can jump beyond the data after the loop's own check has passed.
    if (pos > length) return ZI_BER_BAD_LENGTH;
    *total = static_cast<std::int32_t>(pos);
    return ZI_BER_OK;
}

// Reads the INTEGER as signed, up to four bytes: 01 2C gives 300. 2147483648 needs a leading zero
// byte, making five, and is refused as too long.
ZiBerStatus zi_node_get_uint32(const Z_BER_NODE* element, std::int32_t* value) {
    if (element == nullptr || value == nullptr) return ZI_BER_UNEXPECTED_TAG;
    if ((element->identifier & (ZI_BER_CLASS_MASK | ZI_BER_CONSTRUCTED)) != 0 ||
        element->tag != ZI_BER_TAG_INTEGER) {
        return ZI_BER_UNEXPECTED_TAG;
    }
    const std::uint32_t length = element->contentLength;
    if (length == 0) {
        *value = 0;
        return ZI_BER_OK;
    }
    if (length > 4) return ZI_BER_INTEGER_TOO_LONG;
    std::uint8_t bytes[4];
    const bool leading = (element->state & ZI_BER_LEADING_BYTE) != 0;
    // contentLength counts the byte held in leadingByte, so content supplies one fewer. A one-byte
    // value may then have no content pointer at all.
    const std::uint32_t fromContent = leading ? length - 1 : length;
    if (fromContent != 0 && element->content == nullptr) return ZI_BER_TOO_SHORT;
    if (leading) bytes[0] = element->leadingByte;
    if (fromContent != 0) std::memcpy(bytes + (leading ? 1 : 0), element->content, fromContent);
    // For FF 38 this starts at -1, and the loop gives -1 * 256 + 56 = -200.
    std::int64_t v = static_cast<std::int8_t>(bytes[0]);  // the sign comes from the first byte
    for (std::uint32_t i = 1; i < length; ++i) v = v * 256 + bytes[i];
    *value = static_cast<std::int32_t>(v);
    return ZI_BER_OK;
}
