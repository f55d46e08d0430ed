// The SignedData object: creation and release, its lists and its information and controls.

#include "signed_data.h"

#include "cms_ctx.h"
#include "signer_info.h"

#include "z_cert.h"
#include "z_err.h"

#include <cstring>
#include <new>

namespace {

Z_CMS_SIGNED* asSigned(void* object) { return static_cast<Z_CMS_SIGNED*>(object); }

// The table of functions for this content type. Its address also identifies the type, as in
// addSigner, which tells a signer by comparing table pointers, so there must be just one copy. The
// slots are filled by position and cast to a common type, so the compiler will not notice two
// entries that are swapped.
const Z_CMS_METHOD kMethod = {{ZI_CMS_TABLE_CONTENT, static_cast<std::int32_t>(ZI_CMS_SIGNED_DATA)},
                              reinterpret_cast<ZI_SLOT>(zi_cms_signed_new),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signed_free),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signed_get_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signed_set_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signed_ctrl),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signed_decode),
                              reinterpret_cast<ZI_SLOT>(zi_cms_signed_encode),
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

[[nodiscard]] int signerInfo(void* signer, std::int32_t id, void* out) {
    return zi_cms_signer_part_get_info(signer, id, out);
}

// An entry owns its certificate object, if it has one; the encoded bytes go with the vector.
// Entries added as bytes and never parsed have a null object.
void releaseEntries(std::vector<Zi_CMS_CERT_ENTRY>& entries) {
    for (Zi_CMS_CERT_ENTRY& entry : entries) {
        if (entry.object != nullptr) static_cast<void>(Z_CERT_free(entry.object));
    }
    entries.clear();
}

// Answers with a pointer into the entry, not a copy, so it holds only until the list or the entry
// changes. With two entries, indexes 0 and 1 are answered, while -1 and 2 give Z_ERR_NOT_FOUND.
[[nodiscard]] int answerQueryBytes(std::vector<Zi_CMS_CERT_ENTRY>& list, Z_CMS_SIGNED* sd, Z_CMS_QUERY* query,
                                   bool certificates) {
    if (query == nullptr) return Z_ERR_NULL_ARG;
    if (query->index < 0 || query->index >= static_cast<std::int32_t>(list.size())) return Z_ERR_NOT_FOUND;
    Zi_CMS_CERT_ENTRY& entry = list[static_cast<std::size_t>(query->index)];
    if (certificates) {
        // A certificate added as an object has no bytes yet, so they are made on first request.
        // CRLs skip this step and are answered from the bytes they hold.
        const int rc = zi_cms_signed_cert_der(sd, entry);
        if (rc != 0) return rc;
    }
    query->data = entry.der.data();
    query->length = static_cast<std::int32_t>(entry.der.size());
    return 0;
}

// Copies the bytes without parsing them, so malformed ones are not noticed here. A certificate
// added this way is parsed when zi_cms_signed_cert_object first needs it. The new position goes
// back in query->index: the third entry gets 2.
[[nodiscard]] int addEntry(std::vector<Zi_CMS_CERT_ENTRY>& list, Z_CMS_QUERY* query) {
    if (query == nullptr || query->data == nullptr || query->length <= 0) return Z_ERR_NULL_ARG;
    list.push_back({nullptr, std::vector<std::uint8_t>(query->data, query->data + query->length)});
    query->index = static_cast<std::int32_t>(list.size()) - 1;
    return 0;
}

[[nodiscard]] int setContent(Z_CMS_SIGNED* sd, const Z_CMS_BYTES* bytes) {
    if (bytes == nullptr) return Z_ERR_NULL_ARG;
    if (bytes->bytes == nullptr && bytes->length > 0) return Z_ERR_NULL_ARG;
    // Content of no bytes is content all the same (RFC 5652, 5.4): it is signed and written.
    if (bytes->length > 0) sd->content.assign(bytes->bytes, bytes->bytes + bytes->length);
    else sd->content.clear();
    // Kept apart from the vector's size, so that empty content and no content at all can be told
    // apart.
    sd->hasContent = true;
    // Both marks describe the content that was just replaced, so they must not outlive it.
    sd->state &= ~ZI_SIGNED_CONVERTED;
    sd->contentIsElement = false;
    return 0;
}

