// The DSA signature objects (kind 6) over the DSA nodes: the DER encoding of (r, s) in front of
// the raw signing or verification node, or the raw node alone when the object is asked for the
// raw form. The key's domain numbers and its private or public value travel to the chain as
// class-40 items; the digest-with-signature pairs SHA1_DSA to SHA512_DSA hand the chain their
// digest, whose length decides how much of the digest value is signed.

#include "dl_op.h"

#include "asn1/item.h"
#include "base/status.h"
#include "dispatch/providers.h"
#include "kernel/mpb/mpb.h"
#include "kernel/pk/dl_nodes.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "provider/ops/op_records.h"
#include "pk_handlers.h"
#include "sig_digest_items.h"
#include "z_alg.h"
#include "z_cr.h"

#include <iterator>

namespace {

constexpr std::int32_t kRandomClass = 1, kRandomId = 2;
constexpr std::int32_t kDsa = ZI_PK_CLASS_DSA;
constexpr std::uint32_t kPriv = ZI_PK_PRIVATE;
constexpr std::uint32_t kPub = ZI_PK_PUBLIC;
constexpr std::uint32_t kOpt = ZI_PK_OPTIONAL;
constexpr std::uint32_t kRawForm = 0x1;  // family word 0

Z_PK_OP_STATE* stateOf(const Z_CR* object) { return static_cast<Z_PK_OP_STATE*>(object->implState); }

// ---- chains and descriptors ---------------------------------------------------------------------

const ZI_PK_METHOD_FN* derSignChain() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dsa_der_sign_method, zi_pk_dsa_sign_method, nullptr};
    return kList;
}
const ZI_PK_METHOD_FN* derVerifyChain() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dsa_der_verify_method, zi_pk_dsa_verify_method, nullptr};
    return kList;
}
const ZI_PK_METHOD_FN* rawSignChain() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dsa_sign_method, nullptr};
    return kList;
}
const ZI_PK_METHOD_FN* rawVerifyChain() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dsa_verify_method, nullptr};
    return kList;
}

[[nodiscard]] int addHandlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType);

// Mode 1 signs with the private key, mode 2 verifies with the public one.
const Z_PK_ALG_DESC kDerDesc = {&zi_dsa_signature_impl.base, derSignChain, derVerifyChain, 0, addHandlers, nullptr, {0, 0}};
const Z_PK_ALG_DESC kRawDesc = {&zi_dsa_signature_impl.base, rawSignChain, rawVerifyChain, 0, addHandlers, nullptr, {0, 0}};

// ---- key components, items and settings -------------------------------------------------------------

const Z_CR_PARAM_HANDLER kSignComponents[] = {
    {ZI_DSA_KEY_P, nullptr, zi_cr_component_from_key, kPriv, ZI_DSA_ITEM_P, kDsa},
    {ZI_DSA_KEY_Q, nullptr, zi_cr_component_from_key, kPriv, ZI_DSA_ITEM_Q, kDsa},
    {ZI_DSA_KEY_G, nullptr, zi_cr_component_from_key, kPriv, ZI_DSA_ITEM_G, kDsa},
    {ZI_DSA_KEY_X, nullptr, zi_cr_component_from_key, kPriv, ZI_DSA_ITEM_X, kDsa},
};
const Z_CR_PARAM_HANDLER kVerifyComponents[] = {
    {ZI_DSA_KEY_P, nullptr, zi_cr_component_from_key, kPub, ZI_DSA_ITEM_P, kDsa},
    {ZI_DSA_KEY_Q, nullptr, zi_cr_component_from_key, kPub, ZI_DSA_ITEM_Q, kDsa},
    {ZI_DSA_KEY_G, nullptr, zi_cr_component_from_key, kPub, ZI_DSA_ITEM_G, kDsa},
    {ZI_DSA_KEY_Y, nullptr, zi_cr_component_from_key, kPub, ZI_DSA_ITEM_Y, kDsa},
};

// The numbers, whichever of y and x the direction brought, then the digest and the random.
const Z_CR_ITEM_HANDLER kItems[] = {
    {ZI_DSA_ITEM_P, kDsa, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_Q, kDsa, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_G, kDsa, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_Y, kDsa, kOpt, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_X, kDsa, kOpt, zi_pk_chain_set_data_item, nullptr},
    {ZI_PK_DIGEST_OBJECT, ZI_PK_CLASS_DIGEST, kOpt, zi_pk_chain_set_pointer_item, nullptr},
    {kRandomId, kRandomClass, kOpt, zi_pk_chain_set_random_item, zi_pk_chain_supply_random_when_drawn},
};

[[nodiscard]] int rebuild(Z_CR* object, Z_PK_OP_STATE* state) {
    state->desc = (state->familyWords[0] & kRawForm) != 0 ? &kRawDesc : &kDerDesc;
    return zi_cr_chain_rebuild(object, state);
}

