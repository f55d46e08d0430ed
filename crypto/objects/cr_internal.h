#pragma once

// What the crypto-object files share inside the core: the default provider's module
// functions, the kind-independent slots and the binding steps.

#include "dispatch/cr_impl.h"
#include "dispatch/cr_records.h"
#include "z_cr.h"

#include <cstdint>

// ---- settings handlers (kind modules of the default provider) ----------------------------

struct ZI_CR_SETTING_ENTRY {
    std::int32_t id;
    std::int32_t reserved;  // 0
    int (*set)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* value);
    int (*get)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, void* out);
    // Hands a stored value to a newly bound implementation.
    int (*apply)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* stored);
    // Frees a stored value when the object goes.
    void (*release)(Z_CR* object, const ZI_CR_SETTING_ENTRY* entry, Z_ITEM* stored);
};

struct ZI_CR_SETTING_TABLE {
    std::int32_t count;
    const ZI_CR_SETTING_ENTRY* entries;
};

// Data of a kind item (600/100001).
struct ZI_CR_KIND_MODULE {
    const Z_CR_METHOD* method;
    ZI_CR_SETTING_TABLE settings;
    std::int32_t moduleFlags;
};

// ---- helpers ------------------------------------------------------------------------------

// Whether a type-601 implementation of `kind` exists for the algorithm: *out 2 or 0.
[[nodiscard]] int zi_cr_kind_available(std::int32_t kind, Z_CR_CTX* ctx, std::int32_t algorithm, std::int32_t flags,
                         std::int32_t* out);

// The AlgorithmIdentifier parameters of the CBC ciphers (IV, RC2 and RC5 parameters).
// From DER: `iv` receives the IV into its caller-owned buffer (room for the cipher's IV
// length, info 41005), its length set to that. To DER: an IV with a null buffer is made
// random from the context's default random object, allocated from `mem` and left in the
// record for the caller; the encoding is allocated from `mem` into *out.
[[nodiscard]] int zi_cr_cipher_params_from_der(Z_CR* cipher, const Z_DATA* params, Z_DATA* iv);
[[nodiscard]] int zi_cr_cipher_params_to_der(Z_CR* cipher, Z_MEM* mem, Z_DATA* iv, Z_DATA* out);

// Rows {key-encryption key length; minimum key length; key length multiple; algorithm},
// ending with a row of zeros.
struct ZI_KEK_WRAP_ROW {
    std::int32_t kekLength;
    std::int32_t minimum;
    std::int32_t multiple;
    std::int32_t algorithm;
};
const ZI_KEK_WRAP_ROW* zi_cms_kek_wrap_alg_table();

// ---- the crypto-context module (600/100000) -----------------------------------------------

const Z_CR_CTX_METHOD* zi_cr_ctx_method();
[[nodiscard]] int zi_cr_ctx_m_new(Z_LIB_CTX* lib, const Z_CR_CTX_METHOD* table, Z_MEM* mem, Z_CR_CTX** out);
int zi_cr_ctx_m_free(Z_CR_CTX* ctx);
[[nodiscard]] int zi_cr_ctx_m_set_info(Z_CR_CTX* ctx, std::int32_t id, void* value);
[[nodiscard]] int zi_cr_ctx_m_get_info(Z_CR_CTX* ctx, std::int32_t id, void* out);
[[nodiscard]] int zi_cr_ctx_m_control(Z_CR_CTX* ctx, std::int32_t command, std::int32_t ignored, void* argument);
[[nodiscard]] int zi_cr_ctx_m_find(Z_CR_CTX* ctx, Z_MEM* mem, const Z_RES_CRITERIA* query, Z_RES_CANDIDATES** out);
[[nodiscard]] int zi_cr_ctx_m_new_object(Z_CR_CTX* ctx, ZI_CR_NEW_REQUEST* request);
[[nodiscard]] int zi_cr_ctx_m_query(Z_CR_CTX* ctx, ZI_CR_QUERY_REQUEST* request);

// ---- kind-independent object slots --------------------------------------------------------

[[nodiscard]] int zi_cr_obj_new(Z_CR_CTX* ctx, const Z_RES_ITEM* kindItem, Z_MEM* mem, std::int32_t kind, std::int32_t algorithm,
                  std::int32_t flags, const Z_RES_ITEM* implItem, Z_CR** out);
