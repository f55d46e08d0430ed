#pragma once

// Cipher contexts: every symmetric cipher of the kernel runs in one mode through a
// Z_CIPHER_CTX bound to a constant method record ("aes-cbc C tiny", "rc4 C small", ...).
// All functions return ZI_ST_OK or a kernel status (ZiStatus, base/status.h).

#include "base/status.h"
#include "ZEL/Scoped.h"
#include <cstdint>

struct Z_MEM;
struct Z_DATA;
struct Z_CIPHER_CTX;
struct Z_CIPHER_METHOD;

// Control and info-fallback slots: (method, context, feedback area, id, value, pointer).
using Z_CIPHER_INFO_FN = ZiStatus (*)(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, void* feedback,
                                 std::int32_t id, std::int32_t* value, void** pointer);

struct Z_CIPHER_METHOD {
    const char* name;
    std::uint32_t oidLength;
    const std::uint8_t* oid;
    std::uint16_t maxKeyLength;
    std::uint8_t defaultKeyLength;
    std::uint8_t minKeyLength;
    std::uint8_t blockSize;  // 1 for the stream-like modes
    std::uint8_t ivLength;
    std::uint16_t stateSize;     // key schedule and algorithm state
    std::uint16_t feedbackSize;  // IV, chaining and mode state
    std::uint16_t word14;        // reported by query 14; 1 in every record

    // flags 0x8: report the current direction; otherwise store bit 0 (1 = encrypt).
    int (*direction)(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t* key,
                     std::uint32_t keyLength, std::uint32_t direction, std::uint32_t flags);
    ZiStatus (*setIv)(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t* iv, std::uint32_t ivLength);
    ZiStatus (*keySetup)(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength,
                         std::uint32_t direction, std::uint32_t flags);
    ZiStatus (*reset)(Z_CIPHER_CTX* ctx, void* feedback, std::uint32_t flags);
    ZiStatus (*update)(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in,
                       std::uint32_t length, void* feedback);
    ZiStatus (*cleanup)(Z_CIPHER_CTX* ctx);  // optional
    Z_CIPHER_INFO_FN control;           // optional
    Z_CIPHER_INFO_FN infoFallback;      // optional; answers id 23 (usable on this processor)

    std::uint32_t flags;
    const void* blockTable;  // Z_BLOCK_TABLE for the plain modes; other shapes elsewhere
    const std::uint32_t* descriptor;  // state layout (kernel/state_fields.h)
    Z_MEM* mem;  // set only in a record built at run time, freed with its one context
};

// The block functions of a core, as the plain mode records hold them. The schedule is the
// context's state (encryption) or its secondary schedule (decryption).
struct Z_BLOCK_TABLE {
    void (*encryptBlock)(std::uint8_t* block, const void* schedule);
    void (*decryptBlock)(std::uint8_t* block, const void* schedule);
    void (*encryptMany)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                        const void* schedule);
    void (*decryptMany)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                        const void* schedule);
};

// Method flags.
inline constexpr std::uint32_t ZI_CIPHER_EXPORTABLE = 0x1;
inline constexpr std::uint32_t ZI_CIPHER_NAME_FROM_CONTROL = 0x80;
inline constexpr std::uint32_t ZI_CIPHER_RC5_SCHEDULE = 0x100;
inline constexpr std::uint32_t ZI_CIPHER_ALIGN16 = 0x200;
inline constexpr std::uint32_t ZI_CIPHER_MODE_ECB = 0x10000;
inline constexpr std::uint32_t ZI_CIPHER_MODE_CBC = 0x20000;
inline constexpr std::uint32_t ZI_CIPHER_MODE_CTR = 0x40000;
inline constexpr std::uint32_t ZI_CIPHER_MODE_CCM = 0x100000;
inline constexpr std::uint32_t ZI_CIPHER_POST_HOOK = 0x200000;

struct Z_CIPHER_CTX {
    Z_MEM* mem;
    const Z_CIPHER_METHOD* method;
    void* feedback;   // inside the context's block
    void* state;      // inside the block; null when the state size is 0
    void* secondary;  // the schedule the decrypt functions use, when set
    std::uint32_t blockSize;
    std::uint32_t keyLength;
    std::uint32_t keyCopyLength;
    std::uint8_t* keyCopy;  // owned
    std::uint32_t auxLength;  // RC2 effective key bits, RC5 rounds
    std::uint32_t flags;      // context flags below
    std::uint32_t status;     // ZI_CIPHER_KEYED once a key schedule is in place
};

// Context flags and status.
inline constexpr std::uint32_t ZI_CIPHER_CTX_OWNED = 0x1;
inline constexpr std::uint32_t ZI_CIPHER_CTX_KEEP_KEY = 0x100;
inline constexpr std::uint32_t ZI_CIPHER_CTX_FEEDBACK_ALLOCATED = 0x10000;
inline constexpr std::uint32_t ZI_CIPHER_CTX_STATE_ALLOCATED = 0x20000;
inline constexpr std::uint32_t ZI_CIPHER_CTX_SECONDARY_ALLOCATED = 0x40000;
inline constexpr std::uint32_t ZI_CIPHER_KEYED = 0x100000;

// Init flags.
inline constexpr std::uint32_t ZI_CIPHER_INIT_KEEP_KEY = 0x100;
inline constexpr std::uint32_t ZI_CIPHER_SETUP_NO_KEY = 0x200;

