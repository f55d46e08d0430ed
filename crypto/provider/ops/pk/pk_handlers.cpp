// Handler lists of the public-key operation objects and the helpers that run them.

#include "pk_handlers.h"

#include "asn1/item.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/digest.h"
#include "kernel/rand/rand_ctx.h"
#include "provider/ops/op_common.h"
#include "provider/random/random_bridge.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_data.h"
#include "z_pkey.h"

#include <cstring>

namespace {

constexpr std::int32_t kRandomClass = 1, kRandomId = 2;
constexpr std::int32_t kSeedRandomAlgorithm = 100013;
constexpr std::int32_t kSeedSetting = 49006;
constexpr std::int32_t kAutoEntropySetting = 49008;
constexpr std::int32_t kCommonFlags = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t kDigestContextInfo = 36101;  // a digest object's kernel context
constexpr const char* kNoSuchIndex = "NA";          // a chain's answer for an index it has not

// A cached value is answered from the object's stored items; without the flag the getters ask the
// chain.
bool cached(const Z_CR_PARAM_HANDLER* handler) { return (handler->flags & ZI_PK_CACHED) != 0; }

const Z_ITEM* storedOf(const Z_CR* object, const Z_CR_PARAM_HANDLER* handler) {
    return zi_op_stored(object, handler->itemClass, handler->itemId);
}

[[nodiscard]] int fromChainInt(Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out) {
    if (chain == nullptr) return Z_ERR_INVALID_STATE;
    return zi_err_map_status(zi_pk_chain_get_info(chain, handler->itemClass, handler->itemId, out));
}

// The result is borrowed: the reference stays with the item. Null means either that nothing is
// stored or that the item has another tag.
Z_CR* heldRandom(const Z_CR* object) {
    const Z_ITEM* item = zi_op_stored(object, kRandomClass, kRandomId);
    return item != nullptr && item->tag == ZI_CR_TAG_OBJECT ? reinterpret_cast<Z_CR*>(item->data) : nullptr;
}

// Stores `random` (whose reference the item takes over) under (1, 2), releasing the one before.
[[nodiscard]] int holdRandom(Z_CR* object, Z_CR* random) {
    // Looked up before the store replaces the pointer, and released only after the store
    // succeeded. On failure `random` is still the caller's to free.
    Z_CR* previous = heldRandom(object);
    int rc = zi_op_store_pointer(object, kRandomClass, kRandomId, ZI_CR_TAG_OBJECT, random);
    if (rc != 0) return rc;
    Z_CR_free(previous);
    return 0;
}

}  // namespace

// ---- lists ------------------------------------------------------------------------------------

int zi_cr_handler_list_push(Z_MEM* mem, ZI_HANDLER_NODE** head, const void* descriptor) {
    if (head == nullptr) return Z_ERR_NULL_ARG;
    void* block = nullptr;
    if (int rc = zi_mem_alloc_zero(mem, sizeof(ZI_HANDLER_NODE), &block)) return rc;
    auto* node = static_cast<ZI_HANDLER_NODE*>(block);
    // Only the pointer is kept, so the descriptor must outlive the list.
    node->descriptor = descriptor;
    node->next = *head;
    *head = node;
    return 0;
}

// Each push goes to the front, so later additions are found before earlier ones: adding {A, B} and
// then {C} gives C, B, A. A failure part-way leaves the nodes already pushed on the list, to be
// released by zi_cr_handlers_free.
int zi_cr_param_handlers_add(Z_MEM* mem, ZI_HANDLER_NODE** head, const Z_CR_PARAM_HANDLER* array,
                             std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (int rc = zi_cr_handler_list_push(mem, head, &array[i])) return rc;
    }
    return 0;
}

int zi_cr_item_handlers_add(Z_MEM* mem, ZI_HANDLER_NODE** head, const Z_CR_ITEM_HANDLER* array, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (int rc = zi_cr_handler_list_push(mem, head, &array[i])) return rc;
    }
    return 0;
}

