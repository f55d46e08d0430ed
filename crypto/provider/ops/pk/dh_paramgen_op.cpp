// DH parameter generation (kind 9, DH_PARAMETER_GENERATION) over the DH parameter node: p of
// the requested size with a prime-order subgroup of q, and a generator g of that subgroup.
// The subgroup size is also the private-value length keys on these parameters get, so it
// may not fall below what the size of p calls for.

#include "dl_op.h"
#include "dl_paramgen_op.h"

#include "asn1/item.h"
#include "base/status.h"
#include "dispatch/providers.h"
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
constexpr std::int32_t kGen = ZI_PK_CLASS_DH_PARAMGEN;
// The prime size without a setting, and the largest one the toolkit's numbers are sized for.
constexpr std::int32_t kDefaultPrimeBits = 1024;
constexpr std::int32_t kMaxPrimeBits = 16384;

Z_PK_OP_STATE* stateOf(const Z_CR* object) { return static_cast<Z_PK_OP_STATE*>(object->implState); }

std::int32_t primeBitsOf(const Z_CR* object) {
    const Z_ITEM* item = zi_op_stored(object, kGen, ZI_DH_PARAM_L);
    return item != nullptr && item->tag == ZI_CR_TAG_INT ? item->length : kDefaultPrimeBits;
}

// The prime size: positive and within what the numbers hold.
[[nodiscard]] int applyPrimeBits(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_INT) return Z_ERR_BAD_TYPE;
    if (item->length <= 0 || item->length > kMaxPrimeBits) return Z_ERR_BAD_VALUE;
    return zi_pk_chain_set_int_item(object, chain, item);
}
[[nodiscard]] int defaultPrimeBits(Z_CR*, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler) {
    std::int32_t bits = kDefaultPrimeBits;
    return zi_err_map_status(zi_pk_chain_set_info(chain, handler->itemClass, handler->itemId, &bits));
}

// The subgroup size: at least the private-value length the prime size calls for.
[[nodiscard]] int minimumSubprimeBits(const Z_CR* object, std::uint32_t* bits) {
    return zi_dh_exponent_bits(static_cast<std::uint32_t>(primeBitsOf(object)), bits);
}
[[nodiscard]] int applySubprimeBits(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_INT) return Z_ERR_BAD_TYPE;
    std::uint32_t minimum = 0;
    if (int rc = minimumSubprimeBits(object, &minimum)) return rc;
    if (item->length < 0 || static_cast<std::uint32_t>(item->length) < minimum) return Z_ERR_BAD_VALUE;
    return zi_pk_chain_set_int_item(object, chain, item);
}
[[nodiscard]] int defaultSubprimeBits(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler) {
    std::uint32_t minimum = 0;
    if (int rc = minimumSubprimeBits(object, &minimum)) return rc;
    auto bits = static_cast<std::int32_t>(minimum);
    return zi_err_map_status(zi_pk_chain_set_info(chain, handler->itemClass, handler->itemId, &bits));
}

// Applied from the last element up: the random, the prime size, then the subgroup size,
// whose minimum follows from the prime size.
const Z_CR_ITEM_HANDLER kItems[] = {
    {ZI_DH_PARAM_SUBPRIME_BITS, kGen, 0, applySubprimeBits, defaultSubprimeBits},
    {ZI_DH_PARAM_L, kGen, 0, applyPrimeBits, defaultPrimeBits},
    {kRandomId, kRandomClass, 0, zi_pk_chain_set_random_item, zi_pk_chain_supply_random},
};

const Z_CR_PARAM_HANDLER kParams[] = {
    {ZI_DL_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_NAME, zi_cr_param_get_name, nullptr, 0, ZI_PK_QUERY_METHOD_NAME, ZI_PK_CLASS_QUERY},
    {ZI_DH_PARAMGEN_OP_PRIME_BITS, nullptr, zi_cr_param_set_int, 0, ZI_DH_PARAM_L, kGen},
    {ZI_DH_PARAMGEN_OP_SUBPRIME_BITS, nullptr, zi_cr_param_set_int, 0, ZI_DH_PARAM_SUBPRIME_BITS, kGen},
    {ZI_DH_PARAMGEN_OP_PRIME, zi_cr_param_get_data, nullptr, 0, ZI_DH_ITEM_P, kDh},
    {ZI_DH_PARAMGEN_OP_BASE, zi_cr_param_get_data, nullptr, 0, ZI_DH_ITEM_G, kDh},
    {ZI_PARAMGEN_OP_SELF_TEST, zi_cr_param_self_test_get, zi_cr_param_self_test_set, 0, 0, 0},
};

