// The RSA key-generation objects (kind 8): multi-prime generation (RSA_KEY_GENERATION and
// RSA_KEY_GENERATION_VENDOR), X9.31 and FIPS 186-3 generation over the key-generation nodes.
// Settings become chain items; after generation the key's numbers are written into the
// caller's key object.

#include "rsa_op.h"

#include "asn1/item.h"
#include "base/status.h"
#include "kernel/pk/rsa_nodes.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "pk_handlers.h"
#include "pkey_self_tests.h"
#include "rsa_op_chains.h"
#include "dispatch/providers.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_pkey.h"

#include <iterator>

namespace {

constexpr std::int32_t kDefaultPrimes = 2;
constexpr std::int32_t kDefaultBits = 1024;
// Big-endian 65537, in the same minimal form that setExponent stores.
constexpr std::uint8_t kDefaultExponent[] = {0x01, 0x00, 0x01};
constexpr std::int32_t kGen = ZI_PK_CLASS_RSA_KEYGEN;
constexpr std::int32_t kKeyPrimeCount = 2008;
constexpr std::uint32_t kFips186_3 = 0x1;  // family word 1: FIPS 186-3 rules
constexpr std::uint32_t kMultiPrime = 0x2;  // family word 1: the prime count must be above 1

// The cast is unchecked: it holds because attach makes implState a Z_PK_OP_STATE. Call it only on
// an object that is attached.
Z_PK_OP_STATE* stateOf(const Z_CR* object) { return static_cast<Z_PK_OP_STATE*>(object->implState); }

// 40101: for the multi-prime generations more than one prime; the others take it and ignore it.
[[nodiscard]] int setPrimes(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t count = *static_cast<const std::int32_t*>(in);
    // This comes before the range check, so for X9.31 and FIPS 186-3 even a count of 1 gives
    // success and nothing is stored.
    if ((stateOf(object)->familyWords[1] & kMultiPrime) == 0) return 0;
    if (count <= 1) return Z_ERR_BAD_VALUE;
    return zi_cr_param_set_int(object, chain, handler, in);
}

[[nodiscard]] int getPrimes(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    // Reads the object's stored item and never the chain, so it works before init and generate can
    // call it with a null chain. An integer item carries its value in the length field; with no
    // item the answer is the default of 2.
    const Z_ITEM* item = zi_op_stored(object, handler->itemClass, handler->itemId);
    *static_cast<std::int32_t*>(out) = item != nullptr ? item->length : kDefaultPrimes;
    return 0;
}

// 40001 and 40102 under FIPS 186-3: 1024, 2048 or 3072 bits, which set the required strength;
// an odd exponent above 65536.
[[nodiscard]] int setBits(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    Z_PK_OP_STATE* state = stateOf(object);
    if ((state->familyWords[1] & kFips186_3) != 0) {
        const std::int32_t bits = *static_cast<const std::int32_t*>(in);
        if (bits != 1024 && bits != 2048 && bits != 3072) return Z_ERR_BAD_VALUE;
        // Records the strength that fipsRandom later asks of the generator: 1024 bits need 80,
        // 2048 need 112 and 3072 need 128. The other generations leave this word alone and take
        // the size without a check here.
        state->familyWords[0] = bits == 1024 ? 80 : bits == 2048 ? 112 : 128;
    }
    return zi_cr_param_set_int(object, chain, handler, in);
}

// The exponent as an integer, kept as minimal big-endian bytes.
[[nodiscard]] int setExponent(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    const auto e = static_cast<std::uint32_t>(*static_cast<const std::int32_t*>(in));
    // 65537 is the smallest exponent that passes under FIPS 186-3. The other generations refuse
    // only zero, in the next check.
    if ((stateOf(object)->familyWords[1] & kFips186_3) != 0 && ((e & 1) == 0 || e <= 65536)) return Z_ERR_BAD_VALUE;
    if (e == 0) return Z_ERR_BAD_VALUE;
    std::uint8_t bytes[4] = {static_cast<std::uint8_t>(e >> 24), static_cast<std::uint8_t>(e >> 16),
                             static_cast<std::uint8_t>(e >> 8), static_cast<std::uint8_t>(e)};
    // Leading zero bytes are dropped, but the limit of 3 always leaves one byte. 65537 is 00 01 00
    // 01, so skip becomes 1 and the three bytes 01 00 01 are stored; 3 becomes the single byte 03.
    std::uint32_t skip = 0;
    while (skip < 3 && bytes[skip] == 0) ++skip;
    return zi_op_store_bytes(object, handler->itemClass, handler->itemId, bytes + skip, 4 - skip);
}

// The order matters in one place: generate takes the prime-count row as kParams[2], so a row
// inserted before it would make generate read another item. Both random settings share one item,
// (class 1, id 2), so they are two ways to fill the same slot.
const Z_CR_PARAM_HANDLER kParams[] = {
    {ZI_RSA_OP_RANDOM_OBJECT, nullptr, zi_cr_param_set_random, 0, 2, 1},
    {ZI_RSA_OP_RANDOM_BY_SEED, nullptr, zi_cr_param_set_random_by_seed, 0, 2, 1},
    {ZI_RSA_KEYGEN_PRIMES_SETTING, getPrimes, setPrimes, ZI_PK_CACHED, ZI_RSA_KEYGEN_PRIMES, kGen},
    {ZI_RSA_KEYGEN_BITS_SETTING, zi_cr_int_setting_get, setBits, ZI_PK_CACHED, ZI_RSA_KEYGEN_BITS, kGen},
    {ZI_RSA_KEYGEN_EXPONENT_SETTING, nullptr, setExponent, 0, ZI_RSA_KEYGEN_EXPONENT, kGen},
    {ZI_RSA_OP_OUTPUT_LENGTH, zi_cr_int_setting_get, nullptr, 0, ZI_PK_QUERY_LENGTH, ZI_PK_CLASS_QUERY},
    {ZI_RSA_KEYGEN_SELF_TEST, zi_cr_param_self_test_get, zi_cr_param_self_test_set, 0, 0, 0},
};

// Missing settings: 1024 bits, 65537, two primes (then also cached).
[[nodiscard]] int defaultBits(Z_CR*, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER*) {
    // Goes to the chain only and is not stored on the object. Under FIPS 186-3 no strength has
    // been recorded in this case, and fipsRandom then assumes 80, which fits these 1024 bits.
    std::int32_t bits = kDefaultBits;
    return zi_err_map_status(zi_pk_chain_set_info(chain, kGen, ZI_RSA_KEYGEN_BITS, &bits));
}
[[nodiscard]] int defaultExponent(Z_CR*, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER*) {
    // Z_DATA holds a writable pointer, so the const of the shared array is cast away.
    Z_DATA e{sizeof kDefaultExponent, const_cast<std::uint8_t*>(kDefaultExponent)};
    return zi_err_map_status(zi_pk_chain_set_info(chain, kGen, ZI_RSA_KEYGEN_EXPONENT, &e));
}
[[nodiscard]] int defaultPrimes(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER*) {
    // The count is stored on the object as well as set in the chain, so a later pass over the
    // items finds it there and applies it like a caller's setting.
    int rc = zi_op_store_int(object, kGen, ZI_RSA_KEYGEN_PRIMES, ZI_CR_TAG_INT, kDefaultPrimes);
    std::int32_t primes = kDefaultPrimes;
    return rc != 0 ? rc : zi_err_map_status(zi_pk_chain_set_info(chain, kGen, ZI_RSA_KEYGEN_PRIMES, &primes));
}
// FIPS 186-3 generation draws from the first HMAC generator strong enough for the modulus.
[[nodiscard]] int fipsRandom(Z_CR* object, Z_PK_OP_STATE* state) {
    struct Row {
        std::uint32_t strength;
        std::int32_t algorithm;
    };
    // Rows must stay in order of rising strength, because the first one that is strong enough and
    // available wins. A need of 112 skips the first row; a need of 128 starts at the third and has
    // two more to fall back on.
    static constexpr Row kTable[] = {{80, 100015}, {112, 100016}, {128, 100017}, {128, 100018}, {128, 100019}};
    // Zero means that no modulus size was set, so the default of 1024 bits applies with its
    // strength of 80.
    const std::uint32_t required = state->familyWords[0] != 0 ? state->familyWords[0] : 80;
    for (const Row& row : kTable) {
        if (row.strength < required) continue;
        Z_CR* random = nullptr;
        int rc = Z_CR_new(object->ctx, Z_CR_KIND_RANDOM, row.algorithm, 0, &random);
        if (rc == 0) rc = Z_CR_random_init(random);
        // Only an absent or unavailable generator moves on to the next row; any other failure ends
        // the search and is returned.
        if (rc == Z_ERR_NOT_FOUND || rc == Z_ERR_NOT_AVAILABLE) {
            // Each turn has its own pointer, so an object that was made but would not initialise
            // has to be freed before the next turn.
            Z_CR_free(random);
            continue;
        }
        if (rc != 0) {
            Z_CR_free(random);
            return rc;
        }
        // The state owns its generator: the old one is released before the new one takes its
        // place, and from here on the state is responsible for freeing it.
        Z_CR_free(state->random);
        state->random = random;
        return 0;
    }
    return Z_ERR_NOT_SUPPORTED;
}

// Runs when the caller set no random object. FIPS 186-3 generation uses a generator picked by
// strength instead of the context's default; it is kept in the state, so a later pass hands the
// same one to the chain again.
[[nodiscard]] int supplyRandom(Z_CR* object, Z_PK_CHAIN*, const Z_CR_ITEM_HANDLER* handler) {
    Z_PK_OP_STATE* state = stateOf(object);
    if ((state->familyWords[1] & kFips186_3) == 0) {
        return zi_cr_chain_set_random(object, state, handler->itemClass, handler->itemId);
    }
    if (state->random == nullptr) {
        int rc = fipsRandom(object, state);
        if (rc != 0) return rc;
    }
    return zi_cr_chain_apply_own_random(object, state, handler);
}

// No row is marked optional, so each of the four values reaches the chain in every pass: from the
// stored item through the apply function, or from the default function when the item is absent.
const Z_CR_ITEM_HANDLER kItems[] = {
    {2, 1, 0, zi_pk_chain_set_random_item, supplyRandom},
    {ZI_RSA_KEYGEN_EXPONENT, kGen, 0, zi_pk_chain_set_data_item, defaultExponent},
    {ZI_RSA_KEYGEN_BITS, kGen, 0, zi_pk_chain_set_int_item, defaultBits},
    {ZI_RSA_KEYGEN_PRIMES, kGen, 0, zi_pk_chain_set_int_item, defaultPrimes},
};

constexpr std::int32_t kKey = ZI_PK_CLASS_RSA_KEY;
// Each row uses one number twice, as the info id in the key and as the item id in the chain. All
// rows carry ZI_PK_PRIVATE, the role generate asks for, so a row without that flag would not be
// exported.
const Z_CR_PARAM_HANDLER kExport[] = {
    {16, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 16, kKey}, {17, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 17, kKey},
    {18, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 18, kKey}, {19, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 19, kKey},
    {20, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 20, kKey}, {22, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 22, kKey},
    {23, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 23, kKey}, {24, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, 24, kKey},
};

[[nodiscard]] int detach(Z_CR* object) { return zi_rsa_op_detach(object); }

[[nodiscard]] int attach(Z_CR* object, const Z_RES_ITEM* item) {
    const void* extra = nullptr;
    int rc = zi_op_item_extra(item, &extra);
    // Nothing is allocated yet, so a plain return is enough; after the state exists, failures have
    // to go through detach.
    if (rc != 0) return rc;
    void* block = nullptr;
    rc = zi_op_state_new(object, sizeof(Z_PK_OP_STATE), &block);
    if (rc != 0) return rc;
    auto* state = static_cast<Z_PK_OP_STATE*>(block);
    // The item's extra data must be a Z_PK_ALG_DESC, as in the item tables at the end of the file.
    // It decides which chain is built and which rules apply.
    state->desc = static_cast<const Z_PK_ALG_DESC*>(extra);
    // Mode 1 selects modeOne, the only method list that the key-generation descriptors fill in.
    state->mode = 1;
    state->flags = ZI_PK_NEEDS_RANDOM;
    // The descriptor's options are copied here because the setters and random handlers test this
    // word for kFips186_3 and kMultiPrime.
    state->familyWords[1] = state->desc->options;
    // The three lists hold pointers into the static tables, so only their nodes belong to the
    // object. A failed step skips the rest.
    rc = zi_cr_param_handlers_add(object->mem, &state->params, kParams, static_cast<std::int32_t>(std::size(kParams)));
    if (rc == 0) rc = zi_cr_item_handlers_add(object->mem, &state->items, kItems, static_cast<std::int32_t>(std::size(kItems)));
    if (rc == 0) rc = zi_cr_param_handlers_add(object->mem, &state->components, kExport, static_cast<std::int32_t>(std::size(kExport)));
    if (rc != 0) static_cast<void>(detach(object));  // cleanup: the failure reported is rc
    return rc;
}

[[nodiscard]] int getInfo(Z_CR* object, std::int32_t id, void* out) { return zi_rsa_op_get_info(object, id, out); }
[[nodiscard]] int setInfo(Z_CR* object, std::int32_t id, void* value) { return zi_rsa_op_set_info(object, id, value); }

// Builds the chain from the descriptor's method list. It must come before generate, which returns
// Z_ERR_INVALID_STATE while there is no chain.
[[nodiscard]] int init(Z_CR* object) {
    Z_PK_OP_STATE* state = stateOf(object);
    return zi_cr_chain_rebuild(object, state);
}

// Sends pending settings to the chain, lets the chain generate, then copies the numbers into the
// caller's key and tests the pair if asked. The first failure ends the sequence and is returned.
[[nodiscard]] int generate(Z_CR* object, Z_PKEY* key, const ZI_CR_IMPL*) {
    Z_PK_OP_STATE* state = stateOf(object);
    if (key == nullptr) return Z_ERR_NULL_ARG;
    if (state->chain == nullptr) return Z_ERR_INVALID_STATE;
    if ((state->flags & ZI_PK_ITEMS_APPLIED) == 0) {
        int rc = zi_cr_items_apply(object, state->chain, state->items);
        if (rc != 0) return rc;
        // Set only after every item went through, so a failed pass is repeated by the next call,
        // while repeated generation with unchanged settings skips this work.
        state->flags |= ZI_PK_ITEMS_APPLIED;
    }
    int rc = zi_err_map_status(zi_pk_chain_generate_key(state->chain));
    if (rc != 0) return rc;
    std::int32_t primes = kDefaultPrimes;
    // The result can be ignored because getPrimes fails only on a null output pointer. The other
    // generations keep the count of 2.
    if ((state->desc->options & kMultiPrime) != 0) static_cast<void>(getPrimes(object, nullptr, &kParams[2], &primes));
    // The self-test below reads this count back from the key to choose its signature algorithm, so
    // it has to be written before that test.
    rc = Z_PKEY_set_info(key, kKeyPrimeCount, &primes);
    if (rc == 0) rc = zi_cr_components_export(object, key, state->chain, state->components, ZI_PK_PRIVATE);
    // Further primes: the triples from id 25 on.
    for (std::int32_t i = 2; rc == 0 && i < primes; ++i) {
        for (std::int32_t k = 0; rc == 0 && k < 3; ++k) {
            // Each prime after the second has three consecutive ids: i = 2 gives 25, 26 and 27, i
            // = 3 gives 28, 29 and 30. With two primes the loop does not run, since kExport
            // already covers the ids up to 24.
            const std::int32_t id = 19 + 3 * i + k;
            // The static table cannot list a variable number of primes, so a descriptor is made
            // for each id. It is passed directly and never put in a list, so it may live on the
            // stack.
            const Z_CR_PARAM_HANDLER handler = {id, zi_cr_component_to_key, nullptr, ZI_PK_PRIVATE, id, kKey};
            rc = zi_cr_component_to_key(object, state->chain, &handler, key);
        }
    }
    // The test needs the finished key, so it runs last. When it fails, the numbers are already in
    // the caller's key and only the return code says that the pair must not be used.
    if (rc == 0 && (state->flags & ZI_PK_SELF_TEST) != 0) rc = zi_rsa_keygen_self_test(object->ctx, object->algorithm, key);
    return rc;
}

}  // namespace