void zi_cr_handlers_free(Z_MEM* mem, ZI_HANDLER_NODE** head) {
    if (head == nullptr) return;
    ZI_HANDLER_NODE* node = *head;
    *head = nullptr;
    while (node != nullptr) {
        ZI_HANDLER_NODE* next = node->next;
        // The node alone is freed; the descriptor belongs to whoever supplied the array.
        zi_mem_free(mem, node);
        node = next;
    }
}

// ---- parameters -------------------------------------------------------------------------------

int zi_cr_param_get(Z_CR* object, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list, std::int32_t id, void* out) {
    for (const ZI_HANDLER_NODE* node = list; node != nullptr; node = node->next) {
        const auto* handler = static_cast<const Z_CR_PARAM_HANDLER*>(node->descriptor);
        // A handler with the right id but no get is passed over, so the getter and the setter of
        // one id can sit in separate handlers.
        if (handler->id == id && handler->get != nullptr) return handler->get(object, chain, handler, out);
    }
    return Z_ERR_NOT_SUPPORTED;
}

int zi_cr_param_set(Z_CR* object, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list, std::int32_t id, void* in) {
    for (const ZI_HANDLER_NODE* node = list; node != nullptr; node = node->next) {
        const auto* handler = static_cast<const Z_CR_PARAM_HANDLER*>(node->descriptor);
        if (handler->id == id && handler->set != nullptr) return handler->set(object, chain, handler, in);
    }
    return Z_ERR_NOT_SUPPORTED;
}

// A handler that is not cached asks the chain twice, first with a null buffer to learn the length,
// then with a block of that size, and stores the result as an item. Either way *answer points into
// the stored item, so it is good only while that item stays as it is.
int zi_cr_param_get_data(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    auto* answer = static_cast<Z_DATA*>(out);
    if (cached(handler)) {
        const Z_ITEM* item = storedOf(object, handler);
        if (item == nullptr) return Z_ERR_NOT_FOUND;
        if (item->tag != ZI_CR_TAG_BYTES) return Z_ERR_BAD_TYPE;
        *answer = {static_cast<std::uint32_t>(item->length), item->data};
        return 0;
    }
    if (chain == nullptr) return Z_ERR_INVALID_STATE;
    Z_DATA query{0, nullptr};
    int rc = zi_err_map_status(zi_pk_chain_get_info(chain, handler->itemClass, handler->itemId, &query));
    if (rc != 0) return rc;
    void* block = nullptr;
    const std::uint32_t length = query.length;
    if (length != 0 && (rc = zi_mem_alloc_zero(object->mem, length, &block)) != 0) return rc;
    Z_DATA value{length, static_cast<std::uint8_t*>(block)};
    if (length != 0) rc = zi_err_map_status(zi_pk_chain_get_info(chain, handler->itemClass, handler->itemId, &value));
    if (rc == 0 && value.length > length) rc = Z_ERR_BAD_LENGTH;  // the chain cannot grow its answer
    // value.length is stored rather than length, because the second answer may be shorter than the
    // first one announced: 128 announced and 127 written stores 127 bytes.
    if (rc == 0) rc = zi_op_store_bytes(object, handler->itemClass, handler->itemId, block, value.length);
    // Key components pass through this block, so it is wiped whether or not the steps above
    // succeeded. The answer is then read back from the item, since the block is gone.
    zi_mem_free_wipe(object->mem, block, length);
    if (rc != 0) return rc;
    const Z_ITEM* item = storedOf(object, handler);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    *answer = {static_cast<std::uint32_t>(item->length), item->data};
    return 0;
}

