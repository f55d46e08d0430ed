// Reading and changing an object's fields by info id. A changed object is marked modified and,
// unless only its signature or the caller's own values changed, unsigned: fields 14 and 65 go
// until it is signed again. A shared object refuses every change.

#include "cert_info.h"

#include "cert/codec/cert_decode.h"
#include "z_err.h"
#include "z_pkey.h"

namespace {

// Own ids fall in two inclusive ranges. They are stored as plain bytes with tag 0, and changing
// them touches neither the modified flag nor the signature.
bool isOwnId(std::int32_t id) {
    return (id >= Z_CERT_INFO_OWN_FIRST && id <= Z_CERT_INFO_OWN_LAST) ||
           (id >= Z_CERT_INFO_OWN_EXTRA_FIRST && id <= Z_CERT_INFO_OWN_EXTRA_LAST);
}

// The result borrows the stored item's bytes instead of copying them, so the caller must not free
// them and must not count on them once the field is replaced or removed.
void toTyped(const Z_ITEM* item, void* out) {
    auto* typed = static_cast<Z_CERT_ITEM*>(out);
    typed->type = item->tag;
    typed->length = static_cast<std::uint32_t>(item->length);
    typed->data = item->data;
}

void emptyTyped(void* out) { *static_cast<Z_CERT_ITEM*>(out) = Z_CERT_ITEM{0, 0, nullptr}; }

// absentIsEmpty chooses what a missing field means: for optional fields it is a success with type
// 0, length 0 and null data, for the others Z_ERR_NOT_FOUND with out left alone.
[[nodiscard]] int typedField(Z_CERT* object, std::int32_t id, void* out, bool absentIsEmpty) {
    const Z_ITEM* item = zi_cert_field(object, id);
    if (item == nullptr) {
        if (!absentIsEmpty) return Z_ERR_NOT_FOUND;
        emptyTyped(out);
        return 0;
    }
    toTyped(item, out);
    return 0;
}

// Like typedField this lends out the stored bytes, but the tag is dropped and a missing field is
// always an error.
[[nodiscard]] int bytesField(Z_CERT* object, std::int32_t id, void* out) {
    const Z_ITEM* item = zi_cert_field(object, id);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    auto* bytes = static_cast<Z_DATA*>(out);
    bytes->length = static_cast<std::uint32_t>(item->length);
    bytes->data = item->data;
    return 0;
}

// Field 127, produced by encoding the object once when it is missing.
[[nodiscard]] int encodingField(Z_CERT* object, void* out) {
    if (zi_cert_field(object, Z_CERT_INFO_ENCODING) == nullptr) {
        std::uint32_t length = 0;
        int rc = Z_CERT_to_binary(object, 0, nullptr, &length);
        if (rc != 0) return rc;
        ZiCertToBinaryFn encode = nullptr;
        // The first call only measured. This one goes straight to the object's own encoding
        // operation, since what matters is the field it leaves in the tree, not the bytes it
        // writes.
        rc = zi_cert_find_op(object, ZI_CERT_M_TO_BINARY, 0, &encode);
        if (rc != 0) return rc;
        void* block = nullptr;
        rc = zi_mem_alloc(object->mem, length == 0 ? 1 : length, &block);
        if (rc != 0) return rc;
        rc = encode(object, length, static_cast<std::uint8_t*>(block), &length);
        // The written bytes are thrown away at once; the read below depends on the operation
        // having stored field 127, and answers Z_ERR_NOT_FOUND if it did not.
        zi_mem_free(object->mem, block);
        if (rc != 0) return rc;
    }
    return typedField(object, Z_CERT_INFO_ENCODING, out, false);
}

// Fn is deduced from the caller's variable, so each caller must pair the method id with the
// function type that belongs to it.
template <typename Fn>
[[nodiscard]] int callMethod(Z_CERT* object, std::int32_t method, Fn* fn) {
    return zi_cert_find_op(object, method, 0, fn);
}

[[nodiscard]] int versionNumber(Z_CERT* object, void* out) {
    ZiCertVersionFromFieldFn fn = nullptr;
    int rc = callMethod(object, ZI_CERT_M_VERSION_FROM_FIELD, &fn);
    if (rc != 0) return rc;
    return fn(object, static_cast<std::int32_t*>(out));
}

[[nodiscard]] int versionText(Z_CERT* object, void* out) {
    ZiCertVersionTextFn fn = nullptr;
    int rc = callMethod(object, ZI_CERT_M_VERSION_TEXT, &fn);
    if (rc != 0) return rc;
    *static_cast<const char**>(out) = fn(object);
    return 0;
}

[[nodiscard]] int digestOf(Z_CERT* object, std::int32_t method, void* out) {
    ZiCertDigestFn fn = nullptr;
    int rc = callMethod(object, method, &fn);
    if (rc != 0) return rc;
    const std::int32_t digest = fn(object);
    // Zero is the operation's way of saying it has no answer, so it becomes an error and out is
    // not written.
    if (digest == 0) return Z_ERR_FAILED;
    *static_cast<std::int32_t*>(out) = digest;
    return 0;
}

[[nodiscard]] int intOrFailed(std::int32_t value, void* out) {
    if (value == 0) return Z_ERR_FAILED;
    *static_cast<std::int32_t*>(out) = value;
    return 0;
}

[[nodiscard]] int publicKey(Z_CERT* object, void* out) {
    return Z_CERT_get_public_key(object, nullptr, 1, static_cast<Z_PKEY**>(out));
}

// The list ends at the record whose id is 0, and each answer goes to that record's own value
// pointer. Reading stops at the first failure, with earlier answers already written. The getter is
// a parameter so that every record passes through the same entry point as the list did, which lets
// a list on a request include the request pointer.
[[nodiscard]] int getMany(void* object, void* out, int (*get)(void*, std::int32_t, void*)) {
    for (auto* record = static_cast<Z_CERT_INFO_RECORD*>(out); record->id != 0; ++record) {
        int rc = get(object, record->id, record->value);
        if (rc != 0) return rc;
    }
    return 0;
}

[[nodiscard]] int getInfo(Z_CERT* object, std::int32_t id, void* out) {
    if (isOwnId(id)) return bytesField(object, id, out);
    switch (id) {
    case Z_CERT_INFO_VERSION: return versionNumber(object, out);
    case Z_CERT_INFO_SERIAL:
    case Z_CERT_INFO_HOLDER_SERIAL:
    case Z_CERT_INFO_OBJECT_DIGEST: return bytesField(object, id, out);
    case Z_CERT_INFO_ISSUER:
    case Z_CERT_INFO_SUBJECT:
    case Z_CERT_INFO_PUBLIC_KEY_INFO: {
        int rc = zi_cert_refresh(object);
        if (rc != 0) return rc;
        return typedField(object, id, out, false);
    }
    case Z_CERT_INFO_NOT_BEFORE:
    case Z_CERT_INFO_NOT_AFTER:
    case Z_CERT_INFO_HOLDER_ISSUER:
    case Z_CERT_INFO_HOLDER_ISSUER_UID:
    case Z_CERT_INFO_HOLDER_ENTITY: return typedField(object, id, out, false);
    case Z_CERT_INFO_ISSUER_UID:
    case Z_CERT_INFO_SUBJECT_UID: return typedField(object, id, out, true);
    case Z_CERT_INFO_EXTENSIONS:
    case Z_CERT_INFO_ATTRIBUTES: {
        // Only requests are refreshed before these two are read. For every type a missing field is
        // an empty success, because extensions and attributes are optional.
        if (object->type == Z_CERT_TYPE_REQUEST) {
            int rc = zi_cert_refresh(object);
            if (rc != 0) return rc;
        }
        return typedField(object, id, out, true);
    }
    case Z_CERT_INFO_SIGNATURE:
    case Z_CERT_INFO_TO_BE_SIGNED:
    case Z_CERT_INFO_SIGNATURE_PART: {
        int rc = zi_cert_refresh(object);
        if (rc != 0) return rc;
        return typedField(object, id, out, false);
    }
    case Z_CERT_INFO_ENCODING: {
        int rc = zi_cert_refresh(object);
        if (rc != 0) return rc;
        return encodingField(object, out);
    }
    case Z_CERT_INFO_DIGEST_ALG: {
        const Z_ITEM* item = zi_cert_field(object, id);
        *static_cast<std::int32_t*>(out) = item != nullptr ? item->length : 64;
        return 0;
    }
    case Z_CERT_INFO_TYPE:
    case Z_CERT_INFO_TYPE_CHECK: *static_cast<std::int32_t*>(out) = object->type; return 0;
    case Z_CERT_INFO_CTX: *static_cast<Z_CERT_CTX**>(out) = object->ctx; return 0;
    case Z_CERT_INFO_VERSION_TEXT: return versionText(object, out);
    case Z_CERT_INFO_SIGNATURE_ALG_ID: return intOrFailed(object->method->outerAlgorithm(object), out);
    case Z_CERT_INFO_SIGNATURE_DIGEST: return digestOf(object, ZI_CERT_M_OUTER_DIGEST, out);
    case Z_CERT_INFO_PKEY: return publicKey(object, out);
    case Z_CERT_INFO_MANY: return getMany(object, out, object->method->getInfo);
    case Z_CERT_INFO_METHOD: *static_cast<const ZI_CERT_OBJ_METHOD**>(out) = object->method; return 0;
    case Z_CERT_INFO_ATTRIBUTE_COUNT: {
        const Z_ITEM* count = zi_cert_node(object, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_COUNT);
        *static_cast<std::int32_t*>(out) = count != nullptr ? count->length : 0;
        return 0;
    }
    case Z_CERT_INFO_ATTRIBUTE: {
        auto* attribute = static_cast<Z_CERT_ATTRIBUTE*>(out);
        // A negative index would reach ids below ZI_CERT_ATTRIBUTE_FIRST, which are not
        // attributes. An index past the end needs no test, as its node is simply not found.
        if (attribute->index < 0) return Z_ERR_NOT_FOUND;
        const Z_ITEM* item = zi_cert_node(object, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_FIRST + attribute->index);
        if (item == nullptr) return Z_ERR_NOT_FOUND;
        attribute->data = item->data;
        attribute->length = static_cast<std::uint32_t>(item->length);
        return 0;
    }
    case Z_CERT_INFO_DIGESTED_TYPE_NUMBER: {
        const Z_ITEM* item = zi_cert_field(object, id);
        if (item == nullptr) return Z_ERR_NOT_FOUND;
        *static_cast<std::int32_t*>(out) = item->length;
        return 0;
    }
    case Z_CERT_INFO_FLAGS: *static_cast<std::int32_t*>(out) = object->flags; return 0;
    case Z_CERT_INFO_SIGNATURE_ALG_OID: return object->method->outerAlgorithmOid(object, static_cast<Z_DATA*>(out));
    case Z_CERT_INFO_MEM: *static_cast<Z_MEM**>(out) = object->mem; return 0;
    case Z_CERT_INFO_INNER_ALG_ID: return intOrFailed(object->method->innerAlgorithm(object), out);
    case Z_CERT_INFO_INNER_DIGEST: return digestOf(object, ZI_CERT_M_INNER_DIGEST, out);
    case Z_CERT_INFO_INNER_ALG_OID: return object->method->innerAlgorithmOid(object, static_cast<Z_DATA*>(out));
    case Z_CERT_INFO_ATTACHED: *static_cast<void**>(out) = object->attached; return 0;
    // Z_ERR_BAD_TYPE is the answer for an id that neither this switch nor zi_cert_get_info_more,
    // which is asked first, knows.
    default: return Z_ERR_BAD_TYPE;
    }
}

// ---- changes ------------------------------------------------------------------------------------

// After a change: modified unless only the signature or the caller's values changed; unsigned
// unless only the signature or the caller's values changed.
[[nodiscard]] int changed(Z_CERT* object, std::int32_t id) {
    // This cannot fail; the constant 0 lets a setter end with it as its own result.
    zi_cert_mark_changed(object, id);
    return 0;
}

}  // namespace

