// SignerInfo ::= SEQUENCE { version, sid, digestAlgorithm, [0] signedAttrs OPTIONAL,
// signatureAlgorithm, signature, [1] unsignedAttrs OPTIONAL } (RFC 5652, 5.3), read strictly
// as DER and written back in the same form: NULL parameters are kept where they were read.

#include "signer_info.h"

#include "asn1/der_cursor.h"

#include "z_err.h"
#include "z_oid.h"

#include <cstring>

namespace {

// Context tag 0 without the constructed bit: the key identifier is an implicitly tagged OCTET
// STRING, so the element's content is the identifier itself, with no inner header to skip.
constexpr std::uint8_t kKeyIdTag = ZI_DER_CONTEXT | 0;
constexpr std::uint8_t kSignedAttrsTag = ZI_DER_CONTEXT_CONSTRUCTED | 0;
constexpr std::uint8_t kUnsignedAttrsTag = ZI_DER_CONTEXT_CONSTRUCTED | 1;
// algorithmIdentifier writes this index with the OID bytes below instead of asking
// Z_OID_der_from_index; readAlgorithm has no matching case and takes whatever index
// Z_OID_index_from_der gives.
constexpr std::int32_t kRc2Cbc40 = 98;
constexpr std::uint8_t kRc2Cbc[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02};

using Bytes = std::vector<std::uint8_t>;

// Appends header and content to out. Eight bytes are enough for the header: one identifier byte,
// one length byte and up to four more for a 32-bit length. The content must not lie inside out,
// because the insert may move its storage.
void put(Bytes& out, std::uint8_t identifier, const std::uint8_t* content, std::size_t length) {
    std::uint8_t header[8];
    const std::uint32_t size = zi_der_write_header(identifier, static_cast<std::uint32_t>(length), header);
    out.insert(out.end(), header, header + size);
    if (length > 0) out.insert(out.end(), content, content + length);
}
void put(Bytes& out, std::uint8_t identifier, const Bytes& content) {
    put(out, identifier, content.data(), content.size());
}

// AlgorithmIdentifier { OID, NULL when asked }.
[[nodiscard]] int algorithmIdentifier(Bytes& out, std::int32_t algorithm, bool nullParameters) {
    const std::uint8_t* oid = nullptr;
    std::int32_t oidLength = 0;
    if (algorithm == kRc2Cbc40) {
        oid = kRc2Cbc;
        oidLength = sizeof kRc2Cbc;
    } else if (Z_OID_der_from_index(algorithm, &oid, &oidLength) != 0) {
        return Z_ERR_BAD_VALUE;
    }
    // A DER length stands before its content, so the body is completed first and wrapped
    // afterwards.
    Bytes body;
    put(body, ZI_DER_OID, oid, static_cast<std::size_t>(oidLength));
    if (nullParameters) put(body, ZI_DER_NULL, nullptr, 0);
    put(out, ZI_DER_SEQUENCE, body);
    return 0;
}

// Reads AlgorithmIdentifier: the OID's index and whether the parameters are NULL.
[[nodiscard]] int readAlgorithm(ZiDerCursor& cursor, std::int32_t* algorithm, bool* nullParameters) {
    ZiDerElement sequence{}, oid{}, parameters{};
    if (cursor.expect(ZI_DER_SEQUENCE, &sequence) != 0) return Z_ERR_BAD_DATA;
    ZiDerCursor inside(sequence);
    if (inside.expect(ZI_DER_OID, &oid) != 0) return Z_ERR_BAD_DATA;
    *nullParameters = false;
    if (!inside.atEnd()) {
        // One parameters element of whatever type is accepted, but only an empty NULL sets the
        // flag; a second element after it is refused below.
        if (inside.next(&parameters) != 0) return Z_ERR_BAD_DATA;
        *nullParameters = parameters.identifier == ZI_DER_NULL && parameters.contentLength == 0;
    }
    if (!inside.atEnd()) return Z_ERR_BAD_DATA;
    return Z_OID_index_from_der(oid.content, static_cast<std::int32_t>(oid.contentLength), algorithm);
}

// Appends one attribute list under its implicit tag, [0] for signed and [1] for unsigned. An empty
// list adds nothing, which is how the OPTIONAL field is left out. The list is encoded twice: first
// without a buffer to learn the length, then into the room made for it.
[[nodiscard]] int attributes(Z_CMS_SIGNER* s, bool signedList, Bytes& out) {
    Z_ATTR_LIST* list = signedList ? s->signedAttrs : s->unsignedAttrs;
    if (zi_attr_list_count(list) == 0) return 0;
    const bool sort = (s->flags & (signedList ? ZI_SIGNER_SORT_SIGNED : ZI_SIGNER_SORT_UNSIGNED)) != 0;
    std::int32_t length = 0;
    int rc = zi_attr_list_encode(list, s->mem, nullptr, &length, sort, signedList ? 0 : 1);
    if (rc != 0) return rc;
    const std::size_t at = out.size();
    // The pointer into out is taken only after this resize, which may move the storage.
    out.resize(at + static_cast<std::size_t>(length));
    return zi_attr_list_encode(list, s->mem, out.data() + at, &length, sort, signedList ? 0 : 1);
}

}  // namespace

