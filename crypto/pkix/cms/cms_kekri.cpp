/*
 * Keeps one CMS recipient that shares a symmetric key with the sender, and carries the content key
 * to it under key wrap. To write, a caller sets the key-encryption key, then the content key,
 * which wraps at once, and then encodes. To read, decoding fills the identifier, algorithm and
 * wrapped key, a find request matches the identifier, and asking for the content key unwraps it
 * once the key-encryption key is set. The flags word records which fields the object owns, and
 * replacing or freeing them goes by it.
 */
#include "cms_kekri.h"

#include "asn1/ber.h"
#include "asn1/tmpl_programs.h"
#include "cms_bytes.h"
#include "cms_ctx.h"
#include "cms_part_base.h"
#include "keys/key_internal.h"
#include "objects/cr_internal.h"

#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_oid.h"
#include "z_pkey.h"
#include "z_time.h"

#include <new>

namespace {

constexpr std::int32_t kByKeyIdentifier = 2;
// The role gives the direction: the same kind and algorithm are requested under one value to wrap
// and under the other to unwrap.
constexpr std::int32_t kWrapRole = 0x80000;
constexpr std::int32_t kUnwrapRole = 0x100000;
constexpr std::int32_t kKeyIdentifierItem = 18187;  // a secret key's own identifier
constexpr std::int32_t kAvailable = 2;              // Z_CR_CTX_lookup: an implementation exists
// GeneralizedTime text with its terminator: YYYYMMDDhhmmss.fffZ and a zero.
constexpr std::int32_t kDateText = 21;
constexpr std::uint8_t kGeneralizedTimeTag = 0x18;
constexpr std::int32_t kOidTag = 6;

Z_CMS_KEKRI* asKekri(void* object) { return static_cast<Z_CMS_KEKRI*>(object); }

[[nodiscard]] int cryptoContext(Z_CMS_KEKRI* r, Z_CR_CTX** out) { return zi_cms_ctx_get_info(r->ctx, ZI_CMS_CTX_CRYPTO, out); }

// Frees what the flags mark as owned. The bytes go before the record, since their pointers are
// read out of it, and both flags are cleared so that a second call frees nothing. A shared record
// is just forgotten.
void dropOther(Z_CMS_KEKRI* r) {
    if (r->other != nullptr && (r->flags & ZI_KEKRI_OTHER_BYTES_OWNED)) {
        zi_mem_free(r->mem, r->other->oid);
        zi_mem_free(r->mem, r->other->value);
    }
    if (r->flags & ZI_KEKRI_OTHER_OWNED) zi_mem_free(r->mem, r->other);
    r->other = nullptr;
    r->flags &= ~(ZI_KEKRI_OTHER_OWNED | ZI_KEKRI_OTHER_BYTES_OWNED);
}

// The record in place with `share`, else a copy of the record and of its bytes.
[[nodiscard]] int setOther(Z_CMS_KEKRI* r, ZI_CMS_OTHER_KEY_ATTR* given, bool share) {
    if (given->oid == nullptr || given->oidLength == 0) return Z_ERR_BAD_VALUE;
    // A shared record is not marked as owned, so the caller must keep it and its bytes alive while
    // the recipient uses it.
    if (share) {
        dropOther(r);
        r->other = given;
        return 0;
    }
    void* record = nullptr;
    if (zi_mem_alloc_zero(r->mem, sizeof(ZI_CMS_OTHER_KEY_ATTR), &record) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* copy = static_cast<ZI_CMS_OTHER_KEY_ATTR*>(record);
    void* oid = nullptr;
    void* value = nullptr;
    int rc = zi_mem_dup(r->mem, given->oid, given->oidLength, &oid);
    if (rc == 0 && given->value != nullptr && given->valueLength > 0) {
        rc = zi_mem_dup(r->mem, given->value, given->valueLength, &value);
    }
    if (rc != 0) {
        zi_mem_free(r->mem, oid);
        zi_mem_free(r->mem, record);
        return rc;
    }
    *copy = {given->oidLength, static_cast<std::uint8_t*>(oid), value != nullptr ? given->valueLength : 0,
             static_cast<std::uint8_t*>(value)};
    // The old record goes once the copy is complete, so a failed allocation leaves the recipient's
    // attribute as it was.
    dropOther(r);
    r->other = copy;
    r->flags |= ZI_KEKRI_OTHER_OWNED | ZI_KEKRI_OTHER_BYTES_OWNED;
    return 0;
}

[[nodiscard]] int setDate(Z_CMS_KEKRI* r, const Z_TIME* date) {
    Z_TIME* copy = nullptr;
    const int rc = Z_TIME_dup(date, r->mem, &copy);
    if (rc != 0) return rc;
    Z_TIME_free(r->date);
    r->date = copy;
    return 0;
}

// A copy of the key-encryption key; its own identifier becomes the key identifier when the
// recipient has none yet, or when a key was set before.
[[nodiscard]] int setKek(Z_CMS_KEKRI* r, Z_SKEY* key) {
    Z_SKEY* copy = nullptr;
    int rc = Z_SKEY_dup_mem(key, r->mem, &copy);
    if (rc != 0) return rc;
    // Noted before r->kek is overwritten: a first key respects an identifier set earlier, while a
    // replacement key brings its own.
    const bool hadKey = r->kek != nullptr;
    if (hadKey) static_cast<void>(Z_SKEY_free(r->kek));
    r->kek = copy;
    Z_DATA identifier{};
    if ((hadKey || r->keyId.data == nullptr) && Z_SKEY_get_info(copy, kKeyIdentifierItem, &identifier) == 0 &&
        identifier.data != nullptr) {
        rc = zi_cms_keep_bytes(r->mem, &r->keyId, &r->flags, ZI_KEKRI_KEY_ID_OWNED, identifier.data,
                               identifier.length, true);
    }
    return rc;
}

// Picks the key-wrap algorithm from the two key lengths. The table's order is the preference and a
// zero algorithm ends it. If no row fits, r->wrapAlgorithm stays unchanged.
[[nodiscard]] int chooseWrap(Z_CMS_KEKRI* r, Z_SKEY* contentKey, Z_CR_CTX* crypto) {
    std::uint32_t kekLength = 0, keyLength = 0;
    int rc = zi_skey_get_length(r->kek, &kekLength);
    if (rc == 0) rc = zi_skey_get_length(contentKey, &keyLength);
    if (rc != 0) return rc;
    // The first row whose lengths fit and whose algorithm the crypto context offers.
    for (const ZI_KEK_WRAP_ROW* row = zi_cms_kek_wrap_alg_table(); row->algorithm != 0; ++row) {
        // The key-encryption key must match the row exactly; the content key must reach the
        // minimum and be a whole number of units. With a minimum of 16 and a multiple of 8, 24
        // bytes fit (24 % 8 is 0) and 20 do not (20 % 8 is 4). A row's multiple must not be zero,
        // as it divides here.
        if (static_cast<std::uint32_t>(row->kekLength) != kekLength ||
            keyLength < static_cast<std::uint32_t>(row->minimum) ||
            keyLength % static_cast<std::uint32_t>(row->multiple) != 0) {
            continue;
        }
        std::int32_t answer = 0;
        if (Z_CR_CTX_lookup(crypto, Z_CR_KIND_KEYWRAP, row->algorithm, kWrapRole, &answer) == 0 &&
            answer == kAvailable) {
            r->wrapAlgorithm = row->algorithm;
            return 0;
        }
    }
    return Z_ERR_NOT_SUPPORTED;
}

// Wraps the content key under r->kek in two passes, one for the size and one for the bytes. An
// earlier wrapped key is replaced only after the new bytes exist, so a failure keeps it.
[[nodiscard]] int wrapKey(Z_CMS_KEKRI* r, Z_SKEY* contentKey) {
    if (contentKey == nullptr) return Z_ERR_NULL_ARG;
    if (r->kek == nullptr) return Z_ERR_NOT_AVAILABLE;
    Z_CR_CTX* crypto = nullptr;
    int rc = cryptoContext(r, &crypto);
    // ZI_KEKRI_WRAP_SET marks the caller's own choice, which is kept. An automatic choice does not
    // set the flag, so it is made afresh for the next wrap and follows a change of key lengths.
    if (rc == 0 && !(r->flags & ZI_KEKRI_WRAP_SET)) rc = chooseWrap(r, contentKey, crypto);
    if (rc != 0) return rc;
    ZEL::UniquePtr<Z_CR> wrap;
    rc = Z_CR_new_mem(crypto, r->mem, Z_CR_KIND_KEYWRAP, r->wrapAlgorithm, kWrapRole, wrap.out());
    if (rc == Z_ERR_NOT_FOUND) return Z_ERR_NOT_AVAILABLE;
    if (rc == 0) rc = Z_CR_wrap_init(wrap.get(), r->kek, 0);
    std::uint32_t length = 0;
    if (rc == 0) rc = Z_CR_wrap(wrap.get(), contentKey, nullptr, &length);
    if (rc != 0) return rc;
    ZiMemBlock out(r->mem);
    if (out.allocate(length > 0 ? length : 1)) return Z_ERR_ALLOC_FAILURE;
    rc = Z_CR_wrap(wrap.get(), contentKey, out.get<std::uint8_t>(), &length);
    if (rc != 0) return rc;
    // The old wrapped key goes wiped; the new one is kept as made.
    zi_cms_drop_bytes(r->mem, &r->wrapped, &r->flags, ZI_KEKRI_WRAPPED_OWNED, true);
    // After release the block no longer belongs to its local holder, so the owned flag must be set
    // for the recipient to free it later.
    r->wrapped = {length, static_cast<std::uint8_t*>(out.release())};
    r->flags |= ZI_KEKRI_WRAPPED_OWNED;
    return 0;
}

// Unwraps the content key into `contentKey`. A wrapped key whose integrity check fails gives
// its code and leaves the key as it was; the unwrapped bytes live only in key objects, which
// wipe them when they go.
[[nodiscard]] int unwrapKey(Z_CMS_KEKRI* r, Z_SKEY* contentKey) {
    if (contentKey == nullptr) return Z_ERR_NULL_ARG;
    if (r->kek == nullptr || r->wrapped.data == nullptr || r->wrapAlgorithm == 0) return Z_ERR_NOT_AVAILABLE;
    Z_DATA kek{};
    Z_CR_CTX* crypto = nullptr;
    int rc = Z_SKEY_get_info(r->kek, Z_SKEY_INFO_BYTES, &kek);
    if (rc == 0) rc = cryptoContext(r, &crypto);
    ZEL::UniquePtr<Z_CR> wrap;
    if (rc == 0) rc = Z_CR_new_mem(crypto, r->mem, Z_CR_KIND_KEYWRAP, r->wrapAlgorithm, kUnwrapRole, wrap.out());
    if (rc == 0) rc = Z_CR_unwrap_init(wrap.get(), kek.data, kek.length);
    Z_SKEY* unwrapped = nullptr;
    if (rc == 0) rc = Z_CR_unwrap(wrap.get(), r->wrapped.data, r->wrapped.length, &unwrapped);
    if (rc != 0) return rc;
    Z_DATA bytes{};
    rc = Z_SKEY_get_info(unwrapped, Z_SKEY_INFO_BYTES, &bytes);
    // bytes was obtained from unwrapped, so it must be handed to contentKey before unwrapped is
    // freed. The free runs whether or not these two calls worked.
    if (rc == 0) rc = zi_skey_set_info(contentKey, Z_SKEY_INFO_BYTES, &bytes);
    static_cast<void>(Z_SKEY_free(unwrapped));
    return rc;
}

// Answers through record->result: the recipient on a match, null otherwise. The code is 0 in both
// cases, so a caller must look at result. No reference is added to the recipient placed there.
[[nodiscard]] int match(Z_CMS_KEKRI* r, ZI_CMS_FIND_PART* record) {
    if (record == nullptr) return Z_ERR_NULL_ARG;
    record->result = nullptr;
    if (record->kind != kByKeyIdentifier || record->certificate == nullptr) return 0;
    // For this kind of search the certificate field carries a Z_DATA with the wanted identifier,
    // not a certificate.
    const auto* wanted = static_cast<const Z_DATA*>(record->certificate);
    if (wanted->data == nullptr || wanted->length == 0 || r->keyId.data == nullptr) return 0;
    if (zi_bytes_compare(wanted->data, wanted->length, r->keyId.data, r->keyId.length) == 0) record->result = r;
    return 0;
}

// The date element as read (identifier, length and text).
[[nodiscard]] int readDate(Z_CMS_KEKRI* r, const Z_ITEM* element) {
    Z_BER_NODE header{};
    // The content length comes from the input, so the sum is made in 64 bits and checked before
    // the text is read. A 2-byte header with 15 bytes of content needs an element of at least 17
    // bytes.
    if (zi_ber_read_header(&header, element->data, element->length) != ZI_BER_OK ||
        header.headerLength + static_cast<std::int64_t>(header.contentLength) > element->length) {
        return Z_ERR_BAD_DATA;
    }
    const std::uint8_t* text = element->data + header.headerLength;
    const auto textLength = static_cast<std::int32_t>(header.contentLength);
    Z_TIME_CTX* times = nullptr;
    int rc = zi_cms_ctx_get_info(r->ctx, ZI_CMS_CTX_TIME, &times);
    Z_TIME* date = nullptr;
    if (rc == 0) rc = Z_TIME_new(times, r->mem, 0, &date);
    if (rc == 0) rc = Z_TIME_from_string(date, Z_TIME_FORM_GENERALIZED, text, textLength);
    if (rc != 0) {
        Z_TIME_free(date);
        return rc;
    }
    // The old date is given up only after the new text has parsed, so bad input leaves it in
    // place.
    Z_TIME_free(r->date);
    r->date = date;
    return 0;
}

// The slots share one general function pointer type, so a caller must cast each back to its exact
// signature before the call. Position alone tells the operations apart: create, free, get, set,
// control, decode, encode.
const Z_CMS_METHOD kMethod = {{ZI_CMS_TABLE_PART, static_cast<std::int32_t>(ZI_CMS_PART_KEK)},
                              reinterpret_cast<ZI_SLOT>(zi_cms_kekri_new),
                              reinterpret_cast<ZI_SLOT>(zi_cms_kekri_free),
                              reinterpret_cast<ZI_SLOT>(zi_cms_kekri_get_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_kekri_set_info),
                              reinterpret_cast<ZI_SLOT>(zi_cms_kekri_ctrl),
                              reinterpret_cast<ZI_SLOT>(zi_cms_kekri_decode_der),
                              reinterpret_cast<ZI_SLOT>(zi_cms_kekri_encode_der),
                              nullptr, nullptr, nullptr, nullptr};

}  // namespace

const Z_CMS_METHOD* zi_cms_kekri_method() { return &kMethod; }

int zi_cms_kekri_new(void* ctx, const Z_RES_ITEM*, Z_MEM* mem, void** out) {
    return zi_cms_part_make<Z_CMS_KEKRI>(ctx, mem, &kMethod, out);
}

// Drops one reference and destroys the object with the last. fetch_sub returns the count before
// the subtraction: with two holders the first call sees 2 and returns 0 at once, the second sees 1
// and goes on. The acquire-release order lets the destroying thread see the other holders' writes.
int zi_cms_kekri_free(void* object) {
    if (object == nullptr) return 0;
    Z_CMS_KEKRI* r = asKekri(object);
    if (r->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return 0;
    if (r->kek != nullptr) static_cast<void>(Z_SKEY_free(r->kek));
    zi_cms_drop_bytes(r->mem, &r->wrapped, &r->flags, ZI_KEKRI_WRAPPED_OWNED, true);
    zi_cms_drop_bytes(r->mem, &r->keyId, &r->flags, ZI_KEKRI_KEY_ID_OWNED);
    dropOther(r);
    Z_TIME_free(r->date);
    // Saved because both pointers live in the object, whose memory is already gone when they are
    // used.
    Z_CMS_CTX* ctx = r->ctx;
    Z_MEM* mem = r->mem;
    r->method = nullptr;
    r->~Z_CMS_KEKRI();
    zi_mem_free(mem, r);
    return zi_cms_ctx_free(ctx);
}

// Gives out views, not copies: no reference is added to the date or the context, and byte fields
// still point into the recipient. They last until the field is replaced or the recipient freed.
int zi_cms_kekri_get_info(void* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KEKRI* r = asKekri(object);
    switch (id) {
    case ZI_KEKRI_INFO_KEY_ID:
        if (r->keyId.data == nullptr) return Z_ERR_NOT_FOUND;
        *static_cast<Z_DATA*>(out) = r->keyId;
        return 0;
    case ZI_KEKRI_INFO_WRAP_ALGORITHM: *static_cast<std::int32_t*>(out) = r->wrapAlgorithm; return 0;
    case ZI_KEKRI_INFO_WRAPPED_KEY: *static_cast<Z_DATA*>(out) = r->wrapped; return 0;
    case ZI_KEKRI_INFO_VERSION: *static_cast<std::int32_t*>(out) = ZI_KEKRI_VERSION_VALUE; return 0;
    case ZI_KEKRI_INFO_OTHER:
        if (r->other == nullptr) return Z_ERR_NOT_FOUND;
        *static_cast<ZI_CMS_OTHER_KEY_ATTR**>(out) = r->other;
        return 0;
    case ZI_KEKRI_INFO_DATE:
        if (r->date == nullptr) return Z_ERR_NOT_FOUND;
        *static_cast<Z_TIME**>(out) = r->date;
        return 0;
    case ZI_KEKRI_INFO_CTX: *static_cast<Z_CMS_CTX**>(out) = r->ctx; return 0;
    case ZI_KEKRI_INFO_KIND: *static_cast<std::int32_t*>(out) = static_cast<std::int32_t>(ZI_CMS_PART_KEK); return 0;
    // Here out is an existing secret key object that receives the unwrapped bytes, not a place for
    // a pointer.
    case ZI_KEKRI_INFO_CONTENT_KEY: return unwrapKey(r, static_cast<Z_SKEY*>(out));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// The share flag counts for the key identifier and the other-key attribute; the key-encryption key
// and the date are copied regardless of it.
int zi_cms_kekri_set_info(void* object, std::int32_t id, std::int32_t flags, void* value) {
    if (object == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KEKRI* r = asKekri(object);
    const bool share = (static_cast<std::uint32_t>(flags) & ZI_KEKRI_SHARE) != 0;
    switch (id) {
    case ZI_KEKRI_INFO_KEK: return setKek(r, static_cast<Z_SKEY*>(value));
    case ZI_KEKRI_INFO_KEY_ID: {
        const auto* bytes = static_cast<const Z_DATA*>(value);
        return zi_cms_keep_bytes(r->mem, &r->keyId, &r->flags, ZI_KEKRI_KEY_ID_OWNED, bytes->data, bytes->length, share);
    }
    // A key already wrapped is not wrapped again, so the algorithm has to be set before the
    // content key.
    case ZI_KEKRI_INFO_WRAP_ALGORITHM:
        r->wrapAlgorithm = *static_cast<const std::int32_t*>(value);
        r->flags |= ZI_KEKRI_WRAP_SET;
        return 0;
    case ZI_KEKRI_INFO_OTHER: return setOther(r, static_cast<ZI_CMS_OTHER_KEY_ATTR*>(value), share);
    case ZI_KEKRI_INFO_DATE: return setDate(r, static_cast<const Z_TIME*>(value));
    case ZI_KEKRI_INFO_CONTENT_KEY: return wrapKey(r, static_cast<Z_SKEY*>(value));
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_cms_kekri_ctrl(void* object, std::int32_t operation, std::int32_t, void* data) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    switch (operation) {
    case ZI_CMS_CTRL_FIND_PART: return match(asKekri(object), static_cast<ZI_CMS_FIND_PART*>(data));
    case ZI_CMS_CTRL_PART_REFERENCE:
        // Relaxed order is enough for an increase, because the caller must already hold a
        // reference that keeps the object alive.
        asKekri(object)->references.fetch_add(1, std::memory_order_relaxed);
        return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Parses into a temporary tree and copies the values out. The key identifier, the encrypted key
// and a known algorithm OID are required, and are checked before the recipient changes; the date
// and the other-key attribute are optional.
int zi_cms_kekri_decode_der(void* object, std::uint32_t, std::int32_t length, const std::uint8_t* der,
                            std::int32_t* consumed) {
    if (object == nullptr || der == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KEKRI* r = asKekri(object);
    ZiPartTree holder(r->mem, ZI_NODES_KEKRI);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    std::int32_t used = 0;
    if (zi_cms_kekri_decode(holder.get(), der, length, &used) != 0) return Z_ERR_BAD_DATA;
    const Z_ITEM* keyId = holder.find(ZI_KEKRI_KEY_ID);
    const Z_ITEM* algorithm = holder.find(ZI_KEKRI_ALGORITHM);
    const Z_ITEM* wrapped = holder.find(ZI_KEKRI_ENCRYPTED_KEY);
    if (keyId == nullptr || algorithm == nullptr || wrapped == nullptr) return Z_ERR_BAD_DATA;
    std::int32_t index = 0;
    if (Z_OID_index_from_der(algorithm->data, algorithm->length, &index) != 0) return Z_ERR_BAD_DATA;
    if (const Z_ITEM* date = holder.find(ZI_KEKRI_DATE)) {
        const int rc = readDate(r, date);
        if (rc != 0) return rc;
    }
    if (const Z_ITEM* oid = holder.find(ZI_KEKRI_KEY_ATTR_ID)) {
        const Z_ITEM* attribute = holder.find(ZI_KEKRI_KEY_ATTR);
        ZI_CMS_OTHER_KEY_ATTR other{static_cast<std::uint32_t>(oid->length), oid->data,
                                    attribute != nullptr ? static_cast<std::uint32_t>(attribute->length) : 0,
                                    attribute != nullptr ? attribute->data : nullptr};
        const int rc = setOther(r, &other, false);
        if (rc != 0) return rc;
    }
    // The values are copied: the tree that holds them goes when decoding ends.
    int rc = zi_cms_keep_bytes(r->mem, &r->keyId, &r->flags, ZI_KEKRI_KEY_ID_OWNED, keyId->data,
                               static_cast<std::uint32_t>(keyId->length), false);
    if (rc == 0) {
        zi_cms_drop_bytes(r->mem, &r->wrapped, &r->flags, ZI_KEKRI_WRAPPED_OWNED, true);
        rc = zi_cms_keep_bytes(r->mem, &r->wrapped, &r->flags, ZI_KEKRI_WRAPPED_OWNED, wrapped->data,
                               static_cast<std::uint32_t>(wrapped->length), false);
    }
    if (rc != 0) return rc;
    // Stored without ZI_KEKRI_WRAP_SET: unwrapKey uses the decoded algorithm, while a later
    // wrapKey chooses by key lengths unless the caller had set the flag.
    r->wrapAlgorithm = index;
    if (consumed != nullptr) *consumed = used;
    return 0;
}

// Builds a node tree and has the template codec write it. With a null buffer it just reports the
// size in *length; otherwise *length brings the capacity in and takes the written size out. The
// key identifier and wrapped key must be present, from set-info calls or from decoding.
int zi_cms_kekri_encode_der(void* object, std::uint32_t, std::uint8_t* buffer, std::int32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    Z_CMS_KEKRI* r = asKekri(object);
    if (r->keyId.data == nullptr || r->wrapped.data == nullptr) return Z_ERR_NOT_FOUND;
    const std::uint8_t* oid = nullptr;
    std::int32_t oidLength = 0;
    int rc = Z_OID_der_from_index(r->wrapAlgorithm, &oid, &oidLength);
    if (rc != 0) return rc;
    if (oid == nullptr) return Z_ERR_INVALID_STATE;
    // The date goes in as a whole element: identifier, length and the text without its terminator.
    std::uint8_t date[2 + kDateText] = {kGeneralizedTimeTag};
    std::int32_t dateLength = 0;
    if (r->date != nullptr) {
        rc = Z_TIME_to_string(r->date, Z_TIME_FORM_GENERALIZED, date + 2, &dateLength, kDateText);
        if (rc != 0) return rc;
        // The length may count the terminator. With 19 characters and a zero, dateLength is 20 and
        // date[21] is that zero, so it drops to 19; date[1] becomes 19 and the element 21 bytes.
        // One length byte is enough, as the short form reaches 127.
        if (dateLength > 0 && date[1 + dateLength] == 0) --dateLength;
        date[1] = static_cast<std::uint8_t>(dateLength);
        dateLength += 2;
    }
    ZiPartTree holder(r->mem, ZI_NODES_KEKRI);
    if (!holder.ready()) return Z_ERR_ALLOC_FAILURE;
    Z_NODE_TREE* tree = holder.get();
    const auto add = [tree](std::int32_t id, std::uint32_t tag, const void* bytes, std::uint32_t size) {
        return zi_node_tree_add(tree, ZI_NODES_KEKRI, id, static_cast<std::int32_t>(tag), bytes,
                                static_cast<std::int32_t>(size), 0) == 0;
    };
    // The version has no bytes: with a null pointer, the number itself travels in the size
    // argument. The chain stops at the first node that cannot be added.
    bool added =
        zi_node_tree_add(tree, ZI_NODES_KEKRI, ZI_KEKRI_VERSION, ZI_BER_TAG_INTEGER, nullptr, ZI_KEKRI_VERSION_VALUE, 0) == 0 &&
        add(ZI_KEKRI_KEY_ID, ZI_BER_TAG_OCTET_STRING, r->keyId.data, r->keyId.length) &&
        add(ZI_KEKRI_ALGORITHM, kOidTag, oid, static_cast<std::uint32_t>(oidLength)) &&
        add(ZI_KEKRI_ENCRYPTED_KEY, ZI_BER_TAG_OCTET_STRING, r->wrapped.data, r->wrapped.length);
    // Tag 0 goes with bytes that already are a complete element with their own header, here and
    // for the attribute value below.
    if (added && r->date != nullptr) added = add(ZI_KEKRI_DATE, 0, date, static_cast<std::uint32_t>(dateLength));
    if (added && r->other != nullptr) {
        added = add(ZI_KEKRI_KEY_ATTR_ID, kOidTag, r->other->oid, r->other->oidLength);
        if (added && r->other->value != nullptr && r->other->valueLength > 0) {
            added = add(ZI_KEKRI_KEY_ATTR, 0, r->other->value, r->other->valueLength);
        }
    }
    if (!added) return Z_ERR_ALLOC_FAILURE;
    std::int32_t needed = 0;
    rc = zi_cms_kekri_encode(tree, nullptr, &needed, 0);
    if (rc != 0) return rc;
    if (buffer == nullptr) {
        *length = needed;
        return 0;
    }
    if (*length < needed) return Z_ERR_BUFFER_TOO_SMALL;
    needed = *length;
    rc = zi_cms_kekri_encode(tree, buffer, &needed, *length);
    if (rc == 0) *length = needed;
    return rc;
}
