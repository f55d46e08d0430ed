// The module's small per-kind methods: version numbers and texts (20 to 22), the digests of the
// signature algorithms (18, 19), loading the extension list (25) and the error list (28).

#include "cert_methods.h"

#include "cert_algorithms.h"
#include "asn1/der_cursor.h"
#include "cert/extensions/cert_extensions_load.h"
#include "z_err.h"

#include <cstring>

namespace {

// The highest stored version value (v3) of certificates and attribute certificates.
constexpr std::int32_t kHighestStoredVersion = 2;

// extensionRequest, 1.2.840.113549.1.9.14.
constexpr std::uint8_t kExtensionRequest[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x0E};

// Null when the object has no version field. Certificates and requests treat that case
// differently, so the callers below decide what it means.
const Z_ITEM* versionField(Z_CERT* object) { return zi_cert_field(object, Z_CERT_INFO_VERSION); }

// The field holds the version less one, in the item's length word: a stored 2 gives version 3, and
// a stored 3 fails. On failure the caller's variable is left untouched.
[[nodiscard]] int versionFromField(Z_CERT* object, std::int32_t* version) {
    if (object == nullptr || version == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* field = versionField(object);
    // The X.509 version field defaults to v1 and may be absent, so this is a valid version 1 and
    // not an error.
    if (field == nullptr) {
        *version = 1;
        return 0;
    }
    if (field->length < 0 || field->length > kHighestStoredVersion) return Z_ERR_FAILED;
    *version = field->length + 1;
    return 0;
}

// A request has no default version, so a missing field fails here where a certificate would report
// 1. A stored 0 gives version 1.
[[nodiscard]] int requestVersionFromField(Z_CERT* object, std::int32_t* version) {
    if (object == nullptr || version == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* field = versionField(object);
    if (field == nullptr || field->length < 0) return Z_ERR_FAILED;
    *version = field->length + 1;
    return 0;
}

// Takes the version as people count it, 1 to 3, and stores 0 to 2. Version 3 is written as 2; 0
// and 4 are refused with Z_ERR_BAD_VALUE before the field is touched.
[[nodiscard]] int versionToField(Z_CERT* object, std::int32_t version) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (version < 1 || version > kHighestStoredVersion + 1) return Z_ERR_BAD_VALUE;
    return zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_VERSION, ZI_TAG_INTEGER, version - 1);
}

// Version 1, stored as 0, is the one value accepted for a request.
[[nodiscard]] int requestVersionToField(Z_CERT* object, std::int32_t version) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (version != 1) return Z_ERR_BAD_VALUE;
    return zi_cert_put_int(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_VERSION, ZI_TAG_INTEGER, 0);
}

// The text shows the stored value, not the version number: version 3 reads "0x2". An absent field
// reads as version 1, in line with versionFromField. The results are string literals, so the
// caller must not free them.
const char* versionText(Z_CERT* object) {
    const Z_ITEM* field = versionField(object);
    if (field == nullptr || field->length == 0) return "0x0";
    if (field->length == 1) return "0x1";
    if (field->length == 2) return "0x2";
    return "UNKNOWN";
}

// A missing field gives "UNKNOWN" here, matching the failure of requestVersionFromField.
const char* requestVersionText(Z_CERT* object) {
    const Z_ITEM* field = versionField(object);
    return field != nullptr && field->length == 0 ? "0x0" : "UNKNOWN";
}

// Both digests go through the object's table for the algorithm id and map that to a digest, so the
// object must be non-null and have its table set.
std::int32_t innerDigest(Z_CERT* object) { return zi_cert_sig_alg_digest(object->method->innerAlgorithm(object)); }
std::int32_t outerDigest(Z_CERT* object) { return zi_cert_sig_alg_digest(object->method->outerAlgorithm(object)); }

// An absent field still reaches the loader, as null data of length 0, so the loader runs in either
// case.
[[nodiscard]] int loadExtensions(Z_CERT* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* field = zi_cert_field(object, Z_CERT_INFO_EXTENSIONS);
    return zi_cert_extensions_load(object, field != nullptr ? field->data : nullptr,
                                   field != nullptr ? static_cast<std::uint32_t>(field->length) : 0);
}