int zi_cr_int_setting_get(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (!cached(handler)) return fromChainInt(chain, handler, out);
    const Z_ITEM* item = storedOf(object, handler);
    if (item == nullptr) return Z_ERR_NOT_FOUND;
    // An int item carries its value in length. Without the tag test, the size of a byte item would
    // be returned as if it were the setting.
    if (item->tag != ZI_CR_TAG_INT) return Z_ERR_BAD_TYPE;
    *static_cast<std::int32_t*>(out) = item->length;
    return 0;
}

// The chain is not touched here. A stored value reaches it later, when zi_cr_items_apply finds an
// item handler for the same class and id.
int zi_cr_param_set_int(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    return zi_op_store_int(object, handler->itemClass, handler->itemId, ZI_CR_TAG_INT,
                           *static_cast<const std::int32_t*>(in));
}

int zi_cr_param_set_data(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* in) {
    const auto* given = static_cast<const Z_DATA*>(in);
    if (given == nullptr) return Z_ERR_NULL_ARG;
    return zi_op_store_bytes(object, handler->itemClass, handler->itemId, given->data, given->length);
}

int zi_cr_param_set_random(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* in) {
    auto* random = static_cast<Z_CR*>(in);
    if (random == nullptr) return Z_ERR_NULL_ARG;
    // Setting the random that is already held changes nothing and takes no further reference.
    if (random == heldRandom(object)) return 0;
    // The reference taken here is the one the item will own. If the store fails it is given back
    // below, so the caller's own reference is not used up.
    if (int rc = random->method->control(random, Z_CR_CTRL_REFERENCE, 0, nullptr)) return rc;
    int rc = holdRandom(object, random);
    if (rc != 0) Z_CR_free(random);
    return rc;
}

// Makes a new random object, hands `in` to it as its seed setting and stores it in place of the
// held one. The reference from creation passes to the item, so no extra one is taken.
int zi_cr_param_set_random_by_seed(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* in) {
    Z_CR* made = nullptr;
    int rc = Z_CR_new(object->ctx, Z_CR_KIND_RANDOM, kSeedRandomAlgorithm, kCommonFlags, &made);
    if (rc == 0) rc = Z_CR_set_info(made, kSeedSetting, in);
    if (rc == 0) rc = holdRandom(object, made);
    if (rc != 0) Z_CR_free(made);
    return rc;
}

int zi_cr_param_set_digest_object(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* in) {
    auto* digest = static_cast<Z_CR*>(in);
    if (digest == nullptr) return Z_ERR_NULL_ARG;
    Z_DIGEST_CTX* ctx = nullptr;
    int rc = Z_CR_get_info(digest, kDigestContextInfo, &ctx);
    // A failed query and an incomplete context are treated alike: a reason is noted and the
    // original rc is replaced by not supported.
    if (rc != 0 || ctx == nullptr || ctx->method == nullptr) {
        zi_op_note(object, ZI_PK_REASON_BRIDGE, 0);
        return Z_ERR_NOT_SUPPORTED;
    }
    // The method record alone is stored. No reference to the digest object is taken, so the record
    // must stay valid for as long as the item is used.
    return zi_pk_op_set_item_ref(object, handler->itemClass, handler->itemId, const_cast<Z_DIGEST_METHOD*>(ctx->method));
}

int zi_cr_param_self_test_get(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    const auto* state = static_cast<const Z_PK_OP_STATE*>(object->implState);
    *static_cast<std::int32_t*>(out) = (state->flags & ZI_PK_SELF_TEST) != 0 ? 1 : 0;
    return 0;
}

int zi_cr_param_self_test_set(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER*, void* in) {
    if (in == nullptr) return Z_ERR_NULL_ARG;
    auto* state = static_cast<Z_PK_OP_STATE*>(object->implState);
    // Any non-zero input sets the flag, and the getter reports it as 1: setting 5 reads back as 1.
    if (*static_cast<const std::int32_t*>(in) != 0) {
        state->flags |= ZI_PK_SELF_TEST;
    } else {
        state->flags &= ~ZI_PK_SELF_TEST;
    }
    return 0;
}

