// The SignedData structure and the node tree under group 112: reading DER into nodes and writing
// nodes as DER, the version rule, the header and trailer steps, the eContent taken out of a
// decoded message, and the object's decode and encode.
//
// SignedData ::= SEQUENCE { version, digestAlgorithms SET OF AlgorithmIdentifier,
//   encapContentInfo SEQUENCE { eContentType, [0] EXPLICIT eContent OPTIONAL },
//   [0] IMPLICIT certificates OPTIONAL, [1] IMPLICIT crls OPTIONAL, signerInfos SET OF SignerInfo }

#include "signed_data.h"

#include "asn1/ber.h"
#include "asn1/der_cursor.h"
#include "cms_codec.h"
#include "signer_info.h"

#include "z_err.h"
#include "z_oid.h"

#include <cstring>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Equal in value to kCertificatesTag, yet the two cannot be confused: this one is looked for only
// inside encapContentInfo, the certificates tag only among the outer fields that follow it.
constexpr std::uint8_t kExplicit0 = ZI_DER_CONTEXT_CONSTRUCTED | 0;
constexpr std::uint8_t kCertificatesTag = ZI_DER_CONTEXT_CONSTRUCTED | 0;
constexpr std::uint8_t kCrlsTag = ZI_DER_CONTEXT_CONSTRUCTED | 1;
// The octet string identifier with the constructed bit set, 0x24: a string sent as a series of
// smaller octet strings.
constexpr std::uint8_t kConstructedOctets = ZI_DER_OCTET_STRING | 0x20;
constexpr std::int32_t kOidTag = 6;
constexpr std::int32_t kNullTag = 5;
// The highest version the encoder accepts. It keeps the version within the single content byte
// that writeSignedData emits.
constexpr std::int32_t kMaxVersion = 5;

// A missing node and a failed lookup both come back as null, so a caller cannot tell them apart
// and treats either as "not present".
Z_ITEM* node(Z_NODE_TREE* tree, std::int32_t id) {
    Z_ITEM* item = nullptr;
    return zi_node_tree_find(tree, ZI_CMS_NODES, id, nullptr, &item, 0) == 0 ? item : nullptr;
}

// Node first + i of a run of at most `most` nodes, null past its end: a run ends at its first
// missing node or where the next set's nodes begin. CRLs are the last set and run on.
constexpr std::int32_t kUnbounded = INT32_MAX;
const Z_ITEM* runNode(Z_NODE_TREE* tree, std::int32_t first, std::int32_t i, std::int32_t most) {
    return i < most ? node(tree, first + i) : nullptr;
}

// The bytes are copied, so a caller may pass a buffer that dies before the tree does, as the DER
// vectors in the trailer step do. An existing node with the same id is replaced rather than
// doubled. Any failure of the tree is reported as an allocation failure.
[[nodiscard]] int addBytes(Z_NODE_TREE* tree, std::int32_t id, std::int32_t tag, const std::uint8_t* bytes,
                           std::size_t length) {
    return zi_node_tree_add(tree, ZI_CMS_NODES, id, tag, bytes, static_cast<std::int32_t>(length),
                            ZI_ITEM_COPY | ZI_ITEM_REPLACE) != 0
               ? Z_ERR_ALLOC_FAILURE
               : 0;
}
// A number has no bytes of its own: it is stored in the item's length field with null data.
// Readers therefore take version, counts and markers from `length`, and must not run such a node
// through the byte helpers.
[[nodiscard]] int addValue(Z_NODE_TREE* tree, std::int32_t id, std::int32_t value) {
    return zi_node_tree_add(tree, ZI_CMS_NODES, id, ZI_DER_INTEGER, nullptr, value, ZI_ITEM_REPLACE) != 0
               ? Z_ERR_ALLOC_FAILURE
               : 0;
}

