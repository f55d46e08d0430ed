// A stand-in, for the tests, of the keys module's recursive decoder of table-driven
// templates (the EC decode wrappers call it): elements are matched against the template in
// order, optional ones may be absent, an explicit tag wraps its one entry, a slot receives
// the element's whole encoding. Written from the decoder's description, kept small.

#include "asn1/der_table.h"

namespace {

struct Header {
    std::uint32_t headerLength = 0;
    std::uint32_t contentLength = 0;
    bool indefinite = false;
};

int readHeader(const std::uint8_t* data, std::uint32_t length, Header* h) {
    if (length == 0) return ZI_DER_SHORT_INPUT;
    std::uint32_t pos = 1;
    if ((data[0] & 0x1F) == 0x1F) {
        do {
            if (pos >= length) return ZI_DER_SHORT_INPUT;
        } while (data[pos++] & 0x80);
    }
    if (pos >= length) return ZI_DER_SHORT_INPUT;
    const std::uint8_t first = data[pos++];
    std::uint32_t content = 0;
    if (first == 0x80) {
        if (!(data[0] & 0x20)) return ZI_DER_BAD_VALUE;
        h->indefinite = true;
    } else if (first > 0x84) {
        return ZI_DER_BAD_VALUE;
    } else if (first & 0x80) {
        for (int i = 0; i < (first & 0x7F); ++i) {
            if (pos >= length) return ZI_DER_SHORT_INPUT;
            content = content << 8 | data[pos++];
        }
    } else {
        content = first;
    }
    h->headerLength = pos;
    h->contentLength = content;
    if (!h->indefinite && content > length - pos) return ZI_DER_SHORT_INPUT;
    return 0;
}

// The whole length of an element, nested indefinite lengths walked to their end.
int spanOf(const std::uint8_t* data, std::uint32_t length, std::uint32_t* total, int depth = 0) {
    if (depth > 64) return ZI_DER_BAD_VALUE;
    Header h;
    if (int rc = readHeader(data, length, &h)) return rc;
    if (!h.indefinite) {
        *total = h.headerLength + h.contentLength;
        return 0;
    }
    std::uint32_t pos = h.headerLength;
    for (;;) {
        if (length - pos < 2) return ZI_DER_SHORT_INPUT;
        if (data[pos] == 0 && data[pos + 1] == 0) {
            *total = pos + 2;
            return 0;
        }
        std::uint32_t inner = 0;
        if (int rc = spanOf(data + pos, length - pos, &inner, depth + 1)) return rc;
        pos += inner;
    }
}

bool isOptional(const ZI_DER_ENTRY* e) {
    if (e->descriptor & ZI_DER_OPTIONAL) return true;
    const std::uint32_t id = e->descriptor & 0xFF;
    const bool explicitTag = (id & 0x20) && (id & 0xC0) && !(e->descriptor & (ZI_DER_GROUP | ZI_DER_RAW));
    return explicitTag && isOptional(e + 1);
}

int decodeEntry(const ZI_DER_ENTRY* e, const std::uint8_t* data, std::uint32_t length, std::uint32_t* used,
                ZI_DER_VALUE* const* values) {
    *used = 0;
    const std::uint32_t id = e->descriptor & 0xFF;
    const bool any = (e->descriptor & ZI_DER_RAW) && id == 0;
    if (length == 0 || (!any && data[0] != id)) return isOptional(e) ? 0 : (length == 0 ? 2053 : 2055);
    Header h;
    if (int rc = readHeader(data, length, &h)) return rc;
    std::uint32_t total = 0;
    if (int rc = spanOf(data, length, &total)) return rc;
    const bool group = (id == 0x30 || id == 0x31 || (e->descriptor & ZI_DER_GROUP)) && !(e->descriptor & ZI_DER_RAW);
    const bool explicitTag = (id & 0x20) && (id & 0xC0) && !group && !(e->descriptor & ZI_DER_RAW);
    const std::uint8_t* content = data + h.headerLength;
    const std::uint32_t contentEnd = h.indefinite ? total - 2 - h.headerLength : h.contentLength;
    if (group) {
        std::uint32_t pos = 0;
        const ZI_DER_ENTRY* child = e + 1;
        for (; child->descriptor != ZI_DER_END; child += zi_tmpl_skip_entry(child)) {
            std::uint32_t childUsed = 0;
            if (int rc = decodeEntry(child, content + pos, contentEnd - pos, &childUsed, values)) return rc;
            pos += childUsed;
        }
        if (pos != contentEnd) return 2054;
    } else if (explicitTag) {
        std::uint32_t childUsed = 0;
        if (int rc = decodeEntry(e + 1, content, contentEnd, &childUsed, values)) return rc;
        if (childUsed != contentEnd) return 2054;
    }
    if (e->slot >= 0 && values[e->slot] != nullptr) *values[e->slot] = {data, total};
    *used = total;
    return 0;
}

}  // namespace

int zi_asn1_tmpl_decode_len(const ZI_DER_ENTRY* entries, std::uint32_t, const std::uint8_t* data, std::uint32_t length,
                            std::uint32_t* consumed, ZI_DER_VALUE* const* values) {
    if (entries == nullptr || data == nullptr || consumed == nullptr || values == nullptr) return ZI_DER_BAD_ARGUMENT;
    return decodeEntry(entries, data, length, consumed, values);
}