// Method query ids.
enum : std::int32_t {
    ZI_CIPHER_INFO_BLOCK_SIZE = 1,
    ZI_CIPHER_INFO_MIN_KEY = 2,
    ZI_CIPHER_INFO_MAX_KEY = 3,
    ZI_CIPHER_INFO_DEFAULT_KEY = 4,
    ZI_CIPHER_INFO_IV_LENGTH = 6,
    ZI_CIPHER_INFO_CTX_SIZE = 7,
    ZI_CIPHER_INFO_OID = 13,
    ZI_CIPHER_INFO_WORD14 = 14,
    ZI_CIPHER_INFO_NAME = 15,
    ZI_CIPHER_INFO_CONTROL = 17,
    ZI_CIPHER_INFO_USABLE = 23,
};

// Context ids (zi_cipher_ctrl).
enum : std::int32_t {
    ZI_CIPHER_CTRL_KEY_LENGTH = 4,
    ZI_CIPHER_CTRL_GET_AUX = 8,
    ZI_CIPHER_CTRL_SET_AUX = 9,
    ZI_CIPHER_CTRL_CHAIN_BLOCK = 11,
    ZI_CIPHER_CTRL_SAVED_IV = 12,
    ZI_CIPHER_CTRL_KEY_COPY = 16,
    // Sent to the control slot by the state import: ZI_ST_BAD_DATA when a restored number of the
    // feedback area would index or size memory out of its bounds (0: accepted).
    ZI_CIPHER_CTRL_IMPORTED = 19,
    ZI_CIPHER_CTRL_DIRECTION = 21,
    ZI_CIPHER_CTRL_REFUSED = 22,
    ZI_CIPHER_CTRL_COUNTER_WIDTH = 24,
    ZI_CIPHER_CTRL_POSITION = 25,
    ZI_CIPHER_CTRL_SET_POSITION = 26,
};

ZiStatus zi_cipher_ctx_new(Z_CIPHER_CTX** ctx, const Z_CIPHER_METHOD* method, Z_MEM* mem);
ZiStatus zi_cipher_ctx_free(Z_CIPHER_CTX* ctx);
ZEL_DELETER(Z_CIPHER_CTX, zi_cipher_ctx_free);
ZiStatus zi_cipher_ctx_init(Z_CIPHER_CTX* ctx, void* feedback, const std::uint8_t* key,
                            std::uint32_t keyLength, std::uint32_t direction, std::uint32_t flags);
ZiStatus zi_cipher_ctx_set_key(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength,
                               std::uint32_t direction, std::uint32_t flags);
ZiStatus zi_cipher_ctx_restart(Z_CIPHER_CTX* ctx, std::uint32_t direction);
ZiStatus zi_cipher_ctx_reset(Z_CIPHER_CTX* ctx, std::uint32_t flags);
ZiStatus zi_cipher_ctx_set_iv(Z_CIPHER_CTX* ctx, const std::uint8_t* iv, std::uint32_t ivLength,
                              std::uint32_t flags);
ZiStatus zi_cipher_ctx_update(Z_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in,
                              std::uint32_t length);
ZiStatus zi_cipher_method_info(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, std::int32_t id,
                               std::int32_t* value, void** pointer, void* feedback);
// Context ids. A method's control slot receives the item's length as its value and, as its
// pointer, the caller's pointer slot when one is given, else the item's data field.
ZiStatus zi_cipher_ctrl(Z_CIPHER_CTX* ctx, std::int32_t id, Z_DATA* item, void** pointer,
                        void* feedback);
ZiStatus zi_cipher_ctx_ctrl(Z_CIPHER_CTX* ctx, std::int32_t id, Z_DATA* item, void** pointer);
ZiStatus zi_cipher_ctx_ctrl_data(Z_CIPHER_CTX* ctx, std::int32_t id, std::uint32_t length,
                                 std::uint8_t* data);
ZiStatus zi_cipher_ctx_export_state(Z_CIPHER_CTX* ctx, std::uint8_t* out, std::uint32_t* length,
                                    std::uint32_t capacity);
ZiStatus zi_cipher_ctx_import_state(Z_CIPHER_CTX* ctx, const std::uint8_t* in, std::uint32_t* consumed,
                                    std::uint32_t length);
// ZI_ST_BAD_DATA when the numbers of a just-restored state would index or size memory out of its
// bounds: a key length outside the record's or beyond the kept copy, and what the record's
// control slot refuses for id 19 (positions, counter widths). The state import runs it.
ZiStatus zi_cipher_check_imported(const Z_CIPHER_CTX* ctx);
std::uint32_t zi_cipher_ctx_method_flags(const Z_CIPHER_CTX* ctx);
// A record's flags word (0 for no record).
std::uint32_t zi_cipher_method_flags(const Z_CIPHER_METHOD* method);

// A numeric answer of a method (or of the context's method when method is null), with the context's
// own feedback area; 0 when the query fails. Used for ZI_CIPHER_INFO_USABLE by the selectors.
[[nodiscard]] std::int32_t zi_cipher_method_query_len(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx,
                                        std::int32_t id);
// zi_cipher_method_info with the context's own feedback area.
ZiStatus zi_cipher_ctx_method_info(const Z_CIPHER_METHOD* method, Z_CIPHER_CTX* ctx, std::int32_t id,
                                   std::int32_t* value, void** pointer);