void zi_cert_mark_changed(Z_CERT* object, std::int32_t id) {
    const bool signatureField =
        id == Z_CERT_INFO_SIGNATURE || id == Z_CERT_INFO_SIGNATURE_PART || id == Z_CERT_INFO_TO_BE_SIGNED;
    // The to-be-signed bytes count as a signature field here but not in the next test. Setting
    // them therefore drops the signature without marking the object modified, while setting the
    // subject does both.
    if (!signatureField && !isOwnId(id)) object->flags |= ZI_CERT_MODIFIED;
    if (id != Z_CERT_INFO_SIGNATURE && id != Z_CERT_INFO_SIGNATURE_PART && !isOwnId(id)) {
        // The signature is held in three places, two fields and the value under the signature
        // node, and all must go together or a stale one could still be read. The results are
        // ignored, so an object that was never signed passes through unharmed.
        static_cast<void>(zi_node_tree_remove(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE));
        static_cast<void>(zi_node_tree_remove(object->fields, ZI_CERT_FIELDS, Z_CERT_INFO_SIGNATURE_PART));
        static_cast<void>(zi_node_tree_remove(object->fields, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_VALUE));
    }
}

namespace {

// The names and the key are objects held beside the encoded fields. They must be dropped when
// their field changes, or readers would go on seeing the old value. Ids other than issuer, subject
// and public key info release nothing.
void releaseCachedFor(Z_CERT* object, std::int32_t id) {
    void** name = id == Z_CERT_INFO_ISSUER ? &object->issuerName : id == Z_CERT_INFO_SUBJECT ? &object->subjectName : nullptr;
    if (name != nullptr && *name != nullptr) {
        static_cast<void>(Z_CERT_free(*name));
        *name = nullptr;
    }
    if (id == Z_CERT_INFO_PUBLIC_KEY_INFO && object->publicKey != nullptr) {
        // The key is freed before its holder because the pointer to it lives in the holder.
        if (object->publicKey->key != nullptr) static_cast<void>(Z_PKEY_free(object->publicKey->key));
        zi_mem_free(object->mem, object->publicKey);
        object->publicKey = nullptr;
    }
}

[[nodiscard]] int reloadExtensions(Z_CERT* object) {
    ZiCertObjectStepFn load = nullptr;
    // An object type without this operation, or one whose operation answers Z_ERR_NOT_IMPLEMENTED,
    // has nothing to reload, and both count as success. Any other error is returned, although the
    // new field is already stored.
    if (zi_cert_find_op(object, ZI_CERT_M_LOAD_EXTENSIONS, 0, &load) != 0) return 0;
    int rc = load(object);
    return rc == Z_ERR_NOT_IMPLEMENTED ? 0 : rc;
}

[[nodiscard]] int setTypedField(Z_CERT* object, std::int32_t id, void* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    const auto* typed = static_cast<const Z_CERT_ITEM*>(value);
    // Storing comes first, so a refused value leaves the cached objects, the flags and the
    // signature as they were.
    int rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, id, typed->type, typed->data, typed->length, ZI_CERT_COPY);
    if (rc != 0) return rc;
    // The signature is written a second time under the signature node. Both copies survive the
    // call to changed below, which removes nothing for this id.
    if (id == Z_CERT_INFO_SIGNATURE) {
        rc = zi_cert_put(object->fields, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_VALUE, typed->type, typed->data,
                         typed->length, ZI_CERT_COPY);
        if (rc != 0) return rc;
    }
    releaseCachedFor(object, id);
    rc = changed(object, id);
    // Reloading has to follow the store, since it works from the object, which must already hold
    // the new extensions.
    if (rc == 0 && id == Z_CERT_INFO_EXTENSIONS) rc = reloadExtensions(object);
    return rc;
}

