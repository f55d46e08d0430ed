// The Diffie-Hellman objects over the DH node: key generation (kind 8, DH_KEY_GENERATION) and
// key agreement (kind 5, KE_DH). The domain p, g (and q, which lets the node check a peer's
// value against the subgroup) comes from the settings or from a key; the private value has
// at least the length the size of p calls for.
//
// A key generation runs on a chain built afresh, so each call gives a new key pair: the node
// itself keeps the pair it made and would hand the same one out again.

#include "dl_op.h"

#include "asn1/item.h"
#include "base/status.h"
#include "dispatch/providers.h"
#include "kernel/mpb/mpb.h"
#include "kernel/pk/dl_nodes.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "pk_handlers.h"
#include "pkey_self_tests.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_pkey.h"

#include <iterator>

namespace {

constexpr std::int32_t kRandomClass = 1, kRandomId = 2;
constexpr std::int32_t kDh = ZI_PK_CLASS_DH;
constexpr std::uint32_t kOpt = ZI_PK_OPTIONAL;
constexpr std::uint32_t kPriv = ZI_PK_PRIVATE;
constexpr std::uint32_t kDomain = ZI_PK_DOMAIN;
constexpr std::int32_t kBitsPerOctet = 8;

Z_PK_OP_STATE* stateOf(const Z_CR* object) { return static_cast<Z_PK_OP_STATE*>(object->implState); }

// ---- the domain and the private-value length ------------------------------------------------------

// The key's domain numbers and where they are kept: the node takes p, g and q; j only travels
// between keys.
const Z_CR_PARAM_HANDLER kDomainNumbers[] = {
    {ZI_DH_KEY_P, zi_cr_component_to_key, zi_cr_component_from_key, kDomain | ZI_PK_CACHED, ZI_DH_ITEM_P, kDh},
    {ZI_DH_KEY_G, zi_cr_component_to_key, zi_cr_component_from_key, kDomain | ZI_PK_CACHED, ZI_DH_ITEM_G, kDh},
    {ZI_DH_KEY_Q, zi_cr_component_to_key, zi_cr_component_from_key, kDomain | ZI_PK_CACHED | kOpt, ZI_DH_ITEM_Q, kDh},
    {ZI_DH_KEY_J, zi_cr_component_to_key, zi_cr_component_from_key, kDomain | ZI_PK_CACHED | kOpt, ZI_DH_ITEM_COFACTOR,
     kDh},
};

// 40308 set: the domain of a key replaces this object's; q and j may be absent. The whole
// domain before goes first, so that a key lacking p or g leaves none of the old numbers.
[[nodiscard]] int domainFromKey(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER*, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    for (const Z_CR_PARAM_HANDLER& number : kDomainNumbers) zi_op_store_remove(object, number.itemClass, number.itemId);
    for (const Z_CR_PARAM_HANDLER& number : kDomainNumbers) {
        int rc = number.set(object, chain, &number, in);
        if (rc != 0 && !(rc == Z_ERR_NOT_FOUND && (number.flags & kOpt) != 0)) return rc;
    }
    return 0;
}

// 40308 get: this object's domain into a key; q and j when the object has them.
[[nodiscard]] int domainIntoKey(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER*, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    for (const Z_CR_PARAM_HANDLER& number : kDomainNumbers) {
        int rc = number.get(object, chain, &number, out);
        if (rc != 0 && !(rc == Z_ERR_NOT_FOUND && (number.flags & kOpt) != 0)) return rc;
    }
    return 0;
}

// The shortest private value the size of p allows, in bits.
[[nodiscard]] int minimumPrivateBits(const Z_CR* object, std::uint32_t* bits) {
    const Z_ITEM* p = zi_op_stored(object, kDh, ZI_DH_ITEM_P);
    if (p == nullptr || p->tag != ZI_CR_TAG_BYTES) return Z_ERR_NOT_FOUND;
    std::int32_t skip = 0;
    while (skip < p->length && p->data[skip] == 0) ++skip;
    std::uint32_t primeBits = static_cast<std::uint32_t>(p->length - skip) * kBitsPerOctet;
    if (skip < p->length) {
        // Leading zero bits of the first octet do not count.
        for (std::uint8_t top = p->data[skip]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --primeBits;
    }
    return zi_dh_exponent_bits(primeBits, bits);
}

// A private-value length below the minimum is refused; without one, the minimum is used.
[[nodiscard]] int applyPrivateBits(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_INT) return Z_ERR_BAD_TYPE;
    std::uint32_t minimum = 0;
    if (int rc = minimumPrivateBits(object, &minimum)) return rc;
    if (item->length < 0 || static_cast<std::uint32_t>(item->length) < minimum) return Z_ERR_BAD_VALUE;
    return zi_pk_chain_set_int_item(object, chain, item);
}
[[nodiscard]] int defaultPrivateBits(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER*) {
    std::uint32_t minimum = 0;
    if (int rc = minimumPrivateBits(object, &minimum)) return rc;
    auto bits = static_cast<std::int32_t>(minimum);
    return zi_err_map_status(zi_pk_chain_set_info(chain, kDh, ZI_DH_ITEM_X_BITS, &bits));
}

// Applied from the last element up: the private-value length goes after p, whose setting
// resets it in the node.
const Z_CR_ITEM_HANDLER kItems[] = {
    {ZI_DH_ITEM_X_BITS, kDh, 0, applyPrivateBits, defaultPrivateBits},
    {ZI_DH_ITEM_X, kDh, kOpt, zi_pk_chain_set_data_item, nullptr},
    {ZI_DH_ITEM_Y, kDh, kOpt, zi_pk_chain_set_data_item, nullptr},
    {ZI_DH_ITEM_Q, kDh, kOpt, zi_pk_chain_set_data_item, nullptr},
    {ZI_DH_ITEM_G, kDh, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_DH_ITEM_P, kDh, 0, zi_pk_chain_set_data_item, nullptr},
    {kRandomId, kRandomClass, kOpt, zi_pk_chain_set_random_item, zi_pk_chain_supply_random},
};

const ZI_PK_METHOD_FN* dhChain() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dh_method, nullptr};
    return kList;
}

