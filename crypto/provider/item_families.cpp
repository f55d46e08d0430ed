// Get-data functions of the software provider's item families: what each family answers,
// and the code it gives for the requests it does not.

#include "provider/item_data.h"

#include "base/status.h"
#include "dispatch/cr_impl.h"
#include "z_cr.h"
#include "kernel/cipher.h"
#include "kernel/digest.h"

namespace {

// The caller's out must be the address of a pointer variable. The value itself is not tested, so a
// null one is handed out with code 0; callers that must not give null check it first, as giveImpl
// does.
[[nodiscard]] int givePointer(void* out, const void* value) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<const void**>(out) = value;
    return 0;
}

// Writes a full 32-bit signed integer, so out must point at one; a narrower variable would be
// overrun.
[[nodiscard]] int giveNumber(void* out, std::int32_t value) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<std::int32_t*>(out) = value;
    return 0;
}

// Request 1 of every family: the implementation record, once there is one.
[[nodiscard]] int giveImpl(const ZI_CR_IMPL* impl, void* out) {
    // The record is tested before out, so a family without one answers Z_ERR_NOT_SUPPORTED even
    // when out is null too.
    if (impl == nullptr) return Z_ERR_NOT_SUPPORTED;
    return givePointer(out, impl);
}

// The cast is unchecked and fits just the families whose data is a ZI_PROV_ITEM_DATA. Digest,
// HMAC, cipher, key-wrap and padding-random items carry records of their own and must not come
// through here or through answerPair.
const ZI_PROV_ITEM_DATA* itemData(const Z_RES_ITEM* item) { return static_cast<const ZI_PROV_ITEM_DATA*>(item->data); }

// Requests 1 and 2 of the {implementation record; element} families; `other` for the rest.
int answerPair(const Z_RES_ITEM* item, std::int32_t request, void* out, int other) {
    const ZI_PROV_ITEM_DATA* data = itemData(item);
    if (request == ZI_RES_REQ_DATA) return giveImpl(data->impl, out);
    // A null element goes out as a null pointer with code 0; a family that wants an error instead
    // has to test for it beforehand, as zi_prov_get_random does.
    if (request == ZI_RES_REQ_EXTRA) return givePointer(out, data->extra);
    // The code is passed on as it is. With 0, as zi_prov_get_dsa gives, the caller sees success
    // while out keeps what it held before.
    return other;
}

// ---- cipher method numbers ------------------------------------------------------------------

[[nodiscard]] int cipherInfo(const Z_CIPHER_METHOD* method, std::int32_t id, std::int32_t* value) {
    // Both a record without an accessor and an accessor that returns null end up here, because
    // cipherNumber turns either into a null method.
    if (method == nullptr) return Z_ERR_METHOD_UNDEFINED;
    ZiStatus rc = zi_cipher_method_info(method, nullptr, id, value, nullptr, nullptr);
    return rc == ZI_ST_OK ? 0 : zi_err_map_status(rc);
}

[[nodiscard]] int cipherNumber(const ZI_PROV_CIPHER_DATA* data, std::int32_t request, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    // A fixed length other than -1 wins over the method's default and is answered before the
    // accessor is called. With fixedKeyLength 16 the answer is 16 even if the item has no method;
    // with -1 the switch below asks the method.
    if (request == ZI_CR_REQ_CIPHER_KEY && data->fixedKeyLength != -1) return giveNumber(out, data->fixedKeyLength);
    const Z_CIPHER_METHOD* method = data->method != nullptr ? data->method() : nullptr;
    std::int32_t value = 0;
    int rc = 0;
    switch (request) {
    case ZI_CR_REQ_CIPHER_BLOCK: rc = cipherInfo(method, ZI_CIPHER_INFO_BLOCK_SIZE, &value); break;
    case ZI_CR_REQ_CIPHER_KEY: rc = cipherInfo(method, ZI_CIPHER_INFO_DEFAULT_KEY, &value); break;
    case ZI_CR_REQ_CIPHER_IV: rc = cipherInfo(method, ZI_CIPHER_INFO_IV_LENGTH, &value); break;
    // Padding is derived from the block size: a block of 16 bytes gives 1, a block of 1 byte (a
    // stream-like cipher) gives 0. If the query failed, value is still rewritten here, but the
    // return below looks at rc first and gives the error.
    case ZI_CR_REQ_CIPHER_PADDING:
        rc = cipherInfo(method, ZI_CIPHER_INFO_BLOCK_SIZE, &value);
        value = value > 1 ? 1 : 0;
        break;
    default: return Z_ERR_BAD_TYPE;
    }
    // out is written on success alone, so a failed query leaves the caller's number as it was.
    return rc != 0 ? rc : giveNumber(out, value);
}

