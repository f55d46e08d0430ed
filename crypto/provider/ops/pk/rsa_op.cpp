// The RSA operation objects: asymmetric cipher, signature and key generation over the node
// chains of the RSA paddings, blinding and core. Settings, key components and the random
// travel to the chain through the handler lists of pk_handlers.h.

#include "rsa_op.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/pk/padding/rsa_pad_nodes.h"
#include "kernel/pk/rsa_nodes.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "pk_handlers.h"
#include "pk_lookup.h"
#include "rsa_op_chains.h"
#include "rsa_op_helpers.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_pkey.h"

#include <iterator>

namespace {

constexpr std::uint32_t kLeftPad = ZI_RSA_OPTION_LEFT_PAD;
constexpr std::int32_t kRandomClass = 1, kRandomId = 2;
constexpr std::int32_t kKeyPrimeCount = 2008;
constexpr std::int32_t kKeyBlindingSetting = 2;
constexpr std::int32_t kKeyBlindingValue = 4097;

Z_PK_OP_STATE* stateOf(const Z_CR* object) { return static_cast<Z_PK_OP_STATE*>(object->implState); }

// ---- what goes to the chain -------------------------------------------------------------------

// A key number read from the key, kept as a byte string under (33, id).
[[nodiscard]] int componentFromKey(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* in) {
    auto* key = static_cast<Z_PKEY*>(in);
    if (handler->id == kKeyPrimeCount) {
        std::int32_t count = 0;
        int rc = Z_PKEY_get_info(key, kKeyPrimeCount, &count);
        return rc != 0 ? rc : zi_op_store_int(object, handler->itemClass, handler->itemId, ZI_CR_TAG_INT, count);
    }
    Z_DATA value{};
    int rc = Z_PKEY_get_info(key, handler->id, &value);
    if (rc != 0) return rc;
    if (value.length == 0 || value.data == nullptr) return Z_ERR_NOT_FOUND;
    return zi_op_store_bytes(object, handler->itemClass, handler->itemId, value.data, value.length);
}

constexpr std::int32_t kKey = ZI_PK_CLASS_RSA_KEY;
constexpr std::uint32_t kPub = ZI_PK_PUBLIC;
constexpr std::uint32_t kPriv = ZI_PK_PRIVATE;
constexpr std::uint32_t kOpt = ZI_PK_OPTIONAL;

// Public direction: e and n. Private direction: d, e, the primes with their exponents and
// coefficients, the prime count, n, and the key's blinding settings.
const Z_CR_PARAM_HANDLER kPublicComponents[] = {
    {17, nullptr, componentFromKey, kPub, 17, kKey},
    {16, nullptr, componentFromKey, kPub, 16, kKey},
};
const Z_CR_PARAM_HANDLER kPrivateComponents[] = {
    {18, nullptr, componentFromKey, kPriv, 18, kKey},
    {17, nullptr, componentFromKey, kPriv | kOpt, 17, kKey},
    {22, nullptr, componentFromKey, kPriv | kOpt, 22, kKey},
    {19, nullptr, componentFromKey, kPriv | kOpt, 19, kKey},
    {24, nullptr, componentFromKey, kPriv | kOpt, 24, kKey},
    {23, nullptr, componentFromKey, kPriv | kOpt, 23, kKey},
    {20, nullptr, componentFromKey, kPriv | kOpt, 20, kKey},
    {kKeyPrimeCount, nullptr, componentFromKey, kPriv, 1, kKey},
    {16, nullptr, componentFromKey, kPriv, 16, kKey},
    {kKeyBlindingSetting, nullptr, componentFromKey, kPriv | kOpt, ZI_RSA_BLINDING_SETTINGS, ZI_PK_CLASS_RSA_BLINDING},
    {kKeyBlindingValue, nullptr, componentFromKey, kPriv | kOpt, ZI_RSA_BLINDING_VALUE, ZI_PK_CLASS_RSA_BLINDING},
};

// Blinding stays on for every private operation, whatever the key asks: its setting only adds
// bits, bit 0 is always set. The value the key may give is passed as it is.
[[nodiscard]] int applyBlindingSetting(Z_CR*, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    std::int32_t value = (item->tag == ZI_CR_TAG_BYTES && item->length > 0 ? item->data[item->length - 1] : 0) |
                         ZI_RSA_BLINDING_ON;
    return zi_err_map_status(zi_pk_chain_set_info(chain, ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_SETTINGS, &value));
}
[[nodiscard]] int blindingAlwaysOn(Z_CR*, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER*) {
    std::int32_t value = ZI_RSA_BLINDING_ON;
    return zi_err_map_status(zi_pk_chain_set_info(chain, ZI_PK_CLASS_RSA_BLINDING, ZI_RSA_BLINDING_SETTINGS, &value));
}

// A PSS salt length setting reaches the node as a salt of that length to be drawn at random.
[[nodiscard]] int applySaltLength(Z_CR*, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_INT) return Z_ERR_BAD_TYPE;
    if (item->length < 0) return Z_ERR_BAD_VALUE;
    Z_DATA salt{static_cast<std::uint32_t>(item->length), nullptr};
    return zi_err_map_status(zi_pk_chain_set_info(chain, ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_PSS_SALT, &salt));
}

