// DSA parameter generation (kind 9) over the DSA parameter node: one record for both
// standards, each item naming its variant {settings, random selection, digest selection} as
// its second element. Generation writes the seed, p, q, g, the counter, FIPS 186-2's h and
// FIPS 186-3's index into the caller's key, so anyone can check later that p and q came from
// the seed; verification recomputes them from a key's seed and counter.

#include "dl_op.h"
#include "dl_paramgen_op.h"

#include "asn1/item.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "dispatch/providers.h"
#include "kernel/pk/dl_nodes.h"
#include "kernel/pk/dsa_params.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "pk_handlers.h"
#include "pk_lookup.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_pkey.h"

#include <iterator>
#include <utility>

namespace {

constexpr std::int32_t kRandomClass = 1, kRandomId = 2;
constexpr std::int32_t kDsa = ZI_PK_CLASS_DSA;
constexpr std::int32_t kParam = ZI_PK_CLASS_DSA_PARAMGEN;
// The seed read back after a generation, kept apart from a seed the caller gave.
constexpr std::int32_t kSeedAnswerClass = 43;
// A key's numbers on their way to a verification, kept apart from the generation's settings.
constexpr std::int32_t kCheckClass = 45;
constexpr std::uint32_t kOpt = ZI_PK_OPTIONAL;
constexpr std::int32_t kAutoEntropySetting = 49008;
constexpr std::int32_t kBitsPerOctet = 8;
constexpr std::int32_t kIndexMax = 0xFF;
// The seed a generation draws when none was given: N bits, at most this many octets.
constexpr std::uint32_t kDrawnSeedMax = 64;
// The family words: which sizes the caller set, and the seed length in bits.
constexpr int kWordFlags = 0, kWordSeedBits = 1;
constexpr std::uint32_t kLSet = 0x1, kNSet = 0x2;

Z_PK_OP_STATE* stateOf(const Z_CR* object) { return static_cast<Z_PK_OP_STATE*>(object->implState); }

// ---- the two variants ------------------------------------------------------------------------------

// The per-algorithm part of the record: its settings, the sizes it defaults and checks before
// generating, its random generator and its digest. It begins with the algorithm descriptor,
// which the operation state points to.
struct DsaVariant {
    Z_PK_ALG_DESC desc;
    const Z_CR_PARAM_HANDLER* settings;
    std::int32_t settingCount;
    int (*prepareSizes)(Z_CR* object, Z_PK_OP_STATE* state);
    int (*chooseRandom)(Z_CR* object, Z_PK_OP_STATE* state);
    std::int32_t (*chooseDigest)(std::int32_t L, std::int32_t N);  // 0: none fits
};

const DsaVariant* variantOf(const Z_PK_OP_STATE* state) { return reinterpret_cast<const DsaVariant*>(state->desc); }

std::int32_t storedInt(const Z_CR* object, std::int32_t id) {
    const Z_ITEM* item = zi_op_stored(object, kParam, id);
    return item != nullptr && item->tag == ZI_CR_TAG_INT ? item->length : 0;
}
[[nodiscard]] int storeInt(Z_CR* object, std::int32_t id, std::int32_t value) {
    return zi_op_store_int(object, kParam, id, ZI_CR_TAG_INT, value);
}

// The FIPS 186-3 sizes with their digest and HMAC_DRBG.
struct SizeRow {
    std::int32_t L, N, digest, random;
};
constexpr SizeRow kRows[] = {
    {1024, 160, Z_ALG_SHA1, Z_ALG_RANDOM_HMAC_SHA1},     {2048, 224, Z_ALG_SHA224, Z_ALG_RANDOM_HMAC_SHA224},
    {2048, 256, Z_ALG_SHA256, Z_ALG_RANDOM_HMAC_SHA256}, {3072, 256, Z_ALG_SHA384, Z_ALG_RANDOM_HMAC_SHA384},
    {3072, 256, Z_ALG_SHA512, Z_ALG_RANDOM_HMAC_SHA512},
};
// N for L and L for N when the caller set only one of them.
struct SizePair {
    std::int32_t L, N;
};
constexpr SizePair kPairs[] = {{1024, 160}, {2048, 224}, {3072, 256}};
// Without any size: the smallest pair that FIPS 186-3 still allows for new parameters.
constexpr SizePair kDefault186_3 = {2048, 224};
constexpr std::int32_t kDefault186_2L = 1024, kN186_2 = 160, kMin186_2L = 512, kMax186_2L = 4096, kStep186_2L = 64;

bool fits(const SizeRow& row, std::int32_t L, std::int32_t N) { return row.L >= L && row.N >= N; }

std::int32_t digest186_3(std::int32_t L, std::int32_t N) {
    for (const SizeRow& row : kRows) {
        if (fits(row, L, N)) return row.digest;
    }
    return 0;
}
std::int32_t digest186_2(std::int32_t, std::int32_t) { return Z_ALG_SHA1; }

// A random generator of `algorithm` with automatic entropy, replacing the state's own.
[[nodiscard]] int ownGenerator(Z_CR* object, Z_PK_OP_STATE* state, std::int32_t algorithm) {
    Z_CR* random = nullptr;
    int rc = Z_CR_new(object->ctx, Z_CR_KIND_RANDOM, algorithm, 0, &random);
    if (rc == 0) rc = Z_CR_random_init(random);
    std::int32_t on = 1;
    if (rc == 0) rc = Z_CR_set_info(random, kAutoEntropySetting, &on);
    if (rc != 0) {
        Z_CR_free(random);
        return rc;
    }
    zi_cr_op_data_release(state);
    state->random = random;
    return 0;
}

// The first row covering L and N whose generator can be made; none: 10008.
[[nodiscard]] int random186_3(Z_CR* object, Z_PK_OP_STATE* state) {
    const std::int32_t L = storedInt(object, ZI_DSA_PARAM_L), N = storedInt(object, ZI_DSA_PARAM_N);
    for (const SizeRow& row : kRows) {
        if (!fits(row, L, N)) continue;
        const int rc = ownGenerator(object, state, row.random);
        if (rc == 0) return 0;
        if (rc != Z_ERR_NOT_FOUND && rc != Z_ERR_NOT_AVAILABLE) return rc;
    }
    return Z_ERR_NOT_FOUND;
}
[[nodiscard]] int random186_2(Z_CR* object, Z_PK_OP_STATE* state) { return ownGenerator(object, state, Z_ALG_RANDOM); }

// 40001 of FIPS 186-3: 1024, 2048 or 3072; N follows unless the caller set it.
[[nodiscard]] int setL186_3(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t L = *static_cast<const std::int32_t*>(in);
    Z_PK_OP_STATE* state = stateOf(object);
    for (const SizePair& pair : kPairs) {
        if (pair.L != L) continue;
        if ((state->familyWords[kWordFlags] & kNSet) == 0) {
            if (int rc = storeInt(object, ZI_DSA_PARAM_N, pair.N)) return rc;
        }
        if (int rc = storeInt(object, ZI_DSA_PARAM_L, L)) return rc;
        state->familyWords[kWordFlags] |= kLSet;
        return 0;
    }
    return Z_ERR_BAD_VALUE;
}

// 40407: 160, 224 or 256; L follows unless the caller set it.
[[nodiscard]] int setN186_3(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t N = *static_cast<const std::int32_t*>(in);
    Z_PK_OP_STATE* state = stateOf(object);
    for (const SizePair& pair : kPairs) {
        if (pair.N != N) continue;
        if ((state->familyWords[kWordFlags] & kLSet) == 0) {
            if (int rc = storeInt(object, ZI_DSA_PARAM_L, pair.L)) return rc;
        }
        if (int rc = storeInt(object, ZI_DSA_PARAM_N, N)) return rc;
        state->familyWords[kWordFlags] |= kNSet;
        return 0;
    }
    return Z_ERR_BAD_VALUE;
}

// Before generating: a size pair FIPS 186-3 knows (once the caller chose N), or the default.
[[nodiscard]] int sizes186_3(Z_CR* object, Z_PK_OP_STATE* state) {
    if (storedInt(object, ZI_DSA_PARAM_L) == 0) {
        int rc = storeInt(object, ZI_DSA_PARAM_L, kDefault186_3.L);
        if (rc == 0) rc = storeInt(object, ZI_DSA_PARAM_N, kDefault186_3.N);
        if (rc != 0) return rc;
    }
    const std::int32_t L = storedInt(object, ZI_DSA_PARAM_L), N = storedInt(object, ZI_DSA_PARAM_N);
    if ((state->familyWords[kWordFlags] & kNSet) != 0) {
        bool known = false;
        for (const SizeRow& row : kRows) known = known || (row.L == L && row.N == N);
        if (!known) return Z_ERR_BAD_VALUE;
    }
    state->familyWords[kWordSeedBits] = static_cast<std::uint32_t>(N);
    return 0;
}

// 40001 of FIPS 186-2: 512 to 4096 in steps of 64; N is 160.
[[nodiscard]] int setL186_2(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t L = *static_cast<const std::int32_t*>(in);
    if (L < kMin186_2L || L > kMax186_2L || L % kStep186_2L != 0) return Z_ERR_BAD_VALUE;
    int rc = storeInt(object, ZI_DSA_PARAM_L, L);
    if (rc == 0) rc = storeInt(object, ZI_DSA_PARAM_N, kN186_2);
    if (rc == 0) stateOf(object)->familyWords[kWordFlags] |= kLSet;
    return rc;
}

[[nodiscard]] int sizes186_2(Z_CR* object, Z_PK_OP_STATE* state) {
    if (storedInt(object, ZI_DSA_PARAM_L) == 0) {
        int rc = storeInt(object, ZI_DSA_PARAM_L, kDefault186_2L);
        if (rc == 0) rc = storeInt(object, ZI_DSA_PARAM_N, kN186_2);
        if (rc != 0) return rc;
    }
    state->familyWords[kWordSeedBits] = kN186_2;
    return 0;
}

// ---- settings every variant has ---------------------------------------------------------------------

// 40404 set: the seed of the next generations, 20 to 192 octets.
[[nodiscard]] int seedSet(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in) {
    const auto* seed = static_cast<const Z_DATA*>(in);
    if (seed == nullptr || (seed->data == nullptr && seed->length != 0)) return Z_ERR_NULL_ARG;
    if (seed->length < static_cast<std::uint32_t>(ZI_DSA_186_2_SEED_BYTES) || seed->length > ZI_DSA_SEED_MAX) {
        return Z_ERR_BAD_LENGTH;
    }
    return zi_cr_param_set_data(object, chain, handler, in);
}

// The chain's bytes of (cls, id) into a fresh buffer of the object's memory; none: 10008.
[[nodiscard]] int chainBytes(Z_CR* object, Z_PK_CHAIN* chain, std::int32_t cls, std::int32_t id, Z_DATA* out,
                             std::uint32_t* size) {
    Z_DATA query{0, nullptr};
    int rc = zi_err_map_status(zi_pk_chain_get_info(chain, cls, id, &query));
    if (rc != 0) return rc;
    if (query.length == 0) return Z_ERR_NOT_FOUND;
    void* block = nullptr;
    if ((rc = zi_mem_alloc_zero(object->mem, query.length, &block)) != 0) return rc;
    *out = {query.length, static_cast<std::uint8_t*>(block)};
    *size = query.length;
    rc = zi_err_map_status(zi_pk_chain_get_info(chain, cls, id, out));
    if (rc == 0 && out->length > query.length) rc = Z_ERR_BAD_LENGTH;
    if (rc != 0) {
        zi_mem_free_wipe(object->mem, block, query.length);
        *out = {0, nullptr};
    }
    return rc;
}

// 40404 get: the seed of the last generation, else the one the caller gave.
[[nodiscard]] int seedGet(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Z_DATA value{};
    std::uint32_t size = 0;
    int rc = chain != nullptr ? chainBytes(object, chain, kDsa, ZI_DSA_ITEM_SEED, &value, &size) : Z_ERR_NOT_FOUND;
    if (rc == 0) {
        rc = zi_op_store_bytes(object, kSeedAnswerClass, handler->itemId, value.data, value.length);
        zi_mem_free_wipe(object->mem, value.data, size);
        if (rc != 0) return rc;
    } else if (rc != Z_ERR_NOT_FOUND) {
        return rc;
    }
    const Z_ITEM* item = zi_op_stored(object, rc == 0 ? kSeedAnswerClass : kDsa, handler->itemId);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    *static_cast<Z_DATA*>(out) = {static_cast<std::uint32_t>(item->length), item->data};
    return 0;
}

// 30022: the digest object is initialised and its method kept for the chain.
[[nodiscard]] int digestSet(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in) {
    auto* digest = static_cast<Z_CR*>(in);
    if (digest == nullptr) return Z_ERR_NULL_ARG;
    if (int rc = Z_CR_digest_init(digest)) return rc;
    return zi_cr_param_set_digest_object(object, chain, handler, in);
}

// 40405: the index is one octet of the generator's hash input.
[[nodiscard]] int indexSet(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t index = *static_cast<const std::int32_t*>(in);
    if (index < 0 || index > kIndexMax) return Z_ERR_BAD_VALUE;
    return zi_cr_param_set_int(object, chain, handler, in);
}

// The settings both standards share; each variant adds its sizes.
const Z_CR_PARAM_HANDLER kCommonSettings[] = {
    {ZI_DL_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, kRandomId, kRandomClass},
    {ZI_DL_OP_NAME, zi_cr_param_get_name, nullptr, 0, ZI_PK_QUERY_METHOD_NAME, ZI_PK_CLASS_QUERY},
    {ZI_DSA_PARAMGEN_OP_SEED, seedGet, seedSet, 0, ZI_DSA_ITEM_SEED, kDsa},
    {ZI_DSA_PARAMGEN_OP_DIGEST_OBJECT, nullptr, digestSet, 0, ZI_DSA_PARAM_DIGEST, kParam},
    {ZI_DSA_PARAMGEN_OP_INDEX, zi_cr_int_setting_get, indexSet, ZI_PK_CACHED, ZI_DSA_PARAM_INDEX, kParam},
    {ZI_PARAMGEN_OP_SELF_TEST, zi_cr_param_self_test_get, zi_cr_param_self_test_set, 0, 0, 0},
};
const Z_CR_PARAM_HANDLER kSettings186_3[] = {
    {ZI_DSA_PARAMGEN_OP_L, zi_cr_int_setting_get, setL186_3, ZI_PK_CACHED, ZI_DSA_PARAM_L, kParam},
    {ZI_DSA_PARAMGEN_OP_N, zi_cr_int_setting_get, setN186_3, ZI_PK_CACHED, ZI_DSA_PARAM_N, kParam},
};
const Z_CR_PARAM_HANDLER kSettings186_2[] = {
    {ZI_DSA_PARAMGEN_OP_L, zi_cr_int_setting_get, setL186_2, ZI_PK_CACHED, ZI_DSA_PARAM_L, kParam},
};

// ---- items to the chain ----------------------------------------------------------------------------

Z_CR* heldRandom(const Z_CR* object) {
    const Z_ITEM* item = zi_op_stored(object, kRandomClass, kRandomId);
    return item != nullptr && item->tag == ZI_CR_TAG_OBJECT ? reinterpret_cast<Z_CR*>(item->data) : nullptr;
}

// Without a random setting: the variant's generator, made afresh for each generation.
[[nodiscard]] int supplyRandom(Z_CR* object, Z_PK_CHAIN*, const Z_CR_ITEM_HANDLER* handler) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (int rc = variantOf(state)->chooseRandom(object, state)) return rc;
    return zi_cr_chain_apply_own_random(object, state, handler);
}