// Slot 2 (also reached through zi_obj_query): argument 0 copies into the object's own
// memory, which is the only memory a 32-bit argument can name; out is a Z_CR**.
[[nodiscard]] int zi_cr_obj_duplicate(void* object, std::uint32_t argument, void* out);
int zi_cr_obj_free(Z_CR* object);
[[nodiscard]] int zi_cr_obj_set_info(Z_CR* object, std::int32_t id, void* value);
[[nodiscard]] int zi_cr_obj_get_info(Z_CR* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cr_obj_control(Z_CR* object, std::int32_t command, std::int32_t flag, void* argument);
[[nodiscard]] int zi_cr_obj_error_note(Z_CR* object, std::int32_t library, std::int32_t reason, std::int32_t function);
// The bound implementation's own set info and get info. An implementation without the slot
// is noted (no handler) and answers Z_ERR_BAD_TYPE.
[[nodiscard]] int zi_cr_impl_set_info(Z_CR* object, std::int32_t id, void* value);
[[nodiscard]] int zi_cr_impl_get_info(Z_CR* object, std::int32_t id, void* out);

// Error note (library 0) through the errorNote slot of the object's method table.
void zi_cr_note(Z_CR* object, std::int32_t reason, std::int32_t function);

// The reasons of the notes.
enum : std::int32_t {
    ZI_CR_REASON_NOT_FOUND = 1,     // no implementation item for the object
    ZI_CR_REASON_STARTUP = 2,       // the item's start-up request failed
    ZI_CR_REASON_WRONG_KIND = 3,    // the item's record does not suit the object's kind
    ZI_CR_REASON_NO_COPY = 4,       // the implementation cannot be duplicated
    ZI_CR_REASON_MAC_NOT_BOUND = 5, // a MAC init without a key on an unbound object
    ZI_CR_REASON_MAC_MASK = 6,      // a MAC init without a key for a direction the binding lacks
    ZI_CR_REASON_BAD_DATA = 7,      // the item's record cannot be read
    ZI_CR_REASON_NO_HANDLER = 8,    // a setting id nothing handles
    ZI_CR_REASON_STATE_NULL = 9,    // a saved cipher state without data
    ZI_CR_REASON_STATE_BAD = 10,    // a saved cipher state that does not parse
};

// The routines (functions) of the notes other than the kinds' inits.
enum : std::int32_t {
    ZI_CR_ROUTINE_OBJECT = 0,
    ZI_CR_ROUTINE_ITEM_QUERY = 1,
    ZI_CR_ROUTINE_CIPHER = 3,  // also the cipher kind's init
    ZI_CR_ROUTINE_SET_INFO = 13,
    ZI_CR_ROUTINE_GET_INFO = 14,
};
void zi_cr_clear_errors(Z_CR* object);
// Appends a filter pair to the object's registered pairs, keeping the spare entry.
[[nodiscard]] int zi_cr_add_pair(Z_CR* object, const Z_RES_FILTER* filter, const void* argument);
// The handler entry of a setting id in the object's kind table, or null.
const ZI_CR_SETTING_ENTRY* zi_cr_find_setting(const Z_CR* object, std::int32_t id);

// ---- the settings tree ---------------------------------------------------------------------

// The item of (class, id), or null.
Z_ITEM* zi_cr_stored(const Z_CR* object, std::int32_t cls, std::int32_t id);
// The next item of the class from *position on (which then moves past it), or null.
Z_ITEM* zi_cr_stored_next(const Z_CR* object, std::int32_t cls, std::int32_t* position);
// Each replaces an item of the same (class, id); on failure the earlier value stays.
[[nodiscard]] int zi_cr_store_bytes(Z_CR* object, std::int32_t cls, std::int32_t id, const void* data, std::uint32_t length);
[[nodiscard]] int zi_cr_store_int(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t value);
[[nodiscard]] int zi_cr_store_pointer(Z_CR* object, std::int32_t cls, std::int32_t id, std::int32_t tag, void* pointer);
void zi_cr_store_remove(Z_CR* object, std::int32_t cls, std::int32_t id);
// The value of an item: Z_ERR_NOT_FOUND for no item, Z_ERR_BAD_TYPE for an item of another kind.
[[nodiscard]] int zi_cr_item_int(const Z_ITEM* item, std::int32_t* out);
[[nodiscard]] int zi_cr_item_bytes(const Z_ITEM* item, Z_DATA* out);
void* zi_cr_item_pointer(const Z_ITEM* item);
// Appends copies of the class-129 settings of `from` to `to`, adding a reference for each
// held object.
[[nodiscard]] int zi_cr_store_copy_settings(const Z_CR* from, Z_CR* to);

// ---- binding ---------------------------------------------------------------------------------

// Looks up the implementation item (601, the object's algorithm, mask) with the object's
// pairs, plus the key's pair when one is given (placed in the spare entry).
[[nodiscard]] int zi_cr_lookup(Z_CR* object, std::uint32_t mask, const Z_RES_FILTER_PAIR* keyPair, const Z_RES_ITEM** out);
// The filter pair an asymmetric key (info 2042/2043) or a secret key (20021/20022) carries;
// *has false when it carries none.
void zi_cr_pkey_pair(Z_PKEY* key, Z_RES_FILTER_PAIR* out, bool* has);
void zi_cr_skey_pair(Z_SKEY* key, Z_RES_FILTER_PAIR* out, bool* has);
// Request 1050 for items with mode marks (flag bits 32-35).
[[nodiscard]] int zi_cr_startup(Z_CR* object, const Z_RES_ITEM* item);
// Fetches the record (note 7), checks it (note 3, Z_ERR_NOT_FOUND), stores it, attaches it and,
// when asked, applies the stored settings. A failure after storing unbinds again (the error notes
// stay: only freeing the object clears them with the binding).
[[nodiscard]] int zi_cr_bind(Z_CR* object, const Z_RES_ITEM* item, std::int32_t routine, bool applySettings);
void zi_cr_unbind(Z_CR* object);
[[nodiscard]] int zi_cr_apply_settings(Z_CR* object);
// Asks the object's implementation item (the bound one, else one looked up with the mask
// bits `clear` removed from the object's flags) a get-data request.
[[nodiscard]] int zi_cr_item_query(Z_CR* object, std::uint32_t clear, std::int32_t request, void* out);

// ---- default provider tables ---------------------------------------------------------------
// (The items themselves are handed up as one list through objects/objects_items.h.)

// The kind glue (slots 1, 7 and 8 of the kinds' method tables).
[[nodiscard]] int zi_cr_asym_new(Z_CR_CTX*, const Z_RES_ITEM*, Z_MEM*, std::int32_t, std::int32_t, std::int32_t, const Z_RES_ITEM*,
                   Z_CR**);
[[nodiscard]] int zi_cr_cipher_new(Z_CR_CTX*, const Z_RES_ITEM*, Z_MEM*, std::int32_t, std::int32_t, std::int32_t,
                     const Z_RES_ITEM*, Z_CR**);
[[nodiscard]] int zi_cr_keywrap_new(Z_CR_CTX*, const Z_RES_ITEM*, Z_MEM*, std::int32_t, std::int32_t, std::int32_t,
                      const Z_RES_ITEM*, Z_CR**);
[[nodiscard]] int zi_cr_asym_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_cipher_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_digest_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_random_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_kagree_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_signature_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_mac_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_keygen_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_paramgen_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_kdf_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_keywrap_init(Z_CR*, const Z_RES_ITEM*, void*);
[[nodiscard]] int zi_cr_asym_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_cipher_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_digest_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_random_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_kagree_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_signature_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_mac_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_keygen_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_paramgen_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_kdf_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);
[[nodiscard]] int zi_cr_keywrap_query(Z_CR_CTX*, std::int32_t, std::int32_t, std::int32_t*);

