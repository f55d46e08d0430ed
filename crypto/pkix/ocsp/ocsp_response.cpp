// OCSP responses: creation, information, single responses, the responder ID, signing,
// verification and the DER codec. Only the basic response type is read or written.

#include "ocsp_internal.h"

#include "asn1/der_cursor.h"
#include "ocsp_der.h"
#include "z_err.h"
#include "z_oid.h"
#include "z_time.h"

#include <cstring>
#include <vector>

namespace {

// Node groups of the message tree. G addresses the fields a response has once; E addresses the
// nodes of the single responses, where the id is zi_ocsp_entry_base(index) plus a ZI_OCSP_E_
// offset.
constexpr std::int32_t G = ZI_OCSP_RESP_NODES;
constexpr std::int32_t E = ZI_OCSP_ENTRY_NODES;
constexpr std::int32_t kTimeText = 21;
// Stored as they stand for a status that has nothing further to say. readSingle tests only whether
// the node exists and does not look at these bytes.
constexpr std::uint8_t kGood[] = {0x80, 0x00};
constexpr std::uint8_t kUnknown[] = {0x82, 0x00};

// The information calls pass their argument as void*, and the id alone decides its real type. This
// is the cast for the integer ids, used for reading and for setting.
std::int32_t* valueOut(void* out) { return static_cast<std::int32_t*>(out); }

// Writes a time as GeneralizedTime text into one node. A failed conversion and a failed store both
// come back as Z_ERR_FAILED, so callers cannot tell them apart.
[[nodiscard]] int putTime(Zi_OCSP_MSG* msg, std::int32_t group, std::int32_t id, const Z_TIME* time) {
    std::uint8_t text[kTimeText];
    std::int32_t length = 0;
    if (Z_TIME_to_string(time, Z_TIME_FORM_GENERALIZED, text, &length, sizeof text) != 0) return Z_ERR_FAILED;
    // The length counts the text's terminator, which the element does not carry.
    if (length > 0 && text[length - 1] == 0) --length;
    return zi_ocsp_put(msg, group, id, ZI_OCSP_TAG_GENERALIZED_TIME, text, static_cast<std::uint32_t>(length)) == 0
               ? 0
               : Z_ERR_FAILED;
}

// A time node parsed into *time, made in the response's memory when null.
[[nodiscard]] int readTime(Z_OCSP_RESP* response, const Z_ITEM* text, Z_TIME** time) {
    Z_TIME_CTX* times = nullptr;
    int rc = zi_ocsp_ctx_times(response->ctx, &times);
    if (rc != 0) return rc;
    // A time object that is already there is overwritten in place. One made here stays in *time
    // even if the parse below fails, so it is still released with the record that holds it.
    if (*time == nullptr) {
        rc = Z_TIME_new(times, response->mem, 0, time);
        if (rc != 0) return rc;
    }
    return Z_TIME_from_string(*time, Z_TIME_FORM_GENERALIZED, text->data, text->length);
}

// Adds one single response after the existing ones. The input checks come before the first write,
// and the count is raised last, so a failure on the way leaves the number of entries as it was.
[[nodiscard]] int appendSingle(Z_OCSP_RESP* response, Zi_OCSP_ENTRY* entry) {
    if (entry == nullptr) return Z_ERR_BAD_DATA;
    Zi_OCSP_MSG* msg = &response->msg;
    // The cast is unchecked: the caller must pass an entry that really is a
    // Zi_OCSP_RESPONSE_ENTRY, because the status and time fields are read through it.
    auto* single = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
    if (single->status < Z_OCSP_STATUS_GOOD || single->status > Z_OCSP_STATUS_UNKNOWN) return Z_ERR_BAD_DATA;
    if (single->thisUpdate == nullptr) return Z_ERR_BAD_DATA;
    if (single->status == Z_OCSP_STATUS_REVOKED && single->revocationTime == nullptr) return Z_ERR_BAD_DATA;
    const std::int32_t n = zi_ocsp_list_count(msg, G, ZI_OCSP_RESP_COUNT);
    // The new entry takes the index equal to the current count. With two entries present n is 2,
    // and its nodes lie at zi_ocsp_entry_base(2) plus the offsets.
    const std::int32_t b = zi_ocsp_entry_base(n);
    int rc = zi_ocsp_write_cert_id(msg, n, entry);
    if (rc != 0) return rc;
    // One status form is written per entry: the good node, the unknown node, or the revocation
    // time with an optional reason. readSingle recovers the status from which of them is present.
    if (single->status == Z_OCSP_STATUS_GOOD) {
        rc = zi_ocsp_put(msg, E, b + ZI_OCSP_E_GOOD, 0, kGood, sizeof kGood);
    } else if (single->status == Z_OCSP_STATUS_UNKNOWN) {
        rc = zi_ocsp_put(msg, E, b + ZI_OCSP_E_UNKNOWN, 2, kUnknown, sizeof kUnknown);
    } else {
        rc = putTime(msg, E, b + ZI_OCSP_E_REVOKED_AT, single->revocationTime);
        // Reason 0 is left out instead of being stored. readSingle reports 0 for a missing reason
        // node, so the value survives a round trip.
        if (rc == 0 && single->revocationReason != 0) {
            const auto reason = static_cast<std::uint8_t>(single->revocationReason);
            rc = zi_ocsp_put(msg, E, b + ZI_OCSP_E_REASON, ZI_OCSP_TAG_ENUMERATED, &reason, 1);
        }
    }
    if (rc == 0) rc = putTime(msg, E, b + ZI_OCSP_E_THIS_UPDATE, single->thisUpdate);
    if (rc == 0 && single->nextUpdate != nullptr) rc = putTime(msg, E, b + ZI_OCSP_E_NEXT_UPDATE, single->nextUpdate);
    // Until this succeeds the nodes written above lie beyond the count, and readSingle refuses
    // their index.
    if (rc == 0) rc = zi_ocsp_list_append(msg, G, ZI_OCSP_RESP_COUNT);
    return rc != 0 ? Z_ERR_FAILED : 0;
}

// Fills the entry in record->object from the nodes at record->index, the reverse of appendSingle.
// The object must be a Zi_OCSP_RESPONSE_ENTRY supplied by the caller. Times are created in it as
// needed and are released by zi_ocsp_resp_reset, also after an error part of the way through.
[[nodiscard]] int readSingle(Z_OCSP_RESP* response, Z_OCSP_INDEXED* record) {
    Zi_OCSP_MSG* msg = &response->msg;
    // Indexes start at zero: with a count of 3, the values 0, 1 and 2 pass, while -1 and 3 give
    // Z_ERR_NOT_FOUND.
    if (record->index < 0 || record->index >= zi_ocsp_list_count(msg, G, ZI_OCSP_RESP_COUNT)) return Z_ERR_NOT_FOUND;
    auto* entry = static_cast<Zi_OCSP_ENTRY*>(record->object);
    int rc = zi_ocsp_read_cert_id(msg, record->index, entry);
    if (rc != 0) return rc;
    auto* single = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
    const std::int32_t b = zi_ocsp_entry_base(record->index);
    const Z_ITEM* thisUpdate = zi_ocsp_node(msg, E, b + ZI_OCSP_E_THIS_UPDATE);
    if (thisUpdate == nullptr) return Z_ERR_NOT_FOUND;
    rc = readTime(response, thisUpdate, &single->thisUpdate);
    if (rc != 0) return rc;
    // nextUpdate is optional, so a missing node is no error, unlike thisUpdate above.
    const Z_ITEM* nextUpdate = zi_ocsp_node(msg, E, b + ZI_OCSP_E_NEXT_UPDATE);
    if (nextUpdate != nullptr) {
        rc = readTime(response, nextUpdate, &single->nextUpdate);
        if (rc != 0) return rc;
    }
    if (zi_ocsp_node(msg, E, b + ZI_OCSP_E_GOOD) != nullptr) {
        single->status = Z_OCSP_STATUS_GOOD;
    } else if (zi_ocsp_node(msg, E, b + ZI_OCSP_E_UNKNOWN) != nullptr) {
        single->status = Z_OCSP_STATUS_UNKNOWN;
    } else {
        // With neither a good nor an unknown node the entry can only be a revoked one, and then
        // the revocation time is mandatory.
        single->status = Z_OCSP_STATUS_REVOKED;
        const Z_ITEM* revokedAt = zi_ocsp_node(msg, E, b + ZI_OCSP_E_REVOKED_AT);
        if (revokedAt == nullptr) return Z_ERR_BAD_DATA;
        rc = readTime(response, revokedAt, &single->revocationTime);
        if (rc != 0) return rc;
        const Z_ITEM* reason = zi_ocsp_node(msg, E, b + ZI_OCSP_E_REASON);
        // A missing or empty reason reads as 0, which matches what appendSingle leaves out.
        single->revocationReason = reason != nullptr && reason->length > 0 ? reason->data[0] : 0;
    }
    return 0;
}

// Returns the responder by name if a name node exists, otherwise by key. Ownership differs between
// the two: the name is a new object that the caller must free, while the key value points into the
// response's own node and must not be freed.
[[nodiscard]] int getResponder(Z_OCSP_RESP* response, Z_OCSP_RESPONDER_ID* out) {
    const Z_ITEM* byName = zi_ocsp_node(&response->msg, G, ZI_OCSP_RESP_BY_NAME);
    if (byName != nullptr && byName->length > 0) {
        // The stored name has a context tag as its first byte, put there by setResponder, but the
        // name parser is given a plain SEQUENCE. The tag is swapped in a copy, because the node
        // must keep its own tag for encoding.
        std::vector<std::uint8_t> der(byName->data, byName->data + byName->length);
        der[0] = ZI_DER_SEQUENCE;
        Z_CERT_NAME* name = nullptr;
        std::uint32_t used = 0;
        const int rc = Z_CERT_NAME_from_binary(response->ctx->certs, response->mem, 0,
                                               static_cast<std::uint32_t>(der.size()), der.data(), &used, &name);
        if (rc != 0) return rc;
        *out = Z_OCSP_RESPONDER_ID{Z_OCSP_RESPONDER_BY_NAME, byName->length, name};
        return 0;
    }
    const Z_ITEM* byKey = zi_ocsp_node(&response->msg, G, ZI_OCSP_RESP_BY_KEY);
    if (byKey == nullptr) return Z_ERR_NOT_FOUND;
    *out = Z_OCSP_RESPONDER_ID{Z_OCSP_RESPONDER_BY_KEY, byKey->length, byKey->data};
    return 0;
}

// Stores the responder ID in the form getResponder reads back. Any kind other than name or key is
// refused with Z_ERR_BAD_DATA.
[[nodiscard]] int setResponder(Z_OCSP_RESP* response, const Z_OCSP_RESPONDER_ID* id) {
    if (id->kind == Z_OCSP_RESPONDER_BY_NAME) {
        if (id->value == nullptr) return Z_ERR_BAD_DATA;
        auto* name = static_cast<Z_CERT_NAME*>(id->value);
        std::uint32_t length = 0;
        // The first call only asks for the length and the second writes into a buffer of that
        // size. If the first fails the second is skipped, and its code is returned.
        int rc = Z_CERT_NAME_to_binary(name, 0, nullptr, &length);
        std::vector<std::uint8_t> der(length);
        if (rc == 0) rc = Z_CERT_NAME_to_binary(name, length, der.data(), &length);
        if (rc != 0) return rc;
        // Needed before der[0] is touched, since an empty encoding would leave no first byte to
        // replace.
        if (length == 0) return Z_ERR_BAD_DATA;
        der[0] = ZI_DER_CONTEXT_CONSTRUCTED;
        return zi_ocsp_put(&response->msg, G, ZI_OCSP_RESP_BY_NAME, ZI_OCSP_TAG_SEQUENCE, der.data(), length) == 0
                   ? 0
                   : Z_ERR_ALLOC_FAILURE;
    }
    if (id->kind == Z_OCSP_RESPONDER_BY_KEY) {
        if (id->value == nullptr || id->length <= 0) return Z_ERR_BAD_DATA;
        return zi_ocsp_put(&response->msg, G, ZI_OCSP_RESP_BY_KEY, ZI_OCSP_TAG_OCTET_STRING, id->value,
                           static_cast<std::uint32_t>(id->length)) == 0
                   ? 0
                   : Z_ERR_ALLOC_FAILURE;
    }
    return Z_ERR_BAD_DATA;
}

// Pending extensions and the ResponseData into the tree.
[[nodiscard]] int buildTbs(Z_OCSP_RESP* response) {
    // Must come first: the ResponseData is encoded from the tree, so extensions that are still
    // pending would be missing from it.
    int rc = zi_ocsp_encode_extensions(&response->msg, G, ZI_OCSP_RESP_EXTENSIONS);
    if (rc != 0) return rc;
    std::vector<std::uint8_t> tbs;
    if (zi_ocsp_der_response_data(&response->msg.tree, &tbs) != 0) return Z_ERR_FAILED;
    // The encoded bytes are kept as a node of their own, because zi_ocsp_resp_sign signs exactly
    // this node and zi_ocsp_resp_verify checks against it.
    return zi_ocsp_put(&response->msg, G, ZI_OCSP_RESP_TBS, ZI_OCSP_TAG_SEQUENCE, tbs.data(),
                       static_cast<std::uint32_t>(tbs.size())) == 0
               ? 0
               : Z_ERR_FAILED;
}

// The length is compared first, so memcmp never reads past a type that is shorter than the basic
// OID.
bool isBasic(const Z_ITEM* type) {
    return type->length == static_cast<std::int32_t>(sizeof ZI_OCSP_BASIC_OID) &&
           std::memcmp(type->data, ZI_OCSP_BASIC_OID, sizeof ZI_OCSP_BASIC_OID) == 0;
}

}  // namespace