// Without a digest object: the variant's digest for the sizes.
[[nodiscard]] int supplyDigest(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler) {
    const std::int32_t algorithm =
        variantOf(stateOf(object))->chooseDigest(storedInt(object, ZI_DSA_PARAM_L), storedInt(object, ZI_DSA_PARAM_N));
    if (algorithm == 0) return Z_ERR_NOT_FOUND;
    const Z_DIGEST_METHOD* method = nullptr;
    if (int rc = zi_cr_random_new_by_id(object->ctx, algorithm, &method)) return rc;
    return zi_err_map_status(
        zi_pk_chain_set_info(chain, handler->itemClass, handler->itemId, const_cast<Z_DIGEST_METHOD*>(method)));
}

// A given seed must carry at least N bits; it goes to the chain as it is.
[[nodiscard]] int applySeed(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_BYTES) return Z_ERR_BAD_TYPE;
    const std::uint32_t bits = stateOf(object)->familyWords[kWordSeedBits];
    if (static_cast<std::uint32_t>(item->length) * kBitsPerOctet < bits) return Z_ERR_BAD_LENGTH;
    return zi_pk_chain_set_data_item(object, chain, item);
}
// Without a seed: N bits (at least the node's minimum) from the generation's random object.
[[nodiscard]] int drawSeed(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler) {
    Z_PK_OP_STATE* state = stateOf(object);
    Z_CR* random = heldRandom(object);
    if (random == nullptr) random = state->random;
    if (random == nullptr) return Z_ERR_INVALID_STATE;
    std::uint32_t length = (state->familyWords[kWordSeedBits] + kBitsPerOctet - 1) / kBitsPerOctet;
    if (length < static_cast<std::uint32_t>(ZI_DSA_186_2_SEED_BYTES)) length = ZI_DSA_186_2_SEED_BYTES;
    if (length > kDrawnSeedMax) length = kDrawnSeedMax;
    std::uint8_t seed[kDrawnSeedMax];
    std::uint32_t written = 0;
    int rc = Z_CR_random_generate(random, length, seed, &written);
    if (rc == 0 && written != length) rc = Z_ERR_FAILED;
    Z_DATA value{length, seed};
    if (rc == 0) rc = zi_err_map_status(zi_pk_chain_set_info(chain, handler->itemClass, handler->itemId, &value));
    zi_mem_wipe(seed, sizeof seed);
    return rc;
}

