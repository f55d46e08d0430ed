// OCSP requests: creation, information, the nonce rule, the requestor name, signing,
// verification and the DER codec.

#include "ocsp_internal.h"

#include "asn1/der_cursor.h"
#include "cert/extensions/cert_ext.h"
#include "ocsp_der.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_oid.h"

#include <vector>

namespace {

// Builds, queries, signs, checks and converts OCSP requests. A request keeps its fields as encoded
// nodes in a tree, with extensions and certificates also pending in the message beside it; the get
// and set calls work on these by id. Signing and encoding share a path: the nonce rule is applied,
// pending extensions are written to the tree, and the tbsRequest is built from it. Signing then
// signs that stored node, while verification reads it as it stands. Changes to the content belong
// before signing, because encoding rebuilds the tbsRequest but makes no new signature.
constexpr std::int32_t G = ZI_OCSP_REQ_NODES;
constexpr std::int32_t kNonceKind = 0x4012;
constexpr std::uint32_t kNonceLength = 20;
constexpr std::int32_t kRandomFlags = 0;
constexpr std::uint8_t kContextPrimitive = ZI_DER_CONTEXT;
constexpr std::uint8_t kContextConstructed = ZI_DER_CONTEXT_CONSTRUCTED;


std::int32_t* valueOut(void* out) { return static_cast<std::int32_t*>(out); }

// Stores [tag] around the content: primitive for the text kinds, constructed for a name.
[[nodiscard]] int storeElement(Z_OCSP_REQ* request, std::uint8_t identifier, const std::uint8_t* content,
                               std::uint32_t length) {
    std::vector<std::uint8_t> element(zi_der_header_length(length) + length);
    const std::uint32_t header = zi_der_write_header(identifier, length, element.data());
    if (length > 0) std::copy(content, content + length, element.begin() + header);
    // The low five bits of the identifier are the tag number, so 0xA4 passes 4 as the tag.
    return zi_ocsp_put(&request->msg, G, ZI_OCSP_REQ_REQUESTOR, identifier & 0x1F, element.data(),
                       static_cast<std::uint32_t>(element.size())) == 0
               ? 0
               : Z_ERR_ALLOC_FAILURE;
}

// Turns the caller's name into one encoded element and stores it as the requestor node. The text
// kinds are wrapped under their own tag, a directory name is encoded first and then wrapped, and
// the remaining kind is taken as finished DER. A bad argument is refused before the tree is
// touched, so the present requestor survives it.
[[nodiscard]] int setRequestor(Z_OCSP_REQ* request, const Z_OCSP_GENERAL_NAME* name) {
    switch (name->kind) {
    case Z_OCSP_NAME_RFC822:
    case Z_OCSP_NAME_DNS:
    case Z_OCSP_NAME_URI:
        if (name->value == nullptr || name->length <= 0) return Z_ERR_BAD_DATA;
        return storeElement(request, static_cast<std::uint8_t>(kContextPrimitive | name->kind),
                            static_cast<const std::uint8_t*>(name->value), static_cast<std::uint32_t>(name->length));
    case Z_OCSP_NAME_DIRECTORY: {
        if (name->value == nullptr) return Z_ERR_BAD_DATA;
        auto* object = static_cast<Z_CERT_NAME*>(name->value);
        std::uint32_t length = 0;
        // The first call passes no buffer and only asks for the size; the second fills the buffer
        // and updates length, which is the count that gets stored. The length field of the
        // caller's name is not used for this kind, so zi_ocsp_req_sign can pass 0.
        int rc = Z_CERT_NAME_to_binary(object, 0, nullptr, &length);
        std::vector<std::uint8_t> der(length);
        if (rc == 0) rc = Z_CERT_NAME_to_binary(object, length, der.data(), &length);
        if (rc != 0) return rc;
        return storeElement(request, kContextConstructed | Z_OCSP_NAME_DIRECTORY, der.data(), length);
    }
    case Z_OCSP_NAME_OTHER:
        // Length zero is tested before the pointer, so an empty name, with or without a value,
        // clears the requestor and succeeds even if there was none.
        if (name->length == 0) {
            static_cast<void>(zi_node_tree_remove(&request->msg.tree, G, ZI_OCSP_REQ_REQUESTOR));
            return 0;
        }
        if (name->value == nullptr || name->length < 0) return Z_ERR_BAD_DATA;
        {
            ZiDerElement element;
            // The value must be exactly one DER element. A 12-byte value whose element ends after
            // 10 bytes is refused, as the two bytes left over would end up in the request as stray
            // data.
            if (zi_der_read(static_cast<const std::uint8_t*>(name->value), static_cast<std::uint32_t>(name->length),
                            &element) != 0 ||
                element.total() != static_cast<std::uint32_t>(name->length)) {
                return Z_ERR_BAD_DATA;
            }
        }
        return zi_ocsp_put(&request->msg, G, ZI_OCSP_REQ_REQUESTOR, -1, name->value,
                           static_cast<std::uint32_t>(name->length)) == 0
                   ? 0
                   : Z_ERR_ALLOC_FAILURE;
    default: return Z_ERR_BAD_VALUE;
    }
}

// The inverse of setRequestor, with ownership that depends on the kind. For the text kinds and the
// other kind, the result points into the tree and lives only as long as the node. For a directory
// name it is a new object that the caller must pass to Z_CERT_free. A missing requestor gives
// Z_ERR_NOT_FOUND, which signing relies on.
[[nodiscard]] int getRequestor(Z_OCSP_REQ* request, Z_OCSP_GENERAL_NAME* out) {
    const Z_ITEM* item = zi_ocsp_node(&request->msg, G, ZI_OCSP_REQ_REQUESTOR);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    ZiDerElement element;
    if (zi_der_read(item->data, static_cast<std::uint32_t>(item->length), &element) != 0 ||
        element.total() != static_cast<std::uint32_t>(item->length)) {
        return Z_ERR_BAD_DATA;
    }
    const bool context = element.tagClass() == ZI_DER_CONTEXT;
    if (context && !element.constructed() &&
        (element.tag == Z_OCSP_NAME_RFC822 || element.tag == Z_OCSP_NAME_DNS || element.tag == Z_OCSP_NAME_URI)) {
        *out = Z_OCSP_GENERAL_NAME{static_cast<std::int32_t>(element.tag), static_cast<std::int32_t>(element.contentLength),
                                   const_cast<std::uint8_t*>(element.content)};
        return 0;
    }
    if (context && element.constructed() && element.tag == Z_OCSP_NAME_DIRECTORY) {
        Z_CERT_NAME* name = nullptr;
        std::uint32_t used = 0;
        if (Z_CERT_NAME_from_binary(request->ctx->certs, request->mem, 0, element.contentLength, element.content, &used,
                                    &name) != 0) {
            return Z_ERR_BAD_DATA;
        }
        if (used != element.contentLength) {
            static_cast<void>(Z_CERT_free(name));
            return Z_ERR_BAD_DATA;
        }
        *out = Z_OCSP_GENERAL_NAME{Z_OCSP_NAME_DIRECTORY, static_cast<std::int32_t>(element.contentLength), name};
        return 0;
    }
    *out = Z_OCSP_GENERAL_NAME{Z_OCSP_NAME_OTHER, item->length, item->data};
    return 0;
}

// Pending extensions, the tbsRequest and the certificates into the tree.
[[nodiscard]] int buildTbs(Z_OCSP_REQ* request) {
    // The extensions must reach the tree first, because the tbsRequest is encoded from the tree
    // and would otherwise miss those still pending. The result is stored as its own node, which is
    // what signing and verification read.
    int rc = zi_ocsp_encode_extensions(&request->msg, G, ZI_OCSP_REQ_EXTENSIONS);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> tbs;
    if (zi_ocsp_der_tbs_request(&request->msg.tree, &tbs) != 0) return Z_ERR_FAILED;
    return zi_ocsp_put(&request->msg, G, ZI_OCSP_REQ_TBS, ZI_OCSP_TAG_SEQUENCE, tbs.data(),
                       static_cast<std::uint32_t>(tbs.size())) == 0
               ? 0
               : Z_ERR_FAILED;
}

}  // namespace

