// The DER form of a revocation list and the field items it maps onto: decoding checks every
// header against the bytes that remain before following it; encoding writes the signed
// tbsCertList as it was signed (item 24) when there is one, so a decoded list goes back out
// byte for byte.

#include "common/module/crl/crl_internal.h"

#include "common/cert/cert_der.h"
#include "common/cert/cert_ext.h"
#include "z_err.h"

#include <cstring>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest entry count whose item ids still fit an int32.
constexpr std::int32_t kMaxEntries = (std::numeric_limits<std::int32_t>::max() - 34) / 3;
// The explicit [0] tag around the list's extensions. It also tells them apart from the revoked
// entries, which are a plain SEQUENCE.
constexpr std::uint8_t kExtensionsTag = ZI_DER_CONTEXT_CONSTRUCTED | 0;
// Versions are numbered from zero in the encoding, so v2 is written as 1.
constexpr std::uint8_t kVersion2 = 1;

// Either time form is accepted wherever a date stands. The identifier is stored as the item's tag,
// so timeField can write the same form back.
bool isTime(std::uint8_t identifier) {
    return identifier == ZI_DER_UTC_TIME || identifier == ZI_DER_GENERALIZED_TIME;
}

// Decoding refers to the caller's bytes; keep 0 compacts the tree afterwards so it owns them.
int add(Z_CRL* crl, std::int32_t id, std::int32_t tag, const std::uint8_t* data, std::uint32_t length) {
    // Any failure of the tree is reported as Z_ERR_ALLOC_FAILURE, whatever its own code was.
    const int rc = zi_node_tree_add(&crl->fields, ZI_CRL_FIELDS, id, tag, data, static_cast<std::int32_t>(length), 0);
    return rc == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
}

// AlgorithmIdentifier: the OID content as `oidId`, whatever follows it (DER) as `paramsId`.
int putAlgorithm(Z_CRL* crl, const ZiDerElement& sequence, std::int32_t oidId, std::int32_t paramsId) {
    // Serves both the algorithm inside the signed part and the one beside the signature; the
    // caller picks the item ids.
    ZiDerCursor inside(sequence);
    ZiDerElement oid;
    int rc = inside.expect(ZI_DER_OID, &oid);
    if (rc != 0) return rc;
    rc = add(crl, oidId, ZI_DER_OID, oid.content, oid.contentLength);
    // Taken before the loop below moves the cursor. With 13 bytes of content, an 11-byte OID
    // element and a 2-byte NULL, rest is 2 and the parameters start at offset 11.
    const std::uint32_t rest = sequence.contentLength - inside.position();
    if (rc == 0 && rest > 0) {
        // The parameters must themselves be whole elements.
        ZiDerElement parameter;
        while (rc == 0 && !inside.atEnd()) rc = inside.next(&parameter);
        // Tag 0 marks raw DER that may hold more than one element. It keeps its headers, so raw()
        // can write it back unchanged.
        if (rc == 0) rc = add(crl, paramsId, 0, sequence.content + (sequence.contentLength - rest), rest);
    }
    return rc;
}

int putVersion(Z_CRL* crl, const ZiDerElement& integer) {
    // A v1 list carries no version field, so only the single byte 1 is a version here.
    if (integer.contentLength != 1) return Z_ERR_NOT_SUPPORTED;
    // A written 0 is malformed, while a value above 1 is a version this code does not know; the
    // two get different errors.
    if (integer.content[0] == 0) return Z_ERR_BAD_DATA;
    if (integer.content[0] > kVersion2) return Z_ERR_NOT_SUPPORTED;
    return add(crl, Z_CRL_INFO_VERSION_FIELD, ZI_DER_INTEGER, integer.content, 1);
}

