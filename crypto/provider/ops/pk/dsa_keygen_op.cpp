// DSA key generation (kind 8, DSA_KEY_GENERATION) over the discrete-logarithm key-generation
// node: the domain p, q, g comes from the settings or from a key, x is drawn in [1, q - 2]
// unless given, y = g^x mod p; the five numbers are written into the caller's DSA key.
//
// Every generation runs on a chain built afresh, so each call gives a new key pair: the node
// itself keeps the pair it made and would hand the same one out again.

#include "dl_op.h"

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
constexpr std::int32_t kGen = ZI_PK_CLASS_DL_KEYGEN;
constexpr std::int32_t kDsa = ZI_PK_CLASS_DSA;
constexpr std::int32_t kAutoEntropySetting = 49008;
constexpr std::int32_t kBitsPerOctet = 8;
// The family words: the requested prime and subprime lengths in bits.
constexpr int kWordL = 0, kWordN = 1;

Z_PK_OP_STATE* stateOf(const Z_CR* object) { return static_cast<Z_PK_OP_STATE*>(object->implState); }

// The bit length a number's octets give, leading zero octets not counted.
std::uint32_t octetBits(const Z_DATA& value) {
    std::uint32_t skip = 0;
    while (skip < value.length && value.data[skip] == 0) ++skip;
    return (value.length - skip) * kBitsPerOctet;
}

// p and q also record L and N, which choose the random generator.
[[nodiscard]] int setDomainNumber(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in) {
    const auto* value = static_cast<const Z_DATA*>(in);
    if (value == nullptr || (value->data == nullptr && value->length != 0)) return Z_ERR_NULL_ARG;
    int rc = zi_cr_param_set_data(object, chain, handler, in);
    if (rc != 0) return rc;
    Z_PK_OP_STATE* state = stateOf(object);
    const int word = handler->itemId == ZI_DSA_ITEM_P ? kWordL : handler->itemId == ZI_DSA_ITEM_Q ? kWordN : -1;
    if (word < 0 || state->familyWords[word] == octetBits(*value)) return 0;
    state->familyWords[word] = octetBits(*value);
    // Other sizes may want another generator: the one chosen for the old ones goes.
    zi_cr_op_data_release(state);
    return 0;
}

// 40406: the domain of a key in (set), or this object's domain into a key (get).
const Z_CR_PARAM_HANDLER kDomain[] = {
    {ZI_DSA_KEY_P, nullptr, setDomainNumber, ZI_PK_CACHED, ZI_DSA_ITEM_P, kGen},
    {ZI_DSA_KEY_Q, nullptr, setDomainNumber, ZI_PK_CACHED, ZI_DSA_ITEM_Q, kGen},
    {ZI_DSA_KEY_G, nullptr, setDomainNumber, ZI_PK_CACHED, ZI_DSA_ITEM_G, kGen},
};

// The domain before goes first: a key without one of the numbers would otherwise leave a mix
// of its numbers and the old ones, on which a generation would make a key of no group.
[[nodiscard]] int domainFromKey(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER*, void* in) {
    auto* key = static_cast<Z_PKEY*>(in);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    for (const Z_CR_PARAM_HANDLER& number : kDomain) zi_op_store_remove(object, number.itemClass, number.itemId);
    for (const Z_CR_PARAM_HANDLER& number : kDomain) {
        Z_DATA value{};
        int rc = Z_PKEY_get_info(key, number.id, &value);
        if (rc == 0 && (value.data == nullptr || value.length == 0)) rc = Z_ERR_NOT_FOUND;
        if (rc == 0) rc = number.set(object, chain, &number, &value);
        if (rc != 0) return rc;
    }
    return 0;
}

[[nodiscard]] int domainIntoKey(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER*, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    for (const Z_CR_PARAM_HANDLER& number : kDomain) {
        if (int rc = zi_cr_component_to_key(object, chain, &number, out)) return rc;
    }
    return 0;
}

