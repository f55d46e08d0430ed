// Attribute certificates: the AttributeCertificateInfo's fields decoded (holder, v2Form issuer,
// validity, attributes and their list, extensions) and encoded back from them. Names of the
// holder and issuer are the directoryName of a GeneralNames holding one.

#include "common/cert/cert_attribute.h"

#include "common/cert/cert_builder.h"
#include "common/cert/cert_decode.h"
#include "common/cert/cert_der.h"
#include "common/cert/cert_encode.h"
#include "z_err.h"

#include <cstring>

namespace {

// These tags carry meaning only by position: kBaseCertificateId and kV2Form are the same octet,
// one read inside the holder and the other directly after it.
constexpr std::uint8_t kDirectoryName = ZI_DER_CONTEXT_CONSTRUCTED | 4;
constexpr std::uint8_t kBaseCertificateId = ZI_DER_CONTEXT_CONSTRUCTED | 0;
constexpr std::uint8_t kEntityName = ZI_DER_CONTEXT_CONSTRUCTED | 1;
constexpr std::uint8_t kObjectDigestInfo = ZI_DER_CONTEXT_CONSTRUCTED | 2;
constexpr std::uint8_t kV2Form = ZI_DER_CONTEXT_CONSTRUCTED | 0;

// oid holds the OID's content octets without tag and length, and length says how many of the nine
// are used. id must not be 0, because readDigestFields takes 0 to mean that no row matched.
struct DigestRow {
    std::int32_t id;
    std::uint8_t length;
    std::uint8_t oid[9];
};
constexpr DigestRow kDigests[] = {
    {3, 8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x02}},
    {4, 8, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x02, 0x05}},
    {64, 5, {0x2B, 0x0E, 0x03, 0x02, 0x1A}},
    {162, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}},
    {163, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02}},
    {164, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03}},
    {165, 9, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04}},
};

// The field refers to the bytes instead of copying them, so data must point into storage that
// lasts as long as the object's fields, here the stored encoding.
int put(Z_CERT* object, std::int32_t id, std::int32_t tag, const std::uint8_t* data, std::uint32_t length) {
    return zi_cert_put(object->fields, ZI_CERT_FIELDS, id, tag, data, length, ZI_CERT_REFERENCE);
}

// GeneralNames holding a directoryName: the Name's DER goes to the field.
int putDirectoryName(Z_CERT* object, const ZiDerElement& generalNames, std::int32_t id) {
    // The caller may pass an element with any outer tag, since only its content is walked. That
    // lets the same helper serve the plain GeneralNames SEQUENCE and the entityName, whose context
    // tag stands in place of that SEQUENCE.
    ZiDerCursor names(generalNames);
    ZiDerElement directory;
    ZiDerElement name;
    int rc = names.expect(kDirectoryName, &directory);
    ZiDerCursor inside(directory);
    if (rc == 0) rc = inside.expect(ZI_DER_SEQUENCE, &name);
    if (rc == 0 && !inside.atEnd()) rc = Z_ERR_BAD_DATA;
    if (rc != 0) return rc;
    // The Name is kept with its own header, which is why writeDirectoryName can copy it out raw
    // below the two headers it makes.
    return put(object, id, ZI_TAG_SEQUENCE, name.start, name.total());
}