int zi_cr_param_get_name(Z_CR*, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER*, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (chain == nullptr) return Z_ERR_INVALID_STATE;
    // Index 0 is tried, then 1, and the first usable name wins. If neither gives one, the result
    // is the text "NA" with status 0, so a caller has to compare the text to notice. A failing
    // query ends the search at once, even at index 0.
    for (std::int32_t index = 0; index <= 1; ++index) {
        ZI_PK_METHOD_NAME_QUERY query{index, nullptr};
        int rc = zi_err_map_status(zi_pk_chain_get_info(chain, ZI_PK_CLASS_QUERY, ZI_PK_QUERY_METHOD_NAME, &query));
        if (rc != 0) return rc;
        if (query.name != nullptr && std::strcmp(query.name, kNoSuchIndex) != 0) {
            *static_cast<const char**>(out) = query.name;
            return 0;
        }
    }
    *static_cast<const char**>(out) = kNoSuchIndex;
    return 0;
}

void zi_cr_param_release_random(Z_CR* object) {
    Z_CR* held = heldRandom(object);
    if (held == nullptr) return;
    // The item is removed before the object is released, so the store is not left holding a
    // pointer to it.
    zi_op_store_remove(object, kRandomClass, kRandomId);
    Z_CR_free(held);
}

// ---- items to the chain ---------------------------------------------------------------------

int zi_cr_items_apply(Z_CR* object, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list) {
    // Walks the handlers, not the items, so a stored item without a handler is not sent. A handler
    // whose item is absent, or which has no apply, falls through to missing, which may supply a
    // value itself; without missing the result is Z_ERR_NOT_FOUND.
    for (const ZI_HANDLER_NODE* node = list; node != nullptr; node = node->next) {
        const auto* handler = static_cast<const Z_CR_ITEM_HANDLER*>(node->descriptor);
        const Z_ITEM* item = zi_op_stored(object, handler->itemClass, handler->itemId);
        if (item != nullptr && handler->apply != nullptr) {
            // ZI_PK_OPTIONAL does not help here: a stored item that cannot be applied stops the
            // walk.
            if (int rc = handler->apply(object, chain, item)) return rc;
            continue;
        }
        int rc = handler->missing != nullptr ? handler->missing(object, chain, handler) : Z_ERR_NOT_FOUND;
        // Optional forgives an absent item, and also a missing call that failed.
        if (rc != 0 && !(handler->flags & ZI_PK_OPTIONAL)) return rc;
    }
    return 0;
}

// parentId and id, the pair the item is stored under, are also the class and id the chain is
// addressed by.
int zi_pk_chain_set_data_item(Z_CR*, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_BYTES) return Z_ERR_BAD_TYPE;
    Z_DATA value{static_cast<std::uint32_t>(item->length), item->data};
    return zi_err_map_status(zi_pk_chain_set_info(chain, item->parentId, item->id, &value));
}

int zi_pk_chain_set_int_item(Z_CR*, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_INT && item->tag != ZI_CR_TAG_INT_CHAIN) return Z_ERR_BAD_TYPE;
    std::int32_t value = item->length;
    return zi_err_map_status(zi_pk_chain_set_info(chain, item->parentId, item->id, &value));
}

int zi_pk_chain_set_pointer_item(Z_CR*, Z_PK_CHAIN* chain, const Z_ITEM* item) {
    if (item->tag != ZI_CR_TAG_POINTER) return Z_ERR_BAD_TYPE;
    // The stored pointer itself is passed, whereas byte and int items pass the address of a local
    // holding the value.
    return zi_err_map_status(zi_pk_chain_set_info(chain, item->parentId, item->id, item->data));
}

int zi_pk_op_set_item_ref(Z_CR* object, std::int32_t cls, std::int32_t id, void* pointer) {
    return zi_op_store_pointer(object, cls, id, ZI_CR_TAG_POINTER, pointer);
}