// 50001: the raw form from the next operation on; a chain already built is built again.
[[nodiscard]] int rawSet(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    Z_PK_OP_STATE* state = stateOf(object);
    const bool raw = *static_cast<const std::int32_t*>(in) != 0;
    if (raw == ((state->familyWords[0] & kRawForm) != 0)) return 0;
    state->familyWords[0] ^= kRawForm;
    return state->chain != nullptr ? rebuild(object, state) : 0;
}

// 50002: the chain answers from the numbers it holds, so they go to it first.
[[nodiscard]] int lengthGet(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (chain == nullptr) return Z_ERR_INVALID_STATE;
    if (int rc = zi_pk_op_apply_items(object, state)) return rc;
    return zi_cr_int_setting_get(object, chain, handler, out);
}

const Z_CR_PARAM_HANDLER kParams[] = {
    {ZI_DL_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_NAME, zi_cr_param_get_name, nullptr, 0, ZI_PK_QUERY_METHOD_NAME, ZI_PK_CLASS_QUERY},
    {ZI_DSA_OP_P, nullptr, zi_cr_param_set_data, 0, ZI_DSA_ITEM_P, kDsa},
    {ZI_DSA_OP_Q, nullptr, zi_cr_param_set_data, 0, ZI_DSA_ITEM_Q, kDsa},
    {ZI_DSA_OP_G, nullptr, zi_cr_param_set_data, 0, ZI_DSA_ITEM_G, kDsa},
    {ZI_DSA_OP_PUBLIC, nullptr, zi_cr_param_set_data, 0, ZI_DSA_ITEM_Y, kDsa},
    {ZI_DSA_OP_PRIVATE, nullptr, zi_cr_param_set_data, 0, ZI_DSA_ITEM_X, kDsa},
    {ZI_DSA_OP_SIGNATURE_LENGTH, lengthGet, nullptr, 0, ZI_PK_ATTACH_LENGTH, ZI_PK_CLASS_ATTACH},
    {ZI_DL_OP_DIGEST_OBJECT, nullptr, zi_cr_param_set_digest_object, 0, ZI_PK_DIGEST_OBJECT, ZI_PK_CLASS_DIGEST},
    {ZI_DSA_OP_RAW, nullptr, rawSet, 0, 0, 0},
};

[[nodiscard]] int addHandlers(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType) {
    if (listType == 0) return zi_cr_param_handlers_add(mem, &state->params, kParams, static_cast<std::int32_t>(std::size(kParams)));
    if (listType == 2) return zi_cr_item_handlers_add(mem, &state->items, kItems, static_cast<std::int32_t>(std::size(kItems)));
    return 0;
}

// ---- the object ---------------------------------------------------------------------------------

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) {
    void* block = nullptr;
    int rc = zi_op_state_new(object, sizeof(Z_PK_OP_STATE), &block);
    if (rc != 0) return rc;
    auto* state = static_cast<Z_PK_OP_STATE*>(block);
    state->desc = &kDerDesc;
    rc = addHandlers(object->mem, state, 0);
    if (rc != 0) zi_pk_op_detach(object);
    return rc;
}

// The item list outlives an init (and a rebinding): a verifier after a signer would keep the
// signer's x, a signer after a verifier its y. Both directions' numbers go before the key's
// own are copied.
void dropKeyNumbers(Z_CR* object) {
    for (const Z_CR_PARAM_HANDLER& number : kSignComponents)
        zi_op_store_remove(object, number.itemClass, number.itemId);
    for (const Z_CR_PARAM_HANDLER& number : kVerifyComponents)
        zi_op_store_remove(object, number.itemClass, number.itemId);
}

// Direction 1 signs with the key's x, 0 verifies with its y; both need p, q and g.
[[nodiscard]] int init(Z_CR* object, Z_PKEY* key, std::int32_t direction) {
    Z_PK_OP_STATE* state = stateOf(object);
    state->flags &= ~(kPriv | kPub | ZI_PK_DOMAIN | ZI_PK_ITEMS_APPLIED | ZI_PK_NEEDS_RANDOM);
    zi_cr_handlers_free(object->mem, &state->items);
    zi_cr_handlers_free(object->mem, &state->components);
    dropKeyNumbers(object);
    const bool signing = direction != 0;
    state->mode = signing ? 1 : 2;
    const std::uint32_t role = signing ? kPriv : kPub;
    int rc = signing ? zi_cr_param_handlers_add(object->mem, &state->components, kSignComponents,
                                                static_cast<std::int32_t>(std::size(kSignComponents)))
                     : zi_cr_param_handlers_add(object->mem, &state->components, kVerifyComponents,
                                                static_cast<std::int32_t>(std::size(kVerifyComponents)));
    if (rc == 0) rc = addHandlers(object->mem, state, 2);
    if (rc == 0) rc = zi_cr_checks_run(object, key, state->components, role, ZI_PK_OPTIONAL);
    // A component the key lacks is not yet a failure: the operation finds out what is missing.
    if (rc == Z_ERR_NOT_FOUND) rc = 0;
    zi_cr_handlers_free(object->mem, &state->components);
    if (rc == 0) rc = rebuild(object, state);
    if (rc != 0) return rc;
    if (signing) state->flags |= ZI_PK_NEEDS_RANDOM;
    state->flags |= role;
    return 0;
}

