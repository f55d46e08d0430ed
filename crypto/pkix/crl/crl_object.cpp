// The revocation-list object's life (new, reference, free), its error list and the entry
// points that dispatch through the module's method table.

#include "crl_internal.h"

#include "dispatch/res_item.h"
#include "lookup/lib_ctx_internal.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_lib_ctx.h"

namespace {

// Creates, shares and destroys revocation-list objects and routes the public calls through the
// method table held in each object. zi_crl_new finds the module as a resource and calls its create
// slot; later entry points check their arguments, then their slot, and answer Z_ERR_NOT_SUPPORTED
// when it is empty. An object starts with one reference, and crlFree releases its parts once the
// count is used up. releaseParts also cleans up after a failed crlNew, so it meets objects whose
// later parts are still zero. zi_crl_field and zi_crl_put give the other files access to the field
// tree.
void releaseParts(Z_CRL* crl) {
    static_cast<void>(Z_CR_CTX_free(crl->crypto));
    zi_node_tree_free(&crl->fields);
    zi_node_tree_free(&crl->extensions);
    if (crl->errors != nullptr) static_cast<void>(zi_err_list_free(crl->errors));
    if (crl->lib != nullptr) static_cast<void>(Z_LIB_CTX_free(crl->lib));
    // Comes last: the calls above read their pointers from this block, and the block's own
    // allocator is read from it here.
    zi_mem_free(crl->mem, crl);
}

// Each step runs only while rc is 0, and one exit undoes whatever was built. *out is written on
// success alone.
[[nodiscard]] int crlNew(Z_LIB_CTX* lib, const void* item, Z_MEM* mem, Z_CRL** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = 0;
    if (mem == nullptr) rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    void* block = nullptr;
    // Zeroed memory matters: releaseParts tells a part that was never made by its null pointer.
    rc = zi_mem_alloc_zero(mem, sizeof(Z_CRL), &block);
    if (rc != 0) return rc;
    auto* crl = static_cast<Z_CRL*>(block);
    crl->mem = mem;
    crl->version = ZI_CRL_VERSION_BUILT;
    crl->references = 1;
    const ZI_CRL_METHOD* table = nullptr;
    if (item != nullptr) rc = Z_RES_ITEM_get_data(static_cast<const Z_RES_ITEM*>(item), &table);
    // With no item, or an item without a table, the built-in table is used, so method is not null
    // when the object is handed out.
    crl->method = table != nullptr ? table : zi_crl_method();
    if (rc == 0) rc = Z_LIB_CTX_reference(lib);
    // Stored only after the reference was taken; otherwise releaseParts would drop a reference
    // this object does not own.
    if (rc == 0) crl->lib = lib;
    // A missing crypto context does not fail creation. The list can still be decoded and searched,
    // while signing and verifying return Z_ERR_INVALID_STATE.
    if (rc == 0 && Z_CR_CTX_new_mem(lib, mem, &crl->crypto) != 0) crl->crypto = nullptr;
    if (rc == 0) rc = zi_node_tree_init(&crl->fields, mem);
    if (rc == 0) rc = zi_node_tree_init(&crl->extensions, mem);
    if (rc == 0) rc = zi_err_list_new(mem, &crl->errors);
    if (rc == 0) rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_LOCKS, &crl->locks);
    if (rc != 0) {
        releaseParts(crl);
        return rc;
    }
    *out = crl;
    return 0;
}

[[nodiscard]] int crlFree(Z_CRL* crl) {
    if (crl == nullptr) return 0;
    // The result is read as the count after the change: going from 2 to 1 keeps the object, going
    // from 1 to 0 releases it.
    if (zi_lockset_add(crl->locks, ZI_LOCK_CRL_REFS, &crl->references, -1) > 0) return 0;
    releaseParts(crl);
    return 0;
}

[[nodiscard]] int crlReference(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    // Uses the same lock id as crlFree, so that raising and lowering the count exclude each other.
    zi_lockset_add(crl->locks, ZI_LOCK_CRL_REFS, &crl->references, 1);
    return 0;
}

[[nodiscard]] int putError(Z_CRL* crl, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                           const char* file, std::int32_t line) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_list_record(crl->errors, crl->mem, library, function, reason, file, line);
}

