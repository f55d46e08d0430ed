// The extension object: its identity (a kind of the table or a bare OID), critical flag and
// value, set and read by info id, with the typed readers of the kinds that have them. Readers
// walk the value where it lies and check every header against the bytes that remain.

#include "cert_ext.h"

#include "asn1/der_cursor.h"
#include "cert_ext_programs.h"
#include "cert_general_names.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"
#include "z_lib_ctx.h"

#include <cstring>
#include <iterator>

namespace {

// Resource type and subtype under which zi_ext_set_id asks the library context for a kind's
// methods.
constexpr std::int32_t kKindMethodsType = 5200;
constexpr std::int32_t kKindMethodsSubtype = 1;
// Node group in the decoded tree that holds the authority key identifier's fields. The item ids
// inside it are the info ids 1 to 3, so authorityKeyField passes the id through unchanged.
constexpr std::int32_t kAkiNodes = 98;
// DER admits a single encoding for TRUE, so basicConstraintsCa refuses a content byte other than 0
// or this one.
constexpr std::uint8_t kCaTrue = 0xFF;

// An OID's content bytes without tag and length. The longest row uses 9 of the 10 bytes, and
// length tells how many count.
struct OidBytes {
    std::uint8_t length;
    std::uint8_t bytes[10];
};
// One known kind. The row carries no kind number, because its position in kKinds supplies it.
struct KindRow {
    OidBytes oid;
    const char* name;
};

// Arc 2.5.29.n in DER content form: the first byte packs the first two arcs as 2 * 40 + 5 = 0x55,
// then 0x1D is 29. A single byte holds n, so n must stay below 128.
#define CE(n) {3, {0x55, 0x1D, n}}
#define PKIX_OCSP(n) {9, {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, n}}
// Row order is part of the interface: a kind is ZI_EXT_KIND_FIRST plus the row index. Basic
// constraints (arc 19) sits in row 5 and is therefore 0x4005, matching the enum in the header.
// Inserting or reordering rows would shift the kinds after them, so a new row belongs at the end
// together with a higher ZI_EXT_KIND_LAST.
constexpr KindRow kKinds[] = {
    {CE(14), "X509v3 Subject Key Identifier"},
    {CE(15), "X509v3 Key Usage"},
    {CE(16), "X509v3 Private Key Usage Period"},
    {CE(17), "X509v3 Subject Alternative Name"},
    {CE(18), "X509v3 Issuer Alternative Name"},
    {CE(19), "X509v3 Basic Constraints"},
    {CE(20), "X509v3 CRL Number"},
    {CE(21), "X509v3 CRL Reason Code"},
    {CE(23), "X509v3 CRL Instruction Code"},
    {CE(24), "X509v3 CRL Invalidity Date"},
    {CE(27), "X509v3 Delta CRL Indicator"},
    {CE(28), "X509v3 CRL Issuing Distribution Point"},
    {CE(29), "X509v3 CRL Certificate Issuer"},
    {CE(30), "X509v3 Name Constraints"},
    {CE(31), "X509v3 CRL Distribution Points"},
    {CE(32), "X509v3 Certificate Policies"},
    {CE(35), "X509v3 Authority Key Identifier"},
    {CE(37), "X509v3 Extended Key Usage"},
    {PKIX_OCSP(2), "OCSP nonce"},
    {PKIX_OCSP(3), "OCSP CRL"},
    {PKIX_OCSP(5), "OCSP No Check"},
    {{8, {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01}}, "X509v3 Authority Info Access"},
    {{9, {0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x01, 0x0D}}, "Netscape Comment"},
    {{9, {0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x01, 0x01}}, "Netscape Certificate Extension"},
    {PKIX_OCSP(4), "OCSP response"},
    {CE(33), "X509v3 Certificate Policy Mappings"},
    {CE(36), "X509v3 Certificate Policy Constraints"},
    {CE(54), "X509v3 Certificate Inhibit anyPolicy"},
    {CE(9), "X509v3 Subject Directory Attributes"},
    {CE(46), "X509v3 Freshest CRL"},
};
#undef CE
// 0x401D - 0x4000 + 1 gives 30 rows. This catches a missing or extra row, but not two rows that
// were swapped.
static_assert(std::size(kKinds) == ZI_EXT_KIND_LAST - ZI_EXT_KIND_FIRST + 1, "one row per kind");

// Response types of the acceptable-responses extension: id-pkix-ocsp-basic, mask bit 1.
constexpr std::uint8_t kOcspBasic[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};
#undef PKIX_OCSP

// Finds the allocator for an extension whose mem was left null, as in a structure the caller
// supplied: the library context's default first, then the global default. The answer is kept in
// the extension, so buffers allocated now are later freed through the same allocator. Failures of
// both lookups are dropped, so the result can still be null.
Z_MEM* memoryOf(Z_EXT* extension) {
    if (extension->mem == nullptr) {
        if (extension->lib != nullptr) static_cast<void>(zi_lib_ctx_default_mem(extension->lib, &extension->mem));
        if (extension->mem == nullptr) static_cast<void>(zi_mem_get_default(&extension->mem));
    }
    return extension->mem;
}

// Frees the cached authority key tree. zi_ext_set_field and zi_ext_set_key_usage call it after
// storing, since a tree decoded from the previous value would otherwise keep answering for the new
// one.
void dropDecoded(Z_EXT* extension) {
    if (extension->decoded != nullptr) zi_node_tree_free(extension->decoded);
    extension->decoded = nullptr;
}

// Stores bytes in a field: adopted (pointing at the caller's), or copied into an owned buffer.
[[nodiscard]] int storeField(Z_EXT* extension, Z_DATA* field, std::int32_t ownedFlag, std::int32_t adopt,
                             const Z_DATA* bytes) {
    Z_MEM* mem = memoryOf(extension);
    if (adopt != 0) {
        // The owned flag alone tells whether field->data may be freed. It is cleared along with
        // the free, so that the adopted pointer, which belongs to the caller, is not freed later
        // by Z_EXT_free.
        if (extension->flags & ownedFlag) zi_mem_free(mem, field->data);
        extension->flags &= ~ownedFlag;
        field->data = bytes->data;
        field->length = bytes->length;
        return 0;
    }
    // An owned buffer is reused when the new bytes fit into the current length. The length doubles
    // as the known capacity: after storing 4 bytes over 10, a later 8-byte value allocates a new
    // block although the old one had room.
    if (!(extension->flags & ownedFlag) || field->length < bytes->length) {
        void* block = nullptr;
        // An empty value still gets a one-byte block, so its data pointer is not null.
        // zi_ext_get_value relies on null meaning that no value was set.
        int rc = zi_mem_alloc(mem, bytes->length == 0 ? 1 : bytes->length, &block);
        if (rc != 0) return rc;
        // The old block is released only after the new allocation succeeded, so a failed
        // allocation leaves the field as it was.
        if (extension->flags & ownedFlag) zi_mem_free(mem, field->data);
        field->data = static_cast<std::uint8_t*>(block);
        extension->flags |= ownedFlag;
    }
    // memmove rather than memcpy, because the source may overlap the buffer being reused. The
    // length test keeps a null source with length 0 away from the call.
    if (bytes->length > 0) std::memmove(field->data, bytes->data, bytes->length);
    field->length = bytes->length;
    return 0;
}

// The value as one whole element of the identifier, or Z_ERR_BAD_DATA.
[[nodiscard]] int wholeElement(const Z_EXT* extension, std::uint8_t identifier, ZiDerElement* out) {
    // Comparing total(), header included, with the value length refuses trailing bytes after the
    // element.
    if (zi_der_read(extension->value.data, extension->value.length, out) != 0 || out->identifier != identifier ||
        out->total() != extension->value.length) {
        return Z_ERR_BAD_DATA;
    }
    return 0;
}

// Fills a Z_DATA that only refers to the bytes and does not own them. The const is cast away
// because Z_DATA has a mutable pointer. The bytes may lie in the constant kind table, so a
// receiver must not write through it.
[[nodiscard]] int putBytes(void* out, const std::uint8_t* data, std::uint32_t length) {
    auto* bytes = static_cast<Z_DATA*>(out);
    bytes->data = const_cast<std::uint8_t*>(data);
    bytes->length = length;
    return 0;
}

// Decodes the value into a tree on first use and answers later calls from that cache. The tree is
// stored in the extension only once the whole value has decoded. A field that is absent from a
// well-formed value gives Z_ERR_NOT_FOUND, while a value that does not decode gives the decoder's
// error or Z_ERR_BAD_DATA.
[[nodiscard]] int authorityKeyField(Z_EXT* extension, std::int32_t id, void* out) {
    if (extension->decoded == nullptr) {
        Z_NODE_TREE* tree = zi_node_tree_new(memoryOf(extension));
        if (tree == nullptr) return Z_ERR_ALLOC_FAILURE;
        std::uint32_t used = 0;
        int rc = extension->value.data == nullptr
                     ? Z_ERR_BAD_DATA
                     : zi_cert_ext_decode_authority_key(tree, extension->value.data, extension->value.length, &used);
        // The value is the one element, nothing after it.
        if (rc == 0 && used != extension->value.length) rc = Z_ERR_BAD_DATA;
        if (rc != 0) {
            // A value that does not decode leaves no cache behind: the next call answers the same.
            zi_node_tree_free(tree);
            return rc;
        }
        extension->decoded = tree;
    }
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(extension->decoded, kAkiNodes, id, nullptr, &item, 0) != 0) return Z_ERR_NOT_FOUND;
    return putBytes(out, item->data, static_cast<std::uint32_t>(item->length));
}