[[nodiscard]] int setBytesField(Z_CERT* object, std::int32_t id, void* value, std::int32_t tag) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    const auto* bytes = static_cast<const Z_DATA*>(value);
    int rc = zi_cert_put(object->fields, ZI_CERT_FIELDS, id, tag, bytes->data, bytes->length, ZI_CERT_COPY);
    if (rc != 0) return rc;
    return changed(object, id);
}

[[nodiscard]] int setVersion(Z_CERT* object, void* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    ZiCertVersionToFieldFn fn = nullptr;
    int rc = callMethod(object, ZI_CERT_M_VERSION_TO_FIELD, &fn);
    if (rc != 0) return rc;
    // The object's own operation turns the number into the stored field, and only its success
    // marks the object changed.
    rc = fn(object, *static_cast<const std::int32_t*>(value));
    if (rc != 0) return rc;
    return changed(object, Z_CERT_INFO_VERSION);
}

[[nodiscard]] int setPublicKey(Z_CERT* object, void* value) {
    auto* key = static_cast<Z_PKEY*>(value);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    Z_PKEY* copy = nullptr;
    // The object keeps a duplicate, so the caller still owns the key it passed in. The duplicate
    // and the holder are both obtained before the old key is released, so a failure in either
    // leaves the object with its previous key.
    int rc = Z_PKEY_dup(key, object->mem, 0, &copy);
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_mem_alloc_zero(object->mem, sizeof(ZI_CERT_KEY_HOLDER), &block);
    if (rc != 0) {
        static_cast<void>(Z_PKEY_free(copy));
        return rc;
    }
    releaseCachedFor(object, Z_CERT_INFO_PUBLIC_KEY_INFO);
    object->publicKey = static_cast<ZI_CERT_KEY_HOLDER*>(block);
    object->publicKey->flags = ZI_CERT_MODIFIED;
    object->publicKey->type = Z_PKEY_get_type(copy);
    object->publicKey->key = copy;
    // The key id is neither a signature field nor an own id, so this marks the object modified and
    // removes its signature.
    return changed(object, Z_CERT_INFO_PKEY);
}

