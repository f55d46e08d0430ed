#pragma once

// The numbers random contexts speak: the ids that travel through ctrl, get_info and set_info
// (a layer answers those it knows and hands the others to the context below it), the method
// bits of a context's flags, and the statuses the random machinery names (base/status.h).

#include "base/status.h"

#include <cstdint>

// ctrl ids.
enum : std::int32_t {
    ZI_RAND_CTRL_SET_MODE = 0,           // generators, block buffer: argument = mode
    ZI_RAND_CTRL_DISCARD = 1,            // drop buffered output
    ZI_RAND_CTRL_INSTANTIATE = 3,
    ZI_RAND_CTRL_SET_SOURCES = 7,        // entropy random: pointer = the entropy-source chain
    ZI_RAND_CTRL_SET_ENTROPY = 8,        // generators: pointer = the entropy random context
    ZI_RAND_CTRL_UNINSTANTIATE = 10,     // also sent by zi_rand_ctx_free; pointer: int32 set to 1
    ZI_RAND_CTRL_HMAC = 4112,            // HMAC_DRBG sub-ids in the argument
    ZI_RAND_CTRL_EC = 4120,              // Dual_EC sub-ids in the argument
    ZI_RAND_CTRL_INST_STRENGTH = 32772,
};

// get_info ids.
enum : std::int32_t {
    ZI_RAND_INFO_TEST_ON = 1,            // continuous-test layer: is its test on
    ZI_RAND_INFO_BLOCK_LENGTH = 5,       // output block length in bytes
    ZI_RAND_INFO_NAME = 6,               // the method's name text
    ZI_RAND_INFO_SELF_TEST = 9,          // self-test-before-use flag
    ZI_RAND_INFO_TEST_FAILED = 4133,     // argument 1: the continuous-test failure flag
};

// set_info ids.
enum : std::int32_t {
    ZI_RAND_SET_TEST = 1,                // continuous test: 0 off, 2 failed, else on
    ZI_RAND_SET_KEY_CHECK = 2,           // FIPS 186-2 key check: 0 off, 2 forced failure, else on
    ZI_RAND_SET_PREDICTION = 4,          // prediction resistance from the argument
    ZI_RAND_SET_BLOCK_LENGTH = 5,        // block or seed length in the argument
    ZI_RAND_SET_SELF_TEST = 9,           // self-test before use from the argument
    ZI_RAND_SET_STRENGTH = 11,           // entropy random: bits wanted in the argument
    ZI_RAND_SET_OTP = 4128,              // one-time-pad controls in the argument
    ZI_RAND_SET_TEST_FAILED = 4133,      // argument 1: pointer to a 32-bit failure flag
    ZI_RAND_SET_CALLBACK = 4136,         // argument 1: pointer to a ZI_RAND_CALLBACK record
    ZI_RAND_SET_MODULUS = 4225,          // argument 32776: the modulus
    ZI_RAND_SET_LOCK = 4240,             // argument 1: pointer to a 32-byte lock record
    ZI_RAND_SET_NEXT = 4241,             // argument 1: pointer to the context that replaces next
};

// Arguments of set_info 4128 (one-time pad) and of get_info 4128.
enum : std::int32_t {
    ZI_RAND_OTP_FALLBACK = 2,            // pointer: the context used while pad mode is off
    ZI_RAND_OTP_PAD_OFF = 3,
    ZI_RAND_OTP_PAD_ON = 4,
    ZI_RAND_OTP_CLEAR = 5,               // wipe and drop the pad
    ZI_RAND_OTP_TOTAL = 6,               // get_info: bytes handed out so far
};