// The first GeneralName [n] of an alternative-name value.
[[nodiscard]] int alternativeName(Z_EXT* extension, std::uint32_t n, void* out) {
    // Walks the names in order and returns the content of the first one whose context tag equals
    // n, without its header. With n = 2 and the value 30 05 82 03 61 2E 62, the result is the
    // three bytes 61 2E 62, still inside the extension's value. A name outside the context class
    // ends the walk, and a tag that is not present answers Z_ERR_BAD_DATA as well.
    ZiDerElement sequence;
    int rc = wholeElement(extension, ZI_DER_SEQUENCE, &sequence);
    if (rc != 0) return rc;
    ZiDerCursor names(sequence);
    while (!names.atEnd()) {
        ZiDerElement name;
        if (names.next(&name) != 0 || name.tagClass() != ZI_DER_CONTEXT) break;
        if (name.tag == n) return putBytes(out, name.content, name.contentLength);
    }
    return Z_ERR_BAD_DATA;
}

[[nodiscard]] int alternativeNames(Z_EXT* extension, void* out) {
    ZiDerElement sequence;
    // The length is tested first so that data[0] is not read from an empty value.
    if (extension->value.length == 0 || extension->value.data[0] != ZI_DER_SEQUENCE ||
        zi_der_read(extension->value.data, extension->value.length, &sequence) != 0) {
        return Z_ERR_BAD_DATA;
    }
    auto* record = static_cast<Zi_GENERAL_NAMES*>(out);
    // The record receives the content of the SEQUENCE, that is, the names without the outer
    // header. The state is set only after the encoding was accepted.
    Z_DATA content{sequence.contentLength, const_cast<std::uint8_t*>(sequence.content)};
    int rc = zi_general_names_set_info(record, ZI_GN_INFO_ENCODING, &content);
    std::int32_t state = ZI_GN_STATE_NAMES;
    if (rc == 0) rc = zi_general_names_set_info(record, ZI_GN_INFO_STATE, &state);
    return rc;
}