// Parses into locals first and touches the object only once the whole structure has been accepted.
// The attribute lists are the exception: they are cleared and refilled before the other fields, so
// a failure while decoding them leaves the lists changed and the rest as it was.
int zi_cms_signer_decode_der(void* object, std::uint32_t, std::int32_t length, const std::uint8_t* der,
                             std::int32_t* consumed) {
    if (object == nullptr || der == nullptr) return Z_ERR_NULL_ARG;
    if (length <= 0) return Z_ERR_BAD_DATA;
    auto* s = static_cast<Z_CMS_SIGNER*>(object);
    ZiDerElement whole{}, version{}, sid{}, signature{};
    // Bytes after the SEQUENCE are not an error here; *consumed tells the caller where they begin.
    if (zi_der_read(der, static_cast<std::uint32_t>(length), &whole) != 0 || whole.identifier != ZI_DER_SEQUENCE) {
        return Z_ERR_BAD_DATA;
    }
    ZiDerCursor fields(whole);
    if (fields.expect(ZI_DER_INTEGER, &version) != 0 || version.contentLength != 1) return Z_ERR_BAD_DATA;
    const std::int32_t number = version.content[0];
    if (fields.next(&sid) != 0) return Z_ERR_BAD_DATA;
    Bytes issuer, serial, keyId;
    if (sid.identifier == kKeyIdTag) {
        // The version must agree with the form of sid: 3 for a key identifier, 1 for issuer and
        // serial number.
        if (number != 3) return Z_ERR_BAD_DATA;
        keyId.assign(sid.content, sid.content + sid.contentLength);
    } else if (sid.identifier == ZI_DER_SEQUENCE) {
        if (number != 1) return Z_ERR_BAD_DATA;
        ZiDerCursor parts(sid);
        ZiDerElement name{}, integer{};
        if (parts.expect(ZI_DER_SEQUENCE, &name) != 0 || parts.expect(ZI_DER_INTEGER, &integer) != 0 ||
            !parts.atEnd() || integer.contentLength == 0) {
            return Z_ERR_BAD_DATA;
        }
        // The issuer keeps its own SEQUENCE header while the serial number is stored as bare
        // INTEGER content. The encoder relies on this: it copies the issuer unchanged and puts a
        // new header on the serial.
        issuer.assign(name.start, name.start + name.total());
        serial.assign(integer.content, integer.content + integer.contentLength);
    } else {
        return Z_ERR_BAD_DATA;
    }
    std::int32_t digestAlgorithm = 0, signatureAlgorithm = 0;
    bool digestNull = false, signatureNull = false;
    // Each failure of readAlgorithm, an OID without an index included, is reported as bad data.
    if (readAlgorithm(fields, &digestAlgorithm, &digestNull) != 0) return Z_ERR_BAD_DATA;
    digestAlgorithm = zi_cms_digest_of(digestAlgorithm);
    if (!zi_cms_is_digest(digestAlgorithm)) return Z_ERR_BAD_VALUE;
    ZiDerElement signedAttrs{}, unsignedAttrs{};
    // The field is optional: when the next element has another tag, the cursor has to stay put so
    // that readAlgorithm finds the signature algorithm there.
    const bool hasSigned = fields.nextIs(kSignedAttrsTag, &signedAttrs);
    if (readAlgorithm(fields, &signatureAlgorithm, &signatureNull) != 0) return Z_ERR_BAD_DATA;
    if (fields.expect(ZI_DER_OCTET_STRING, &signature) != 0) return Z_ERR_BAD_DATA;
    const bool hasUnsigned = fields.nextIs(kUnsignedAttrsTag, &unsignedAttrs);
    if (!fields.atEnd()) return Z_ERR_BAD_DATA;

    // Clearing both lists first means that an absent field ends as an empty list, not as
    // attributes from an earlier use of the object.
    zi_attr_list_clear(s->signedAttrs);
    zi_attr_list_clear(s->unsignedAttrs);
    int rc = 0;
    if (hasSigned) {
        rc = zi_attr_list_decode(signedAttrs.start, static_cast<std::int32_t>(signedAttrs.total()), s->mem, 0,
                                 s->signedAttrs);
    }
    if (rc == 0 && hasUnsigned) {
        rc = zi_attr_list_decode(unsignedAttrs.start, static_cast<std::int32_t>(unsignedAttrs.total()), s->mem,
                                 ZI_ATTR_UNSIGNED, s->unsignedAttrs);
    }
    if (rc != 0) return rc;
    // Read attributes are written back in the order they came.
    s->flags &= ~(ZI_SIGNER_SORT_SIGNED | ZI_SIGNER_SORT_UNSIGNED);
    if (digestNull) s->flags |= ZI_SIGNER_DIGEST_NULL;
    else s->flags &= ~ZI_SIGNER_DIGEST_NULL;
    // The flag is not cleared for version 1. The encoder and the signing code test it together
    // with a non-empty keyId, and keyId becomes empty below in that case.
    if (number == 3) s->flags |= ZI_SIGNER_BY_KEY_ID;
    s->version = number;
    s->issuer = std::move(issuer);
    s->serial = std::move(serial);
    s->keyId = std::move(keyId);
    s->digestAlgorithm = digestAlgorithm;
    s->signatureAlgorithm = signatureAlgorithm;
    s->signatureParamsNull = signatureNull;
    s->signature.assign(signature.content, signature.content + signature.contentLength);
    if (consumed != nullptr) *consumed = static_cast<std::int32_t>(whole.total());
    return 0;
}

