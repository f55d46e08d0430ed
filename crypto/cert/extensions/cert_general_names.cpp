// General-names records and their printer. The encoding is always the record's own copy;
// entries produced from it point into it until an entry is appended, which gives them copies
// of their own first.

#include "cert_general_names.h"

#include "asn1/oid.h"
#include "streams/bio_text.h"
#include "asn1/der_cursor.h"
#include "cert/names/cert_name.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"
#include "z_oid.h"

#include <cstring>
#include <iterator>

namespace {

// A record holds general names in two forms, a DER encoding and a table of entries, and builds
// either from the other when it is asked for. The state tells how to read the encoding, as a run
// of names or as one RDN, so it must be set before entries are requested from an encoding. Setting
// an encoding discards the table, and appending an entry discards the encoding, which keeps the
// two from disagreeing. Printing first gets the table, then writes each entry by its type, with
// directory names and RDNs going through the DER printers near the end. A separate lookup maps
// attribute ids to OID bytes.
constexpr std::uint32_t kHighestChoice = 8;
constexpr std::int32_t kDumpPerLine = 16;
constexpr std::int32_t kInlineDump = 1000;
constexpr std::int32_t kDumpIndentStep = 4;
constexpr std::uint32_t kIpv4Length = 4;
constexpr std::uint32_t kIpv6Length = 16;
constexpr std::uint32_t kValueText = 512;
constexpr std::uint32_t kDottedText = 128;

// Holds OID content octets without tag and length. The array fits the longest row, 11 bytes, and
// length says how many of them count.
struct OidBytes {
    std::uint8_t length;
    std::uint8_t bytes[11];
};
struct Attribute {
    std::int32_t id;
    OidBytes oid;
};
// Builds a three-byte OID that differs from its siblings only in the last byte, so AT(3) has
// length 3 and ends in 0x03.
#define AT(n) {3, {0x55, 0x04, n}}
// Searched from the front by id, so rows need no particular order, but an id must occur only once
// to be reachable.
constexpr Attribute kAttributes[] = {
    {13, AT(3)},   {14, AT(6)},   {15, AT(7)},   {166, AT(9)},  {16, AT(8)},  {17, AT(10)}, {18, AT(11)},
    {99, AT(42)},  {100, AT(4)},  {101, AT(43)}, {102, AT(45)}, {105, AT(5)}, {106, AT(12)}, {107, AT(13)},
    {48, {9, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}}},
    {170, {10, {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}}},
    {167, AT(44)}, {168, AT(46)},
    {169, {10, {0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x01}}},
    {237, AT(15)},
    {238, {11, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x3C, 0x02, 0x01, 0x01}}},
    {239, {11, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x3C, 0x02, 0x01, 0x02}}},
    {240, {11, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x3C, 0x02, 0x01, 0x03}}},
    {279, {3, {0x55, 0x1D, 0x27}}},
    {280, {3, {0x55, 0x1D, 0x26}}},
};
#undef AT

// Identifier octets of each GeneralName choice: context class, constructed where the choice is.
std::uint8_t identifierOf(std::int32_t type) {
    // These four choices wrap further elements and need the constructed bit; the others hold plain
    // content.
    const bool constructed = type == ZI_GN_OTHER_NAME || type == ZI_GN_X400 || type == ZI_GN_DIRECTORY ||
                             type == ZI_GN_EDI_PARTY;
    // Types are the context tag number plus one. A directory name has tag 4 and type 5, giving
    // 0x80 | 0x20 | 4 = 0xA4, while an IP address with type 8 gives 0x87.
    return static_cast<std::uint8_t>(ZI_DER_CONTEXT | (constructed ? 0x20 : 0) | (type - 1));
}