// One set of functions serves all the generations; what differs between them comes from the
// descriptor that attach reads.
const ZI_CR_KEYGEN_IMPL zi_rsa_keygen_impl = {{{1, Z_CR_KIND_KEYGEN}, attach, detach, nullptr, getInfo, setInfo}, init,
                                              generate};

namespace {

// Makes an accessor that returns a null-terminated list of one method. The array is static, so the
// pointer stays valid after the call.
#define ZI_RSA_KEYGEN_CHAIN(name, method)                               \
    const ZI_PK_METHOD_FN* name() {                                    \
        static const ZI_PK_METHOD_FN kList[] = {method, nullptr};       \
        return kList;                                                  \
    }
ZI_RSA_KEYGEN_CHAIN(multiPrimeChain, zi_pk_rsa_keygen_method)
ZI_RSA_KEYGEN_CHAIN(x931Chain, zi_pk_rsa_keygen_x931_method)
ZI_RSA_KEYGEN_CHAIN(fipsChain, zi_pk_rsa_keygen_fips186_3_method)
#undef ZI_RSA_KEYGEN_CHAIN

const Z_PK_ALG_DESC kMultiPrimeDesc = {&zi_rsa_keygen_impl.base, multiPrimeChain, nullptr, kMultiPrime, nullptr, nullptr, {0, 0}};
// With no option bits, this generation ignores the prime-count setting and takes its random from
// the caller or by the common default path.
const Z_PK_ALG_DESC kX931Desc = {&zi_rsa_keygen_impl.base, x931Chain, nullptr, 0, nullptr, nullptr, {0, 0}};
const Z_PK_ALG_DESC kFipsDesc = {&zi_rsa_keygen_impl.base, fipsChain, nullptr, kFips186_3, nullptr, nullptr, {0, 0}};

const ZI_PROV_ITEM_DATA kMultiPrimeData = {&zi_rsa_keygen_impl.base, &kMultiPrimeDesc};
const ZI_PROV_ITEM_DATA kX931Data = {&zi_rsa_keygen_impl.base, &kX931Desc};
const ZI_PROV_ITEM_DATA kFipsData = {&zi_rsa_keygen_impl.base, &kFipsDesc};

// The vendor id shares the multi-prime data, so it behaves the same in attach and generate; only
// the algorithm id differs, which matters for the choice of self-test signature.
const Z_RES_ITEM kKeygenItems[] = {
    {ZI_RES_CR_IMPL, Z_ALG_RSA_KEY_GENERATION, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kMultiPrimeData},
    {ZI_RES_CR_IMPL, Z_ALG_RSA_KEY_GENERATION_X931, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kX931Data},
    {ZI_RES_CR_IMPL, Z_ALG_RSA_KEY_GENERATION_FIPS186_3, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kFipsData},
    {ZI_RES_CR_IMPL, Z_ALG_RSA_KEY_GENERATION_VENDOR, 0, &ZI_PROVIDER_SOFTWARE, zi_prov_get_pkey, nullptr, &kMultiPrimeData},
};

}  // namespace

// An index outside the table gives null, so a caller can count up from 0 until the items run out.
const Z_RES_ITEM* zi_prov_rsa_keygen_item(int index) {
    return index >= 0 && index < static_cast<int>(std::size(kKeygenItems)) ? &kKeygenItems[index] : nullptr;
}
