// The certificate-world object (certificates, attribute certificates, requests): making it,
// its reference count, its signature-algorithm slots and its method-14 tables.

#include "cert_info.h"
#include "cert_internal.h"

#include "cert_algorithms.h"
#include "cert/extensions/cert_ext_programs.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

[[nodiscard]] int objectFree(void* raw);
[[nodiscard]] int objectControl(void* raw, std::int32_t command);

// The inner key goes first because its pointer lives in the record freed after it. Nulling the
// field makes a second call a no-op.
void releaseKey(Z_CERT* object) {
    if (object->publicKey == nullptr) return;
    if (object->publicKey->key != nullptr) static_cast<void>(Z_PKEY_free(object->publicKey->key));
    zi_mem_free(object->mem, object->publicKey);
    object->publicKey = nullptr;
}

void releaseName(void** name) {
    if (*name != nullptr) static_cast<void>(Z_CERT_free(*name));
    *name = nullptr;
}

// The attached object's type is not known here, so its release function comes from slot 1 of its
// own method table. When that slot is empty, only the pointer is dropped.
void releaseAttached(Z_CERT* object) {
    if (object->attached == nullptr) return;
    auto release = reinterpret_cast<int (*)(void*)>(zi_method_slot(zi_obj_method(object->attached), 1));
    if (release != nullptr) static_cast<void>(release(object->attached));
    object->attached = nullptr;
}

void destroy(Z_CERT* object) {
    releaseAttached(object);
    zi_node_tree_free(object->fields);
    releaseName(&object->issuerName);
    releaseName(&object->subjectName);
    releaseKey(object);
    // The context pointer is read out before the object's memory goes, and the context is released
    // last. An object made without a memory object of its own uses ctx->mem, so dropping the
    // context earlier could take away the allocator that the remaining frees still need.
    Z_CERT_CTX* ctx = object->ctx;
    zi_node_tree_free(&object->extensions);
    if (object->errors != nullptr) static_cast<void>(zi_err_list_free(object->errors));
    zi_mem_free(object->mem, object);
    if (ctx != nullptr) static_cast<void>(Z_CERT_CTX_free(ctx));
}

// Drops one reference and destroys the object when none is left: with two holders the first call
// brings the count to 1 and returns, the second brings it to 0 and reaches destroy. Null, still
// shared and destroyed all answer 0, so the result does not tell a caller whether the object is
// gone.
[[nodiscard]] int objectFree(void* raw) {
    auto* object = static_cast<Z_CERT*>(raw);
    if (object == nullptr) return 0;
    if (zi_lockset_add(object->ctx->locks, ZI_LOCK_CERT_REFS, &object->references, -1) > 0) return 0;
    destroy(object);
    return 0;
}

[[nodiscard]] int objectControl(void* raw, std::int32_t command) {
    auto* object = static_cast<Z_CERT*>(raw);
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (command != ZI_CERT_CTRL_REFERENCE) return Z_ERR_BAD_VALUE;
    // A shared object is read-only: its encoding must be current before it is shared.
    int rc = zi_cert_refresh(object);
    // A failed refresh leaves the count as it was, so the caller gained no reference and must not
    // free one.
    if (rc != 0) return rc;
    zi_lockset_add(object->ctx->locks, ZI_LOCK_CERT_REFS, &object->references, 1);
    return 0;
}

// The algorithm id of an AlgorithmIdentifier's DER; 0 when it is absent or unknown.
std::int32_t algorithmOfIdentifier(const Z_ITEM* identifier, Z_MEM* mem) {
    if (identifier == nullptr || identifier->data == nullptr) return 0;
    const std::uint8_t* oid = nullptr;
    std::uint32_t length = 0;
    if (zi_cert_alg_identifier_oid(mem, identifier->data, static_cast<std::uint32_t>(identifier->length), &oid,
                                   &length) != 0) {
        // A malformed identifier gives the same 0 as an absent one; callers of the algorithm id
        // cannot tell the two apart.
        return 0;
    }
    return zi_cert_sig_alg_from_oid(oid, length);
}

