// The extensions of a certificate-world object: its extension list is loaded from field 12
// (a request's from its extensionRequest attribute) and written back on re-encoding; the
// object answers for its extensions by kind, position and identity.

#include "cert/codec/cert_encode.h"
#include "cert_ext.h"
#include "cert_extensions_load.h"
#include "cert/cert_info.h"

#include "cert/cert_builder.h"
#include "asn1/der_cursor.h"
#include "z_err.h"

#include <cstring>

namespace {

// Keeps an object's extensions as a node tree, object->extensions, between decoding and
// re-encoding. zi_cert_extensions_load fills the tree from DER, the get and set functions work on
// the tree alone, and zi_cert_write_extensions turns it back into an encoded field. Adding an
// extension therefore marks Z_CERT_INFO_EXTENSIONS as changed, since the stored field does not
// hold the addition until the list is written back. Requests differ from other objects only when
// writing, where the list is wrapped in an attribute and merged with the attributes already held.
constexpr std::int32_t kListGroup = 108;
constexpr std::int32_t kCountId = 1;
constexpr std::int32_t kAdopt = 1;
constexpr std::int32_t kCopy = 0;

// extensionRequest, 1.2.840.113549.1.9.14.
constexpr std::uint8_t kExtensionRequest[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x0E};

// Infos 0x4201, 0x4202, 0x4207 and 0x4401, 0x4402, 0x4407: the first rfc822Name, dNSName or
// iPAddress of the alternative names, asked of each extension in list order.
bool isAlternativeNameInfo(std::int32_t id) {
    // The id is split into its low byte and the rest: 0x4407 gives n = 7 and base 0x4400. 0x4209
    // has a fitting base but n = 9, so it is not handled as an alternative name here.
    const std::int32_t n = id & 0xFF;
    const std::int32_t base = id & ~0xFF;
    return (base == ZI_EXT_INFO_SAN_FIRST || base == ZI_EXT_INFO_IAN_FIRST) && (n == 1 || n == 2 || n == 7);
}

// Tries the info on each extension by position and stops at the first that answers. An extension
// that cannot answer is passed over, so its own error code is lost and the caller sees
// Z_ERR_NOT_FOUND when none does.
[[nodiscard]] int alternativeName(Z_CERT* object, std::int32_t id, void* out) {
    std::int32_t count = 0;
    if (zi_ext_list_count(&object->extensions, &count) != 0) return Z_ERR_NOT_FOUND;
    for (std::int32_t i = 0; i < count; ++i) {
        Z_EXT extension{};
        extension.kind = ZI_EXT_KIND_NONE;
        extension.index = i;
        extension.mem = object->mem;
        int rc = zi_ext_list_get(&object->extensions, kAdopt, &extension);
        if (rc == 0) rc = Z_EXT_get_info(&extension, id, out);
        // Freed in each round, before the result is looked at, so neither the early return nor the
        // next round leaves an extension behind.
        static_cast<void>(Z_EXT_free(&extension));
        if (rc == 0) return 0;
    }
    return Z_ERR_NOT_FOUND;
}

[[nodiscard]] int extensionOfKind(Z_CERT* object, std::int32_t kind, void* out) {
    auto* extension = static_cast<Z_EXT*>(out);
    return zi_ext_list_find_kind(&object->extensions, kind, kAdopt, extension);
}

// The local extension starts zeroed, so it can be freed even when the lookup found nothing. A
// failed lookup is returned as it is and out is not written here.
[[nodiscard]] int keyUsageBits(Z_CERT* object, void* out) {
    Z_EXT extension{};
    extension.mem = object->mem;
    int rc = zi_ext_list_find_kind(&object->extensions, ZI_EXT_KEY_USAGE, kAdopt, &extension);
    if (rc == 0) rc = Z_EXT_get_info(&extension, ZI_EXT_INFO_KEY_USAGE, out);
    static_cast<void>(Z_EXT_free(&extension));
    return rc;
}

[[nodiscard]] int addExtension(Z_CERT* object, Z_EXT* extension) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    // The list has to take its own copy, because setKeyUsage frees its local extension straight
    // after this call.
    int rc = zi_ext_list_add(&object->extensions, kCopy, extension);
    if (rc != 0) return rc;
    // Reached only after a successful add; a failed one does not mark the object as changed.
    zi_cert_mark_changed(object, Z_CERT_INFO_EXTENSIONS);
    return 0;
}

