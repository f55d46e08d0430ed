// The recursive decoder of the table-driven templates (the EC encodings): one template
// element per ASN.1 component, each component of interest handed to its value slot as a
// pointer into the input and a length, nothing copied. Input is outside data: every header
// is measured against what is left before anything is read past it, and nested indefinite
// lengths are followed only to a fixed depth.

#include "asn1/der_table.h"

#include "asn1/der_cursor.h"

namespace {

// Nested indefinite lengths are measured to this depth; deeper nesting is refused.
constexpr int kMaxDepth = 32;

using Tlv = ZiDerHeader;

// One identifier-and-length header under BER's rules (2048 input ends early, 2049 unsupported form).
[[nodiscard]] int parseHeader(const std::uint8_t* data, std::uint32_t length, Tlv* tlv) {
    const ZiDerStatus rc = zi_der_read_header(data, length, ZiDerRules::Ber, tlv);
    if (zi_der_ok(rc)) return 0;
    return rc == ZiDerStatus::Short ? ZI_DER_SHORT_INPUT : ZI_DER_BAD_VALUE;
}

// The whole length of an element, nested indefinite lengths walked to their end-of-contents.
[[nodiscard]] int measure(const std::uint8_t* data, std::uint32_t length, std::uint32_t* total, int depth) {
    if (depth > kMaxDepth) return ZI_DER_BAD_VALUE;
    Tlv tlv;
    if (const int rc = parseHeader(data, length, &tlv); rc != 0) return rc;
    if (!tlv.indefinite) {
        *total = tlv.headerLength + tlv.contentLength;
        return 0;
    }
    std::uint32_t pos = tlv.headerLength;
    for (;;) {
        if (length - pos < 2) return ZI_DER_SHORT_INPUT;
        if (data[pos] == 0 && data[pos + 1] == 0) {
            *total = pos + 2;
            return 0;
        }
        std::uint32_t inner = 0;
        if (const int rc = measure(data + pos, length - pos, &inner, depth + 1); rc != 0) return rc;
        pos += inner;
    }
}

bool isAny(const ZI_DER_ENTRY* e) { return (e->descriptor & ZI_DER_RAW) && (e->descriptor & 0xFF) == 0; }

bool isGroup(const ZI_DER_ENTRY* e) {
    const std::uint32_t id = e->descriptor & 0xFF;
    return !(e->descriptor & ZI_DER_RAW) && (id & 0x20) && (id == 0x30 || id == 0x31 || (e->descriptor & ZI_DER_GROUP));
}

bool isExplicit(const ZI_DER_ENTRY* e) {
    const std::uint32_t id = e->descriptor & 0xFF;
    return !(e->descriptor & (ZI_DER_RAW | ZI_DER_GROUP)) && (id & 0x20) && (id & 0xC0);
}

// An element may be absent when it is OPTIONAL, or an explicit tag around an optional one.
bool isOptional(const ZI_DER_ENTRY* e) {
    if (e->descriptor & ZI_DER_OPTIONAL) return true;
    return isExplicit(e) && isOptional(e + 1);
}

bool wanted(const ZI_DER_ENTRY* e, ZI_DER_VALUE* const* values) { return e->slot >= 0 && values[e->slot] != nullptr; }

// Whether any element inside the entry's run (children, grandchildren ...) asks for a result.
bool runWantsResults(const ZI_DER_ENTRY* e, ZI_DER_VALUE* const* values) {
    const std::int32_t span = zi_tmpl_skip_entry(e);
    for (std::int32_t i = 1; i < span; ++i) {
        if (e[i].descriptor != ZI_DER_END && wanted(&e[i], values)) return true;
    }
    return false;
}

[[nodiscard]] int decodeElement(const ZI_DER_ENTRY* e, const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t* used, ZI_DER_VALUE* const* values, int depth);

// The children of a group from its contents, in template order.
[[nodiscard]] int decodeChildren(const ZI_DER_ENTRY* group, const std::uint8_t* content, std::uint32_t contentLength,
                                 bool indefinite, std::uint32_t* consumed, ZI_DER_VALUE* const* values, int depth) {
    std::uint32_t pos = 0;
    const ZI_DER_ENTRY* child = group + 1;
    for (; child->descriptor != ZI_DER_END; child += zi_tmpl_skip_entry(child)) {
        const bool exhausted = indefinite ? (contentLength - pos >= 2 && content[pos] == 0 && content[pos + 1] == 0)
                                          : pos == contentLength;
        if (exhausted) break;
        std::uint32_t childUsed = 0;
        if (const int rc = decodeElement(child, content + pos, contentLength - pos, &childUsed, values, depth + 1); rc != 0) {
            return rc;
        }
        pos += childUsed;
    }
    // Template children left over must be optional.
    for (; child->descriptor != ZI_DER_END; child += zi_tmpl_skip_entry(child)) {
        if (!isOptional(child)) return 2053;
    }
    if (indefinite) {
        if (contentLength - pos < 2 || content[pos] != 0 || content[pos + 1] != 0) return 2054;
        pos += 2;
    } else if (pos != contentLength) {
        return 2054;
    }
    *consumed = pos;
    return 0;
}

[[nodiscard]] int store(const ZI_DER_ENTRY* e, const std::uint8_t* start, std::uint32_t total, const Tlv& tlv,
                        ZI_DER_VALUE* const* values) {
    if (!wanted(e, values)) return 0;
    if (e->decode != nullptr) {
        const std::uint32_t content = tlv.indefinite ? total - tlv.headerLength - 2 : tlv.contentLength;
        return e->decode(start + tlv.headerLength, content, values[e->slot], nullptr);
    }
    *values[e->slot] = {start, total};
    return 0;
}

[[nodiscard]] int decodeElement(const ZI_DER_ENTRY* e, const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t* used, ZI_DER_VALUE* const* values, int depth) {
    *used = 0;
    if (depth > kMaxDepth) return ZI_DER_BAD_VALUE;
    const std::uint8_t expected = static_cast<std::uint8_t>(e->descriptor & 0xFF);
    // An element that is not there: nothing left, or another identifier.
    if (length == 0) return isOptional(e) ? 0 : 2053;
    if (!isAny(e) && data[0] != expected) return isOptional(e) ? 0 : 2055;
    Tlv tlv;
    if (const int rc = parseHeader(data, length, &tlv); rc != 0) return rc;
    std::uint32_t total = 0;
    const bool descend = (isGroup(e) || isExplicit(e)) && runWantsResults(e, values);
    if (!descend || !tlv.indefinite) {
        if (const int rc = measure(data, length, &total, depth); rc != 0) return rc;
    }
    if (descend) {
        const std::uint8_t* content = data + tlv.headerLength;
        // With an indefinite length the contents run to the end of the input until measured.
        const std::uint32_t contentLength = tlv.indefinite ? length - tlv.headerLength : tlv.contentLength;
        std::uint32_t consumed = 0;
        if (isGroup(e)) {
            if (const int rc = decodeChildren(e, content, contentLength, tlv.indefinite, &consumed, values, depth); rc != 0) {
                return rc;
            }
        } else {
            std::uint32_t childUsed = 0;
            if (const int rc = decodeElement(e + 1, content, contentLength, &childUsed, values, depth + 1); rc != 0) return rc;
            consumed = childUsed;
            if (tlv.indefinite) {
                if (contentLength - consumed < 2 || content[consumed] != 0 || content[consumed + 1] != 0) return 2054;
                consumed += 2;
            } else if (consumed != contentLength) {
                return 2054;
            }
        }
        total = tlv.headerLength + consumed;
    }
    if (const int rc = store(e, data, total, tlv, values); rc != 0) return rc;
    *used = total;
    return 0;
}

}  // namespace

int zi_asn1_tmpl_decode_len(const ZI_DER_ENTRY* entries, std::uint32_t, const std::uint8_t* data, std::uint32_t length,
                            std::uint32_t* consumed, ZI_DER_VALUE* const* values) {
    if (entries == nullptr || data == nullptr || consumed == nullptr || values == nullptr) return ZI_DER_BAD_ARGUMENT;
    *consumed = 0;
    return decodeElement(entries, data, length, consumed, values, 0);
}
