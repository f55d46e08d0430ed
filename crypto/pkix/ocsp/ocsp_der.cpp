// OCSP messages read with the certificate layer's strict DER cursor and written back from the
// tree's items, one structure of RFC 6960 per function.

#include "ocsp_der.h"

#include "asn1/der_cursor.h"
#include "ocsp_internal.h"
#include "z_err.h"

#include <cstring>

namespace {

// Identifiers of the tags [0], [1] and [2] around other elements, where the constructed bit is
// set.
constexpr std::uint8_t kContext0 = ZI_DER_CONTEXT_CONSTRUCTED;
constexpr std::uint8_t kContext1 = ZI_DER_CONTEXT_CONSTRUCTED | 1;
constexpr std::uint8_t kContext2 = ZI_DER_CONTEXT_CONSTRUCTED | 2;
// The good and unknown states are NULLs under an implicit tag, so they are primitive and have no
// content: 80 00 and 82 00. The revoked state has fields and so uses the constructed kContext1.
constexpr std::uint8_t kGoodStatus = ZI_DER_CONTEXT;
constexpr std::uint8_t kUnknownStatus = ZI_DER_CONTEXT | 2;
constexpr std::uint8_t kNoUnusedBits = 0;
// Versions are small: a one-octet INTEGER in 0..127.
constexpr std::uint8_t kLargestVersion = 0x7F;
// DSA and ECDSA signature algorithms (the X9 arc 1.2.840.10040 and 1.2.840.10045) carry no
// parameters; the RSA ones a NULL.
constexpr std::uint8_t kX9Arc[] = {0x2A, 0x86, 0x48, 0xCE};
constexpr std::uint8_t kNullParameters[] = {ZI_DER_NULL, 0x00};

using Bytes = std::vector<std::uint8_t>;

// Adds an item that points into the caller's buffer, since no copy is asked for: the buffer must
// outlive the use of the tree. An item already held under the same group and id is replaced, and
// any failure is reported as a failed allocation.
[[nodiscard]] int add(Z_NODE_TREE* tree, std::int32_t group, std::int32_t id, std::int32_t tag,
                      const std::uint8_t* data, std::uint32_t length) {
    return zi_node_tree_add(tree, group, id, tag, data, static_cast<std::int32_t>(length), ZI_ITEM_REPLACE) == 0
               ? 0
               : Z_ERR_ALLOC_FAILURE;
}
// Keeps an element with its header, for parts that are written back unchanged by putRaw.
// addContent keeps the octets behind the header, for parts whose header the writer builds again
// with put. Reader and writer have to agree on which form an id holds.
[[nodiscard]] int addWhole(Z_NODE_TREE* tree, std::int32_t group, std::int32_t id, std::int32_t tag,
                           const ZiDerElement& e) {
    return add(tree, group, id, tag, e.start, e.total());
}
[[nodiscard]] int addContent(Z_NODE_TREE* tree, std::int32_t group, std::int32_t id, std::int32_t tag,
                             const ZiDerElement& e) {
    return add(tree, group, id, tag, e.content, e.contentLength);
}
// Stores a number in the length field of an item that has no data. Such an item must be read with
// value() and not passed to putItem or putRaw, which would take the number for the size of a
// buffer.
[[nodiscard]] int addValue(Z_NODE_TREE* tree, std::int32_t group, std::int32_t id, std::int32_t value) {
    return zi_node_tree_add(tree, group, id, ZI_OCSP_TAG_INTEGER, nullptr, value, ZI_ITEM_REPLACE) == 0
               ? 0
               : Z_ERR_ALLOC_FAILURE;
}

// The single element inside an explicit tag, which must hold nothing else.
[[nodiscard]] int explicitInner(const ZiDerElement& outer, std::uint8_t identifier, ZiDerElement* inner) {
    ZiDerCursor c(outer);
    int rc = c.expect(identifier, inner);
    if (rc != 0) return rc;
    return c.atEnd() ? 0 : Z_ERR_BAD_DATA;
}
// As explicitInner, but for an inner element whose tag is itself a choice and cannot be given in
// advance, such as the GeneralName of a requestor.
[[nodiscard]] int explicitAny(const ZiDerElement& outer, ZiDerElement* inner) {
    ZiDerCursor c(outer);
    int rc = c.next(inner);
    if (rc != 0) return rc;
    return c.atEnd() ? 0 : Z_ERR_BAD_DATA;
}

// [0] EXPLICIT INTEGER of a version.
[[nodiscard]] int readVersion(const ZiDerElement& tagged, std::int32_t* value) {
    ZiDerElement integer;
    // The tagged element A0 03 02 01 01 gives version 1. An INTEGER of 00, or one of two octets
    // such as 00 80, is refused; the length is tested before the first octet is looked at.
    int rc = explicitInner(tagged, ZI_DER_INTEGER, &integer);
    if (rc != 0) return rc;
    // DER leaves the default (v1, 0) out: an explicit 0 could not be written back as it came.
    if (integer.contentLength != 1 || integer.content[0] == 0 || integer.content[0] > kLargestVersion) {
        return Z_ERR_BAD_DATA;
    }
    *value = integer.content[0];
    return 0;
}

// AlgorithmIdentifier: the OID's content into (group, id), its one parameter element (or an
// empty item for none) into (group, paramsId).
[[nodiscard]] int readAlgorithm(ZiDerCursor& c, Z_NODE_TREE* tree, std::int32_t group, std::int32_t id,
                                std::int32_t paramsId) {
    ZiDerElement sequence;
    ZiDerElement oid;
    ZiDerElement parameters;
    int rc = c.expect(ZI_DER_SEQUENCE, &sequence);
    if (rc != 0) return rc;
    ZiDerCursor inner(sequence);
    rc = inner.expect(ZI_DER_OID, &oid);
    if (rc == 0 && oid.contentLength == 0) rc = Z_ERR_BAD_DATA;
    // The parameters are optional, so the cursor is asked first whether anything is left; when
    // nothing is, parameters.start stays null. A second element after them is an error.
    if (rc == 0 && !inner.atEnd()) rc = inner.next(&parameters);
    if (rc == 0 && !inner.atEnd()) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    rc = addContent(tree, group, id, ZI_OCSP_TAG_OID, oid);
    if (rc != 0) return rc;
    // The empty item records that the algorithm was read without parameters. putAlgorithm then
    // writes none; with no item at all it would choose a default and might add a NULL that the
    // input did not have.
    if (parameters.start == nullptr) return add(tree, group, paramsId, 0, nullptr, 0);
    return addWhole(tree, group, paramsId, 0, parameters);
}

// BIT STRING of whole octets: the octets after the unused-bits count.
[[nodiscard]] int readSignature(ZiDerCursor& c, Z_NODE_TREE* tree, std::int32_t group, std::int32_t id) {
    ZiDerElement bits;
    int rc = c.expect(ZI_DER_BIT_STRING, &bits);
    if (rc != 0) return rc;
    // The length is tested first because the count octet is part of the content. Signatures with a
    // partial last octet are refused, since the count is not stored and putSignature writes 0 for
    // it.
    if (bits.contentLength == 0 || bits.content[0] != kNoUnusedBits) return Z_ERR_BAD_DATA;
    return add(tree, group, id, ZI_OCSP_TAG_BIT_STRING, bits.content + 1, bits.contentLength - 1);
}

// Reads element i of a SEQUENCE OF SEQUENCE into the tree.
using ElementReader = int (*)(const ZiDerElement& element, Z_NODE_TREE* tree, std::int32_t group, std::int32_t i);

// A SEQUENCE OF SEQUENCE: each element read in turn, then their number into (group, countId).
[[nodiscard]] int readList(const ZiDerElement& list, Z_NODE_TREE* tree, std::int32_t group, std::int32_t countId,
                           ElementReader read) {
    // n is both the index handed to the reader and, after the loop, the count. An empty list is
    // accepted and gives 0.
    ZiDerCursor c(list);
    std::int32_t n = 0;
    while (!c.atEnd()) {
        ZiDerElement element;
        int rc = c.expect(ZI_DER_SEQUENCE, &element);
        if (rc == 0) rc = read(element, tree, group, n);
        // On an error the items of earlier elements stay in the tree while the count is not
        // written, so a tree from a failed decode is only partly filled.
        if (rc != 0) return rc;
        ++n;
    }
    return addValue(tree, group, countId, n);
}

// Keeps the certificate whole under an id that grows with k. Only its outer SEQUENCE has been
// checked by then; the fields inside are not looked at here.
[[nodiscard]] int readCertificate(const ZiDerElement& certificate, Z_NODE_TREE* tree, std::int32_t group,
                                  std::int32_t k) {
    return addWhole(tree, group, ZI_OCSP_CERT_BASE + k, ZI_OCSP_TAG_SEQUENCE, certificate);
}

// [0] EXPLICIT SEQUENCE OF Certificate: each certificate's DER into 512 + k, the count after.
[[nodiscard]] int readCerts(const ZiDerElement& tagged, Z_NODE_TREE* tree, std::int32_t group, std::int32_t countId) {
    ZiDerElement sequence;
    const int rc = explicitInner(tagged, ZI_DER_SEQUENCE, &sequence);
    return rc != 0 ? rc : readList(sequence, tree, group, countId, readCertificate);
}

// Fills the slots of one entry, which start at `base`, for requests and responses alike. The
// hashes and the serial are kept as content octets.
[[nodiscard]] int readCertId(const ZiDerElement& certId, Z_NODE_TREE* tree, std::int32_t base) {
    ZiDerCursor c(certId);
    ZiDerElement nameHash;
    ZiDerElement keyHash;
    ZiDerElement serial;
    int rc = readAlgorithm(c, tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_HASH_ALG, base + ZI_OCSP_E_HASH_PARAMS);
    if (rc == 0) rc = c.expect(ZI_DER_OCTET_STRING, &nameHash);
    if (rc == 0) rc = c.expect(ZI_DER_OCTET_STRING, &keyHash);
    if (rc == 0) rc = c.expect(ZI_DER_INTEGER, &serial);
    // An empty serial is not a valid INTEGER. Its value and size are not judged otherwise: all
    // octets are kept, so a leading 00 or a long serial is written back as it came.
    if (rc == 0 && (serial.contentLength == 0 || !c.atEnd())) rc = Z_ERR_BAD_DATA;
    if (rc == 0) rc = addContent(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_NAME_HASH, ZI_OCSP_TAG_OCTET_STRING, nameHash);
    if (rc == 0) rc = addContent(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_KEY_HASH, ZI_OCSP_TAG_OCTET_STRING, keyHash);
    if (rc == 0) rc = addContent(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_SERIAL, ZI_OCSP_TAG_INTEGER, serial);
    return rc;
}

// [n] EXPLICIT Extensions: the Extensions SEQUENCE whole.
[[nodiscard]] int readExtensions(const ZiDerElement& tagged, Z_NODE_TREE* tree, std::int32_t group, std::int32_t id) {
    // The explicit tag is dropped and the inner SEQUENCE kept with its header; putExplicit adds
    // the tag again. The single extensions are not checked here.
    ZiDerElement sequence;
    int rc = explicitInner(tagged, ZI_DER_SEQUENCE, &sequence);
    if (rc != 0) return rc;
    return addWhole(tree, group, id, ZI_OCSP_TAG_SEQUENCE, sequence);
}

// The group argument is part of the ElementReader signature but not used, because the entries go
// to a group of their own and not to that of the message that holds the count.
[[nodiscard]] int readRequest(const ZiDerElement& request, Z_NODE_TREE* tree, std::int32_t, std::int32_t i) {
    const std::int32_t base = zi_ocsp_entry_base(i);
    ZiDerCursor c(request);
    ZiDerElement certId;
    ZiDerElement tagged;
    int rc = c.expect(ZI_DER_SEQUENCE, &certId);
    if (rc == 0) rc = readCertId(certId, tree, base);
    // nextIs takes the element when it has the given tag; otherwise the cursor stays where it is.
    // An unexpected element is therefore still there for the atEnd test below, which refuses it.
    if (rc == 0 && c.nextIs(kContext0, &tagged)) {
        rc = readExtensions(tagged, tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_EXTENSIONS);
    }
    if (rc == 0 && !c.atEnd()) rc = Z_ERR_BAD_DATA;
    return rc;
}

// A GeneralizedTime (its text) into (group, id).
[[nodiscard]] int readTime(ZiDerCursor& c, Z_NODE_TREE* tree, std::int32_t group, std::int32_t id) {
    // Checks the tag and that there is some text, but not that the text is a valid time.
    ZiDerElement time;
    int rc = c.expect(ZI_DER_GENERALIZED_TIME, &time);
    if (rc == 0 && time.contentLength == 0) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    return addContent(tree, group, id, ZI_OCSP_TAG_GENERALIZED_TIME, time);
}

[[nodiscard]] int readRevoked(const ZiDerElement& revoked, Z_NODE_TREE* tree, std::int32_t base) {
    // The tag [1] replaces the SEQUENCE tag of the revoked fields, so the cursor finds the time
    // directly, with no inner SEQUENCE to open.
    ZiDerCursor c(revoked);
    ZiDerElement tagged;
    ZiDerElement reason;
    int rc = readTime(c, tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_REVOKED_AT);
    if (rc == 0 && c.nextIs(kContext0, &tagged)) {
        rc = explicitInner(tagged, ZI_DER_ENUMERATED, &reason);
        // The reason is one octet of ENUMERATED; which number it holds is not checked here.
        if (rc == 0 && reason.contentLength != 1) rc = Z_ERR_BAD_DATA;
        if (rc == 0) rc = addContent(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_REASON, ZI_OCSP_TAG_ENUMERATED, reason);
    }
    if (rc == 0 && !c.atEnd()) rc = Z_ERR_BAD_DATA;
    return rc;
}

[[nodiscard]] int readSingleResponse(const ZiDerElement& single, Z_NODE_TREE* tree, std::int32_t, std::int32_t i) {
    const std::int32_t base = zi_ocsp_entry_base(i);
    ZiDerCursor c(single);
    ZiDerElement certId;
    ZiDerElement status;
    ZiDerElement tagged;
    int rc = c.expect(ZI_DER_SEQUENCE, &certId);
    if (rc == 0) rc = readCertId(certId, tree, base);
    // The status is one of three tags, so it is taken with next and sorted out by its identifier
    // below.
    if (rc == 0) rc = c.next(&status);
    if (rc != 0) return rc;
    // The identifier and the empty content must both fit: 80 00 is good, while 80 01 00 falls
    // through to the error. Good and unknown are kept whole because their tag is all they say, and
    // it is what putSingleResponse copies back.
    if (status.identifier == kGoodStatus && status.contentLength == 0) {
        rc = addWhole(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_GOOD, 0, status);
    } else if (status.identifier == kUnknownStatus && status.contentLength == 0) {
        rc = addWhole(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_UNKNOWN, 2, status);
    } else if (status.identifier == kContext1) {
        rc = readRevoked(status, tree, base);
    } else {
        rc = Z_ERR_BAD_DATA;
    }
    if (rc == 0) rc = readTime(c, tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_THIS_UPDATE);
    if (rc == 0 && c.nextIs(kContext0, &tagged)) {
        // readTime works on a cursor, so the explicit tag is opened by hand here, and the check
        // that nothing follows the time has to be made as well.
        ZiDerCursor inner(tagged);
        rc = readTime(inner, tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_NEXT_UPDATE);
        if (rc == 0 && !inner.atEnd()) rc = Z_ERR_BAD_DATA;
    }
    if (rc == 0 && c.nextIs(kContext1, &tagged)) {
        rc = readExtensions(tagged, tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_EXTENSIONS);
    }
    if (rc == 0 && !c.atEnd()) rc = Z_ERR_BAD_DATA;
    return rc;
}

// The responder is a choice of name [1] or key hash [2]. Exactly one is read and any other tag is
// an error, so after a success the tree has the item of the form that was found.
[[nodiscard]] int readResponderId(ZiDerCursor& c, Z_NODE_TREE* tree) {
    ZiDerElement tagged;
    ZiDerElement inner;
    if (c.nextIs(kContext1, &tagged)) {
        int rc = explicitInner(tagged, ZI_DER_SEQUENCE, &inner);
        if (rc != 0) return rc;
        // Held with its first octet marked, as a copy the tree owns.
        rc = zi_node_tree_add(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BY_NAME, ZI_OCSP_TAG_SEQUENCE, inner.start,
                              static_cast<std::int32_t>(inner.total()), ZI_ITEM_COPY | ZI_ITEM_REPLACE);
        if (rc != 0) return Z_ERR_ALLOC_FAILURE;
        Z_ITEM* name = nullptr;
        // The lookup is needed to reach the tree's own copy: writing through inner.start would
        // change the caller's input.
        if (zi_node_tree_find(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BY_NAME, nullptr, &name, 0) != 0) {
            return Z_ERR_FAILED;
        }
        // Turns the leading 30 of the Name into the tag [0]. Whoever writes the name out has to
        // put the 30 back, as zi_ocsp_der_response_data does.
        name->data[0] = ZI_DER_CONTEXT_CONSTRUCTED;
        return 0;
    }
    if (c.nextIs(kContext2, &tagged)) {
        int rc = explicitInner(tagged, ZI_DER_OCTET_STRING, &inner);
        if (rc != 0) return rc;
        return addContent(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BY_KEY, ZI_OCSP_TAG_OCTET_STRING, inner);
    }
    return Z_ERR_BAD_DATA;
}

[[nodiscard]] int readResponseData(const ZiDerElement& data, Z_NODE_TREE* tree) {
    ZiDerCursor c(data);
    ZiDerElement tagged;
    ZiDerElement list;
    int rc = 0;
    // An absent version adds no item, and value() then gives 0 for it, which stands for v1. The
    // writer leaves out a 0 again, so both forms survive the round trip.
    if (c.nextIs(kContext0, &tagged)) {
        std::int32_t version = 0;
        rc = readVersion(tagged, &version);
        if (rc == 0) rc = addValue(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_VERSION, version);
    }
    if (rc == 0) rc = readResponderId(c, tree);
    if (rc == 0) rc = readTime(c, tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_PRODUCED_AT);
    if (rc == 0) rc = c.expect(ZI_DER_SEQUENCE, &list);
    // Each SingleResponse fills the entry slots of its index, and the count that the writer loops
    // over is stored last.
    if (rc == 0) rc = readList(list, tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_COUNT, readSingleResponse);
    if (rc == 0 && c.nextIs(kContext1, &tagged)) {
        rc = readExtensions(tagged, tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_EXTENSIONS);
    }
    if (rc == 0 && !c.atEnd()) rc = Z_ERR_BAD_DATA;
    return rc;
}

// ---- writing ------------------------------------------------------------------------------

void put(Bytes& out, std::uint8_t identifier, const std::uint8_t* content, std::uint32_t length) {
    // One identifier octet, one length octet and at most four more for a 32-bit length make 6, so
    // 8 is enough.
    std::uint8_t header[8];
    const std::uint32_t headerLength = zi_der_write_header(identifier, length, header);
    out.insert(out.end(), header, header + headerLength);
    // The test also covers empty items, whose data pointer may be null.
    if (length > 0) out.insert(out.end(), content, content + length);
}
void put(Bytes& out, std::uint8_t identifier, const Bytes& content) {
    put(out, identifier, content.data(), static_cast<std::uint32_t>(content.size()));
}
// An element inside an explicit tag: [outer] { inner-element }.
void putWrapped(Bytes& out, std::uint8_t outer, std::uint8_t inner, const std::uint8_t* content, std::uint32_t length) {
    // The inner element is built first because the outer header needs its full length: the content
    // 01 becomes 02 01 01 and then A0 03 02 01 01.
    Bytes element;
    put(element, inner, content, length);
    put(out, outer, element);
}
void putWrapped(Bytes& out, std::uint8_t outer, std::uint8_t inner, const Bytes& content) {
    putWrapped(out, outer, inner, content.data(), static_cast<std::uint32_t>(content.size()));
}
// A message's outer SEQUENCE around its content, in place of what `out` held.
int finish(Bytes* out, const Bytes& content) {
    // `content` must be a buffer other than *out, which is emptied first. The constant 0 lets the
    // public writers end with a plain return of this call.
    out->clear();
    put(*out, ZI_DER_SEQUENCE, content);
    return 0;
}
// Copies the item's octets with no header, so for an element stored whole the result is the
// element exactly as it was read. The item must not be null.
void putRaw(Bytes& out, const Z_ITEM* item) {
    if (item->length > 0) out.insert(out.end(), item->data, item->data + item->length);
}

// The one lookup that the writers use: an absent item is a null pointer, which putItem reports as
// a failure and putExplicit treats as an optional field left out.
Z_ITEM* node(Z_NODE_TREE* tree, std::int32_t group, std::int32_t id) {
    Z_ITEM* found = nullptr;
    return zi_node_tree_find(tree, group, id, nullptr, &found, 0) == 0 ? found : nullptr;
}
// Reads a number stored by addValue. An absent item and a stored 0 look the same, which suits
// versions and counts.
std::int32_t value(Z_NODE_TREE* tree, std::int32_t group, std::int32_t id) {
    const Z_ITEM* item = node(tree, group, id);
    return item != nullptr ? item->length : 0;
}

// For mandatory fields: false means the item is missing and nothing was written. An item of length
// 0 is still written, as a header with no content such as 04 00.
bool putItem(Bytes& out, std::uint8_t identifier, const Z_ITEM* item) {
    if (item == nullptr) return false;
    put(out, identifier, item->data, static_cast<std::uint32_t>(item->length));
    return true;
}

// The parameters as read when there are any on record, else none for DSA and ECDSA and a
// NULL for the others.
bool putAlgorithm(Bytes& out, const Z_ITEM* oid, const Z_ITEM* parameters) {
    if (oid == nullptr || oid->length <= 0) return false;
    Bytes content;
    put(content, ZI_DER_OID, oid->data, static_cast<std::uint32_t>(oid->length));
    // An item on record decides even when it is empty: putRaw then adds nothing and the OID stands
    // alone, as it was read.
    if (parameters != nullptr) {
        putRaw(content, parameters);
        put(out, ZI_DER_SEQUENCE, content);
        return true;
    }
    // Both arcs begin with the same four octets: 1.2.840.10040 is 2A 86 48 CE 38 and 1.2.840.10045
    // is 2A 86 48 CE 3D. The length is compared first so that memcmp does not read past a shorter
    // OID.
    const bool x9 = oid->length >= static_cast<std::int32_t>(sizeof kX9Arc) &&
                    std::memcmp(oid->data, kX9Arc, sizeof kX9Arc) == 0;
    // The SHA-1 OID 2B 0E 03 02 1A without parameters on record becomes 30 09 06 05 2B 0E 03 02 1A
    // 05 00.
    if (!x9) content.insert(content.end(), kNullParameters, kNullParameters + sizeof kNullParameters);
    put(out, ZI_DER_SEQUENCE, content);
    return true;
}

void putVersion(Bytes& out, std::int32_t version) {
    if (version == 0) return;  // v1 is the default and DER leaves it out
    // One octet holds the version, so it must lie within 1..127 here, the range that readVersion
    // lets through.
    const auto octet = static_cast<std::uint8_t>(version);
    putWrapped(out, kContext0, ZI_DER_INTEGER, &octet, 1);
}

// Writes an optional field whose item is a whole element, so only the outer tag is added. The
// absence of the item is not an error and writes nothing.
void putExplicit(Bytes& out, std::uint8_t identifier, const Z_ITEM* item) {
    if (item == nullptr) return;
    Bytes inner;
    putRaw(inner, item);
    put(out, identifier, inner);
}

bool putCertId(Bytes& out, Z_NODE_TREE* tree, std::int32_t base) {
    Bytes content;
    // The || chain writes the fields in the order the structure demands and stops at the first
    // missing one. They go to a local buffer, so `out` is untouched on failure.
    if (!putAlgorithm(content, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_HASH_ALG),
                      node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_HASH_PARAMS)) ||
        !putItem(content, ZI_DER_OCTET_STRING, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_NAME_HASH)) ||
        !putItem(content, ZI_DER_OCTET_STRING, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_KEY_HASH)) ||
        !putItem(content, ZI_DER_INTEGER, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_SERIAL))) {
        return false;
    }
    put(out, ZI_DER_SEQUENCE, content);
    return true;
}