[[nodiscard]] int attachWith(Z_CR* object, const Z_PK_ALG_DESC* desc, const Z_CR_PARAM_HANDLER* params,
                             std::int32_t count) {
    void* block = nullptr;
    int rc = zi_op_state_new(object, sizeof(Z_PK_OP_STATE), &block);
    if (rc != 0) return rc;
    auto* state = static_cast<Z_PK_OP_STATE*>(block);
    state->desc = desc;
    state->mode = 1;
    rc = zi_cr_param_handlers_add(object->mem, &state->params, params, count);
    if (rc == 0) rc = zi_cr_item_handlers_add(object->mem, &state->items, kItems, static_cast<std::int32_t>(std::size(kItems)));
    if (rc != 0) zi_pk_op_detach(object);
    return rc;
}

// The byte length of p from the chain (the length of every public value and shared secret).
[[nodiscard]] int modulusLength(Z_PK_OP_STATE* state, std::uint32_t* length) {
    std::int32_t answer = 0;
    int rc = zi_err_map_status(zi_pk_chain_get_info(state->chain, ZI_PK_CLASS_QUERY, ZI_PK_QUERY_LENGTH, &answer));
    if (rc == 0) *length = static_cast<std::uint32_t>(answer);
    return rc;
}

// ---- key generation ---------------------------------------------------------------------------------

const Z_CR_PARAM_HANDLER kKeygenParams[] = {
    {ZI_DL_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_NAME, zi_cr_param_get_name, nullptr, 0, ZI_PK_QUERY_METHOD_NAME, ZI_PK_CLASS_QUERY},
    {ZI_DH_OP_PRIVATE_BITS, nullptr, zi_cr_param_set_int, 0, ZI_DH_ITEM_X_BITS, kDh},
    {ZI_DH_OP_PRIME, nullptr, zi_cr_param_set_data, 0, ZI_DH_ITEM_P, kDh},
    {ZI_DH_OP_BASE, nullptr, zi_cr_param_set_data, 0, ZI_DH_ITEM_G, kDh},
    {ZI_DH_OP_SELF_TEST, zi_cr_param_self_test_get, zi_cr_param_self_test_set, 0, 0, 0},
    {ZI_DH_OP_SELF_TEST_ALT, zi_cr_param_self_test_get, zi_cr_param_self_test_set, 0, 0, 0},
    {ZI_DH_OP_PARAMETERS_KEY, domainIntoKey, domainFromKey, 0, 0, 0},
};

// The generated pair, read from the chain.
const Z_CR_PARAM_HANDLER kPair[] = {
    {ZI_DH_KEY_Y, zi_cr_component_to_key, nullptr, kPriv, ZI_DH_ITEM_Y, kDh},
    {ZI_DH_KEY_X, zi_cr_component_to_key, nullptr, kPriv, ZI_DH_ITEM_X, kDh},
};

const Z_PK_ALG_DESC kKeygenDesc = {&zi_dh_keygen_impl.base, dhChain, nullptr, 0, nullptr, nullptr, {0, 0}};