Zi_ERR_ENTRY* nextError(Z_CRL* crl, std::int32_t flags) {
    return crl != nullptr ? zi_err_list_next(crl->errors, flags) : nullptr;
}

[[nodiscard]] int clearErrors(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    return crl->errors != nullptr ? zi_err_list_clear(crl->errors) : 0;
}

// The initialisers are positional and must follow the member order of ZI_CRL_METHOD. free,
// reference and clearErrors share one signature, as do getInfo and setInfo, so swapping those
// would still compile.
const ZI_CRL_METHOD kMethod = {
    ZI_METHOD_HEADER_V1, crlNew,         crlFree,         crlReference,    zi_crl_decode_op,
    zi_crl_encode_op,    zi_crl_get_info_op, zi_crl_set_info_op, zi_crl_sign_op, zi_crl_verify_op,
    zi_crl_duplicate_op, putError,       nextError,       clearErrors,     zi_crl_print_op,
    zi_crl_find_op,
};

}  // namespace

// Only hands out an address, so crl_items.cpp can call it while its own static item is being
// initialised.
const ZI_CRL_METHOD* zi_crl_method() { return &kMethod; }

// An absent field and a failed search both give null. The item belongs to the list's tree, so
// don't hold the pointer across a zi_crl_put of the same id.
Z_ITEM* zi_crl_field(Z_CRL* crl, std::int32_t id) {
    Z_ITEM* item = nullptr;
    std::int32_t position = 0;
    if (zi_node_tree_find(&crl->fields, ZI_CRL_FIELDS, id, &position, &item, 0) != 0) return nullptr;
    return item;
}

int zi_crl_put(Z_CRL* crl, std::int32_t id, std::int32_t tag, const void* data, std::uint32_t length) {
    // The tree takes a signed length: 0x7FFFFFFF still fits, 0x80000000 would turn negative in the
    // cast below.
    if (length > 0x7FFFFFFFu) return Z_ERR_ALLOC_FAILURE;
    const int rc = zi_node_tree_add(&crl->fields, ZI_CRL_FIELDS, id, tag, data, static_cast<std::int32_t>(length),
                                    ZI_ITEM_COPY | ZI_ITEM_REPLACE);
    if (rc != 0) return Z_ERR_ALLOC_FAILURE;
    // A signature made or given here is whole octets: the unused bits a decoded one declared go.
    if (id == Z_CRL_INFO_SIGNATURE) {
        // The item may be absent, so the result is dropped. If it stayed, the encoder would write
        // the old count in front of the new signature.
        static_cast<void>(zi_node_tree_remove(&crl->fields, ZI_CRL_SIGNATURE_NODES, ZI_CRL_SIGNATURE_UNUSED_BITS));
    }
    return 0;
}

std::int32_t zi_crl_count(Z_CRL* crl) {
    const Z_ITEM* list = zi_crl_field(crl, Z_CRL_INFO_REVOKED_COUNT);
    // The number sits in the item's length member, not in its bytes: for three entries, length is
    // 3.
    return list != nullptr ? list->length : 0;
}

// ---- entry points ----------------------------------------------------------------------------

int zi_crl_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t, Z_CRL** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_CRL, ZI_RES_CRL_MODULE, 0, nullptr, &item);
    if (rc != 0) return rc;
    const ZI_CRL_METHOD* table = nullptr;
    rc = Z_RES_ITEM_get_data(item, &table);
    if (rc != 0) return rc;
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The item goes along so that create can take the method table from it.
    return table->create(lib, item, mem, out);
}

// Creates an empty list and decodes into it. On success the caller owns one reference; on failure
// the new list is freed, the decoder's code is returned and *out stays untouched.
int zi_crl_from_der(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                    std::uint32_t* consumed, Z_CRL** out) {
    if (out == nullptr || data == nullptr || consumed == nullptr) return Z_ERR_NULL_ARG;
    Z_CRL* crl = nullptr;
    int rc = zi_crl_new(lib, mem, 0, &crl);
    if (rc != 0) return rc;
    rc = crl->method->decode != nullptr ? crl->method->decode(crl, keep, length, data, consumed)
                                        : Z_ERR_NOT_SUPPORTED;
    if (rc != 0) {
        static_cast<void>(Z_CRL_free(crl));
        return rc;
    }
    *out = crl;
    return 0;
}