// Creates an empty response whose type is already set to basic. A null mem falls back to the
// context's memory, the third argument is ignored, and *out is written only on success. The status
// is not set, so encoding fails until the caller supplies one.
int zi_ocsp_resp_new(Z_OCSP_CTX* ctx, Z_MEM* mem, void*, Z_OCSP_RESP** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_OCSP_RESP), &block);
    if (rc != 0) return rc;
    auto* response = static_cast<Z_OCSP_RESP*>(block);
    response->ctx = ctx;
    response->mem = mem;
    rc = zi_ocsp_msg_init(&response->msg, mem);
    if (rc == 0 && zi_ocsp_put(&response->msg, G, ZI_OCSP_RESP_TYPE, ZI_OCSP_TAG_OID, ZI_OCSP_BASIC_OID,
                               sizeof ZI_OCSP_BASIC_OID) != 0) {
        rc = Z_ERR_FAILED;
    }
    if (rc != 0) {
        // Reached also when zi_ocsp_msg_init itself failed, so the release has to cope with a
        // message that is only partly set up in the zeroed block.
        zi_ocsp_msg_release(&response->msg);
        zi_mem_free(mem, response);
        return rc;
    }
    *out = response;
    return 0;
}

// Reads one property. The id fixes what out must point to: an integer, an item, a Z_TIME, a
// pointer or a record. For a single response the caller fills in index and object of the
// Z_OCSP_INDEXED first.
int zi_ocsp_resp_get_info(void* object, std::int32_t id, void* out) {
    auto* response = static_cast<Z_OCSP_RESP*>(object);
    if (response == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &response->msg;
    switch (id) {
    case Z_OCSP_RESP_INFO_STATUS: {
        const Z_ITEM* status = zi_ocsp_node(msg, G, ZI_OCSP_RESP_STATUS);
        if (status == nullptr) return Z_ERR_FAILED;
        // The status is a single octet, as zi_ocsp_resp_set_info writes it. Another length can
        // only come from decoded data and is rejected.
        if (status->length != 1) return Z_ERR_BAD_DATA;
        *valueOut(out) = status->data[0];
        return 0;
    }
    case Z_OCSP_RESP_INFO_EXTENSIONS:
        return zi_ocsp_get_extensions_der(msg, G, ZI_OCSP_RESP_EXTENSIONS, static_cast<Z_CERT_ITEM*>(out));
    case Z_OCSP_RESP_INFO_EXT_COUNT: return zi_ocsp_get_extension_count(msg, valueOut(out));
    case Z_OCSP_RESP_INFO_EXT_AT: return zi_ocsp_get_extension(msg, static_cast<Z_EXT*>(out));
    case Z_OCSP_RESP_INFO_EXT_FIND: return zi_ocsp_find_extension(msg, static_cast<Z_EXT*>(out));
    case Z_OCSP_RESP_INFO_COUNT: *valueOut(out) = zi_ocsp_list_count(msg, G, ZI_OCSP_RESP_COUNT); return 0;
    case Z_OCSP_RESP_INFO_ENTRY: return readSingle(response, static_cast<Z_OCSP_INDEXED*>(out));
    // The version goes through the same helper as the entry count, so it is returned as an integer
    // and the call reports success in either case.
    case Z_OCSP_RESP_INFO_VERSION: *valueOut(out) = zi_ocsp_list_count(msg, G, ZI_OCSP_RESP_VERSION); return 0;
    case Z_OCSP_RESP_INFO_RESPONDER: return getResponder(response, static_cast<Z_OCSP_RESPONDER_ID*>(out));
    case Z_OCSP_RESP_INFO_PRODUCED_AT: {
        const Z_ITEM* producedAt = zi_ocsp_node(msg, G, ZI_OCSP_RESP_PRODUCED_AT);
        if (producedAt == nullptr) return Z_ERR_NOT_FOUND;
        // The caller supplies an existing Z_TIME here. No object is made, in contrast to the times
        // of a single response.
        return Z_TIME_from_string(static_cast<Z_TIME*>(out), Z_TIME_FORM_GENERALIZED, producedAt->data, producedAt->length);
    }
    case Z_OCSP_RESP_INFO_NONCE: return zi_ocsp_get_nonce(msg, response->ctx, static_cast<Z_DATA*>(out));
    case Z_OCSP_RESP_INFO_CERT_COUNT: *valueOut(out) = zi_ocsp_get_cert_count(msg); return 0;
    case Z_OCSP_RESP_INFO_CERT: return zi_ocsp_get_cert(msg, response->ctx, G, static_cast<Z_OCSP_INDEXED*>(out));
    case Z_OCSP_RESP_INFO_SIGNATURE:
        return zi_ocsp_get_field(msg, G, ZI_OCSP_RESP_SIGNATURE, static_cast<Z_CERT_ITEM*>(out));
    case Z_OCSP_RESP_INFO_SIG_ALG: return zi_ocsp_get_alg_field(msg, G, ZI_OCSP_RESP_SIG_ALG, valueOut(out));
    case Z_OCSP_RESP_INFO_DIGEST_ALG:
        return zi_ocsp_get_sig_alg(msg, response->ctx, G, ZI_OCSP_RESP_SIG_ALG, valueOut(out));
    // The context and the memory are handed out as the response's own pointers, so the caller does
    // not gain ownership.
    case Z_OCSP_RESP_INFO_CTX: *static_cast<Z_OCSP_CTX**>(out) = response->ctx; return 0;
    case Z_OCSP_RESP_INFO_FLAGS: *valueOut(out) = response->flags; return 0;
    case Z_OCSP_RESP_INFO_MEM: *static_cast<Z_MEM**>(out) = response->mem; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Changes one property, with the id fixing the type of value as in zi_ocsp_resp_get_info. The null
// check covers every id, so the two clearing ids also need a non-null value although they do not
// use it.
int zi_ocsp_resp_set_info(void* object, std::int32_t id, void* value) {
    auto* response = static_cast<Z_OCSP_RESP*>(object);
    if (response == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &response->msg;
    switch (id) {
    case Z_OCSP_RESP_INFO_STATUS: {
        const auto status = static_cast<std::uint8_t>(*valueOut(value) & 0xFF);
        return zi_ocsp_put(msg, G, ZI_OCSP_RESP_STATUS, ZI_OCSP_TAG_ENUMERATED, &status, 1) == 0 ? 0 : Z_ERR_FAILED;
    }
    case Z_OCSP_RESP_INFO_EXTENSIONS: return zi_ocsp_set_extensions_der(msg, static_cast<const Z_CERT_ITEM*>(value));
    case Z_OCSP_RESP_INFO_EXT_ADD: return zi_ocsp_add_extension(msg, static_cast<Z_EXT*>(value));
    case Z_OCSP_RESP_INFO_EXT_REMOVE: return zi_ocsp_remove_extension(msg, static_cast<Z_EXT*>(value));
    case Z_OCSP_RESP_INFO_ADD_ENTRY: return appendSingle(response, static_cast<Zi_OCSP_ENTRY*>(value));
    case Z_OCSP_RESP_INFO_CLEAR_ENTRIES: return zi_ocsp_list_clear(msg, G, ZI_OCSP_RESP_COUNT);
    case Z_OCSP_RESP_INFO_VERSION: return zi_ocsp_remove_field(msg, G, ZI_OCSP_RESP_VERSION, valueOut(value));
    case Z_OCSP_RESP_INFO_RESPONDER: return setResponder(response, static_cast<const Z_OCSP_RESPONDER_ID*>(value));
    case Z_OCSP_RESP_INFO_PRODUCED_AT: return putTime(msg, G, ZI_OCSP_RESP_PRODUCED_AT, static_cast<const Z_TIME*>(value));
    case Z_OCSP_RESP_INFO_NONCE: return zi_ocsp_set_nonce(msg, response->ctx, static_cast<const Z_DATA*>(value));
    case Z_OCSP_RESP_INFO_ADD_CERT: return zi_ocsp_add_cert(msg, G, static_cast<const Z_OCSP_CERT_RECORD*>(value));
    case Z_OCSP_RESP_INFO_CLEAR_CERTS: zi_ocsp_clear_certs(msg); return 0;
    case Z_OCSP_RESP_INFO_SIGNATURE:
        return zi_ocsp_set_bits_field(msg, G, ZI_OCSP_RESP_SIGNATURE, ZI_OCSP_RESP_SIG_ALG,
                                      static_cast<const Z_OCSP_BITS*>(value));
    case Z_OCSP_RESP_INFO_FLAGS: response->flags = *valueOut(value); return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Encodes the ResponseData, signs it, then stores algorithm, signature and certificates. Call it
// after the last field change: a later change goes into the encoded output while the signature
// still belongs to the earlier bytes. signer may be null, in which case no certificate is added.
int zi_ocsp_resp_sign(Z_OCSP_RESP* response, Z_CERT* signer, Z_PKEY* key, std::int32_t algorithm) {
    if (response == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    // Checked before anything is built, so an unsuitable algorithm leaves the tree untouched.
    if (!zi_ocsp_signing_algorithm(algorithm)) return Z_ERR_BAD_VALUE;
    Zi_OCSP_MSG* msg = &response->msg;
    int rc = buildTbs(response);
    if (rc != 0) return rc;
    // Fetched after buildTbs, which has just stored the node, so it exists here and holds the
    // current fields.
    const Z_ITEM* tbs = zi_ocsp_node(msg, G, ZI_OCSP_RESP_TBS);
    std::uint8_t* signature = nullptr;
    std::uint32_t length = 0;
    rc = zi_ocsp_sign_bytes(response->ctx, response->mem, key, algorithm, tbs->data,
                            static_cast<std::uint32_t>(tbs->length), false, &signature, &length);
    if (rc != 0) return rc;
    const std::uint8_t* oid = nullptr;
    std::int32_t oidLength = 0;
    rc = Z_OID_der_from_index(algorithm, &oid, &oidLength);
    // Errors from here are held in rc instead of being returned at once, because the signature
    // buffer has to be freed first on every path.
    if (rc == 0 &&
        (zi_ocsp_put(msg, G, ZI_OCSP_RESP_SIG_ALG, ZI_OCSP_TAG_OID, oid, static_cast<std::uint32_t>(oidLength)) != 0 ||
         zi_ocsp_put(msg, G, ZI_OCSP_RESP_SIGNATURE, ZI_OCSP_TAG_BIT_STRING, signature, length) != 0)) {
        rc = Z_ERR_FAILED;
    }
    zi_mem_free(response->mem, signature);
    // Signed here: the parameters follow the algorithm.
    static_cast<void>(zi_node_tree_remove(&msg->tree, G, ZI_OCSP_RESP_SIG_PARAMS));
    if (rc != 0) return rc;
    if (signer != nullptr) {
        // The signer's certificate is added with Z_OCSP_CERT_FIRST. It has to be in the list
        // before zi_ocsp_encode_certs writes the list into the tree.
        Z_OCSP_CERT_RECORD record{Z_OCSP_CERT_FIRST, signer};
        rc = zi_ocsp_add_cert(msg, G, &record);
        if (rc != 0) return rc;
    }
    return zi_ocsp_encode_certs(msg, G, ZI_OCSP_RESP_CERT_COUNT);
}

// Checks the stored signature with the key the caller chose; the certificates inside the response
// are not consulted here. Callers must look at both results: the return code for errors, and
// *valid for the outcome. *valid is cleared before the other checks, so an early return leaves it
// at 0.
int zi_ocsp_resp_verify(Z_OCSP_RESP* response, Z_PKEY* key, std::int32_t* valid) {
    if (valid == nullptr) return Z_ERR_NULL_ARG;
    *valid = 0;
    if (response == nullptr || key == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &response->msg;
    // The stored ResponseData is used without encoding it again. A re-encoding that differed in a
    // single byte would no longer match the signature.
    const Z_ITEM* tbs = zi_ocsp_node(msg, G, ZI_OCSP_RESP_TBS);
    const Z_ITEM* signature = zi_ocsp_node(msg, G, ZI_OCSP_RESP_SIGNATURE);
    const Z_ITEM* oid = zi_ocsp_node(msg, G, ZI_OCSP_RESP_SIG_ALG);
    if (tbs == nullptr || signature == nullptr || oid == nullptr) return Z_ERR_NOT_FOUND;
    std::int32_t algorithm = 0;
    const int rc = Z_OID_index_from_der(oid->data, oid->length, &algorithm);
    if (rc != 0) return rc;
    return zi_ocsp_verify_bytes(response->ctx, response->mem, key, algorithm, tbs, signature, valid);
}

// Writes the response as DER. A null buffer asks for the length only. *length is also set when the
// buffer is too small: for 500 bytes of DER and a size of 400 it becomes 500, nothing is copied,
// and Z_ERR_BUFFER_TOO_SMALL is returned.
int zi_ocsp_resp_encode(Z_OCSP_RESP* response, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (response == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &response->msg;
    const Z_ITEM* status = zi_ocsp_node(msg, G, ZI_OCSP_RESP_STATUS);
    if (status == nullptr) return Z_ERR_FAILED;
    // Only status 0, successful, has a basic response built for it. ResponseData and certificates
    // must be in the tree before zi_ocsp_der_basic combines them, and that result must be there
    // before the outer encoding.
    if (status->length == 1 && status->data[0] == 0) {
        int rc = buildTbs(response);
        if (rc == 0) rc = zi_ocsp_encode_certs(msg, G, ZI_OCSP_RESP_CERT_COUNT);
        if (rc != 0) return rc;
        std::vector<std::uint8_t> basic;
        if (zi_ocsp_der_basic(&msg->tree, &basic) != 0 ||
            zi_ocsp_put(msg, G, ZI_OCSP_RESP_BASIC, ZI_OCSP_TAG_SEQUENCE, basic.data(),
                        static_cast<std::uint32_t>(basic.size())) != 0) {
            return Z_ERR_FAILED;
        }
    }
    std::vector<std::uint8_t> der;
    if (zi_ocsp_der_response(&msg->tree, &der) != 0) return Z_ERR_FAILED;
    *length = static_cast<std::uint32_t>(der.size());
    if (buffer == nullptr) return 0;
    if (size < der.size()) return Z_ERR_BUFFER_TOO_SMALL;
    std::copy(der.begin(), der.end(), buffer);
    return 0;
}

// Replaces the whole content of the response with the decoded data. The old content is dropped
// before parsing, so it is lost even when decoding fails. *consumed is written only on success,
// and it may be null.
int zi_ocsp_resp_decode(Z_OCSP_RESP* response, std::int32_t keep, std::uint32_t length, const std::uint8_t* data,
                        std::uint32_t* consumed) {
    if (response == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    Zi_OCSP_MSG* msg = &response->msg;
    zi_ocsp_clear_certs(msg);
    zi_node_tree_free(&msg->tree);
    if (zi_node_tree_init(&msg->tree, response->mem) != 0) return Z_ERR_ALLOC_FAILURE;
    std::uint32_t used = 0;
    int rc = zi_ocsp_der_decode_response(&msg->tree, data, length, &used);
    // An outer response without a type node has no body to decode and is accepted with its status
    // alone.
    const Z_ITEM* type = rc == 0 ? zi_ocsp_node(msg, G, ZI_OCSP_RESP_TYPE) : nullptr;
    if (type != nullptr) {
        const Z_ITEM* basic = zi_ocsp_node(msg, G, ZI_OCSP_RESP_BASIC);
        if (!isBasic(type)) {
            rc = Z_ERR_NOT_SUPPORTED;
        } else if (basic == nullptr) {
            rc = Z_ERR_BAD_DATA;
        } else {
            // The second stage parses the inner bytes, which the first stage left in a node, into
            // the same tree.
            rc = zi_ocsp_der_decode_basic(&msg->tree, basic->data, static_cast<std::uint32_t>(basic->length));
        }
    }
    // Each step runs only if the ones before it succeeded. Compaction is skipped for a nonzero
    // keep, and it comes before the extensions are loaded and the certificate places reserved.
    if (rc == 0 && keep == 0 && zi_node_tree_compact(&msg->tree, 0) != 0) rc = Z_ERR_ALLOC_FAILURE;
    if (rc == 0) rc = zi_ocsp_load_extensions(msg, G, ZI_OCSP_RESP_EXTENSIONS);
    if (rc == 0) rc = zi_ocsp_reserve_certs(msg, zi_ocsp_list_count(msg, G, ZI_OCSP_RESP_CERT_COUNT));
    // On any failure the response goes back to an empty tree, so a half-decoded message cannot be
    // read. Loading extensions from that empty tree brings the pending list back in step with it.
    if (rc != 0) {
        zi_node_tree_free(&msg->tree);
        static_cast<void>(zi_node_tree_init(&msg->tree, response->mem));
        static_cast<void>(zi_ocsp_load_extensions(msg, G, ZI_OCSP_RESP_EXTENSIONS));
        return rc;
    }
    if (consumed != nullptr) *consumed = used;
    return 0;
}

// Releases the times of a single response and then hands the entry to zi_ocsp_entry_free. Callers
// are finished with the entry after this call.
int zi_ocsp_resp_reset(Zi_OCSP_ENTRY* entry) {
    if (entry == nullptr) return Z_ERR_NULL_ARG;
    auto* single = reinterpret_cast<Zi_OCSP_RESPONSE_ENTRY*>(entry);
    Z_TIME_free(single->revocationTime);
    Z_TIME_free(single->thisUpdate);
    Z_TIME_free(single->nextUpdate);
    // The pointers are cleared before the entry is passed on, so nothing can reach the freed times
    // through it.
    single->revocationTime = nullptr;
    single->thisUpdate = nullptr;
    single->nextUpdate = nullptr;
    return zi_ocsp_entry_free(entry);
}