[[nodiscard]] int setAttribute(Z_CERT* object, void* value) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    const auto* attribute = static_cast<const Z_CERT_ATTRIBUTE*>(value);
    const Z_ITEM* countItem = zi_cert_node(object, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_COUNT);
    const std::int32_t count = countItem != nullptr ? countItem->length : 0;
    std::int32_t index = attribute->index;
    // An index outside the present range means append. With a count of 2, index 1 replaces the
    // second attribute, while -1 and 5 both become 2 and add a third.
    if (index < 0 || index >= count) index = count;
    int rc = zi_cert_put(object->fields, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_FIRST + index, ZI_TAG_SEQUENCE,
                         attribute->data, attribute->length, ZI_CERT_COPY);
    // The count grows only after the attribute is stored, so it never covers an entry that is not
    // there. Replacing an entry leaves it alone.
    if (rc == 0 && index == count) {
        rc = zi_cert_put_int(object->fields, ZI_CERT_NODE_ATTRIBUTES, ZI_CERT_ATTRIBUTE_COUNT, 0, count + 1);
    }
    if (rc != 0) return rc;
    return changed(object, Z_CERT_INFO_ATTRIBUTES);
}

[[nodiscard]] int setAttached(Z_CERT* object, void* value) {
    if (object->attached != nullptr) {
        // Slot 1 of the attached object's table lets go of it. This runs before the new one is
        // attached, and the pointer is cleared so that a failing attach leaves the object with
        // nothing attached instead of a released pointer.
        auto release = reinterpret_cast<int (*)(void*)>(zi_method_slot(zi_obj_method(object->attached), 1));
        if (release != nullptr) static_cast<void>(release(object->attached));
        object->attached = nullptr;
    }
    if (value != nullptr) {
        // Slot 2 tells the new value which object it now belongs to and may refuse. An empty slot
        // is accepted, and a null value only detaches. Neither path marks the object changed.
        auto attach = reinterpret_cast<int (*)(void*, Z_CERT*)>(zi_method_slot(zi_obj_method(value), 2));
        if (attach != nullptr) {
            int rc = attach(value, object);
            if (rc != 0) return rc;
        }
    }
    object->attached = value;
    return 0;
}