// ---- key components ----------------------------------------------------------------------------

int zi_cr_checks_run(Z_CR* object, Z_PKEY* key, const ZI_HANDLER_NODE* list, std::uint32_t role,
                     std::uint32_t tolerated) {
    // Every number of the role goes before any is copied: the walk stops at the first one the
    // key lacks, and the numbers after it would otherwise stay as an earlier key left them.
    for (const ZI_HANDLER_NODE* node = list; node != nullptr; node = node->next) {
        const auto* handler = static_cast<const Z_CR_PARAM_HANDLER*>(node->descriptor);
        if ((handler->flags & role) != 0 && handler->set != nullptr) {
            zi_op_store_remove(object, handler->itemClass, handler->itemId);
        }
    }
    for (const ZI_HANDLER_NODE* node = list; node != nullptr; node = node->next) {
        const auto* handler = static_cast<const Z_CR_PARAM_HANDLER*>(node->descriptor);
        if ((handler->flags & role) == 0 || handler->set == nullptr) continue;
        // The setter receives the key as its input and a null chain, so a handler used here must
        // not rely on the chain; zi_cr_component_from_key has this shape.
        int rc = handler->set(object, nullptr, handler, key);
        // A tolerated number that the key lacks stays absent, because the first pass removed it,
        // and the walk goes on to the next.
        if (rc == 0 || (handler->flags & tolerated) != 0) continue;
        zi_op_note(object, ZI_PK_REASON_COMPONENT, 0);
        return rc;
    }
    return 0;
}

// handler->id selects the number in the key; itemClass and itemId say where it goes in the object.
// An empty answer counts as not found, so no zero-length number is stored.
int zi_cr_component_from_key(Z_CR* object, Z_PK_CHAIN*, const Z_CR_PARAM_HANDLER* handler, void* key) {
    Z_DATA value{};
    int rc = Z_PKEY_get_info(static_cast<Z_PKEY*>(key), handler->id, &value);
    if (rc != 0) return rc;
    if (value.length == 0 || value.data == nullptr) return Z_ERR_NOT_FOUND;
    return zi_op_store_bytes(object, handler->itemClass, handler->itemId, value.data, value.length);
}

// The reverse direction, used as a handler's get. It goes through zi_cr_param_get_data, so a
// number that is not cached is fetched from the chain and left among the object's items too.
int zi_cr_component_to_key(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* key) {
    Z_DATA value{};
    int rc = zi_cr_param_get_data(object, chain, handler, &value);
    return rc != 0 ? rc : Z_PKEY_set_info(static_cast<Z_PKEY*>(key), handler->id, &value);
}

int zi_cr_components_export(Z_CR* object, Z_PKEY* destination, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list,
                            std::uint32_t role) {
    for (const ZI_HANDLER_NODE* node = list; node != nullptr; node = node->next) {
        const auto* handler = static_cast<const Z_CR_PARAM_HANDLER*>(node->descriptor);
        if ((handler->flags & role) == 0 || handler->get == nullptr) continue;
        int rc = handler->get(object, chain, handler, destination);
        // Numbers written before a failure stay in the destination, so after an error the key may
        // be partly filled.
        if (rc != 0 && !(handler->flags & ZI_PK_TOLERATED)) return rc;
    }
    return 0;
}

// ---- operation state, chain and random ---------------------------------------------------------

void zi_cr_op_data_release(Z_PK_OP_STATE* state) {
    if (state == nullptr) return;
    zi_release_done(zi_rand_ctx_free(state->bridge));
    // Cleared so that a second release, or a later bridge taking this place, does not free the
    // same context again.
    state->bridge = nullptr;
    Z_CR_free(state->random);
    state->random = nullptr;
}