// Holds content that travels outside the message. A length of 0 drops what is held, flags of 1
// appends to it, and other flags replace it. detachedPosition marks where the latest piece begins:
// after 5 bytes and then 3 appended, 8 are held and the position is 5.
[[nodiscard]] int setDetached(Z_CMS_SIGNED* sd, std::int32_t flags, const Z_CMS_BYTES* bytes) {
    if (bytes == nullptr) return Z_ERR_NULL_ARG;
    if (bytes->length == 0) {
        sd->detached.clear();
        sd->hasDetached = false;
        sd->detachedPosition = 0;
        return 0;
    }
    if (bytes->bytes == nullptr) return Z_ERR_NULL_ARG;
    // With nothing held yet, an append falls through to the replacement below, which starts the
    // buffer at position 0.
    if (flags == 1 && sd->hasDetached) {
        sd->detachedPosition = sd->detached.size();
        sd->detached.insert(sd->detached.end(), bytes->bytes, bytes->bytes + bytes->length);
        return 0;
    }
    sd->detached.assign(bytes->bytes, bytes->bytes + bytes->length);
    sd->hasDetached = true;
    sd->detachedPosition = 0;
    return 0;
}

// Lends the object's own buffer, so the pointer holds only until those bytes are changed or the
// object is freed. Held but empty bytes succeed with length 0; only bytes not held give
// Z_ERR_NOT_FOUND.
[[nodiscard]] int answerHeld(bool held, std::vector<std::uint8_t>& bytes, Z_CMS_BYTES* out) {
    if (!held) return Z_ERR_NOT_FOUND;
    out->shared = 0;
    out->length = static_cast<std::uint32_t>(bytes.size());
    out->bytes = bytes.data();
    return 0;
}

[[nodiscard]] int findSigner(Z_CMS_SIGNED* sd, ZI_CMS_FIND_PART* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    for (void* signer : sd->signers) {
        // Each signer gets a fresh record, so the caller's result is written only on a match. A
        // signer whose match fails with an error is passed over, and the search goes on.
        ZI_CMS_FIND_PART asked{record->kind, record->certificate, nullptr};
        if (zi_cms_signer_ctrl(signer, ZI_SIGNER_MATCH, 0, &asked) != 0) continue;
        if (asked.result != nullptr) {
            record->result = asked.result;
            return 0;
        }
    }
    return Z_ERR_NOT_FOUND;
}

// Takes a reference to the signer, which removeSigner or zi_cms_signed_free later gives back, so
// the caller keeps its own.
[[nodiscard]] int addSigner(Z_CMS_SIGNED* sd, void* signer) {
    if (signer == nullptr) return Z_ERR_NULL_ARG;
    const Z_CMS_METHOD* table = zi_cms_table(signer);
    // The pointer is untyped, so the method table it carries is checked before it is used as a
    // signer.
    if (table != zi_cms_signer_method()) return Z_ERR_BAD_TYPE;
    std::int32_t algorithm = 0;
    // The signer's digest is listed before the signer itself, so that zi_cms_signed_find_digest
    // can find an entry for it. If this step fails, the signer list is unchanged.
    int rc = signerInfo(signer, ZI_SIGNER_DIGEST_ALG, &algorithm);
    if (rc == 0) rc = zi_cms_signed_add_digest(sd, algorithm, 0, nullptr);
    if (rc != 0) return rc;
    sd->signers.push_back(signer);
    return zi_cms_signer_ctrl(signer, ZI_CMS_CTRL_PART_REFERENCE, 0, nullptr);
}

[[nodiscard]] int removeSigner(Z_CMS_SIGNED* sd, void* signer) {
    // A null signer means all of them: each reference is given back and the list is emptied.
    if (signer == nullptr) {
        for (void* each : sd->signers) static_cast<void>(zi_cms_signer_free(each));
        sd->signers.clear();
        return 0;
    }
    for (auto it = sd->signers.begin(); it != sd->signers.end(); ++it) {
        if (*it != signer) continue;
        // Erasing invalidates the iterator, so the function returns right after it instead of
        // going on with the loop. Only the first match is removed, and a signer not in the list is
        // never freed.
        sd->signers.erase(it);
        return zi_cms_signer_free(signer);
    }
    return Z_ERR_NOT_FOUND;
}

[[nodiscard]] int setStateBit(Z_CMS_SIGNED* sd, std::uint32_t bit, bool on) {
    sd->state = on ? (sd->state | bit) : (sd->state & ~bit);
    return 0;
}

}  // namespace

