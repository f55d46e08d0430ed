#pragma once

// The public-key node protocol: what every node of a public-key method chain agrees on. An
// operation travels down the chain, each node doing its layer (an encoding, a padding,
// blinding, the raw exponentiation) and dispatching the same or a derived operation to the
// next node. Here: the node and its method record, the operation codes, the argument records,
// the information classes with the ids the RSA nodes share, the forwarding helpers a node uses
// for what it does not handle itself, and the three chain entry points (sign, verify, generate
// a key). The chain container (building from accessor lists, freeing) sits with the provider.
//
// Information travels as (class, id, value): byte strings as a Z_DATA (on a get, a null data
// pointer asks for the length alone; otherwise the length is the capacity on the way in and the
// written count on the way out), integers as an int32_t, attachments as the attached pointer.

#include "base/status.h"
#include "z_data.h"

#include <cstdint>

struct Z_MEM;
struct Z_PK_CHAIN;
struct Z_MPB_CTX;
struct Z_MPB_INT;

// ---- the node and its method record ---------------------------------------------------------

struct Z_PK_METHOD {
    ZiStatus (*operate)(Z_PK_CHAIN* node, void* argument, std::uint32_t operation);  // dispatch
    // Node-specific constant data: a padding's block type, the core's exponentiation, ...
    const void* data;
    ZiStatus (*setInfo)(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value);
    ZiStatus (*getInfo)(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value);
    ZiStatus (*init)(Z_PK_CHAIN* node);  // optional: creates the node's state (control 1)
    void (*cleanup)(Z_PK_CHAIN* node);   // optional: frees what the state holds (control 2)
    std::uint32_t stateSize;             // zero-filled state allocated with the node, wiped when freed
};

struct Z_PK_CHAIN {
    const Z_PK_METHOD* method;
    Z_PK_CHAIN* next;
    Z_MEM* mem;
    std::uint32_t owned;
    void* state;
};

using ZI_PK_METHOD_FN = const Z_PK_METHOD* (*)();

// ---- operation codes: the kind in bits 12 to 19, the action in the low bits ---------------------

enum : std::uint32_t {
    ZI_PK_KIND_CRYPT = 4,
    ZI_PK_KIND_VERIFY = 6,
    ZI_PK_KIND_GENERATE = 7,
    ZI_PK_KIND_PAIR = 8,
    ZI_PK_KIND_RAW_RSA = 16,
};
inline constexpr std::uint32_t zi_pk_op_kind(std::uint32_t operation) { return (operation >> 12) & 0xFF; }

enum : std::uint32_t {
    ZI_PK_ACTION_APPLY = 0x1,   // encrypt, apply a padding, raw public RSA
    ZI_PK_ACTION_REMOVE = 0x2,  // decrypt, remove a padding, raw private RSA
    ZI_PK_ACTION_SIGN = 0x10,
    ZI_PK_ACTION_VERIFY = 0x20,
    ZI_PK_ACTION_GENERATE = 0x40,

    ZI_PK_OP_ENCRYPT = 0x4001,
    ZI_PK_OP_DECRYPT = 0x4002,
    ZI_PK_OP_SIGN_BLOCK = 0x4010,
    ZI_PK_OP_SIGN = 0x4011,  // the sign bit with the apply bit
    ZI_PK_OP_VERIFY = 0x6020,
    ZI_PK_OP_GENERATE_KEY = 0x7040,
    ZI_PK_OP_RAW_PUBLIC = 0x10001,
    ZI_PK_OP_RAW_PRIVATE = 0x10002,
};
// A padding node turns its crypt operation into the raw one by trading the kind bit.
inline constexpr std::uint32_t zi_pk_op_to_raw(std::uint32_t operation) {
    return (operation & ~0x4000u) | 0x10000u;
}

// ---- argument records --------------------------------------------------------------------------

// Crypt, sign and derive. The input is the digest for a signature.
struct ZI_PK_CRYPT_ARGS {
    std::uint8_t* out;
    std::uint32_t capacity;
    std::uint32_t* outLength;
    const std::uint8_t* in;
    std::uint32_t inLength;
    std::uint32_t flags;
};
inline constexpr std::uint32_t ZI_PK_CRYPT_SSL = 0x1;  // the SSL variant of the type 2 padding