// The generated values are read from the chain's class 40; the domain from the item list.
[[nodiscard]] int readGenerated(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out) {
    const Z_CR_PARAM_HANDLER fromChain = {handler->id, nullptr, nullptr, 0, handler->itemId, kDsa};
    return zi_cr_param_get_data(object, chain, &fromChain, out);
}

const Z_CR_PARAM_HANDLER kParams[] = {
    {ZI_DL_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_NAME, zi_cr_param_get_name, nullptr, 0, ZI_PK_QUERY_METHOD_NAME, ZI_PK_CLASS_QUERY},
    {ZI_DSA_OP_P, zi_cr_param_get_data, setDomainNumber, ZI_PK_CACHED, ZI_DSA_ITEM_P, kGen},
    {ZI_DSA_OP_Q, zi_cr_param_get_data, setDomainNumber, ZI_PK_CACHED, ZI_DSA_ITEM_Q, kGen},
    {ZI_DSA_OP_G, zi_cr_param_get_data, setDomainNumber, ZI_PK_CACHED, ZI_DSA_ITEM_G, kGen},
    // Given x or y go to the generation; read back, they are what it made.
    {ZI_DSA_OP_PRIVATE, readGenerated, zi_cr_param_set_data, 0, ZI_DSA_ITEM_X, kGen},
    {ZI_DSA_OP_PUBLIC, readGenerated, zi_cr_param_set_data, 0, ZI_DSA_ITEM_Y, kGen},
    {ZI_DSA_OP_SELF_TEST, zi_cr_param_self_test_get, zi_cr_param_self_test_set, 0, 0, 0},
    {ZI_DSA_OP_PARAMETERS_KEY, domainIntoKey, domainFromKey, 0, 0, 0},
};

const Z_CR_PARAM_HANDLER kExport[] = {
    {ZI_DSA_KEY_P, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE | ZI_PK_CACHED, ZI_DSA_ITEM_P, kGen},
    {ZI_DSA_KEY_Q, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE | ZI_PK_CACHED, ZI_DSA_ITEM_Q, kGen},
    {ZI_DSA_KEY_G, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE | ZI_PK_CACHED, ZI_DSA_ITEM_G, kGen},
    {ZI_DSA_KEY_Y, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, ZI_DSA_ITEM_Y, kDsa},
    {ZI_DSA_KEY_X, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, ZI_DSA_ITEM_X, kDsa},
};

// The generator for a domain without a random setting: the first HMAC_DRBG row of the FIPS
// 186-3 sizes that covers the requested L and N (any row for N = 160 with another L than 1024)
// and can be made.
struct GeneratorRow {
    std::uint32_t L;
    std::uint32_t N;
    std::int32_t algorithm;
};
constexpr GeneratorRow kGenerators[] = {
    {1024, 160, Z_ALG_RANDOM_HMAC_SHA1},   {2048, 224, Z_ALG_RANDOM_HMAC_SHA224}, {2048, 256, Z_ALG_RANDOM_HMAC_SHA256},
    {3072, 256, Z_ALG_RANDOM_HMAC_SHA384}, {3072, 256, Z_ALG_RANDOM_HMAC_SHA512},
};
constexpr std::uint32_t kLegacyN = 160, kLegacyL = 1024;

[[nodiscard]] int chooseGenerator(Z_CR* object, Z_PK_OP_STATE* state) {
    const std::uint32_t L = state->familyWords[kWordL];
    const std::uint32_t N = state->familyWords[kWordN];
    for (const GeneratorRow& row : kGenerators) {
        if (!((row.L >= L && row.N >= N) || (N == kLegacyN && L != kLegacyL))) continue;
        Z_CR* random = nullptr;
        int rc = Z_CR_new(object->ctx, Z_CR_KIND_RANDOM, row.algorithm, 0, &random);
        if (rc == 0) rc = Z_CR_random_init(random);
        std::int32_t on = 1;
        if (rc == 0) rc = Z_CR_set_info(random, kAutoEntropySetting, &on);
        if (rc == Z_ERR_NOT_FOUND || rc == Z_ERR_NOT_AVAILABLE) {
            Z_CR_free(random);
            continue;
        }
        if (rc != 0) {
            Z_CR_free(random);
            return rc;
        }
        Z_CR_free(state->random);
        state->random = random;
        return 0;
    }
    return Z_ERR_NOT_FOUND;
}