// A copy of the bytes in a block of its own; an empty input gets a one-octet block, so that
// "no data yet" and "empty data" stay apart, and nothing is read from it.
[[nodiscard]] int copyBytes(Z_MEM* mem, const std::uint8_t* data, std::uint32_t length, void** out) {
    if (length > 0 && data == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_mem_alloc(mem, length == 0 ? 1 : length, out);
    if (rc == 0 && length > 0) std::memcpy(*out, data, length);
    return rc;
}

// Frees only the data that entries own. A shared entry points into the encoding's block, which
// dropEncoding releases, so freeing it here would hit the middle of another allocation.
void dropEntries(Zi_GENERAL_NAMES* record) {
    for (std::int32_t i = 0; i < record->count; ++i) {
        if (!(record->entries[i].flags & ZI_GN_ENTRY_SHARED)) zi_mem_free(record->mem, record->entries[i].data);
    }
    zi_mem_free(record->mem, record->entries);
    record->entries = nullptr;
    record->count = 0;
}

void dropEncoding(Zi_GENERAL_NAMES* record) {
    zi_mem_free(record->mem, record->encoding.data);
    // The null pointer is what marks the encoding as absent, and produceEncoding relies on it to
    // know when to rebuild.
    record->encoding = Z_DATA{0, nullptr};
}

// Builds the table from the encoding unless there already is one. The entries get no copies: they
// are marked shared and are valid only while the encoding stays in place.
[[nodiscard]] int produceEntries(Zi_GENERAL_NAMES* record) {
    if (record->entries != nullptr) return 0;
    if (record->encoding.data == nullptr) return Z_ERR_NOT_AVAILABLE;
    if (record->state == ZI_GN_STATE_RDN) {
        void* block = nullptr;
        int rc = zi_mem_alloc_zero(record->mem, sizeof(Zi_GENERAL_NAME), &block);
        if (rc != 0) return rc;
        record->entries = static_cast<Zi_GENERAL_NAME*>(block);
        // An RDN is kept whole, header included, as the single entry; zi_rdn_print_der expects
        // that SET header.
        record->entries[0] = Zi_GENERAL_NAME{ZI_GN_RDN, ZI_GN_ENTRY_SHARED, record->encoding.length,
                                             record->encoding.data};
        record->count = 1;
        return 0;
    }
    if (record->state != ZI_GN_STATE_NAMES) return Z_ERR_BAD_TYPE;
    // Count first, so the table is allocated once.
    std::int32_t count = 0;
    {
        ZiDerCursor walk(record->encoding.data, record->encoding.length);
        while (!walk.atEnd()) {
            ZiDerElement element;
            // Bad elements and tags above 8 are refused in this counting pass, before anything is
            // allocated or stored in the record.
            if (walk.next(&element) != 0 || element.tag > kHighestChoice) return Z_ERR_BAD_DATA;
            ++count;
        }
    }
    // An empty encoding is valid and has zero entries. The table stays null, so the next request
    // walks the encoding again.
    if (count == 0) return 0;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(record->mem, static_cast<std::uint32_t>(count) * sizeof(Zi_GENERAL_NAME), &block);
    if (rc != 0) return rc;
    auto* entries = static_cast<Zi_GENERAL_NAME*>(block);
    ZiDerCursor walk(record->encoding.data, record->encoding.length);
    for (std::int32_t i = 0; i < count; ++i) {
        ZiDerElement element;
        // The result can be ignored because the counting pass has already read the same bytes
        // without error.
        static_cast<void>(walk.next(&element));
        // Tag 2 becomes type 3, the reverse of identifierOf. Only the content is referenced, since
        // the header can be rebuilt from type and length.
        entries[i] = Zi_GENERAL_NAME{static_cast<std::int32_t>(element.tag) + 1, ZI_GN_ENTRY_SHARED,
                                     element.contentLength, const_cast<std::uint8_t*>(element.content)};
    }
    record->entries = entries;
    record->count = count;
    return 0;
}

// Builds the encoding from the table, in table order, when none is held. Sizes are added up first
// so that one block of the exact length can be filled in a second pass.
[[nodiscard]] int produceEncoding(Zi_GENERAL_NAMES* record) {
    if (record->encoding.data != nullptr) return 0;
    if (record->entries == nullptr || record->count == 0) return Z_ERR_NOT_AVAILABLE;
    // A lone RDN entry already holds its complete element, so it is copied without a new header
    // and the state is set to match.
    if (record->count == 1 && record->entries[0].type == ZI_GN_RDN) {
        void* copy = nullptr;
        int rc = copyBytes(record->mem, record->entries[0].data, record->entries[0].length, &copy);
        if (rc != 0) return rc;
        record->encoding = Z_DATA{record->entries[0].length, static_cast<std::uint8_t*>(copy)};
        record->state = ZI_GN_STATE_RDN;
        return 0;
    }
    // Summed in 64 bits so that several large entries cannot wrap the total before it is compared
    // with the limit.
    std::uint64_t total = 0;
    for (std::int32_t i = 0; i < record->count; ++i) {
        const Zi_GENERAL_NAME& entry = record->entries[i];
        if (entry.type < ZI_GN_OTHER_NAME || entry.type > ZI_GN_REGISTERED_ID) return Z_ERR_BAD_TYPE;
        // An entry with 11 content bytes adds a 2-byte header and its content, 13 in all.
        total += zi_der_header_length(entry.length) + entry.length;
    }
    if (total > 0x7FFFFFFF) return Z_ERR_BAD_LENGTH;
    void* block = nullptr;
    int rc = zi_mem_alloc(record->mem, total == 0 ? 1 : static_cast<std::uint32_t>(total), &block);
    if (rc != 0) return rc;
    auto* out = static_cast<std::uint8_t*>(block);
    std::uint32_t at = 0;
    for (std::int32_t i = 0; i < record->count; ++i) {
        const Zi_GENERAL_NAME& entry = record->entries[i];
        // Writes the header for the same length that was measured above, so the offset ends at the
        // computed total.
        at += zi_der_write_header(identifierOf(entry.type), entry.length, out + at);
        if (entry.length > 0) std::memcpy(out + at, entry.data, entry.length);
        at += entry.length;
    }
    record->encoding = Z_DATA{at, out};
    // The state must follow the new encoding, or a later read of it could take the names for a
    // single RDN.
    record->state = ZI_GN_STATE_NAMES;
    return 0;
}

// Adds a copy of the caller's data at the end of the table and reports its position through
// in->index.
[[nodiscard]] int appendEntry(Zi_GENERAL_NAMES* record, ZI_GN_ENTRY_RECORD* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    // Entries that point into the encoding get their own copies: the encoding is about to go.
    for (std::int32_t i = 0; i < record->count; ++i) {
        Zi_GENERAL_NAME& entry = record->entries[i];
        if (!(entry.flags & ZI_GN_ENTRY_SHARED)) continue;
        void* copy = nullptr;
        int rc = copyBytes(record->mem, entry.data, entry.length, &copy);
        if (rc != 0) return rc;
        entry.data = static_cast<std::uint8_t*>(copy);
        // Cleared together with the pointer change, entry by entry. If a later copy fails, each
        // entry is either still shared with the encoding, which is still there, or owns its block.
        entry.flags &= ~ZI_GN_ENTRY_SHARED;
    }
    void* data = nullptr;
    int rc = copyBytes(record->mem, in->data, in->length, &data);
    if (rc != 0) return rc;
    // The table grows through a local pointer, and the record takes the new one only after
    // success.
    void* table = record->entries;
    rc = zi_mem_realloc_zero(record->mem, static_cast<std::uint32_t>(record->count) * sizeof(Zi_GENERAL_NAME),
                             static_cast<std::uint32_t>(record->count + 1) * sizeof(Zi_GENERAL_NAME), &table);
    if (rc != 0) {
        zi_mem_free(record->mem, data);
        return rc;
    }
    record->entries = static_cast<Zi_GENERAL_NAME*>(table);
    // Flags of 0 mark the data as owned, so dropEntries will free it.
    record->entries[record->count] = Zi_GENERAL_NAME{in->type, 0, in->length, static_cast<std::uint8_t*>(data)};
    // The index is zero-based: the third entry gets 2 and the count becomes 3.
    in->index = record->count++;
    // Comes last, when no entry points into the encoding and nothing can fail any more. The next
    // request for the encoding builds it from the table.
    dropEncoding(record);
    return 0;
}

bool printableText(const std::uint8_t* data, std::uint32_t length) {
    // The terminator must lie inside the data, which is what allows the caller to print it with
    // %s. A single zero byte passes as empty text.
    if (length < 1 || data[length - 1] != 0) return false;
    for (std::uint32_t i = 0; i + 1 < length; ++i) {
        if (data[i] < 0x20 || data[i] > 0x7E) return false;
    }
    return true;
}

void printIp(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length) {
    if (length == kIpv4Length) {
        Z_BIO_printf(stream, "%u.%u.%u.%u", data[0], data[1], data[2], data[3]);
    } else if (length == kIpv6Length) {
        // Writes eight groups of four hex digits without shortening runs of zeros; the bytes 0x20
        // and 0x01 form the group 2001.
        for (std::uint32_t i = 0; i < kIpv6Length; i += 2) {
            Z_BIO_printf(stream, "%s%02x%02x", i == 0 ? "" : ":", data[i], data[i + 1]);
        }
    } else if (printableText(data, length)) {
        Z_BIO_printf(stream, "%s", reinterpret_cast<const char*>(data));
    } else {
        // Any other length that is not terminated text is shown as hex; the large line width and
        // zero indent are meant to keep it on the current line.
        Z_BIO_dump_hex(stream, data, length, 0, ':', 0, kInlineDump);
    }
}

[[nodiscard]] int writeBytes(Z_BIO* stream, const std::uint8_t* data, std::uint32_t length) {
    if (length == 0) return 0;
    return Z_BIO_write(stream, data, static_cast<std::int32_t>(length)) < 0 ? Z_ERR_IO : 0;
}

// Writes one entry without the closing newline, which the caller adds. Failures come from raw
// writes, the DER printers or an unknown type; results of the formatted output are not examined.
[[nodiscard]] int printEntry(Z_BIO* stream, const Zi_GENERAL_NAME& entry, std::int32_t indent) {
    switch (entry.type) {
    case ZI_GN_OTHER_NAME:
    case ZI_GN_X400:
    case ZI_GN_EDI_PARTY: {
        const char* title = entry.type == ZI_GN_OTHER_NAME ? "Other Name:\n"
                            : entry.type == ZI_GN_X400     ? "X400 Address:\n"
                                                           : "EDI Party Name:\n";
        Z_BIO_printf(stream, "%s", title);
        Z_BIO_dump_hex(stream, entry.data, entry.length, 0, ':', indent + kDumpIndentStep, kDumpPerLine);
        return 0;
    }
    // Text choices are written by length, not as C strings, because the content carries no
    // terminator.
    case ZI_GN_RFC822: Z_BIO_printf(stream, "EMAIL: "); return writeBytes(stream, entry.data, entry.length);
    case ZI_GN_DNS: Z_BIO_printf(stream, "DNS: "); return writeBytes(stream, entry.data, entry.length);
    case ZI_GN_URI: Z_BIO_printf(stream, "URI: "); return writeBytes(stream, entry.data, entry.length);
    case ZI_GN_DIRECTORY: Z_BIO_printf(stream, "Directory: "); return zi_name_print_der(entry.data, entry.length, nullptr, stream);
    case ZI_GN_IP: Z_BIO_printf(stream, "IP Address: "); printIp(stream, entry.data, entry.length); return 0;
    case ZI_GN_REGISTERED_ID:
        Z_BIO_printf(stream, "OID: ");
        Z_BIO_dump_hex(stream, entry.data, entry.length, 0, ':', 0, kInlineDump);
        return 0;
    case ZI_GN_RDN: Z_BIO_printf(stream, "RDN: "); return zi_rdn_print_der(entry.data, entry.length, nullptr, stream);
    default: return Z_ERR_BAD_DATA;
    }
}

}  // namespace

