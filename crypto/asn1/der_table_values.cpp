// Primitive value callbacks of the table-driven codec, and the helpers its decoders use.

#include "asn1/der_table.h"

#include "asn1/ber.h"

#include <cstdio>
#include <cstring>

namespace {

// Kept at namespace scope so that its address stays valid after pushUnsigned returns: zi_tmpl_push
// is given a pointer to it.
constexpr std::uint8_t kZero = 0x00;

// Masks off the table flags in the rest of the descriptor, so a part carries ZI_DER_CONTINUES only
// where an encoder adds it.
std::uint32_t identifierOf(std::uint32_t descriptor) { return descriptor & ZI_DER_IDENTIFIER; }

// The output is emptied before the copy is tried, so a failed zi_mem_dup leaves {nullptr, 0}.
// Empty input succeeds with that same pair and no allocation, so a null pointer alone does not
// mean failure.
[[nodiscard]] int copyOut(const std::uint8_t* data, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem) {
    if (out == nullptr) return ZI_DER_BAD_ARGUMENT;
    *out = {nullptr, 0};
    if (length == 0) return 0;
    void* block = nullptr;
    if (zi_mem_dup(mem, data, length, &block) != 0) return ZI_DER_NO_MEMORY;
    *out = {static_cast<std::uint8_t*>(block), length};
    return 0;
}

// Leading zero octets dropped; a 0x00 continuation first when the first kept octet has its
// top bit set or nothing is left.
[[nodiscard]] int pushUnsigned(ZI_DER_ENCODER* state, std::uint32_t descriptor, const std::uint8_t* data,
                               std::uint32_t length) {
    // Length is tested first, so an empty value is never read. 00 00 05 shrinks to 05, and 00 00
    // shrinks to nothing.
    while (length > 0 && data[0] == 0) {
        ++data;
        --length;
    }
    int rc = 0;
    // A set top bit would make the INTEGER negative, so 80 goes out as 00 80; a zero value goes
    // out as the single octet 00. The flag ties this part to the next one, so the push below must
    // follow even when length is 0.
    if (length == 0 || (data[0] & 0x80)) rc = zi_tmpl_push(state, identifierOf(descriptor) | ZI_DER_CONTINUES, nullptr, &kZero, 1);
    if (rc == 0) rc = zi_tmpl_push(state, identifierOf(descriptor), nullptr, data, length);
    return rc;
}

}  // namespace

int zi_tmpl_enc_bytes(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t, const ZI_DER_VALUE* value) {
    // A null value pushes nothing and still succeeds, which leaves the element out of the output.
    if (value == nullptr) return 0;
    return zi_asn1_map_status(zi_tmpl_push(state, identifierOf(descriptor), nullptr, value->data, value->length));
}

// The value holds the BIT STRING's content: the unused-bit count, then the bits.
int zi_tmpl_enc_bitstring(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t, const ZI_DER_VALUE* value) {
    if (value == nullptr) return 0;
    if (value->length == 0 || value->data == nullptr) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    const std::uint8_t unused = value->data[0];
    // The count covers bits of the last octet, so it cannot pass 7, and a nonzero count needs at
    // least one octet after it.
    if (unused > 7 || (unused != 0 && value->length == 1)) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    // The count is a part of its own, which leaves the bits as the final part for the masking
    // below.
    int rc = zi_tmpl_push_copy(state, identifierOf(descriptor) | ZI_DER_CONTINUES, nullptr, value->data, 1);
    if (rc == 0 && value->length > 1) {
        rc = zi_tmpl_push_copy(state, identifierOf(descriptor), nullptr, value->data + 1, value->length - 1);
        if (rc == 0 && unused != 0) {
            // The copy is the last pushed part: clear the unused bits of its last octet.
            ZI_DER_PART* part = state->parts[state->partCount - 1];
            // Only the pushed copy is changed, never the caller's value. With unused at 3, the
            // mask clears the low three bits, so a last octet of FF becomes F8.
            auto* last = const_cast<std::uint8_t*>(part->data) + part->length - 1;
            *last = static_cast<std::uint8_t>(*last & (0xFF << unused));
        }
    } else if (rc == 0) {
        // Only the count was given, and the check above has forced it to 0. The empty part without
        // ZI_DER_CONTINUES closes the element that the first push opened.
        rc = zi_tmpl_push(state, identifierOf(descriptor), nullptr, nullptr, 0);
    }
    return zi_asn1_map_status(rc);
}

int zi_tmpl_enc_uint(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t, const ZI_DER_VALUE* value) {
    if (value == nullptr) return 0;
    // Null with length 0 is accepted: it is what zi_tmpl_dec_uint returns for zero, and
    // pushUnsigned turns it back into the octet 00.
    if (value->data == nullptr && value->length != 0) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    return zi_asn1_map_status(pushUnsigned(state, descriptor, value->data, value->length));
}

// The value holds the two octets of the number, big-endian.
int zi_tmpl_enc_int16(ZI_DER_ENCODER* state, std::uint32_t descriptor, std::int32_t, const ZI_DER_VALUE* value) {
    if (value == nullptr) return 0;
    // Both octets are required even for small numbers: 00 05 is encoded as 05, and FF FF as 00 FF
    // FF.
    if (value->length != 2 || value->data == nullptr) return zi_asn1_map_status(ZI_DER_BAD_ARGUMENT);
    return zi_asn1_map_status(pushUnsigned(state, descriptor, value->data, 2));
}

int zi_tmpl_dec_bytes(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem) {
    return zi_asn1_map_status(copyOut(content, length, out, mem));
}