const Z_CR_ITEM_HANDLER kPublicItems[] = {
    {16, kKey, 0, zi_pk_chain_set_data_item, nullptr},
    {17, kKey, 0, zi_pk_chain_set_data_item, nullptr},
};
// Numbers first, the modulus last: a node that checks the modulus sees the exponent already.
// d may be absent as the key-component check allows: a key of primes, exponents and
// coefficients alone works through the Chinese remainders.
const Z_CR_ITEM_HANDLER kPrivateItems[] = {
    {17, kKey, kOpt, zi_pk_chain_set_data_item, nullptr},
    {18, kKey, kOpt, zi_pk_chain_set_data_item, nullptr},
    {19, kKey, kOpt, zi_pk_chain_set_data_item, nullptr},
    {20, kKey, kOpt, zi_pk_chain_set_data_item, nullptr},
    {22, kKey, kOpt, zi_pk_chain_set_data_item, nullptr},
    {23, kKey, kOpt, zi_pk_chain_set_data_item, nullptr},
    {24, kKey, kOpt, zi_pk_chain_set_data_item, nullptr},
    {16, kKey, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_RSA_BLINDING_VALUE, ZI_PK_CLASS_RSA_BLINDING, kOpt, zi_pk_chain_set_data_item, nullptr},
    {ZI_RSA_BLINDING_SETTINGS, ZI_PK_CLASS_RSA_BLINDING, 0, applyBlindingSetting, blindingAlwaysOn},
};
const Z_CR_ITEM_HANDLER kCommonItems[] = {
    {kRandomId, kRandomClass, kOpt, zi_pk_chain_set_random_item, zi_pk_chain_supply_random_when_drawn},
    {ZI_PK_DIGEST_OBJECT, ZI_PK_CLASS_DIGEST, kOpt, zi_pk_chain_set_pointer_item, nullptr},
    {ZI_RSA_OAEP_HASH, ZI_PK_CLASS_OAEP, kOpt, zi_pk_chain_set_pointer_item, nullptr},
    {ZI_RSA_OAEP_MGF, ZI_PK_CLASS_OAEP, kOpt, zi_pk_chain_set_pointer_item, nullptr},
    {ZI_RSA_PSS_SALT, ZI_PK_CLASS_RSA_KEYGEN, kOpt, applySaltLength, nullptr},
    {ZI_RSA_PSS_DIGEST, ZI_PK_CLASS_RSA_KEYGEN, kOpt, zi_pk_chain_set_pointer_item, nullptr},
};

// ---- settings --------------------------------------------------------------------------------

// 40103: the chain's blinding answer read as 2 (the last operation was blinded), 1 (on), 0.
[[nodiscard]] int blindingGet(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out) {
    std::int32_t value = 0;
    int rc = zi_cr_int_setting_get(object, chain, handler, &value);
    if (rc != 0) return rc;
    *static_cast<std::int32_t*>(out) = (value & ZI_RSA_BLINDING_LAST_BLINDED) != 0 ? 2 : value != 0 ? 1 : 0;
    return 0;
}