[[nodiscard]] int setKeyUsage(Z_CERT* object, void* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    Z_EXT extension{};
    extension.mem = object->mem;
    // The caller's value is read as a signed 32-bit integer and its bits are passed on as
    // unsigned.
    int rc = zi_ext_set_key_usage(&extension, static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(value)));
    if (rc == 0) rc = addExtension(object, &extension);
    static_cast<void>(Z_EXT_free(&extension));
    return rc;
}

// The request's attributes with the extensionRequest attribute replaced (where it stands) or
// added after the others, every other attribute kept as it was.
[[nodiscard]] int writeRequestExtensions(Z_CERT* object, const std::uint8_t* extensions, std::uint32_t length) {
    // The SEQUENCE header is written before its content, so the size is worked out first. With 20
    // bytes of extensions the OID element takes 2 + 9 = 11 bytes and the SET 2 + 20 = 22, giving a
    // content length of 33.
    const std::uint32_t attributeContent = zi_der_total(sizeof kExtensionRequest) + zi_der_total(length);
    ZiCertBuilder attribute(object->mem);
    attribute.header(ZI_DER_SEQUENCE, attributeContent);
    attribute.element(ZI_DER_OID, kExtensionRequest, sizeof kExtensionRequest);
    attribute.element(ZI_DER_SET, extensions, length);
    if (attribute.status() != 0) return attribute.status();

    ZiCertBuilder attributes(object->mem);
    bool replaced = false;
    const Z_ITEM* held = zi_cert_field(object, Z_CERT_INFO_ATTRIBUTES);
    if (held != nullptr && held->length > 0) {
        // The held field is read as a run of attributes with no SET header around it; the SET tag
        // is given separately when the field is put back.
        ZiDerCursor list(held->data, static_cast<std::uint32_t>(held->length));
        while (!list.atEnd()) {
            ZiDerElement one;
            int rc = list.expect(ZI_DER_SEQUENCE, &one);
            // A malformed attribute ends the call before zi_cert_put, so the held attributes stay
            // as they were.
            if (rc != 0) return rc;
            ZiDerCursor inside(one);
            ZiDerElement oid;
            const bool isExtensionRequest = inside.nextIs(ZI_DER_OID, &oid) &&
                                            oid.contentLength == sizeof kExtensionRequest &&
                                            std::memcmp(oid.content, kExtensionRequest, sizeof kExtensionRequest) == 0;
            // The first extensionRequest gives its place to the new one and later duplicates are
            // dropped, so exactly one is left.
            if (isExtensionRequest && !replaced) {
                attributes.raw(attribute.data(), attribute.length());
                replaced = true;
            } else if (!isExtensionRequest) {
                attributes.raw(one.start, one.total());
            }
        }
    }
    // Covers both a request with no attributes and one whose attributes lack an extensionRequest.
    if (!replaced) attributes.raw(attribute.data(), attribute.length());
    if (attributes.status() != 0) return attributes.status();
    return zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_ATTRIBUTES, ZI_TAG_SET, attributes.data(),
                       attributes.length(), ZI_CERT_COPY);
}

}  // namespace

// Replaces whatever list the object held: the old tree is freed before the new bytes are decoded,
// so a decoding failure does not bring the former list back.
int zi_cert_extensions_load(Z_CERT* object, const std::uint8_t* der, std::uint32_t length) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    zi_node_tree_free(&object->extensions);
    int rc = zi_node_tree_init(&object->extensions, object->mem);
    if (rc != 0) return rc;
    // Missing or empty input is no error. The tree then gets a node in group 108 with id 1, number
    // 0 and no data.
    if (der == nullptr || length == 0) return zi_node_tree_add(&object->extensions, kListGroup, kCountId, 0, nullptr, 0, 0);
    return zi_ext_list_decode(&object->extensions, der, length, nullptr);
}

