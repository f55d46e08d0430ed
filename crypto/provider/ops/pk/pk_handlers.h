#pragma once

// The machinery every public-key operation object shares: lists of small static handler
// descriptors that carry settings, key components and cached values between a crypto object
// and the method chain that does the arithmetic; the helpers that run them; chain rebuilding;
// and the random generator handed to a chain. A family of algorithms is a handful of
// descriptor arrays, not code.

#include "dispatch/cr_impl.h"
#include "pk_chain.h"

#include <cstdint>

struct Z_ITEM;
struct Z_RAND_CTX;

struct Z_CR_PARAM_HANDLER;
// Getters and setters see their descriptor: its id, (class, id) item and flags.
using ZI_PARAM_GET_FN = int (*)(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out);
using ZI_PARAM_SET_FN = int (*)(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in);

struct Z_CR_PARAM_HANDLER {
    std::int32_t id;  // crypto-object info id, or key info id in a key-component list
    ZI_PARAM_GET_FN get;
    ZI_PARAM_SET_FN set;
    std::uint32_t flags;
    std::int32_t itemId;
    std::int32_t itemClass;
};

// Flags of the descriptors.
enum : std::uint32_t {
    ZI_PK_CACHED = 0x1000,      // the getter reads the item list instead of the chain
    ZI_PK_OPTIONAL = 0x2000,    // a component that may be absent; an item that may be skipped
    ZI_PK_TOLERATED = 0x4000,   // a failing getter is tolerated when results are exported
    ZI_PK_DOMAIN = 0x10000,
    ZI_PK_PRIVATE = 0x20000,
    ZI_PK_PUBLIC = 0x40000,
};

struct Z_CR_ITEM_HANDLER;
using ZI_ITEM_APPLY_FN = int (*)(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item);
using ZI_ITEM_MISSING_FN = int (*)(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler);

struct Z_CR_ITEM_HANDLER {
    std::int32_t itemId;
    std::int32_t itemClass;
    std::uint32_t flags;  // ZI_PK_OPTIONAL: skipped when absent and not supplied
    ZI_ITEM_APPLY_FN apply;
    ZI_ITEM_MISSING_FN missing;
};

// A list node; the descriptor is static and never freed.
struct ZI_HANDLER_NODE {
    const void* descriptor;
    ZI_HANDLER_NODE* next;
};

// ---- lists ------------------------------------------------------------------------------------

[[nodiscard]] int zi_cr_handler_list_push(Z_MEM* mem, ZI_HANDLER_NODE** head, const void* descriptor);
// Every element in array order; pushed in front, so the last element is found first.
[[nodiscard]] int zi_cr_param_handlers_add(Z_MEM* mem, ZI_HANDLER_NODE** head, const Z_CR_PARAM_HANDLER* array, std::int32_t count);
[[nodiscard]] int zi_cr_item_handlers_add(Z_MEM* mem, ZI_HANDLER_NODE** head, const Z_CR_ITEM_HANDLER* array, std::int32_t count);
void zi_cr_handlers_free(Z_MEM* mem, ZI_HANDLER_NODE** head);

// ---- parameters -------------------------------------------------------------------------------

// The first node with the id and the function answers; none: 10011.
[[nodiscard]] int zi_cr_param_get(Z_CR* object, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list, std::int32_t id, void* out);
[[nodiscard]] int zi_cr_param_set(Z_CR* object, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list, std::int32_t id, void* in);

// Generic getters: bytes (Z_DATA out, cached as a tag-256 item), 32-bit integer (tag 257).
// Without a chain and not cached: 10012.
[[nodiscard]] int zi_cr_param_get_data(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out);
[[nodiscard]] int zi_cr_int_setting_get(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out);
// Generic setters: the caller's integer (tag 257), a copy of its bytes (tag 256), a random
// crypto object (tag 272 under (1, 2), one reference held), a random object made for a seed
// setting (algorithm 100013 through the crypto context).
[[nodiscard]] int zi_cr_param_set_int(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in);
[[nodiscard]] int zi_cr_param_set_data(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in);
[[nodiscard]] int zi_cr_param_set_random(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in);
[[nodiscard]] int zi_cr_param_set_random_by_seed(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in);
// Releases the random object held under (1, 2), when there is one.
void zi_cr_param_release_random(Z_CR* object);

// Digest object setting (30021, 30022): the object's digest method kept as a pointer item
// under the descriptor's (class, id); an object that yields no method notes reason 1702 and
// gives Z_ERR_NOT_SUPPORTED.
[[nodiscard]] int zi_cr_param_set_digest_object(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in);
// The self-test setting: the ZI_PK_SELF_TEST state flag as an integer.
[[nodiscard]] int zi_cr_param_self_test_get(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out);
[[nodiscard]] int zi_cr_param_self_test_set(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* in);
// The implementation name (30012): the chain's word-method name as a const char* (the first
// index the chain answers for, 0 or 1).
[[nodiscard]] int zi_cr_param_get_name(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* out);

// ---- items to the chain ---------------------------------------------------------------------

[[nodiscard]] int zi_cr_items_apply(Z_CR* object, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list);
// Apply functions by tag: bytes, integer (10021 for another tag).
[[nodiscard]] int zi_pk_chain_set_data_item(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item);
[[nodiscard]] int zi_pk_chain_set_int_item(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item);
// A pointer item (tag 273, a digest object or method, a callback) handed to the chain as it
// is under its (class, id); 10021 for another tag.
[[nodiscard]] int zi_pk_chain_set_pointer_item(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item);
[[nodiscard]] int zi_pk_op_set_item_ref(Z_CR* object, std::int32_t cls, std::int32_t id, void* pointer);