const Z_CR_PARAM_HANDLER kCipherParams[] = {
    {ZI_RSA_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_RSA_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_RSA_OP_OUTPUT_LENGTH, zi_cr_int_setting_get, nullptr, 0, ZI_PK_ATTACH_LENGTH, ZI_PK_CLASS_ATTACH},
};
const Z_CR_PARAM_HANDLER kSignatureParams[] = {
    {ZI_RSA_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_RSA_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_RSA_OP_OUTPUT_LENGTH, zi_cr_int_setting_get, nullptr, 0, ZI_PK_ATTACH_LENGTH, ZI_PK_CLASS_ATTACH},
    {ZI_RSA_OP_DIGEST_OBJECT, nullptr, zi_cr_param_set_digest_object, 0, ZI_PK_DIGEST_OBJECT, ZI_PK_CLASS_DIGEST},
    {ZI_RSA_OP_BLINDING, blindingGet, zi_cr_param_set_data, 0, ZI_RSA_BLINDING_SETTINGS, ZI_PK_CLASS_RSA_BLINDING},
};
const Z_CR_PARAM_HANDLER kPssParams[] = {
    {ZI_RSA_OP_PSS_SALT_LENGTH, zi_cr_int_setting_get, zi_cr_param_set_int, ZI_PK_CACHED, ZI_RSA_PSS_SALT,
     ZI_PK_CLASS_RSA_KEYGEN},
};

// ---- the objects -------------------------------------------------------------------------------

const Z_PK_ALG_DESC* descOf(const Z_RES_ITEM* item) {
    const void* extra = nullptr;
    return zi_op_item_extra(item, &extra) == 0 ? static_cast<const Z_PK_ALG_DESC*>(extra) : nullptr;
}

[[nodiscard]] int detach(Z_CR* object) { return zi_rsa_op_detach(object); }

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const Z_PK_ALG_DESC* desc = descOf(item);
    if (desc == nullptr) return Z_ERR_NOT_FOUND;
    void* block = nullptr;
    int rc = zi_op_state_new(object, sizeof(Z_PK_OP_STATE), &block);
    if (rc != 0) return rc;
    auto* state = static_cast<Z_PK_OP_STATE*>(block);
    state->desc = desc;
    state->flags = desc->options & kLeftPad;
    rc = desc->addHandlers(object->mem, state, 0);
    if (rc != 0) static_cast<void>(detach(object));  // cleanup: the failure reported is rc
    return rc;
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) { return zi_rsa_op_get_info(object, id, out); }
[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) { return zi_rsa_op_set_info(object, id, value); }

// The item list outlives an init and a rebinding: an object that decrypted or signed and is
// then given a public key would keep the earlier key's d, primes, exponents and blinding
// numbers, which nothing of the public direction reads. They go with the init.
void dropPrivateNumbers(Z_CR* object) {
    for (const Z_CR_PARAM_HANDLER& number : kPrivateComponents)
        zi_op_store_remove(object, number.itemClass, number.itemId);
    zi_rsa_crt_items_drop(object);
}