int zi_cert_write_extensions(Z_CERT* object) {
    std::int32_t count = 0;
    // A list that cannot be counted or is empty ends here, before anything is allocated or a field
    // is touched.
    if (zi_ext_list_count(&object->extensions, &count) != 0 || count <= 0) return Z_ERR_NOT_IMPLEMENTED;
    std::uint32_t length = 0;
    // The first call, with no buffer, only measures; the second writes into a block of that
    // length.
    int rc = zi_ext_list_encode(&object->extensions, 0, nullptr, &length);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc(object->mem, length, &block);
    if (rc != 0) return rc;
    auto* der = static_cast<std::uint8_t*>(block);
    rc = zi_ext_list_encode(&object->extensions, length, der, &length);
    if (rc == 0) {
        rc = object->type == Z_CERT_TYPE_REQUEST
                 ? writeRequestExtensions(object, der, length)
                 : zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_EXTENSIONS, ZI_TAG_SEQUENCE, der, length,
                               ZI_CERT_COPY);
    }
    // The block can go on success as well as failure, because both ways of storing it ask for a
    // copy.
    zi_mem_free(object->mem, block);
    return rc;
}

// Ids are tested from special to general: names, then extension kinds, then alternative names,
// then the switch. For Z_CERT_INFO_EXTENSION_AT and Z_CERT_INFO_EXTENSION, out is a Z_EXT that the
// caller has already filled with the index or identity to look for.
int zi_cert_get_info_more(Z_CERT* object, std::int32_t id, void* out) {
    if (id == Z_CERT_INFO_ISSUER_NAME || id == Z_CERT_INFO_SUBJECT_NAME) return zi_cert_get_name_info(object, id, out);
    if (zi_ext_is_object_kind(id)) return extensionOfKind(object, id, out);
    if (isAlternativeNameInfo(id)) return alternativeName(object, id, out);
    switch (id) {
    case Z_CERT_INFO_EXTENSION_COUNT: {
        const int rc = zi_ext_list_count(&object->extensions, static_cast<std::int32_t*>(out));
        // An object without a count answers 0 with success; other errors are passed on.
        if (rc == Z_ERR_NOT_FOUND) *static_cast<std::int32_t*>(out) = 0;
        return rc == Z_ERR_NOT_FOUND ? 0 : rc;
    }
    case Z_CERT_INFO_EXTENSION_AT: return zi_ext_list_get(&object->extensions, kAdopt, static_cast<Z_EXT*>(out));
    case Z_CERT_INFO_EXTENSION: return zi_ext_list_find(&object->extensions, kAdopt, static_cast<Z_EXT*>(out));
    case Z_CERT_INFO_KEY_USAGE: return keyUsageBits(object, out);
    default: return Z_ERR_BAD_TYPE;
    }
}

// Z_CERT_INFO_EXTENSION_AT adds to the list here, whereas reading it picks by position. Extension
// kinds that can be read by id cannot be set by it and give Z_ERR_BAD_TYPE.
int zi_cert_set_info_more(Z_CERT* object, std::int32_t id, void* value) {
    if (id == Z_CERT_INFO_ISSUER_NAME || id == Z_CERT_INFO_SUBJECT_NAME) return zi_cert_set_name_info(object, id, value);
    if (id == Z_CERT_INFO_EXTENSION_AT) return addExtension(object, static_cast<Z_EXT*>(value));
    if (id == Z_CERT_INFO_KEY_USAGE) return setKeyUsage(object, value);
    return Z_ERR_BAD_TYPE;
}

// Fetches the basic constraints into a temporary extension made with the object's own allocator,
// then asks that for the CA flag. The temporary is freed whether or not either step succeeds.
int Z_CERT_is_ca(Z_CERT* object, std::int32_t* flag) {
    if (object == nullptr || flag == nullptr) return Z_ERR_NULL_ARG;
    Z_EXT* extension = nullptr;
    int rc = Z_EXT_new(object->ctx->libCtx, object->mem, 0, &extension);
    if (rc != 0) return rc;
    rc = Z_CERT_get_info(object, ZI_EXT_BASIC_CONSTRAINTS, extension);
    if (rc == 0) rc = Z_EXT_get_info(extension, ZI_EXT_INFO_CA, flag);
    static_cast<void>(Z_EXT_free(extension));
    return rc == Z_ERR_NOT_FOUND ? 0 : rc;
}