struct ZI_PK_VERIFY_ARGS {
    const std::uint8_t* signature;
    std::uint32_t signatureLength;
    const std::uint8_t* data;  // the digest
    std::uint32_t dataLength;
    std::int32_t* result;      // 1 valid, 0 invalid
    std::uint32_t flags;
};

// Raw RSA on a number below the modulus.
struct ZI_PK_RAW_ARGS {
    Z_MPB_CTX* ctx;
    const Z_MPB_INT* in;
    Z_MPB_INT* out;
    std::uint32_t flags;
};

// ---- information classes and ids ---------------------------------------------------------------

enum : std::int32_t {
    ZI_PK_CLASS_ATTACH = 1,
    ZI_PK_CLASS_QUERY = 2,
    ZI_PK_CLASS_DIGEST = 3,
    ZI_PK_CLASS_DIGEST_ALT = 5,
    ZI_PK_CLASS_RSA_KEY = 33,      // key numbers and encoding settings
    ZI_PK_CLASS_OAEP = 34,
    ZI_PK_CLASS_RSA_KEYGEN = 35,
    ZI_PK_CLASS_RSA_BLINDING = 36,
    ZI_PK_CLASS_DSA = 40,
    ZI_PK_CLASS_DL_KEYGEN = 41,
    ZI_PK_CLASS_DSA_PARAMGEN = 42,
    ZI_PK_CLASS_DH = 50,
    ZI_PK_CLASS_DH_PARAMGEN = 51,
};

// Class 1: attachments.
enum : std::int32_t {
    ZI_PK_ATTACH_RANDOM = 2,          // Z_RAND_CTX*
    ZI_PK_ATTACH_PROGRESS = 3,        // Z_PROGRESS_CB*; the RSA core keeps a second random here
    ZI_PK_ATTACH_SELECTOR = 4,        // Z_WORD_SELECTOR*; discards prepared state
    ZI_PK_ATTACH_KEEP_PREPARED = 5,   // the RSA core keeps its prepared contexts (the default)
    ZI_PK_ATTACH_RELEASE_PREPARED = 6,// the RSA core frees them after every operation
    ZI_PK_ATTACH_LENGTH = 7,          // get: the same as class 2 id 1
};

// Class 2: queries.
enum : std::int32_t {
    ZI_PK_QUERY_LENGTH = 1,       // int32_t: output length in bytes
    ZI_PK_QUERY_METHOD_NAME = 2,  // ZI_PK_METHOD_NAME_QUERY
};
// The word method of prepared context `index`: its name, "undef" when it has none, "NA" for an
// index beyond the prepared ones.
struct ZI_PK_METHOD_NAME_QUERY {
    std::int32_t index;
    const char* name;
};

// Class 3 and 5, id 1: the digest of the node's hash.
inline constexpr std::int32_t ZI_PK_DIGEST_OBJECT = 1;

// Class 33: RSA key numbers. Prime i (from 0) has its number at 19 + 3i, its exponent
// d mod (p - 1) at 20 + 3i and its coefficient (p0 ... p(i-1))^-1 mod pi at 21 + 3i; the first
// prime has no coefficient (id 21 is never used).
enum : std::int32_t {
    ZI_RSA_ITEM_MODULUS = 16,
    ZI_RSA_ITEM_PUBLIC_EXPONENT = 17,
    ZI_RSA_ITEM_PRIVATE_EXPONENT = 18,
    ZI_RSA_ITEM_FIRST_PRIME = 19,
};
inline constexpr std::int32_t zi_rsa_item_prime(int i) { return ZI_RSA_ITEM_FIRST_PRIME + 3 * i; }
inline constexpr std::int32_t zi_rsa_item_exponent(int i) { return ZI_RSA_ITEM_FIRST_PRIME + 1 + 3 * i; }
inline constexpr std::int32_t zi_rsa_item_coefficient(int i) { return ZI_RSA_ITEM_FIRST_PRIME + 2 + 3 * i; }
// The most primes a key may have (ids up to 16 + 3 x 16).
inline constexpr int ZI_RSA_MAX_PRIMES = 16;