[[nodiscard]] int setMany(void* object, void* value, int (*set)(void*, std::int32_t, void*)) {
    if (value == nullptr) return Z_ERR_NULL_ARG;
    // Records are applied in order and nothing is rolled back: if the third fails, the first two
    // stay in force.
    for (auto* record = static_cast<Z_CERT_INFO_RECORD*>(value); record->id != 0; ++record) {
        int rc = set(object, record->id, record->value);
        if (rc != 0) return rc;
    }
    return 0;
}

[[nodiscard]] int setInfo(Z_CERT* object, std::int32_t id, void* value) {
    // This test stands before the switch so that it covers every id. With two references even the
    // type check, which alters nothing, is answered with Z_ERR_DENIED.
    if (!zi_cert_unshared(object)) return Z_ERR_DENIED;
    if (isOwnId(id)) return setBytesField(object, id, value, 0);
    switch (id) {
    case Z_CERT_INFO_VERSION: return setVersion(object, value);
    case Z_CERT_INFO_SERIAL:
    case Z_CERT_INFO_HOLDER_SERIAL: return setBytesField(object, id, value, ZI_TAG_INTEGER);
    case Z_CERT_INFO_OBJECT_DIGEST: return setBytesField(object, id, value, ZI_TAG_BIT_STRING);
    case Z_CERT_INFO_DIGEST_ALG:
    case Z_CERT_INFO_DIGESTED_TYPE_NUMBER: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        int rc = zi_cert_put_int(object->fields, ZI_CERT_FIELDS, id, 0, *static_cast<const std::int32_t*>(value));
        if (rc != 0) return rc;
        return changed(object, id);
    }
    case Z_CERT_INFO_REMOVE_FIELD: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // The value names the field to remove. Removing the subject, for example, also frees the
        // cached subject name, marks the object modified and drops its signature.
        const std::int32_t field = *static_cast<const std::int32_t*>(value);
        int rc = zi_node_tree_remove(object->fields, ZI_CERT_FIELDS, field);
        if (rc != 0) return rc;
        releaseCachedFor(object, field);
        return isOwnId(field) ? 0 : changed(object, field);
    }
    case Z_CERT_INFO_CTX: object->ctx = static_cast<Z_CERT_CTX*>(value); return 0;
    case Z_CERT_INFO_PKEY: return setPublicKey(object, value);
    // The setter comes from the object's method table, so each record is handled by the rules of
    // that object's type.
    case Z_CERT_INFO_MANY: return setMany(object, value, object->method->setInfo);
    case Z_CERT_INFO_ATTRIBUTE: return setAttribute(object, value);
    case Z_CERT_INFO_FLAGS:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // The whole word is replaced, including ZI_CERT_MODIFIED; a caller that wants to keep that
        // bit must pass it in.
        object->flags = *static_cast<const std::int32_t*>(value);
        return 0;
    case Z_CERT_INFO_ATTACHED: return setAttached(object, value);
    case Z_CERT_INFO_ENCODING: return zi_cert_replace_encoding(object, static_cast<const Z_CERT_ITEM*>(value));
    case Z_CERT_INFO_ISSUER:
    case Z_CERT_INFO_NOT_BEFORE:
    case Z_CERT_INFO_NOT_AFTER:
    case Z_CERT_INFO_SUBJECT:
    case Z_CERT_INFO_PUBLIC_KEY_INFO:
    case Z_CERT_INFO_ISSUER_UID:
    case Z_CERT_INFO_SUBJECT_UID:
    case Z_CERT_INFO_EXTENSIONS:
    case Z_CERT_INFO_SIGNATURE:
    case Z_CERT_INFO_ATTRIBUTES:
    case Z_CERT_INFO_HOLDER_ISSUER:
    case Z_CERT_INFO_HOLDER_ISSUER_UID:
    case Z_CERT_INFO_HOLDER_ENTITY:
    case Z_CERT_INFO_TO_BE_SIGNED:
    case Z_CERT_INFO_SIGNATURE_PART: return setTypedField(object, id, value);
    case Z_CERT_INFO_TYPE_CHECK: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        // Here setting is a comparison: the given type must equal the object's, and nothing is
        // stored.
        return static_cast<const Z_CERT_ITEM*>(value)->type == object->type ? 0 : Z_ERR_BAD_TYPE;
    }
    default: return zi_cert_set_info_more(object, id, value);
    }
}

}  // namespace