// The three holder forms are optional but must come in this order. One that is repeated or out of
// place is not consumed by its test, so the final atEnd check turns it into Z_ERR_BAD_DATA. An
// empty holder SEQUENCE is accepted and stores no field.
int decodeHolder(Z_CERT* object, const ZiDerElement& holder) {
    ZiDerCursor in(holder);
    ZiDerElement e;
    int rc = 0;
    if (in.nextIs(kBaseCertificateId, &e)) {
        ZiDerCursor base(e);
        ZiDerElement names;
        ZiDerElement serial;
        rc = base.expect(ZI_DER_SEQUENCE, &names);
        if (rc == 0) rc = putDirectoryName(object, names, Z_CERT_INFO_HOLDER_ISSUER);
        if (rc == 0) rc = base.expect(ZI_DER_INTEGER, &serial);
        if (rc == 0) rc = put(object, Z_CERT_INFO_HOLDER_SERIAL, ZI_TAG_INTEGER, serial.content, serial.contentLength);
        ZiDerElement uid;
        if (rc == 0 && base.nextIs(ZI_DER_BIT_STRING, &uid)) {
            // The content still starts with the unused-bits octet. The encoder relies on this, as
            // it writes the field back as the complete content of a BIT STRING.
            rc = put(object, Z_CERT_INFO_HOLDER_ISSUER_UID, ZI_TAG_BIT_STRING, uid.content, uid.contentLength);
        }
        if (rc == 0 && !base.atEnd()) rc = Z_ERR_BAD_DATA;
        if (rc != 0) return rc;
    }
    if (in.nextIs(kEntityName, &e)) {
        rc = putDirectoryName(object, e, Z_CERT_INFO_HOLDER_ENTITY);
        if (rc != 0) return rc;
    }
    if (in.nextIs(kObjectDigestInfo, &e)) {
        ZiDerCursor info(e);
        ZiDerElement type;
        ZiDerElement algorithm;
        ZiDerElement digest;
        rc = info.expect(ZI_DER_ENUMERATED, &type);
        if (rc == 0) rc = info.expect(ZI_DER_SEQUENCE, &algorithm);
        if (rc == 0) rc = info.expect(ZI_DER_BIT_STRING, &digest);
        // The parts are read and the end is checked before the first digest field is stored. An
        // element between the type and the algorithm is refused, because the SEQUENCE must follow
        // the ENUMERATED directly.
        if (rc == 0 && !info.atEnd()) rc = Z_ERR_BAD_DATA;
        if (rc != 0) return rc;
        ZiDerCursor identifier(algorithm);
        ZiDerElement oid;
        ZiDerElement parameters;
        rc = identifier.expect(ZI_DER_OID, &oid);
        if (rc == 0) rc = put(object, Z_CERT_INFO_DIGESTED_OBJECT_TYPE, ZI_TAG_ENUMERATED, type.content, type.contentLength);
        if (rc == 0) rc = put(object, Z_CERT_INFO_DIGEST_OID, ZI_TAG_OID, oid.content, oid.contentLength);
        if (rc == 0 && !identifier.atEnd()) {
            rc = identifier.next(&parameters);
            // NULL parameters are treated like absent ones and store no field. Others may be of
            // any type, so the whole element is kept with its header and the encoder can copy it
            // unchanged.
            if (rc == 0 && parameters.identifier != ZI_DER_NULL) {
                rc = put(object, Z_CERT_INFO_DIGEST_PARAMETERS, 0, parameters.start, parameters.total());
            }
        }
        if (rc == 0) rc = put(object, Z_CERT_INFO_OBJECT_DIGEST, ZI_TAG_BIT_STRING, digest.content, digest.contentLength);
        if (rc != 0) return rc;
    }
    return in.atEnd() ? 0 : Z_ERR_BAD_DATA;
}

