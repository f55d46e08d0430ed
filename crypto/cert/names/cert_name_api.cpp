// The public name calls and the names a certificate-world object hands out: each is a thin
// dispatcher to a method of the module found through the context with no kind bit.

#include "cert_name.h"

#include "asn1/oid.h"
#include "cert/extensions/cert_general_names.h"
#include "cert/cert_info.h"
#include "z_err.h"

#include <cstring>

namespace {

using NameFromDerFn = int (*)(Z_CERT_CTX*, Z_MEM*, std::int32_t, std::uint32_t, const std::uint8_t*, std::uint32_t*,
                              Z_CERT_NAME**);
using NameToDerFn = int (*)(Z_CERT_NAME*, std::uint32_t, std::uint8_t*, std::uint32_t*);
using NameToTextFn = int (*)(Z_CERT_NAME*, std::int32_t, std::uint32_t, char*);

constexpr std::int32_t kStandardForm = 1;
// Used for two parameters that both take 1 to mean sharing: the flags of the decoding call and the
// share argument of duplicate.
constexpr std::int32_t kShareBytes = 1;

// Fetches the function in slot 0 of the method's record. Fn is taken on trust from the caller's
// variable, so each method id must be paired with the matching function type.
template <typename Fn>
[[nodiscard]] int nameMethod(Z_CERT_CTX* ctx, std::int32_t method, Fn* out) {
    const void* record = nullptr;
    int rc = zi_cert_ctx_get_method(ctx, method, Z_CERT_TYPE_NONE, &record);
    if (rc != 0) return rc;
    *out = zi_cert_op<Fn>(record, 0);
    // A record that exists but has an empty slot is reported as unsupported, so callers can call
    // the result without testing it.
    return *out == nullptr ? Z_ERR_NOT_SUPPORTED : 0;
}

// A certificate's name field (4 issuer, 7 subject) decoded as a new name.
[[nodiscard]] int nameOfField(Z_CERT* object, Z_MEM* mem, std::int32_t flags, std::int32_t field, Z_CERT_NAME** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_ITEM item{};
    int rc = Z_CERT_get_info(object, field, &item);
    if (rc != 0) return rc;
    // The new name belongs to the caller. With flags 1 it keeps pointing at the bytes the info
    // call returned, which must then stay in place as long as the name lives.
    return Z_CERT_NAME_from_binary(object->ctx, mem != nullptr ? mem : object->mem, flags, item.length, item.data,
                                   nullptr, out);
}

}  // namespace