// Gives each entry up to three items whose ids are computed from its position. Serial and date are
// stored as content only, because the encoder writes their headers anew; the extensions are stored
// as a whole element.
int putEntries(Z_CRL* crl, const ZiDerElement& list) {
    ZiDerCursor entries(list);
    std::int32_t count = 0;
    while (!entries.atEnd()) {
        // Checked before the ids are computed, so the id arithmetic cannot overflow an int32 on a
        // huge list.
        if (count >= kMaxEntries) return Z_ERR_BAD_DATA;
        ZiDerElement entry;
        int rc = entries.expect(ZI_DER_SEQUENCE, &entry);
        if (rc != 0) return rc;
        ZiDerCursor fields(entry);
        ZiDerElement serial;
        ZiDerElement date;
        rc = fields.expect(ZI_DER_INTEGER, &serial);
        if (rc == 0) rc = fields.next(&date);
        if (rc == 0 && !isTime(date.identifier)) rc = Z_ERR_BAD_DATA;
        if (rc == 0) rc = add(crl, zi_crl_serial_id(count), ZI_DER_INTEGER, serial.content, serial.contentLength);
        if (rc == 0) rc = add(crl, zi_crl_date_id(count), date.identifier, date.content, date.contentLength);
        ZiDerElement extensions;
        // Entry extensions are optional. When they are absent no item is added, and the gap in the
        // ids is how the encoder knows.
        if (rc == 0 && fields.nextIs(ZI_DER_SEQUENCE, &extensions)) {
            rc = add(crl, zi_crl_entry_ext_id(count), ZI_DER_SEQUENCE, extensions.start, extensions.total());
        }
        // Anything left in the entry after the optional extensions makes the whole list invalid.
        if (rc == 0 && !fields.atEnd()) rc = Z_ERR_BAD_DATA;
        if (rc != 0) return rc;
        ++count;
    }
    // The list item carries the count in its length and no data.
    const int rc = zi_node_tree_add(&crl->fields, ZI_CRL_FIELDS, Z_CRL_INFO_REVOKED_COUNT, ZI_DER_SEQUENCE, nullptr,
                                    count, 0);
    return rc == 0 ? 0 : Z_ERR_ALLOC_FAILURE;
}

// Follows the fixed order of tbsCertList. Required fields use expect or next and fail when
// missing; optional ones use nextIs, which moves on only when the identifier matches.
int decodeTbs(Z_CRL* crl, const ZiDerElement& tbs) {
    ZiDerCursor fields(tbs);
    ZiDerElement e;
    int rc = 0;
    if (fields.nextIs(ZI_DER_INTEGER, &e)) rc = putVersion(crl, e);
    if (rc == 0) rc = fields.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = putAlgorithm(crl, e, Z_CRL_INFO_SIGNATURE_ALG, Z_CRL_INFO_SIGNATURE_PARAMS);
    if (rc == 0) rc = fields.expect(ZI_DER_SEQUENCE, &e);
    // The issuer is kept with its header, as are the extensions and the signed part, so they can
    // be copied out without being rebuilt.
    if (rc == 0) rc = add(crl, Z_CRL_INFO_ISSUER, ZI_DER_SEQUENCE, e.start, e.total());
    if (rc == 0) rc = fields.next(&e);
    if (rc == 0 && !isTime(e.identifier)) rc = Z_ERR_BAD_DATA;
    if (rc == 0) rc = add(crl, Z_CRL_INFO_THIS_UPDATE, e.identifier, e.content, e.contentLength);
    if (rc != 0) return rc;
    // nextUpdate is optional and may have either time form. If the next element is neither, it is
    // left for the tests below.
    if (fields.nextIs(ZI_DER_UTC_TIME, &e) || fields.nextIs(ZI_DER_GENERALIZED_TIME, &e)) {
        rc = add(crl, Z_CRL_INFO_NEXT_UPDATE, e.identifier, e.content, e.contentLength);
    }
    // An empty list of entries still adds the count item with 0, so a present but empty list stays
    // distinct from an absent one.
    if (rc == 0 && fields.nextIs(ZI_DER_SEQUENCE, &e)) rc = putEntries(crl, e);
    if (rc == 0 && fields.nextIs(kExtensionsTag, &e)) {
        ZiDerCursor wrapped(e);
        ZiDerElement extensions;
        rc = wrapped.expect(ZI_DER_SEQUENCE, &extensions);
        if (rc == 0 && !wrapped.atEnd()) rc = Z_ERR_BAD_DATA;
        if (rc == 0) rc = add(crl, Z_CRL_INFO_EXTENSIONS, ZI_DER_SEQUENCE, extensions.start, extensions.total());
    }
    // Catches unknown or misplaced fields: one that is out of order matches none of the tests
    // above and is still unread here.
    if (rc == 0 && !fields.atEnd()) rc = Z_ERR_BAD_DATA;
    // The exact bytes the signature covers, header included. zi_crl_encode_op writes them back
    // without looking at the fields inside.
    if (rc == 0) rc = add(crl, Z_CRL_INFO_TO_BE_SIGNED, ZI_DER_SEQUENCE, tbs.start, tbs.total());
    return rc;
}