// A request keeps its extensions in the extensionRequest attribute, wherever it stands among the
// attributes; field 12 becomes that attribute's SET content.
[[nodiscard]] int loadRequestExtensions(Z_CERT* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* attributes = zi_cert_field(object, Z_CERT_INFO_ATTRIBUTES);
    const std::uint8_t* found = nullptr;
    std::uint32_t foundLength = 0;
    if (attributes != nullptr && attributes->length > 0) {
        ZiDerCursor list(attributes->data, static_cast<std::uint32_t>(attributes->length));
        // Stops at the first matching attribute, so later ones are neither used nor parsed. A
        // malformed attribute before the match ends the call with its error, leaving field 12 as
        // it was.
        while (!list.atEnd() && found == nullptr) {
            ZiDerElement attribute;
            int rc = list.expect(ZI_DER_SEQUENCE, &attribute);
            if (rc != 0) return rc;
            ZiDerCursor inside(attribute);
            ZiDerElement oid;
            ZiDerElement values;
            rc = inside.expect(ZI_DER_OID, &oid);
            if (rc == 0) rc = inside.expect(ZI_DER_SET, &values);
            if (rc != 0) return rc;
            // The length is compared first, so memcmp never reads past a shorter OID.
            if (oid.contentLength == sizeof kExtensionRequest &&
                std::memcmp(oid.content, kExtensionRequest, sizeof kExtensionRequest) == 0) {
                found = values.content;
                foundLength = values.contentLength;
            }
        }
    }
    // Without the attribute, a field 12 left from earlier attributes must go, or it would describe
    // extensions the request no longer has. The removal result is dropped, so a field that was not
    // there is no error.
    if (found == nullptr) {
        static_cast<void>(zi_node_tree_remove(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_EXTENSIONS));
        return zi_cert_extensions_load(object, nullptr, 0);
    }
    // Stored by reference: field 12 points into the bytes of the attributes field, so it is valid
    // only while those bytes stay in place.
    int rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_EXTENSIONS, ZI_TAG_SEQUENCE, found, foundLength,
                         ZI_CERT_REFERENCE);
    if (rc != 0) return rc;
    return zi_cert_extensions_load(object, found, foundLength);
}

// ---- error lists -------------------------------------------------------------------------------

Zi_ERR_LIST* errorListOf(void* object) {
    if (object == nullptr) return nullptr;
    const void* table = zi_obj_method(object);
    if (table == zi_cert_object_table() || table == zi_cert_request_table()) {
        return static_cast<Z_CERT*>(object)->errors;
    }
    if (table == zi_cert_ctx_method()) return static_cast<Z_CERT_CTX*>(object)->errors;
    return nullptr;
}

// Takes whatever is not a context for a Z_CERT, without a check. Call it only after errorListOf
// has returned a list for the same object, as putError does.
Z_MEM* memoryOf(void* object) {
    const void* table = zi_obj_method(object);
    if (table == zi_cert_ctx_method()) return static_cast<Z_CERT_CTX*>(object)->mem;
    return static_cast<Z_CERT*>(object)->mem;
}

// An object of an unrecognized type gives Z_ERR_NULL_ARG too, since both cases end in a null list.
[[nodiscard]] int putError(void* object, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                           const char* file, std::int32_t line) {
    Zi_ERR_LIST* list = errorListOf(object);
    if (list == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_list_record(list, memoryOf(object), library, function, reason, file, line);
}

Zi_ERR_ENTRY* nextError(void* object, std::int32_t flags) {
    Zi_ERR_LIST* list = errorListOf(object);
    return list != nullptr ? zi_err_list_next(list, flags) : nullptr;
}

// Unlike putError, an object without a known error list counts as success: there is nothing to
// clear.
[[nodiscard]] int clearErrors(void* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    Zi_ERR_LIST* list = errorListOf(object);
    return list != nullptr ? zi_err_list_clear(list) : 0;
}

// The casts drop the signatures, so a caller must name the exact function type again in
// zi_cert_op, for example ZiCertDigestFn for the digests. The compiler cannot catch a mismatch.
template <typename... Fn>
ZI_CERT_METHOD record(Fn... fn) {
    ZI_SLOT slots[3] = {reinterpret_cast<ZI_SLOT>(fn)...};
    return ZI_CERT_METHOD{ZI_METHOD_HEADER_V1, slots[0], slots[1], slots[2]};
}

}  // namespace

// The enumerator's value is the index, unchecked, so the rows must stay in the order of
// ZiCertMethodRecord; a row added or moved alone would hand out the wrong method. The error row
// fills three slots: 0 records, 1 steps to the next entry, 2 clears.
const ZI_CERT_METHOD* zi_cert_method_record(ZiCertMethodRecord which) {
    static const ZI_CERT_METHOD kRecords[] = {
        record(versionFromField),
        record(requestVersionFromField),
        record(versionToField),
        record(requestVersionToField),
        record(versionText),
        record(requestVersionText),
        record(innerDigest),
        record(outerDigest),
        record(loadExtensions),
        record(loadRequestExtensions),
        record(putError, nextError, clearErrors),
    };
    return &kRecords[static_cast<int>(which)];
}

// Finds the recording function through the context's items instead of calling putError directly,
// so the record registered for method 28 is the one used.
int zi_cert_put_error(void* object, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                      const char* file, std::int32_t line) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    auto* cert = static_cast<Z_CERT*>(object);
    const void* table = zi_obj_method(object);
    // A context is its own starting point; anything else is read as a Z_CERT to reach its context.
    Z_CERT_CTX* ctx = table == zi_cert_ctx_method() ? static_cast<Z_CERT_CTX*>(object) : cert->ctx;
    const void* methods = nullptr;
    // No kind is needed, as the error item serves them all and a context has none to give.
    int rc = zi_cert_ctx_get_method(ctx, ZI_CERT_M_ERRORS, Z_CERT_TYPE_NONE, &methods);
    if (rc != 0) return rc;
    auto put = zi_cert_op<ZiCertPutErrorFn>(methods, 0);
    if (put == nullptr) return Z_ERR_NOT_SUPPORTED;
    return put(object, library, function, reason, file, line);
}