// The key's components for the record's direction, the chain of the mode, the items on it.
[[nodiscard]] int initWithKey(Z_CR* object, Z_PKEY* key, std::int32_t direction, std::uint32_t role) {
    Z_PK_OP_STATE* state = stateOf(object);
    state->flags &= ~(ZI_PK_PRIVATE | ZI_PK_PUBLIC | ZI_PK_DOMAIN | ZI_PK_ITEMS_APPLIED | ZI_PK_NEEDS_RANDOM);
    zi_cr_handlers_free(object->mem, &state->items);
    zi_cr_handlers_free(object->mem, &state->components);
    state->mode = direction != 0 ? 1 : 2;
    const bool isPrivate = role == ZI_PK_PRIVATE;
    if (!isPrivate) dropPrivateNumbers(object);
    int rc = isPrivate ? zi_cr_param_handlers_add(object->mem, &state->components, kPrivateComponents,
                                                  static_cast<std::int32_t>(std::size(kPrivateComponents)))
                       : zi_cr_param_handlers_add(object->mem, &state->components, kPublicComponents,
                                                  static_cast<std::int32_t>(std::size(kPublicComponents)));
    if (rc == 0) {
        rc = isPrivate ? zi_cr_item_handlers_add(object->mem, &state->items, kPrivateItems,
                                                 static_cast<std::int32_t>(std::size(kPrivateItems)))
                       : zi_cr_item_handlers_add(object->mem, &state->items, kPublicItems,
                                                 static_cast<std::int32_t>(std::size(kPublicItems)));
    }
    if (rc == 0) rc = state->desc->addHandlers(object->mem, state, 2);
    if (rc == 0) {
        rc = zi_cr_checks_run(object, key, state->components, role, ZI_PK_OPTIONAL);
        if (rc == Z_ERR_NOT_FOUND) rc = 0;
    }
    zi_cr_handlers_free(object->mem, &state->components);
    if (rc == 0 && isPrivate) rc = zi_rsa_crt_items(object, key);
    if (rc == 0 && state->desc->extraSetup != nullptr) rc = state->desc->extraSetup(object, state);
    if (rc == 0) rc = zi_cr_chain_rebuild(object, state);
    if (rc != 0) {
        state->flags &= ~(ZI_PK_PRIVATE | ZI_PK_PUBLIC);
        return rc;
    }
    state->flags |= role;
    return 0;
}

// Items go to the chain once after every change of settings.
[[nodiscard]] int applyItems(Z_CR* object, Z_PK_OP_STATE* state) {
    if ((state->flags & ZI_PK_ITEMS_APPLIED) != 0) return 0;
    int rc = zi_cr_items_apply(object, state->chain, state->items);
    if (rc == 0 && (state->flags & ZI_PK_PRIVATE) != 0) rc = zi_rsa_crt_items_to_chain(object, state->chain);
    if (rc == 0) state->flags |= ZI_PK_ITEMS_APPLIED;
    return rc;
}

// The record bound decides the key's direction.
// Items applied, and the length of the chain's results (the modulus length).
[[nodiscard]] int readyWithLength(Z_CR* object, Z_PK_OP_STATE* state, std::int32_t* k) {
    int rc = applyItems(object, state);
    if (rc != 0) return rc;
    return zi_err_map_status(zi_pk_chain_get_info(state->chain, ZI_PK_CLASS_QUERY, ZI_PK_QUERY_LENGTH, k));
}

std::uint32_t roleOf(const Z_CR* object) {
    return object->impl == &zi_rsa_cipher_private_impl.base || object->impl == &zi_rsa_signature_private_impl.base
               ? ZI_PK_PRIVATE
               : ZI_PK_PUBLIC;
}

ZiStatus dispatchHead(Z_PK_CHAIN* chain, void* argument, std::uint32_t operation) {
    if (chain == nullptr) return ZI_PK_ST_NULL_CHAIN;
    if (chain->method == nullptr || chain->method->operate == nullptr) return ZI_PK_ST_NO_DISPATCH;
    return chain->method->operate(chain, argument, operation);
}

// ---- asymmetric cipher ---------------------------------------------------------------------------

[[nodiscard]] int cipherInit(Z_CR* object, Z_PKEY* key, std::int32_t direction) {
    Z_PK_OP_STATE* state = stateOf(object);
    int rc = initWithKey(object, key, direction, roleOf(object));
    // Every cipher draws: encryption for its padding, decryption for its blinding.
    if (rc == 0) state->flags |= ZI_PK_NEEDS_RANDOM;
    return rc;
}