const Z_CMS_METHOD* zi_cms_signed_method() { return &kMethod; }

// Without a memory argument the object uses the context's own. The caller gets the single first
// reference and gives it back through zi_cms_signed_free.
int zi_cms_signed_new(Z_CMS_CTX* ctx, Z_MEM* mem, std::uint32_t flags, const Z_RES_ITEM* item, void** out) {
    if (ctx == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_CMS_SIGNED), &block);
    if (rc != 0) return rc;
    // The context must outlive the object, so a reference to it is taken. This comes before the
    // constructor runs, so on failure the raw block can simply be freed.
    rc = zi_cms_ctx_ctrl(ctx, ZI_CMS_CTX_REFERENCE, 0, nullptr);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    // The struct holds vectors and so needs its constructor run on the raw block; zeroed memory
    // alone would not do. zi_cms_signed_free calls the matching destructor by hand.
    auto* sd = new (block) Z_CMS_SIGNED{};
    sd->method = &kMethod;
    sd->item = item;
    sd->mem = mem;
    sd->ctx = ctx;
    sd->references = 1;
    sd->creationFlags = flags;
    sd->includeSignerCerts = 1;
    sd->value1024 = 1;
    *out = sd;
    return 0;
}

// Drops one reference, and only the last one releases anything. Null is accepted and does nothing.
int zi_cms_signed_free(void* object) {
    if (object == nullptr) return 0;
    Z_CMS_SIGNED* sd = asSigned(object);
    if (--sd->references > 0) return 0;
    sd->state = 0;
    for (void* signer : sd->signers) static_cast<void>(zi_cms_signer_free(signer));
    releaseEntries(sd->certificates);
    releaseEntries(sd->crls);
    // The memory and the context are copied out first, because sd is gone once its block is freed.
    // The context is released last, since the block may have come from the context's own memory.
    Z_CMS_CTX* ctx = sd->ctx;
    Z_MEM* mem = sd->mem;
    sd->~Z_CMS_SIGNED();
    zi_mem_free(mem, sd);
    return zi_cms_ctx_free(ctx);
}