// Picks the memory context in order: the caller's, then the library context's default, then the
// global default. The record keeps that choice and uses it for all its later allocations.
int zi_general_names_new(Z_LIB_CTX* lib, Z_MEM* mem, Zi_GENERAL_NAMES** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    // A failure here needs no handling, since a context that is still null falls through to the
    // global default.
    if (mem == nullptr && lib != nullptr) static_cast<void>(zi_lib_ctx_default_mem(lib, &mem));
    if (mem == nullptr) {
        int rc = zi_mem_get_default(&mem);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    // Zeroed memory is what makes the new record valid: no table, no encoding and a count of 0.
    int rc = zi_mem_alloc_zero(mem, sizeof(Zi_GENERAL_NAMES), &block);
    if (rc != 0) return rc;
    auto* record = static_cast<Zi_GENERAL_NAMES*>(block);
    record->lib = lib;
    record->mem = mem;
    *out = record;
    return 0;
}

int zi_general_names_free(Zi_GENERAL_NAMES* record) {
    if (record == nullptr) return 0;
    dropEntries(record);
    dropEncoding(record);
    // The record goes last because its own mem field is needed for every release before it.
    zi_mem_free(record->mem, record);
    return 0;
}

int zi_general_names_set_info(Zi_GENERAL_NAMES* record, std::int32_t id, void* value) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_GN_INFO_STATE:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // Stored without a check; a value that is neither names nor RDN is refused later, when
        // entries are produced from the encoding.
        record->state = *static_cast<const std::int32_t*>(value);
        return 0;
    case ZI_GN_INFO_ENCODING: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        const auto* bytes = static_cast<const Z_DATA*>(value);
        void* copy = nullptr;
        // Copied before the old contents are dropped, so a failed allocation leaves the record as
        // it was, and input that points into the record's own encoding is still readable.
        int rc = copyBytes(record->mem, bytes->data, bytes->length, &copy);
        if (rc != 0) return rc;
        dropEntries(record);
        dropEncoding(record);
        record->encoding = Z_DATA{bytes->length, static_cast<std::uint8_t*>(copy)};
        return 0;
    }
    case ZI_GN_INFO_ENTRY: return appendEntry(record, static_cast<ZI_GN_ENTRY_RECORD*>(value));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Count and entry requests may build the table and an encoding request may build the encoding, so