// Continues with the cursor that has just passed the signed part, so it has to run after that part
// was read. Nothing may follow the signature inside the outer SEQUENCE.
int decodeSignature(Z_CRL* crl, ZiDerCursor& outer) {
    ZiDerElement algorithm;
    ZiDerElement value;
    int rc = outer.expect(ZI_DER_SEQUENCE, &algorithm);
    if (rc == 0) rc = outer.expect(ZI_DER_BIT_STRING, &value);
    if (rc == 0 && !outer.atEnd()) rc = Z_ERR_BAD_DATA;
    // Signatures are whole octets: the unused-bits octet must be there and be 0.
    if (rc == 0 && (value.contentLength < 1 || value.content[0] != 0)) rc = Z_ERR_BAD_DATA;
    if (rc == 0) rc = putAlgorithm(crl, algorithm, Z_CRL_INFO_OUTER_SIGNATURE_ALG, Z_CRL_INFO_OUTER_SIGNATURE_PARAMS);
    // The unused-bits octet is dropped here and put back by zi_crl_encode_op. A BIT STRING with
    // 257 bytes of content is stored as a 256-byte signature.
    if (rc == 0) rc = add(crl, Z_CRL_INFO_SIGNATURE, ZI_DER_BIT_STRING, value.content + 1, value.contentLength - 1);
    return rc;
}

// ---- writing ---------------------------------------------------------------------------------

void header(Bytes& out, std::uint8_t identifier, std::uint32_t length) {
    // Room enough for one identifier byte and the longest form of a 32-bit length, which takes
    // five more.
    std::uint8_t bytes[8];
    const std::uint32_t n = zi_der_write_header(identifier, length, bytes);
    out.insert(out.end(), bytes, bytes + n);
}
// Appends an item that already is complete DER. A missing item adds nothing, which is how optional
// parameters and entry extensions drop out. The data test also matters for items such as the entry
// count, whose length is not a byte count.
void raw(Bytes& out, const Z_ITEM* item) {
    if (item != nullptr && item->data != nullptr) out.insert(out.end(), item->data, item->data + item->length);
}
void element(Bytes& out, std::uint8_t identifier, const std::uint8_t* data, std::uint32_t length) {
    header(out, identifier, length);
    // Empty content may come with a null pointer, so only the header is written then.
    if (length > 0) out.insert(out.end(), data, data + length);
}
void wrap(Bytes& out, std::uint8_t identifier, const Bytes& content) { element(out, identifier, content.data(),
                                                                              static_cast<std::uint32_t>(content.size())); }

// The reverse of putAlgorithm: the OID gets a new header and the parameters follow as stored. A
// 9-byte OID with a NULL gives 11 + 2 = 13 bytes of content and a 15-byte element.
int algorithm(Bytes& out, Z_CRL* crl, std::int32_t oidId, std::int32_t paramsId) {
    const Z_ITEM* oid = zi_crl_field(crl, oidId);
    if (oid == nullptr) return Z_ERR_NOT_FOUND;
    Bytes content;
    element(content, ZI_DER_OID, oid->data, static_cast<std::uint32_t>(oid->length));
    raw(content, zi_crl_field(crl, paramsId));
    wrap(out, ZI_DER_SEQUENCE, content);
    return 0;
}