// ---- key components ----------------------------------------------------------------------------

// For each descriptor of the role with a set function; failures outside `tolerated` note
// reason 1701 and stop.
[[nodiscard]] int zi_cr_checks_run(Z_CR* object, Z_PKEY* key, const ZI_HANDLER_NODE* list, std::uint32_t role,
                     std::uint32_t tolerated);
// Key-component functions for the two directions. From a key: the key's number of the
// descriptor id, kept as a byte item under (class, id); an absent or empty number is
// Z_ERR_NOT_FOUND. To a key: the value under (class, id), read from the chain (or the item list
// when the descriptor is cached), written into the key under the descriptor id.
[[nodiscard]] int zi_cr_component_from_key(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* key);
[[nodiscard]] int zi_cr_component_to_key(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_PARAM_HANDLER* handler, void* key);
[[nodiscard]] int zi_cr_components_export(Z_CR* object, Z_PKEY* destination, Z_PK_CHAIN* chain, const ZI_HANDLER_NODE* list,
                            std::uint32_t role);

// ---- operation state, chain and random ---------------------------------------------------------

struct Z_PK_OP_STATE;
using ZI_PK_LIST_FN = const ZI_PK_METHOD_FN* (*)();  // a null-terminated method-accessor list

struct Z_PK_ALG_DESC {
    const ZI_CR_IMPL* impl;
    ZI_PK_LIST_FN modeOne;  // encryption or signing
    ZI_PK_LIST_FN modeTwo;  // decryption or verification
    std::uint32_t options;  // 0x10: left-pad results to the modulus length
    int (*addHandlers)(Z_MEM* mem, Z_PK_OP_STATE* state, std::int32_t listType);
    int (*extraSetup)(Z_CR* object, Z_PK_OP_STATE* state);
    std::int32_t digests[2];
};

struct Z_PK_OP_STATE {
    Z_CR* random;             // made by this operation itself (owned)
    Z_RAND_CTX* bridge;       // bridges a random object to the chain (owned)
    const Z_PK_ALG_DESC* desc;
    Z_PK_CHAIN* chain;
    std::uint32_t flags;
    std::uint32_t mode;       // 1 encrypt or sign, 2 decrypt or verify
    ZI_HANDLER_NODE* params;
    ZI_HANDLER_NODE* components;
    ZI_HANDLER_NODE* items;
    void* wordSelector;
    std::uint32_t familyWords[2];
};

// State flags.
enum : std::uint32_t {
    ZI_PK_ITEMS_APPLIED = 0x1,
    ZI_PK_NEEDS_RANDOM = 0x4,
    ZI_PK_SELF_TEST = 0x8,
};

// Frees the bridging random context, then the owned random object; null-safe.
void zi_cr_op_data_release(Z_PK_OP_STATE* state);
// Rebuilds the chain from the descriptor's method list of the state's mode.
[[nodiscard]] int zi_cr_chain_rebuild(Z_CR* object, Z_PK_OP_STATE* state);
// Item (1, 2) present as a random object: bridged and handed to the chain.
[[nodiscard]] int zi_cr_chain_apply_random(Z_CR* object, Z_PK_OP_STATE* state, const Z_ITEM* item);
// Item (1, 2) absent: the crypto context's default random, else a RANDOM object of the
// operation's own, made once; set to automatic entropy, bridged and handed to the chain.
[[nodiscard]] int zi_cr_chain_set_random(Z_CR* object, Z_PK_OP_STATE* state, std::int32_t cls, std::int32_t id);
// The generator an operation chose for itself (the state's own random object), bridged and
// handed to the chain under the descriptor's (class, id) as a random setting would be.
[[nodiscard]] int zi_cr_chain_apply_own_random(Z_CR* object, Z_PK_OP_STATE* state, const Z_CR_ITEM_HANDLER* handler);

// The random handlers of the item lists, over the object's Z_PK_OP_STATE. The apply handler
// takes the caller's random setting; the two missing handlers differ in one thing only: the
// first always hands a generator to the chain, the second only when the state draws random
// bytes (ZI_PK_NEEDS_RANDOM), so that verifying and decrypting need none.
[[nodiscard]] int zi_pk_chain_set_random_item(Z_CR* object, Z_PK_CHAIN* chain, const Z_ITEM* item);
[[nodiscard]] int zi_pk_chain_supply_random(Z_CR* object, Z_PK_CHAIN* chain, const Z_CR_ITEM_HANDLER* handler);
[[nodiscard]] int zi_pk_chain_supply_random_when_drawn(Z_CR* object, Z_PK_CHAIN* chain,
                                                       const Z_CR_ITEM_HANDLER* handler);

// The common slots of every public-key operation object over this state: detach frees the
// chain, the lists, the random objects and the state; get-info and set-info go through the
// parameter list, and a setting made sends the items to the chain again.
int zi_pk_op_detach(Z_CR* object);
int zi_pk_op_get_info(Z_CR* object, std::int32_t id, void* out);
int zi_pk_op_set_info(Z_CR* object, std::int32_t id, void* value);
// Items to the chain once after every change of settings.
[[nodiscard]] int zi_pk_op_apply_items(Z_CR* object, Z_PK_OP_STATE* state);

// Reasons noted on the crypto object.
enum : std::int32_t {
    ZI_PK_REASON_COMPONENT = 1701,
    ZI_PK_REASON_BRIDGE = 1702,
    ZI_PK_REASON_RANDOM = 1703,
};