// Passed to zi_cert_decode_signed as the body decoder, which calls it with an element of the
// stored encoding; the references made here depend on that. Each step runs only while rc is 0, so
// the first failure ends the chain and its code is returned.
int decodeBody(Z_CERT* object, const ZiDerElement& info) {
    ZiDerCursor in(info);
    ZiDerElement e;
    int rc = in.expect(ZI_DER_INTEGER, &e);
    std::int32_t version = 0;
    if (rc == 0) rc = zi_der_small_integer(e, &version);
    if (rc == 0) rc = zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_VERSION, ZI_TAG_INTEGER, version);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc == 0) rc = decodeHolder(object, e);
    if (rc == 0) rc = in.expect(kV2Form, &e);
    if (rc != 0) return rc;
    {
        // Unlike entityName, the v2Form tag does not replace the GeneralNames SEQUENCE but
        // encloses it, so one more level is opened before the Name is looked for.
        ZiDerCursor form(e);
        ZiDerElement names;
        rc = form.expect(ZI_DER_SEQUENCE, &names);
        if (rc == 0) rc = putDirectoryName(object, names, Z_CERT_INFO_ISSUER);
        if (rc != 0) return rc;
    }
    rc = in.expect(ZI_DER_SEQUENCE, &e);
    // Kept with its header, whereas the serial number below is kept as content only. The encoder
    // depends on this split: it copies the first raw and puts a new INTEGER header on the second.
    if (rc == 0) rc = put(object, Z_CERT_INFO_INNER_SIGNATURE_ALG, ZI_TAG_SEQUENCE, e.start, e.total());
    if (rc == 0) rc = in.expect(ZI_DER_INTEGER, &e);
    if (rc == 0) rc = put(object, Z_CERT_INFO_SERIAL, ZI_TAG_INTEGER, e.content, e.contentLength);
    if (rc == 0) rc = in.expect(ZI_DER_SEQUENCE, &e);
    if (rc != 0) return rc;
    {
        ZiDerCursor validity(e);
        for (std::int32_t id : {Z_CERT_INFO_NOT_BEFORE, Z_CERT_INFO_NOT_AFTER}) {
            ZiDerElement time;
            // Only GeneralizedTime is taken here, while the certificate decoder also accepts
            // UTCTime. The encoder can therefore write this one tag without consulting the field.
            rc = validity.expect(ZI_DER_GENERALIZED_TIME, &time);
            if (rc == 0) rc = put(object, id, ZI_TAG_GENERALIZED_TIME, time.content, time.contentLength);
            if (rc != 0) return rc;
        }
        if (!validity.atEnd()) return Z_ERR_BAD_DATA;
    }
    rc = in.expect(ZI_DER_SEQUENCE, &e);
    // The whole SEQUENCE is stored first; readAttributeList splits it into entries once the signed
    // frame has been decoded.
    if (rc == 0) rc = put(object, Z_CERT_INFO_ATTRIBUTES, ZI_TAG_SEQUENCE, e.start, e.total());
    if (rc != 0) return rc;
    // The unique id and the extensions carry their plain universal tags here, not the context tags
    // they have in a certificate. Both may be missing, but their order is fixed.
    if (in.nextIs(ZI_DER_BIT_STRING, &e)) {
        rc = put(object, Z_CERT_INFO_ISSUER_UID, ZI_TAG_BIT_STRING, e.content, e.contentLength);
        if (rc != 0) return rc;
    }
    if (in.nextIs(ZI_DER_SEQUENCE, &e)) {
        rc = put(object, Z_CERT_INFO_EXTENSIONS, ZI_TAG_SEQUENCE, e.start, e.total());
        if (rc != 0) return rc;
    }
    return in.atEnd() ? 0 : Z_ERR_BAD_DATA;
}

// The digest id of field 22 (field 25) and the digested object type as a number (32787).
int readDigestFields(Z_CERT* object) {
    // Without a digest OID there is nothing to translate, and that is not an error; the same holds
    // for the object type below.
    const Z_ITEM* oid = zi_cert_field(object, Z_CERT_INFO_DIGEST_OID);
    if (oid != nullptr) {
        std::int32_t id = 0;
        for (const DigestRow& row : kDigests) {
            // Comparing the lengths first keeps memcmp within the field's bytes. The OID content
            // 2B 0E 03 02 1A has length 5, so only the row of that length is compared and id
            // becomes 64. An OID that is not in the table leaves id at 0 and fails the decoding.
            if (row.length == oid->length && std::memcmp(row.oid, oid->data, row.length) == 0) id = row.id;
        }
        if (id == 0) return Z_ERR_FAILED;
        int rc = zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_DIGEST_ALG, 0, id);
        if (rc != 0) return rc;
    }
    const Z_ITEM* type = zi_cert_field(object, Z_CERT_INFO_DIGESTED_OBJECT_TYPE);
    if (type != nullptr) {
        // This also rules out an empty value, so data[0] exists. The octet is taken as the number
        // itself: content 02 gives 2.
        if (type->length != 1) return Z_ERR_FAILED;
        int rc = zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_DIGESTED_TYPE_NUMBER, 0, type->data[0]);
        if (rc != 0) return rc;
    }
    return 0;
}