// reading can allocate, fail and change the record.
int zi_general_name_get_info(Zi_GENERAL_NAMES* record, std::int32_t id, void* out) {
    if (record == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_GN_INFO_COUNT: {
        int rc = produceEntries(record);
        if (rc != 0) return rc;
        *static_cast<std::int32_t*>(out) = record->count;
        return 0;
    }
    case ZI_GN_INFO_STATE: *static_cast<std::int32_t*>(out) = record->state; return 0;
    case ZI_GN_INFO_ENCODING: {
        // The caller receives a pointer to the record's own block, which stays valid until an
        // entry is appended, a new encoding is set or the record is freed.
        int rc = produceEncoding(record);
        if (rc != 0) return rc;
        *static_cast<Z_DATA*>(out) = record->encoding;
        return 0;
    }
    case ZI_GN_INFO_ENTRY: {
        int rc = produceEntries(record);
        if (rc != 0) return rc;
        auto* entry = static_cast<ZI_GN_ENTRY_RECORD*>(out);
        // The caller chooses the entry by setting index beforehand; valid values run from 0 to
        // count - 1.
        if (entry->index < 0 || entry->index >= record->count) return Z_ERR_BAD_RANGE;
        const Zi_GENERAL_NAME& held = record->entries[entry->index];
        // Not a copy: the pointer refers to the entry's own block or into the encoding, and the
        // caller must not free it.
        entry->data = held.data;
        entry->length = held.length;
        entry->type = held.type;
        return 0;
    }
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_general_names_print(Zi_GENERAL_NAMES* record, Z_BIO* stream, std::int32_t indent) {
    if (record == nullptr || stream == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t count = 0;
    // Asking for the count also builds the table, which is why the loop may read record->entries
    // directly.
    int rc = zi_general_name_get_info(record, ZI_GN_INFO_COUNT, &count);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < count; ++i) {
        // Pads with an empty string to the given width, so an indent of 4 writes four spaces.
        Z_BIO_printf(stream, "%*s", indent, "");
        rc = printEntry(stream, record->entries[i], indent);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "\n");
    }
    return 0;
}

// Prints one SET of type and value pairs as name=value, joined by "+" when there are several.
// Output goes straight to the stream, so pairs written before a malformed one stay there.
int zi_rdn_print_der(const std::uint8_t* der, std::uint32_t length, std::uint32_t* consumed, Z_BIO* stream) {
    ZiDerElement set;
    if (der == nullptr || length == 0 || der[0] != ZI_DER_SET || zi_der_read(der, length, &set) != 0) {
        return Z_ERR_BAD_DATA;
    }
    ZiDerCursor values(set);
    for (bool first = true; !values.atEnd(); first = false) {
        ZiDerElement pair;
        ZiDerElement type;
        ZiDerElement value;
        if (!values.nextIs(ZI_DER_SEQUENCE, &pair)) return Z_ERR_BAD_DATA;
        ZiDerCursor inside(pair);
        // Each pair must be exactly an OID and one value of universal class, with nothing behind
        // them.
        if (inside.expect(ZI_DER_OID, &type) != 0 || inside.next(&value) != 0 || !inside.atEnd() ||
            value.tagClass() != 0) {
            return Z_ERR_BAD_DATA;
        }
        if (!first) Z_BIO_printf(stream, "+");
        const char* name = nullptr;
        // An OID without a known name is printed in dotted form instead of failing the whole name.
        if (zi_oid_name_from_der(type.content, static_cast<std::int32_t>(type.contentLength), &name) == 0 &&
            name != nullptr) {
            Z_BIO_printf(stream, "%s", name);
        } else {
            char dotted[kDottedText];
            int rc = Z_OID_to_string(type.content, static_cast<std::int32_t>(type.contentLength), sizeof dotted, dotted);
            if (rc != 0) return rc;
            Z_BIO_printf(stream, "%s", dotted);
        }
        Z_BIO_printf(stream, "=");
        char text[kValueText];
        // Each value must fit the fixed text buffer; a conversion error ends the printing and is
        // passed on.
        int rc = zi_cert_name_value_to_text(value.identifier, value.content, value.contentLength, sizeof text, text);
        if (rc != 0) return rc;
        Z_BIO_printf(stream, "%s", text);
    }
    if (consumed != nullptr) *consumed = set.total();
    return 0;
}

// Prints the RDNs in their encoded order, separated by ", ". An empty SEQUENCE prints nothing and
// succeeds.
int zi_name_print_der(const std::uint8_t* der, std::uint32_t length, std::uint32_t* consumed, Z_BIO* stream) {
    ZiDerElement sequence;
    if (der == nullptr || length == 0 || der[0] != ZI_DER_SEQUENCE || zi_der_read(der, length, &sequence) != 0) {
        return Z_ERR_BAD_DATA;
    }
    ZiDerCursor rdns(sequence);
    for (bool first = true; !rdns.atEnd(); first = false) {
        if (!first) Z_BIO_printf(stream, ", ");
        const std::uint32_t at = rdns.position();
        std::uint32_t used = 0;
        // The RDN printer checks the SET header itself, so it is given the remaining bytes from
        // the start of the element, not just its content.
        int rc = zi_rdn_print_der(sequence.content + at, sequence.contentLength - at, &used, stream);
        if (rc != 0) return rc;
        ZiDerElement skipped;
        // Moves the cursor past the RDN just printed; without this step the loop would print the
        // same one for ever.
        if (rdns.next(&skipped) != 0) return Z_ERR_BAD_DATA;
    }
    if (consumed != nullptr) *consumed = sequence.total();
    return 0;
}

int zi_name_attr_oid(Z_DATA* out, std::int32_t attribute) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    for (const Attribute& row : kAttributes) {
        if (row.id != attribute) continue;
        // Points into the constant table, with const cast away only to fit Z_DATA, so callers must
        // neither change nor free the bytes.
        out->data = const_cast<std::uint8_t*>(row.oid.bytes);
        out->length = row.oid.length;
        return 0;
    }
    return Z_ERR_BAD_VALUE;
}