// Sub-ids of the generators' 4112 (HMAC_DRBG) and 4120 (Dual_EC) ids.
enum : std::int32_t {
    ZI_RAND_SUB_HMAC_METHOD = 0,
    ZI_RAND_SUB_PREDICTION = 4,
    ZI_RAND_SUB_OUTPUT_LENGTH = 10,
    ZI_RAND_SUB_V = 12,
    ZI_RAND_SUB_RESEED_COUNTER = 13,
    ZI_RAND_SUB_DIGEST = 32769,
    ZI_RAND_SUB_K = 32770,
    ZI_RAND_SUB_STRENGTH = 32771,
    ZI_RAND_SUB_INST_STRENGTH = 32772,
    ZI_RAND_SUB_NONCE = 32773,
    ZI_RAND_SUB_ADDITIONAL = 32774,
    ZI_RAND_SUB_HASHDF_BITS = 1,         // the hash-derivation random's bits requested
    ZI_RAND_HASHDF = 4113,               // the id the elliptic-curve generator speaks to it with
    ZI_RAND_FIPS186 = 4096,              // FIPS 186-2: 32769 the digest, 32770 the key
};

// Bits of a context's flags that belong to the generators and layers.
inline constexpr std::uint32_t ZI_RAND_FIRST_BLOCK_HELD = 0x4;
inline constexpr std::uint32_t ZI_RAND_PREDICTION = 0x8;
inline constexpr std::uint32_t ZI_RAND_ERROR = 0x10;       // every later generate and seed fails
inline constexpr std::uint32_t ZI_RAND_TEST_OFF = 0x20;
inline constexpr std::uint32_t ZI_RAND_TEST_FAILED = 0x40;
inline constexpr std::uint32_t ZI_RAND_KEY_CHECK_OFF = 0x80;
inline constexpr std::uint32_t ZI_RAND_KEY_CHECK_FAIL = 0x100;
inline constexpr std::uint32_t ZI_RAND_PAD_MODE = 0x200;
inline constexpr std::uint32_t ZI_RAND_SELF_TEST_FIRST = 0x400;

// Statuses of the random machinery, named for what they mean here (base/status.h).
inline constexpr ZiStatus ZI_RAND_ST_EMPTY_CHAIN = ZI_ST_NOT_FOUND;           // a whitener without sources
inline constexpr ZiStatus ZI_RAND_ST_NO_SEED_BELOW = ZI_ST_NOT_READY;         // seed with no context below
inline constexpr ZiStatus ZI_RAND_ST_SMALL_BUFFER = ZI_ST_BAD_LENGTH;         // a buffer or record smaller than needed
inline constexpr ZiStatus ZI_RAND_ST_NOTHING_NEW = ZI_ST_NOTHING_NEW;         // a sample equal to the last one, or no key
inline constexpr ZiStatus ZI_RAND_ST_NO_DIGEST = ZI_ST_MISSING_PART;          // a hashing source without its digest
inline constexpr ZiStatus ZI_RAND_ST_NOT_A_CHAIN_USER = ZI_ST_NOT_SUPPORTED;  // ZI_RAND_CTRL_SET_SOURCES sent to a generator

// The largest block a generator or layer hands out, and the largest digest output.
inline constexpr std::uint32_t ZI_RAND_MAX_BLOCK = 64;

// The lock layer's record (its whole state), 32 bytes: the lock function is called as
// function(record, operation, 0, 0) with operation 1 to take the lock and 0 to release it.
struct ZI_RAND_LOCK_RECORD {
    void* user;
    ZiStatus (*lock)(ZI_RAND_LOCK_RECORD* record, std::int32_t operation, std::int32_t, std::int32_t);
    std::uint64_t reserved;
    void* lockData;
};
static_assert(sizeof(ZI_RAND_LOCK_RECORD) == 32, "the lock record is 32 bytes");

inline constexpr std::int32_t ZI_RAND_LOCK_TAKE = 1;
inline constexpr std::int32_t ZI_RAND_LOCK_RELEASE = 0;

// The callback random's record: its generate and seed calls go to these functions.
struct ZI_RAND_CALLBACK {
    void* argument;
    ZiStatus (*generate)(void* argument, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted);
    ZiStatus (*seed)(void* argument, const std::uint8_t* bytes, std::uint32_t length);
};