// Applied from the last element up: the random first (a drawn seed comes from it), then the
// sizes, the digest, the seed and the index.
const Z_CR_ITEM_HANDLER kGenerationItems[] = {
    {ZI_DSA_PARAM_INDEX, kParam, kOpt, zi_pk_chain_set_int_item, nullptr},
    {ZI_DSA_ITEM_SEED, kDsa, 0, applySeed, drawSeed},
    {ZI_DSA_PARAM_DIGEST, kParam, 0, zi_pk_chain_set_pointer_item, supplyDigest},
    {ZI_DSA_PARAM_N, kParam, 0, zi_pk_chain_set_int_item, nullptr},
    {ZI_DSA_PARAM_L, kParam, 0, zi_pk_chain_set_int_item, nullptr},
    {kRandomId, kRandomClass, 0, zi_pk_chain_set_random_item, supplyRandom},
};

// ---- results into a key ------------------------------------------------------------------------------

// The chain's number (class 40) into the key under the descriptor id; an empty one is absent.
[[nodiscard]] int numberToKey(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* key) {
    Z_DATA value{};
    std::uint32_t size = 0;
    int rc = chainBytes(object, chain, handler->itemClass, handler->itemId, &value, &size);
    if (rc != 0) return rc;
    rc = Z_PKEY_set_info(static_cast<Z_PKEY*>(key), handler->id, &value);
    zi_mem_free_wipe(object->mem, value.data, size);
    return rc;
}
[[nodiscard]] int integerToKey(Z_CR*, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* key) {
    std::int32_t value = 0;
    int rc = zi_err_map_status(zi_pk_chain_get_info(chain, handler->itemClass, handler->itemId, &value));
    return rc != 0 ? rc : Z_PKEY_set_info(static_cast<Z_PKEY*>(key), handler->id, &value);
}