// Reads the leading BOOLEAN of the SEQUENCE. An empty sequence (30 00), or one that starts with
// something else such as the path length, reports 0, as the flag defaults to FALSE. The value 30
// 03 01 01 FF reports 255, the raw content byte, so callers should test for non-zero rather than
// for 1.
[[nodiscard]] int basicConstraintsCa(Z_EXT* extension, void* out) {
    ZiDerElement sequence;
    int rc = wholeElement(extension, ZI_DER_SEQUENCE, &sequence);
    if (rc != 0) return rc;
    ZiDerCursor inside(sequence);
    ZiDerElement first;
    if (inside.atEnd() || inside.next(&first) != 0 || first.identifier != 0x01) {
        *static_cast<std::int32_t*>(out) = 0;
        return 0;
    }
    if (first.contentLength != 1 || (first.content[0] != 0 && first.content[0] != kCaTrue)) return Z_ERR_BAD_DATA;
    *static_cast<std::int32_t*>(out) = first.content[0];
    return 0;
}

// Skips an optional leading BOOLEAN and then expects exactly one INTEGER as the last element. The
// value 30 06 01 01 FF 02 01 03 gives 3. An empty sequence, or one holding just the BOOLEAN, has
// no limit and answers Z_ERR_NOT_AVAILABLE, which callers must keep apart from a limit of 0.
[[nodiscard]] int basicConstraintsPathLength(Z_EXT* extension, void* out) {
    ZiDerElement sequence;
    int rc = wholeElement(extension, ZI_DER_SEQUENCE, &sequence);
    if (rc != 0) return rc;
    ZiDerCursor inside(sequence);
    if (inside.atEnd()) return Z_ERR_NOT_AVAILABLE;
    ZiDerElement element;
    if (inside.next(&element) != 0) return Z_ERR_BAD_DATA;
    if (element.identifier == 0x01 && element.contentLength == 1) {
        if (inside.atEnd()) return Z_ERR_NOT_AVAILABLE;
        if (inside.next(&element) != 0) return Z_ERR_BAD_DATA;
    }
    // More than four content bytes would not fit the 32-bit result.
    if (!inside.atEnd() || element.identifier != ZI_DER_INTEGER || element.contentLength == 0 ||
        element.contentLength > 4) {
        return Z_ERR_BAD_DATA;
    }
    // Starts from the sign, so short negative numbers extend correctly: content FF starts at -1
    // and stays -1, while 01 00 starts at 0 and becomes 1, then 256. The shift is done unsigned,
    // because shifting a negative signed value left was undefined before C++20.
    std::int32_t value = (element.content[0] & 0x80) ? -1 : 0;
    for (std::uint32_t i = 0; i < element.contentLength; ++i) {
        value = static_cast<std::int32_t>((static_cast<std::uint32_t>(value) << 8) | element.content[i]);
    }
    *static_cast<std::int32_t*>(out) = value;
    return 0;
}