// With a null buffer only the size is reported, yet the full encoding is built on that call too,
// and s->version is set to match the chosen sid.
int zi_cms_signer_encode_der(void* object, std::uint32_t, std::uint8_t* buffer, std::int32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    auto* s = static_cast<Z_CMS_SIGNER*>(object);
    Bytes body;
    if ((s->flags & ZI_SIGNER_BY_KEY_ID) && !s->keyId.empty()) {
        s->version = 3;
        const std::uint8_t version = 3;
        put(body, ZI_DER_INTEGER, &version, 1);
        put(body, kKeyIdTag, s->keyId);
    } else {
        // Without a usable key identifier both parts of the issuer form are needed.
        if (s->issuer.empty() || s->serial.empty()) return Z_ERR_NOT_FOUND;
        s->version = 1;
        const std::uint8_t version = 1;
        put(body, ZI_DER_INTEGER, &version, 1);
        Bytes sid(s->issuer);
        put(sid, ZI_DER_INTEGER, s->serial);
        put(body, ZI_DER_SEQUENCE, sid);
    }
    int rc = algorithmIdentifier(body, s->digestAlgorithm, (s->flags & ZI_SIGNER_DIGEST_NULL) != 0);
    if (rc == 0) rc = attributes(s, true, body);
    if (rc == 0) rc = algorithmIdentifier(body, s->signatureAlgorithm, s->signatureParamsNull);
    if (rc != 0) return rc;
    // A signer not yet signed still gets this field, as an empty OCTET STRING.
    put(body, ZI_DER_OCTET_STRING, s->signature);
    rc = attributes(s, false, body);
    if (rc != 0) return rc;
    Bytes out;
    put(out, ZI_DER_SEQUENCE, body);
    const auto needed = static_cast<std::int32_t>(out.size());
    if (buffer == nullptr) {
        *length = needed;
        return 0;
    }
    // *length is the capacity on entry and changes only on success: with 200 given and 300 needed,
    // it stays 200.
    if (*length < needed) return Z_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, out.data(), out.size());
    *length = needed;
    return 0;
}