// Replaces the chain with a new one from the method list of the current mode: 1 picks modeOne, any
// other value modeTwo. A missing list is reported before the old chain is touched.
int zi_cr_chain_rebuild(Z_CR* object, Z_PK_OP_STATE* state) {
    if (state == nullptr || state->desc == nullptr) return Z_ERR_INVALID_STATE;
    ZI_PK_LIST_FN list = state->mode == 1 ? state->desc->modeOne : state->desc->modeTwo;
    if (list == nullptr) return Z_ERR_NOT_SUPPORTED;
    zi_pk_chain_free(state->chain);
    // zi_pk_chain_build links new nodes in front of what the head holds; without this they would
    // point at the freed ones.
    state->chain = nullptr;
    int rc = zi_err_map_status(zi_pk_chain_build(&state->chain, list(), object->mem));
    if (rc == 0 && state->wordSelector != nullptr) {
        rc = zi_err_map_status(zi_pk_chain_set_info(state->chain, 1, 4, state->wordSelector));
    }
    // The new chain has seen none of the items. Clearing the flag, even after a failure, makes the
    // next zi_pk_op_apply_items send them all.
    state->flags &= ~ZI_PK_ITEMS_APPLIED;
    return rc;
}

namespace {

// Gets a kernel random context for `random` and gives it to the chain under (cls, id). A context
// created for this call becomes the state's, replacing the bridge before it; one that already
// existed is passed on without being taken over.
[[nodiscard]] int bridgeInto(Z_CR* object, Z_PK_OP_STATE* state, Z_CR* random, std::int32_t cls, std::int32_t id) {
    Z_RAND_CTX* context = nullptr;
    std::int32_t created = 0;
    if (zi_cr_random_bridge(random, &context, &created) != 0 || context == nullptr) {
        zi_op_note(object, ZI_PK_REASON_BRIDGE, 0);
        return Z_ERR_NOT_SUPPORTED;
    }
    if (created) {
        zi_release_done(zi_rand_ctx_free(state->bridge));
        state->bridge = context;
    }
    return zi_err_map_status(zi_pk_chain_set_info(state->chain, cls, id, context));
}

}  // namespace

int zi_cr_chain_apply_random(Z_CR* object, Z_PK_OP_STATE* state, const Z_ITEM* item) {
    if (item == nullptr || item->tag != ZI_CR_TAG_OBJECT || item->data == nullptr) return Z_ERR_BAD_TYPE;
    return bridgeInto(object, state, reinterpret_cast<Z_CR*>(item->data), item->parentId, item->id);
}

// Picks a random in a fixed order: the one the library context offers, then the one an earlier
// call left in the state, then a new one. Not found from the context leads to the next choice; any
// other error is returned.
int zi_cr_chain_set_random(Z_CR* object, Z_PK_OP_STATE* state, std::int32_t cls, std::int32_t id) {
    Z_CR* random = nullptr;
    int rc = Z_CR_CTX_get_info(object->ctx, Z_CR_CTX_INFO_RANDOM, &random);
    if (rc != 0 && rc != Z_ERR_NOT_FOUND) return rc;
    if (rc == Z_ERR_NOT_FOUND || random == nullptr) {
        if (state->random == nullptr) {
            Z_CR* made = nullptr;
            rc = Z_CR_new(object->ctx, Z_CR_KIND_RANDOM, Z_ALG_RANDOM, 0, &made);
            if (rc == 0) rc = Z_CR_random_init(made);
            if (rc != 0) {
                Z_CR_free(made);
                zi_op_note(object, ZI_PK_REASON_RANDOM, 0);
                return rc;
            }
            // Kept only once it is initialized, so a failed attempt leaves nothing behind and
            // later calls reuse this object until zi_cr_op_data_release frees it.
            state->random = made;
        }
        random = state->random;
    }
    std::int32_t on = 1;
    // This is set on whichever random was picked, including one that came from the library
    // context, and a refusal ends the call before the chain is touched.
    if (int rc = Z_CR_set_info(random, kAutoEntropySetting, &on); rc != 0) return rc;
    return bridgeInto(object, state, random, cls, id);
}