// The attribute list: (114, 1) the count, (114, 256 + n) attribute n's DER.
int readAttributeList(Z_CERT* object) {
    const Z_ITEM* list = zi_cert_field(object, Z_CERT_INFO_ATTRIBUTES);
    // The length test must come first, since an empty field has no octet to compare.
    if (list == nullptr || list->length < 1 || list->data[0] != ZI_DER_SEQUENCE) return Z_ERR_FAILED;
    ZiDerElement sequence;
    int rc = zi_der_read(list->data, static_cast<std::uint32_t>(list->length), &sequence);
    if (rc != 0) return rc;
    ZiDerCursor attributes(sequence);
    std::int32_t count = 0;
    while (!attributes.atEnd()) {
        ZiDerElement attribute;
        rc = attributes.expect(ZI_DER_SEQUENCE, &attribute);
        if (rc == 0) {
            // Entries are numbered from 0 in the order of the encoding and refer to the same bytes
            // as the list field. The third attribute is stored under ZI_CERT_ATTRIBUTE_FIRST + 2.
            rc = zi_cert_put(object->fields, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_FIRST + count, ZI_TAG_SEQUENCE,
                             attribute.start, attribute.total(), ZI_CERT_REFERENCE);
        }
        if (rc != 0) return rc;
        ++count;
    }
    // Stored last, so a count is present only when its entries were all stored. An empty list gets
    // the count 0.
    return zi_cert_put_int(object->fields, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_COUNT, 0, count);
}

// A failed lookup of whatever kind gives null, which the encoder reads as an absent field.
Z_ITEM* treeField(Z_NODE_TREE* tree, std::int32_t parent, std::int32_t id) {
    Z_ITEM* item = nullptr;
    if (zi_node_tree_find(tree, parent, id, nullptr, &item, 0) != 0) return nullptr;
    return item;
}

// The 0 for null suits fields that are copied raw, where absence adds nothing. It does not suit
// elements that get a header, because zi_der_total(0) still counts tag and length; those need a
// null test of their own.
std::uint32_t lengthOf(const Z_ITEM* item) { return item != nullptr ? static_cast<std::uint32_t>(item->length) : 0; }

// GeneralNames { [4] { Name } } around a Name's DER.
std::uint32_t directoryNameTotal(const Z_ITEM* name) { return zi_der_total(zi_der_total(lengthOf(name))); }
// name must not be null. What is written must be as long as directoryNameTotal says: a Name of 20
// octets gets an inner header for 20 and an outer header for 22, 24 octets together.
void writeDirectoryName(ZiCertBuilder& out, const Z_ITEM* name) {
    out.header(ZI_DER_SEQUENCE, zi_der_total(lengthOf(name)));
    out.header(kDirectoryName, lengthOf(name));
    out.raw(name->data, lengthOf(name));
}

}  // namespace

// The order matters, as the two later steps read fields that decodeBody stores. consumed may
// already be set when one of them fails, so a caller has to go by the return value.
int zi_cert_decode_attribute(Z_CERT* object, std::int32_t dataFlags, std::uint32_t length, const std::uint8_t* data,
                             std::uint32_t* consumed) {
    int rc = zi_cert_decode_signed(object, dataFlags, length, data, consumed, decodeBody);
    if (rc == 0) rc = readDigestFields(object);
    if (rc == 0) rc = readAttributeList(object);
    return rc;
}