// Refuses an item whose tag is not a time, since that tag becomes the identifier written out.
int timeField(Bytes& out, const Z_ITEM* time) {
    if (time == nullptr) return Z_ERR_NOT_FOUND;
    if (!isTime(static_cast<std::uint8_t>(time->tag))) return Z_ERR_BAD_DATA;
    element(out, static_cast<std::uint8_t>(time->tag), time->data, static_cast<std::uint32_t>(time->length));
    return 0;
}

// The revoked entries' items by entry, found in one pass over the tree.
struct EntryItems {
    // These point into the field tree and own nothing, so they hold only while the tree is
    // unchanged.
    const Z_ITEM* serial = nullptr;
    const Z_ITEM* date = nullptr;
    const Z_ITEM* extensions = nullptr;
};

// One pass replaces a tree lookup for each item, which would be slow on a long list. Items may
// come in any order, and an entry lacking one keeps a null pointer for the caller to judge.
std::vector<EntryItems> collectEntries(Z_CRL* crl, std::int32_t count) {
    std::vector<EntryItems> entries(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < crl->fields.count; ++i) {
        const Z_ITEM* item = crl->fields.items[i];
        if (item->parentId != ZI_CRL_FIELDS || item->id < Z_CRL_INFO_FIRST_ENTRY) continue;
        // Ids run in threes from the first entry's. An id 7 above Z_CRL_INFO_FIRST_ENTRY gives 7 /
        // 3 = 2 and 7 % 3 = 1, the date of the third entry.
        const std::int32_t index = (item->id - Z_CRL_INFO_FIRST_ENTRY) / 3;
        // The count item decides how many entries exist; items beyond it are ignored instead of
        // being written past the vector.
        if (index >= count) continue;
        EntryItems& entry = entries[static_cast<std::size_t>(index)];
        switch ((item->id - Z_CRL_INFO_FIRST_ENTRY) % 3) {
            case 0: entry.serial = item; break;
            case 1: entry.date = item; break;
            default: entry.extensions = item; break;
        }
    }
    return entries;
}

// Builds the signed part in the same order decodeTbs reads it. A missing algorithm, issuer or
// thisUpdate is an error; the other fields are left out when absent.
int tbsFromFields(Z_CRL* crl, Bytes& tbs) {
    Bytes content;
    const Z_ITEM* version = zi_crl_field(crl, Z_CRL_INFO_VERSION_FIELD);
    if (version != nullptr) element(content, ZI_DER_INTEGER, version->data, static_cast<std::uint32_t>(version->length));
    int rc = algorithm(content, crl, Z_CRL_INFO_SIGNATURE_ALG, Z_CRL_INFO_SIGNATURE_PARAMS);
    if (rc != 0) return rc;
    const Z_ITEM* issuer = zi_crl_field(crl, Z_CRL_INFO_ISSUER);
    if (issuer == nullptr) return Z_ERR_NOT_FOUND;
    raw(content, issuer);
    rc = timeField(content, zi_crl_field(crl, Z_CRL_INFO_THIS_UPDATE));
    if (rc != 0) return rc;
    const Z_ITEM* next = zi_crl_field(crl, Z_CRL_INFO_NEXT_UPDATE);
    if (next != nullptr) rc = timeField(content, next);
    if (rc != 0) return rc;
    // The presence of the count item, not its value, decides whether the list is written.
    if (zi_crl_field(crl, Z_CRL_INFO_REVOKED_COUNT) != nullptr) {
        Bytes list;
        for (const EntryItems& entry : collectEntries(crl, zi_crl_count(crl))) {
            // An entry without serial or date cannot be written.
            if (entry.serial == nullptr || entry.date == nullptr) return Z_ERR_BAD_DATA;
            Bytes one;
            element(one, ZI_DER_INTEGER, entry.serial->data, static_cast<std::uint32_t>(entry.serial->length));
            rc = timeField(one, entry.date);
            if (rc != 0) return rc;
            raw(one, entry.extensions);
            wrap(list, ZI_DER_SEQUENCE, one);
        }
        wrap(content, ZI_DER_SEQUENCE, list);
    }
    const Z_ITEM* extensions = zi_crl_field(crl, Z_CRL_INFO_EXTENSIONS);
    if (extensions != nullptr) {
        // The item already is the extensions SEQUENCE, so only the [0] wrapper is added.
        Bytes inner;
        raw(inner, extensions);
        wrap(content, kExtensionsTag, inner);
    }
    wrap(tbs, ZI_DER_SEQUENCE, content);
    return 0;
}