[[nodiscard]] int keygenAttach(Z_CR* object, const Z_RES_ITEM*) {
    return attachWith(object, &kKeygenDesc, kKeygenParams, static_cast<std::int32_t>(std::size(kKeygenParams)));
}

[[nodiscard]] int keygenInit(Z_CR* object) { return zi_cr_chain_rebuild(object, stateOf(object)); }

[[nodiscard]] int keygenGenerate(Z_CR* object, Z_PKEY* key, const ZI_CR_IMPL*) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    if (state->chain == nullptr) return Z_ERR_INVALID_STATE;
    int rc = zi_cr_chain_rebuild(object, state);
    if (rc == 0) rc = zi_pk_op_apply_items(object, state);
    if (rc == 0) rc = zi_err_map_status(zi_pk_chain_keygen(state->chain, 0));
    if (rc == 0) rc = domainIntoKey(object, state->chain, nullptr, key);
    for (const Z_CR_PARAM_HANDLER& value : kPair) {
        if (rc == 0) rc = value.get(object, state->chain, &value, key);
        // Reading caches the value in the item list, where the next generation would take it
        // as given: it goes again once the key has it.
        zi_op_store_remove(object, value.itemClass, value.itemId);
    }
    if (rc == 0 && (state->flags & ZI_PK_SELF_TEST) != 0) {
        std::uint32_t length = 0;
        rc = modulusLength(state, &length);
        if (rc == 0) rc = zi_key_agree_self_test(object->ctx, Z_ALG_KE_DH, key, length);
    }
    return rc;
}

// ---- key agreement -------------------------------------------------------------------------------------

const Z_CR_PARAM_HANDLER kAgreeParams[] = {
    {ZI_DL_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_NAME, zi_cr_param_get_name, nullptr, 0, ZI_PK_QUERY_METHOD_NAME, ZI_PK_CLASS_QUERY},
    {ZI_DH_OP_PRIVATE_BITS, zi_cr_int_setting_get, zi_cr_param_set_int, ZI_PK_CACHED, ZI_DH_ITEM_X_BITS, kDh},
    {ZI_DH_OP_PRIME, zi_cr_param_get_data, zi_cr_param_set_data, ZI_PK_CACHED, ZI_DH_ITEM_P, kDh},
    {ZI_DH_OP_BASE, zi_cr_param_get_data, zi_cr_param_set_data, ZI_PK_CACHED, ZI_DH_ITEM_G, kDh},
    {ZI_DH_OP_PUBLIC, zi_cr_param_get_data, zi_cr_param_set_data, 0, ZI_DH_ITEM_Y, kDh},
    {ZI_DH_OP_PRIVATE, zi_cr_param_get_data, zi_cr_param_set_data, 0, ZI_DH_ITEM_X, kDh},
    {ZI_DH_OP_PARAMETERS_KEY, domainIntoKey, nullptr, 0, 0, 0},
};

// What a key brings: its domain, and its values when it has them (a static key pair).
const Z_CR_PARAM_HANDLER kAgreeComponents[] = {
    {ZI_DH_KEY_P, nullptr, zi_cr_component_from_key, kPriv, ZI_DH_ITEM_P, kDh},
    {ZI_DH_KEY_G, nullptr, zi_cr_component_from_key, kPriv, ZI_DH_ITEM_G, kDh},
    {ZI_DH_KEY_Q, nullptr, zi_cr_component_from_key, kPriv | kOpt, ZI_DH_ITEM_Q, kDh},
    {ZI_DH_KEY_J, nullptr, zi_cr_component_from_key, kPriv | kOpt, ZI_DH_ITEM_COFACTOR, kDh},
    {ZI_DH_KEY_Y, nullptr, zi_cr_component_from_key, kPriv | kOpt, ZI_DH_ITEM_Y, kDh},
    {ZI_DH_KEY_X, nullptr, zi_cr_component_from_key, kPriv | kOpt, ZI_DH_ITEM_X, kDh},
};

const Z_PK_ALG_DESC kAgreeDesc = {&zi_dh_kagree_impl.base, dhChain, nullptr, 0, nullptr, nullptr, {0, 0}};

[[nodiscard]] int agreeAttach(Z_CR* object, const Z_RES_ITEM*) {
    return attachWith(object, &kAgreeDesc, kAgreeParams, static_cast<std::int32_t>(std::size(kAgreeParams)));
}