[[nodiscard]] int cipherRun(Z_CR* object, bool encrypting, std::uint8_t* out, std::uint32_t* outLength,
                            std::uint32_t capacity, const std::uint8_t* in, std::uint32_t inLength) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & (ZI_PK_PRIVATE | ZI_PK_PUBLIC)) == 0 || state->chain == nullptr ||
        state->mode != (encrypting ? 1u : 2u)) {
        return Z_ERR_INVALID_STATE;
    }
    std::int32_t k = 0;
    int rc = readyWithLength(object, state, &k);
    if (rc != 0) return rc;
    if (out == nullptr) {
        *outLength = static_cast<std::uint32_t>(k);
        return 0;
    }
    std::uint32_t produced = 0;
    const std::uint32_t cryptFlags = (state->desc->options & ZI_RSA_OPTION_SSL) != 0 ? ZI_PK_CRYPT_SSL : 0;
    ZI_PK_CRYPT_ARGS args{out, capacity, &produced, in, inLength, cryptFlags};
    rc = zi_err_map_status(dispatchHead(state->chain, &args, encrypting ? ZI_PK_OP_ENCRYPT : ZI_PK_OP_DECRYPT));
    if (rc != 0) return rc;
    if ((state->flags & kLeftPad) != 0) {
        // Results shorter than the modulus are moved to its end behind zero bytes.
        rc = zi_rsa_result_pad(object, out, capacity, &produced);
        if (rc != 0) return rc;
    }
    *outLength = produced;
    return 0;
}

[[nodiscard]] int cipherEncrypt(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                                const std::uint8_t* in, std::uint32_t inLength) {
    return cipherRun(object, true, out, outLength, capacity, in, inLength);
}
[[nodiscard]] int cipherDecrypt(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t capacity,
                                const std::uint8_t* in, std::uint32_t inLength) {
    return cipherRun(object, false, out, outLength, capacity, in, inLength);
}

// ---- signature -------------------------------------------------------------------------------------

[[nodiscard]] int signatureInit(Z_CR* object, Z_PKEY* key, std::int32_t direction) {
    Z_PK_OP_STATE* state = stateOf(object);
    int rc = initWithKey(object, key, direction, roleOf(object));
    if (rc == 0 && direction != 0) state->flags |= ZI_PK_NEEDS_RANDOM;
    return rc;
}

[[nodiscard]] int signatureSign(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                                std::uint32_t* outLength) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & ZI_PK_PRIVATE) == 0 || state->mode != 1 || state->chain == nullptr) return Z_ERR_NOT_SUPPORTED;
    std::int32_t k = 0;
    int rc = readyWithLength(object, state, &k);
    if (rc != 0) return rc;
    if (out == nullptr) {
        *outLength = static_cast<std::uint32_t>(k);
        return 0;
    }
    // The padding nodes write the signature number in its minimal length, but a signature is an
    // octet string of the modulus length (one in 256 would otherwise come out a byte short, and
    // verifiers that check the length would refuse it).
    const std::uint32_t capacity = *outLength;
    std::uint32_t produced = 0;
    rc = zi_err_map_status(zi_pk_chain_sign(state->chain, in, &produced, inLength, out, capacity, 0));
    if (rc == 0) rc = zi_rsa_result_pad(object, out, capacity, &produced);
    if (rc == 0) *outLength = produced;
    return rc;
}

[[nodiscard]] int signatureVerify(Z_CR* object, const std::uint8_t* data, std::uint32_t length,
                                  const std::uint8_t* signature, std::uint32_t signatureLength, std::int32_t* result) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (result == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & ZI_PK_PUBLIC) == 0 || state->mode != 2 || state->chain == nullptr) return Z_ERR_NOT_SUPPORTED;
    int rc = applyItems(object, state);
    if (rc != 0) return rc;
    std::int32_t valid = 0;
    rc = zi_err_map_status(zi_pk_chain_verify(state->chain, &valid, signature, signatureLength, data, length, 0));
    if (rc != 0) return rc;
    // A mismatch is told in the result word, not as an error.
    *result = valid == 1 ? 0 : Z_ERR_FAILED;
    return 0;
}

// ---- handler adders and extra set-up ---------------------------------------------------------------

[[nodiscard]] int addCipherHandlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType) {
    if (listType == 0) {
        return zi_cr_param_handlers_add(mem, &state->params, kCipherParams, static_cast<std::int32_t>(std::size(kCipherParams)));
    }
    if (listType == 2) {
        return zi_cr_item_handlers_add(mem, &state->items, kCommonItems, static_cast<std::int32_t>(std::size(kCommonItems)));
    }
    return 0;
}