bool putSignature(Bytes& out, const Z_ITEM* signature) {
    if (signature == nullptr) return false;
    // Puts back the unused-bits octet that readSignature took off.
    Bytes content(1, kNoUnusedBits);
    putRaw(content, signature);
    put(out, ZI_DER_BIT_STRING, content);
    return true;
}

bool putCerts(Bytes& out, Z_NODE_TREE* tree, std::int32_t group, std::int32_t countId) {
    const std::int32_t count = value(tree, group, countId);
    // No certificates is a valid state: the [0] field is left out altogether and not written as an
    // empty list.
    if (count <= 0) return true;
    Bytes list;
    for (std::int32_t k = 0; k < count; ++k) {
        const Z_ITEM* certificate = node(tree, group, ZI_OCSP_CERT_BASE + k);
        // The count promises ids without a gap from the base up to count - 1, so a missing one is
        // an error and not skipped.
        if (certificate == nullptr) return false;
        putRaw(list, certificate);
    }
    putWrapped(out, kContext0, ZI_DER_SEQUENCE, list);
    return true;
}

// Where a message keeps its signature fields.
struct SignatureIds {
    std::int32_t group;
    std::int32_t algorithm;
    std::int32_t parameters;
    std::int32_t signature;
    std::int32_t certCount;
};
constexpr SignatureIds kRequestSignature{ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_SIG_ALG, ZI_OCSP_REQ_SIG_PARAMS,
                                         ZI_OCSP_REQ_SIGNATURE, ZI_OCSP_REQ_CERT_COUNT};