// Follows the ask-then-fetch pattern: a 9-byte OID offered a 5-byte buffer, or a null one, sets
// length to 9 and returns Z_ERR_BUFFER_TOO_SMALL, and a second call with 9 bytes copies it. On
// success length shrinks to the bytes written.
[[nodiscard]] int copyOid(const std::uint8_t* oid, std::uint32_t length, Z_DATA* inOut) {
    if (inOut == nullptr) return Z_ERR_NULL_ARG;
    if (inOut->length < length || inOut->data == nullptr) {
        inOut->length = length;
        return Z_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(inOut->data, oid, length);
    inOut->length = length;
    return 0;
}

std::int32_t innerAlgorithm(Z_CERT* object) {
    return algorithmOfIdentifier(zi_cert_field(object, Z_CERT_INFO_INNER_SIGNATURE_ALG), object->mem);
}

// Unlike innerAlgorithm, this can answer for an algorithm that has no id here, since the OID is
// never looked up. An identifier that cannot be parsed is reported as Z_ERR_NOT_FOUND, the same as
// a missing field.
[[nodiscard]] int innerAlgorithmOid(Z_CERT* object, Z_DATA* inOut) {
    const Z_ITEM* identifier = zi_cert_field(object, Z_CERT_INFO_INNER_SIGNATURE_ALG);
    if (identifier == nullptr) return Z_ERR_NOT_FOUND;
    const std::uint8_t* oid = nullptr;
    std::uint32_t length = 0;
    if (zi_cert_alg_identifier_oid(object->mem, identifier->data, static_cast<std::uint32_t>(identifier->length),
                                   &oid, &length) != 0) {
        return Z_ERR_NOT_FOUND;
    }
    return copyOid(oid, length, inOut);
}

// The outer algorithm's OID node, read from field 65 when decoding did not leave it.
const Z_ITEM* outerOidNode(Z_CERT* object) {
    const Z_ITEM* node = zi_cert_node(object, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_OID);
    if (node != nullptr) return node;
    const Z_ITEM* part = zi_cert_field(object, Z_CERT_INFO_SIGNATURE_PART);
    if (part == nullptr) return nullptr;
    // Field 65 starts with the signatureAlgorithm; the BIT STRING after it is not read here.
    const std::uint8_t* oid = nullptr;
    std::uint32_t length = 0;
    if (part->data == nullptr ||
        zi_cert_alg_identifier_oid(object->mem, part->data, static_cast<std::uint32_t>(part->length), &oid,
                                   &length) != 0) {
        return nullptr;
    }
    // Keeping the OID in the field tree means the next call returns at the first lookup instead of
    // parsing field 65 again.
    if (zi_cert_put(object->fields, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_OID, ZI_TAG_OID, oid, length, ZI_CERT_COPY) != 0) {
        return nullptr;
    }
    // Read back from the tree so that the caller gets a node owned by the object, not one built on
    // this function's locals.
    return zi_cert_node(object, ZI_CERT_NODE_SIGNATURE, ZI_CERT_SIG_OID);
}

std::int32_t outerAlgorithm(Z_CERT* object) {
    const Z_ITEM* oid = outerOidNode(object);
    if (oid == nullptr) return 0;
    return zi_cert_sig_alg_from_oid(oid->data, static_cast<std::uint32_t>(oid->length));
}

[[nodiscard]] int outerAlgorithmOid(Z_CERT* object, Z_DATA* inOut) {
    const Z_ITEM* oid = outerOidNode(object);
    if (oid == nullptr) return Z_ERR_NOT_FOUND;
    return copyOid(oid->data, static_cast<std::uint32_t>(oid->length), inOut);
}

// The entries are positional and must follow the field order of ZI_CERT_OBJ_METHOD. innerAlgorithm
// and outerAlgorithm have the same signature, as do their two OID counterparts, so swapping a pair
// would still compile.
constexpr ZI_CERT_OBJ_METHOD kObjectTable = {ZI_METHOD_HEADER_V1, objectFree,        zi_cert_duplicate,
                                             objectControl,       zi_cert_get_info,  zi_cert_set_info,
                                             innerAlgorithm,      innerAlgorithmOid, outerAlgorithm,
                                             outerAlgorithmOid};
// Differs from kObjectTable only in its get-info and set-info entries; reference counting,
// duplication and the algorithm slots are shared, so a change to those reaches requests too.
constexpr ZI_CERT_OBJ_METHOD kRequestTable = {ZI_METHOD_HEADER_V1,  objectFree,        zi_cert_duplicate,
                                              objectControl,        zi_cert_request_get_info,
                                              zi_cert_request_set_info, innerAlgorithm, innerAlgorithmOid,
                                              outerAlgorithm,       outerAlgorithmOid};

}  // namespace

const ZI_CERT_OBJ_METHOD* zi_cert_object_table() { return &kObjectTable; }
const ZI_CERT_OBJ_METHOD* zi_cert_request_table() { return &kRequestTable; }

int zi_cert_object_new(Z_CERT_CTX* ctx, Z_MEM* mem, std::int32_t type, Z_CERT** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const void* table = nullptr;
    // The method lookup comes before any allocation, so a type the context has no table for fails
    // with nothing to undo.
    int rc = zi_cert_ctx_get_method(ctx, ZI_CERT_M_OBJECT_TABLE, type, &table);
    if (rc != 0) return rc;
    if (type == Z_CERT_TYPE_NONE) return Z_ERR_NOT_SUPPORTED;
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    rc = zi_mem_alloc_zero(mem, sizeof(Z_CERT), &block);
    if (rc != 0) return rc;
    auto* object = static_cast<Z_CERT*>(block);
    object->method = static_cast<const ZI_CERT_OBJ_METHOD*>(table);
    object->mem = mem;
    object->references = 1;
    object->type = type;
    // Only the flags in the ZI_CERT_CTX_INHERITED mask pass to the object; the context's other
    // flags stay behind.
    object->flags = ctx->flags & ZI_CERT_CTX_INHERITED;
    object->fields = zi_node_tree_new(mem);
    rc = object->fields == nullptr ? Z_ERR_ALLOC_FAILURE : zi_node_tree_init(&object->extensions, mem);
    if (rc == 0) rc = zi_err_list_new(mem, &object->errors);
    // Undone by hand rather than through destroy or objectFree: object->ctx is still null here,
    // and objectFree reads the lock set through it.
    if (rc != 0) {
        zi_node_tree_free(object->fields);
        zi_mem_free(mem, object);
        // The caller's own pointers were checked on entry, so a null-argument error from a helper
        // is turned into an allocation failure rather than blaming the caller.
        return rc == Z_ERR_NULL_ARG ? Z_ERR_ALLOC_FAILURE : rc;
    }
    // Taken only once nothing can fail any more, so the error path has no reference to give back.
    // destroy returns it through Z_CERT_CTX_free.
    zi_lockset_add(ctx->locks, ZI_LOCK_CERT_REFS, &ctx->references, 1);
    object->ctx = ctx;
    *out = object;
    return 0;
}