// Settings handlers (standard families and the kinds' own).
[[nodiscard]] int zi_cr_set_int(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_get_int(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_set_byte(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_get_byte(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_set_bytes(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_get_bytes(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_set_object(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_set_pointer(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_apply_int(Z_CR*, const ZI_CR_SETTING_ENTRY*, Z_ITEM*);
[[nodiscard]] int zi_cr_apply_byte(Z_CR*, const ZI_CR_SETTING_ENTRY*, Z_ITEM*);
[[nodiscard]] int zi_cr_apply_bytes(Z_CR*, const ZI_CR_SETTING_ENTRY*, Z_ITEM*);
[[nodiscard]] int zi_cr_apply_pointer(Z_CR*, const ZI_CR_SETTING_ENTRY*, Z_ITEM*);
void zi_cr_release_object(Z_CR*, const ZI_CR_SETTING_ENTRY*, Z_ITEM*);
[[nodiscard]] int zi_cr_cipher_get_fallback(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_cipher_get_or_zero(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_cipher_set_pbe_params(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_cipher_set_state(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_random_set(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_random_set_object(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_random_get(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_digest_get_len(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);
[[nodiscard]] int zi_cr_mac_get_len(Z_CR*, const ZI_CR_SETTING_ENTRY*, void*);

// Handlers that decide a setting themselves even while an implementation is bound: they
// pass the parts on to the implementation in the form it expects.
bool zi_cr_setting_is_glue(const ZI_CR_SETTING_ENTRY* entry);

// Keeps the items whose provider name is exactly the argument's bytes (a ZI_PROVIDER_NAME).
extern const Z_RES_FILTER z_ck_cipher_state_filter;