// Reads the BIT STRING by fixed offsets: tag, length, unused-bit count, then one or two bytes of
// bits. The first byte of bits becomes the low byte of the mask and the second the high one, so 03
// 03 07 06 80 gives 0x8006. zi_ext_set_key_usage writes the same layout.
[[nodiscard]] int keyUsage(Z_EXT* extension, void* out) {
    if (extension->kind != ZI_EXT_KEY_USAGE) return Z_ERR_BAD_DATA;
    const std::uint32_t length = extension->value.length;
    // Only these two sizes are accepted, which also guarantees that the reads of v[0] to v[3], and
    // of v[4] for length 5, stay inside the value.
    if (length != 4 && length != 5) return Z_ERR_BAD_LENGTH;
    const std::uint8_t* v = extension->value.data;
    if (v[0] != ZI_DER_BIT_STRING || v[1] != length - 2) return Z_ERR_BAD_DATA;
    std::uint32_t mask = v[3];
    if (length == 5) mask |= static_cast<std::uint32_t>(v[4]) << 8;
    *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(mask);
    return 0;
}

// Collects the listed response types as mask bits. The result is zeroed up front; an OID other
// than the basic one is passed over without an error, but an element that is not an OID ends the
// read with Z_ERR_BAD_DATA.
[[nodiscard]] int responseTypes(Z_EXT* extension, void* out) {
    auto* mask = static_cast<std::int32_t*>(out);
    *mask = 0;
    ZiDerElement sequence;
    if (extension->value.length == 0 || extension->value.data[0] != ZI_DER_SEQUENCE ||
        zi_der_read(extension->value.data, extension->value.length, &sequence) != 0) {
        return Z_ERR_BAD_DATA;
    }
    ZiDerCursor oids(extension->value.data + sequence.headerLength, extension->value.length - sequence.headerLength);
    while (!oids.atEnd()) {
        ZiDerElement oid;
        if (!oids.nextIs(ZI_DER_OID, &oid)) return Z_ERR_BAD_DATA;
        if (oid.contentLength == sizeof kOcspBasic && std::memcmp(oid.content, kOcspBasic, sizeof kOcspBasic) == 0) {
            *mask |= 1;
        }
    }
    return 0;
}