// What a generation hands out; h only FIPS 186-2 has.
constexpr std::uint32_t kDomain = ZI_PK_DOMAIN;
const Z_CR_PARAM_HANDLER kResults[] = {
    {ZI_DSA_KEY_INDEX, integerToKey, nullptr, kDomain, ZI_DSA_PARAM_INDEX, kParam},
    {ZI_DSA_KEY_H, numberToKey, nullptr, kDomain | ZI_PK_TOLERATED, ZI_DSA_ITEM_H, kDsa},
    {ZI_DSA_KEY_COUNTER, integerToKey, nullptr, kDomain, ZI_DSA_ITEM_COUNTER, kDsa},
    {ZI_DSA_KEY_G, numberToKey, nullptr, kDomain, ZI_DSA_ITEM_G, kDsa},
    {ZI_DSA_KEY_Q, numberToKey, nullptr, kDomain, ZI_DSA_ITEM_Q, kDsa},
    {ZI_DSA_KEY_P, numberToKey, nullptr, kDomain, ZI_DSA_ITEM_P, kDsa},
    {ZI_DSA_KEY_SEED, numberToKey, nullptr, kDomain, ZI_DSA_ITEM_SEED, kDsa},
};

bool isDsaKey(Z_PKEY* key) {
    const std::int32_t type = Z_PKEY_get_type(key);
    return type == Z_PKEY_DSA || type == Z_PKEY_DSA_PARAMS;
}