int zi_cms_signed_get_info(void* object, std::int32_t id, void* out) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_SIGNED* sd = asSigned(object);
    // What out points to depends on the id. These are only two views of the same pointer, and the
    // caller must pass the type that its id writes: too small a buffer would be overrun.
    auto* number = static_cast<std::int32_t*>(out);
    auto* query = static_cast<Z_CMS_QUERY*>(out);
    const auto bit = [&](std::uint32_t b) {
        *number = (sd->state & b) ? 1 : 0;
        return 0;
    };
    switch (id) {
    case ZI_SIGNED_INFO_CTX: *static_cast<Z_CMS_CTX**>(out) = sd->ctx; return 0;
    case ZI_SIGNED_INFO_KIND:
    case ZI_SIGNED_INFO_KIND_ALT: *number = static_cast<std::int32_t>(ZI_CMS_SIGNED_DATA); return 0;
    case ZI_SIGNED_INFO_VERSION: *number = sd->version; return 0;
    case ZI_SIGNED_INFO_DIGEST_COUNT: *number = static_cast<std::int32_t>(sd->digests.size()); return 0;
    case ZI_SIGNED_INFO_DIGEST_ALG:
        if (query->index < 0 || query->index >= static_cast<std::int32_t>(sd->digests.size())) return Z_ERR_NOT_FOUND;
        query->value = sd->digests[static_cast<std::size_t>(query->index)].algorithm;
        return 0;
    case ZI_SIGNED_INFO_CONTENT: return answerHeld(sd->hasContent, sd->content, static_cast<Z_CMS_BYTES*>(out));
    case ZI_SIGNED_INFO_CERT_COUNT: *number = static_cast<std::int32_t>(sd->certificates.size()); return 0;
    case ZI_SIGNED_INFO_CERT: return answerQueryBytes(sd->certificates, sd, query, true);
    case ZI_SIGNED_INFO_CRL_COUNT: *number = static_cast<std::int32_t>(sd->crls.size()); return 0;
    case ZI_SIGNED_INFO_CRL: return answerQueryBytes(sd->crls, sd, query, false);
    case ZI_SIGNED_INFO_INCLUDE_CERTS: *number = sd->includeSignerCerts; return 0;
    case ZI_SIGNED_INFO_1024: *number = sd->value1024; return 0;
    case ZI_SIGNED_INFO_SIGNER_COUNT: *number = static_cast<std::int32_t>(sd->signers.size()); return 0;
    case ZI_SIGNED_INFO_CONTENT_TYPE: *number = sd->contentType; return 0;
    case ZI_SIGNED_INFO_NESTED_FLAGS: *number = static_cast<std::int32_t>(ZI_CMS_ENCODE_RAW); return 0;
    case ZI_SIGNED_INFO_ISSUER_SERIAL: return bit(ZI_SIGNED_ISSUER_SERIAL);
    case ZI_SIGNED_INFO_1054: return bit(ZI_SIGNED_1054);
    case ZI_SIGNED_INFO_1056: return bit(ZI_SIGNED_NO_DIGEST_STREAMS);
    case ZI_SIGNED_INFO_1057: return bit(ZI_SIGNED_1057);
    case ZI_SIGNED_INFO_1058: return bit(ZI_SIGNED_1058);
    case ZI_SIGNED_INFO_OID: {
        if (sd->item == nullptr) return Z_ERR_NOT_FOUND;
        return sd->item->getData(sd->item, ZI_RES_REQ_HELD_BYTES, out);
    }
    // Asks whether some digest still has to be computed over content held elsewhere. The answer is
    // 1 only if the bit is set, the message holds no content and at least one digest entry is
    // empty.
    case ZI_SIGNED_INFO_DETACHED_PENDING: {
        bool pending = false;
        if ((sd->state & ZI_SIGNED_DETACHED_DIGESTS) && !sd->hasContent) {
            for (const Zi_CMS_DIGEST_ENTRY& entry : sd->digests) pending = pending || entry.digestLength == 0;
        }
        // Asking clears the bit, so this query changes the object: a second one answers 0 until
        // the bit is set again.
        sd->state &= ~ZI_SIGNED_DETACHED_DIGESTS;
        *number = pending ? 1 : 0;
        return 0;
    }
    case ZI_SIGNED_INFO_MEM: *static_cast<Z_MEM**>(out) = sd->mem; return 0;
    case ZI_SIGNED_INFO_CONTENT_TYPE_OID: {
        auto* oid = static_cast<ZI_CMS_OID*>(out);
        // No type set is not an error here: the answer is length 0 and a null pointer.
        oid->length = static_cast<std::uint32_t>(sd->contentTypeOid.size());
        oid->bytes = sd->contentTypeOid.empty() ? nullptr : sd->contentTypeOid.data();
        return 0;
    }
    case ZI_SIGNED_INFO_RESERVED: *static_cast<void**>(out) = sd->reserved; return 0;
    case ZI_CMS_INFO_SIGNER: {
        auto* at = static_cast<ZI_CMS_ENTRY_AT*>(out);
        if (at->index < 0 || at->index >= static_cast<std::int32_t>(sd->signers.size())) return Z_ERR_NOT_FOUND;
        at->result = sd->signers[static_cast<std::size_t>(at->index)];
        return 0;
    }
    case ZI_SIGNED_INFO_DETACHED: return answerHeld(sd->hasDetached, sd->detached, static_cast<Z_CMS_BYTES*>(out));
    case ZI_SIGNED_INFO_2008: *number = sd->value2008; return 0;
    // Points at the start of the piece added last, or is null when nothing is held. No length
    // comes with it; a caller can work it out from ZI_SIGNED_INFO_DETACHED, as 8 bytes held less
    // position 5 leaves 3.
    case ZI_SIGNED_INFO_DETACHED_POSITION:
        *static_cast<const std::uint8_t**>(out) =
            sd->hasDetached ? sd->detached.data() + sd->detachedPosition : nullptr;
        return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_signed_set_info(void* object, std::int32_t id, std::int32_t flags, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_SIGNED* sd = asSigned(object);
    // These ids do not read the value.
    switch (id) {
    // These four bits can only be switched on here, whatever value is passed, null included. The
    // two bits handled further down through setStateBit are also cleared, by a value of 0.
    case ZI_SIGNED_INFO_1054: return setStateBit(sd, ZI_SIGNED_1054, true);
    case ZI_SIGNED_INFO_1056: return setStateBit(sd, ZI_SIGNED_NO_DIGEST_STREAMS, true);
    case ZI_SIGNED_INFO_1057: return setStateBit(sd, ZI_SIGNED_1057, true);
    case ZI_SIGNED_INFO_1058: return setStateBit(sd, ZI_SIGNED_1058, true);
    default: break;
    }
    if (value == nullptr) return Z_ERR_NULL_ARG;
    auto* query = static_cast<Z_CMS_QUERY*>(value);
    // Read for every id that gets this far, before its real type is known, so value must point to
    // at least four readable bytes. Only the cases that take a plain number use it.
    const std::int32_t number = *static_cast<const std::int32_t*>(value);
    switch (id) {
    case ZI_SIGNED_INFO_DIGEST_ALG: return zi_cms_signed_add_digest(sd, query->value, 0, &query->index);
    case ZI_SIGNED_INFO_CONTENT: return setContent(sd, static_cast<const Z_CMS_BYTES*>(value));
    case ZI_SIGNED_INFO_CERT: return addEntry(sd->certificates, query);
    // Here query->data carries a Z_CERT pointer, not encoded bytes. The object's copy goes to the
    // end of the list, and its position is returned in the index.
    case ZI_SIGNED_INFO_CERT_OBJECT: {
        if (query->data == nullptr) return Z_ERR_NULL_ARG;
        const int rc = zi_cms_signed_add_cert_object(sd, reinterpret_cast<Z_CERT*>(query->data));
        if (rc == 0) query->index = static_cast<std::int32_t>(sd->certificates.size()) - 1;
        return rc;
    }
    case ZI_SIGNED_INFO_CRL: return addEntry(sd->crls, query);
    case ZI_SIGNED_INFO_INCLUDE_CERTS: sd->includeSignerCerts = number; return 0;
    case ZI_SIGNED_INFO_1024: sd->value1024 = number; return 0;
    case ZI_SIGNED_INFO_2008: sd->value2008 = number; return 0;
    case ZI_SIGNED_INFO_CONTENT_TYPE: sd->contentType = number; return 0;
    // Stores a digest computed elsewhere in an entry that must already be listed. The length check
    // comes first because the copy goes into a fixed array of ZI_CMS_MAX_DIGEST bytes. A length of
    // 0 is accepted and leaves the entry counting as not yet computed.
    case ZI_SIGNED_INFO_DIGEST: {
        if (query->data == nullptr || query->length < 0 || query->length > ZI_CMS_MAX_DIGEST) return Z_ERR_BAD_DATA;
        if (query->index < 0 || query->index >= static_cast<std::int32_t>(sd->digests.size())) return Z_ERR_BAD_VALUE;
        Zi_CMS_DIGEST_ENTRY& entry = sd->digests[static_cast<std::size_t>(query->index)];
        std::memcpy(entry.digest, query->data, static_cast<std::size_t>(query->length));
        entry.digestLength = query->length;
        return 0;
    }
    case ZI_SIGNED_INFO_ISSUER_SERIAL: return setStateBit(sd, ZI_SIGNED_ISSUER_SERIAL, number != 0);
    case ZI_SIGNED_INFO_DETACHED_DIGESTS: return setStateBit(sd, ZI_SIGNED_DETACHED_DIGESTS, number != 0);
    case ZI_SIGNED_INFO_SORT_SIGNED:
        // Stops at the first signer that refuses; the ones before it keep the new setting.
        for (void* signer : sd->signers) {
            const int rc = zi_cms_signer_part_set_info(signer, ZI_SIGNER_SORT_SIGNED_INFO, 0, value);
            if (rc != 0) return rc;
        }
        return 0;
    case ZI_SIGNED_INFO_CONTENT_TYPE_OID: {
        const auto* oid = static_cast<const ZI_CMS_OID*>(value);
        // An empty type is ignored with success, so one set earlier stays in place.
        if (oid->bytes == nullptr || oid->length == 0) return 0;
        sd->contentTypeOid.assign(oid->bytes, oid->bytes + oid->length);
        return 0;
    }
    case ZI_SIGNED_INFO_DETACHED: return setDetached(sd, flags, static_cast<const Z_CMS_BYTES*>(value));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The operation decides what data points to, and nothing here can check that the caller passed the
// right type. The four tree operations refuse null at this point, while removing a signer takes
// null to mean all of them.
int zi_cms_signed_ctrl(void* object, std::int32_t operation, std::int32_t, void* data) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_SIGNED* sd = asSigned(object);
    auto* tree = static_cast<Z_NODE_TREE*>(data);
    switch (operation) {
    case ZI_SIGNED_REFERENCE: ++sd->references; return 0;
    case ZI_SIGNED_FIND_SIGNER: return findSigner(sd, static_cast<ZI_CMS_FIND_PART*>(data));
    case ZI_SIGNED_ADD_SIGNER: return addSigner(sd, data);
    case ZI_SIGNED_REMOVE_SIGNER: return removeSigner(sd, data);
    case ZI_SIGNED_SIGN_WITH: return zi_cms_signed_sign_with(sd, static_cast<const ZI_SIGNED_DIGEST_REC*>(data));
    case ZI_SIGNED_WRITE_HEADER: return tree != nullptr ? zi_cms_signed_write_header(sd, tree) : Z_ERR_NULL_ARG;
    case ZI_SIGNED_WRITE_TRAILER: return tree != nullptr ? zi_cms_signed_write_trailer(sd, tree, true) : Z_ERR_NULL_ARG;
    case ZI_SIGNED_READ_HEADER: return tree != nullptr ? zi_cms_signed_read_header(sd, tree) : Z_ERR_NULL_ARG;
    case ZI_SIGNED_READ_TRAILER: return tree != nullptr ? zi_cms_signed_read_trailer(sd, tree) : Z_ERR_NULL_ARG;
    case ZI_SIGNED_SIGN: return zi_cms_signed_sign(sd, data);
    case ZI_SIGNED_VERIFY_PATH: return zi_cms_signed_verify_path(sd, static_cast<ZI_CMS_VERIFY_PATH*>(data));
    case ZI_SIGNED_VERIFY: return zi_cms_signed_verify(sd, static_cast<ZI_CMS_VERIFY_SIGNATURE*>(data));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Drops the certificates, CRLs, digests and signers that came from a message read earlier, so that
// they do not mix with those of the next. Lists are left alone unless holdsReadMessage is set, and
// since the mark is cleared at once, a second call does nothing.
void zi_cms_signed_forget_message(Z_CMS_SIGNED* sd) {
    if (!sd->holdsReadMessage) return;
    sd->holdsReadMessage = false;
    releaseEntries(sd->certificates);
    releaseEntries(sd->crls);
    sd->digests.clear();
    static_cast<void>(removeSigner(sd, nullptr));
}

// Keeps one entry for each digest, however many signers use it. The algorithm is mapped through
// zi_cms_digest_of first, so identifiers that map to the same digest share an entry. From an empty
// list, adding A, B and A again gives positions 0, 1 and 0. An entry already there keeps its old
// parameterFlags.
int zi_cms_signed_add_digest(Z_CMS_SIGNED* sd, std::int32_t algorithm, std::int32_t parameterFlags,
                             std::int32_t* position) {
    const std::int32_t digest = zi_cms_digest_of(algorithm);
    for (std::size_t i = 0; i < sd->digests.size(); ++i) {
        if (sd->digests[i].algorithm != digest) continue;
        if (position != nullptr) *position = static_cast<std::int32_t>(i);
        return 0;
    }
    Zi_CMS_DIGEST_ENTRY entry{};
    entry.algorithm = digest;
    entry.parameterFlags = parameterFlags;
    sd->digests.push_back(entry);
    if (position != nullptr) *position = static_cast<std::int32_t>(sd->digests.size()) - 1;
    return 0;
}

// Maps the signer's algorithm the same way as zi_cms_signed_add_digest does, otherwise the
// comparison could miss. The result points into the vector, so adding another digest may
// invalidate it.
int zi_cms_signed_find_digest(Z_CMS_SIGNED* sd, void* signer, Zi_CMS_DIGEST_ENTRY** out) {
    std::int32_t algorithm = 0;
    const int rc = signerInfo(signer, ZI_SIGNER_DIGEST_ALG, &algorithm);
    if (rc != 0) return rc;
    algorithm = zi_cms_digest_of(algorithm);
    for (Zi_CMS_DIGEST_ENTRY& entry : sd->digests) {
        if (entry.algorithm != algorithm) continue;
        *out = &entry;
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

// Parses the certificate on first use and keeps the object in the entry, which owns it. The caller
// only borrows it and must not free it.
int zi_cms_signed_cert_object(Z_CMS_SIGNED* sd, Zi_CMS_CERT_ENTRY& entry, Z_CERT** out) {
    if (entry.object == nullptr) {
        Z_CERT_CTX* certs = nullptr;
        int rc = zi_cms_ctx_get_info(sd->ctx, ZI_CMS_CTX_CERTS, &certs);
        if (rc != 0) return rc;
        rc = Z_CERT_from_binary_mem(certs, sd->mem, 0, Z_CERT_TYPE_X509, static_cast<std::uint32_t>(entry.der.size()),
                                    entry.der.data(), nullptr, &entry.object);
        if (rc != 0) return rc;
    }
    *out = entry.object;
    return 0;
}

// The reverse of zi_cms_signed_cert_object: makes the bytes from the object, asking for the length
// first and then writing. Empty bytes mean not made yet, and later calls reuse what was made.
int zi_cms_signed_cert_der(Z_CMS_SIGNED*, Zi_CMS_CERT_ENTRY& entry) {
    if (!entry.der.empty()) return 0;
    if (entry.object == nullptr) return Z_ERR_NOT_FOUND;
    std::uint32_t length = 0;
    int rc = Z_CERT_to_binary(entry.object, 0, nullptr, &length);
    if (rc != 0) return rc;
    entry.der.resize(length);
    rc = Z_CERT_to_binary(entry.object, length, entry.der.data(), &length);
    // A failed write leaves a buffer of full size, which the next call would take for a finished
    // encoding, so it is emptied.
    if (rc != 0) entry.der.clear();
    return rc;
}

// Compares each certificate with the signer through ZI_SIGNER_MATCH and gives the position of the
// first that fits, or -1 if there is none.
int zi_cms_signed_find_signer_cert(Z_CMS_SIGNED* sd, void* signer, std::int32_t* position) {
    *position = -1;
    for (std::size_t i = 0; i < sd->certificates.size(); ++i) {
        Z_CERT* certificate = nullptr;
        const int rc = zi_cms_signed_cert_object(sd, sd->certificates[i], &certificate);
        // A certificate that cannot be parsed ends the search with its own error, so
        // Z_ERR_NOT_FOUND means that all of them were looked at.
        if (rc != 0) return rc;
        ZI_CMS_FIND_PART asked{1, certificate, nullptr};
        if (zi_cms_signer_ctrl(signer, ZI_SIGNER_MATCH, 0, &asked) == 0 && asked.result != nullptr) {
            *position = static_cast<std::int32_t>(i);
            return 0;
        }
    }
    return Z_ERR_NOT_FOUND;
}

// Keeps what zi_cms_cert_copy returns, not the caller's pointer, and the list later frees it. The
// encoded bytes start empty and are made when zi_cms_signed_cert_der is asked for them.
int zi_cms_signed_add_cert_object(Z_CMS_SIGNED* sd, Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    Z_CERT* kept = nullptr;
    const int rc = zi_cms_cert_copy(certificate, sd->mem, &kept);
    if (rc != 0) return rc;
    sd->certificates.push_back({kept, {}});
    return 0;
}

// Adds the certificate of each signer that has none in the list yet. Because the list is searched
// afresh for every signer, two signers with the same certificate add it once, and a second call
// adds no duplicates.
int zi_cms_signed_add_signer_certs(Z_CMS_SIGNED* sd) {
    if (sd->includeSignerCerts == 0) return 0;
    for (void* signer : sd->signers) {
        std::int32_t position = -1;
        int rc = zi_cms_signed_find_signer_cert(sd, signer, &position);
        if (rc == 0) continue;
        // Only a missing certificate leads to adding one; other errors mean the search did not
        // finish, so they go back to the caller.
        if (rc != Z_ERR_NOT_FOUND) return rc;
        Z_CERT* certificate = nullptr;
        rc = signerInfo(signer, ZI_SIGNER_CERT, &certificate);
        if (rc != 0) return rc;
        // A signer may be known without its certificate, which is not an error: it is left out and
        // the rest go on.
        if (certificate == nullptr) continue;
        rc = zi_cms_signed_add_cert_object(sd, certificate);
        if (rc != 0) return rc;
    }
    return 0;
}