constexpr SignatureIds kResponseSignature{ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_SIG_ALG, ZI_OCSP_RESP_SIG_PARAMS,
                                          ZI_OCSP_RESP_SIGNATURE, ZI_OCSP_RESP_CERT_COUNT};

// signatureAlgorithm, signature and [0] certs, as both signed structures end.
bool putSignatureFields(Bytes& out, Z_NODE_TREE* tree, const SignatureIds& ids) {
    // Each part is appended directly, so `out` may hold some of them when this returns false. Both
    // callers pass a local buffer and drop it in that case.
    return putAlgorithm(out, node(tree, ids.group, ids.algorithm), node(tree, ids.group, ids.parameters)) &&
           putSignature(out, node(tree, ids.group, ids.signature)) && putCerts(out, tree, ids.group, ids.certCount);
}

bool putSingleResponse(Bytes& out, Z_NODE_TREE* tree, std::int32_t i) {
    const std::int32_t base = zi_ocsp_entry_base(i);
    Bytes content;
    if (!putCertId(content, tree, base)) return false;
    const Z_ITEM* good = node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_GOOD);
    const Z_ITEM* unknown = node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_UNKNOWN);
    // Good is looked for first, then unknown, and revoked is what remains. An entry whose status
    // was never set therefore fails on the missing revocation time instead of being written with a
    // made-up status.
    if (good != nullptr) {
        putRaw(content, good);
    } else if (unknown != nullptr) {
        putRaw(content, unknown);
    } else {
        Bytes revoked;
        if (!putItem(revoked, ZI_DER_GENERALIZED_TIME, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_REVOKED_AT))) {
            return false;
        }
        const Z_ITEM* reason = node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_REASON);
        if (reason != nullptr) {
            putWrapped(revoked, kContext0, ZI_DER_ENUMERATED, reason->data, static_cast<std::uint32_t>(reason->length));
        }
        // The revoked fields go straight into [1] without a SEQUENCE of their own, as readRevoked
        // expects them.
        put(content, kContext1, revoked);
    }
    if (!putItem(content, ZI_DER_GENERALIZED_TIME, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_THIS_UPDATE))) {
        return false;
    }
    const Z_ITEM* next = node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_NEXT_UPDATE);
    // The item holds only the text of the time, so the GeneralizedTime header is added again
    // inside the explicit tag; the extensions below are stored whole and need only the tag.
    if (next != nullptr) {
        putWrapped(content, kContext0, ZI_DER_GENERALIZED_TIME, next->data, static_cast<std::uint32_t>(next->length));
    }
    putExplicit(content, kContext1, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_EXTENSIONS));
    put(out, ZI_DER_SEQUENCE, content);
    return true;
}

}  // namespace