// A digest shorter than N bits is a bad size choice, as every other refused size is.
[[nodiscard]] int mapNodeStatus(ZiStatus status) {
    if (status == ZI_DSA_ST_DIGEST_TOO_SHORT) return Z_ERR_BAD_VALUE;
    return zi_err_map_status(status);
}

// ---- the record ---------------------------------------------------------------------------------------

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const void* extra = nullptr;
    int rc = item != nullptr ? zi_op_item_extra(item, &extra) : Z_ERR_NULL_ARG;
    if (rc != 0) return rc;
    const auto* variant = static_cast<const DsaVariant*>(extra);
    void* block = nullptr;
    if ((rc = zi_op_state_new(object, sizeof(Z_PK_OP_STATE), &block)) != 0) return rc;
    auto* state = static_cast<Z_PK_OP_STATE*>(block);
    state->desc = &variant->desc;
    state->mode = 1;
    rc = zi_cr_param_handlers_add(object->mem, &state->params, kCommonSettings,
                                  static_cast<std::int32_t>(std::size(kCommonSettings)));
    if (rc == 0) rc = zi_cr_param_handlers_add(object->mem, &state->params, variant->settings, variant->settingCount);
    if (rc == 0) {
        rc = zi_cr_item_handlers_add(object->mem, &state->items, kGenerationItems,
                                     static_cast<std::int32_t>(std::size(kGenerationItems)));
    }
    if (rc == 0) {
        rc = zi_cr_param_handlers_add(object->mem, &state->components, kResults, static_cast<std::int32_t>(std::size(kResults)));
    }
    if (rc != 0) zi_pk_op_detach(object);
    return rc;
}