// ---- digest method numbers ------------------------------------------------------------------

[[nodiscard]] int digestNumber(ZI_DIGEST_METHOD_FN accessor, std::int32_t id, void* out) {
    // Testing out first means a null out gives Z_ERR_NULL_ARG whatever the state of the method.
    // The accessor and its result are then tested together, since either may be null.
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const Z_DIGEST_METHOD* method = accessor != nullptr ? accessor() : nullptr;
    if (method == nullptr) return Z_ERR_METHOD_UNDEFINED;
    std::int32_t value = 0;
    ZiStatus rc = zi_digest_method_info(method, nullptr, id, &value, nullptr);
    return rc != ZI_ST_OK ? zi_err_map_status(rc) : giveNumber(out, value);
}

// PBES2: the inner cipher's item, as the asking object's context finds it.
[[nodiscard]] int innerCipherAnswer(std::int32_t request, void* out, Z_CR* asking) {
    // Without an asking object there is no context to search. This is the answer zi_prov_get_pbes2
    // gives for block, IV and padding, as it passes null.
    if (asking == nullptr) return Z_ERR_NOT_AVAILABLE;
    std::int32_t inner = 0;
    // The number read here serves as the algorithm id of the lookup below, so the answer follows
    // the inner cipher set on the asking object at that moment.
    int rc = Z_CR_get_info(asking, 30019, &inner);
    if (rc != 0) return rc;
    Z_CR_CTX* ctx = nullptr;
    rc = Z_CR_get_info(asking, Z_CR_INFO_CONTEXT, &ctx);
    if (rc != 0) return rc;
    const Z_RES_ITEM* innerItem = nullptr;
    // The search runs in the asking object's own context, so the answer comes from the item that
    // context would find for the inner cipher.
    rc = Z_CR_CTX_get_resource(ctx, nullptr, ZI_RES_CR_IMPL, inner, 0, nullptr, 0, nullptr, &innerItem);
    if (rc != 0) return rc;
    if (innerItem->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The request goes on unchanged and the inner item fills out itself. The asking object is not
    // passed along, so an inner item served by zi_prov_get_pbes2 would answer Z_ERR_NOT_AVAILABLE
    // to these requests instead of looking further.
    return innerItem->getData(innerItem, request, out);
}

// The key-length request is left out on purpose of the callers: it falls through to answerPair and
// gets Z_ERR_BAD_TYPE from both PBES families.
bool isPbeCipherNumber(std::int32_t request) {
    return request == ZI_CR_REQ_CIPHER_BLOCK || request == ZI_CR_REQ_CIPHER_IV || request == ZI_CR_REQ_CIPHER_PADDING;
}

}  // namespace

int zi_prov_get_digest(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    const auto* data = static_cast<const ZI_PROV_DIGEST_ITEM*>(item->data);
    switch (request) {
    case ZI_RES_REQ_DATA: return giveImpl(data->impl, out);
    // The element is embedded in the item's record, so its address is given, and it stays valid as
    // long as the record does.
    case ZI_RES_REQ_EXTRA: return givePointer(out, &data->digest);
    case ZI_CR_REQ_DIGEST_OUTPUT: return digestNumber(data->digest.method, ZI_DIGEST_INFO_DIGEST_LENGTH, out);
    case ZI_CR_REQ_DIGEST_BLOCK: return digestNumber(data->digest.method, ZI_DIGEST_INFO_BLOCK_LENGTH, out);
    // Gives the method itself instead of a number read from it; zi_prov_kdf_digest_method depends
    // on this request. A missing method is an error here, so code 0 means the pointer is not null.
    case ZI_PROV_REQ_DIGEST_METHOD: {
        const Z_DIGEST_METHOD* method = data->digest.method != nullptr ? data->digest.method() : nullptr;
        return method != nullptr ? givePointer(out, method) : Z_ERR_METHOD_UNDEFINED;
    }
    default: return Z_ERR_BAD_TYPE;
    }
}