// Reads encapContentInfo from the cursor over the outer SEQUENCE and leaves that cursor at the
// optional certificates. The type always becomes a node; the content node appears only when an
// eContent is there, so its absence is how later steps recognise a message without content.
[[nodiscard]] int readEncapsulated(Z_NODE_TREE* tree, ZiDerCursor& fields) {
    ZiDerElement encap{}, type{}, wrapper{}, inner{};
    if (fields.expect(ZI_DER_SEQUENCE, &encap) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor parts(encap);
    if (parts.expect(ZI_DER_OID, &type) != 0) return Z_ERR_BAD_DATA;
    int rc = addBytes(tree, ZI_SIGNED_NODE_TYPE, kOidTag, type.content, type.contentLength);
    // Ending after the type is valid: eContent is optional, and a detached signature leaves it
    // out.
    if (rc != 0 || parts.atEnd()) return rc;
    if (parts.expect(kExplicit0, &wrapper) != 0 || !parts.atEnd()) return Z_ERR_BAD_DATA;
    ZiDerCursor content(wrapper);
    // The explicit [0] wraps exactly one element, so an empty wrapper or a second element is
    // refused.
    if (content.next(&inner) != 0 || !content.atEnd()) return Z_ERR_BAD_DATA;
    // For a primitive octet string only the content goes into the node, without its header. An
    // empty string still makes a node of length 0, which keeps "present but empty" distinct from
    // "absent".
    if (inner.identifier == ZI_DER_OCTET_STRING) {
        return addBytes(tree, ZI_SIGNED_NODE_CONTENT, ZI_DER_OCTET_STRING, inner.content, inner.contentLength);
    }
    // Not plain octets (a constructed string, or PKCS #7-style content of any type): the whole
    // element, with the marker saying so.
    rc = addBytes(tree, ZI_SIGNED_NODE_CONTENT, inner.identifier, inner.start, inner.total());
    // Without this marker the writer would wrap the stored element in a second octet string
    // header, and extractContent would take the element's own header for content.
    if (rc == 0) rc = addValue(tree, ZI_SIGNED_NODE_NOT_OCTETS, 1);
    return rc;
}

// Each element of a run as node first + i; the count of them.
[[nodiscard]] int readElements(Z_NODE_TREE* tree, const ZiDerElement& run, std::int32_t first, std::int32_t* count) {
    ZiDerCursor cursor(run);
    std::int32_t i = 0;
    while (!cursor.atEnd()) {
        ZiDerElement element{};
        if (cursor.next(&element) != 0) return Z_ERR_BAD_DATA;
        const int rc = addBytes(tree, first + i, element.identifier, element.start, element.total());
        if (rc != 0) return rc;
        ++i;
    }
    if (count != nullptr) *count = i;
    return 0;
}

// Counts the DER it is given (no buffer) or writes it.
struct DerSink {
    std::uint8_t* at = nullptr;
    std::size_t length = 0;
    void raw(const std::uint8_t* bytes, std::size_t count) {
        if (at != nullptr && count > 0) std::memcpy(at + length, bytes, count);
        length += count;
    }
    void header(std::uint8_t identifier, std::size_t contentLength) {
        // Eight bytes hold the largest header needed here: one identifier byte, one
        // length-of-length byte and four length bytes make six.
        std::uint8_t bytes[8];
        raw(bytes, zi_der_write_header(identifier, static_cast<std::uint32_t>(contentLength), bytes));
    }
    void element(std::uint8_t identifier, const std::uint8_t* content, std::size_t contentLength) {
        header(identifier, contentLength);
        raw(content, contentLength);
    }
};

// Size of a whole element with the given content length. For example tlv(5) is 2 + 5 = 7, and
// tlv(200) is 3 + 200 = 203 because a length above 127 takes an extra byte.
std::size_t tlv(std::size_t contentLength) {
    return zi_der_header_length(static_cast<std::uint32_t>(contentLength)) + contentLength;
}
std::size_t itemLength(const Z_ITEM* item) { return static_cast<std::size_t>(item->length > 0 ? item->length : 0); }

// The run of elements node first + i, as they are, and its length.
std::size_t runLength(Z_NODE_TREE* tree, std::int32_t first, std::int32_t most) {
    std::size_t total = 0;
    for (std::int32_t i = 0; const Z_ITEM* item = runNode(tree, first, i, most); ++i) total += itemLength(item);
    return total;
}
void writeRun(Z_NODE_TREE* tree, std::int32_t first, std::int32_t most, DerSink& out) {
    for (std::int32_t i = 0; const Z_ITEM* item = runNode(tree, first, i, most); ++i)
        out.raw(item->data, itemLength(item));
}

// Content length of one AlgorithmIdentifier, without its own SEQUENCE header. Entry i has its OID
// at node 256 + 3i and its NULL marker one above. A 9-byte OID with NULL gives 11 + 2 = 13, and
// the caller's tlv makes that 15. The OID node must exist.
std::size_t algorithmLength(Z_NODE_TREE* tree, std::int32_t i) {
    const bool withNull = node(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * i + 1) != nullptr;
    return tlv(itemLength(node(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * i))) + (withNull ? tlv(0) : 0);
}

// The SignedData of the tree's nodes (checked by the caller) into the sink.
void writeSignedData(Z_NODE_TREE* tree, DerSink& out) {
    // The mandatory nodes are dereferenced without a check from here on, so
    // zi_cms_signed_data_encode has to confirm them before calling.
    const Z_ITEM* version = node(tree, ZI_SIGNED_NODE_VERSION);
    const std::int32_t digestCount = node(tree, ZI_SIGNED_NODE_DIGEST_COUNT)->length;
    const Z_ITEM* type = node(tree, ZI_SIGNED_NODE_TYPE);
    const std::int32_t signerCount = node(tree, ZI_SIGNED_NODE_SIGNER_COUNT)->length;
    const Z_ITEM* content = node(tree, ZI_SIGNED_NODE_CONTENT);
    // Content read as a whole element (PKCS #7 style) stands in [0] as it is.
    const bool element = node(tree, ZI_SIGNED_NODE_NOT_OCTETS) != nullptr;

    // DER puts each length before its content, so all sizes are worked out from the inside
    // outwards before the first byte goes out. Any change to what is written below needs the same
    // change in these sums, or the headers will state wrong lengths.
    std::size_t algorithms = 0;
    for (std::int32_t i = 0; i < digestCount; ++i) algorithms += tlv(algorithmLength(tree, i));
    // With 5 content octets and a 9-byte type OID, `inner` is 7, the [0] around it takes 9, the
    // type takes 11, and `encap` is 20. An element already carries its header, so it counts at its
    // own length.
    const std::size_t inner = content == nullptr ? 0 : (element ? itemLength(content) : tlv(itemLength(content)));
    const std::size_t encap = tlv(itemLength(type)) + (content != nullptr ? tlv(inner) : 0);
    // Presence is judged by the first node of each run. An empty set is thus left out altogether,
    // not written as an empty [0] or [1].
    const bool hasCerts = node(tree, ZI_SIGNED_NODE_CERT_FIRST) != nullptr;
    const bool hasCrls = node(tree, ZI_SIGNED_NODE_CRL_FIRST) != nullptr;
    const std::size_t certificates = runLength(tree, ZI_SIGNED_NODE_CERT_FIRST, ZI_SIGNED_MAX_CERTS);
    const std::size_t crls = runLength(tree, ZI_SIGNED_NODE_CRL_FIRST, kUnbounded);
    std::size_t signers = 0;
    for (std::int32_t i = 0; i < signerCount; ++i) signers += itemLength(node(tree, ZI_SIGNED_NODE_SIGNER_FIRST + i));
    const std::size_t body = tlv(1) + tlv(algorithms) + tlv(encap) + (hasCerts ? tlv(certificates) : 0) +
                             (hasCrls ? tlv(crls) : 0) + tlv(signers);

    out.header(ZI_DER_SEQUENCE, body);
    // The cast loses nothing because the encoder has limited the version to 0 through kMaxVersion.
    const std::uint8_t versionByte = static_cast<std::uint8_t>(version->length);
    out.element(ZI_DER_INTEGER, &versionByte, 1);
    out.header(ZI_DER_SET, algorithms);
    for (std::int32_t i = 0; i < digestCount; ++i) {
        const Z_ITEM* oid = node(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * i);
        out.header(ZI_DER_SEQUENCE, algorithmLength(tree, i));
        out.element(ZI_DER_OID, oid->data, itemLength(oid));
        if (node(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * i + 1) != nullptr) out.element(ZI_DER_NULL, nullptr, 0);
    }
    out.header(ZI_DER_SEQUENCE, encap);
    out.element(ZI_DER_OID, type->data, itemLength(type));
    if (content != nullptr) {
        out.header(kExplicit0, inner);
        if (element) out.raw(content->data, itemLength(content));
        else out.element(ZI_DER_OCTET_STRING, content->data, itemLength(content));
    }
    if (hasCerts) {
        out.header(kCertificatesTag, certificates);
        writeRun(tree, ZI_SIGNED_NODE_CERT_FIRST, ZI_SIGNED_MAX_CERTS, out);
    }
    if (hasCrls) {
        out.header(kCrlsTag, crls);
        writeRun(tree, ZI_SIGNED_NODE_CRL_FIRST, kUnbounded, out);
    }
    out.header(ZI_DER_SET, signers);
    for (std::int32_t i = 0; i < signerCount; ++i) {
        const Z_ITEM* item = node(tree, ZI_SIGNED_NODE_SIGNER_FIRST + i);
        out.raw(item->data, itemLength(item));
    }
}

}  // namespace