// Reads one request from the front of `data`. Bytes after it are allowed and `consumed` tells
// where it ends; on an error `consumed` is not written, though items may already be in the tree.
// The items point into `data`, so it has to outlive them.
int zi_ocsp_der_decode_request(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                               std::uint32_t* consumed) {
    ZiDerElement outer;
    int rc = zi_der_read(data, length, &outer);
    if (rc != 0) return rc;
    if (outer.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_DATA;
    ZiDerCursor top(outer);
    ZiDerElement tbs;
    ZiDerElement tagged;
    ZiDerElement element;
    rc = top.expect(ZI_DER_SEQUENCE, &tbs);
    // The signed part is kept as received next to its single fields, because a signature covers
    // these exact octets. zi_ocsp_der_request copies this item and does not encode the fields
    // anew.
    if (rc == 0) rc = addWhole(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_TBS, ZI_OCSP_TAG_SEQUENCE, tbs);
    if (rc != 0) return rc;
    ZiDerCursor fields(tbs);
    if (fields.nextIs(kContext0, &tagged)) {
        std::int32_t version = 0;
        rc = readVersion(tagged, &version);
        if (rc == 0) rc = addValue(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_VERSION, version);
    }
    if (rc == 0 && fields.nextIs(kContext1, &tagged)) {
        rc = explicitAny(tagged, &element);
        // The requestor is stored whole and under its own tag, since that tag says which kind of
        // name it is.
        if (rc == 0) rc = addWhole(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_REQUESTOR, element.tag, element);
    }
    ZiDerElement list;
    if (rc == 0) rc = fields.expect(ZI_DER_SEQUENCE, &list);
    if (rc == 0) rc = readList(list, tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_COUNT, readRequest);
    if (rc == 0 && fields.nextIs(kContext2, &tagged)) {
        rc = readExtensions(tagged, tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_EXTENSIONS);
    }
    if (rc == 0 && !fields.atEnd()) rc = Z_ERR_BAD_DATA;
    // The signature is optional and follows the signed part in the outer SEQUENCE, so it is read
    // from `top`. Without it no signature item exists, which is how the writer knows that the
    // request is unsigned.
    if (rc == 0 && top.nextIs(kContext0, &tagged)) {
        ZiDerElement signature;
        rc = explicitInner(tagged, ZI_DER_SEQUENCE, &signature);
        if (rc != 0) return rc;
        ZiDerCursor s(signature);
        rc = readAlgorithm(s, tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_SIG_ALG, ZI_OCSP_REQ_SIG_PARAMS);
        if (rc == 0) rc = readSignature(s, tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_SIGNATURE);
        if (rc == 0 && s.nextIs(kContext0, &element)) {
            rc = readCerts(element, tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_CERT_COUNT);
        }
        if (rc == 0 && !s.atEnd()) rc = Z_ERR_BAD_DATA;
    }
    // Tests the end of the outer SEQUENCE and not of `data`: leftover content inside the message
    // is an error, bytes behind it are not.
    if (rc == 0 && !top.atEnd()) rc = Z_ERR_BAD_DATA;
    if (rc == 0 && consumed != nullptr) *consumed = outer.total();
    return rc;
}

// Reads only the envelope: the status and, if present, the type and octets of the inner response.
// Those octets are not parsed here; zi_ocsp_der_decode_basic does that in a call of its own. As
// with requests, `consumed` is set on success only and bytes behind the message are allowed.
int zi_ocsp_der_decode_response(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t* consumed) {
    ZiDerElement outer;
    int rc = zi_der_read(data, length, &outer);
    if (rc != 0) return rc;
    if (outer.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_DATA;
    ZiDerCursor top(outer);
    ZiDerElement status;
    ZiDerElement tagged;
    rc = top.expect(ZI_DER_ENUMERATED, &status);
    if (rc == 0) rc = addContent(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_STATUS, ZI_OCSP_TAG_ENUMERATED, status);
    // The inner response may be absent, as in an answer that reports an error. The type and basic
    // items are then not added.
    if (rc == 0 && top.nextIs(kContext0, &tagged)) {
        ZiDerElement bytes;
        ZiDerElement type;
        ZiDerElement response;
        rc = explicitInner(tagged, ZI_DER_SEQUENCE, &bytes);
        if (rc != 0) return rc;
        ZiDerCursor b(bytes);
        rc = b.expect(ZI_DER_OID, &type);
        if (rc == 0) rc = b.expect(ZI_DER_OCTET_STRING, &response);
        if (rc == 0 && !b.atEnd()) rc = Z_ERR_BAD_DATA;
        if (rc == 0) rc = addContent(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TYPE, ZI_OCSP_TAG_OID, type);
        // The item holds the content of the OCTET STRING although it is filed with the SEQUENCE
        // tag. Neither the type nor the content has been checked against that tag at this point.
        if (rc == 0) rc = addContent(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BASIC, ZI_OCSP_TAG_SEQUENCE, response);
    }
    if (rc == 0 && !top.atEnd()) rc = Z_ERR_BAD_DATA;
    if (rc == 0 && consumed != nullptr) *consumed = outer.total();
    return rc;
}

int zi_ocsp_der_decode_basic(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length) {
    ZiDerElement outer;
    int rc = zi_der_read(data, length, &outer);
    if (rc != 0) return rc;
    // There is no `consumed` here, so the SEQUENCE has to fill the given bytes exactly and one
    // octet behind it is an error.
    if (outer.identifier != ZI_DER_SEQUENCE || outer.total() != length) return Z_ERR_BAD_DATA;
    ZiDerCursor c(outer);
    ZiDerElement tbs;
    ZiDerElement tagged;
    rc = c.expect(ZI_DER_SEQUENCE, &tbs);
    // The signed octets are stored whole before their fields are read, and zi_ocsp_der_basic later
    // writes them from this item.
    if (rc == 0) rc = addWhole(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TBS, ZI_OCSP_TAG_SEQUENCE, tbs);
    if (rc == 0) rc = readResponseData(tbs, tree);
    if (rc == 0) rc = readAlgorithm(c, tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_SIG_ALG, ZI_OCSP_RESP_SIG_PARAMS);
    if (rc == 0) rc = readSignature(c, tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_SIGNATURE);
    if (rc == 0 && c.nextIs(kContext0, &tagged)) rc = readCerts(tagged, tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_CERT_COUNT);
    if (rc == 0 && !c.atEnd()) rc = Z_ERR_BAD_DATA;
    return rc;
}

// Builds the signed part of a request from its single fields. The result goes to `out` and not
// into the tree, whereas zi_ocsp_der_request writes the ZI_OCSP_REQ_TBS item, so a changed field
// reaches the message only when that item holds the new encoding.
int zi_ocsp_der_tbs_request(Z_NODE_TREE* tree, Bytes* out) {
    Bytes content;
    putVersion(content, value(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_VERSION));
    putExplicit(content, kContext1, node(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_REQUESTOR));
    Bytes list;
    const std::int32_t count = value(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_COUNT);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t base = zi_ocsp_entry_base(i);
        Bytes request;
        // Every index below the count must have a complete CertID, and the first gap ends the
        // encoding with `out` unchanged.
        if (!putCertId(request, tree, base)) return Z_ERR_FAILED;
        putExplicit(request, kContext0, node(tree, ZI_OCSP_ENTRY_NODES, base + ZI_OCSP_E_EXTENSIONS));
        put(list, ZI_DER_SEQUENCE, request);
    }
    // The list is mandatory and is written even when the count is 0, then as 30 00.
    put(content, ZI_DER_SEQUENCE, list);
    putExplicit(content, kContext2, node(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_EXTENSIONS));
    return finish(out, content);
}

int zi_ocsp_der_request(Z_NODE_TREE* tree, Bytes* out) {
    // Without an encoded signed part there is nothing to write, so the item must be in the tree
    // before this call.
    const Z_ITEM* tbs = node(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_TBS);
    if (tbs == nullptr) return Z_ERR_FAILED;
    Bytes content;
    putRaw(content, tbs);
    const Z_ITEM* signature = node(tree, ZI_OCSP_REQ_NODES, ZI_OCSP_REQ_SIGNATURE);
    // The signature item alone decides whether the request is signed. Once it is there the
    // algorithm is required too, while the certificates remain optional.
    if (signature != nullptr) {
        Bytes fields;
        if (!putSignatureFields(fields, tree, kRequestSignature)) return Z_ERR_FAILED;
        putWrapped(content, kContext0, ZI_DER_SEQUENCE, fields);
    }
    return finish(out, content);
}

// The counterpart of readResponseData: encodes the signed part of a response from its fields, in
// the order in which that function reads them. It leaves the ZI_OCSP_RESP_TBS item alone, and
// zi_ocsp_der_basic writes that item and not this result.
int zi_ocsp_der_response_data(Z_NODE_TREE* tree, Bytes* out) {
    Bytes content;
    putVersion(content, value(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_VERSION));
    const Z_ITEM* byName = node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BY_NAME);
    const Z_ITEM* byKey = node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BY_KEY);
    // The name wins if both forms are on record. An empty name counts as absent, which also makes
    // sure that there is a first octet to change.
    if (byName != nullptr && byName->length > 0) {
        Bytes name(byName->data, byName->data + byName->length);
        // Undoes the mark that readResponderId set, turning A0 back into 30. This is done on a
        // copy, so the item in the tree keeps its mark and the function can be called again.
        name[0] = ZI_DER_SEQUENCE;
        put(content, kContext1, name);
    } else if (byKey != nullptr) {
        putWrapped(content, kContext2, ZI_DER_OCTET_STRING, byKey->data, static_cast<std::uint32_t>(byKey->length));
    } else {
        return Z_ERR_FAILED;
    }
    if (!putItem(content, ZI_DER_GENERALIZED_TIME, node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_PRODUCED_AT))) {
        return Z_ERR_FAILED;
    }
    Bytes list;
    const std::int32_t count = value(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_COUNT);
    for (std::int32_t i = 0; i < count; ++i) {
        if (!putSingleResponse(list, tree, i)) return Z_ERR_FAILED;
    }
    put(content, ZI_DER_SEQUENCE, list);
    putExplicit(content, kContext1, node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_EXTENSIONS));
    return finish(out, content);
}