// An HMAC works block by block of its digest and gives a MAC as long as the digest.
int zi_prov_get_hmac(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    const auto* data = static_cast<const ZI_PROV_HMAC_ITEM*>(item->data);
    switch (request) {
    case ZI_RES_REQ_DATA: return giveImpl(data->impl, out);
    case ZI_RES_REQ_EXTRA: return givePointer(out, &data->hmac);
    // Both sizes are read from the digest, not from the MAC method. Over SHA-256 the block answer
    // is 64 and the output answer 32.
    case ZI_CR_REQ_MAC_BLOCK: return digestNumber(data->hmac.digest, ZI_DIGEST_INFO_BLOCK_LENGTH, out);
    case ZI_CR_REQ_MAC_OUTPUT: return digestNumber(data->hmac.digest, ZI_DIGEST_INFO_DIGEST_LENGTH, out);
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int zi_prov_get_cipher(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    const auto* data = static_cast<const ZI_PROV_CIPHER_DATA*>(item->data);
    switch (request) {
    case ZI_RES_REQ_DATA: return giveImpl(data->impl, out);
    // The record doubles as the family's second element, so the caller gets the same record that
    // cipherNumber reads, the fixed key length included.
    case ZI_RES_REQ_EXTRA: return givePointer(out, data);
    case ZI_CR_REQ_CIPHER_BLOCK:
    case ZI_CR_REQ_CIPHER_KEY:
    case ZI_CR_REQ_CIPHER_IV:
    case ZI_CR_REQ_CIPHER_PADDING: return cipherNumber(data, request, out);
    case ZI_PROV_REQ_CIPHER_METHOD: {
        const Z_CIPHER_METHOD* method = data->method != nullptr ? data->method() : nullptr;
        return method != nullptr ? givePointer(out, method) : Z_ERR_METHOD_UNDEFINED;
    }
    default: return Z_ERR_BAD_TYPE;
    }
}

// The password-based ciphers derive block, IV and padding from their scheme, not from a
// fixed cipher method, so those questions have no answer here.
int zi_prov_get_pbes1(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (isPbeCipherNumber(request)) return Z_ERR_NOT_SUPPORTED;
    return answerPair(item, request, out, Z_ERR_BAD_TYPE);
}

// The form to call when an object is at hand: block, IV and padding come from its inner cipher,
// while the two pointer requests are answered from the item alone and ignore the object.
int zi_prov_pbes2_get_data(const Z_RES_ITEM* item, std::int32_t request, void* out, Z_CR* asking) {
    if (isPbeCipherNumber(request)) return innerCipherAnswer(request, out, asking);
    return answerPair(item, request, out, Z_ERR_BAD_TYPE);
}

int zi_prov_get_pbes2(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    return zi_prov_pbes2_get_data(item, request, out, nullptr);
}

int zi_prov_get_pkey(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    return answerPair(item, request, out, Z_ERR_NOT_SUPPORTED);
}

int zi_prov_get_sig_digest(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    return answerPair(item, request, out, Z_ERR_NOT_SUPPORTED);
}

int zi_prov_get_keywrap(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    const auto* data = static_cast<const ZI_PROV_KEYWRAP_DATA*>(item->data);
    if (request == ZI_RES_REQ_DATA) return giveImpl(data->impl, out);
    // As with ciphers, the second element is the whole record, not a pointer held inside it.
    if (request == ZI_RES_REQ_EXTRA) return givePointer(out, data);
    return Z_ERR_NOT_SUPPORTED;
}

int zi_prov_get_entropy_random(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    return answerPair(item, request, out, Z_ERR_NOT_SUPPORTED);
}

int zi_prov_get_random(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    // Without this test answerPair would give a null pointer with code 0, and the caller could not
    // tell a missing element from a present one.
    if (request == ZI_RES_REQ_EXTRA && itemData(item)->extra == nullptr) return Z_ERR_NOT_SUPPORTED;
    return answerPair(item, request, out, Z_ERR_NOT_SUPPORTED);
}

int zi_prov_get_kdf(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    return answerPair(item, request, out, Z_ERR_BAD_TYPE);
}

int zi_prov_get_single(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (request != ZI_RES_REQ_DATA) return Z_ERR_NOT_SUPPORTED;
    return giveImpl(itemData(item)->impl, out);
}

int zi_prov_get_ecdsa_verify(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    // A request other than the record returns 0 and does not touch out, in contrast to
    // zi_prov_get_single, which refuses it.
    if (request != ZI_RES_REQ_DATA) return 0;
    return giveImpl(itemData(item)->impl, out);
}

int zi_prov_get_dsa(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    return answerPair(item, request, out, 0);
}

int zi_prov_get_padding_random(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    // This family has no implementation record or second element to give, so requests 1 and 2 are
    // refused as well. The chooser is stored with its own type, not through givePointer, so out
    // must point at a ZI_WORD_CHOOSER.
    if (request != ZI_PROV_REQ_WORD_CHOOSER) return Z_ERR_NOT_SUPPORTED;
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<ZI_WORD_CHOOSER*>(out) = static_cast<const ZI_PROV_PADDING_RANDOM_DATA*>(item->data)->chooser;
    return 0;
}