[[nodiscard]] int init(Z_CR* object) { return zi_cr_chain_rebuild(object, stateOf(object)); }

[[nodiscard]] int generate(Z_CR* object, Z_PKEY* key) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    if (state->chain == nullptr) return Z_ERR_INVALID_STATE;
    if (!isDsaKey(key)) return Z_ERR_BAD_TYPE;
    int rc = variantOf(state)->prepareSizes(object, state);
    if (rc != 0) return rc;
    // Every generation hands the chain its settings again: the node forgets a given seed once
    // it has used it, and a generator without one draws its seed afresh.
    state->flags &= ~ZI_PK_ITEMS_APPLIED;
    rc = zi_pk_op_apply_items(object, state);
    if (rc == 0) rc = mapNodeStatus(zi_pk_chain_paramgen(state->chain, 0));
    if (rc == 0) rc = zi_cr_components_export(object, key, state->chain, state->components, kDomain);
    if (rc == 0 && (state->flags & ZI_PK_SELF_TEST) != 0) {
        rc = zi_pkey_keygen_check(object->ctx, Z_ALG_DSA_KEY_GENERATION, Z_PKEY_DSA, ZI_DSA_OP_PARAMETERS_KEY, key);
    }
    return rc;
}

// ---- verification -------------------------------------------------------------------------------------

[[nodiscard]] int integerFromKey(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* key) {
    std::int32_t value = 0;
    int rc = Z_PKEY_get_info(static_cast<Z_PKEY*>(key), handler->id, &value);
    return rc != 0 ? rc : zi_op_store_int(object, handler->itemClass, handler->itemId, ZI_CR_TAG_INT, value);
}

// A key's numbers; g and the index may be absent.
constexpr std::uint32_t kCheckRoles = ZI_PK_DOMAIN | ZI_PK_PRIVATE | ZI_PK_PUBLIC;
const Z_CR_PARAM_HANDLER kCheckComponents[] = {
    {ZI_DSA_KEY_INDEX, nullptr, integerFromKey, kDomain | kOpt, ZI_DSA_PARAM_INDEX, kCheckClass},
    {ZI_DSA_KEY_COUNTER, nullptr, integerFromKey, kDomain, ZI_DSA_ITEM_COUNTER, kCheckClass},
    {ZI_DSA_KEY_SEED, nullptr, zi_cr_component_from_key, kDomain, ZI_DSA_ITEM_SEED, kCheckClass},
    {ZI_DSA_KEY_G, nullptr, zi_cr_component_from_key, kDomain | kOpt, ZI_DSA_ITEM_G, kCheckClass},
    {ZI_DSA_KEY_Q, nullptr, zi_cr_component_from_key, kDomain, ZI_DSA_ITEM_Q, kCheckClass},
    {ZI_DSA_KEY_P, nullptr, zi_cr_component_from_key, kDomain, ZI_DSA_ITEM_P, kCheckClass},
};