// The extension list's DER into item `id`.
int encodeExtensionList(Z_CRL* crl, Z_NODE_TREE* list, std::int32_t id) {
    // The first call asks for the length and the second writes into a vector of that size.
    std::uint32_t length = 0;
    int rc = zi_ext_list_encode(list, 0, nullptr, &length);
    if (rc != 0) return rc;
    Bytes der(length);
    rc = zi_ext_list_encode(list, length, der.data(), &length);
    if (rc != 0) return rc;
    return zi_crl_put(crl, id, ZI_DER_SEQUENCE, der.data(), length);
}

// Looks at the tag of each field item, so thisUpdate, nextUpdate and the entry dates are covered
// at once.
bool anyGeneralizedTime(Z_CRL* crl) {
    for (std::int32_t i = 0; i < crl->fields.count; ++i) {
        const Z_ITEM* item = crl->fields.items[i];
        if (item->parentId == ZI_CRL_FIELDS && item->tag == ZI_CRL_TAG_GENERALIZED_TIME) return true;
    }
    return false;
}

}  // namespace

// A null list, or one whose count cannot be read, is taken to have no extensions.
bool zi_crl_has_extensions(Z_NODE_TREE* list) {
    // A packed tree holds its marker item beside the extensions: the list's count decides.
    std::int32_t count = 0;
    return list != nullptr && zi_ext_list_count(list, &count) == 0 && count > 0;
}

// Replaces whatever the list held. With keep set to 0 the fields own their bytes on return;
// otherwise they still point into data, which must then outlive them. Bytes after the outer
// SEQUENCE are allowed, and consumed tells the caller where it ended.
int zi_crl_decode_op(Z_CRL* crl, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                     std::uint32_t* consumed) {
    if (crl == nullptr || data == nullptr || consumed == nullptr) return Z_ERR_NULL_ARG;
    // The old contents go first, so a decoding error does not bring them back and may leave some
    // of the new fields behind.
    zi_node_tree_free(&crl->fields);
    zi_node_tree_free(&crl->extensions);
    int rc = zi_node_tree_init(&crl->fields, crl->mem);
    if (rc == 0) rc = zi_node_tree_init(&crl->extensions, crl->mem);
    if (rc != 0) return rc;
    ZiDerElement outer;
    rc = zi_der_read(data, length, &outer);
    if (rc == 0 && outer.identifier != ZI_DER_SEQUENCE) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    ZiDerCursor parts(outer);
    ZiDerElement tbs;
    rc = parts.expect(ZI_DER_SEQUENCE, &tbs);
    if (rc == 0) rc = decodeTbs(crl, tbs);
    if (rc == 0) rc = decodeSignature(crl, parts);
    if (rc != 0) return rc;
    // Done before the extensions are looked up, so with keep 0 they are decoded from the tree's
    // own bytes and not the caller's.
    if (keep == 0 && zi_node_tree_compact(&crl->fields, 0) != 0) return Z_ERR_ALLOC_FAILURE;
    const Z_ITEM* version = zi_crl_field(crl, Z_CRL_INFO_VERSION_FIELD);
    crl->version = version != nullptr ? ZI_CRL_VERSION_2 : ZI_CRL_VERSION_1;
    *consumed = outer.total();
    const Z_ITEM* extensions = zi_crl_field(crl, Z_CRL_INFO_EXTENSIONS);
    if (extensions == nullptr) return 0;
    std::uint32_t used = 0;
    // Extensions that do not parse fail the call here, after the fields, version and consumed have
    // been set.
    return zi_ext_list_decode(&crl->extensions, extensions->data, static_cast<std::uint32_t>(extensions->length),
                              &used);
}