[[nodiscard]] int supplyRandom(Z_CR* object, Z_PK_CHAIN*, const Z_CR_ITEM_HANDLER* handler) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (state->random == nullptr) {
        if (int rc = chooseGenerator(object, state)) return rc;
    }
    return zi_cr_chain_apply_own_random(object, state, handler);
}

const Z_CR_ITEM_HANDLER kItems[] = {
    {ZI_DSA_ITEM_P, kGen, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_Q, kGen, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_G, kGen, 0, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_Y, kGen, ZI_PK_OPTIONAL, zi_pk_chain_set_data_item, nullptr},
    {ZI_DSA_ITEM_X, kGen, ZI_PK_OPTIONAL, zi_pk_chain_set_data_item, nullptr},
    {kRandomId, kRandomClass, 0, zi_pk_chain_set_random_item, supplyRandom},
};

const ZI_PK_METHOD_FN* keygenChain() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dl_keygen_method, nullptr};
    return kList;
}
const Z_PK_ALG_DESC kDesc = {&zi_dsa_keygen_impl.base, keygenChain, nullptr, 0, nullptr, nullptr, {0, 0}};

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM*) {
    void* block = nullptr;
    int rc = zi_op_state_new(object, sizeof(Z_PK_OP_STATE), &block);
    if (rc != 0) return rc;
    auto* state = static_cast<Z_PK_OP_STATE*>(block);
    state->desc = &kDesc;
    state->mode = 1;
    state->flags = ZI_PK_NEEDS_RANDOM;
    rc = zi_cr_param_handlers_add(object->mem, &state->params, kParams, static_cast<std::int32_t>(std::size(kParams)));
    if (rc == 0) rc = zi_cr_item_handlers_add(object->mem, &state->items, kItems, static_cast<std::int32_t>(std::size(kItems)));
    if (rc == 0) rc = zi_cr_param_handlers_add(object->mem, &state->components, kExport, static_cast<std::int32_t>(std::size(kExport)));
    if (rc != 0) zi_pk_op_detach(object);
    return rc;
}

[[nodiscard]] int init(Z_CR* object) { return zi_cr_chain_rebuild(object, stateOf(object)); }

[[nodiscard]] int generate(Z_CR* object, Z_PKEY* key, const ZI_CR_IMPL*) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    if (state->chain == nullptr) return Z_ERR_INVALID_STATE;
    int rc = zi_cr_chain_rebuild(object, state);
    if (rc == 0) rc = zi_pk_op_apply_items(object, state);
    if (rc == 0) rc = zi_err_map_status(zi_pk_chain_generate_key(state->chain));
    if (rc == 0) rc = zi_cr_components_export(object, key, state->chain, state->components, ZI_PK_PRIVATE);
    // The export read x and y through the item list's cache; the key holds them now.
    zi_op_store_remove(object, kDsa, ZI_DSA_ITEM_X);
    zi_op_store_remove(object, kDsa, ZI_DSA_ITEM_Y);
    if (rc == 0 && (state->flags & ZI_PK_SELF_TEST) != 0) rc = zi_pkey_pairwise_test(object->ctx, Z_ALG_SHA1_DSA, key, key);
    return rc;
}

const ZI_PROV_ITEM_DATA kData = {&zi_dsa_keygen_impl.base, &kDesc};
const Z_RES_ITEM kItem = {ZI_RES_CR_IMPL, Z_ALG_DSA_KEY_GENERATION, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kData};

}  // namespace

const ZI_CR_KEYGEN_IMPL zi_dsa_keygen_impl = {
    {{1, Z_CR_KIND_KEYGEN}, attach, zi_pk_op_detach, nullptr, zi_pk_op_get_info, zi_pk_op_set_info}, init, generate};

const Z_RES_ITEM* zi_prov_dsa_keygen_item() { return &kItem; }