[[nodiscard]] int signatureLength(Z_PK_OP_STATE* state, std::uint32_t* length) {
    std::int32_t answer = 0;
    int rc = zi_err_map_status(zi_pk_chain_get_info(state->chain, ZI_PK_CLASS_ATTACH, ZI_PK_ATTACH_LENGTH, &answer));
    if (rc == 0) *length = static_cast<std::uint32_t>(answer);
    return rc;
}

// The input is the digest value; a null output asks for the signature's length (the DER form's
// longest).
[[nodiscard]] int sign(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                       std::uint32_t* outLength) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (outLength == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & kPriv) == 0 || state->mode != 1 || state->chain == nullptr) return Z_ERR_NOT_SUPPORTED;
    int rc = zi_pk_op_apply_items(object, state);
    if (rc != 0) return rc;
    if (out == nullptr) return signatureLength(state, outLength);
    if (in == nullptr) return Z_ERR_NULL_ARG;
    return zi_err_map_status(zi_pk_chain_sign(state->chain, in, outLength, inLength, out, *outLength, 0));
}

// A signature that does not decode, or whose r or s lies outside 1..q-1, is a bad signature:
// result 10001 with success, as for one that does not match.
[[nodiscard]] int verify(Z_CR* object, const std::uint8_t* data, std::uint32_t length, const std::uint8_t* signature,
                         std::uint32_t signatureLength, std::int32_t* result) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (result == nullptr) return Z_ERR_NULL_ARG;
    if ((state->flags & kPub) == 0 || state->mode != 2 || state->chain == nullptr) return Z_ERR_NOT_SUPPORTED;
    int rc = zi_pk_op_apply_items(object, state);
    if (rc != 0) return rc;
    std::int32_t valid = 0;
    const ZiStatus status = zi_pk_chain_verify(state->chain, &valid, signature, signatureLength, data, length, 0);
    if (status != ZI_ST_OK && status != ZI_MPB_ST_BAD_VALUE) return zi_err_map_status(status);
    *result = status == ZI_ST_OK && valid == 1 ? 0 : Z_ERR_FAILED;
    return 0;
}

// ---- items ------------------------------------------------------------------------------------------

constexpr std::uint64_t kSignBit = 0x2, kVerifyBit = 0x4;

const ZI_PROV_ITEM_DATA kDsaData = {&zi_dsa_signature_impl.base, &kDerDesc};

// The digest-with-signature pairs: the digest object goes to the signature object.
constexpr ZI_PROV_SIG_DIGEST_DATA pair(std::int32_t digest, std::int32_t combined) {
    return {digest, Z_ALG_DSA, ZI_PROV_SIG_GIVES_DIGEST, combined};
}
constexpr ZI_PROV_SIG_DIGEST_DATA kPairs[] = {
    pair(Z_ALG_SHA1, Z_ALG_SHA1_DSA),     pair(Z_ALG_SHA224, Z_ALG_SHA224_DSA), pair(Z_ALG_SHA256, Z_ALG_SHA256_DSA),
    pair(Z_ALG_SHA384, Z_ALG_SHA384_DSA), pair(Z_ALG_SHA512, Z_ALG_SHA512_DSA),
};
using Pairs = zi::prov::SigDigestItems<kPairs>;

const Z_RES_ITEM kResourceItems[] = {
    {ZI_RES_CR_IMPL, Z_ALG_DSA, kSignBit, &ZI_PROVIDER_SOFTWARE, zi_prov_get_dsa, nullptr, &kDsaData},
    {ZI_RES_CR_IMPL, Z_ALG_DSA, kVerifyBit, &ZI_PROVIDER_SOFTWARE, zi_prov_get_dsa, nullptr, &kDsaData},
    Pairs::item(0), Pairs::item(1), Pairs::item(2), Pairs::item(3), Pairs::item(4),
};

}  // namespace

const ZI_CR_SIGNATURE_IMPL zi_dsa_signature_impl = {
    {{1, Z_CR_KIND_SIGNATURE}, attach, zi_pk_op_detach, nullptr, zi_pk_op_get_info, zi_pk_op_set_info},
    init, sign, nullptr, nullptr, verify, nullptr, nullptr};

const Z_RES_ITEM* zi_prov_dsa_signature_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kResourceItems)) ? &kResourceItems[index] : nullptr;
}