// Returns the first content byte. Z_EXT_get_info calls this without a kind check, so the
// ENUMERATED tag of the value is what decides whether it can be read.
[[nodiscard]] int enumerated(Z_EXT* extension, void* out) {
    ZiDerElement element;
    if (zi_der_read(extension->value.data, extension->value.length, &element) != 0 ||
        element.identifier != ZI_DER_ENUMERATED || element.contentLength == 0) {
        return Z_ERR_FAILED;
    }
    *static_cast<std::int32_t*>(out) = element.content[0];
    return 0;
}

bool kindIs(const Z_EXT* extension, std::int32_t kind) { return extension->kind == kind; }

}  // namespace

// Linear search of the table; the row found becomes the kind number. An unknown OID answers
// Z_ERR_NOT_FOUND, which zi_ext_set_field takes as a sign to store the OID itself.
int zi_ext_kind_from_oid(const std::uint8_t* oid, std::uint32_t length, std::int32_t* kind) {
    if (oid == nullptr || kind == nullptr) return Z_ERR_NULL_ARG;
    for (std::size_t row = 0; row < std::size(kKinds); ++row) {
        // Lengths are compared first, so memcmp reads no further than the bytes of a row.
        if (kKinds[row].oid.length == length && std::memcmp(kKinds[row].oid.bytes, oid, length) == 0) {
            *kind = ZI_EXT_KIND_FIRST + static_cast<std::int32_t>(row);
            return 0;
        }
    }
    return Z_ERR_NOT_FOUND;
}

int zi_ext_kind_oid(std::int32_t kind, const std::uint8_t** oid, std::uint32_t* length) {
    // ZI_EXT_KIND_NONE is -1 and so falls below the range, which keeps it from becoming an index.
    // The pointer handed out refers to the static table and must not be freed.
    if (kind < ZI_EXT_KIND_FIRST || kind > ZI_EXT_KIND_LAST || oid == nullptr) return Z_ERR_NOT_FOUND;
    const KindRow& row = kKinds[kind - ZI_EXT_KIND_FIRST];
    *oid = row.oid.bytes;
    if (length != nullptr) *length = row.oid.length;
    return 0;
}

int zi_ext_kind_name(std::int32_t kind, const char** name) {
    if (kind < ZI_EXT_KIND_FIRST || kind > ZI_EXT_KIND_LAST || name == nullptr) return Z_ERR_NOT_FOUND;
    *name = kKinds[kind - ZI_EXT_KIND_FIRST].name;
    return 0;
}

// Changes the kind and loads the kind's methods if it has them; only CRL distribution points are
// looked up. Without a library context there is nowhere to look, and the kind alone is set.
int zi_ext_set_id(Z_EXT* extension, std::int32_t kind) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    if (extension->kind == kind) return 0;
    extension->kind = kind;
    if (extension->lib == nullptr) return 0;
    // Methods of the previous kind must go before the early returns below, or they would keep
    // answering for the new kind.
    extension->methods = nullptr;
    if (kind != ZI_EXT_CRL_DISTRIBUTION_POINTS) return 0;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(extension->lib, kKindMethodsType, kKindMethodsSubtype, 0, nullptr, &item);
    // A missing resource is not an error: the extension then works without methods, and info ids
    // it does not handle itself answer Z_ERR_BAD_VALUE. Other failures are returned, with the new
    // kind already in place.
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    const void* data = nullptr;
    rc = Z_RES_ITEM_get_data(item, &data);
    if (rc != 0) return rc;
    // The extension only borrows the methods, and Z_EXT_free does not release them.
    extension->methods = static_cast<const ZI_EXT_KIND_METHODS*>(data);
    return 0;
}

// Sets the OID or the value. A known OID is turned into its kind and its bytes are not stored,
// since the table can give them back; an unknown one is stored in the oid field.
int zi_ext_set_field(Z_EXT* extension, std::int32_t which, std::int32_t adopt, const Z_DATA* bytes) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    if (bytes == nullptr) return Z_ERR_NULL_ARG;
    int rc = 0;
    if (which == ZI_EXT_FIELD_OID) {
        std::int32_t kind = 0;
        if (bytes->data != nullptr && zi_ext_kind_from_oid(bytes->data, bytes->length, &kind) == 0) {
            rc = zi_ext_set_id(extension, kind);
            dropDecoded(extension);
            return rc;
        }
        // The kind has to be cleared, because reading ZI_EXT_INFO_OID prefers the table's OID
        // whenever a kind is set.
        extension->kind = ZI_EXT_KIND_NONE;
        extension->methods = nullptr;
        rc = storeField(extension, &extension->oid, ZI_EXT_OWNS_OID, adopt, bytes);
    } else if (which == ZI_EXT_FIELD_VALUE) {
        rc = storeField(extension, &extension->value, ZI_EXT_OWNS_VALUE, adopt, bytes);
    } else {
        return Z_ERR_BAD_DATA;
    }
    dropDecoded(extension);
    return rc;
}