// Class 35: RSA key-generation settings (int32_t values, the exponent as bytes).
enum : std::int32_t {
    ZI_RSA_KEYGEN_PRIMES = 1,
    ZI_RSA_KEYGEN_BITS = 2,
    ZI_RSA_KEYGEN_EXPONENT = 3,  // Z_DATA: big-endian bytes
};

// Class 36: blinding.
enum : std::int32_t {
    ZI_RSA_BLINDING_VALUE = 4098,     // Z_DATA: the blinding value
    ZI_RSA_BLINDING_SETTINGS = 4099,  // int32_t: bit 0 on; on a get, bit 4 the last operation was blinded
};
inline constexpr std::int32_t ZI_RSA_BLINDING_ON = 0x1;
inline constexpr std::int32_t ZI_RSA_BLINDING_LAST_BLINDED = 0x10;

// Information a random context is given around a prime search (its answer is ignored).
inline constexpr std::int32_t ZI_RAND_INFO_PRIME_PHASE = 4128;
inline constexpr std::int32_t ZI_RAND_PRIME_SEARCH_START = 3;
inline constexpr std::int32_t ZI_RAND_PRIME_SEARCH_END = 4;

// ---- statuses of the protocol ------------------------------------------------------------------

inline constexpr ZiStatus ZI_PK_ST_NULL_CHAIN{10012};     // a null chain
inline constexpr ZiStatus ZI_PK_ST_NO_DISPATCH{10019};    // a node without a dispatch entry
inline constexpr ZiStatus ZI_PK_ST_WRONG_OPERATION{10021};
inline constexpr ZiStatus ZI_PK_ST_MALFORMED{10009};      // a malformed block
inline constexpr ZiStatus ZI_PK_ST_BAD_LENGTH{10013};

// ---- what a node does not handle itself ----------------------------------------------------------

// Dispatches to the next node; ZI_PK_ST_NO_DISPATCH when there is none or it has no entry.
[[nodiscard]] ZiStatus zi_pk_node_dispatch_next(Z_PK_CHAIN* node, void* argument, std::uint32_t operation);
// Forward information to the next node; without one (or without the entry) the answer is 0.
[[nodiscard]] ZiStatus zi_pk_node_set_info_next(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value);
[[nodiscard]] ZiStatus zi_pk_node_get_info_next(Z_PK_CHAIN* node, std::int32_t cls, std::int32_t id, void* value);

// Answers a Z_DATA get with a library-B number as minimal big-endian bytes: a null data pointer
// gets the length alone; a capacity below it is ZI_MPB_ST_BUFFER_TOO_SMALL.
[[nodiscard]] ZiStatus zi_pk_answer_number(void* value, const Z_MPB_INT* number, Z_MPB_CTX* ctx);

// ---- the chain entry points -------------------------------------------------------------------

// Sends ZI_PK_OP_VERIFY; a chain that answers ZI_PK_ST_MALFORMED or ZI_PK_ST_BAD_LENGTH has
// found the signature invalid: *result 0 and status 0.
[[nodiscard]] ZiStatus zi_pk_chain_verify(Z_PK_CHAIN* chain, std::int32_t* result, const std::uint8_t* signature,
                                          std::uint32_t signatureLength, const std::uint8_t* data,
                                          std::uint32_t dataLength, std::uint32_t flags);
// Sends ZI_PK_OP_SIGN; the produced length is copied out on success.
[[nodiscard]] ZiStatus zi_pk_chain_sign(Z_PK_CHAIN* chain, const std::uint8_t* data, std::uint32_t* outLength,
                                        std::uint32_t dataLength, std::uint8_t* out, std::uint32_t capacity,
                                        std::uint32_t flags);
// Sends ZI_PK_OP_GENERATE_KEY with no argument record.
[[nodiscard]] ZiStatus zi_pk_chain_generate_key(Z_PK_CHAIN* chain);