// The request takes its memory from mem, or from the context when mem is null, and holds on to
// both pointers, so the context must outlive it. The third argument is ignored. The out pointer is
// written only on success.
int zi_ocsp_req_new(Z_OCSP_CTX* ctx, Z_MEM* mem, void*, Z_OCSP_REQ** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_OCSP_REQ), &block);
    if (rc != 0) return rc;
    auto* request = static_cast<Z_OCSP_REQ*>(block);
    request->ctx = ctx;
    request->mem = mem;
    rc = zi_ocsp_msg_init(&request->msg, mem);
    if (rc != 0) {
        zi_ocsp_msg_release(&request->msg);
        zi_mem_free(mem, request);
        return rc;
    }
    // Only the no-nonce bit is inherited; other context flags do not reach the request.
    request->flags = ctx->flags & Z_OCSP_FLAG_NO_NONCE;
    *out = request;
    return 0;
}

// Brings the message in line with the nonce flag and can be called repeatedly. With the flag set,
// an existing nonce is removed; without it, an existing nonce is kept and a missing one is
// created. Printing, signing, encoding and the extensions query all come through here, so they
// agree on one nonce. The request must not be null; the callers check that.
int zi_ocsp_req_add_nonce(Z_OCSP_REQ* request) {
    Z_OCSP_CTX* ctx = request->ctx;
    ZEL::UniquePtr<Z_EXT> nonce;
    int rc = Z_EXT_new(ctx->lib, request->mem, 0, nonce.out());
    if (rc == 0) rc = zi_ext_set_id(nonce.get(), kNonceKind);
    if (rc != 0) return rc;
    // The find query must not apply the nonce rule itself, or the two functions would call each
    // other without end. Not found is a normal answer here; any other error is passed on.
    rc = zi_ocsp_req_get_info(request, Z_OCSP_REQ_INFO_EXT_FIND, nonce.get());
    if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    const bool present = rc == 0;
    if ((request->flags & Z_OCSP_FLAG_NO_NONCE) != 0) {
        return present ? zi_ocsp_req_set_info(request, Z_OCSP_REQ_INFO_EXT_REMOVE, nonce.get()) : 0;
    }
    if (present) return 0;
    ZEL::UniquePtr<Z_EXT> fresh;
    rc = Z_EXT_new(ctx->lib, request->mem, 0, fresh.out());
    if (rc == 0) rc = zi_ext_set_id(fresh.get(), kNonceKind);
    ZEL::UniquePtr<Z_CR> random;
    if (rc == 0) rc = Z_CR_new_mem(ctx->crypto, request->mem, Z_CR_KIND_RANDOM, Z_ALG_RANDOM, kRandomFlags, random.out());
    std::uint8_t bytes[kNonceLength];
    std::uint32_t written = 0;
    if (rc == 0) rc = Z_CR_random_generate(random.get(), kNonceLength, bytes, &written);
    if (rc == 0 && written != kNonceLength) rc = Z_ERR_FAILED;
    Z_DATA value{kNonceLength, bytes};
    if (rc == 0) rc = zi_ext_set_field(fresh.get(), ZI_EXT_FIELD_VALUE, 0, &value);
    if (rc == 0) rc = zi_ocsp_req_set_info(request, Z_OCSP_REQ_INFO_EXT_ADD, fresh.get());
    return rc;
}

