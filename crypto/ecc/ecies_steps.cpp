// The steps of elliptic-curve integrated encryption over the toolkit objects the caller made.

#include "ecc/ecies_steps.h"

#include "base/mem.h"
#include "ecc/ec_arith.h"
#include "ecc/ec_key_items.h"
#include "ecc/ecdh.h"
#include "keys/ec_params.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

constexpr std::int32_t kKeyBits = 2007;
constexpr std::int32_t kPrivateValue = 2030;
constexpr std::int32_t kMacLength = 44002;
constexpr std::int32_t kCipherKeyLength = 30002;
constexpr std::int32_t kCipherBlock = 41009;
constexpr std::int32_t kKdfSecret = 45003;
constexpr std::int32_t kKdfSharedInfo = 30016;

// The part's code after noting it against the part.
[[nodiscard]] int partFailed(ZI_ECIES_CTX* ctx, Z_CR* part, int code) {
    // Reporting is optional, and the code comes back unchanged either way, so callers return this
    // call directly.
    if (ctx->report != nullptr) ctx->report(ctx->owner, part, ZI_ECIES_REASON_PART);
    return code;
}

// An item without data gets its bytes here.
[[nodiscard]] int ensureBytes(ZI_ECIES_CTX* ctx, Z_DATA* item) {
    // A buffer already there is kept and taken to hold item->length bytes. A new one stays in the
    // item even when a later step fails, so the owner frees it in that case too.
    if (item->data != nullptr) return 0;
    void* block = nullptr;
    if (zi_mem_alloc_zero(ctx->mem, item->length, &block) != 0) return Z_ERR_ALLOC_FAILURE;
    item->data = static_cast<std::uint8_t*>(block);
    return 0;
}

// Only the reported length counts, as the item has no buffer to fill. A failing query is taken as
// no private value.
bool hasPrivateValue(Z_PKEY* key) {
    Z_DATA value{};
    return Z_PKEY_get_info(key, kPrivateValue, &value) == 0 && value.length != 0;
}

// The secret of the key's own private value and the peer's point. The agreement object's
// phase 2 works only with a value its phase 1 drew, so a recipient's static value goes to the
// curve code directly, with the cofactor when the agreement is the cofactor variant. The
// peer point is validated there as in the object.
[[nodiscard]] int staticSecret(ZI_ECIES_CTX* ctx, const Z_DATA* peer, Z_DATA* secret) {
    std::int32_t algorithm = 0;
    if (int rc = Z_CR_get_info(ctx->agree, Z_CR_INFO_ALGORITHM, &algorithm)) return partFailed(ctx, ctx->agree, rc);
    Z_EC_PARAMS params{};
    if (zi_ec_params_init(ctx->mem, &params) != 0) return Z_ERR_ALLOC_FAILURE;
    // Codes from loading the fields and installing the arithmetic are returned as they are; only
    // those of the agreement itself are replaced below.
    int rc = zi_ec_params_load_private_fields(ctx->key, &params);
    if (rc == 0) rc = zi_ec_arith_install(params.nested, params.curve.fieldType);
    // Read beforehand, because secret->length is also where the call writes the length of the
    // result.
    const std::uint32_t capacity = secret->length;
    if (rc == 0) {
        rc = zi_ec_shared_secret(ctx->mem, &params, params.key.data, params.key.length, peer->data, peer->length,
                                 nullptr, secret->data, &secret->length, capacity, algorithm == Z_ALG_KE_ECDHC);
        // Curve codes: the peer's point or the key did not serve.
        if (rc != 0) rc = Z_ERR_BAD_DATA;
    }
    // Reached on success and failure alike once the parameters are initialised, so nothing above
    // may return early.
    zi_ec_params_release(&params);
    return rc;
}

// A secret-key object over `bytes`, owned by the caller.
[[nodiscard]] int secretKey(ZI_ECIES_CTX* ctx, const Z_DATA* bytes, Z_SKEY** out) {
    // A local item is handed over, so a change to its pointer or length cannot reach the caller's
    // const item. The bytes themselves are not copied here.
    Z_DATA copy = *bytes;
    return Z_SKEY_new_mem(ctx->lib, ctx->mem, 0, &copy, out);
}

// XOR is its own inverse, so one loop serves both directions, and it also works in place. Without
// a cipher zi_ecies_sizes gives a key as long as the message, so the shorter length is then the
// whole message.
[[nodiscard]] int maskByXor(const Z_DATA* key, const Z_DATA* in, Z_DATA* out) {
    const std::uint32_t length = key->length < in->length ? key->length : in->length;
    if (out->length < length) return Z_ERR_BUFFER_TOO_SMALL;
    for (std::uint32_t i = 0; i < length; ++i) out->data[i] = static_cast<std::uint8_t>(in->data[i] ^ key->data[i]);
    out->length = length;
    return 0;
}