[[nodiscard]] int agreeInit(Z_CR* object, Z_PKEY* key) {
    Z_PK_OP_STATE* state = stateOf(object);
    state->flags &= ~(kPriv | ZI_PK_ITEMS_APPLIED);
    zi_cr_handlers_free(object->mem, &state->components);
    int rc = zi_cr_param_handlers_add(object->mem, &state->components, kAgreeComponents,
                                      static_cast<std::int32_t>(std::size(kAgreeComponents)));
    if (rc == 0) rc = zi_cr_checks_run(object, key, state->components, kPriv, kOpt);
    // A component the key lacks is not yet a failure: the operation finds out what is missing.
    if (rc == Z_ERR_NOT_FOUND) rc = 0;
    zi_cr_handlers_free(object->mem, &state->components);
    if (rc == 0) rc = zi_cr_chain_rebuild(object, state);
    if (rc != 0) return rc;
    state->flags |= kPriv;
    return 0;
}

[[nodiscard]] int agreeReady(Z_CR* object, Z_PK_OP_STATE* state, std::uint32_t* modulus) {
    if ((state->flags & kPriv) == 0 || state->chain == nullptr) return Z_ERR_INVALID_STATE;
    int rc = zi_pk_op_apply_items(object, state);
    return rc != 0 ? rc : modulusLength(state, modulus);
}

// This side's public value: the key's own, or one of a private value drawn now.
[[nodiscard]] int agreePhase1(Z_CR* object, std::uint8_t* out, std::uint32_t* length) {
    Z_PK_OP_STATE* state = stateOf(object);
    std::uint32_t modulus = 0;
    int rc = agreeReady(object, state, &modulus);
    if (rc != 0) return rc;
    if (out == nullptr) {
        *length = modulus;
        return 0;
    }
    if (*length < modulus) return Z_ERR_BUFFER_TOO_SMALL;
    rc = zi_err_map_status(zi_pk_chain_keygen(state->chain, 0));
    if (rc != 0) return rc;
    Z_DATA value{*length, out};
    rc = zi_err_map_status(zi_pk_chain_get_info(state->chain, kDh, ZI_DH_ITEM_Y, &value));
    if (rc == 0) *length = value.length;
    return rc;
}

// The secret shared with the peer's public value. Leading zero octets beyond the length of p
// are passed over; a value still longer, an empty one, or one the node's check refuses (outside
// 2..p-2, or outside the subgroup of order q) is bad data.
[[nodiscard]] int agreePhase2(Z_CR* object, const std::uint8_t* peer, std::uint32_t peerLength, std::uint8_t* out,
                              std::uint32_t* length) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (peerLength == 0) return Z_ERR_BAD_DATA;
    std::uint32_t modulus = 0;
    int rc = agreeReady(object, state, &modulus);
    if (rc != 0) return rc;
    while (peerLength > modulus && *peer == 0) {
        ++peer;
        --peerLength;
    }
    if (peerLength > modulus) return Z_ERR_BAD_DATA;
    if (out == nullptr) {
        *length = modulus;
        return 0;
    }
    std::uint32_t produced = 0;
    ZI_PK_CRYPT_ARGS args{out, *length, &produced, peer, peerLength, 0};
    Z_PK_CHAIN* head = state->chain;
    const ZiStatus status = head->method->operate(head, &args, ZI_PK_OP_DH_DERIVE);
    if (status == ZI_MPB_ST_BAD_VALUE) return Z_ERR_BAD_DATA;
    if (status != ZI_ST_OK) return zi_err_map_status(status);
    *length = produced;
    return 0;
}

// ---- items -------------------------------------------------------------------------------------------------

const ZI_PROV_ITEM_DATA kKeygenData = {&zi_dh_keygen_impl.base, &kKeygenDesc};
const ZI_PROV_ITEM_DATA kAgreeData = {&zi_dh_kagree_impl.base, &kAgreeDesc};
const Z_RES_ITEM kResourceItems[] = {
    {ZI_RES_CR_IMPL, Z_ALG_DH_KEY_GENERATION, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kKeygenData},
    {ZI_RES_CR_IMPL, Z_ALG_KE_DH, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kAgreeData},
};

}  // namespace

const ZI_CR_KEYGEN_IMPL zi_dh_keygen_impl = {
    {{1, Z_CR_KIND_KEYGEN}, keygenAttach, zi_pk_op_detach, nullptr, zi_pk_op_get_info, zi_pk_op_set_info}, keygenInit,
    keygenGenerate};

const ZI_CR_KAGREE_IMPL zi_dh_kagree_impl = {
    {{1, Z_CR_KIND_KAGREE}, agreeAttach, zi_pk_op_detach, nullptr, zi_pk_op_get_info, zi_pk_op_set_info}, agreeInit,
    agreePhase1, agreePhase2};

const Z_RES_ITEM* zi_prov_dh_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kResourceItems)) ? &kResourceItems[index] : nullptr;
}