int zi_ocsp_req_get_info(void* object, std::int32_t id, void* out) {
    auto* request = static_cast<Z_OCSP_REQ*>(object);
    if (request == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &request->msg;
    switch (id) {
    case Z_OCSP_REQ_INFO_VERSION: *valueOut(out) = zi_ocsp_list_count(msg, G, ZI_OCSP_REQ_VERSION); return 0;
    case Z_OCSP_REQ_INFO_EXTENSIONS: {
        const int rc = zi_ocsp_req_add_nonce(request);
        if (rc != 0) return rc;
        return zi_ocsp_get_extensions_der(msg, G, ZI_OCSP_REQ_EXTENSIONS, static_cast<Z_CERT_ITEM*>(out));
    }
    case Z_OCSP_REQ_INFO_EXT_COUNT: return zi_ocsp_get_extension_count(msg, valueOut(out));
    case Z_OCSP_REQ_INFO_EXT_AT: return zi_ocsp_get_extension(msg, static_cast<Z_EXT*>(out));
    case Z_OCSP_REQ_INFO_EXT_FIND: return zi_ocsp_find_extension(msg, static_cast<Z_EXT*>(out));
    case Z_OCSP_REQ_INFO_COUNT: *valueOut(out) = zi_ocsp_list_count(msg, G, ZI_OCSP_REQ_COUNT); return 0;
    case Z_OCSP_REQ_INFO_ENTRY: {
        auto* record = static_cast<Z_OCSP_INDEXED*>(out);
        // Valid indexes run from 0 to the count less one; with two entries, index 2 gives
        // Z_ERR_NOT_FOUND. The caller supplies the entry object to be filled.
        if (record->index < 0 || record->index >= zi_ocsp_list_count(msg, G, ZI_OCSP_REQ_COUNT)) return Z_ERR_NOT_FOUND;
        return zi_ocsp_read_cert_id(msg, record->index, static_cast<Zi_OCSP_ENTRY*>(record->object));
    }
    case Z_OCSP_REQ_INFO_REQUESTOR: return getRequestor(request, static_cast<Z_OCSP_GENERAL_NAME*>(out));
    case Z_OCSP_REQ_INFO_NONCE: return zi_ocsp_get_nonce(msg, request->ctx, static_cast<Z_DATA*>(out));
    case Z_OCSP_REQ_INFO_CERT_COUNT: *valueOut(out) = zi_ocsp_get_cert_count(msg); return 0;
    case Z_OCSP_REQ_INFO_CERT: return zi_ocsp_get_cert(msg, request->ctx, G, static_cast<Z_OCSP_INDEXED*>(out));
    case Z_OCSP_REQ_INFO_SIGNATURE: return zi_ocsp_get_field(msg, G, ZI_OCSP_REQ_SIGNATURE, static_cast<Z_CERT_ITEM*>(out));
    case Z_OCSP_REQ_INFO_SIG_ALG: return zi_ocsp_get_alg_field(msg, G, ZI_OCSP_REQ_SIG_ALG, valueOut(out));
    case Z_OCSP_REQ_INFO_DIGEST_ALG: return zi_ocsp_get_sig_alg(msg, request->ctx, G, ZI_OCSP_REQ_SIG_ALG, valueOut(out));
    case Z_OCSP_REQ_INFO_FLAGS: *valueOut(out) = request->flags; return 0;
    case Z_OCSP_REQ_INFO_CTX: *static_cast<Z_OCSP_CTX**>(out) = request->ctx; return 0;
    case Z_OCSP_REQ_INFO_MEM: *static_cast<Z_MEM**>(out) = request->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

int zi_ocsp_get_info(Z_OCSP_REQ* request, std::int32_t id, void* out) {
    if (request == nullptr || out == nullptr || request->ctx == nullptr) return Z_ERR_NULL_ARG;
    const ZI_OCSP_METHOD* table = request->ctx->method;
    if (table == nullptr || table->reqGetInfo == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->reqGetInfo(request, id, out);
}

int zi_ocsp_req_set_info(void* object, std::int32_t id, void* value) {
    auto* request = static_cast<Z_OCSP_REQ*>(object);
    if (request == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &request->msg;
    switch (id) {
    case Z_OCSP_REQ_INFO_VERSION: return zi_ocsp_remove_field(msg, G, ZI_OCSP_REQ_VERSION, valueOut(value));
    case Z_OCSP_REQ_INFO_EXTENSIONS: return zi_ocsp_set_extensions_der(msg, static_cast<const Z_CERT_ITEM*>(value));
    case Z_OCSP_REQ_INFO_EXT_ADD: return zi_ocsp_add_extension(msg, static_cast<Z_EXT*>(value));
    case Z_OCSP_REQ_INFO_EXT_REMOVE: return zi_ocsp_remove_extension(msg, static_cast<Z_EXT*>(value));
    case Z_OCSP_REQ_INFO_ADD_ENTRY: {
        // The current count is the next free index: with two entries the new one is written at
        // index 2. The list grows only after the write succeeded, so a failed write is not
        // counted.
        const int rc = zi_ocsp_write_cert_id(msg, zi_ocsp_list_count(msg, G, ZI_OCSP_REQ_COUNT),
                                             static_cast<Zi_OCSP_ENTRY*>(value));
        return rc != 0 ? rc : zi_ocsp_list_append(msg, G, ZI_OCSP_REQ_COUNT);
    }
    case Z_OCSP_REQ_INFO_CLEAR_ENTRIES: return zi_ocsp_list_clear(msg, G, ZI_OCSP_REQ_COUNT);
    case Z_OCSP_REQ_INFO_REQUESTOR: return setRequestor(request, static_cast<const Z_OCSP_GENERAL_NAME*>(value));
    case Z_OCSP_REQ_INFO_NONCE: {
        const auto* nonce = static_cast<const Z_DATA*>(value);
        if (nonce->length == 0 || nonce->data == nullptr) return Z_ERR_BAD_DATA;
        return zi_ocsp_set_nonce(msg, request->ctx, nonce);
    }
    case Z_OCSP_REQ_INFO_ADD_CERT: return zi_ocsp_add_cert(msg, G, static_cast<const Z_OCSP_CERT_RECORD*>(value));
    case Z_OCSP_REQ_INFO_CLEAR_CERTS: zi_ocsp_clear_certs(msg); return 0;
    case Z_OCSP_REQ_INFO_SIGNATURE:
        return zi_ocsp_set_bits_field(msg, G, ZI_OCSP_REQ_SIGNATURE, ZI_OCSP_REQ_SIG_ALG,
                                      static_cast<const Z_OCSP_BITS*>(value));
    // Replaces all flags at once. A nonce already in the message stays until zi_ocsp_req_add_nonce
    // next runs and applies the new setting.
    case Z_OCSP_REQ_INFO_FLAGS: request->flags = *valueOut(value); return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// The signer certificate is optional: it supplies a requestor name when none is set and is
// attached to the request. The algorithm is checked before anything is changed, but a later
// failure can leave a new requestor, nonce or tbsRequest behind.
int zi_ocsp_req_sign(Z_OCSP_REQ* request, Z_CERT* signer, Z_PKEY* key, std::int32_t algorithm) {
    if (request == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    if (!zi_ocsp_signing_algorithm(algorithm)) return Z_ERR_BAD_VALUE;
    Zi_OCSP_MSG* msg = &request->msg;
    int rc = 0;
    if (signer != nullptr) {
        Z_OCSP_GENERAL_NAME present{};
        rc = getRequestor(request, &present);
        // Only the presence of a requestor matters, so a name object created by the query is freed
        // straight away. A malformed requestor is not replaced; its error is returned.
        if (rc == 0 && present.kind == Z_OCSP_NAME_DIRECTORY) static_cast<void>(Z_CERT_free(present.value));
        if (rc == Z_ERR_NOT_FOUND) {
            ZEL::UniquePtr<Z_CERT_NAME> subject;
            rc = Z_CERT_get_subject_name(signer, request->mem, 0, subject.out());
            Z_OCSP_GENERAL_NAME name{Z_OCSP_NAME_DIRECTORY, 0, subject.get()};
            if (rc == 0) rc = setRequestor(request, &name);
        }
        if (rc != 0) return rc;
    }
    rc = zi_ocsp_req_add_nonce(request);
    if (rc == 0) rc = buildTbs(request);
    if (rc != 0) return rc;
    const Z_ITEM* tbs = zi_ocsp_node(msg, G, ZI_OCSP_REQ_TBS);
    std::uint8_t* signature = nullptr;
    std::uint32_t length = 0;
    rc = zi_ocsp_sign_bytes(request->ctx, request->mem, key, algorithm, tbs->data,
                            static_cast<std::uint32_t>(tbs->length), true, &signature, &length);
    if (rc != 0) return rc;
    const std::uint8_t* oid = nullptr;
    std::int32_t oidLength = 0;
    rc = Z_OID_der_from_index(algorithm, &oid, &oidLength);
    if (rc == 0 && (zi_ocsp_put(msg, G, ZI_OCSP_REQ_SIG_ALG, ZI_OCSP_TAG_OID, oid, static_cast<std::uint32_t>(oidLength)) != 0 ||
                    zi_ocsp_put(msg, G, ZI_OCSP_REQ_SIGNATURE, ZI_OCSP_TAG_BIT_STRING, signature, length) != 0)) {
        rc = Z_ERR_FAILED;
    }
    zi_mem_free(request->mem, signature);
    // Signed here: the parameters follow the algorithm.
    static_cast<void>(zi_node_tree_remove(&msg->tree, G, ZI_OCSP_REQ_SIG_PARAMS));
    if (rc != 0) return rc;
    if (signer != nullptr) {
        Z_OCSP_CERT_RECORD record{Z_OCSP_CERT_FIRST, signer};
        rc = zi_ocsp_req_set_info(request, Z_OCSP_REQ_INFO_ADD_CERT, &record);
        if (rc != 0) return rc;
    }
    return zi_ocsp_encode_certs(msg, G, ZI_OCSP_REQ_CERT_COUNT);
}

// The result has two parts: the return code says whether the check could be made, and valid says
// how it came out. valid is cleared first, so an early return cannot leave an old 1 behind. An
// unsigned request gives Z_ERR_NOT_FOUND.
int zi_ocsp_req_verify(Z_OCSP_REQ* request, Z_PKEY* key, std::int32_t* valid) {
    if (valid == nullptr) return Z_ERR_NULL_ARG;
    *valid = 0;
    if (request == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &request->msg;
    const Z_ITEM* tbs = zi_ocsp_node(msg, G, ZI_OCSP_REQ_TBS);
    const Z_ITEM* signature = zi_ocsp_node(msg, G, ZI_OCSP_REQ_SIGNATURE);
    const Z_ITEM* oid = zi_ocsp_node(msg, G, ZI_OCSP_REQ_SIG_ALG);
    if (tbs == nullptr || signature == nullptr || oid == nullptr) return Z_ERR_NOT_FOUND;
    std::int32_t algorithm = 0;
    if (Z_OID_index_from_der(oid->data, oid->length, &algorithm) != 0) return Z_ERR_BAD_DATA;
    return zi_ocsp_verify_bytes(request->ctx, request->mem, key, algorithm, tbs, signature, valid);
}

// Encoding settles the nonce and rebuilds the tbsRequest, so it can change the request. The needed
// length is written before the buffer is looked at, which serves both a null buffer and one that
// is too small: for a 120-byte request and a size of 100, the call returns Z_ERR_BUFFER_TOO_SMALL
// with length set to 120.
int zi_ocsp_req_encode(Z_OCSP_REQ* request, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (request == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_ocsp_req_add_nonce(request);
    if (rc == 0) rc = buildTbs(request);
    if (rc == 0) rc = zi_ocsp_encode_certs(&request->msg, G, ZI_OCSP_REQ_CERT_COUNT);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> der;
    if (zi_ocsp_der_request(&request->msg.tree, &der) != 0) return Z_ERR_FAILED;
    *length = static_cast<std::uint32_t>(der.size());
    if (buffer == nullptr) return 0;
    if (size < der.size()) return Z_ERR_BUFFER_TOO_SMALL;
    std::copy(der.begin(), der.end(), buffer);
    return 0;
}

// Replaces the whole content of the request. The old certificates and tree go before the new data
// is read, so a failed decode does not bring back the former message. consumed may be null;
// otherwise it receives the number of bytes used, and only on success.
int zi_ocsp_req_decode(Z_OCSP_REQ* request, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                       std::uint32_t* consumed) {
    if (request == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &request->msg;
    zi_ocsp_clear_certs(msg);
    zi_node_tree_free(&msg->tree);
    if (zi_node_tree_init(&msg->tree, request->mem) != 0) return Z_ERR_ALLOC_FAILURE;
    std::uint32_t used = 0;
    int rc = zi_ocsp_der_decode_request(&msg->tree, data, length, &used);
    if (rc == 0 && keep == 0 && zi_node_tree_compact(&msg->tree, 0) != 0) rc = Z_ERR_ALLOC_FAILURE;
    if (rc == 0) rc = zi_ocsp_load_extensions(msg, G, ZI_OCSP_REQ_EXTENSIONS);
    if (rc == 0) rc = zi_ocsp_reserve_certs(msg, zi_ocsp_list_count(msg, G, ZI_OCSP_REQ_CERT_COUNT));
    if (rc != 0) {
        // Nothing of a refused message stays behind.
        zi_node_tree_free(&msg->tree);
        static_cast<void>(zi_node_tree_init(&msg->tree, request->mem));
        static_cast<void>(zi_ocsp_load_extensions(msg, G, ZI_OCSP_REQ_EXTENSIONS));
        return rc;
    }
    if (consumed != nullptr) *consumed = used;
    return 0;
}

int zi_ocsp_req_entry_new(Z_OCSP_CTX* ctx, Z_MEM* mem, std::int32_t flags, Zi_OCSP_ENTRY** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return zi_ocsp_entry_new(ctx, mem != nullptr ? mem : ctx->mem, flags, out, sizeof(Zi_OCSP_ENTRY));
}

int zi_ocsp_req_entry_get_info(Zi_OCSP_ENTRY* entry, std::int32_t id, void* out) {
    if (entry == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    // Shifts the entry ids into the range that zi_ocsp_cert_id_get_info expects: 32970 becomes
    // ZI_OCSP_INFO_EXTENSIONS_DER and 32976 the value six above it. 32977 is mapped by hand, and
    // 32974 and 32975 are refused. The mapping holds only while the target constants keep the same
    // spacing.
    constexpr std::int32_t kShift = ZI_OCSP_INFO_EXTENSIONS_DER - 32970;
    switch (id) {
    case 32970:
    case 32971:
    case 32972:
    case 32973:
    case 32976:
    case 32977: return zi_ocsp_cert_id_get_info(entry, id == 32977 ? ZI_OCSP_INFO_MEM : id + kShift, out);
    default: return Z_ERR_BAD_VALUE;
    }
}

int zi_ocsp_req_entry_free(Zi_OCSP_ENTRY* entry) { return zi_ocsp_entry_free(entry); }