// The cipher with a zero IV: the key length's worth of zero bytes, of which CBC uses a block.
[[nodiscard]] int runCipher(ZI_ECIES_CTX* ctx, const Z_DATA* key, const Z_DATA* in, Z_DATA* out, bool encrypting) {
    if (ctx->cipher == nullptr) return Z_ERR_NULL_ARG;
    ZEL::UniquePtr<Z_SKEY> secret;
    int rc = secretKey(ctx, key, secret.out());
    if (rc != 0) return rc;
    ZiMemBlock zeros(ctx->mem);
    // At least one byte is requested, so an empty key does not turn into a request for zero bytes.
    if (zeros.allocate(key->length != 0 ? key->length : 1) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    Z_DATA iv{key->length, zeros.get<std::uint8_t>()};
    rc = encrypting ? Z_CR_cipher_encrypt_init(ctx->cipher, secret.get(), &iv)
                    : Z_CR_cipher_decrypt_init(ctx->cipher, secret.get(), &iv);
    const std::uint32_t capacity = out->length;
    // `first` goes in as the room available and comes back as the count written.
    std::uint32_t first = capacity;
    if (rc == 0) rc = Z_CR_cipher_process(ctx->cipher, in->data, in->length, out->data, &first);
    // The final call gets only the room left: with a capacity of 48 and 32 bytes written, `last`
    // starts at 16 and the output goes to offset 32.
    std::uint32_t last = capacity - (rc == 0 ? first : 0);
    if (rc == 0) rc = Z_CR_cipher_final(ctx->cipher, out->data + first, &last);
    if (rc != 0) return partFailed(ctx, ctx->cipher, rc);
    out->length = first + last;
    return 0;
}

[[nodiscard]] int maskData(ZI_ECIES_CTX* ctx, const Z_DATA* key, const Z_DATA* in, Z_DATA* out, bool xorMask,
                           bool encrypting) {
    // Unlike the agreement and the derivation, masking allocates nothing, so `out` must bring its
    // buffer. Input without data is accepted only at length 0.
    if (ctx == nullptr || key == nullptr || in == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (key->data == nullptr || (in->data == nullptr && in->length != 0) || out->data == nullptr) return Z_ERR_NULL_ARG;
    return xorMask ? maskByXor(key, in, out) : runCipher(ctx, key, in, out, encrypting);
}

}  // namespace

int zi_ecies_sizes(ZI_ECIES_CTX* ctx, std::uint32_t length, ZI_ECIES_SIZES* sizes, bool encrypting) {
    if (ctx == nullptr || sizes == nullptr || ctx->key == nullptr || ctx->mac == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t bits = 0;
    if (int rc = Z_PKEY_get_info(ctx->key, kKeyBits, &bits)) return rc;
    if (bits <= 0) return Z_ERR_BAD_DATA;
    std::int32_t tag = 0;
    if (int rc = Z_CR_get_info(ctx->mac, kMacLength, &tag)) return partFailed(ctx, ctx->mac, rc);
    if (tag <= 0) return Z_ERR_BAD_DATA;
    // The length of an uncompressed point, one prefix byte and two coordinates: 521 bits give 66
    // bytes each and 133 in all. The sums are kept in 64 bits so that they cannot overflow before
    // the limit check below.
    const std::int64_t point = 2 * ((std::int64_t{bits} + 7) / 8) + 1;
    std::int64_t part = length;
    if (!encrypting) {
        // What is left is the ciphertext. With a 65-byte point and a 20-byte tag, an input of 101
        // bytes leaves 16.
        part -= point + tag;
        if (part < 0) return Z_ERR_BAD_DATA;
    }
    // Without a cipher these values stand: XOR keeps the length and needs one key byte for each
    // message byte.
    std::int64_t cipherLength = part, keyLength = part;
    if (ctx->cipher != nullptr) {
        std::int32_t key = 0, block = 0;
        int rc = Z_CR_get_info(ctx->cipher, kCipherKeyLength, &key);
        if (rc == 0) rc = Z_CR_get_info(ctx->cipher, kCipherBlock, &block);
        if (rc != 0) return partFailed(ctx, ctx->cipher, rc);
        if (key <= 0 || block <= 0) return Z_ERR_BAD_DATA;
        keyLength = key;
        // For a block of 16, a part of 20 gives 32. A part of 32 stays 32 when decrypting and
        // becomes 48 when encrypting, and an empty message encrypts to 16. A block of 1 gets no
        // padding.
        cipherLength = block * ((part + block - 1) / block);
        if (encrypting && block > 1 && part % block == 0) cipherLength = part + block;
    }
    // The results are 32-bit fields, so this check has to come before the narrowing casts.
    if (point + cipherLength + tag > INT32_MAX || keyLength + tag > INT32_MAX) return Z_ERR_BAD_LENGTH;
    *sizes = {static_cast<std::int32_t>(point), static_cast<std::int32_t>(cipherLength), tag,
              static_cast<std::int32_t>(keyLength)};
    return 0;
}

int zi_ecies_agree(ZI_ECIES_CTX* ctx, const Z_DATA* peer, Z_DATA* ephemeral, Z_DATA* secret) {
    if (ctx == nullptr || ctx->agree == nullptr) return Z_ERR_NULL_ARG;
    if (ctx->key == nullptr || peer == nullptr || peer->data == nullptr || secret == nullptr || secret->length == 0) {
        return Z_ERR_NULL_ARG;
    }
    if (int rc = ensureBytes(ctx, secret)) return rc;
    // Done in both directions, although decrypting then goes on to staticSecret, so a key that the
    // agreement object refuses is reported here.
    int rc = Z_CR_key_agree_init(ctx->agree, ctx->key);
    if (rc != 0) return partFailed(ctx, ctx->agree, rc);
    // Encrypting always makes an ephemeral pair, whatever the key holds: a static secret
    // would leave the receiver no point to agree with.
    const bool encrypting = ephemeral != nullptr && ephemeral->data != nullptr;
    // An ephemeral item without a buffer counts as decrypting and is not allocated.
    if (!encrypting) return hasPrivateValue(ctx->key) ? staticSecret(ctx, peer, secret) : Z_ERR_NOT_FOUND;
    // Phase 1 makes the private value that phase 2 uses, so the order is fixed. The point written
    // here is what the receiver later passes as `peer`.
    rc = Z_CR_key_agree_phase_1(ctx->agree, ephemeral->data, &ephemeral->length);
    if (rc != 0) return partFailed(ctx, ctx->agree, rc);
    rc = Z_CR_key_agree_phase_2(ctx->agree, peer->data, peer->length, secret->data, &secret->length);
    return rc != 0 ? partFailed(ctx, ctx->agree, rc) : 0;
}

int zi_ecies_kdf(ZI_ECIES_CTX* ctx, const Z_DATA* secret, Z_DATA* out) {
    if (ctx == nullptr || ctx->kdf == nullptr) return Z_ERR_NULL_ARG;
    if (secret == nullptr || out == nullptr || out->length == 0) return Z_ERR_NULL_ARG;
    Z_DATA given = *secret;
    int rc = Z_CR_set_info(ctx->kdf, kKdfSecret, &given);
    if (rc == 0 && ctx->sharedInfo1.length != 0) {
        Z_DATA info = ctx->sharedInfo1;
        rc = Z_CR_set_info(ctx->kdf, kKdfSharedInfo, &info);
    }
    if (rc != 0) return partFailed(ctx, ctx->kdf, rc);
    // Allocated only after the object has accepted its parameters, so a refused one leaves `out`
    // as it was.
    if (int allocated = ensureBytes(ctx, out)) return allocated;
    rc = Z_CR_derive_key_len(ctx->kdf, out->length, out->data);
    return rc != 0 ? partFailed(ctx, ctx->kdf, rc) : 0;
}

int zi_ecies_mac(ZI_ECIES_CTX* ctx, const Z_DATA* macKey, const Z_DATA* ciphertext, Z_DATA* tag) {
    if (ctx == nullptr || ctx->mac == nullptr) return Z_ERR_NULL_ARG;
    if (macKey == nullptr || macKey->data == nullptr || ciphertext == nullptr || tag == nullptr ||
        tag->data == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    // Owns the key object until the function returns, so it outlives the last call on the MAC.
    ZEL::UniquePtr<Z_SKEY> secret;
    int rc = secretKey(ctx, macKey, secret.out());
    if (rc != 0) return rc;
    rc = Z_CR_mac_init(ctx->mac, secret.get());
    // The order of the two updates is part of the tag, so both sides must keep it. An empty item
    // is skipped, and an empty ciphertext still gets a tag.
    if (rc == 0 && ciphertext->length != 0) rc = Z_CR_mac_update(ctx->mac, ciphertext->data, ciphertext->length);
    if (rc == 0 && ctx->sharedInfo2.length != 0) {
        rc = Z_CR_mac_update(ctx->mac, ctx->sharedInfo2.data, ctx->sharedInfo2.length);
    }
    if (rc == 0) rc = Z_CR_mac_final(ctx->mac, tag->data, &tag->length);
    return rc != 0 ? partFailed(ctx, ctx->mac, rc) : 0;
}

// The two directions differ only in the last flag, which the XOR mask ignores.
int zi_ecies_encrypt_data(ZI_ECIES_CTX* ctx, const Z_DATA* key, const Z_DATA* in, Z_DATA* out, bool xorMask) {
    return maskData(ctx, key, in, out, xorMask, true);
}

// With a cipher, out->length ends as the sum of what the process and final calls wrote, so callers
// must read it back and not rely on the capacity they passed.
int zi_ecies_decrypt_data(ZI_ECIES_CTX* ctx, const Z_DATA* key, const Z_DATA* in, Z_DATA* out, bool xorMask) {
    return maskData(ctx, key, in, out, xorMask, false);
}