[[nodiscard]] int addSignatureHandlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType) {
    if (listType == 0) {
        return zi_cr_param_handlers_add(mem, &state->params, kSignatureParams,
                                        static_cast<std::int32_t>(std::size(kSignatureParams)));
    }
    return addCipherHandlers(mem, state, listType);
}

[[nodiscard]] int addPssHandlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType) {
    int rc = addSignatureHandlers(mem, state, listType);
    if (rc == 0 && listType == 0) {
        rc = zi_cr_param_handlers_add(mem, &state->params, kPssParams, static_cast<std::int32_t>(std::size(kPssParams)));
    }
    return rc;
}

// The digest methods of the descriptor's digest ids, as pointer items: OAEP's hash and MGF1
// digests, and the digest of a PSS scheme.
[[nodiscard]] int storeDigest(Z_CR* object, std::int32_t algorithm, std::int32_t cls, std::int32_t id) {
    const Z_DIGEST_METHOD* method = nullptr;
    int rc = zi_cr_random_new_by_id(object->ctx, algorithm, &method);
    if (rc != 0) return rc;
    return zi_pk_op_set_item_ref(object, cls, id, const_cast<Z_DIGEST_METHOD*>(method));
}

[[nodiscard]] int oaepSetup(Z_CR* object, Z_PK_OP_STATE* state) {
    int rc = storeDigest(object, state->desc->digests[0], ZI_PK_CLASS_OAEP, ZI_RSA_OAEP_HASH);
    return rc != 0 ? rc : storeDigest(object, state->desc->digests[0], ZI_PK_CLASS_OAEP, ZI_RSA_OAEP_MGF);
}

[[nodiscard]] int pssSetup(Z_CR* object, Z_PK_OP_STATE* state) {
    return storeDigest(object, state->desc->digests[0], ZI_PK_CLASS_RSA_KEYGEN, ZI_RSA_PSS_DIGEST);
}

}  // namespace

// The common slots of the public-key operation objects.
int zi_rsa_op_get_info(Z_CR* object, std::int32_t id, void* out) { return zi_pk_op_get_info(object, id, out); }
int zi_rsa_op_set_info(Z_CR* object, std::int32_t id, void* value) { return zi_pk_op_set_info(object, id, value); }
int zi_rsa_op_detach(Z_CR* object) { return zi_pk_op_detach(object); }

// ---- records ----------------------------------------------------------------------------------------

const ZI_CR_ASYM_IMPL zi_rsa_cipher_public_impl = {
    {{1, Z_CR_KIND_ASYM}, attach, detach, nullptr, getInfo, setInfo}, cipherInit, cipherEncrypt, cipherDecrypt};
const ZI_CR_ASYM_IMPL zi_rsa_cipher_private_impl = {
    {{1, Z_CR_KIND_ASYM}, attach, detach, nullptr, getInfo, setInfo}, cipherInit, cipherEncrypt, cipherDecrypt};
const ZI_CR_SIGNATURE_IMPL zi_rsa_signature_public_impl = {
    {{1, Z_CR_KIND_SIGNATURE}, attach, detach, nullptr, getInfo, setInfo},
    signatureInit, signatureSign, nullptr, nullptr, signatureVerify, nullptr, nullptr};
const ZI_CR_SIGNATURE_IMPL zi_rsa_signature_private_impl = {
    {{1, Z_CR_KIND_SIGNATURE}, attach, detach, nullptr, getInfo, setInfo},
    signatureInit, signatureSign, nullptr, nullptr, signatureVerify, nullptr, nullptr};

int zi_rsa_add_cipher_handlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType) {
    return addCipherHandlers(mem, state, listType);
}
int zi_rsa_add_signature_handlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType) {
    return addSignatureHandlers(mem, state, listType);
}
int zi_rsa_add_pss_handlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType) {
    return addPssHandlers(mem, state, listType);
}
int zi_rsa_oaep_setup(Z_CR* object, Z_PK_OP_STATE* state) { return oaepSetup(object, state); }
int zi_rsa_pss_setup(Z_CR* object, Z_PK_OP_STATE* state) { return pssSetup(object, state); }