// Builds the BIT STRING for a mask whose low byte is the first byte of bits. A mask up to 0xFF
// takes the 4-byte form; for example, 0x06 becomes 03 02 00 06.
int zi_ext_set_key_usage(Z_EXT* extension, std::uint32_t mask) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    extension->kind = ZI_EXT_KEY_USAGE;
    std::uint8_t bytes[5] = {ZI_DER_BIT_STRING, 0x02, 0x00, static_cast<std::uint8_t>(mask & 0xFF), 0};
    std::uint32_t length = 4;
    if (mask > 0xFF) {
        const auto second = static_cast<std::uint8_t>((mask >> 8) & 0xFF);
        std::uint8_t unused = 8;
        if (second != 0) {
            // Counts the zero bits at the low end of the second byte, which DER reports as unused.
            // For 0x8006 the second byte is 0x80, so the count is 7 and the value becomes 03 03 07
            // 06 80.
            unused = 0;
            while (!(second & (1u << unused))) ++unused;
        }
        bytes[1] = 0x03;
        bytes[2] = unused;
        bytes[4] = second;
        length = 5;
    }
    const Z_DATA value{length, bytes};
    // The bytes live on this function's stack, so they must be copied and not adopted.
    int rc = storeField(extension, &extension->value, ZI_EXT_OWNS_VALUE, 0, &value);
    dropDecoded(extension);
    return rc;
}

// Builds a SEQUENCE of OIDs from the mask. Bit 1 gives 2 header bytes, 2 for the OID's header and
// 9 of OID content, 13 in total, with 0x0B = 2 + 9 as the sequence length. Without that bit the
// value is the empty sequence 30 00.
int zi_ext_set_response_types(Z_EXT* extension, std::uint32_t mask) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    extension->kind = ZI_EXT_OCSP_RESPONSE;
    std::uint8_t bytes[13] = {ZI_DER_SEQUENCE, 0x00};
    std::uint32_t length = 2;
    if (mask & 1) {
        bytes[1] = 0x0B;
        bytes[2] = ZI_DER_OID;
        bytes[3] = sizeof kOcspBasic;
        std::memcpy(bytes + 4, kOcspBasic, sizeof kOcspBasic);
        length = 13;
    }
    // The old value is dropped before the new one is stored, so a failed allocation leaves the
    // extension without a value.
    if (extension->flags & ZI_EXT_OWNS_VALUE) zi_mem_free(memoryOf(extension), extension->value.data);
    extension->flags &= ~ZI_EXT_OWNS_VALUE;
    extension->value = Z_DATA{0, nullptr};
    const Z_DATA value{length, bytes};
    return storeField(extension, &extension->value, ZI_EXT_OWNS_VALUE, 0, &value);
}

int zi_ext_get_value(Z_EXT* extension, Z_DATA* out) {
    if (extension == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Lets the kind's methods produce the value when none was set. Z_ERR_NOT_SUPPORTED is
    // tolerated, and the caller then receives whatever the value field holds, possibly a null
    // pointer with length 0. The result refers to the extension's own field and is not a copy.
    if (extension->value.data == nullptr && extension->methods != nullptr && extension->methods->buildValue != nullptr) {
        int rc = extension->methods->buildValue(extension, 1, 0, 0);
        if (rc != 0 && rc != Z_ERR_NOT_SUPPORTED) return rc;
    }
    *out = extension->value;
    return 0;
}

int Z_EXT_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t, Z_EXT** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    // The caller's allocator wins, then the library context's default, then the global one. The
    // choice is stored in the object, because Z_EXT_free must use the same allocator.
    if (mem == nullptr && lib != nullptr) {
        int rc = zi_lib_ctx_default_mem(lib, &mem);
        if (rc != 0) return rc;
    }
    if (mem == nullptr) {
        int rc = zi_mem_get_default(&mem);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    // Zeroed memory leaves the value, OID, decoded tree and methods empty, so only the fields that
    // differ from zero are set below.
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_EXT), &block);
    if (rc != 0) return rc;
    auto* extension = static_cast<Z_EXT*>(block);
    extension->lib = lib;
    extension->flags = ZI_EXT_MADE;
    // Needs setting explicitly, because the zero left by the allocation is not ZI_EXT_KIND_NONE.
    extension->kind = ZI_EXT_KIND_NONE;
    extension->mem = mem;
    *out = extension;
    return 0;
}