// Null is an error here, although crlFree itself accepts it.
int Z_CRL_free(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->free == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->free(crl);
}

int zi_crl_put_error(Z_CRL* crl, std::uint32_t library, std::uint32_t function, std::uint32_t reason,
                     const char* file, std::int32_t line) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->putError == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->putError(crl, library, function, reason, file, line);
}

int Z_CRL_reference(Z_CRL* crl) {
    if (crl == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->reference == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->reference(crl);
}

int zi_crl_reference(Z_CRL* crl) { return Z_CRL_reference(crl); }

// The type behind out depends on the id: Z_CRL_INFO_ISSUER fills a Z_DATA,
// Z_CRL_INFO_SIGNATURE_ALG an int32, Z_CRL_INFO_NEXT_UPDATE a Z_CRL_TIME_ITEM.
int Z_CRL_get_info(Z_CRL* crl, std::int32_t id, void* out) {
    if (crl == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->getInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->getInfo(crl, id, out);
}

int Z_CRL_set_info(Z_CRL* crl, std::int32_t id, void* value) {
    if (crl == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->setInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->setInfo(crl, id, value);
}

int zi_crl_encode(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (crl == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->encode == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->encode(crl, size, buffer, length);
}

int zi_crl_sign(Z_CRL* crl, Z_CERT* issuer, Z_PKEY* key, std::int32_t algorithm) {
    if (crl == nullptr || issuer == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->sign == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->sign(crl, issuer, key, algorithm);
}

int zi_crl_verify(Z_CRL* crl, Z_CERT* issuer, std::int32_t* result) {
    // Set before the argument checks, so an early return also leaves a mismatch behind.
    if (result != nullptr) *result = Z_CRL_SIGNATURE_MISMATCH;
    if (crl == nullptr || issuer == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->verify == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->verify(crl, issuer, result);
}

// Folds errors and a wrong signature into false; call zi_crl_verify to tell them apart.
bool zi_crl_signed_by(Z_CRL* crl, Z_CERT* issuer) {
    std::int32_t mismatch = Z_CRL_SIGNATURE_MISMATCH;
    return zi_crl_verify(crl, issuer, &mismatch) == 0 && mismatch == 0;
}

int zi_crl_duplicate(Z_CRL* crl, Z_MEM* mem, std::int32_t keep, Z_CRL** out) {
    if (crl == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->duplicate == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->duplicate(crl, mem, keep, out);
}

// entry may be null when the caller only wants to know whether the certificate is listed.
int zi_crl_find_revoked(Z_CRL* crl, Z_CERT* certificate, Zi_CRL_ENTRY* entry) {
    if (crl == nullptr || certificate == nullptr) return Z_ERR_NULL_ARG;
    if (crl->method->findRevoked == nullptr) return Z_ERR_NOT_SUPPORTED;
    return crl->method->findRevoked(crl, certificate, entry);
}

int zi_crl_get_revoked_count(Z_CRL* crl, std::int32_t* count) {
    if (crl == nullptr || count == nullptr) return Z_ERR_NULL_ARG;
    return Z_CRL_get_info(crl, Z_CRL_INFO_REVOKED_COUNT, count);
}

int zi_crl_get_entry(Z_CRL* crl, std::int32_t index, Zi_CRL_ENTRY* entry) {
    if (crl == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    // The index travels inside the entry: it is input to the info call, which fills in the rest.
    entry->index = index;
    return Z_CRL_get_info(crl, Z_CRL_INFO_ENTRY, entry);
}

int zi_crl_get_issuer_der(Z_CRL* crl, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (crl == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA issuer{};
    int rc = Z_CRL_get_info(crl, Z_CRL_INFO_ISSUER, &issuer);
    if (rc != 0) return rc;
    *length = issuer.length;
    // The length is already set, so a null buffer serves as a size query. With a 120-byte issuer
    // and size 100, the caller gets 120 back with Z_ERR_BUFFER_TOO_SMALL and nothing is copied.
    if (buffer == nullptr) return 0;
    if (size < issuer.length) return Z_ERR_BUFFER_TOO_SMALL;
    for (std::uint32_t i = 0; i < issuer.length; ++i) buffer[i] = issuer.data[i];
    return 0;
}