int zi_crl_encode_op(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (crl == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Bytes content;
    // While this item exists the single fields are not consulted for the signed part. Encoding
    // them anew could change bytes the signature covers.
    const Z_ITEM* signedPart = zi_crl_field(crl, Z_CRL_INFO_TO_BE_SIGNED);
    int rc = 0;
    if (signedPart != nullptr) {
        raw(content, signedPart);
    } else {
        rc = tbsFromFields(crl, content);
    }
    if (rc == 0) rc = algorithm(content, crl, Z_CRL_INFO_OUTER_SIGNATURE_ALG, Z_CRL_INFO_OUTER_SIGNATURE_PARAMS);
    if (rc != 0) return rc;
    const Z_ITEM* signature = zi_crl_field(crl, Z_CRL_INFO_SIGNATURE);
    if (signature == nullptr) return Z_ERR_NOT_FOUND;
    // The braces make a vector holding one 0 byte, the unused-bits octet that decodeSignature
    // removed. Parentheses would make an empty vector.
    Bytes bits{0};
    raw(bits, signature);
    wrap(content, ZI_DER_BIT_STRING, bits);
    Bytes der;
    wrap(der, ZI_DER_SEQUENCE, content);
    if (der.size() > std::numeric_limits<std::uint32_t>::max()) return Z_ERR_BAD_LENGTH;
    *length = static_cast<std::uint32_t>(der.size());
    // The length is already set, so both a null buffer and one that is too short tell the caller
    // the size needed.
    if (buffer == nullptr) return 0;
    if (size < der.size()) return Z_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, der.data(), der.size());
    return 0;
}

// Prepares the bytes to be signed: settles the version field, encodes the extensions, then builds
// the signed part from the fields and stores it for zi_crl_encode_op to write.
int zi_crl_build_tbs(Z_CRL* crl) {
    if (crl->version == ZI_CRL_VERSION_1) {
        // A v1 list has no place for a missing nextUpdate, extensions or GeneralizedTime.
        if (zi_crl_field(crl, Z_CRL_INFO_NEXT_UPDATE) == nullptr || zi_crl_field(crl, Z_CRL_INFO_EXTENSIONS) != nullptr ||
            zi_crl_has_extensions(&crl->extensions) || anyGeneralizedTime(crl)) {
            return Z_ERR_NOT_SUPPORTED;
        }
        // With the field gone tbsFromFields writes no version, which is how v1 is expressed. The
        // result is ignored because the field may not have been there.
        static_cast<void>(zi_node_tree_remove(&crl->fields, ZI_CRL_FIELDS, Z_CRL_INFO_VERSION_FIELD));
    } else if (crl->version == ZI_CRL_VERSION_2 || crl->version == ZI_CRL_VERSION_BUILT) {
        if (zi_crl_put(crl, Z_CRL_INFO_VERSION_FIELD, ZI_DER_INTEGER, &kVersion2, 1) != 0) return Z_ERR_FAILED;
    } else {
        return Z_ERR_NOT_SUPPORTED;
    }
    int rc = 0;
    // Has to come before tbsFromFields, which reads the extensions from this item and not from the
    // list. An empty list leaves the item as it is.
    if (zi_crl_has_extensions(&crl->extensions)) rc = encodeExtensionList(crl, &crl->extensions, Z_CRL_INFO_EXTENSIONS);
    if (rc != 0) return rc;
    Bytes tbs;
    // Always built from the fields, even when a signed part is already stored, so changes made
    // since then are taken in.
    rc = tbsFromFields(crl, tbs);
    if (rc != 0) return rc;
    return zi_crl_put(crl, Z_CRL_INFO_TO_BE_SIGNED, ZI_DER_SEQUENCE, tbs.data(), static_cast<std::uint32_t>(tbs.size())) == 0
               ? 0
               : Z_ERR_FAILED;
}