// Releases what the extension owns and then, if Z_EXT_new made it, the object itself. A structure
// supplied by the caller is only emptied: its owned flags and pointers are reset, so freeing it
// again does not release the same buffers twice.
int Z_EXT_free(Z_EXT* extension) {
    if (extension == nullptr) return 0;
    // Taken before anything is released, as the last step frees the structure that holds the
    // pointer.
    Z_MEM* mem = memoryOf(extension);
    if (extension->flags & ZI_EXT_OWNS_VALUE) zi_mem_free(mem, extension->value.data);
    if (extension->flags & ZI_EXT_OWNS_OID) zi_mem_free(mem, extension->oid.data);
    extension->value = Z_DATA{0, nullptr};
    extension->oid = Z_DATA{0, nullptr};
    extension->flags &= ~(ZI_EXT_OWNS_VALUE | ZI_EXT_OWNS_OID);
    dropDecoded(extension);
    if (extension->flags & ZI_EXT_MADE) zi_mem_free(mem, extension);
    return 0;
}

// Dispatches on the info id, and the id also decides what out must point to: an int32 for numbers,
// a Z_DATA for bytes, or a record or pointer for others. Byte results refer to storage of the
// extension or the kind table, so they last only as long as that storage. An id that needs another
// kind answers Z_ERR_BAD_VALUE.
int Z_EXT_get_info(Z_EXT* extension, std::int32_t id, void* out) {
    if (extension == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    auto* number = static_cast<std::int32_t*>(out);
    if (id >= ZI_EXT_INFO_AKI_KEY_ID && id <= ZI_EXT_INFO_AKI_SERIAL) {
        return kindIs(extension, ZI_EXT_AUTHORITY_KEY_ID) ? authorityKeyField(extension, id, out) : Z_ERR_BAD_VALUE;
    }
    // Ids 0x4200 to 0x4208 carry the GeneralName tag in their offset: 0x4202 asks for tag 2. The
    // next id, 0x4209, is the whole record and is handled in the switch.
    if (id >= ZI_EXT_INFO_SAN_FIRST && id < ZI_EXT_INFO_SAN_RECORD) {
        if (!kindIs(extension, ZI_EXT_SUBJECT_ALT_NAME)) return Z_ERR_BAD_VALUE;
        return alternativeName(extension, static_cast<std::uint32_t>(id - ZI_EXT_INFO_SAN_FIRST), out);
    }
    if (id >= ZI_EXT_INFO_IAN_FIRST && id < ZI_EXT_INFO_IAN_RECORD) {
        if (!kindIs(extension, ZI_EXT_ISSUER_ALT_NAME)) return Z_ERR_BAD_VALUE;
        return alternativeName(extension, static_cast<std::uint32_t>(id - ZI_EXT_INFO_IAN_FIRST), out);
    }
    switch (id) {
    case ZI_EXT_INFO_SAN_RECORD:
        return kindIs(extension, ZI_EXT_SUBJECT_ALT_NAME) ? alternativeNames(extension, out) : Z_ERR_BAD_VALUE;
    case ZI_EXT_INFO_IAN_RECORD:
        return kindIs(extension, ZI_EXT_ISSUER_ALT_NAME) ? alternativeNames(extension, out) : Z_ERR_BAD_VALUE;
    case ZI_EXT_INFO_KEY_USAGE: return keyUsage(extension, out);
    case ZI_EXT_INFO_CRITICAL: *number = extension->critical; return 0;
    case ZI_EXT_INFO_VALUE: return zi_ext_get_value(extension, static_cast<Z_DATA*>(out));
    case ZI_EXT_INFO_OID: {
        // A known kind answers with its table OID. The stored bytes are consulted only for a bare
        // OID, and Z_ERR_NOT_FOUND means that neither is there.
        if (extension->kind != ZI_EXT_KIND_NONE) {
            const std::uint8_t* oid = nullptr;
            std::uint32_t length = 0;
            int rc = zi_ext_kind_oid(extension->kind, &oid, &length);
            if (rc != 0) return rc;
            return putBytes(out, oid, length);
        }
        if (extension->oid.data == nullptr) return Z_ERR_NOT_FOUND;
        return putBytes(out, extension->oid.data, extension->oid.length);
    }
    case ZI_EXT_INFO_KIND: *number = extension->kind; return 0;
    case ZI_EXT_INFO_NAME: return zi_ext_kind_name(extension->kind, static_cast<const char**>(out));
    case ZI_EXT_INFO_INDEX: *number = extension->index; return 0;
    case ZI_EXT_INFO_CA:
        return kindIs(extension, ZI_EXT_BASIC_CONSTRAINTS) ? basicConstraintsCa(extension, out) : Z_ERR_BAD_VALUE;
    case ZI_EXT_INFO_PATH_LENGTH:
        return kindIs(extension, ZI_EXT_BASIC_CONSTRAINTS) ? basicConstraintsPathLength(extension, out)
                                                          : Z_ERR_BAD_VALUE;
    case ZI_EXT_INFO_KEY_ID: {
        if (!kindIs(extension, ZI_EXT_SUBJECT_KEY_ID)) return Z_ERR_BAD_VALUE;
        ZiDerElement octets;
        int rc = wholeElement(extension, ZI_DER_OCTET_STRING, &octets);
        if (rc != 0) return rc;
        return putBytes(out, octets.content, octets.contentLength);
    }
    case ZI_EXT_INFO_RESPONSE_TYPES:
        return kindIs(extension, ZI_EXT_OCSP_RESPONSE) ? responseTypes(extension, out) : Z_ERR_BAD_VALUE;
    case ZI_EXT_INFO_ENUMERATED: return enumerated(extension, out);
    case ZI_EXT_INFO_MEM: *static_cast<Z_MEM**>(out) = memoryOf(extension); return 0;
    default:
        // Ids not handled above go to the kind's methods, if zi_ext_set_id loaded some.
        if (extension->methods != nullptr && extension->methods->getInfo != nullptr) {
            return extension->methods->getInfo(extension, id, out);
        }
        return Z_ERR_BAD_VALUE;
    }
}

int Z_EXT_set_info(Z_EXT* extension, std::int32_t id, void* value) {
    if (extension == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    // Objects made by Z_EXT_new copy the bytes they are given. A structure supplied by the caller
    // adopts them instead, so those bytes must outlive its use. The key usage and response type
    // setters copy in both cases.
    const std::int32_t adopt = (extension->flags & ZI_EXT_MADE) ? 0 : 1;
    switch (id) {
    // Normalised to 0 or 1, so a caller may pass 0xFF, the form used in extension lists, and read
    // back 1.
    case ZI_EXT_INFO_CRITICAL: extension->critical = *static_cast<const std::int32_t*>(value) != 0 ? 1 : 0; return 0;
    case ZI_EXT_INFO_VALUE: return zi_ext_set_field(extension, ZI_EXT_FIELD_VALUE, adopt, static_cast<Z_DATA*>(value));
    case ZI_EXT_INFO_OID: return zi_ext_set_field(extension, ZI_EXT_FIELD_OID, adopt, static_cast<Z_DATA*>(value));
    case ZI_EXT_INFO_KIND: return zi_ext_set_id(extension, *static_cast<const std::int32_t*>(value));
    case ZI_EXT_INFO_INDEX: extension->index = *static_cast<const std::int32_t*>(value); return 0;
    case ZI_EXT_INFO_KEY_USAGE:
        return zi_ext_set_key_usage(extension, static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(value)));
    case ZI_EXT_INFO_RESPONSE_TYPES:
        return zi_ext_set_response_types(extension,
                                         static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(value)));
    default:
        if (extension->methods != nullptr && extension->methods->setInfo != nullptr) {
            return extension->methods->setInfo(extension, id, value);
        }
        return Z_ERR_BAD_VALUE;
    }
}