// The output keeps the unused-bit count before the bits; a lone zero count is empty bits.
int zi_tmpl_dec_bitstring(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem) {
    if (length == 0 || content[0] > 7 || (content[0] != 0 && length == 1)) return zi_asn1_map_status(ZI_DER_BAD_VALUE);
    return zi_asn1_map_status(copyOut(content, length, out, mem));
}

int zi_tmpl_dec_uint(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem) {
    // An INTEGER has at least one content octet, and a set top bit there means a negative number,
    // which an unsigned output cannot hold.
    if (length == 0 || (content[0] & 0x80)) return zi_asn1_map_status(ZI_DER_BAD_VALUE);
    // Strips the sign octet and any further zeros, so 00 80 yields 80. Zero strips to nothing and
    // comes out as {nullptr, 0}.
    while (length > 0 && content[0] == 0) {
        ++content;
        --length;
    }
    return zi_asn1_map_status(copyOut(content, length, out, mem));
}

namespace {
// Accepts 0 to 65535. The size is judged after the zeros are dropped, so 00 FF FF passes as 65535
// while 01 00 00 is refused. Zero leaves no octets, and v keeps its initial 0.
[[nodiscard]] int int16Of(const std::uint8_t* content, std::uint32_t length, std::uint16_t* value) {
    if (length == 0 || (content[0] & 0x80)) return ZI_DER_BAD_VALUE;
    while (length > 0 && content[0] == 0) {
        ++content;
        --length;
    }
    if (length > 2) return ZI_DER_BAD_VALUE;
    std::uint16_t v = 0;
    for (std::uint32_t i = 0; i < length; ++i) v = static_cast<std::uint16_t>((v << 8) | content[i]);
    *value = v;
    return 0;
}
}  // namespace

// The output holds the two octets of the number, big-endian.
int zi_tmpl_dec_int16(const std::uint8_t* content, std::uint32_t length, ZI_DER_VALUE* out, Z_MEM* mem) {
    std::uint16_t v = 0;
    if (int rc = int16Of(content, length, &v)) return zi_asn1_map_status(rc);
    // The width is fixed, so 5 comes out as 00 05, the form zi_tmpl_enc_int16 takes. The array is
    // local, so the output must be a copy of it.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    return zi_asn1_map_status(copyOut(bytes, 2, out, mem));
}

int zi_tmpl_dec_int16_expect(const std::uint8_t* content, std::uint32_t length, std::uint16_t expected) {
    std::uint16_t v = 0;
    int rc = int16Of(content, length, &v);
    // A mismatch gets the same code as a malformed number, so the caller cannot tell the two
    // apart.
    if (rc == 0 && v != expected) rc = ZI_DER_BAD_VALUE;
    return zi_asn1_map_status(rc);
}

// Returns how many table entries this one takes up, nested ones included, so that entry plus the
// result is its next sibling. Repeated, raw, primitive and end entries take up one.
std::int32_t zi_tmpl_skip_entry(const ZI_DER_ENTRY* entry) {
    const std::uint32_t id = entry->descriptor & 0xFF;
    const bool constructed = (id & 0x20) && !(entry->descriptor & ZI_DER_REPEATED);
    if (!constructed || (entry->descriptor & ZI_DER_RAW) || entry->descriptor == ZI_DER_END) return 1;
    if (id == 0x30 || id == 0x31 || (entry->descriptor & ZI_DER_GROUP)) {
        // Starts past the opening entry and recurses over each child; the 1 added on return is for
        // the end entry. A sequence of two primitives gives 4. A group without ZI_DER_END would
        // run off the table.
        std::int32_t n = 1;
        while (entry[n].descriptor != ZI_DER_END) n += zi_tmpl_skip_entry(entry + n);
        return n + 1;
    }
    // A tag has no end entry of its own: around that four-entry sequence it gives 5.
    if (id & 0xC0) return 1 + zi_tmpl_skip_entry(entry + 1);  // an explicit tag and what it wraps
    return 1;
}

std::uint32_t zi_ber_element_span(const std::uint8_t* data, std::uint32_t length) {
    // The upper limit keeps the cast to int32 from going negative. Zero is the failure result
    // throughout, so callers must test for it before advancing by the span.
    if (data == nullptr || length == 0 || length > 0x7FFFFFFF) return 0;
    std::int32_t total = 0;
    if (zi_ber_count_elements(data, static_cast<std::int32_t>(length), &total) != ZI_BER_OK || total <= 0) return 0;
    return static_cast<std::uint32_t>(total);
}

// Builds name[index].inner, such as "list[2].id"; a negative index leaves out the brackets. The
// text is assembled in local buffers, so inner may be the same buffer as out. Overlong text is
// cut, not refused: head holds 95 characters and joined 255.
void zi_tmpl_error_path(char* out, std::uint32_t size, const char* name, std::int32_t index, const char* inner) {
    if (out == nullptr || size == 0) return;
    char joined[256];
    char head[96];
    if (index >= 0) {
        std::snprintf(head, sizeof head, "%s[%d]", name != nullptr ? name : "", index);
    } else {
        std::snprintf(head, sizeof head, "%s", name != nullptr ? name : "");
    }
    if (inner != nullptr && inner[0] != 0) {
        std::snprintf(joined, sizeof joined, "%s.%s", head, inner);
    } else {
        std::snprintf(joined, sizeof joined, "%s", head);
    }
    std::snprintf(out, size, "%s", joined);
}

// Removes the outermost component in place: "a.b.c" becomes "b.c", and a path without a dot
// becomes empty.
void zi_tmpl_path_pop(char* path) {
    if (path == nullptr) return;
    const char* dot = std::strchr(path, '.');
    if (dot == nullptr) {
        path[0] = 0;
        return;
    }
    // The ranges overlap, hence memmove; the extra 1 carries the terminator along.
    std::memmove(path, dot + 1, std::strlen(dot + 1) + 1);
}