// Wraps state->random in a temporary item so that the checks of zi_cr_chain_apply_random serve
// here as well: if no random was made yet, the null data gives Z_ERR_BAD_TYPE.
int zi_cr_chain_apply_own_random(Z_CR* object, Z_PK_OP_STATE* state, const Z_CR_ITEM_HANDLER* handler) {
    Z_ITEM own{handler->itemClass,
               handler->itemId,
               ZI_CR_TAG_OBJECT,
               reinterpret_cast<std::uint8_t*>(state->random),
               0,
               0,
               nullptr};
    return zi_cr_chain_apply_random(object, state, &own);
}

// Fits the apply slot of an item handler. The chain argument is ignored and the one in the
// object's state is used, so both must be the same chain.
int zi_pk_chain_set_random_item(Z_CR* object, Z_PK_CHAIN*, const Z_ITEM* item) {
    return zi_cr_chain_apply_random(object, static_cast<Z_PK_OP_STATE*>(object->implState), item);
}

int zi_pk_chain_supply_random(Z_CR* object, Z_PK_CHAIN*, const Z_CR_ITEM_HANDLER* handler) {
    return zi_cr_chain_set_random(object, static_cast<Z_PK_OP_STATE*>(object->implState), handler->itemClass,
                                  handler->itemId);
}

int zi_pk_chain_supply_random_when_drawn(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler) {
    const auto* state = static_cast<const Z_PK_OP_STATE*>(object->implState);
    // Returning 0 tells zi_cr_items_apply that the gap is fine, even when the handler is not
    // marked optional.
    if ((state->flags & ZI_PK_NEEDS_RANDOM) == 0) return 0;
    return zi_pk_chain_supply_random(object, chain, handler);
}

// ---- the common slots ----------------------------------------------------------------------------

int zi_pk_op_detach(Z_CR* object) {
    auto* state = static_cast<Z_PK_OP_STATE*>(object->implState);
    if (state == nullptr) return 0;
    // The chain goes first, as its nodes were given the random context that is released further
    // down. The state block goes last, because the lines before it read the chain, the lists and
    // the bridge from it.
    zi_pk_chain_free(state->chain);
    zi_cr_handlers_free(object->mem, &state->params);
    zi_cr_handlers_free(object->mem, &state->components);
    zi_cr_handlers_free(object->mem, &state->items);
    zi_cr_param_release_random(object);
    zi_cr_op_data_release(state);
    zi_op_state_free(object, sizeof(Z_PK_OP_STATE));
    return 0;
}

int zi_pk_op_get_info(Z_CR* object, std::int32_t id, void* out) {
    auto* state = static_cast<Z_PK_OP_STATE*>(object->implState);
    return zi_cr_param_get(object, state->chain, state->params, id, out);
}

int zi_pk_op_set_info(Z_CR* object, std::int32_t id, void* value) {
    auto* state = static_cast<Z_PK_OP_STATE*>(object->implState);
    int rc = zi_cr_param_set(object, state->chain, state->params, id, value);
    // The new value may belong to an item the chain has already received, so the next
    // zi_pk_op_apply_items must send them again. A failed set leaves the flag alone.
    if (rc == 0) state->flags &= ~ZI_PK_ITEMS_APPLIED;
    return rc;
}

int zi_pk_op_apply_items(Z_CR* object, Z_PK_OP_STATE* state) {
    // Spares the chain a repeat while nothing has changed. If applying fails part-way the flag
    // stays clear, and the next call starts again from the first handler.
    if ((state->flags & ZI_PK_ITEMS_APPLIED) != 0) return 0;
    int rc = zi_cr_items_apply(object, state->chain, state->items);
    if (rc == 0) state->flags |= ZI_PK_ITEMS_APPLIED;
    return rc;
}