// Works in two passes: lengths are added up from the inside out, then headers and contents are
// written from the outside in. Both passes must include an optional part under the same condition,
// or the lengths in the headers no longer fit what follows them.
int zi_cert_encode_attribute_body(Z_NODE_TREE* tree, ZiCertBuilder& out) {
    const Z_ITEM* version = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_VERSION);
    const Z_ITEM* holderIssuer = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_HOLDER_ISSUER);
    const Z_ITEM* holderSerial = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_HOLDER_SERIAL);
    const Z_ITEM* holderUid = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_HOLDER_ISSUER_UID);
    const Z_ITEM* entity = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_HOLDER_ENTITY);
    const Z_ITEM* issuer = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_ISSUER);
    const Z_ITEM* inner = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_INNER_SIGNATURE_ALG);
    const Z_ITEM* serial = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_SERIAL);
    const Z_ITEM* notBefore = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_NOT_BEFORE);
    const Z_ITEM* notAfter = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_NOT_AFTER);
    const Z_ITEM* uid = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_ISSUER_UID);
    const Z_ITEM* extensions = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_EXTENSIONS);
    const Z_ITEM* count = treeField(tree, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_COUNT);
    // These fields have no default. The check comes before any output, so out is unchanged when
    // one is missing.
    if (issuer == nullptr || inner == nullptr || serial == nullptr || notBefore == nullptr || notAfter == nullptr) {
        return Z_ERR_NOT_FOUND;
    }
    // The attribute list, from its entries.
    std::uint32_t attributes = 0;
    // An integer field carries its value in the item's length member, so this is the number of
    // attributes and not a size in bytes.
    const std::int32_t attributeCount = count != nullptr ? count->length : 0;
    for (std::int32_t n = 0; n < attributeCount; ++n) {
        // An entry that is not found adds 0 here and is skipped in the writing loop, which keeps
        // the two in step.
        attributes += lengthOf(treeField(tree, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_FIRST + n));
    }
    std::uint32_t holder = 0;
    std::uint32_t base = 0;
    // Issuer and serial go out together or not at all, and a holder unique id without them is left
    // out. With both present base is at least 6, so a base of 0 can later stand for an omitted
    // part.
    if (holderIssuer != nullptr && holderSerial != nullptr) {
        base = directoryNameTotal(holderIssuer) + zi_der_total(lengthOf(holderSerial)) +
               (holderUid != nullptr ? zi_der_total(lengthOf(holderUid)) : 0);
        holder += zi_der_total(base);
    }
    if (entity != nullptr) holder += zi_der_total(zi_der_total(lengthOf(entity)));
    const Z_ITEM* digestType = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_DIGESTED_OBJECT_TYPE);
    const Z_ITEM* digestOid = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_DIGEST_OID);
    const Z_ITEM* digestParameters = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_DIGEST_PARAMETERS);
    const Z_ITEM* objectDigest = treeField(tree, ZI_CERT_FIELDS, Z_CERT_INFO_OBJECT_DIGEST);
    std::uint32_t digestAlgorithm = 0;
    std::uint32_t digestInfo = 0;
    // Needs the type, OID and digest together. With a type of 1 octet, an OID of 9, no parameters
    // and a digest field of 33, digestAlgorithm is 11, digestInfo is 3 + 13 + 35 = 51, and the
    // holder grows by 53.
    if (digestType != nullptr && digestOid != nullptr && objectDigest != nullptr) {
        digestAlgorithm = zi_der_total(lengthOf(digestOid)) + lengthOf(digestParameters);
        digestInfo = zi_der_total(lengthOf(digestType)) + zi_der_total(digestAlgorithm) +
                     zi_der_total(lengthOf(objectDigest));
        holder += zi_der_total(digestInfo);
    }
    const std::uint32_t versionValue = version != nullptr ? static_cast<std::uint32_t>(version->length) : 1;
    // The version is written as a single octet, and a DER INTEGER with its top bit set would be
    // negative, so 127 is the highest value. A negative version becomes a huge unsigned number and
    // is refused here too.
    if (versionValue > 0x7F) return Z_ERR_BAD_VALUE;
    // The 3 is the version element: tag, length and one octet. inner and extensions are added
    // without zi_der_total because their fields already include a header.
    std::uint32_t content = 3 + zi_der_total(holder) + zi_der_total(directoryNameTotal(issuer)) + lengthOf(inner) +
                            zi_der_total(lengthOf(serial)) +
                            zi_der_total(zi_der_total(lengthOf(notBefore)) + zi_der_total(lengthOf(notAfter))) +
                            zi_der_total(attributes);
    if (uid != nullptr) content += zi_der_total(lengthOf(uid));
    content += lengthOf(extensions);

    out.header(ZI_DER_SEQUENCE, content);
    const auto versionOctet = static_cast<std::uint8_t>(versionValue);
    out.element(ZI_DER_INTEGER, &versionOctet, 1);
    out.header(ZI_DER_SEQUENCE, holder);
    if (base != 0) {
        out.header(kBaseCertificateId, base);
        writeDirectoryName(out, holderIssuer);
        out.element(ZI_DER_INTEGER, holderSerial->data, lengthOf(holderSerial));
        if (holderUid != nullptr) out.element(ZI_DER_BIT_STRING, holderUid->data, lengthOf(holderUid));
    }
    if (entity != nullptr) {
        // The context tag takes the place of the GeneralNames SEQUENCE, so writeDirectoryName,
        // which would add that SEQUENCE, cannot be used here.
        out.header(kEntityName, zi_der_total(lengthOf(entity)));
        out.header(kDirectoryName, lengthOf(entity));
        out.raw(entity->data, lengthOf(entity));
    }
    if (digestInfo != 0) {
        out.header(kObjectDigestInfo, digestInfo);
        out.element(ZI_DER_ENUMERATED, digestType->data, lengthOf(digestType));
        out.header(ZI_DER_SEQUENCE, digestAlgorithm);
        out.element(ZI_DER_OID, digestOid->data, lengthOf(digestOid));
        if (digestParameters != nullptr) out.raw(digestParameters->data, lengthOf(digestParameters));
        out.element(ZI_DER_BIT_STRING, objectDigest->data, lengthOf(objectDigest));
    }
    out.header(kV2Form, directoryNameTotal(issuer));
    writeDirectoryName(out, issuer);
    out.raw(inner->data, lengthOf(inner));
    out.element(ZI_DER_INTEGER, serial->data, lengthOf(serial));
    out.header(ZI_DER_SEQUENCE, zi_der_total(lengthOf(notBefore)) + zi_der_total(lengthOf(notAfter)));
    out.element(ZI_DER_GENERALIZED_TIME, notBefore->data, lengthOf(notBefore));
    out.element(ZI_DER_GENERALIZED_TIME, notAfter->data, lengthOf(notAfter));
    // The list is rebuilt from its numbered entries; the field with the whole SEQUENCE is not
    // read. A change to the attributes must therefore be made in the entries and their count.
    out.header(ZI_DER_SEQUENCE, attributes);
    for (std::int32_t n = 0; n < attributeCount; ++n) {
        const Z_ITEM* one = treeField(tree, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_FIRST + n);
        if (one != nullptr) out.raw(one->data, lengthOf(one));
    }
    if (uid != nullptr) out.element(ZI_DER_BIT_STRING, uid->data, lengthOf(uid));
    if (extensions != nullptr) out.raw(extensions->data, lengthOf(extensions));
    // The calls above are not checked one by one; the builder's status reports their outcome at
    // the end.
    return out.status();
}