int zi_cert_get_info(void* raw, std::int32_t id, void* out) {
    auto* object = static_cast<Z_CERT*>(raw);
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (id == Z_CERT_INFO_MANY) return getMany(raw, out, zi_cert_get_info);
    // The additional getter is asked first, and its Z_ERR_BAD_TYPE means the id is not one of its
    // own. Any other result, success or failure, is final. Setting goes the other way round, with
    // the additional setter as the last resort of setInfo.
    int rc = zi_cert_get_info_more(object, id, out);
    return rc == Z_ERR_BAD_TYPE ? getInfo(object, id, out) : rc;
}

int zi_cert_set_info(void* raw, std::int32_t id, void* value) {
    auto* object = static_cast<Z_CERT*>(raw);
    if (object == nullptr) return Z_ERR_NULL_ARG;
    return setInfo(object, id, value);
}

int zi_cert_request_get_info(void* raw, std::int32_t id, void* out) {
    auto* object = static_cast<Z_CERT*>(raw);
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (id == Z_CERT_INFO_REQUEST_POINTER) {
        // The pointer itself is the stored value, kept in the item's data under the request node,
        // so it is handed back without being followed.
        const Z_ITEM* item = zi_cert_node(object, ZI_CERT_NODE_REQUEST, Z_CERT_INFO_REQUEST_POINTER);
        if (item == nullptr) return Z_ERR_NOT_FOUND;
        *static_cast<void**>(out) = item->data;
        return 0;
    }
    if (id == Z_CERT_INFO_MANY) return getMany(raw, out, zi_cert_request_get_info);
    return zi_cert_get_info(raw, id, out);
}

int zi_cert_request_set_info(void* raw, std::int32_t id, void* value) {
    auto* object = static_cast<Z_CERT*>(raw);
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (id == Z_CERT_INFO_REQUEST_POINTER) {
        if (!zi_cert_unshared(object)) return Z_ERR_DENIED;
        // Null is refused because it could not be told from a missing pointer by its content; the
        // code is Z_ERR_BAD_DATA, not the usual one for null arguments.
        if (value == nullptr) return Z_ERR_BAD_DATA;
        // The address is stored with length 0 and as a reference, so the caller must keep what it
        // points to alive. The modified flag and the signature stay as they are.
        return zi_cert_put(object->fields, ZI_CERT_NODE_REQUEST, Z_CERT_INFO_REQUEST_POINTER, 0,
                           static_cast<const std::uint8_t*>(value), 0, ZI_CERT_REFERENCE);
    }
    if (id == Z_CERT_INFO_MANY) {
        // Testing here refuses a shared object even for an empty list, which would otherwise
        // succeed without reaching any record's own test.
        if (!zi_cert_unshared(object)) return Z_ERR_DENIED;
        return setMany(raw, value, zi_cert_request_set_info);
    }
    return setInfo(object, id, value);
}