// A checked number goes to the node under its own class: the index to the settings, the
// rest to the numbers.
std::int32_t nodeClassOf(std::int32_t id) { return id == ZI_DSA_PARAM_INDEX ? kParam : kDsa; }
[[nodiscard]] int applyChecked(Z_CR*, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag == ZI_CR_TAG_INT) {
        std::int32_t value = item->length;
        return zi_err_map_status(zi_pk_chain_set_info(chain, nodeClassOf(item->id), item->id, &value));
    }
    if (item->tag != ZI_CR_TAG_BYTES) return Z_ERR_BAD_TYPE;
    Z_DATA value{static_cast<std::uint32_t>(item->length), item->data};
    return zi_err_map_status(zi_pk_chain_set_info(chain, nodeClassOf(item->id), item->id, &value));
}
// The digest of the key's sizes unless a digest object was given.
[[nodiscard]] int supplyCheckDigest(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler) {
    return supplyDigest(object, chain, handler);
}

// Applied from the last element up: p and q before the seed, whose length the node checks
// against q.
const Z_CR_ITEM_HANDLER kCheckItems[] = {
    {ZI_DSA_PARAM_INDEX, kCheckClass, kOpt, applyChecked, nullptr},
    {ZI_DSA_ITEM_COUNTER, kCheckClass, 0, applyChecked, nullptr},
    {ZI_DSA_ITEM_SEED, kCheckClass, 0, applyChecked, nullptr},
    {ZI_DSA_ITEM_G, kCheckClass, kOpt, applyChecked, nullptr},
    {ZI_DSA_PARAM_DIGEST, kParam, 0, zi_pk_chain_set_pointer_item, supplyCheckDigest},
    {ZI_DSA_ITEM_Q, kCheckClass, 0, applyChecked, nullptr},
    {ZI_DSA_ITEM_P, kCheckClass, 0, applyChecked, nullptr},
    {kRandomId, kRandomClass, 0, zi_pk_chain_set_random_item, zi_pk_chain_supply_random},
};

std::int32_t bitsOfStored(const Z_CR* object, std::int32_t id) {
    const Z_ITEM* item = zi_op_stored(object, kCheckClass, id);
    if (item == nullptr || item->tag != ZI_CR_TAG_BYTES) return 0;
    std::int32_t skip = 0;
    while (skip < item->length && item->data[skip] == 0) ++skip;
    if (skip == item->length) return 0;
    std::int32_t bits = (item->length - skip) * kBitsPerOctet;
    for (std::uint8_t top = item->data[skip]; (top & 0x80) == 0; top = static_cast<std::uint8_t>(top << 1)) --bits;
    return bits;
}

void dropChecked(Z_CR* object) {
    for (const Z_CR_PARAM_HANDLER& number : kCheckComponents) zi_op_store_remove(object, kCheckClass, number.itemId);
}