// Fills the tree with one node per part and changes no object; the object's own decode takes the
// nodes over afterwards. On an error the tree may already hold some nodes, so a second attempt
// needs a fresh one. Bytes after the outer SEQUENCE are not an error: `consumed` tells the caller
// where the element ended.
int zi_cms_signed_data_decode(Z_NODE_TREE* tree, const std::uint8_t* bytes, std::int32_t length,
                              std::int32_t* consumed) {
    if (tree == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    if (length <= 0) return Z_ERR_BAD_DATA;
    ZiDerElement whole{}, version{}, digests{}, element{}, signers{};
    if (zi_der_read(bytes, static_cast<std::uint32_t>(length), &whole) != 0 || whole.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_DATA;
    }
    ZiDerCursor fields(whole);
    // The version must be a single content byte, and it is stored as read; its value is not judged
    // here.
    if (fields.expect(ZI_DER_INTEGER, &version) != 0 || version.contentLength != 1) return Z_ERR_BAD_DATA;
    int rc = addValue(tree, ZI_SIGNED_NODE_VERSION, version.content[0]);
    if (rc != 0) return rc;
    if (fields.expect(ZI_DER_SET, &digests) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor algorithms(digests);
    std::int32_t count = 0;
    for (; !algorithms.atEnd(); ++count) {
        ZiDerElement algorithm{}, oid{}, parameters{};
        if (algorithms.expect(ZI_DER_SEQUENCE, &algorithm) != 0) return Z_ERR_BAD_DATA;
        ZiDerCursor parts(algorithm);
        if (parts.expect(ZI_DER_OID, &oid) != 0) return Z_ERR_BAD_DATA;
        // Three ids are set aside per algorithm, of which this code uses two. Entry 2 has its OID
        // at 256 + 6 = 262 and its NULL marker at 263.
        rc = addBytes(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * count, kOidTag, oid.content, oid.contentLength);
        if (rc == 0 && parts.nextIs(ZI_DER_NULL, &parameters)) {
            // An absent parameter field and a NULL are both accepted, and the marker node
            // remembers which it was. A NULL with content is refused, as are parameters of any
            // other type, which leave the cursor short of its end.
            if (parameters.contentLength != 0) return Z_ERR_BAD_DATA;
            rc = addBytes(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * count + 1, kNullTag, nullptr, 0);
        }
        if (rc != 0) return rc;
        if (!parts.atEnd()) return Z_ERR_BAD_DATA;
    }
    rc = addValue(tree, ZI_SIGNED_NODE_DIGEST_COUNT, count);
    if (rc == 0) rc = readEncapsulated(tree, fields);
    if (rc != 0) return rc;
    // Both optional sets are recognised by tag and must come in this order: certificates met after
    // CRLs would fail the check for the signer SET below.
    if (fields.nextIs(kCertificatesTag, &element)) {
        rc = readElements(tree, element, ZI_SIGNED_NODE_CERT_FIRST, &count);
        if (rc == 0) rc = addValue(tree, ZI_SIGNED_NODE_CERT_COUNT, count);
        if (rc != 0) return rc;
    }
    if (fields.nextIs(kCrlsTag, &element)) {
        // No count is kept for CRLs: theirs is the last run, so there is no following set it could
        // run into.
        rc = readElements(tree, element, ZI_SIGNED_NODE_CRL_FIRST, nullptr);
        if (rc != 0) return rc;
    }
    // The signer SET is mandatory, though it may be empty, and it must be the last field.
    if (fields.expect(ZI_DER_SET, &signers) != 0 || !fields.atEnd()) return Z_ERR_BAD_DATA;
    rc = readElements(tree, signers, ZI_SIGNED_NODE_SIGNER_FIRST, &count);
    if (rc == 0) rc = addValue(tree, ZI_SIGNED_NODE_SIGNER_COUNT, count);
    if (rc == 0 && consumed != nullptr) *consumed = static_cast<std::int32_t>(whole.total());
    return rc;
}

// Call with a null buffer to learn the size, then again with a buffer. `*length` is set before the
// capacity test, so a caller that gets Z_ERR_BUFFER_TOO_SMALL still learns how much is needed.
int zi_cms_signed_data_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity, std::int32_t* length) {
    if (tree == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* version = node(tree, ZI_SIGNED_NODE_VERSION);
    const Z_ITEM* digestCount = node(tree, ZI_SIGNED_NODE_DIGEST_COUNT);
    const Z_ITEM* type = node(tree, ZI_SIGNED_NODE_TYPE);
    const Z_ITEM* signerCount = node(tree, ZI_SIGNED_NODE_SIGNER_COUNT);
    if (version == nullptr || digestCount == nullptr || type == nullptr || signerCount == nullptr)
        return Z_ERR_NOT_FOUND;
    if (version->length < 0 || version->length > kMaxVersion) return Z_ERR_BAD_DATA;
    // Each counted entry must have its node, since the writer follows the counts and dereferences
    // what it finds. Certificates and CRLs need no such check because their runs simply end at the
    // first missing node.
    for (std::int32_t i = 0; i < digestCount->length; ++i) {
        if (node(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * i) == nullptr) return Z_ERR_NOT_FOUND;
    }
    for (std::int32_t i = 0; i < signerCount->length; ++i) {
        if (node(tree, ZI_SIGNED_NODE_SIGNER_FIRST + i) == nullptr) return Z_ERR_NOT_FOUND;
    }
    // Sized first, then written once: the content may be large.
    DerSink size;
    writeSignedData(tree, size);
    if (size.length > static_cast<std::size_t>(INT32_MAX)) return Z_ERR_BAD_LENGTH;
    *length = static_cast<std::int32_t>(size.length);
    if (buffer == nullptr) return 0;
    if (capacity < *length) return Z_ERR_BUFFER_TOO_SMALL;
    DerSink out{buffer};
    writeSignedData(tree, out);
    return 0;
}

namespace {

// The eContentType the header writes: the held OID, else the content type's (0 is Data).
[[nodiscard]] int writtenContentType(const Z_CMS_SIGNED* sd, const std::uint8_t** oid, std::size_t* length) {
    if (!sd->contentTypeOid.empty()) {
        *oid = sd->contentTypeOid.data();
        *length = sd->contentTypeOid.size();
        return 0;
    }
    const ZI_CMS_CONTENT_TYPE* row = nullptr;
    const int rc =
        zi_cms_content_type_to_oid(sd->contentType == 0 ? ZI_CMS_DATA : static_cast<std::uint32_t>(sd->contentType), &row);
    if (rc != 0 || row == nullptr) return Z_ERR_NOT_FOUND;
    *oid = row->oid.bytes;
    *length = row->oid.length;
    return 0;
}

}  // namespace

int zi_cms_signed_version(Z_CMS_SIGNED* sd, std::int32_t* version) {
    // Version 1 only for id-data, whatever says so: content type 0 stands for Data and is
    // written as id-data, and an eContentType read from a message is written as it was read
    // (RFC 5652, 5.1).
    const std::uint8_t* written = nullptr;
    std::size_t writtenLength = 0;
    int rc = writtenContentType(sd, &written, &writtenLength);
    if (rc != 0) return rc;
    const ZI_CMS_CONTENT_TYPE* dataRow = nullptr;
    rc = zi_cms_content_type_to_oid(ZI_CMS_DATA, &dataRow);
    if (rc != 0 || dataRow == nullptr) return Z_ERR_NOT_FOUND;
    // The comparison is made on the OID bytes to be written, not on contentType, because 0 there
    // can mean Data or an unknown type.
    const bool data = writtenLength == dataRow->oid.length &&
                      std::memcmp(written, dataRow->oid.bytes, dataRow->oid.length) == 0;
    // Starts at 1, so an object without signers and with id-data gets version 1. Signers of
    // versions 1 and 3 give 3, and a lone version 1 signer over a type other than id-data is also
    // raised to 3.
    std::int32_t highest = 1;
    for (void* signer : sd->signers) {
        std::int32_t own = 0;
        rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_VERSION, &own);
        if (rc != 0) return rc;
        if (own > highest) highest = own;
    }
    if (highest != 3 && !data) highest = 3;
    *version = highest;
    return 0;
}

// First half of building the tree: version, digest algorithms and content type. The signers must
// already be in the object, since their versions go into the one computed here. That version also
// replaces sd->version, including one read from a message.
int zi_cms_signed_write_header(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree) {
    std::int32_t version = 0;
    int rc = zi_cms_signed_version(sd, &version);
    if (rc != 0) return rc;
    sd->version = version;
    // Checked before any digest node is added. The 85 allowed entries end at ids 508 and 509; one
    // more would use 511 and 512, and 512 is the first signer's node.
    if (sd->digests.size() > static_cast<std::size_t>(ZI_SIGNED_MAX_DIGESTS)) return Z_ERR_NOT_SUPPORTED;
    rc = addValue(tree, ZI_SIGNED_NODE_VERSION, version);
    for (std::size_t i = 0; rc == 0 && i < sd->digests.size(); ++i) {
        const Zi_CMS_DIGEST_ENTRY& entry = sd->digests[i];
        const std::uint8_t* oid = nullptr;
        std::int32_t oidLength = 0;
        rc = Z_OID_der_from_index(entry.algorithm, &oid, &oidLength);
        const auto id = ZI_SIGNED_NODE_DIGEST_FIRST + 3 * static_cast<std::int32_t>(i);
        if (rc == 0) rc = addBytes(tree, id, kOidTag, oid, static_cast<std::size_t>(oidLength));
        // Algorithm 4 gets a NULL whatever its flags say. For the others bit 0 decides, the bit
        // that read_header passes on when the message had a NULL.
        if (rc == 0 && (entry.algorithm == 4 || (entry.parameterFlags & 1)))
            rc = addBytes(tree, id + 1, kNullTag, nullptr, 0);
    }
    if (rc == 0) rc = addValue(tree, ZI_SIGNED_NODE_DIGEST_COUNT, static_cast<std::int32_t>(sd->digests.size()));
    if (rc != 0) return rc;
    const std::uint8_t* type = nullptr;
    std::size_t typeLength = 0;
    rc = writtenContentType(sd, &type, &typeLength);
    if (rc != 0) return rc;
    return addBytes(tree, ZI_SIGNED_NODE_TYPE, kOidTag, type, typeLength);
}

// Second half of building the tree: certificates, CRLs and signers. Signer certificates have to be
// added before the size check, because they count towards the limit. The signers are encoded as
// they stand; nothing is signed here.
int zi_cms_signed_write_trailer(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree, bool addSignerCerts) {
    int rc = addSignerCerts ? zi_cms_signed_add_signer_certs(sd) : 0;
    if (rc == 0 && (sd->certificates.size() > static_cast<std::size_t>(ZI_SIGNED_MAX_CERTS) ||
                    sd->signers.size() > static_cast<std::size_t>(ZI_SIGNED_MAX_SIGNERS))) {
        rc = Z_ERR_NOT_SUPPORTED;
    }
    for (std::size_t i = 0; rc == 0 && i < sd->certificates.size(); ++i) {
        // An entry may hold only a certificate object, so its DER is obtained before the bytes are
        // used.
        rc = zi_cms_signed_cert_der(sd, sd->certificates[i]);
        const Bytes& der = sd->certificates[i].der;
        if (rc == 0)
            rc = addBytes(tree, ZI_SIGNED_NODE_CERT_FIRST + static_cast<std::int32_t>(i), der[0], der.data(),
                          der.size());
    }
    for (std::size_t i = 0; rc == 0 && i < sd->crls.size(); ++i) {
        const Bytes& der = sd->crls[i].der;
        if (!der.empty())
            rc =
                addBytes(tree, ZI_SIGNED_NODE_CRL_FIRST + static_cast<std::int32_t>(i), der[0], der.data(), der.size());
    }
    if (rc == 0) rc = addValue(tree, ZI_SIGNED_NODE_SIGNER_COUNT, static_cast<std::int32_t>(sd->signers.size()));
    for (std::size_t i = 0; rc == 0 && i < sd->signers.size(); ++i) {
        std::int32_t length = 0;
        // The first call only asks for the length, the second fills a buffer of that size.
        rc = zi_cms_signer_encode_der(sd->signers[i], 0, nullptr, &length);
        Bytes der(static_cast<std::size_t>(rc == 0 ? length : 0));
        if (rc == 0) rc = zi_cms_signer_encode_der(sd->signers[i], 0, der.data(), &length);
        if (rc == 0)
            rc = addBytes(tree, ZI_SIGNED_NODE_SIGNER_FIRST + static_cast<std::int32_t>(i), ZI_DER_SEQUENCE, der.data(),
                          der.size());
    }
    return rc;
}

// Moves version, content type and digest algorithms from the tree into the object. It has to run
// before extractContent, which uses contentType to decide how the content is to be read.
int zi_cms_signed_read_header(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree) {
    const Z_ITEM* version = node(tree, ZI_SIGNED_NODE_VERSION);
    const Z_ITEM* type = node(tree, ZI_SIGNED_NODE_TYPE);
    const Z_ITEM* count = node(tree, ZI_SIGNED_NODE_DIGEST_COUNT);
    if (version == nullptr || type == nullptr || count == nullptr) return Z_ERR_NOT_FOUND;
    // Set before anything else is taken over, so an object whose read fails half way is marked too
    // and zi_cms_signed_forget_message can tell that a message has left things in it.
    sd->holdsReadMessage = true;
    sd->version = version->length;
    sd->contentTypeOid.assign(type->data, type->data + type->length);
    std::uint32_t bit = 0;
    // An unknown content type is no error: the bit becomes 0 and the OID kept above still
    // identifies it. An unknown digest algorithm, by contrast, ends the read with an error.
    if (zi_cms_content_type_from_oid(type->data, static_cast<std::uint32_t>(type->length), &bit) != 0) bit = 0;
    sd->contentType = static_cast<std::int32_t>(bit);
    if (count->length < 0) return Z_ERR_BAD_LENGTH;
    if (count->length > ZI_SIGNED_MAX_DIGESTS) return Z_ERR_NOT_SUPPORTED;
    for (std::int32_t i = 0; i < count->length; ++i) {
        const Z_ITEM* oid = node(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * i);
        if (oid == nullptr) return Z_ERR_NOT_FOUND;
        std::int32_t algorithm = 0;
        int rc = Z_OID_index_from_der(oid->data, oid->length, &algorithm);
        if (rc != 0) return rc;
        const bool withNull = node(tree, ZI_SIGNED_NODE_DIGEST_FIRST + 3 * i + 1) != nullptr;
        rc = zi_cms_signed_add_digest(sd, algorithm, withNull ? 1 : 0, nullptr);
        if (rc != 0) return rc;
    }
    return 0;
}

int zi_cms_signed_read_trailer(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree) {
    const Z_ITEM* certificates = node(tree, ZI_SIGNED_NODE_CERT_COUNT);
    const Z_ITEM* signers = node(tree, ZI_SIGNED_NODE_SIGNER_COUNT);
    // The counts have to be tested, as the runs themselves would hide an excess: with 257
    // certificates the loop below would stop after 256 and look complete, while the last one sat
    // at id 1024, where the CRLs begin.
    if ((certificates != nullptr && certificates->length > ZI_SIGNED_MAX_CERTS) ||
        (signers != nullptr && signers->length > ZI_SIGNED_MAX_SIGNERS)) {
        return Z_ERR_NOT_SUPPORTED;
    }
    for (std::int32_t i = 0; const Z_ITEM* item = runNode(tree, ZI_SIGNED_NODE_CERT_FIRST, i, ZI_SIGNED_MAX_CERTS);
         ++i) {
        // Only plain certificates; other certificate choices are passed over.
        if (item->length <= 0 || item->data[0] != ZI_DER_SEQUENCE) continue;
        sd->certificates.push_back({nullptr, Bytes(item->data, item->data + item->length)});
    }
    for (std::int32_t i = 0; const Z_ITEM* item = node(tree, ZI_SIGNED_NODE_CRL_FIRST + i); ++i) {
        if (item->length <= 0 || item->data[0] != ZI_DER_SEQUENCE) continue;
        sd->crls.push_back({nullptr, Bytes(item->data, item->data + item->length)});
    }
    for (std::int32_t i = 0; const Z_ITEM* item = runNode(tree, ZI_SIGNED_NODE_SIGNER_FIRST, i, ZI_SIGNED_MAX_SIGNERS);
         ++i) {
        void* signer = nullptr;
        std::int32_t consumed = 0;
        int rc = zi_cms_part_new(sd->ctx, sd->mem, 0, ZI_CMS_PART_SIGNER, item->length, item->data, &consumed, &signer);
        // The signer must use up its whole element; leftover bytes mean malformed data.
        if (rc == 0 && consumed != item->length) rc = Z_ERR_BAD_DATA;
        std::int32_t algorithm = 0;
        if (rc == 0) rc = zi_cms_signer_part_get_info(signer, ZI_SIGNER_DIGEST_ALG, &algorithm);
        // The signer's own algorithm is passed on as well, so that one missing from the message's
        // digestAlgorithms is not missing from the object's digests.
        if (rc == 0) rc = zi_cms_signed_add_digest(sd, algorithm, 0, nullptr);
        // On success the list takes over the reference from zi_cms_part_new. On failure it is
        // released here, while signers taken in earlier rounds stay with the object.
        if (rc == 0) sd->signers.push_back(signer);
        else static_cast<void>(zi_cms_signer_free(signer));
        if (rc != 0) return rc;
    }
    return 0;
}

namespace {

// Turns the content node into the object's content in one of three ways: plain octets are copied,
// a constructed string is joined, and anything else is kept as a whole element.
// ZI_SIGNED_CONVERTED is set for the last two and cleared for the first. Without a content node
// the object is left untouched.
[[nodiscard]] int extractContent(Z_CMS_SIGNED* sd, Z_NODE_TREE* tree) {
    const Z_ITEM* content = node(tree, ZI_SIGNED_NODE_CONTENT);
    if (content == nullptr) return 0;
    const bool plain = node(tree, ZI_SIGNED_NODE_NOT_OCTETS) == nullptr;
    const auto length = static_cast<std::size_t>(content->length > 0 ? content->length : 0);
    if (plain) {
        sd->content.assign(content->data, content->data + length);
        sd->hasContent = true;
        sd->contentIsElement = false;
        sd->state &= ~ZI_SIGNED_CONVERTED;
        return 0;
    }
    // Data and TSTInfo are octets, here a constructed string to join. A type this toolkit does
    // not know (0) may carry its content the PKCS #7 way, as an element of its own.
    const bool octets = sd->contentType == static_cast<std::int32_t>(ZI_CMS_DATA) ||
                        sd->contentType == static_cast<std::int32_t>(ZI_CMS_TST_INFO) ||
                        (sd->contentType == 0 && content->data[0] == kConstructedOctets);
    if (octets) {
        // Data and TSTInfo arriving as some other element are refused, since they must be octets.
        if (content->data[0] != kConstructedOctets) return Z_ERR_BAD_DATA;
        Bytes joined;
        // Joins the pieces into one run of octets: 24 09 04 02 61 62 04 03 63 64 65 becomes the
        // five bytes 61 62 63 64 65.
        const int rc = zi_cms_joined_octets(sd->mem, content->data, content->length, joined, nullptr);
        if (rc != 0) return rc;
        sd->content = std::move(joined);
        sd->contentIsElement = false;
    } else {
        sd->content.assign(content->data, content->data + length);
        sd->contentIsElement = true;
    }
    sd->hasContent = true;
    sd->state |= ZI_SIGNED_CONVERTED;
    return 0;
}

// A message written with indefinite lengths (streamed) in its DER form: the BER is parsed from a
// writable copy, constructed strings joined and every length made definite. `consumed` is the
// length of the BER element.
[[nodiscard]] int berToDer(Z_MEM* mem, const std::uint8_t* bytes, std::int32_t length, Bytes& out,
                           std::int32_t* consumed) {
    Bytes copy(bytes, bytes + length);
    Z_BER_NODES list;
    zi_ber_nodes_init(mem, &list, nullptr, 0, 0);
    int rc = zi_ber_parse(&list, copy.data(), length, consumed) == ZI_BER_OK ? 0 : Z_ERR_BAD_DATA;
    std::int32_t total = 0;
    if (rc == 0 && (zi_ber_nodes_to_der(&list, &total) != ZI_BER_OK || total <= 0)) rc = Z_ERR_BAD_DATA;
    if (rc == 0) {
        // The buffer is sized from the computed total, which also serves as the encoder's limit,
        // and is then cut to what was really written.
        out.assign(static_cast<std::size_t>(total), 0);
        std::int32_t written = 0;
        if (zi_ber_encode_tree(&list.items[0], out.data(), &written, total) != ZI_BER_OK) rc = Z_ERR_FAILED;
        else out.resize(static_cast<std::size_t>(written));
    }
    zi_ber_nodes_free(&list);
    return rc;
}

// Looks at the outermost header only, so indefinite lengths further in go unnoticed here and are
// left to the second attempt in decode. The header is read under BER rules because DER does not
// allow the indefinite form.
bool indefinite(const std::uint8_t* bytes, std::int32_t length) {
    ZiDerHeader header;
    return length > 0 && zi_der_ok(zi_der_read_header(bytes, static_cast<std::uint32_t>(length), ZiDerRules::Ber, &header)) &&
           header.indefinite;
}

}  // namespace

// Parses the bytes into a tree, as they are or by way of their DER form, then moves the nodes into
// the object. Everything kept is copied, so neither the tree nor the caller's bytes are needed
// afterwards.
int zi_cms_signed_decode(void* object, std::uint32_t, std::int32_t, std::int32_t length, const std::uint8_t* bytes,
                         std::int32_t* consumed) {
    if (object == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    auto* sd = static_cast<Z_CMS_SIGNED*>(object);
    ZiScopedTree holder(sd->mem);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    int rc = addValue(holder.get(), ZI_SIGNED_NODE_CONTROL, 1);
    std::int32_t used = 0;
    Bytes definite;
    if (rc == 0 && indefinite(bytes, length)) {
        rc = berToDer(sd->mem, bytes, length, definite, &used);
        std::int32_t inner = 0;
        if (rc == 0)
            rc = zi_cms_signed_data_decode(holder.get(), definite.data(), static_cast<std::int32_t>(definite.size()),
                                           &inner);
    } else if (rc == 0) {
        rc = zi_cms_signed_data_decode(holder.get(), bytes, length, &used);
    }
    // Indefinite lengths inside a definite SignedData (BER, as streamed content nested in a
    // message of known length): read again from the DER form.
    ZiScopedTree again(sd->mem);
    Z_NODE_TREE* tree = holder.get();
    // An empty `definite` means no DER form was produced yet, which keeps a message already
    // converted from being converted again. The new tree matters: the failed attempt may have left
    // nodes, such as a NULL marker or a certificate, that would mix with those of the second
    // reading.
    if (rc == Z_ERR_BAD_DATA && definite.empty()) {
        rc = again.ready() ? addValue(again.get(), ZI_SIGNED_NODE_CONTROL, 1) : Z_ERR_ALLOC_FAILURE;
        if (rc == 0) rc = berToDer(sd->mem, bytes, length, definite, &used);
        std::int32_t inner = 0;
        if (rc == 0)
            rc = zi_cms_signed_data_decode(again.get(), definite.data(), static_cast<std::int32_t>(definite.size()),
                                           &inner);
        tree = again.get();
    }
    // The order is fixed: the header supplies the content type that extractContent depends on, and
    // the trailer adds its signers' digest algorithms to those the header brought.
    if (rc == 0) rc = zi_cms_signed_read_header(sd, tree);
    if (rc == 0) rc = extractContent(sd, tree);
    if (rc == 0) rc = zi_cms_signed_read_trailer(sd, tree);
    // Counted in the caller's bytes. After a conversion this is the length of the BER element, not
    // that of the shorter or longer DER made from it.
    if (rc == 0 && consumed != nullptr) *consumed = used;
    return rc;
}

// Builds a tree from the object and writes it bare or inside a ContentInfo. A null buffer asks for
// the size only. Each call builds the tree afresh, so the object must not change between the
// sizing call and the writing call.
int zi_cms_signed_encode(void* object, std::uint32_t flags, std::int32_t size, std::uint8_t* buffer,
                         std::int32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    auto* sd = static_cast<Z_CMS_SIGNED*>(object);
    ZiScopedTree body(sd->mem);
    if (!body.ready()) return Z_ERR_ALLOC_FAILURE;
    int rc = zi_cms_signed_write_header(sd, body.get());
    // Leaving the content node out is all it takes to write a detached message: the eContent field
    // then disappears, while the content type stays.
    if (rc == 0 && !(flags & ZI_CMS_ENCODE_NO_CONTENT) && sd->hasContent) {
        // The content stays where it is while the tree lives: no copy of what may be large.
        rc = zi_node_tree_add(body.get(), ZI_CMS_NODES, ZI_SIGNED_NODE_CONTENT, ZI_DER_OCTET_STRING, sd->content.data(),
                              static_cast<std::int32_t>(sd->content.size()), ZI_ITEM_REPLACE) != 0
                 ? Z_ERR_ALLOC_FAILURE
                 : 0;
        // The tag given to the content node plays no part in writing; this marker alone decides
        // whether the bytes go out as an element or inside an octet string.
        if (rc == 0 && sd->contentIsElement) rc = addValue(body.get(), ZI_SIGNED_NODE_NOT_OCTETS, 1);
    }
    // With false the certificate set is written as it is held, and encoding does not add to it.
    if (rc == 0) rc = zi_cms_signed_write_trailer(sd, body.get(), false);
    if (rc != 0) return rc;
    if (flags & ZI_CMS_ENCODE_RAW) return zi_cms_signed_data_encode(body.get(), buffer, size, length);
    // ContentInfo { contentType id-signedData, content [0] EXPLICIT SignedData }, the SignedData
    // written in place.
    std::int32_t bodyLength = 0;
    rc = zi_cms_signed_data_encode(body.get(), nullptr, 0, &bodyLength);
    ZI_CMS_OID oid{};
    if (rc == 0) rc = sd->item != nullptr ? sd->item->getData(sd->item, ZI_RES_REQ_HELD_BYTES, &oid) : Z_ERR_NOT_FOUND;
    if (rc != 0) return rc;
    const auto wrapped = static_cast<std::size_t>(bodyLength);
    // For a SignedData of 1000 bytes and a 9-byte OID, `info` is 11 + 1004 = 1015 and `total` is
    // 1019.
    const std::size_t info = tlv(oid.length) + tlv(wrapped);
    const std::size_t total = tlv(info);
    if (total > static_cast<std::size_t>(INT32_MAX)) return Z_ERR_BAD_LENGTH;
    *length = static_cast<std::int32_t>(total);
    if (buffer == nullptr) return 0;
    if (size < *length) return Z_ERR_BUFFER_TOO_SMALL;
    DerSink out{buffer};
    out.header(ZI_DER_SEQUENCE, info);
    out.element(ZI_DER_OID, oid.bytes, oid.length);
    out.header(kExplicit0, wrapped);
    std::int32_t written = 0;
    // In that example 19 bytes of headers and OID are already out, and the remaining 1000 are
    // exactly what the SignedData may use. Its length has been stated in the headers before it, so
    // a second pass that wrote a different amount is reported as an internal error.
    rc = zi_cms_signed_data_encode(body.get(), buffer + out.length, bodyLength, &written);
    if (rc == 0 && written != bodyLength) rc = Z_ERR_INTERNAL_ERROR;
    return rc;
}