int zi_ocsp_der_basic(Z_NODE_TREE* tree, Bytes* out) {
    const Z_ITEM* tbs = node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TBS);
    if (tbs == nullptr) return Z_ERR_FAILED;
    Bytes content;
    putRaw(content, tbs);
    // The signature fields follow the signed part directly, without the [0] and SEQUENCE that a
    // request puts around them. A response has to be signed, so a missing algorithm or signature
    // is an error here.
    if (!putSignatureFields(content, tree, kResponseSignature)) return Z_ERR_FAILED;
    return finish(out, content);
}

int zi_ocsp_der_response(Z_NODE_TREE* tree, Bytes* out) {
    Bytes content;
    // The status is mandatory. A status of 1 with no inner response gives the whole message 30 03
    // 0A 01 01.
    if (!putItem(content, ZI_DER_ENUMERATED, node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_STATUS))) return Z_ERR_FAILED;
    const Z_ITEM* type = node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_TYPE);
    const Z_ITEM* basic = node(tree, ZI_OCSP_RESP_NODES, ZI_OCSP_RESP_BASIC);
    // The two items belong together, so with either one missing the field is left out and only the
    // status is written. Both are known to be present inside the block, which is why the results
    // of putItem are not tested.
    if (type != nullptr && basic != nullptr) {
        Bytes bytes;
        putItem(bytes, ZI_DER_OID, type);
        putItem(bytes, ZI_DER_OCTET_STRING, basic);
        putWrapped(content, kContext0, ZI_DER_SEQUENCE, bytes);
    }
    return finish(out, content);
}