int Z_CERT_NAME_from_binary(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t flags, std::uint32_t length,
                            const std::uint8_t* der, std::uint32_t* consumed, Z_CERT_NAME** out) {
    if (ctx == nullptr || der == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    NameFromDerFn fn = nullptr;
    int rc = nameMethod(ctx, ZI_CERT_M_NAME_FROM_DER, &fn);
    if (rc != 0) return rc;
    std::uint32_t used = 0;
    // The method is given a valid place for the consumed length even when the caller passed null.
    return fn(ctx, mem, flags, length, der, consumed != nullptr ? consumed : &used, out);
}

int Z_CERT_NAME_to_binary(Z_CERT_NAME* name, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (name == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    NameToDerFn fn = nullptr;
    int rc = nameMethod(name->ctx, ZI_CERT_M_NAME_TO_DER, &fn);
    if (rc != 0) return rc;
    return fn(name, size, buffer, length);
}

int Z_CERT_NAME_to_string(Z_CERT_NAME* name, std::uint32_t size, char* buffer) {
    // Unlike Z_CERT_NAME_to_binary, a null buffer is an error here and not a way to ask for the
    // length.
    if (name == nullptr || buffer == nullptr) return Z_ERR_NULL_ARG;
    NameToTextFn fn = nullptr;
    int rc = nameMethod(name->ctx, ZI_CERT_M_NAME_TO_TEXT, &fn);
    if (rc != 0) return rc;
    return fn(name, kStandardForm, size, buffer);
}

// n counts matching entries from zero: with types CN, O, CN, asking for CN with n = 1 gives the
// entry at index 2. The second parameter is ignored.
int Z_CERT_NAME_find_entry(Z_CERT_NAME* name, std::int32_t, std::int32_t attribute, std::int32_t n,
                           Z_CERT_NAME_ENTRY** out) {
    if (name == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA wanted{};
    int rc = zi_name_attr_oid(&wanted, attribute);
    if (rc != 0) return rc;
    const std::uint8_t* oid = wanted.data;
    const auto oidLength = static_cast<std::int32_t>(wanted.length);
    std::int32_t count = 0;
    rc = name->method->count(name, &count);
    if (rc != 0) return rc;
    for (std::int32_t i = 0; i < count; ++i) {
        const Z_ITEM* type = zi_cert_name_node(name, zi_name_type_id(i));
        // Lengths are compared first, so memcmp never reads past the shorter OID.
        if (type == nullptr || type->length != oidLength || std::memcmp(type->data, oid, static_cast<std::size_t>(oidLength)) != 0) {
            continue;
        }
        // n goes down only on a match, so entries of other types do not use it up. The result is a
        // new entry that the caller frees.
        if (n-- == 0) return name->method->entry(name, i, out);
    }
    return Z_ERR_NOT_FOUND;
}

int Z_CERT_get_subject_name(Z_CERT* object, Z_MEM* mem, std::int32_t flags, Z_CERT_NAME** out) {
    return nameOfField(object, mem, flags, Z_CERT_INFO_SUBJECT, out);
}

int Z_CERT_get_issuer_name(Z_CERT* object, Z_MEM* mem, std::int32_t flags, Z_CERT_NAME** out) {
    return nameOfField(object, mem, flags, Z_CERT_INFO_ISSUER, out);
}

int Z_CERT_subject_to_string(Z_CERT* object, std::uint32_t size, char* buffer) {
    if (object == nullptr || buffer == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_NAME* name = nullptr;
    // Sharing the bytes avoids a copy, which suits a name that is freed before this function
    // returns.
    int rc = Z_CERT_get_subject_name(object, nullptr, kShareBytes, &name);
    if (rc != 0) return rc;
    rc = Z_CERT_NAME_to_string(name, size, buffer);
    static_cast<void>(Z_CERT_free(name));
    return rc;
}

// ---- the names of an object (infos 32778 and 32779) ----------------------------------------------

int zi_cert_get_name_info(Z_CERT* object, std::int32_t id, void* out) {
    // Any id other than the issuer's selects the subject. The caller gets a newly decoded name and
    // frees it.
    const std::int32_t field = id == Z_CERT_INFO_ISSUER_NAME ? Z_CERT_INFO_ISSUER : Z_CERT_INFO_SUBJECT;
    return nameOfField(object, nullptr, kShareBytes, field, static_cast<Z_CERT_NAME**>(out));
}

int zi_cert_set_name_info(Z_CERT* object, std::int32_t id, void* value) {
    auto* name = static_cast<Z_CERT_NAME*>(value);
    if (name == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT_NAME* copy = nullptr;
    // The copy is made before the slot is touched, so a failure here leaves the object with the
    // name it had.
    int rc = name->method->duplicate(name, object->mem, kShareBytes, &copy);
    if (rc != 0) return rc;
    // The mark is set even if the source was never edited; without it zi_cert_write_names would
    // skip this name and the field would keep its old value.
    copy->flags |= ZI_NAME_MODIFIED;
    void** slot = id == Z_CERT_INFO_ISSUER_NAME ? &object->issuerName : &object->subjectName;
    if (*slot != nullptr) static_cast<void>(Z_CERT_free(*slot));
    *slot = copy;
    zi_cert_mark_changed(object, id);
    return 0;
}

// Re-encoding writes modified cached names into fields 4 and 7 of the work tree.
int zi_cert_write_names(Z_CERT* object, Z_NODE_TREE* work) {
    struct Pair {
        void* name;
        std::int32_t field;
    };
    for (const Pair pair : {Pair{object->issuerName, Z_CERT_INFO_ISSUER}, Pair{object->subjectName, Z_CERT_INFO_SUBJECT}}) {
        auto* name = static_cast<Z_CERT_NAME*>(pair.name);
        // A name that was never set, or has not changed since it was last written, leaves its
        // field in the work tree alone.
        if (name == nullptr || !(name->flags & ZI_NAME_MODIFIED)) continue;
        std::uint32_t length = 0;
        // Measures first, then writes into a block of that size.
        int rc = Z_CERT_NAME_to_binary(name, 0, nullptr, &length);
        if (rc != 0) return rc;
        void* block = nullptr;
        rc = zi_mem_alloc(object->mem, length == 0 ? 1 : length, &block);
        if (rc != 0) return rc;
        rc = Z_CERT_NAME_to_binary(name, length, static_cast<std::uint8_t*>(block), &length);
        if (rc == 0) {
            // The field must take its own copy, because the block is freed right after.
            rc = zi_cert_put(work, ZI_CERT_FIELDS, pair.field, ZI_TAG_SEQUENCE, static_cast<const std::uint8_t*>(block),
                             length, ZI_CERT_COPY);
        }
        zi_mem_free(object->mem, block);
        // Tested only after the block is released, so a failed write or put does not leak it. If
        // the subject fails, the issuer's field may already have been replaced in the work tree.
        if (rc != 0) return rc;
    }
    return 0;
}

// Clears the marks that zi_cert_write_names leaves set. Call it only once the written fields have
// been kept; cleared earlier, a failed re-encoding would lose track of the changed names.
void zi_cert_names_written(Z_CERT* object) {
    for (void* held : {object->issuerName, object->subjectName}) {
        if (held != nullptr) static_cast<Z_CERT_NAME*>(held)->flags &= ~ZI_NAME_MODIFIED;
    }
}

int zi_cert_get_subject_name(Z_CERT* object, std::int32_t flags, Z_CERT_NAME** out) {
    // The null memory object makes nameOfField use the object's own.
    return Z_CERT_get_subject_name(object, nullptr, flags, out);
}
