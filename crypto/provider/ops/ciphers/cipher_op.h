#pragma once

// The symmetric cipher operation object: the implementation behind every kind-2 crypto
// object of the software provider. It sits between the object's streaming calls (init,
// update, final, one-shot) and a kernel cipher context, which only ever sees whole blocks:
// it buffers partial blocks, holds back the last block for padding removal, runs the
// padding method, checks key lengths, saves and restores the running state and answers the
// cipher's info ids. The variants of particular families reuse its parts.

#include "dispatch/cr_impl.h"
#include "provider/item_data.h"

#include <cstdint>

struct Z_CIPHER_CTX;
struct Z_CIPHER_PAD_METHOD;

// State flags.
enum : std::uint32_t {
    ZI_CIPHER_OP_KEYED = 0x1,            // a key is held
    ZI_CIPHER_OP_NEEDS_END_AAD = 0x2,    // control 17 before the first update
    ZI_CIPHER_OP_BUFFERS = 0x4,          // partial blocks are buffered
    ZI_CIPHER_OP_INITIALISED = 0x8,
    ZI_CIPHER_OP_UPDATED = 0x10,         // an update since the init
    ZI_CIPHER_OP_ENCRYPTING = 0x100,
    ZI_CIPHER_OP_STEALING = 0x200,       // the padding is ciphertext stealing
    ZI_CIPHER_OP_PAD_RANDOM = 0x400,     // the padding takes random bytes
    ZI_CIPHER_OP_HOLD_EXTRA = 0x800,     // one extra block always stays buffered
    ZI_CIPHER_OP_IV_MISSING = 0x1000,
    ZI_CIPHER_OP_NEEDS_COUNTER = 0x2000, // control 24 after the IV
};

// Padding types (setting 41020).
enum : std::uint32_t {
    ZI_CIPHER_PAD_NONE = 0,
    ZI_CIPHER_PAD_PKCS5 = 1,
    ZI_CIPHER_PAD_ISO10126 = 2,
    ZI_CIPHER_PAD_CTS = 4096,
};

// Crypto-object flags the cipher object reads.
enum : std::uint32_t {
    ZI_CIPHER_OBJ_KEY_CHECK = ZI_CR_CIPHER_KEY_CHECK,    // setting 41019
    ZI_CIPHER_OBJ_RANDOM_PAD = ZI_CR_CIPHER_RANDOM_PAD,  // default padding iso10126
};

// The largest block the buffers are laid out for.
inline constexpr std::uint32_t ZI_CIPHER_OP_MAX_BLOCK = 16;

struct ZI_CIPHER_OP {
    const ZI_PROV_CIPHER_DATA* data;
    Z_CIPHER_CTX* cipher;
    std::uint32_t flags;
    std::uint32_t keyLength;  // setting 30002; 0 = not set
    Z_CR* random;             // held with a reference; null: the context's default
    std::uint32_t blockSize;
    std::uint32_t inSize;     // input buffer: one block, two for two-block paddings
    std::uint32_t padType;
    const Z_CIPHER_PAD_METHOD* pad;
    std::uint32_t buffered;   // input bytes held
    std::uint8_t* in;
    std::uint32_t pending;    // output bytes not yet delivered
    std::uint8_t* out;        // two blocks
    void* extra;              // a variant's own record, released at detach
    std::uint32_t extraSize;
};

inline ZI_CIPHER_OP* zi_cipher_op(const Z_CR* object) { return static_cast<ZI_CIPHER_OP*>(object->implState); }

// The implementation records: the generic one and ciphertext stealing (its attach starts
// with padding type 4096).
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_cts_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_rc4_40_impl;
// The families that replace some of the generic slots: GCM (the tag check of the final step),
// CCM (its parameters, additional data and tag), XTS (data units), RC2 (effective key bits) and
// the DES family (two-key triple DES, the weak-key check).
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_gcm_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_ccm_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_xts_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_rc2_impl;
extern const ZI_CR_CIPHER_IMPL zi_cipher_op_des_impl;

// ---- slots and parts the variants reuse ----

[[nodiscard]] int zi_cipher_op_attach(Z_CR* object, const Z_RES_ITEM* item);
int zi_cipher_op_detach(Z_CR* object);
[[nodiscard]] int zi_cipher_op_duplicate(Z_CR* source, Z_CR* target);
[[nodiscard]] int zi_cipher_op_get_info(Z_CR* object, std::int32_t id, void* out);
[[nodiscard]] int zi_cipher_op_set_info(Z_CR* object, std::int32_t id, void* value);
[[nodiscard]] int zi_cipher_op_init(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction);
[[nodiscard]] int zi_cipher_op_one_shot(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                          std::uint32_t* outLength);
[[nodiscard]] int zi_cipher_op_update(Z_CR* object, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                        std::uint32_t* outLength);
[[nodiscard]] int zi_cipher_op_final(Z_CR* object, std::uint8_t* out, std::uint32_t* outLength);

// Selects padding type `type` and lays out the buffers for it.
[[nodiscard]] int zi_cipher_op_select_padding(Z_CR* object, std::uint32_t type);
// The key set-up of an init: `key` null re-initialises with the key held. `skipCheck`
// loads a key without comparing its length to the item's and to setting 30002.
[[nodiscard]] int zi_cipher_op_set_key(Z_CR* object, const std::uint8_t* key, std::uint32_t keyLength, std::int32_t direction,
                         bool skipCheck);
// The IV step of an init (the IV item is a Z_DATA, or null): the record's IV length in bytes
// from the item. With `longest` not 0 the record takes IVs of any length: the whole item goes
// to it, at least the record's IV length and at most `longest` bytes.
[[nodiscard]] int zi_cipher_op_set_iv(Z_CR* object, const Z_DATA* iv);
[[nodiscard]] int zi_cipher_op_set_iv_upto(Z_CR* object, const Z_DATA* iv, std::uint32_t longest);
// The generic init with the IV step above.
[[nodiscard]] int zi_cipher_op_init_iv_upto(Z_CR* object, Z_SKEY* key, const void* iv, std::int32_t direction,
                              std::uint32_t longestIv);

// Saved state (get-info and set-info 30023).
[[nodiscard]] int zi_cipher_op_save(Z_CR* object, Z_DATA* out);
[[nodiscard]] int zi_cipher_op_restore(Z_CR* object, const Z_DATA* state);

// Reason places of the cipher object's notes.
enum : std::int32_t {
    ZI_CIPHER_PLACE_GET_INFO = 1301,
    ZI_CIPHER_PLACE_SET_INFO = 1302,
    ZI_CIPHER_PLACE_ATTACH = 1308,
    ZI_CIPHER_PLACE_INIT = 1309,
    ZI_CIPHER_PLACE_PADDING = 1310,
    ZI_CIPHER_PLACE_UPDATE = 1311,
    ZI_CIPHER_PLACE_FINAL = 1312,
    ZI_CIPHER_PLACE_SAVE = 1313,
    ZI_CIPHER_PLACE_RESTORE = 1314,
};