// Runs the node's check on the key's numbers in a chain of their own; the generation's chain
// is made afresh after, so nothing of the key stays behind in it.
[[nodiscard]] int checkOnFreshChain(Z_CR* object, Z_PK_OP_STATE* state, Z_PKEY* key, std::int32_t* valid) {
    ZI_HANDLER_NODE* components = nullptr;
    ZI_HANDLER_NODE* items = nullptr;
    int rc = zi_cr_param_handlers_add(object->mem, &components, kCheckComponents,
                                      static_cast<std::int32_t>(std::size(kCheckComponents)));
    if (rc == 0) rc = zi_cr_checks_run(object, key, components, kCheckRoles, kOpt);
    if (rc == 0) rc = zi_cr_item_handlers_add(object->mem, &items, kCheckItems, static_cast<std::int32_t>(std::size(kCheckItems)));
    if (rc == 0) rc = zi_cr_chain_rebuild(object, state);
    // The digest follows the key's sizes, as it followed the settings when the key was made.
    const std::int32_t savedL = storedInt(object, ZI_DSA_PARAM_L), savedN = storedInt(object, ZI_DSA_PARAM_N);
    if (rc == 0) rc = storeInt(object, ZI_DSA_PARAM_L, bitsOfStored(object, ZI_DSA_ITEM_P));
    if (rc == 0) rc = storeInt(object, ZI_DSA_PARAM_N, bitsOfStored(object, ZI_DSA_ITEM_Q));
    if (rc == 0) rc = zi_cr_items_apply(object, state->chain, items);
    if (rc == 0) rc = mapNodeStatus(zi_pk_chain_paramcheck(state->chain, valid, 0));
    for (const auto& [id, saved] : {std::pair{ZI_DSA_PARAM_L, savedL}, std::pair{ZI_DSA_PARAM_N, savedN}}) {
        if (saved != 0) {
            if (int restored = storeInt(object, id, saved); rc == 0) rc = restored;
        } else {
            zi_op_store_remove(object, kParam, id);
        }
    }
    dropChecked(object);
    zi_cr_handlers_free(object->mem, &components);
    zi_cr_handlers_free(object->mem, &items);
    if (int rebuilt = zi_cr_chain_rebuild(object, state); rc == 0) rc = rebuilt;
    return rc;
}

[[nodiscard]] int verify(Z_CR* object, Z_PKEY* key, std::int32_t* result) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (key == nullptr || result == nullptr) return Z_ERR_NULL_ARG;
    if (state->chain == nullptr) return Z_ERR_INVALID_STATE;
    if (!isDsaKey(key)) return Z_ERR_BAD_TYPE;
    std::int32_t valid = 0;
    int rc = checkOnFreshChain(object, state, key, &valid);
    if (rc != 0) return rc;
    *result = valid == 1 ? 0 : Z_ERR_FAILED;
    return 0;
}

// ---- items -----------------------------------------------------------------------------------------------

const ZI_PK_METHOD_FN* chain186_2() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dsa_paramgen_186_2_method, nullptr};
    return kList;
}
const ZI_PK_METHOD_FN* chain186_3() {
    static const ZI_PK_METHOD_FN kList[] = {zi_pk_dsa_paramgen_186_3_method, nullptr};
    return kList;
}

const DsaVariant k186_2 = {{&zi_dsa_paramgen_impl.base, chain186_2, nullptr, 0, nullptr, nullptr, {Z_ALG_SHA1, 0}},
                           kSettings186_2,
                           static_cast<std::int32_t>(std::size(kSettings186_2)),
                           sizes186_2,
                           random186_2,
                           digest186_2};
const DsaVariant k186_3 = {{&zi_dsa_paramgen_impl.base, chain186_3, nullptr, 0, nullptr, nullptr, {0, 0}},
                           kSettings186_3,
                           static_cast<std::int32_t>(std::size(kSettings186_3)),
                           sizes186_3,
                           random186_3,
                           digest186_3};

const ZI_PROV_ITEM_DATA kData186_2 = {&zi_dsa_paramgen_impl.base, &k186_2};
const ZI_PROV_ITEM_DATA kData186_3 = {&zi_dsa_paramgen_impl.base, &k186_3};
const Z_RES_ITEM kItems[] = {
    {ZI_RES_CR_IMPL, Z_ALG_DSA_PARAMETER_GENERATION, ZI_PROV_DEFAULT_SET, &ZI_PROVIDER_SOFTWARE, zi_prov_get_dsa, nullptr,
     &kData186_2},
    {ZI_RES_CR_IMPL, Z_ALG_DSA_FIPS186_3_PARAMETER_GENERATION, ZI_PROV_DEFAULT_SET, &ZI_PROVIDER_SOFTWARE, zi_prov_get_dsa,
     nullptr, &kData186_3},
};

}  // namespace

const ZI_CR_PARAMGEN_IMPL zi_dsa_paramgen_impl = {
    {{1, Z_CR_KIND_PARAMGEN}, attach, zi_pk_op_detach, nullptr, zi_pk_op_get_info, zi_pk_op_set_info}, init, generate,
    verify};

const Z_RES_ITEM* zi_prov_dsa_paramgen_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kItems)) ? &kItems[index] : nullptr;
}