// What a generation writes into the key: the domain with its subgroup order and cofactor.
constexpr std::uint32_t kDomain = ZI_PK_DOMAIN;
const Z_CR_PARAM_HANDLER kResults[] = {
    {ZI_DH_KEY_J, zi_cr_component_to_key, nullptr, kDomain, ZI_DH_ITEM_COFACTOR, kDh},
    {ZI_DH_KEY_Q, zi_cr_component_to_key, nullptr, kDomain, ZI_DH_ITEM_Q, kDh},
    {ZI_DH_KEY_G, zi_cr_component_to_key, nullptr, kDomain, ZI_DH_ITEM_G, kDh},
    {ZI_DH_KEY_P, zi_cr_component_to_key, nullptr, kDomain, ZI_DH_ITEM_P, kDh},
};

const ZI_PK_METHOD_FN* paramChain() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dh_paramgen_method, nullptr};
    return kList;
}
const Z_PK_ALG_DESC kDesc = {&zi_dh_paramgen_impl.base, paramChain, nullptr, 0, nullptr, nullptr, {0, 0}};

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) {
    void* block = nullptr;
    int rc = zi_op_state_new(object, sizeof(Z_PK_OP_STATE), &block);
    if (rc != 0) return rc;
    auto* state = static_cast<Z_PK_OP_STATE*>(block);
    state->desc = &kDesc;
    state->mode = 1;
    rc = zi_cr_param_handlers_add(object->mem, &state->params, kParams, static_cast<std::int32_t>(std::size(kParams)));
    if (rc == 0) rc = zi_cr_item_handlers_add(object->mem, &state->items, kItems, static_cast<std::int32_t>(std::size(kItems)));
    if (rc == 0) {
        rc = zi_cr_param_handlers_add(object->mem, &state->components, kResults, static_cast<std::int32_t>(std::size(kResults)));
    }
    if (rc != 0) zi_pk_op_detach(object);
    return rc;
}

// The state holds a chain and a random bridge of this object only.
[[nodiscard]] int refuseDuplicate(Z_CR*, Z_CR*) { return Z_ERR_NOT_SUPPORTED; }

[[nodiscard]] int init(Z_CR* object) { return zi_cr_chain_rebuild(object, stateOf(object)); }

// The octets of p in the key: the length of every public value and shared secret on it.
[[nodiscard]] int primeLength(Z_PKEY* key, std::uint32_t* length) {
    Z_DATA p{};
    int rc = Z_PKEY_get_info(key, ZI_DH_KEY_P, &p);
    if (rc != 0) return rc;
    std::uint32_t skip = 0;
    while (skip < p.length && p.data[skip] == 0) ++skip;
    *length = p.length - skip;
    return 0;
}

[[nodiscard]] int generate(Z_CR* object, Z_PKEY* key) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    if (state->chain == nullptr) return Z_ERR_INVALID_STATE;
    if (Z_PKEY_get_type(key) != Z_PKEY_DH) return Z_ERR_BAD_TYPE;
    // The node makes new parameters on every run; its settings go to it again each time.
    state->flags &= ~ZI_PK_ITEMS_APPLIED;
    int rc = zi_pk_op_apply_items(object, state);
    if (rc == 0) rc = zi_err_map_status(zi_pk_chain_paramgen(state->chain, 0));
    if (rc == 0) rc = zi_cr_components_export(object, key, state->chain, state->components, kDomain);
    // The export read the numbers through the item list; the key holds them now.
    for (const Z_CR_PARAM_HANDLER& number : kResults) zi_op_store_remove(object, number.itemClass, number.itemId);
    if (rc == 0 && (state->flags & ZI_PK_SELF_TEST) != 0) {
        std::uint32_t length = 0;
        rc = primeLength(key, &length);
        if (rc == 0) rc = zi_key_agree_self_test(object->ctx, Z_ALG_KE_DH, key, length);
    }
    return rc;
}

const ZI_PROV_ITEM_DATA kData = {&zi_dh_paramgen_impl.base, &kDesc};
const Z_RES_ITEM kItem = {ZI_RES_CR_IMPL, Z_ALG_DH_PARAMETER_GENERATION, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_single,
                          nullptr, &kData};

}  // namespace

const ZI_CR_PARAMGEN_IMPL zi_dh_paramgen_impl = {
    {{1, Z_CR_KIND_PARAMGEN}, attach, zi_pk_op_detach, refuseDuplicate, zi_pk_op_get_info, zi_pk_op_set_info}, init,
    generate, nullptr};

const Z_RES_ITEM* zi_prov_dh_paramgen_item() { return &kItem; }
